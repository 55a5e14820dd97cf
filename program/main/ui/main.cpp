// Program entry: the four windows in their order, then the message loop.
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QSocketNotifier>
#ifndef _WIN32
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <memory>

#include "extract/FindText.h"
#include "main/ui/main_window.h"
#include "main/ui/window_run_view.h"
#include "main/ui/state_dump.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#include "ui_TsearchForm.h"
#ifdef TRAWLET_HAVE_RESULTS
#include "results/ui/show_error.h"
#endif
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/options_form.h"
#include "dialogs/regex_help.h"
#include "dialogs/style_book.h"
#endif

#ifdef TRAWLET_LINK_QUILLON
// C linkage makes the name match the library's unmangled symbol.
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

namespace {
#ifndef _WIN32
// A connected socket pair: the signal handler writes to the first end, the event loop watches the
// second. Both stay -1 until main has made the pair.
int signalPipe[2] = {-1, -1};
// A signal handler may call only async-signal-safe functions. write is one and closing a window is
// not, so this sends a byte and leaves the rest to the notifier in main.
void onTerminate(int) {
    char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[0], &c, 1);
}
#endif

}  // namespace

int main(int argc, char** argv) {
    platform::keepFreedMemoryForReuse();
    QApplication app(argc, argv);
#ifdef TRAWLET_LINK_QUILLON
    trawlet::docEntries[0] = &doc2str;
#endif
    const QStringList args = app.arguments();
    // The dialogs below are locals with this window as parent. Declared after it, they are
    // destroyed before it; the other way round the window would delete objects that live on the
    // stack.
    TsearchForm searchForm(QString(), args.size() > 1 ? args[1] : QString());

#ifdef TRAWLET_HAVE_RESULTS
    Terrorform errorform(&searchForm);
#else
    QDialog errorform(&searchForm);
    errorform.setWindowTitle(QStringLiteral("错误记录"));
#endif
#ifdef TRAWLET_HAVE_DIALOGS
    THelpForm helpForm(&searchForm);
    TOptionsForm optionsForm(&searchForm, searchForm.options.notUseHideFile,
                             trawlet::uList(searchForm.options.excludeList),
                             trawlet::uList(searchForm.options.cacheTypeList), searchForm.options.style);
    optionsForm.programPath = QCoreApplication::applicationFilePath().toStdString();
    // The dialog shows a copy taken when it opens; a build replaces the cache's own list.
    std::vector<std::u16string> cacheShown;
    // The dialog is given the address once. showOptions refills the same vector, so the pointer
    // stays good.
    optionsForm.setCacheList(&cacheShown);
    optionsForm.onCacheTypesApplied = [&](const std::vector<std::u16string>& types) {
        searchForm.cache().setCacheTypes(types);
    };
    // The box reports a choice through activated, which a change from code does not emit, so the
    // style is not applied a second time here.
    if (!currentStyleName().isEmpty())
        searchForm.ui->styleBox->setCurrentIndex(searchForm.ui->styleBox->findData(currentStyleName()));
    // The window calls this before a run that collects files and before it writes the settings, so
    // both use what the dialog holds at that moment.
    searchForm.collectOptions = [&](OptionsState& o) {
        o.excludeList = trawlet::qList(optionsForm.excludedFolders());
        o.cacheTypeList = trawlet::qList(optionsForm.cacheTypes());
        o.notUseHideFile = optionsForm.noHideFile();
        o.filters = optionsForm.filterOptions();
    };
    searchForm.showOptions = [&] {
        // A build is replacing the list that would be copied, so the dialog does not open until it
        // has ended.
        if (searchForm.cache().building()) return;
        cacheShown = searchForm.cache().listCopy();
        optionsForm.exec();
    };
    // show returns at once, so the help can stay open beside the search, whereas exec holds the
    // caller until the options are closed.
    searchForm.showHelp = [&] { helpForm.show(); };
#else
    QDialog helpForm(&searchForm);
    helpForm.setWindowTitle(QStringLiteral("帮助和说明"));
    QDialog optionsForm(&searchForm);
    optionsForm.setWindowTitle(QStringLiteral("选项"));
    searchForm.showOptions = [&] { optionsForm.exec(); };
    searchForm.showHelp = [&] { helpForm.show(); };
#endif

    searchForm.showFailedFiles = [&] {
#ifdef TRAWLET_HAVE_RESULTS
        // Handed over at each opening, so the dialog shows the failures of the latest run.
        errorform.setFailures(searchForm.runView().failures());
#endif
        errorform.exec();
    };

    searchForm.show();
    if (qEnvironmentVariableIsSet("TRAWLET_UI_STATE"))
        startStateDump(searchForm, qEnvironmentVariable("TRAWLET_UI_STATE"));
#ifndef _WIN32
    // A session that ends (SIGTERM) or Ctrl-C closes the window the normal way:
    // the run stops and the settings are written.
    std::unique_ptr<QSocketNotifier> notifier;
    // If the pair cannot be made, no handler is installed and both signals keep their default
    // action of ending the process.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        notifier = std::make_unique<QSocketNotifier>(signalPipe[1], QSocketNotifier::Read);
        // Runs in the event loop, where widgets may be touched. With searchForm as context the
        // connection ends when the window goes.
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &searchForm, [&] {
            char c;
            // The byte has to be taken out: while it waits, the socket stays readable and the
            // notifier would fire again and again.
            [[maybe_unused]] auto n = ::read(signalPipe[1], &c, 1);
            searchForm.close();
        });
        struct sigaction sa {};
        sa.sa_handler = onTerminate;
        sigemptyset(&sa.sa_mask);
        // System calls that a signal interrupts are restarted where the system allows it, instead
        // of failing with EINTR in code that knows nothing of these handlers.
        sa.sa_flags = SA_RESTART;
        // Installed last, when the pair and its notifier are ready to receive the byte.
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
    }
#endif
    return app.exec();
}
