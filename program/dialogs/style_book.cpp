#include "dialogs/style_book.h"

#include <QApplication>
#include <QDir>
#include <QFile>

#include "platform/platform.h"
#include "platform/ui/svg_images.h"

namespace {
QString& current() {
    static QString name;
    return name;
}
}  // namespace

QString stylesFolder() { return QString::fromStdU16String(platform::dataFolder()) + QStringLiteral("styles/"); }

QStringList styleNames(const QString& folder) {
    QDir dir(folder);
    QStringList names = dir.entryList({QStringLiteral("*.style")}, QDir::Files | QDir::Readable, QDir::Name);
    return names;
}

bool applyStyle(const QString& name, const QString& folder) {
    QString path = QDir(folder).filePath(name);
    QFile f(path);
    if (name.isEmpty() || !f.open(QIODevice::ReadOnly)) {
        qApp->setStyleSheet(QString());
        current().clear();
        return false;
    }
    QString sheet = withReadableImages(QString::fromUtf8(f.readAll()));
    // Images of a sheet are named "style:file.svg" and live beside it.
    QDir::setSearchPaths(QStringLiteral("style"), {QDir(folder).absolutePath()});
    qApp->setStyleSheet(sheet);
    current() = name;
    return true;
}

QString currentStyleName() { return current(); }
