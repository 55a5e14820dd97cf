/*
 * Shows the course of a cache build in the window. The build's calls arrive on its own thread, so
 * each one wraps its widget work in handOff_.call. buildStarted greys out what must wait and shows
 * the panel, showProgress fills its second label, and buildEnded undoes both; a button added to
 * the first must be enabled again in the last.
 */
#include "main/ui/cache_panel.h"

#include <QFrame>
#include <QLabel>
#include <QVBoxLayout>

#include "main/ui/status_line.h"
#include "main/ui/worker_handoff.h"
#include "platform/ui/qt_text.h"
#include "ui_TsearchForm.h"

using namespace trawlet;

CachePanel::CachePanel(QWidget* window, Ui::TsearchForm& ui, StatusLine& status, WorkerHandOff& handOff,
                       std::function<bool()> running, const std::function<void(const QString&)>& showMessage)
    : window_(window),
      ui_(ui),
      status_(status),
      handOff_(handOff),
      running_(std::move(running)),
      showMessage_(showMessage) {
    // Qt deletes the panel with its parent. It is in no layout of the window, so it floats over
    // the other widgets and is placed by hand.
    Panel4 = new QFrame(ui.centralWidget);
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameShape(QFrame::StyledPanel);
    // A child widget paints no background of its own by default: the widgets beneath would show
    // through.
    Panel4->setAutoFillBackground(true);
    auto* lay = new QVBoxLayout(Panel4);
    Label10 = new QLabel(q(trawlet::kMsgCacheBuilding), Panel4);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label17 = new QLabel(Panel4);
    Label17->setObjectName(QStringLiteral("Label17"));
    lay->addWidget(Label10);
    lay->addWidget(Label17);
    Panel4->hide();
}

void CachePanel::buildStarted() {
    handOff_.call([this] {
        ui_.CreateFilesBtn->setEnabled(false);
        ui_.Go1click->setEnabled(false);
        ui_.Go2click->setEnabled(false);
        // The options dialog shows and edits the cache's lists; the start button would do nothing.
        ui_.optionBtn->setEnabled(false);
        // During a run this button is the stop button and has to stay usable.
        if (!running_()) ui_.Gobtn->setEnabled(false);
        Label17->clear();
        // Centring needs the final size, so this comes before the move: a panel 200 wide in a
        // window 1000 wide goes to x = 400.
        Panel4->adjustSize();
        Panel4->move((window_->width() - Panel4->width()) / 2, (window_->height() - Panel4->height()) / 2);
        Panel4->show();
        Panel4->raise();
    });
}

void CachePanel::showProgress(const std::u16string& t) {
    // The text is captured by reference, which relies on call not returning while the lambda can
    // still run.
    handOff_.call([&] { Label17->setText(q(t)); });
}

void CachePanel::setHint(const std::u16string& h) {
    handOff_.call([&] { ui_.CreateFilesBtn->setToolTip(q(h)); });
}

void CachePanel::showMessage(const std::u16string& t) {
    handOff_.call([&] { showMessage_(q(t)); });
}

void CachePanel::buildEnded() {
    handOff_.call([this] {
        ui_.Go1click->setEnabled(true);
        ui_.Go2click->setEnabled(true);
        ui_.CreateFilesBtn->setEnabled(true);
        ui_.optionBtn->setEnabled(true);
        ui_.Gobtn->setEnabled(true);
        Panel4->hide();
        // The help promises this text once the list is new.
        const bool complete = buildComplete && buildComplete();
        // With no buildComplete set, the build counts as incomplete.
        status_.file->setText(q(complete ? trawlet::kHintCacheUpdated : trawlet::kMsgScanDone));
    });
}
