// What a build of the file-list cache shows in the window: the panel in the
// middle with its progress, the buttons that must wait, the build button's hint.
#pragma once
#include <QString>
#include <functional>

#include "filesel/cache.h"

namespace Ui {
class TsearchForm;
}
class QFrame;
class QLabel;
class QWidget;
class WorkerHandOff;
struct StatusLine;

class CachePanel : public trawlet::CacheView {
public:
    // Calls come from the build's thread and reach the widgets through handOff.
    CachePanel(QWidget* window, Ui::TsearchForm& ui, StatusLine& status, WorkerHandOff& handOff,
               std::function<bool()> running, const std::function<void(const QString&)>& showMessage);

    QFrame* Panel4;
    QLabel *Label10, *Label17;

    void buildStarted() override;
    void showProgress(const std::u16string& text) override;
    void setHint(const std::u16string& hint) override;
    void showMessage(const std::u16string& text) override;
    void buildEnded() override;

    // Whether the build that ends made a whole list (a stopped one did not).
    std::function<bool()> buildComplete;

private:
    QWidget* window_;
    Ui::TsearchForm& ui_;
    StatusLine& status_;
    WorkerHandOff& handOff_;
    std::function<bool()> running_;
    const std::function<void(const QString&)>& showMessage_;
};
