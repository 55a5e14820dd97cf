// Opening a file or folder with the desktop's program for it, or showing it in
// the file manager, and saying why not.
#pragma once
#include <QString>
#include <QUrl>
#include <functional>

#include "platform/ui/qt_text.h"

class QWidget;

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

// Called with the reason, for a message box, when the desktop could not open a file.
using OpenFailed = std::function<void(const QString& why)>;

// Hands the file to the desktop's opener. The opener (xdg-open on Linux) may fail
// only after it has started: `failed` is then called later, on the UI thread.
void openWithDesktop(const QString& path, OpenFailed failed);

// The same, with the reason in a message box over `owner` (if it still exists then).
void openWithDesktopOrSay(QWidget* owner, const QString& path);

// Shows the file selected in its folder in the file manager (the folder alone
// when the file manager cannot select); `failed` as above.
void showInFileManager(const QString& path, OpenFailed failed);

#ifndef _WIN32
// What an exit code of xdg-open means, in the window's words; `errorText` is what it
// wrote to standard error.
QString xdgOpenFailure(int exitCode, const QString& errorText);
#endif

}  // namespace trawlet
