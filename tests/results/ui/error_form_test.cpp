// The failed-files window.
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "extract/FindText.h"
#include "modal_watch.h"
#include "results/ui/show_error.h"

// Fills the window through setFailures and reads the result from its table. Most tests need no
// visible window; those that measure text or send mouse events show it first and wait until it is
// exposed, since they depend on the real layout.
class ErrorFormTest : public QObject {
    Q_OBJECT
private slots:
    void fiveFailuresFiveRows() {
        Terrorform f;
        std::vector<trawlet::Failure> failed;
        for (int i = 1; i <= 5; ++i) {
            std::u16string n(1, char16_t(u'0' + i));
            // The parts are given as message, detail, path, but the columns run number, path,
            // detail, message. With i = 2 the first part, 原因2, is therefore expected in column 3
            // of row 1.
            failed.push_back({u"原因" + n, u"细节" + n, u"/数据/文件" + n + u".doc"});
        }
        f.setFailures(failed);
        QCOMPARE(f.sg->rowCount(), 5);
        for (int r = 0; r < 5; ++r) {
            QString n = QString::number(r + 1);
            QCOMPARE(f.sg->item(r, 0)->text(), n);
            QCOMPARE(f.sg->item(r, 1)->text(), QString::fromUtf8("/数据/文件") + n + ".doc");
            QCOMPARE(f.sg->item(r, 2)->text(), QString::fromUtf8("细节") + n);
            QCOMPARE(f.sg->item(r, 3)->text(), QString::fromUtf8("原因") + n);
            QVERIFY(!(f.sg->item(r, 1)->flags() & Qt::ItemIsEditable) ||
                    f.sg->editTriggers() == QAbstractItemView::NoEditTriggers);
        }
        // A shorter list replaces the rows.
        f.setFailures({{u"提示：文件为空。", u"文件大小为0字节", u"/a/b.txt"}});
        // Going from five rows to one shows that a second call leaves no rows of the first behind.
        QCOMPARE(f.sg->rowCount(), 1);
        QCOMPARE(f.sg->item(0, 1)->text(), QString("/a/b.txt"));
        QCOMPARE(f.sg->item(0, 2)->text(), QString::fromUtf8("文件大小为0字节"));
    }

    void headersAndCaption() {
        Terrorform f;
        QCOMPARE(f.windowTitle(), QString::fromUtf8("错误记录"));
        QCOMPARE(f.size(), QSize(915, 508));
        const char* headers[] = {"序号", "失败的文件（双击打开）", "失败原因", "消息"};
        for (int c = 0; c < 4; ++c) QCOMPARE(f.sg->horizontalHeaderItem(c)->text(), QString::fromUtf8(headers[c]));
        QCOMPARE(f.sg->columnWidth(0), 40);
        QCOMPARE(f.sg->columnWidth(1), 450);
        QCOMPARE(f.Button1->text(), QString::fromUtf8("关闭"));
    }

    // The program's own short details fit the 失败原因 column; every text cell
    // carries its whole text as a tooltip, for the long ones that are cut.
    void failureTextsFitOrShowATooltip() {
        Terrorform f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        std::vector<trawlet::Failure> failed;
        for (trawlet::FailureKind kind :
             {trawlet::kFailEmptyTxt, trawlet::kFailEmptyFile, trawlet::kFailDoc, trawlet::kFailOpenTxt})
            failed.emplace_back(kind, u"/数据/很长的文件夹名称/报告.doc");
        f.setFailures(failed);
        for (int r = 0; r < f.sg->rowCount(); ++r)
            for (int c = 1; c < 4; ++c) QCOMPARE(f.sg->item(r, c)->toolTip(), f.sg->item(r, c)->text());
        const QFontMetrics fm(f.sg->font());
        // Just the two empty-file failures are measured, with 12 pixels to spare for the cell's
        // margins. The details of the other two kinds may be cut off, and their tooltips carry the
        // whole text.
        for (int r : {0, 1}) {
            const QString detail = f.sg->item(r, 2)->text();
            QVERIFY2(fm.horizontalAdvance(detail) + 12 <= f.sg->columnWidth(2), qPrintable(detail));
        }
    }

    // Without a desktop opener a double click on a row says why in a message box.
    void noOpenerSaysWhy() {
        QTemporaryDir empty;
        testutil::NoOpenerOnPath noOpener(empty.path());
        Terrorform f;
        f.show();
        QVERIFY(QTest::qWaitForWindowExposed(&f));
        f.setFailures({{u"打开失败", u"x", empty.path().toStdU16String() + u"/one.doc"}});
        const QPoint at = f.sg->visualItemRect(f.sg->item(0, 1)).center();
        // The item view takes a double click only on the item that was pressed before it, so a
        // single click comes first at the same point.
        QTest::mouseClick(f.sg->viewport(), Qt::LeftButton, {}, at);
        // The message box runs its own event loop inside the double click, so the call does not
        // return until the box closes. The second callback has to reject it, or the test would
        // wait there.
        const auto seen = testutil::whileModal([&] { QTest::mouseDClick(f.sg->viewport(), Qt::LeftButton, {}, at); },
                                               [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
        QCOMPARE(seen.className, QString("QMessageBox"));
        QVERIFY2(seen.text.contains("xdg-open") && seen.text.contains("one.doc"), qPrintable(seen.text));
    }

    void doubleClickOpensThePathWithoutCheck() {
        Terrorform f;
        QStringList opened;
        f.openFile = [&](const QString& p) { opened << p; };
        f.setFailures({{u"打开失败", u"x", u"/gone/one.doc"}, {u"打开失败", u"y", u"/gone/two.doc"}});
        // Row 1, column 3 is the message cell, yet the path of that row is opened: the column
        // clicked does not matter. The file does not exist and is still handed to openFile, which
        // is left to deal with that.
        emit f.sg->cellDoubleClicked(1, 3);
        QCOMPARE(opened, QStringList{"/gone/two.doc"});
    }

    // A separator inside a part stays in its cell: the path opened is the whole path.
    void separatorsInsideAPartStayInIt() {
        Terrorform f;
        QStringList opened;
        f.openFile = [&](const QString& p) { opened << p; };
        // Both the detail and the path hold a bar. Were the parts joined into one text and split
        // again, they would spill into the neighbouring cells.
        f.setFailures({{u"处理文件时出错。", u"bad | token", u"/数据/a|b.txt"}});
        QCOMPARE(f.sg->item(0, 1)->text(), QString::fromUtf8("/数据/a|b.txt"));
        QCOMPARE(f.sg->item(0, 2)->text(), QString("bad | token"));
        QCOMPARE(f.sg->item(0, 3)->text(), QString::fromUtf8("处理文件时出错。"));
        emit f.sg->cellDoubleClicked(0, 2);
        QCOMPARE(opened, QStringList{QString::fromUtf8("/数据/a|b.txt")});
    }
};

// Supplies a main that creates the application object, which widgets need, and runs each private
// slot as a test. The .moc include below is needed because the Q_OBJECT class is defined in a
// source file.
QTEST_MAIN(ErrorFormTest)
#include "error_form_test.moc"
