/*
 * Runs a frameless, modeless search window over a plain text editor. A click reads the search text
 * and the options, picks the text to search (the editor's own, or a longer one supplied through
 * setWholeText), and hands both to findInText or countInText. A hit is loaded if need be, selected
 * in the editor and kept clear of the dialog. The editor's selection is the only record of where
 * the search stands, so the next search starts from it. Window activation switches the opacity,
 * and an event filter on the panels moves the window.
 */
#include "dialogs/memo_find.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGraphicsOpacityEffect>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QScreen>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBlock>
#include <QVBoxLayout>

#include "dialogs/find_in_text.h"
#include "platform/ui/qt_text.h"

using trawlet::uView;

TFinddialog::TFinddialog(QWidget* AOwner, QPlainTextEdit* Amemo) : QDialog(AOwner), memo(Amemo) {
    setObjectName("Finddialog");
    setWindowTitle(QStringLiteral("查找"));
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setModal(false);
    resize(522, 160);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    content_ = new QFrame(this);
    content_->setObjectName("findContent");
    // With a translucent window background nothing is painted behind the widgets, so the frame has
    // to fill its own.
    content_->setAutoFillBackground(true);
    static_cast<QFrame*>(content_)->setFrameShape(QFrame::StyledPanel);
    outer->addWidget(content_);
    opacity_ = new QGraphicsOpacityEffect(content_);
    opacity_->setOpacity(1.0);
    // The effect covers the frame and all its children, so one opacity value fades the whole
    // dialog.
    content_->setGraphicsEffect(opacity_);

    auto* lay = new QVBoxLayout(content_);
    lay->setContentsMargins(8, 6, 8, 6);
    lay->setSpacing(4);

    Panel1 = new QWidget(content_);
    auto* top = new QHBoxLayout(Panel1);
    top->setContentsMargins(0, 0, 0, 0);
    auto* findLabel = new QLabel(QStringLiteral("查找内容"), Panel1);
    edit_findtxt = new QComboBox(Panel1);
    edit_findtxt->setEditable(true);
    // The combo box must not add entries itself: pushHistory decides on their order and keeps out
    // duplicates.
    edit_findtxt->setInsertPolicy(QComboBox::NoInsert);
    edit_findtxt->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    findLabel->setBuddy(edit_findtxt);
    Btn_next = new QPushButton(QStringLiteral("下一个"), Panel1);
    Btn_prior = new QPushButton(QStringLiteral("上一个"), Panel1);
    Btn_total = new QPushButton(QStringLiteral("统计"), Panel1);
    Btn_next->setDefault(true);
    top->addWidget(findLabel);
    top->addWidget(edit_findtxt, 1);
    top->addWidget(Btn_next);
    top->addWidget(Btn_prior);
    top->addWidget(Btn_total);
    lay->addWidget(Panel1);

    GroupBox1 = new QGroupBox(QStringLiteral("设置"), content_);
    auto* grid = new QGridLayout(GroupBox1);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(2);
    Radio_head = new QRadioButton(QStringLiteral("从头（尾）开始"), GroupBox1);
    Radio_Cur = new QRadioButton(QStringLiteral("从当前位置开始"), GroupBox1);
    Radio_select = new QRadioButton(QStringLiteral("仅选中的部分"), GroupBox1);
    Radio_Cur->setChecked(true);
    Check_case_sensitive = new QCheckBox(QStringLiteral("区分大小写"), GroupBox1);
    Check_WholeWord = new QCheckBox(QStringLiteral("完整单词"), GroupBox1);
    Check_Loop = new QCheckBox(QStringLiteral("循环"), GroupBox1);
    grid->addWidget(Radio_head, 0, 0);
    grid->addWidget(Radio_Cur, 0, 1);
    grid->addWidget(Radio_select, 0, 2);
    grid->addWidget(Check_case_sensitive, 1, 0);
    grid->addWidget(Check_WholeWord, 1, 1);
    grid->addWidget(Check_Loop, 1, 2);
    lay->addWidget(GroupBox1);

    Panel2 = new QWidget(content_);
    auto* bottom = new QHBoxLayout(Panel2);
    bottom->setContentsMargins(0, 0, 0, 0);
    Label2 = new QLabel(Panel2);
    Label2->setObjectName("findResult");
    QFont f = Label2->font();
    f.setPointSize(14);
    Label2->setFont(f);
    Label2->setStyleSheet(QStringLiteral("color: crimson; font-size: 14pt;"));  // survives any style sheet
    Label2->setMinimumWidth(110);
    auto* opacityLabel = new QLabel(QStringLiteral("离开后的透明度"), Panel2);
    BarOpacity = new QSlider(Qt::Horizontal, Panel2);
    // The lower bound of 10 keeps the dialog from fading out completely.
    BarOpacity->setRange(10, 100);
    // Set before valueChanged is connected, so BarOpacityChange does not run here; 70 has to agree
    // with the initial leaveOpacity of 0.7.
    BarOpacity->setValue(70);
    BarOpacity->setMaximumWidth(140);
    Btn_Close = new QPushButton(QStringLiteral("关闭"), Panel2);
    bottom->addWidget(Label2);
    bottom->addStretch(1);
    bottom->addWidget(opacityLabel);
    bottom->addWidget(BarOpacity);
    bottom->addWidget(Btn_Close);
    lay->addWidget(Panel2);

    connect(Btn_next, &QPushButton::clicked, this, &TFinddialog::Btn_nextClick);
    // Both buttons share one slot, which tells them apart by sender().
    connect(Btn_prior, &QPushButton::clicked, this, &TFinddialog::Btn_nextClick);
    connect(Btn_total, &QPushButton::clicked, this, &TFinddialog::Btn_totalClick);
    connect(Btn_Close, &QPushButton::clicked, this, &TFinddialog::Btn_CloseClick);
    for (QRadioButton* r : {Radio_head, Radio_Cur, Radio_select})
        connect(r, &QRadioButton::toggled, this, &TFinddialog::Radio_CurChange);
    connect(BarOpacity, &QSlider::valueChanged, this, &TFinddialog::BarOpacityChange);
    for (QWidget* w : {Panel1, static_cast<QWidget*>(GroupBox1), Panel2}) w->installEventFilter(this);
    // Radio_Cur was checked before the signals were connected, so the state of Check_Loop is set
    // once by hand.
    Radio_CurChange();
}

double TFinddialog::contentOpacity() const { return opacity_->opacity(); }

// Keeps the newest search text on top and each text once: searching b with the entries a, b, c
// leaves b, a, c. Case counts, so "Foo" and "foo" are separate entries.
void TFinddialog::pushHistory(const QString& text) {
    if (text.isEmpty()) return;
    int at = edit_findtxt->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (at != 0) {
        if (at > 0) edit_findtxt->removeItem(at);
        edit_findtxt->insertItem(0, text);
    }
    // Removing or inserting entries can change the current one; this puts the searched text back
    // into the edit field.
    edit_findtxt->setCurrentIndex(0);
}

void TFinddialog::setWholeText(std::function<const QString&()> text, std::function<void(int)> loadUpTo) {
    wholeText_ = std::move(text);
    loadUpTo_ = std::move(loadUpTo);
}

void TFinddialog::selectMatch(int offset, int length) {
    // Must come before the cursor is placed: a position beyond the end of the loaded document
    // cannot be set.
    if (loadUpTo_) loadUpTo_(offset + length);
    QTextCursor c(memo->document());
    c.setPosition(offset);
    // The anchor stays at the start and the cursor ends up behind the match, so a forward search
    // from the current position goes on after it.
    c.setPosition(offset + length, QTextCursor::KeepAnchor);
    memo->setTextCursor(c);
    memo->ensureCursorVisible();
    // The dialog floats over the memo: move it off the match it has just shown.
    QTextCursor start(memo->document());
    start.setPosition(offset);
    const QRect a = memo->cursorRect(start), b = memo->cursorRect(c);
    // When a match wraps onto another line its end can lie left of its start, which gives a
    // negative width; hence normalized() in the test below.
    const QRect match(memo->viewport()->mapToGlobal(a.topLeft()), memo->viewport()->mapToGlobal(b.bottomRight()));
    const QRect me = frameGeometry().adjusted(-8, -8, 8, 8);
    if (!me.intersects(match.normalized())) return;
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect();
    int y = match.bottom() + 24;
    // With a match from 880 to 900, a dialog 160 high and a screen bottom of 1040, y = 924 would
    // reach 1084, so the dialog goes above, to 880 - 24 - 160 = 696.
    if (screen.isValid() && y + frameGeometry().height() > screen.bottom())
        y = match.top() - 24 - frameGeometry().height();
    move(x(), y);
}

// Any sender other than Btn_prior, or none in a direct call, means forward.
void TFinddialog::Btn_nextClick() { find(sender() != Btn_prior); }

void TFinddialog::find(bool forward) {
    const QString what = edit_findtxt->currentText();
    pushHistory(what);
    // Offsets of the memo's own text, which are its cursor positions.
    const QString memoText = wholeText_ ? QString() : memo->toPlainText();
    // Bound by reference so that a long text is not copied for each search. The views below point
    // into `text` and `what`, which must outlive them.
    const QString& text = wholeText_ ? wholeText_() : memoText;
    const std::u16string_view t = uView(text), w = uView(what);
    const int len = int(text.size());
    const bool cs = Check_case_sensitive->isChecked(), ww = Check_WholeWord->isChecked();
    QTextCursor cur = memo->textCursor();
    const int selStart = cur.selectionStart(), selEnd = cur.selectionEnd();

    int found = -1;
    if (Radio_head->isChecked()) {
        // Backward passes the text length as start; findInText cuts that to the last offset where
        // the search text fits.
        found = forward ? trawlet::findInText(t, len, 0, 0, w, true, cs, ww)
                        : trawlet::findInText(t, len, len, 0, w, false, cs, ww);
    } else if (Radio_Cur->isChecked()) {
        found = forward ? trawlet::findInText(t, len, selEnd, 0, w, true, cs, ww)
                        : trawlet::findInText(t, len, selStart, 0, w, false, cs, ww);
        // The wrapped search covers the whole text again, so a single occurrence that is already
        // selected is found once more.
        if (found < 0 && Check_Loop->isChecked())
            found = forward ? trawlet::findInText(t, len, 0, 0, w, true, cs, ww)
                            : trawlet::findInText(t, len, len, 0, w, false, cs, ww);
    } else {
        if (forward) {
            // selEnd serves as the limit, so a match must end inside the selection. With nothing
            // selected no offset qualifies.
            found = trawlet::findInText(t, selEnd, selStart, 0, w, true, cs, ww);
        } else {
            std::u16string_view part = t.substr(selStart, selEnd - selStart);
            found = trawlet::findInText(part, int(part.size()), int(part.size()), 0, w, false, cs, ww);
            // The offset counts from the start of the part: 3 in a selection that begins at 20 is
            // 23 in the text.
            if (found >= 0) found += selStart;
        }
    }
    if (found >= 0) {
        selectMatch(found, int(what.size()));
        Label2->setText(QStringLiteral("找到了"));
        // Otherwise the next click would start at the same end and find the same match again.
        if (Radio_head->isChecked()) Radio_Cur->setChecked(true);
    } else {
        Label2->setText(QStringLiteral("没找到"));
    }
}

void TFinddialog::Btn_totalClick() {
    const QString what = edit_findtxt->currentText();
    if (what.isEmpty()) return;
    const QString memoText = wholeText_ ? QString() : memo->toPlainText();
    const QString& text = wholeText_ ? wholeText_() : memoText;
    // Counts over the whole text whichever radio button is checked; only case and whole word
    // matter.
    int n =
        trawlet::countInText(uView(text), uView(what), Check_case_sensitive->isChecked(), Check_WholeWord->isChecked());
    Label2->setText(QStringLiteral("统计：") + QString::number(n));
}

// Hiding keeps the history, options and position for the next show.
void TFinddialog::Btn_CloseClick() { hide(); }

void TFinddialog::Radio_CurChange() { Check_Loop->setEnabled(Radio_Cur->isChecked()); }

// Takes effect at the next deactivation; the dialog stays opaque while the slider is being moved.
void TFinddialog::BarOpacityChange(int value) { leaveOpacity = value / 100.0; }

void TFinddialog::FormActivate() {
    opacity_->setOpacity(1.0);
    edit_findtxt->setFocus();
}

void TFinddialog::FormDeactivate() {
    opacity_->setOpacity(leaveOpacity);
    raise();
}

bool TFinddialog::event(QEvent* e) {
    if (e->type() == QEvent::WindowActivate) FormActivate();
    else if (e->type() == QEvent::WindowDeactivate) FormDeactivate();
    return QDialog::event(e);
}

bool TFinddialog::eventFilter(QObject* watched, QEvent* e) {
    // Panel1MouseDown / Panel2MouseDown: the dialog has no title bar, the panels drag it.
    if (e->type() == QEvent::MouseButtonPress) {
        auto* me = static_cast<QMouseEvent*>(e);
        if (me->button() == Qt::LeftButton) {
            dragging_ = true;
            // The grab point relative to the frame stays fixed during the drag: pressed at (130,
            // 110) with the frame at (100, 100), it is (30, 10), and a pointer at (200, 150) puts
            // the frame at (170, 140).
            dragOffset_ = me->globalPosition().toPoint() - frameGeometry().topLeft();
        }
    } else if (e->type() == QEvent::MouseMove && dragging_) {
        move(static_cast<QMouseEvent*>(e)->globalPosition().toPoint() - dragOffset_);
        return true;
    } else if (e->type() == QEvent::MouseButtonRelease) {
        dragging_ = false;
    }
    return QDialog::eventFilter(watched, e);
}

void TFinddialog::showEvent(QShowEvent* e) {
    Label2->clear();  // what it found last time was about another search
    // Centred over the owner's window on the first show only, so a place the user dragged it to
    // survives hiding.
    if (!placed_ && parentWidget()) {
        QWidget* owner = parentWidget()->window();
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
        placed_ = true;
    }
    QDialog::showEvent(e);
}
