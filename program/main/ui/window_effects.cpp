#include "main/ui/window_effects.h"

#include <QFileDialog>
#include <QLibraryInfo>
#include <QTranslator>
#include <QCoreApplication>
#include <QMessageBox>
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
    fx.askPdfWarning = [](const QString& m) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提醒"), m);
        auto* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        auto* retry = box.addButton(QStringLiteral("重试"), QMessageBox::ActionRole);
        auto* cont = box.addButton(QStringLiteral("继续"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == cont) return PdfChoice::Continue;
        if (box.clickedButton() == retry) return PdfChoice::TryAgain;
        return PdfChoice::Cancel;
    };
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
    // Without a desktop opener the reason goes into a message box, not only to standard error.
    fx.openFile = [&fx](const QString& p) {
        const QString why = openWithDesktop(p);
        if (!why.isEmpty()) fx.showError(why);
    };
    fx.locateFile = [&fx](const QString& p) {
        const QString why = showInFileManager(p);
        if (!why.isEmpty()) fx.showError(why);
    };
}
