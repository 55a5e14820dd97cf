// The help window: pages, and the expressions it offers really work with the
// engine settings of the search.
#include <QProcess>
#include <QTabWidget>
#include <QTextBrowser>
#include <QtTest>

#include "main/match/hit_index.h"
#include "main/match/matching.h"
#include "dialogs/regex_help.h"
#include "platform/platform.h"

class HelpFormTest : public QObject {
    Q_OBJECT
private slots:
    void pagesAndVersion() {
        THelpForm f;
        QCOMPARE(f.windowTitle(), QString::fromUtf8("帮助和说明"));
        QCOMPARE(f.size(), QSize(944, 565));
        QCOMPARE(f.PageControl->count(), 4);
        const char* titles[] = {"正则使用帮助", "常用正则表式", "使用说明", "关于"};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(f.PageControl->tabText(i), QString::fromUtf8(titles[i]));
            QVERIFY(f.pages[i]->isReadOnly());
            QVERIFY(f.pages[i]->toPlainText().size() > 50);
        }
        // The version trawlet-find reports, which the window's caption also carries.
        QProcess cli;
        cli.start(QStringLiteral(TRAWLET_SHIPPED_DIR "/trawlet-find"), {"--version"});
        QVERIFY(cli.waitForFinished(30000));
        const QString out = QString::fromUtf8(cli.readAllStandardOutput()).trimmed();
        QVERIFY2(out.startsWith("trawlet-find "), qPrintable(out));
        const QString version = out.mid(13);
        QVERIFY(f.pages[3]->toPlainText().contains(QString::fromUtf8("版本：") + version));
        QCOMPARE(QString("Trawlet" + version.section('.', 0, 1)), QString("Trawlet2.4"));
        for (const auto& e : THelpForm::readyExpressions())
            QVERIFY2(f.pages[1]->toPlainText().contains(QString::fromUtf16(e.pattern)),
                     qPrintable(QString::fromUtf16(e.title)));
    }

    // The usage page names the cache file where this copy really keeps it, and speaks of
    // the trash, not of a delete that cannot be undone, and of no PDF warning.
    void usagePageSaysWhereAndWhat() {
        THelpForm f;
        const QString usage = f.pages[2]->toPlainText();
        const QString cacheFile = QString::fromStdU16String(platform::cacheFolder()) + "CacheFiles.lst";
        QVERIFY2(usage.contains(cacheFile), qPrintable(cacheFile));
        QVERIFY(!usage.contains(QString::fromUtf8("程序目录下的 CacheFiles.lst")));
        QVERIFY(usage.contains(QString::fromUtf8("复制路径")));
        QVERIFY(usage.contains(QString::fromUtf8("回收站")));
        QVERIFY(!usage.contains(QString::fromUtf8("多线程处理 PDF 文件可能出问题")));
    }

    void readyExpressionsWork() {
        for (const auto& e : THelpForm::readyExpressions()) {
            for (bool cs : {false, true}) {
                QVERIFY2(trawlet::matchRegex(e.matches, e.pattern, cs), qPrintable(QString::fromUtf16(e.title)));
                QVERIFY2(!trawlet::matchRegex(e.nonMatches, e.pattern, cs), qPrintable(QString::fromUtf16(e.title)));
                // The preview lists a non-empty hit for it.
                auto idx = trawlet::indexRegex(e.pattern, e.matches, cs);
                QVERIFY(idx.total() >= 1);
                QVERIFY(idx.hitList[0].len > 0);
            }
        }
    }

    // What the reference page states about the engine.
    void referenceStatementsHold() {
        for (const char16_t* p : {u"\\U", u"\\u0041", u"\\l", u"\\L"}) QVERIFY(!trawlet::checkRegex(p));
        QVERIFY(trawlet::checkRegex(u"(?<year>\\d{4})-\\1"));      // named groups compile, numbered reference works
        QVERIFY(trawlet::matchRegex(u"中文", u"^\\w\\w$", true));  // \w takes letters of every script
        QVERIFY(trawlet::matchRegex(u"Größe", u"^\\w+$", true));
        QVERIFY(trawlet::matchRegex(u"１２", u"^\\d\\d$", true));  // full-width digits are digits
        QVERIFY(trawlet::matchRegex(u"中文", u"\\p{Han}", true));
        QVERIFY(!trawlet::matchRegex(u"中文", u"中\\b", true));  // no word boundary between Chinese characters
        QVERIFY(trawlet::matchRegex(u"说 中文", u"\\b中", true));
        // Case off: ^ and $ at every line; case on: only at the text's ends, unless (?m).
        QVERIFY(trawlet::matchRegex(u"a\r\nb\r\n", u"^b$", false));
        QVERIFY(!trawlet::matchRegex(u"a\r\nb\r\n", u"^b$", true));
        QVERIFY(trawlet::matchRegex(u"a\r\nb\r\n", u"(?m)^b$", true));
        QVERIFY(!trawlet::matchRegex(u"a\r\nb", u"a.b", false));  // dot skips line ends
        QVERIFY(trawlet::matchRegex(u"a\r\nb", u"(?s)a..b", false));
        QVERIFY(!trawlet::matchRegex(u"ab", u"x*", true));  // empty matches do not count with case on
        QVERIFY(trawlet::matchRegex(u"ab", u"x*", false));
        QVERIFY(trawlet::matchRegex(u"a+b=c", u"\\Qa+b=c\\E", true));
        QVERIFY(trawlet::matchRegex(u"aab", u"a*+b", true));
        QVERIFY(trawlet::matchRegex(u"ab", u"a(?=b)", true));
        QVERIFY(trawlet::matchRegex(u"ab", u"(?<=a)b", true));
        QVERIFY(trawlet::matchRegex(u"ABC", u"(?i)abc", true));
        QVERIFY(trawlet::matchRegex(u"ab", u"(?x) a  b # comment", true));
    }
};

QTEST_MAIN(HelpFormTest)
#include "help_form_test.moc"
