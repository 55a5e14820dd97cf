#include "platform/ui/desktop_open.h"

#include <QDir>
#include <QFileInfo>
#ifdef _WIN32
#include <QProcess>
#else
#include <QDBusConnection>
#include <QDBusMessage>
#endif

namespace trawlet {

QString showInFileManager(const QString& path) {
#ifdef _WIN32
    // Explorer opens the folder with the file selected.
    QProcess::startDetached(QStringLiteral("explorer.exe"),
                            {QStringLiteral("/select,") + QDir::toNativeSeparators(path)});
    return {};
#else
    // The file managers' common interface selects the file; without it the folder opens.
    QDBusMessage m = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    m << QStringList{QString::fromLatin1(localFileUrl(path).toEncoded())} << QString();
    QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
    if (reply.type() == QDBusMessage::ReplyMessage) return {};
    return openWithDesktop(QFileInfo(path).absolutePath());
#endif
}

}  // namespace trawlet
