// The style sheets' images are SVG. A Qt without its SVG plugins (the Windows
// build when Debian's mirror lacks their source) gets the PNG renditions the
// build makes beside them, under the same name with ".png". (The icons are built
// into the Windows program as PNG under their SVG names.)
#pragma once
#include <QImageReader>
#include <QRegularExpression>
#include <QString>

inline bool svgImagesReadable() {
    static const bool readable = QImageReader::supportedImageFormats().contains("svg");
    return readable;
}

// A style sheet's url(style:x.svg) images as this Qt can show them.
inline QString withReadableImages(QString sheet) {
    if (svgImagesReadable()) return sheet;
    static const QRegularExpression svgUrl(QStringLiteral("url\\((style:[^)]*)\\.svg\\)"));
    return sheet.replace(svgUrl, QStringLiteral("url(\\1.png)"));
}
