// The search box's own menu (undo with a redo stack, paste and search) and its
// history: the drop-down items and a popup where a double click removes one.
#pragma once
#include <QObject>
#include <QStringList>

class QAbstractItemView;
class QAction;
class QComboBox;
class QFrame;
class QLabel;
class QListWidget;
class QMenu;
class QVariantAnimation;
class QWidget;

class SearchBox : public QObject {
public:
    // startSearch: triggered by "paste and search".
    SearchBox(QWidget* window, QComboBox* box, QAction* startSearch);

    QMenu* Popup_FindEdit;
    QAction *CopyAct, *CutAct, *PasteAct, *PasteAndFindAct, *SelAllAct, *ClearAct, *UndoAct, *RedoAct, *EditHistoryAct;
    QFrame* findPopup;
    QLabel* findPopupLabel;
    QListWidget* findbox;
    QVariantAnimation* findLabelPulse;

    // A text not empty and not in the history yet goes to its top.
    void addFindHistory(const QString& text);
    void Popup_FindEditPopup();  // the menu is about to show
    void findPopupPopup();       // fills the history popup
    void findboxDblClick();      // removes the current entry, or all on the first
    const QStringList& redoStack() const { return redoStack_; }
    // Passes a press outside the history drop-down on to what lies under it; once the
    // box's completer is set up.
    void watchHistoryDropDown();

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QAbstractItemView* historyList_ = nullptr;
    QComboBox* box_;
    QStringList redoStack_;  // last in, first out
};
