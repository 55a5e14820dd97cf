// The find dialog over the preview memo (unit MemoFind).
#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QComboBox;
class QGraphicsOpacityEffect;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSlider;

class TFinddialog : public QDialog {
    Q_OBJECT
public:
    // Created once with the main window as owner; shown with show(), never modal.
    TFinddialog(QWidget* AOwner, QPlainTextEdit* Amemo);

    QPlainTextEdit* memo;
    QComboBox* edit_findtxt;
    QPushButton* Btn_next;
    QPushButton* Btn_prior;
    QPushButton* Btn_total;
    QPushButton* Btn_Close;
    QCheckBox* Check_case_sensitive;
    QCheckBox* Check_WholeWord;
    QCheckBox* Check_Loop;
    QGroupBox* GroupBox1;
    QRadioButton* Radio_head;
    QRadioButton* Radio_Cur;
    QRadioButton* Radio_select;
    QLabel* Label2;
    QSlider* BarOpacity;
    QWidget* Panel1;  // upper panel: drag handle
    QWidget* Panel2;  // bottom panel: drag handle

    // The memo may hold only the head of a longer text, loaded as it is scrolled. With
    // these, finding and counting go over the whole text (one unit per line break, as the
    // memo holds it), and the memo is loaded up to a match before it is shown.
    void setWholeText(std::function<const QString&()> text, std::function<void(int end)> loadUpTo);

    double leaveOpacity = 0.7;
    // Opacity the content is drawn with now (1 while active).
    double contentOpacity() const;

public slots:
    void Btn_nextClick();  // Btn_next and Btn_prior; direction from the sender
    void find(bool forward);
    void Btn_totalClick();
    void Btn_CloseClick();
    void Radio_CurChange();
    void BarOpacityChange(int value);
    void FormActivate();
    void FormDeactivate();

protected:
    bool event(QEvent* e) override;
    bool eventFilter(QObject* watched, QEvent* e) override;
    void showEvent(QShowEvent* e) override;

private:
    void selectMatch(int offset, int length);
    void pushHistory(const QString& text);
    std::function<const QString&()> wholeText_;
    std::function<void(int)> loadUpTo_;
    QWidget* content_;
    QGraphicsOpacityEffect* opacity_;
    QPoint dragOffset_;
    bool dragging_ = false;
    bool placed_ = false;
};
