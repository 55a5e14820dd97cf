// The shipped style sheets: listed, parsed without complaint, applied to every
// window; and a screenshot of each window in each style.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "dialogs/memo_find.h"
#include "dialogs/options_form.h"
#include "dialogs/regex_help.h"
#include "results/ui/show_error.h"
#include "dialogs/style_book.h"

namespace {
// Qt takes a message handler as a plain function pointer, which can't carry state, so collect
// leaves what it keeps in this file-scope list.
QStringList warnings;
// While this is installed, messages it doesn't keep are dropped, since nothing is passed on to the
// previous handler.
void collect(QtMsgType type, const QMessageLogContext&, const QString& msg) {
    // Style sheet complaints only; the offscreen platform has its own chatter.
    if (type != QtDebugMsg && msg.contains(QLatin1String("style"), Qt::CaseInsensitive)) warnings << msg;
}
}  // namespace

class StyleTest : public QObject {
    Q_OBJECT
private slots:
    // Qt Test calls this after each test function and after each data row. The style sheet belongs
    // to the one application object, so without the reset a row would start with the look of the
    // row before.
    void cleanup() { applyStyle(QString()); }

    void listsTheStyleFiles() {
        QTemporaryDir d;
        // Opening for writing creates an empty file, and the temporary QFile closes it at the end
        // of the statement. "b" is made before "a", so the expected list also checks the sorting.
        for (const char* n : {"b.style", "a.style", "c.txt"}) QFile(d.path() + "/" + n).open(QIODevice::WriteOnly);
        // A folder with the right suffix must not be listed as a style.
        QDir(d.path()).mkdir("sub.style");
        QCOMPARE(styleNames(d.path()), (QStringList{"a.style", "b.style"}));
        QCOMPARE(styleNames(TRAWLET_STYLES_DIR), (QStringList{"dark.style", "high-contrast.style", "light.style"}));
    }

    void missingStyleResetsToTheBuiltInLook() {
        QVERIFY(applyStyle("dark.style", TRAWLET_STYLES_DIR));
        QVERIFY(!qApp->styleSheet().isEmpty());
        QCOMPARE(currentStyleName(), QString("dark.style"));
        // The dark style is still active here, so a failed call has to clear the sheet and the
        // name rather than leave the old ones standing.
        QVERIFY(!applyStyle("gone.style", TRAWLET_STYLES_DIR));
        QVERIFY(qApp->styleSheet().isEmpty());
        QCOMPARE(currentStyleName(), QString());
    }

    // Qt Test pairs this with the test of the same name less "_data" and runs that test once for
    // each row.
    void stylesParseAndColourEveryWindow_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("background");
        QTest::newRow("light") << "light.style" << QColor("#f4f6f9");
        QTest::newRow("dark") << "dark.style" << QColor("#1e2127");
        QTest::newRow("high-contrast") << "high-contrast.style" << QColor("#000000");
    }
    void stylesParseAndColourEveryWindow() {
        QFETCH(QString, name);
        QFETCH(QColor, background);
        warnings.clear();
        // Installed before the style is applied, so complaints from parsing the sheet and from the
        // windows built afterwards are both caught.
        auto old = qInstallMessageHandler(collect);
        QVERIFY(applyStyle(name, TRAWLET_STYLES_DIR));

        QString shots = QStringLiteral(TRAWLET_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        QString base = name.section('.', 0, 0);

        // The find dialog over a preview-like memo.
        QWidget owner;
        owner.resize(700, 300);
        // The memo is a child of owner, which deletes it.
        auto* memo = new QPlainTextEdit(&owner);
        memo->resize(700, 300);
        memo->setPlainText(QString::fromUtf8("合同编号：HT-2024-001\n甲方：某某公司\n乙方：另一家公司\n"));
        TFinddialog find(&owner, memo);
        find.edit_findtxt->setEditText(QString::fromUtf8("公司"));
        find.Btn_totalClick();
        find.show();
        QImage img = find.grab().toImage();
        img.save(shots + "/find-" + base + ".png");
        // The sampled point lies in the bottom margin, clear of controls. Comparing name() reduces
        // both colours to "#rrggbb", so alpha and colour format play no part.
        QCOMPARE(img.pixelColor(img.width() / 2, img.height() - 12).name(), background.name());

        Terrorform err;
        err.setFailures({{u"处理xls文件失败。", u"文档有密码保护（the workbook is encrypted (password protected)）",
                          u"/home/用户/文档/报表.xls"},
                         {u"提示：文件为空。", u"文件大小为0字节", u"/home/用户/文档/空.txt"}});
        err.show();
        img = err.grab().toImage();
        img.save(shots + "/failed-" + base + ".png");
        QCOMPARE(img.pixelColor(img.width() - 3, img.height() - 3).name(), background.name());

        THelpForm help;
        help.show();
        for (int i = 0; i < 4; ++i) {
            help.PageControl->setCurrentIndex(i);
            help.grab().save(shots + QString("/help%1-").arg(i + 1) + base + ".png");
        }
        // The last page is still open after the loop, so this samples page four.
        img = help.grab().toImage();
        QCOMPARE(img.pixelColor(2, img.height() - 2).name(), background.name());

        TOptionsForm opt(nullptr, true, {u"/usr", u"/proc"}, {u".doc", u".pas"});
        std::vector<std::u16string> cache = {u"/home/用户/文档/一.doc", u"/home/用户/文档/二.docx"};
        opt.setCacheList(&cache);
        opt.show();
        opt.grab().save(shots + "/options1-" + base + ".png");
        opt.TabControl1->setCurrentIndex(1);
        img = opt.grab().toImage();
        img.save(shots + "/options2-" + base + ".png");
        QCOMPARE(img.pixelColor(2, img.height() - 2).name(), background.name());

        // Restored before the check, because a failing QVERIFY2 returns from the function at once.
        qInstallMessageHandler(old);
        QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join('\n')));
    }
};

QTEST_MAIN(StyleTest)
#include "style_test.moc"
