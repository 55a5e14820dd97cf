// The find dialog and its text search, driven through the real widgets.
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextBlock>
#include <QtTest>

#include "dialogs/find_in_text.h"
#include "dialogs/memo_find.h"

using trawlet::countInText;
using trawlet::findInText;

namespace {
// Copies the UTF-16 code units as they are, so offsets into the result equal offsets into the
// QString, and a character outside the BMP takes two of them.
std::u16string u(const QString& s) {
    return std::u16string(reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size()));
}
}  // namespace

// Works on real widgets: a test fills the memo, presses a button of the dialog and reads the
// outcome from the memo's selection and from Label2. Each test function starts with a new memo and
// dialog, so options and history never carry over from one to the next.
class FindDialogTest : public QObject {
    Q_OBJECT
    QWidget* owner = nullptr;
    QPlainTextEdit* memo = nullptr;
    TFinddialog* dlg = nullptr;

    // The new cursor stands at position 0 with nothing selected, so a search from the current
    // place begins at the head of the text.
    void setText(const QString& t) {
        memo->setPlainText(t);
        QTextCursor c(memo->document());
        memo->setTextCursor(c);
    }
    // The anchor goes to start and the caret to start + len. A length of 0 selects nothing and
    // just places the caret.
    void select(int start, int len) {
        QTextCursor c(memo->document());
        c.setPosition(start);
        c.setPosition(start + len, QTextCursor::KeepAnchor);
        memo->setTextCursor(c);
    }
    // The lower end of the selection, whichever way it was made. With nothing selected it is the
    // caret position and selLen() is 0.
    int selStart() const { return memo->textCursor().selectionStart(); }
    int selLen() const { return memo->textCursor().selectionEnd() - memo->textCursor().selectionStart(); }

private slots:
    // Qt Test calls this before each test function and before each data row. The owner stays
    // hidden here; tests that need real windows show it themselves.
    void init() {
        owner = new QWidget;
        owner->resize(900, 600);
        memo = new QPlainTextEdit(owner);
        memo->setReadOnly(true);
        dlg = new TFinddialog(owner, memo);
    }
    // The memo is a child of owner and is deleted with it.
    void cleanup() { delete owner; }

    // limit is how many code units of the text may be searched, start and sel describe the current
    // selection, and expected is a 0-based offset, or -1 for no match.
    void findInText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("limit");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("sel");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("forward");
        QTest::addColumn<bool>("cs");
        QTest::addColumn<bool>("ww");
        QTest::addColumn<int>("expected");
        QTest::newRow("forward") << "abab" << 4 << 0 << 0 << "ab" << true << false << false << 0;
        // The search begins at start + sel = 2, so the match at 0 is passed over.
        QTest::newRow("forward past selection") << "abab" << 4 << 0 << 2 << "ab" << true << false << false << 2;
        // From 1 the next "ab" covers units 2 and 3, but a limit of 3 leaves only units 0 to 2.
        QTest::newRow("forward limit cuts") << "abab" << 3 << 1 << 0 << "ab" << true << false << false << -1;
        // The match at 2 covers units 2 and 3. Its last unit is the start itself, which still
        // counts.
        QTest::newRow("backward may end on start") << "abab" << 4 << 3 << 0 << "ab" << false << false << false << 2;
        // Here the match at 2 would reach unit 3, beyond the start at 2, so the one at 0 is taken.
        QTest::newRow("backward before start") << "abab" << 4 << 2 << 0 << "ab" << false << false << false << 0;
        QTest::newRow("backward from end") << "abab" << 4 << 4 << 0 << "ab" << false << false << false << 2;
        QTest::newRow("case off finds") << "xabc" << 4 << 0 << 0 << "ABC" << true << false << false << 1;
        QTest::newRow("case on misses") << "xabc" << 4 << 0 << 0 << "ABC" << true << true << false << -1;
        // The "cat" at 3 follows the "n" of "concat" and is refused; the one at 7 stands alone.
        QTest::newRow("whole word") << "concat cat" << 10 << 0 << 0 << "cat" << true << false << true << 7;
        QTest::newRow("whole word backward") << "cat concat" << 10 << 10 << 0 << "cat" << false << false << true << 0;
        // The "12" at 1 lies between "a" and "3", both word characters, so only the one at 5
        // counts.
        QTest::newRow("digits are word chars") << "a123 12" << 7 << 0 << 0 << "12" << true << false << true << 5;
        QTest::newRow("chinese are letters")
            << QString::fromUtf8("小猫 猫") << 4 << 0 << 0 << QString::fromUtf8("猫") << true << false << true << 3;
        // The first character is a surrogate pair in units 0 and 1. The "a" at 2 touches that
        // letter and is refused, which leaves the one at 4. The literal is split so that the "a"
        // is not read as another hex digit of \x80.
        QTest::newRow("letter outside BMP") << QString::fromUtf8(
                                                   "\xF0\x9D\x90\x80"
                                                   "a a")
                                            << 5 << 0 << 0 << "a" << true << false << true << 4;
        // The "s" lies beyond the limit, so it does not stop "cat" from ending a word.
        QTest::newRow("word end at limit") << "cats" << 3 << 0 << 0 << "cat" << true << false << true << 0;
        QTest::newRow("empty search") << "abc" << 3 << 0 << 0 << "" << true << false << false << -1;
        QTest::newRow("no limit") << "abc" << 0 << 0 << 0 << "a" << true << false << false << -1;
    }
    void findInText() {
        QFETCH(QString, text);
        QFETCH(int, limit);
        QFETCH(int, start);
        QFETCH(int, sel);
        QFETCH(QString, what);
        QFETCH(bool, forward);
        QFETCH(bool, cs);
        QFETCH(bool, ww);
        QFETCH(int, expected);
        // The leading :: picks the search function brought in by the using declaration; without it
        // the name would mean this test slot.
        QCOMPARE(::findInText(u(text), limit, start, sel, u(what), forward, cs, ww), expected);
    }

    void countCountsOverlaps() {
        // The matches at 0 and 1 share the middle "a", and both are counted.
        QCOMPARE(countInText(u"aaa", u"aa", true, false), 2);
        QCOMPARE(countInText(u"Cat cat concat", u"CAT", false, true), 2);
        QCOMPARE(countInText(u"abc", u"", false, false), 0);
    }

    void fromStartSwitchesToFromCurrent() {
        setText("one two one two");
        select(8, 3);  // the second "one": from-start ignores it
        // From the selection at 8 the next "two" would be at 12. A result of 4 proves that the
        // search began at the head.
        dlg->Radio_head->setChecked(true);
        dlg->edit_findtxt->setEditText("two");
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(selStart(), 4);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("找到了"));
        // A successful search from the head switches to searching from the current place.
        // Otherwise the second click would find the "two" at 4 again instead of the one at 12.
        QVERIFY(dlg->Radio_Cur->isChecked());
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(selStart(), 12);
        QCOMPARE(memo->textCursor().selectedText(), QString("two"));
    }

    // A memo that holds only the head of its text: finding, counting and going back
    // cover the whole text, and the memo is loaded up to a match before it is selected.
    void wholeTextBeyondTheLoadedHead() {
        const QString whole = "one ab\ntwo\nthree ab\nfour ab\n";
        setText("one ab\ntwo\n");  // the first two lines loaded
        QList<int> asked;
        // The first callable gives the whole text, by reference through its explicit return type.
        // The second is asked to load the memo at least up to end.
        dlg->setWholeText([&]() -> const QString& { return whole; },
                          [&](int end) {
                              asked << end;
                              // setText() also moves the caret back to 0, so the match can only be
                              // selected after the loading.
                              if (memo->toPlainText().size() < end) setText(whole);
                          });
        dlg->edit_findtxt->setEditText("ab");
        QTest::mouseClick(dlg->Btn_total, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("统计：3"));
        // Selects the first "ab". The next one is at 17, beyond the 11 characters loaded, and ends
        // at 19, which is the end asked for.
        select(4, 2);
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("找到了"));
        QCOMPARE(selStart(), 17);
        QCOMPARE(memo->textCursor().selectedText(), QString("ab"));
        QCOMPARE(asked.last(), 19);
        QTest::mouseClick(dlg->Btn_prior, Qt::LeftButton);
        QCOMPARE(selStart(), 4);
    }

    void wrapOnAndOff() {
        setText("x ab y ab z");
        // The matches are at 2 and 7, so nothing follows this selection. Without the loop the
        // search fails and leaves the selection alone; with it the search goes round to 2.
        select(7, 2);  // last occurrence
        dlg->edit_findtxt->setEditText("ab");
        dlg->Check_Loop->setChecked(false);
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("没找到"));
        QCOMPARE(selStart(), 7);
        QCOMPARE(selLen(), 2);
        dlg->Check_Loop->setChecked(true);
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("找到了"));
        QCOMPARE(selStart(), 2);
    }

    void backwardFromStartWithWrap() {
        setText("ab 1 ab 2 ab");
        // Nothing lies before the caret, so going back wraps to the last match at 10, and the next
        // click goes on to 5.
        select(0, 0);
        dlg->edit_findtxt->setEditText("ab");
        dlg->Check_Loop->setChecked(true);
        QTest::mouseClick(dlg->Btn_prior, Qt::LeftButton);
        QCOMPARE(selStart(), 10);
        QTest::mouseClick(dlg->Btn_prior, Qt::LeftButton);
        QCOMPARE(selStart(), 5);
    }

    void wholeWordAndCase() {
        setText("concat cat ABC");
        dlg->Check_WholeWord->setChecked(true);
        dlg->edit_findtxt->setEditText("cat");
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(selStart(), 7);
        dlg->Check_WholeWord->setChecked(false);
        // Puts the caret back at the head, so that each search covers the whole text again.
        select(0, 0);
        dlg->edit_findtxt->setEditText("abc");
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(selStart(), 11);
        select(0, 0);
        dlg->Check_case_sensitive->setChecked(true);
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("没找到"));
    }

    void selectionOnly() {
        setText("ab [ab cd] ab");
        dlg->Radio_select->setChecked(true);
        QVERIFY(!dlg->Check_Loop->isEnabled());
        dlg->edit_findtxt->setEditText("ab");
        select(3, 7);  // "[ab cd]"
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(selStart(), 4);
        // The click before replaced the selection with the match, so the block has to be selected
        // again to be searched backward.
        select(3, 7);
        QTest::mouseClick(dlg->Btn_prior, Qt::LeftButton);
        QCOMPARE(selStart(), 4);
        select(6, 4);  // " cd]": the "ab"s outside do not count
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("没找到"));
        // A failed search keeps the block selected, so the backward click below searches the same
        // range.
        QCOMPARE(selStart(), 6);
        QTest::mouseClick(dlg->Btn_prior, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("没找到"));
    }

    void countAndEmptySearch() {
        setText("aaa");
        dlg->Label2->setText("before");
        dlg->edit_findtxt->setEditText("");
        QTest::mouseClick(dlg->Btn_total, Qt::LeftButton);
        // An empty search text makes the count do nothing, and the label keeps its old words.
        QCOMPARE(dlg->Label2->text(), QString("before"));
        dlg->edit_findtxt->setEditText("aa");
        // The count takes in the whole text, not just this selection or what follows it: "aa" is
        // at 0 and 1.
        select(1, 1);
        QTest::mouseClick(dlg->Btn_total, Qt::LeftButton);
        QCOMPARE(dlg->Label2->text(), QString::fromUtf8("统计：2"));
        QCOMPARE(selStart(), 1);                  // the count leaves the selection
        QCOMPARE(dlg->edit_findtxt->count(), 0);  // and the history
    }

    void historyMostRecentFirst() {
        setText("x y");
        // The history goes from x to y, x and then to x, y: a repeated word moves to the front and
        // is not listed twice.
        for (const char* w : {"x", "y", "x"}) {
            dlg->edit_findtxt->setEditText(w);
            QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        }
        QCOMPARE(dlg->edit_findtxt->count(), 2);
        QCOMPARE(dlg->edit_findtxt->itemText(0), QString("x"));
        QCOMPARE(dlg->edit_findtxt->itemText(1), QString("y"));
        QCOMPARE(dlg->edit_findtxt->currentIndex(), 0);
    }

    void loopOnlyWithFromCurrent() {
        QVERIFY(dlg->Check_Loop->isEnabled());
        dlg->Radio_head->setChecked(true);
        QVERIFY(!dlg->Check_Loop->isEnabled());
        dlg->Radio_Cur->setChecked(true);
        QVERIFY(dlg->Check_Loop->isEnabled());
    }

    void multiLineTextSelectsTheShownWords() {
        // The CR LF becomes a single line break in the memo and the emoji takes two code units.
        // Offsets counted in any other way would select the wrong characters.
        setText(QString::fromUtf8("第一行\r\n第二行 \xF0\x9F\x98\x80 猫\n猫"));
        dlg->edit_findtxt->setEditText(QString::fromUtf8("猫"));
        dlg->Check_Loop->setChecked(true);
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(memo->textCursor().selectedText(), QString::fromUtf8("猫"));
        QTest::mouseClick(dlg->Btn_next, Qt::LeftButton);
        QCOMPARE(memo->textCursor().selectedText(), QString::fromUtf8("猫"));
        QCOMPARE(memo->textCursor().block().blockNumber(), 2);
    }

    void opacityWhileInactive() {
        QCOMPARE(dlg->leaveOpacity, 0.7);
        QCOMPARE(dlg->BarOpacity->value(), 70);
        dlg->BarOpacity->setValue(40);
        QCOMPARE(dlg->contentOpacity(), 1.0);  // takes effect on the next deactivation
        // Sent straight to the dialog, so the test does not depend on the window system changing
        // the active window.
        QEvent deact(QEvent::WindowDeactivate);
        QCoreApplication::sendEvent(dlg, &deact);
        QCOMPARE(dlg->contentOpacity(), 0.4);
        QEvent act(QEvent::WindowActivate);
        QCoreApplication::sendEvent(dlg, &act);
        QCOMPARE(dlg->contentOpacity(), 1.0);
    }

    void panelsDragTheDialog() {
        owner->show();
        dlg->show();
        QVERIFY(QTest::qWaitForWindowExposed(dlg));
        // The cast gives the list one element type, which the loop needs to deduce it.
        for (QWidget* panel : {dlg->Panel1, static_cast<QWidget*>(dlg->GroupBox1), dlg->Panel2}) {
            // Read anew for each panel, as the dialog has moved in the round before.
            const QPoint before = dlg->pos();
            QPoint at(panel->width() - 5, 3);  // a free spot of the panel
            QTest::mousePress(panel, Qt::LeftButton, {}, at);
            // Built by hand to carry the left button as held during the move, which is what makes
            // it a drag.
            QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(30, 20)),
                             panel->mapToGlobal(QPointF(at + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QCoreApplication::sendEvent(panel, &move);
            QTest::mouseRelease(panel, Qt::LeftButton, {}, at + QPoint(30, 20));
            QCOMPARE(dlg->pos(), before + QPoint(30, 20));
        }
    }

    void layoutAndClose() {
        QCOMPARE(dlg->windowTitle(), QString::fromUtf8("查找"));
        QCOMPARE(dlg->size(), QSize(522, 160));
        QVERIFY(!dlg->isModal());
        owner->show();
        dlg->show();
        QVERIFY(dlg->isVisible());
        QTest::mouseClick(dlg->Btn_Close, Qt::LeftButton);
        QVERIFY(!dlg->isVisible());
    }
};

// Supplies main() with a QApplication. The moc file is included below because the Q_OBJECT class
// is defined in this source file.
QTEST_MAIN(FindDialogTest)
#include "find_dialog_test.moc"
