#include "main/ui/window_effects.h"

#include <QFileDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QCoreApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "main/run/search_run.h"
#include "platform/ui/desktop_open.h"

using namespace trawlet;

namespace {

// Qt's own texts (standard buttons, file dialogs) in Chinese like the rest of the
// window, whatever the user's locale. Once per application.
void installQtChinese() {
    static bool done = false;
    if (done || !QCoreApplication::instance()) return;
    done = true;
    auto* tr = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (tr->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        tr->load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(tr);
    else delete tr;
}

}  // namespace

void useDesktopEffects(WindowEffects& fx, QWidget* owner) {
    installQtChinese();
    fx.showMessage = [owner](const QString& m) { QMessageBox::information(owner, owner->windowTitle(), m); };
    fx.confirm = [owner](const QString& m) {
        return QMessageBox::question(owner, owner->windowTitle(), m, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    };
    fx.showError = [owner](const QString& m) {
        QMessageBox::critical(owner, owner->windowTitle(), m, QMessageBox::Close);
    };
    fx.chooseFolder = [owner](const QString& title, const QString& start) {
        return QFileDialog::getExistingDirectory(owner, title, start);
    };
    fx.makeLibraryCopies = [] { return prepareLibraryCopies(); };
    // Without a desktop opener, or when it fails, the reason goes into a message box, not
    // only to standard error. It may come after the window has gone.
    auto sayFailure = [&fx, guard = QPointer<QWidget>(owner)](const QString& why) {
        if (guard) fx.showError(why);
    };
    fx.openFile = [sayFailure](const QString& p) { openWithDesktop(p, sayFailure); };
    fx.locateFile = [sayFailure](const QString& p) { showInFileManager(p, sayFailure); };
}
