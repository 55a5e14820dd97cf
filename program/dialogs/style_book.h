// Style sheets ("*.style" files in the "styles" folder beside the program),
// applied to every window at once.
#pragma once
#include <QString>
#include <QStringList>

// The program's folder + "styles/".
QString stylesFolder();
// File names (with extension) of the "*.style" files directly in `folder`, sorted.
QStringList styleNames(const QString& folder = stylesFolder());
// Loads folder + name as the style of the whole application. A missing or
// unreadable file resets to the built-in look and returns false. Images the
// sheet names as url(style:x.svg) are looked up in `folder`.
bool applyStyle(const QString& name, const QString& folder = stylesFolder());
// The name applied last ("" for the built-in look).
QString currentStyleName();
