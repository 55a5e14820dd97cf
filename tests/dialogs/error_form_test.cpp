// The failed-files window.
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

#include "show_error.h"

// Feeds setFailures strings of the form message|detail|path and reads the result back from the
// table sg, whose columns hold row number, path, detail and message. The window is never shown;
// double clicks are made by emitting the table's signal.
class ErrorFormTest : public QObject {
    Q_OBJECT
private slots:
    void fiveFailuresFiveRows() {
        Terrorform f;
        std::vector<std::u16string> failed;
        for (int i = 1; i <= 5; ++i) {
            std::u16string n(1, char16_t(u'0' + i));
            // For i = 2 the parts end up in row 1 in reverse order: path in column 1, detail in
            // column 2, message in column 3.
            failed.push_back(u"原因" + n + u"|细节" + n + u"|/数据/文件" + n + u".doc");
        }
        f.setFailures(failed);
        QCOMPARE(f.sg->rowCount(), 5);
        for (int r = 0; r < 5; ++r) {
            QString n = QString::number(r + 1);
            QCOMPARE(f.sg->item(r, 0)->text(), n);
            QCOMPARE(f.sg->item(r, 1)->text(), QString::fromUtf8("/数据/文件") + n + ".doc");
            QCOMPARE(f.sg->item(r, 2)->text(), QString::fromUtf8("细节") + n);
            QCOMPARE(f.sg->item(r, 3)->text(), QString::fromUtf8("原因") + n);
            // Either guard is enough: the cell itself is not editable, or the table starts no
            // editing.
            QVERIFY(!(f.sg->item(r, 1)->flags() & Qt::ItemIsEditable) || f.sg->editTriggers() == QAbstractItemView::NoEditTriggers);
        }
        // A shorter list replaces the rows.
        f.setFailures({u"提示：文件为空。|文件大小为0字节|/a/b.txt"});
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

    void doubleClickOpensThePathWithoutCheck() {
        Terrorform f;
        QStringList opened;
        // Stands in for the real opener, so the test only records the path.
        f.openFile = [&](const QString& p) { opened << p; };
        f.setFailures({u"打开失败|x|/gone/one.doc", u"打开失败|y|/gone/two.doc"});
        // Row 1 is the second failure; column 3 holds the message, so the path must come from the
        // row, not the clicked cell.
        emit f.sg->cellDoubleClicked(1, 3);
        QCOMPARE(opened, QStringList{"/gone/two.doc"});
    }
};

QTEST_MAIN(ErrorFormTest)
#include "error_form_test.moc"
