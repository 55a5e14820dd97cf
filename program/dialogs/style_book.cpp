#include "dialogs/style_book.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QRegularExpression>

#include "platform/platform.h"

namespace {
// The sheets' images are SVG. A Qt without its SVG plugins (the Windows build when
// Debian's mirror lacks their source) gets the PNG renditions the build puts beside
// them under the same name.
QString withReadableImages(QString sheet) {
    static const bool svg = QImageReader::supportedImageFormats().contains("svg");
    if (svg) return sheet;
    static const QRegularExpression svgUrl(QStringLiteral("url\\((style:[^)]*)\\.svg\\)"));
    return sheet.replace(svgUrl, QStringLiteral("url(\\1.png)"));
}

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
