// The drop-down under the folder box: the disks, then remembered folders, each
// with a tick; closing it writes the ticked entries into the folder box.
#pragma once
#include <QObject>
#include <QString>

class QFrame;
class QLineEdit;
class QListWidget;
class QToolButton;
class QWidget;

class PathPopup : public QObject {
public:
    // dropDown opens it under edit, as wide as edit and the buttons beside it.
    PathPopup(QWidget* window, QLineEdit* edit, QToolButton* dropDown, QWidget* besideDropDown);

    QFrame* pathPopup;
    QListWidget* pathbox;

    void addDrives();
    void addPathItem(const QString& text, int image);
    // A folder not in the list yet (letter case ignored) goes to its end.
    void addPathHistory(const QString& text);
    bool isDiskItem(int row) const;
    void rebuildPathBox();  // the ticked entries, joined by ';', into the folder box

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QLineEdit* edit_;
};
