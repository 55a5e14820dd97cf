// What the window does outside itself: message boxes, file dialogs, the desktop.
// Replaceable so that tests never block or touch the desktop.
#pragma once
#include <QString>
#include <functional>

class QWidget;
struct OptionsState;

struct WindowEffects {
    std::function<void(const QString&)> showMessage;  // simple message box
    std::function<bool(const QString&)> confirm;      // OK / Cancel, Cancel default
    std::function<void(const QString&)> showError;    // error icon, one close button
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    std::function<bool()> makeLibraryCopies;  // prepareLibraryCopies()
    std::function<void(const QString&)> openFile, locateFile;
    // Windows created after this one (failed files, help, options).
    std::function<void()> showFailedFiles, showHelp, showOptions;
    // Settings belonging to the options dialog are read back from it at close when set.
    std::function<void(OptionsState&)> collectOptions;
};

// The message boxes and dialogs over owner, and the desktop's file opener and file manager.
void useDesktopEffects(WindowEffects& effects, QWidget* owner);
