// The window's inputs and histories in the settings file: which entry holds what.
#pragma once
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>

#include "filesel/filters.h"

namespace Ui {
class TsearchForm;
}
class PathPopup;

// What the options dialog holds that a run and the settings file need; the
// dialog edits it, the window restores and writes it.
struct OptionsState {
    QStringList excludeList;     // folders left out of a search
    QStringList cacheTypeList;   // extensions the file-list cache keeps
    bool notUseHideFile = true;  // hidden files left out
    QString style;               // the chosen style sheet's file name; empty: none
    trawlet::FilterOptions filters;
};

// Where the window was and how its parts were divided; every part is optional.
struct WindowLayout {
    QRect geometry;  // the normal (not maximised) place and size; invalid: none remembered
    bool maximized = false;
    QList<int> splitter, previewSplitter, columns;
};
// What the style box shows for a style sheet: the name the sheet gives itself in its
// first comment, else its file name without ".style".
QString styleCaption(const QString& styleFile);

// Shipped beside the styles (the portable folder, share/trawlet/ when installed).
inline constexpr const char* kDefaultsFileName = "trawlet-defaults.ini";

class WindowSettings {
public:
    // path empty: the program's path with ".ini".
    WindowSettings(const QString& path, Ui::TsearchForm& ui, OptionsState& options, PathPopup& paths);
    const QString& path() const { return path_; }
    // Fills the folder list (disks first), the histories and the inputs; a first
    // command-line argument that is not blank replaces the folder.
    void read(const QString& firstArg);
    // layout: written too when given.
    void write(const WindowLayout* layout = nullptr) const;
    // False when the settings file remembers no part of the layout (an older file).
    bool readLayout(WindowLayout& out) const;

private:
    QString path_;
    QString defaults_;  // the shipped first settings: only for the program's own settings file
    Ui::TsearchForm& ui_;
    OptionsState& options_;
    PathPopup& paths_;
};
