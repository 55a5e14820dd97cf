/*
 * Hands a path to the desktop's opener and turns a refusal into a sentence for the user. Windows
 * answers at once through Qt; elsewhere xdg-open runs as an asynchronous child process whose exit
 * code is put into words when it ends. Showing a file in its folder asks the file manager over
 * D-Bus first and falls back to opening the folder. A message-box wrapper supplies a callback that
 * shows the reason.
 */
#include "platform/ui/desktop_open.h"

#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QWidget>
#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace trawlet {

namespace {

QString cannotOpen(const QString& path) { return QStringLiteral("无法打开“%1”：").arg(path); }

}  // namespace

#ifdef _WIN32

void openWithDesktop(const QString& path, OpenFailed failed) {
    if (QDesktopServices::openUrl(localFileUrl(path))) return;
    if (failed) failed(cannotOpen(path) + QStringLiteral("桌面没有为这种文件设置打开它的程序。"));
}

void showInFileManager(const QString& path, OpenFailed) {
    // Explorer opens the folder with the file selected.
    QProcess::startDetached(QStringLiteral("explorer.exe"),
                            {QStringLiteral("/select,") + QDir::toNativeSeparators(path)});
}

#else

QString xdgOpenFailure(int exitCode, const QString& errorText) {
    QString why;
    switch (exitCode) {
        case 1: why = QStringLiteral("xdg-open 不接受给它的参数（退出码 1）。"); break;
        case 2: why = QStringLiteral("文件不存在或无法读取（xdg-open 退出码 2）。"); break;
        case 3:
            why =
                QStringLiteral("桌面没有为这种文件设置打开它的程序，或打开它所需的程序没有安装（xdg-open 退出码 3）。");
            break;
        case 4: why = QStringLiteral("打开它的程序没能启动或运行出错（xdg-open 退出码 4）。"); break;
        default: why = QStringLiteral("xdg-open 失败（退出码 %1）。").arg(exitCode); break;
    }
    const QString said = errorText.trimmed();
    // What xdg-open wrote goes on a line of its own, cut to 600 UTF-16 units so that long output
    // cannot swell the message.
    if (!said.isEmpty()) why += QLatin1Char('\n') + said.left(600);
    return why;
}

void openWithDesktop(const QString& path, OpenFailed failed) {
    const QString opener = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    // This failure is reported before the function returns, whereas a bad exit code arrives later
    // from the event loop.
    if (opener.isEmpty()) {
        if (failed)
            failed(cannotOpen(path) +
                   QStringLiteral("系统中没有打开文件的程序 xdg-open（在软件包 xdg-utils 中），请安装后再试。"));
        return;
    }
    // Run here rather than through Qt, which starts it detached and never hears how it
    // ended: xdg-open says by its exit code when no program took the file (3) or the
    // program failed (4). Without a parent: a window closed meanwhile neither waits for
    // it nor ends the program it started.
    auto* p = new QProcess;
    p->setProgram(opener);
    p->setArguments({QString::fromLatin1(localFileUrl(path).toEncoded())});
    p->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(p, &QProcess::finished, p, [p, path, failed](int code, QProcess::ExitStatus status) {
        // Deletion is deferred because p is still emitting this signal, which also keeps its
        // standard error readable below.
        p->deleteLater();
        if (status == QProcess::NormalExit && code == 0) return;
        const QString said = QString::fromLocal8Bit(p->readAllStandardError());
        if (!failed) return;
        if (status != QProcess::NormalExit) failed(cannotOpen(path) + QStringLiteral("xdg-open 异常结束。"));
        else failed(cannotOpen(path) + xdgOpenFailure(code, said));
    });
    QObject::connect(p, &QProcess::errorOccurred, p, [p, path, failed](QProcess::ProcessError e) {
        // A crash raises this signal and then finished, while a failed start raises only this one.
        // Handling just the latter here reports and deletes the process once.
        if (e != QProcess::FailedToStart) return;
        p->deleteLater();
        if (failed) failed(cannotOpen(path) + QStringLiteral("xdg-open 无法启动：") + p->errorString());
    });
    // Both handlers are connected first, since start() itself may signal a failure.
    p->start();
}

void showInFileManager(const QString& path, OpenFailed failed) {
    // The file managers' common interface selects the file; without it the folder opens.
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    m << QStringList{QString::fromLatin1(localFileUrl(path).toEncoded())} << QString();
    // Blocks the calling thread for at most 3000 ms. An absent service, an error or a timeout
    // gives no ReplyMessage and leads to the fallback.
    QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return;
    // For "/a/b.txt" this opens "/a".
    openWithDesktop(QFileInfo(path).absolutePath(), std::move(failed));
}

#endif

void openWithDesktopOrSay(QWidget* owner, const QString& path) {
    // The reason may come after the owner is destroyed; the guard then reads null and the box
    // appears without parent or title.
    QPointer<QWidget> guard(owner);
    openWithDesktop(path, [guard](const QString& why) {
        QWidget* o = guard.data();
        QMessageBox::warning(o, o ? o->window()->windowTitle() : QString(), why);
    });
}

}  // namespace trawlet
