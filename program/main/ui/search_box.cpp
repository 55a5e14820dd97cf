/*
 * Builds the search box's context menu and the popup that edits its history, and wires both to the
 * combo box's line edit. The combo box's items are the history itself: the popup's list is
 * refilled from them before it opens, and a double click there removes items from the box. Undo
 * and redo share a stack of texts that undo pushes and redo pops. Separately, an event filter on
 * the completer's list forwards outside presses to the window, once watchHistoryDropDown has
 * installed it.
 */
#include "main/ui/search_box.h"

#include <QAction>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QMouseEvent>
#include <QWindow>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "main/text/text_util.h"
#include "platform/ui/qt_text.h"

SearchBox::SearchBox(QWidget* window, QComboBox* box, QAction* startSearch) : QObject(window), box_(box) {
    QLineEdit* edit = box->lineEdit();
    // The window becomes the parent of each action and so deletes it; the object name lets the
    // action be found by name.
    auto make = [window](QAction*& a, const char* name, const QString& text) {
        a = new QAction(text, window);
        a->setObjectName(QLatin1String(name));
    };
    make(CopyAct, "CopyAct", QStringLiteral("复制"));
    make(CutAct, "CutAct", QStringLiteral("剪切"));
    make(PasteAct, "PasteAct", QStringLiteral("粘贴"));
    make(PasteAndFindAct, "PasteAndFindAct", QStringLiteral("粘贴并搜索"));
    make(SelAllAct, "SelAllAct", QStringLiteral("全选"));
    make(ClearAct, "ClearAct", QStringLiteral("清空"));
    make(UndoAct, "UndoAct", QStringLiteral("撤销"));
    make(RedoAct, "RedoAct", QStringLiteral("恢复"));
    make(EditHistoryAct, "EditHistoryAct", QStringLiteral("编辑历史记录"));
    Popup_FindEdit = new QMenu(window);
    Popup_FindEdit->setObjectName(QStringLiteral("Popup_FindEdit"));
    Popup_FindEdit->addActions({CopyAct, CutAct, PasteAct, PasteAndFindAct});
    Popup_FindEdit->addSeparator();
    Popup_FindEdit->addActions({SelAllAct, ClearAct, UndoAct, RedoAct});
    Popup_FindEdit->addSeparator();
    Popup_FindEdit->addAction(EditHistoryAct);

    connect(CopyAct, &QAction::triggered, edit, &QLineEdit::copy);
    connect(CutAct, &QAction::triggered, edit, &QLineEdit::cut);
    connect(PasteAct, &QAction::triggered, edit, &QLineEdit::paste);
    // Paste has to come first, so that the search starts with the pasted text already in the box.
    connect(PasteAndFindAct, &QAction::triggered, this, [edit, startSearch] {
        edit->paste();
        startSearch->trigger();
    });
    connect(SelAllAct, &QAction::triggered, edit, &QLineEdit::selectAll);
    connect(ClearAct, &QAction::triggered, edit, &QLineEdit::clear);
    // Undo with nothing left to undo leaves the text unchanged, so only a real change is pushed.
    // If undo turns "abc" into "ab", "abc" goes on the stack and redo brings it back.
    connect(UndoAct, &QAction::triggered, this, [this, edit] {
        const QString before = edit->text();
        edit->undo();
        if (edit->text() != before) redoStack_.push_back(before);
    });
    connect(RedoAct, &QAction::triggered, this, [this, edit] {
        if (redoStack_.isEmpty()) return;
        edit->setText(redoStack_.takeLast());
        edit->setCursorPosition(edit->text().size());
    });
    // The custom policy replaces the line edit's built-in menu with a signal. Redo's enabled state
    // is refreshed before the menu opens.
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& p) {
        Popup_FindEditPopup();
        Popup_FindEdit->popup(edit->mapToGlobal(p));
    });

    // History popup under the search box.
    findPopup = new QFrame(window, Qt::Popup);
    findPopup->setObjectName(QStringLiteral("findPopup"));
    findPopup->setFrameShape(QFrame::StyledPanel);
    findPopup->resize(146, 203);
    auto* lay = new QVBoxLayout(findPopup);
    lay->setContentsMargins(3, 3, 3, 3);
    findPopupLabel = new QLabel(QStringLiteral("双击删除查找记录"), findPopup);
    findPopupLabel->setObjectName(QStringLiteral("findPopupLabel"));
    findbox = new QListWidget(findPopup);
    findbox->setObjectName(QStringLiteral("findbox"));
    lay->addWidget(findPopupLabel);
    lay->addWidget(findbox);
    findLabelPulse = new QVariantAnimation(this);
    findLabelPulse->setStartValue(QColor(Qt::white));
    findLabelPulse->setEndValue(QColor(255, 99, 71));  // tomato
    findLabelPulse->setDuration(1000);
    findLabelPulse->setEasingCurve(QEasingCurve::InOutSine);
    connect(findLabelPulse, &QVariantAnimation::valueChanged, findPopupLabel, [this](const QVariant& v) {
        findPopupLabel->setStyleSheet(QStringLiteral("color: %1;").arg(v.value<QColor>().name()));
    });
    // One lap lasts 1000 ms. At its end the direction flips and the next lap starts, so the label
    // goes white to tomato and back while the popup is visible. Once it is hidden, the lap under
    // way is the last.
    connect(findLabelPulse, &QVariantAnimation::finished, this, [this] {
        if (!findPopup->isVisible()) return;
        findLabelPulse->setDirection(findLabelPulse->direction() == QAbstractAnimation::Forward
                                         ? QAbstractAnimation::Backward
                                         : QAbstractAnimation::Forward);
        findLabelPulse->start();
    });
    connect(findbox, &QListWidget::itemDoubleClicked, this, [this] { findboxDblClick(); });
    // The list is filled before showing, so it reflects the items the box has now. The point (0,
    // height) in box coordinates puts the popup's top left corner at the box's lower left.
    connect(EditHistoryAct, &QAction::triggered, this, [this] {
        findPopupPopup();
        findPopup->move(box_->mapToGlobal(QPoint(0, box_->height())));
        findPopup->show();
        findLabelPulse->start();
    });
}

// Without a completer nothing is installed, and historyList_ stays null.
void SearchBox::watchHistoryDropDown() {
    if (QCompleter* c = box_->completer()) {
        historyList_ = c->popup();
        historyList_->setAttribute(Qt::WA_NoMouseReplay);  // the press is passed on here, once
        historyList_->installEventFilter(this);
    }
}

bool SearchBox::eventFilter(QObject* o, QEvent* e) {
    // A press outside the history drop-down closes it, and does what it would do
    // without it: the drop-down covers the row below, and a press that only closed it
    // left the start button (or a box) to be pressed twice.
    if (o == historyList_ && e->type() == QEvent::MouseButtonPress) {
        auto* m = static_cast<QMouseEvent*>(e);
        // The position is relative to the list, so a press inside its rectangle falls through to
        // the normal handling below.
        if (!historyList_->rect().contains(m->position().toPoint())) {
            const QPointF global = m->globalPosition();
            historyList_->hide();
            // Within the box's own window: a press elsewhere belongs to another program.
            QWidget* top = box_->window();
            const QPoint inTop = top->mapFromGlobal(global.toPoint());
            // Null when the press is outside the window or on no child widget; then the list just
            // closes.
            QWidget* under = top->rect().contains(inTop) ? top->childAt(inTop) : nullptr;
            QWindow* win = top->windowHandle();
            if (win && under && under->isEnabled()) {
                // The press goes to the native window rather than to the widget, so Qt picks the
                // receiver as it does for a real press. For a top-level window local and scene
                // position are the same, hence local twice.
                const QPointF local = win->mapFromGlobal(global);
                QMouseEvent press(QEvent::MouseButtonPress, local, local, global, m->button(), m->buttons(),
                                  m->modifiers(), m->pointingDevice());
                QApplication::sendEvent(win, &press);
            }
            // The original press is consumed here, so it is not handled a second time.
            return true;
        }
    }
    return QObject::eventFilter(o, e);
}

// Text that trims to nothing is dropped, but what is stored is the untrimmed text. The comparison
// is exact, and a text already present keeps its place instead of moving to the top.
void SearchBox::addFindHistory(const QString& text) {
    if (trawlet::trimText(trawlet::u(text)).empty()) return;
    for (int i = 0; i < box_->count(); ++i)
        if (box_->itemText(i) == text) return;
    box_->insertItem(0, text);
}

void SearchBox::Popup_FindEditPopup() { RedoAct->setEnabled(!redoStack_.isEmpty()); }

// Row 0 is the entry that clears everything, so history item i sits in row i + 1. Painting is off
// during the refill to avoid showing half-filled states.
void SearchBox::findPopupPopup() {
    findbox->setUpdatesEnabled(false);
    findbox->clear();
    findbox->addItem(QStringLiteral("清空"));
    for (int i = 0; i < box_->count(); ++i) findbox->addItem(box_->itemText(i));
    findbox->setUpdatesEnabled(true);
}

void SearchBox::findboxDblClick() {
    const int row = findbox->currentRow();
    // Read before the removal, since clearing or removing items can change the edit text.
    const QString text = box_->currentText();
    if (row == 0) {
        box_->clear();
        box_->setCurrentIndex(-1);
    } else if (row > 0) {
        // Undoes the shift made by the clear entry: row 3 removes item 2. With no current row (-1)
        // neither branch runs and the history stays as it is.
        box_->removeItem(row - 1);
    }
    box_->setEditText(text);  // the box keeps what it shows
    findPopup->hide();
}
