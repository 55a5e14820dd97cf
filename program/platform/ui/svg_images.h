// The window's images are SVG. A Qt without its SVG plugins (the Windows build
// when Debian's mirror lacks their source) gets the PNG renditions the build
// makes beside them, under the same name with ".png".
#pragma once
#include <QImageReader>
#include <QRegularExpression>
#include <QString>

inline bool svgImagesReadable() {
    static const bool readable = QImageReader::supportedImageFormats().contains("svg");
    return readable;
}

// ":/icons/x.svg" as this Qt can show it.
inline QString svgImage(const QString& path) {
    if (svgImagesReadable() || !path.endsWith(QLatin1String(".svg"))) return path;
    return path.left(path.size() - 4) + QStringLiteral(".png");
}

// A style sheet's url(style:x.svg) images as this Qt can show them.
inline QString withReadableImages(QString sheet) {
    if (svgImagesReadable()) return sheet;
    static const QRegularExpression svgUrl(QStringLiteral("url\\((style:[^)]*)\\.svg\\)"));
    return sheet.replace(svgUrl, QStringLiteral("url(\\1.png)"));
}
