// The options dialog.
#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QComboBox>
#include <QDateEdit>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "modal_watch.h"
#include "dialogs/options_form.h"
#include "dialogs/text_cache_page.h"
#include "extract/textcache/text_cache.h"
#include "main/text/locale_format.h"
#include "platform/platform.h"

#include <cmath>
#include <utility>

namespace {
// The texts in row order, so comparisons check the order of the entries as well as their presence.
QStringList items(QListWidget* l) {
    QStringList s;
    for (int i = 0; i < l->count(); ++i) s << l->item(i)->text();
    return s;
}
}  // namespace

// Each test builds its own dialog, mostly through make(), which sends messages and requests to
// open files into a list instead of to the desktop. Tests then work the widgets and compare that
// list, the dialog's values or the files on disk. Tests that depend on XDG folders point the
// environment variable to a temporary folder first and unset it at the end.
class OptionsFormTest : public QObject {
    Q_OBJECT
    QStringList messages;
    // One folder for the whole run, shared by the dialogs, so that file manager entries are
    // written here and not into the user's own data folder.
    QTemporaryDir home;

    // The caller owns the dialog, which has no parent. The two lists fill the excluded folders and
    // the cached types. The callbacks write to messages, where an opened path gets the prefix
    // "open:" to tell it from a message text.
    TOptionsForm* make(std::vector<std::u16string> exclude = {}, std::vector<std::u16string> types = {}) {
        auto* f = new TOptionsForm(nullptr, true, exclude, types);
        f->showMessage = [this](const QString& t, bool) { messages << t; };
        f->shellDataHome = home.path().toStdString();
        f->openFile = [this](const QString& p) { messages << "open:" + p; };
        return f;
    }

private slots:
    // Runs before each test and each data row, so messages.last() cannot be left over from an
    // earlier one.
    void init() { messages.clear(); }

    void defaultsAndFilterValues() {
        std::unique_ptr<TOptionsForm> f(make({u"/x"}, {u".pas"}));
        QCOMPARE(f->windowTitle(), QString::fromUtf8("选项"));
        QCOMPARE(f->sizeBox->currentText(), QString("><"));
        QCOMPARE(f->sizeedit1->value(), 10.0);
        QCOMPARE(f->sizeedit2->value(), 1000.0);
        QCOMPARE(f->sizeedit1->maximum(), 300000.0);
        QCOMPARE(f->sizeedit2->maximum(), 3000000.0);
        QCOMPARE(f->DateEdit1->date(), QDate::currentDate());
        QCOMPARE(f->createDateEdit2->date(), QDate::currentDate());
        QVERIFY(f->NoHideFile_check->isChecked());
        QCOMPARE(items(f->pathListbox), QStringList{"/x"});
        QCOMPARE(items(f->Typelistbox), QStringList{".pas"});

        // Only some values are changed from here on. The others show that defaults come through as
        // well: dateBoxIndex stays 2 and the creation date filter stays off.
        f->sizeCheck->setChecked(true);
        f->sizeBox->setCurrentIndex(0);
        f->sizeedit1->setValue(25);
        f->DateCheck->setChecked(true);
        f->DateEdit1->setDate(QDate(2024, 1, 2));
        trawlet::FilterOptions o = f->filterOptions();
        QVERIFY(o.noHiddenFiles);
        QVERIFY(o.sizeCheck);
        QCOMPARE(o.sizeBoxIndex, 0);
        QCOMPARE(o.sizeEdit1, 25.0);
        QVERIFY(o.dateCheck);
        QCOMPARE(o.dateBoxIndex, 2);
        QCOMPARE(o.dateEdit1, 45293.0);  // 2024-01-02 as days since 1899-12-30
        QVERIFY(!o.createDateCheck);
    }

    // A size typed with either decimal separator is that size in every locale, never ten
    // or a hundred times more; what is not a size is refused as it is typed.
    void sizeTypedWithEitherSeparator_data() {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<double>("kb");
        // Each typed text is tried in every one of these locales, as the decimal separator differs
        // between them and the result must not.
        for (const char* l : {"de_DE", "en_US", "zh_CN", "ru_RU", "C"}) {
            QTest::addRow("%s 1,5", l) << l << "1,5" << 1.5;
            QTest::addRow("%s 1.5", l) << l << "1.5" << 1.5;
            QTest::addRow("%s 2048", l) << l << "2048" << 2048.0;
            QTest::addRow("%s 0,25", l) << l << "0,25" << 0.25;
            QTest::addRow("%s 1,5,", l) << l << "1,5," << 1.5;  // a second separator refused
            QTest::addRow("%s 1,5x", l) << l << "1,5x" << 1.5;
            // The first separator is taken as the decimal one, so this is 1 and neither 1000 nor
            // 1000.5.
            QTest::addRow("%s 1.000,5", l) << l << "1.000,5" << 1.0;  // no thousands mark
        }
    }
    void sizeTypedWithEitherSeparator() {
        QFETCH(QString, locale);
        QFETCH(QString, typed);
        QFETCH(double, kb);
        // A default-constructed QLocale is the current default, kept here to be put back at the
        // end.
        const QLocale old;
        // Set before the dialog is built, because widgets take the default locale when they are
        // created.
        QLocale::setDefault(QLocale(locale));
        std::unique_ptr<TOptionsForm> f(make());
        f->show();
        f->activateWindow();
        // A widget gets the keyboard focus only in an active window, so the typing has to wait for
        // this.
        QVERIFY(QTest::qWaitForWindowActive(f.get()));
        f->sizeCheck->setChecked(true);
        f->sizeedit1->setFocus();
        QTRY_VERIFY(f->sizeedit1->hasFocus());
        // The typed text must replace the value already in the box instead of being added to it.
        f->sizeedit1->selectAll();
        QTest::keyClicks(QApplication::focusWidget(), typed);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);  // leaves the box: the text is read
        QCOMPARE(f->filterOptions().sizeEdit1, kb);
        QLocale::setDefault(old);
    }

    void modeChoiceShowsTheBoxesItUses() {
        std::unique_ptr<TOptionsForm> f(make());
        // isVisible() is false for every child of a hidden window, so the checks below need the
        // form shown.
        f->show();
        // Set before the box is hidden and shown again, to check below that switching modes does
        // not lose the value.
        f->sizeedit2->setValue(777);
        f->sizeBox->setCurrentIndex(0);  // ">"
        QVERIFY(f->sizeedit1->isVisible());
        QVERIFY(!f->sizeedit2->isVisible());
        f->sizeBox->setCurrentIndex(1);  // "<"
        QVERIFY(!f->sizeedit1->isVisible());
        QVERIFY(f->sizeedit2->isVisible());
        f->sizeBox->setCurrentIndex(2);  // "><"
        QVERIFY(f->sizeedit1->isVisible() && f->sizeedit2->isVisible());
        QCOMPARE(f->sizeedit2->value(), 777.0);
        f->DateBox->setCurrentIndex(0);
        QVERIFY(!f->DateEdit2->isVisible());
        // The creation date has its own mode box. With "<" it is the first date that goes away, as
        // with the sizes.
        f->createdateBox->setCurrentIndex(1);
        QVERIFY(!f->createDateEdit1->isVisible());
        f->hide();
    }

    // The end date typed into the date box takes in its whole day: a file
    // written at 23:59:59 on it passes the filter, one of the next midnight not.
    void endDateTypedTakesItsWholeDay() {
        std::unique_ptr<TOptionsForm> f(make());
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->DateCheck->setChecked(true);
        f->DateBox->setCurrentIndex(2);  // "><"
        f->DateEdit1->setDate(QDate(2024, 1, 1));
        f->DateEdit2->setFocus(Qt::TabFocusReason);  // selects the year, as Tab does
        QCOMPARE(QApplication::focusWidget(), f->DateEdit2);
        QTest::keyClicks(QApplication::focusWidget(), "20241231");  // each full section moves on
        // The eight digits filled year, month and day without a separator being typed.
        QCOMPARE(f->DateEdit2->date(), QDate(2024, 12, 31));
        const trawlet::FilterSettings filters = trawlet::captureFilters(f->filterOptions());
        // The file times whose local wall clock is 2024-12-31 23:59:59 and 2025-01-01 00:00.
        const int64_t noon = 116444736000000000LL + 1735646400LL * 10000000LL;  // 2024-12-31 12:00 UTC
        // The same moment as a local date and time in days, so its fraction holds the time zone's
        // offset.
        const double noonLocal = platform::fileTimeToLocalDateTime(noon);
        const double endDay = f->filterOptions().dateEdit2;
        // Gives the file time that lies the wanted number of seconds after local midnight of the
        // end date. In UTC noonLocal is half a day past endDay, which gives -43200; with 86399
        // that is 43199 seconds after noon, or 23:59:59. In a zone 8 hours ahead it is -72000 +
        // 86399 = 14399 seconds after noon UTC, again 23:59:59 local time. Rounding removes the
        // error of the floating-point days.
        auto at = [&](int64_t secondsIntoEndDay) {
            return noon + (std::llround((endDay - noonLocal) * 86400.0) + secondsIntoEndDay) * 10000000LL;
        };
        // Second 86399 is the last of the end date and 86400 the first of the next day, so the two
        // values lie on either side of the limit.
        for (auto [written, passes] : {std::pair{at(86399), true}, std::pair{at(86400), false}}) {
            platform::DirEntry e;
            e.name = u"report.txt";
            e.attributes = platform::kAttrArchive;
            e.lastWriteTime = e.creationTime = written;
            std::vector<trawlet::Tfileinfo> out;
            // The name fits the mask in both rounds and the entries differ only in their times, so
            // the date filter decides the result.
            QCOMPARE(trawlet::addIfPasses(u"/d/", e, {u"*.txt"}, filters, out), passes);
        }
        f->hide();
    }

    void excludedFolders() {
        std::unique_ptr<TOptionsForm> f(make());
        f->addPath("/data/a");
        // Adding a folder that is already listed changes nothing.
        f->addPath("/data/a");
        QCOMPARE(f->pathListbox->count(), 1);
        f->addPath("/DATA/a");  // letter case is significant
        QCOMPARE(f->pathListbox->count(), 2);
        f->addPath("/data/c");
        f->pathListbox->setCurrentRow(2);
        QTest::mouseClick(f->delPathbtn, Qt::LeftButton);
        QCOMPARE(items(f->pathListbox), (QStringList{"/data/a", "/DATA/a"}));
        QCOMPARE(f->pathListbox->currentRow(), 1);  // the new last one
        // After the first row is deleted the selection stays at row 0, on the entry that moved up.
        f->pathListbox->setCurrentRow(0);
        QTest::mouseClick(f->delPathbtn, Qt::LeftButton);
        QCOMPARE(f->pathListbox->currentRow(), 0);
        QCOMPARE(f->excludedFolders(), std::vector<std::u16string>{u"/DATA/a"});
        QTest::mouseClick(f->AllDelBtn, Qt::LeftButton);
        QCOMPARE(f->pathListbox->count(), 0);

        QTemporaryDir chosen;
        // Stands in for the folder picker, which would otherwise wait for a user.
        f->chooseFolder = [&] { return chosen.path(); };
        QTest::mouseClick(f->addpathbtn, Qt::LeftButton);
        QCOMPARE(items(f->pathListbox), QStringList{chosen.path()});
        // An empty path means that no folder was chosen, and nothing may be added.
        f->chooseFolder = [] { return QString(); };  // cancelled
        QTest::mouseClick(f->addpathbtn, Qt::LeftButton);
        QCOMPARE(f->pathListbox->count(), 1);

        QTest::mouseClick(f->addsystembtn, Qt::LeftButton);
        QVERIFY(items(f->pathListbox).contains("/usr"));
        int n = f->pathListbox->count();
        // A second click finds the system folders already listed, so the count must not grow.
        QTest::mouseClick(f->addsystembtn, Qt::LeftButton);
        QCOMPARE(f->pathListbox->count(), n);
    }

    void recycleBinsOfThisUser() {
        QTemporaryDir data;
        // The trash folder is made before the button is pressed, so that there is one to find
        // under the new data home.
        QVERIFY(QDir(data.path()).mkpath("Trash"));
        qputenv("XDG_DATA_HOME", data.path().toUtf8());
        std::unique_ptr<TOptionsForm> f(make());
        QTest::mouseClick(f->addrecycleBtn, Qt::LeftButton);
        QVERIFY(items(f->pathListbox).contains(data.path() + "/Trash"));
        qunsetenv("XDG_DATA_HOME");
    }

    void cacheTypes() {
        std::unique_ptr<TOptionsForm> f(make());
        f->askTypes = [](bool& ok) {
            ok = true;
            // Split at the commas, with blanks trimmed and a missing dot added. The empty piece
            // between the two commas is dropped and the letter case is kept, which leaves three
            // types.
            return QString("pas, .inc,,TXT");
        };
        QTest::mouseClick(f->addType, Qt::LeftButton);
        QCOMPARE(items(f->Typelistbox), (QStringList{".pas", ".inc", ".TXT"}));
        // Differs from the listed ".TXT" only in letter case and counts as a duplicate here.
        f->addTypesFromText(".txt");
        QCOMPARE(f->Typelistbox->count(), 3);
        f->askTypes = [](bool& ok) {
            // ok = false means the question was cancelled, so the returned text must be ignored.
            ok = false;
            return QString("doc");
        };
        QTest::mouseClick(f->addType, Qt::LeftButton);
        QCOMPARE(f->Typelistbox->count(), 3);

        // Adds the seven fixed types after the ones listed. Here ".txt" is added although ".TXT"
        // is present, unlike with typed text.
        QTest::mouseClick(f->addMainType, Qt::LeftButton);
        QCOMPARE(items(f->Typelistbox),
                 (QStringList{".pas", ".inc", ".TXT", ".doc", ".docx", ".wps", ".xls", ".xlsx", ".pdf", ".txt"}));
    }

    void closingWithAnEmptyTypeListGivesTheFixedTypes() {
        std::unique_ptr<TOptionsForm> f(make({}, {u".a"}));
        std::vector<std::u16string> applied;
        // Receives the types when the dialog closes, which shows that the caller is given the
        // replacement and not the empty list.
        f->onCacheTypesApplied = [&](const std::vector<std::u16string>& t) { applied = t; };
        f->show();
        QTest::mouseClick(f->delAllType, Qt::LeftButton);
        QTest::mouseClick(f->closeBtn, Qt::LeftButton);
        QVERIFY(!f->isVisible());
        QCOMPARE(applied.size(), size_t(7));
        QCOMPARE(items(f->Typelistbox), TOptionsForm::fixedTypes());
    }

    void cachedFileGrid() {
        QTemporaryDir d;
        QString real = d.path() + "/real.txt";
        QFile(real).open(QIODevice::WriteOnly);
        // One path that does not exist and one real file, so that both outcomes of a double click
        // can be tried.
        std::vector<std::u16string> cache = {
            u"/nowhere/gone.doc", std::u16string(reinterpret_cast<const char16_t*>(real.utf16()), real.size())};
        std::unique_ptr<TOptionsForm> f(make());
        // Takes a pointer to the list. cache is declared before the dialog and therefore outlives
        // it.
        f->setCacheList(&cache);
        f->show();
        QCOMPARE(f->cachefilesGrid->rowCount(), 2);
        // The first column numbers the files from 1, so row 1 shows "2".
        QCOMPARE(f->cachefilesGrid->item(1, 0)->text(), QString("2"));
        QCOMPARE(f->cachefilesGrid->item(1, 1)->text(), real);
        f->cachefilesGrid->setCurrentCell(0, 1);
        // The handler is called directly, after the current cell has been set to the same row.
        f->cachefilesGridCellDblClick(0, 1);
        QCOMPARE(messages.last(), QString::fromUtf8("文件不存在或没有文件被选中！"));
        f->cachefilesGrid->setCurrentCell(1, 1);
        f->cachefilesGridCellDblClick(1, 1);
        QCOMPARE(messages.last(), "open:" + real);

        // Writes the list to a text file and asks for that file to be opened. The stub only
        // records the path, so the test can read the file itself.
        QTest::mouseClick(f->seecachefilesBtn, Qt::LeftButton);
        QVERIFY(messages.last().startsWith("open:"));
        // Cuts off the five characters of "open:".
        QString listing = messages.last().mid(5);
        QFile lf(listing);
        QVERIFY(lf.open(QIODevice::ReadOnly));
        // One path to a line, each with a line end. The file that does not exist is listed too.
        QCOMPARE(QString::fromUtf8(lf.readAll()), "/nowhere/gone.doc\n" + real + "\n");
        lf.close();
        f->accept();
        QVERIFY(!QFile::exists(listing));  // removed when the dialog closes
    }

    // "用外部程序查看列表" without a desktop opener says why in a message box.
    void cacheListWithoutOpenerSaysWhy() {
        QTemporaryDir empty;
        testutil::NoOpenerOnPath noOpener(empty.path());
        // Built without make(), so the dialog keeps its own message and open callbacks and a real
        // message box can appear.
        std::unique_ptr<TOptionsForm> f(new TOptionsForm(nullptr, true, {}, {}));
        f->shellDataHome = home.path().toStdString();
        std::vector<std::u16string> cache = {u"/nowhere/gone.doc"};
        f->setCacheList(&cache);
        f->show();
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        f->TabControl1->setCurrentIndex(1);
        // The button is on the second tab, and a click needs it laid out and visible.
        QTRY_VERIFY(f->seecachefilesBtn->isVisible());
        // The message box is modal and holds up the click until it is closed, so the second
        // callable rejects it.
        const auto seen = testutil::whileModal([&] { QTest::mouseClick(f->seecachefilesBtn, Qt::LeftButton); },
                                               [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
        QCOMPARE(seen.className, QString("QMessageBox"));
        // The text must name both the missing opener and the list file that could not be shown.
        QVERIFY2(seen.text.contains("xdg-open") && seen.text.contains("cachefiles.txt"), qPrintable(seen.text));
        f->reject();
    }

    // The text cache page: the switch, the limit, the size now and the button
    // that empties it, worked with the mouse and the keyboard.
    void textCachePage() {
        QTemporaryDir cacheHome;
        qputenv("XDG_CACHE_HOME", cacheHome.path().toUtf8());
        // Default settings, whatever an earlier test has set. The checks below rely on them: the
        // cache is on and its limit is 1024.
        trawlet::textcache::configure({});
        // An entry as the cache writes them, 3000 bytes.
        const QString folder = cacheHome.path() + "/trawlet/text/ab";
        // The entry has to exist before the dialog is built, as the page shows the size it finds.
        QVERIFY(QDir().mkpath(folder));
        QFile entry(folder + "/cdef0123456789abcdef0123456789.txc");
        QVERIFY(entry.open(QIODevice::WriteOnly));
        entry.write(QByteArray(3000, 'x'));
        entry.close();

        std::unique_ptr<TOptionsForm> f(make());
        f->show();
        TextCachePage* page = f->textCachePage;
        QVERIFY(page);
        QCOMPARE(f->TabControl1->tabText(f->TabControl1->indexOf(page)), QString::fromUtf8("文本缓存"));
        f->TabControl1->setCurrentWidget(page);
        QVERIFY(QTest::qWaitForWindowExposed(f.get()));
        QVERIFY(page->useTextCache->isChecked());
        QCOMPARE(page->limitEdit->value(), 1024);
        // Formatted with the program's own function, so the check does not depend on how a size is
        // written in the current locale.
        const QString sizeNow = QString::fromStdU16String(trawlet::sizeText(3000));
        QVERIFY2(page->sizeLabel->text().contains(sizeNow), qPrintable(page->sizeLabel->text()));
        QVERIFY(page->folderLabel->text().contains(cacheHome.path()));
        const QString shots = QStringLiteral(TRAWLET_SCREENSHOT_DIR);
        QDir().mkpath(shots);
        // The picture is only saved for looking at; no check depends on it.
        f->grab().save(shots + "/options_text_cache.png");

        page->limitEdit->setFocus();
        // Makes 2048 replace the shown limit instead of being added to its digits.
        page->limitEdit->selectAll();
        QTest::keyClicks(page->limitEdit, "2048");
        QTest::keyClick(page->limitEdit, Qt::Key_Return);
        // The box counts in MiB and the settings in bytes: 2048 << 20 is 2147483648. That does not
        // fit a signed 32-bit integer, hence the cast before the shift.
        QCOMPARE(trawlet::textcache::settings().limitBytes, uint64_t(2048) << 20);

        QTest::mouseClick(page->clearBtn, Qt::LeftButton);
        QVERIFY(!QFile::exists(entry.fileName()));
        QVERIFY2(page->sizeLabel->text().contains(QString::fromStdU16String(trawlet::sizeText(0))),
                 qPrintable(page->sizeLabel->text()));
        // Neither the new limit nor the emptying of the cache showed a message.
        QVERIFY(messages.isEmpty());

        // Clicks near the left edge, where the box itself is. The middle of a wide check box can
        // lie outside the part that reacts to the mouse.
        QTest::mouseClick(page->useTextCache, Qt::LeftButton, {}, QPoint(6, page->useTextCache->height() / 2));
        QVERIFY(!trawlet::textcache::settings().enabled);
        QVERIFY(!page->limitEdit->isEnabled());
        // The window keeps the values it reads back from here in its settings file.
        QCOMPARE(textCacheEnabledSetting(), false);
        // Switching the cache off keeps the limit, so it is still there when the cache is switched
        // on again.
        QCOMPARE(textCacheLimitSetting(), qulonglong(2048));
        applyTextCacheSettings(true, 0);  // a missing limit in the file: the default
        QCOMPARE(trawlet::textcache::settings().limitBytes, trawlet::textcache::kDefaultLimitBytes);
        qunsetenv("XDG_CACHE_HOME");
    }

    void contextMenuEntries() {
        std::unique_ptr<TOptionsForm> f(make());
        f->show();                                            // laid out, so the clicks land on the buttons
        QTest::mouseClick(f->outMouseRight, Qt::LeftButton);  // none there
        QVERIFY(!messages.isEmpty());
        // Removing an entry that is not there also reports success.
        QCOMPARE(messages.last(), QString::fromUtf8("解除成功。"));
        // Set before the entry is added, so that it does not depend on where the test program
        // itself lies.
        f->programPath = "/opt/trawlet/trawlet";
        QTest::mouseClick(f->intoMouseRight, Qt::LeftButton);
        QCOMPARE(messages.last(), QString::fromUtf8("添加到右键菜单成功。"));
        QVERIFY(QFile::exists(home.path() + "/file-manager/actions/trawlet.desktop"));
        QTest::mouseClick(f->outMouseRight, Qt::LeftButton);
        QCOMPARE(messages.last(), QString::fromUtf8("解除成功。"));
        QVERIFY(!QFile::exists(home.path() + "/file-manager/actions/trawlet.desktop"));

        // A file where a folder must go: the failure message with the reason.
        QTemporaryDir blocked;
        // A plain file with this name keeps a folder of the same name from being created, which
        // makes adding the entry fail.
        QFile(blocked.path() + "/kio").open(QIODevice::WriteOnly);
        f->shellDataHome = blocked.path().toStdString();
        QTest::mouseClick(f->intoMouseRight, Qt::LeftButton);
        QVERIFY(messages.last().startsWith(QString::fromUtf8("添加到右键菜单失败，试试用管理员权限运行本程序。\r\n")));
        // The fixed opening with its line end is 26 characters long, so more than 40 shows that a
        // reason follows it.
        QVERIFY(messages.last().size() > 40);
    }
};

// Supplies main() with a QApplication, which the dialogs need. The class has Q_OBJECT in a source
// file, so its moc output is included below.
QTEST_MAIN(OptionsFormTest)
#include "options_form_test.moc"
