// Opening a file or folder with the desktop's program for it, or showing it in
// the file manager, and saying why not.
#pragma once
#include <QDesktopServices>
#include <QMessageBox>
#include <QStandardPaths>
#include <QString>
#include <QUrl>
#include <QWidget>

#include "platform/ui/qt_text.h"

namespace trawlet {

// A local file's URL from its own bytes: QUrl::fromLocalFile would turn the bytes
// of a name that are not UTF-8 into U+FFFD and name another file.
inline QUrl localFileUrl(const QString& path) {
#ifdef _WIN32
    return QUrl::fromLocalFile(path);
#else
    return QUrl::fromEncoded("file://" + nativePath(path).toPercentEncoding("/"));
#endif
}

// Empty when the desktop took the file; else the reason, for a message box.
inline QString openWithDesktop(const QString& path) {
    if (QDesktopServices::openUrl(localFileUrl(path))) return {};
    QString reason = QStringLiteral("无法打开“%1”：").arg(path);
#ifndef _WIN32
    if (QStandardPaths::findExecutable(QStringLiteral("xdg-open")).isEmpty())
        return reason + QStringLiteral("系统中没有打开文件的程序 xdg-open（在软件包 xdg-utils 中），请安装后再试。");
#endif
    return reason + QStringLiteral("桌面没有为这种文件设置打开它的程序。");
}

// The same, with the reason in a message box over `owner`.
inline bool openWithDesktopOrSay(QWidget* owner, const QString& path) {
    const QString why = openWithDesktop(path);
    if (why.isEmpty()) return true;
    QMessageBox::warning(owner, owner ? owner->window()->windowTitle() : QString(), why);
    return false;
}

// Shows the file selected in its folder in the file manager (the folder alone
// when the file manager cannot select). Empty when done; else the reason.
QString showInFileManager(const QString& path);

}  // namespace trawlet
