// The window with the desktop around it, driven through the application as a person
// does: the row menu and the clipboard, the trash, a desktop opener that fails, names
// whose bytes are GBK, the style box, the sort arrow, the date column, the status bar
// after a list is loaded or the cache is built, the first settings of a new user.
// Runs under zh_CN.UTF-8 (see CMakeLists.txt): the legacy code page is GBK.
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "desktop_input.h"
#include "main/text/locale_format.h"
#include "main/ui/cache_panel.h"
#include "main/ui/list_files.h"
#include "main/ui/main_window.h"
#include "main/ui/result_grid.h"
#include "main/ui/status_line.h"
#include "modal_watch.h"
#include "own_runtime_dir.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#include "ui_TsearchForm.h"

using testutil::ModalSeen;
using testutil::whileModal;

namespace {

const bool kOwnRuntimeFolder = testutil::useOwnRuntimeFolder("trawlet-window-desktop");

void writeBytes(const QByteArray& path, const QByteArray& bytes) {
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    QVERIFY2(fd >= 0, path.constData());
    QCOMPARE(::write(fd, bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size()));
    ::close(fd);
}

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    writeBytes(QFile::encodeName(path), bytes);
}

bool existsBytes(const QByteArray& path) { return ::access(path.constData(), F_OK) == 0; }

}  // namespace

class WindowDesktopTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<TsearchForm> w;
    QString iniPath;
    QStringList questions, errors, messages, opened;

    void makeWindow() {
        w.reset();
        iniPath = tmp.path() + "/trawlet.ini";
        QFile::remove(iniPath);
        w = std::make_unique<TsearchForm>(iniPath);
        questions.clear();
        errors.clear();
        messages.clear();
        opened.clear();
        w->confirm = [this](const QString& q) {
            questions << q;
            return true;
        };
        w->showError = [this](const QString& m) { errors << m; };
        w->showMessage = [this](const QString& m) { messages << m; };
        w->resize(1280, 760);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // A finished search of `folder` for `text` in its text files, started with the start button.
    void search(const QString& folder, const QString& text, int rows) {
        w->ui->pathedit->setText(folder);
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText(text);
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        desktop::click(w->ui->Gobtn);
        QVERIFY(spy.wait(30000));
        QCOMPARE(w->ui->sg1->rowCount(), rows);
    }

    QPoint cellCentre(int row, int column) const {
        return w->ui->sg1->visualItemRect(w->ui->sg1->item(row, column)).center();
    }

    // The row's menu, opened with a right click on the row; `choose` is clicked when given.
    QStringList rowMenu(int row, const QString& choose = {}) {
        QStringList texts;
        QTimer poll;
        connect(&poll, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu || !menu->isVisible()) return;
            poll.stop();
            QAction* pick = nullptr;
            for (QAction* a : menu->actions()) {
                texts << (a->isSeparator() ? QStringLiteral("-") : a->text());
                if (!choose.isEmpty() && a->text() == choose) pick = a;
            }
            if (pick) QTest::mouseClick(menu->windowHandle(), Qt::LeftButton, {}, menu->actionGeometry(pick).center());
            else menu->close();
        });
        poll.start(10);
        desktop::click(w->ui->sg1->viewport(), cellCentre(row, 1), Qt::RightButton);
        if (!QTest::qWaitFor([] { return !QApplication::activePopupWidget(); })) texts << "menu stayed open";
        poll.stop();
        return texts;
    }

    QString shownPath(int row) const {
        auto* g = w->ui->sg1;
        auto* d = qobject_cast<QStyledItemDelegate*>(g->itemDelegateForIndex(g->model()->index(row, 1)));
        return d ? d->displayText(g->item(row, 1)->text(), QLocale()) : g->item(row, 1)->text();
    }

private slots:
    void initTestCase() {
        QVERIFY(kOwnRuntimeFolder);
        QVERIFY(tmp.isValid());
        writeFile(tmp.path() + "/docs/a.txt", "hello world\n");
        writeFile(tmp.path() + "/docs/sub/c.txt", "HELLO there\n");
        writeFile(tmp.path() + "/docs/sub/d.txt", "say hello\n");
    }
    void cleanup() {
        w.reset();
        qApp->setStyleSheet(QString());
    }
    // Qt cannot name the GBK files to remove them.
    void cleanupTestCase() {
        std::error_code ec;
        std::filesystem::remove_all(QFile::encodeName(tmp.path()).toStdString(), ec);
    }

    // PDF files and several workers: the run starts as asked, with no question and no box changed.
    void pdfWithSeveralWorkersAsksNothing() {
        makeWindow();
        w->ui->cb6->setChecked(true);
        w->ui->usethreadcheck->setChecked(true);
        w->ui->pathedit->setText(tmp.path() + "/docs");
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        const ModalSeen seen =
            whileModal([&] { desktop::click(w->ui->Gobtn); }, [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
        QVERIFY2(seen.className.isEmpty(), qPrintable(seen.className + ": " + seen.text));
        QVERIFY(w->isRunning() || spy.count() == 1);
        if (spy.count() == 0) QVERIFY(spy.wait(30000));
        QCOMPARE(w->lastRunWorkers(), 5);
        QVERIFY(w->ui->usethreadcheck->isChecked());
        QVERIFY(w->ui->cb6->isChecked());
        QCOMPARE(w->ui->sg1->rowCount(), 3);
    }

    // Deleting from the row's menu: to the desktop's trash where there is one, the
    // question naming the file and saying where it goes; else today's permanent
    // delete with today's warning, still naming the file.
    void deleteGoesToTrash_data() {
        QTest::addColumn<bool>("trash");
        QTest::newRow("trash") << true;
        QTest::newRow("no trash") << false;
    }
    void deleteGoesToTrash() {
        QFETCH(bool, trash);
        const QString folder = tmp.path() + (trash ? "/del-trash" : "/del-plain");
        const QString name = QString::fromUtf8("合同 (1) 50%.txt");
        writeFile(folder + "/" + name, "hello\n");
        writeFile(folder + "/keep.txt", "hello\n");
        // A data folder that cannot be made (under a file) leaves the file's volume without a trash.
        writeFile(tmp.path() + "/not-a-folder", "x");
        const QString dataHome = trash ? tmp.path() + "/share" : tmp.path() + "/not-a-folder/share";
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(dataHome));
        makeWindow();
        search(folder, "hello", 2);
        const int row = w->ui->sg1->item(0, 1)->text().endsWith(name) ? 0 : 1;
        desktop::click(w->ui->sg1->viewport(), cellCentre(row, 1));
        rowMenu(row, QString::fromUtf8("删除文件"));
        qputenv("XDG_DATA_HOME", oldDataHome);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(name), qPrintable(questions[0]));
        if (trash) {
            QVERIFY2(questions[0].contains(QString::fromUtf8("回收站")), qPrintable(questions[0]));
            QVERIFY(!questions[0].contains(QString::fromUtf8("不可恢复")));
            QVERIFY(QFile::exists(dataHome + "/Trash/files/" + name));
            QFile info(dataHome + "/Trash/info/" + name + ".trashinfo");
            QVERIFY(info.open(QIODevice::ReadOnly));
            const QByteArray text = info.readAll();
            QVERIFY2(text.startsWith("[Trash Info]\nPath=" +
                                     QFile::encodeName(folder + "/" + name).toPercentEncoding("/") + "\nDeletionDate="),
                     text.constData());
        } else {
            QVERIFY2(questions[0].contains(QString::fromUtf8("删除文件后将不可恢复，你确定要删除吗？")),
                     qPrintable(questions[0]));
            QVERIFY(!QDir(tmp.path() + "/not-a-folder").exists());
        }
        QVERIFY(!QFile::exists(folder + "/" + name));
        QVERIFY(QFile::exists(folder + "/keep.txt"));
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        QCOMPARE(w->status().found->text(), QString("1"));
        QVERIFY2(errors.isEmpty() && messages.isEmpty(), qPrintable((errors + messages).join('|')));
    }

    // The row's menu offers what people reach for beside open, locate and delete.
    void rowMenuCopiesAndOpensFolder() {
        makeWindow();
        w->openFile = [this](const QString& p) { opened << p; };
        search(tmp.path() + "/docs", "hello", 3);
        const QString path = w->ui->sg1->item(1, 1)->text();
        desktop::click(w->ui->sg1->viewport(), cellCentre(1, 1));
        QCOMPARE(rowMenu(1), QStringList({"打开当前文件...", "定位当前文件...", "打开所在文件夹", "-", "复制路径",
                                          "复制文件名", "-", "删除文件"}));
        QApplication::clipboard()->clear();
        rowMenu(1, QString::fromUtf8("复制路径"));
        QCOMPARE(QApplication::clipboard()->text(), path);
        rowMenu(1, QString::fromUtf8("复制文件名"));
        QCOMPARE(QApplication::clipboard()->text(), QFileInfo(path).fileName());
        rowMenu(1, QString::fromUtf8("打开所在文件夹"));
        QCOMPARE(opened, QStringList({QFileInfo(path).absolutePath()}));
        QVERIFY(QFile::exists(path));  // nothing deleted on the way
    }

    // A desktop opener that exists but fails says so, with what its exit code means
    // and what it wrote, for a double click on a row and for locating it.
    void failingOpenerSaysWhy_data() {
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("locate");
        QTest::addColumn<QString>("meaning");
        QTest::newRow("no program, open") << 3 << false << QString::fromUtf8("没有安装（xdg-open 退出码 3）");
        QTest::newRow("program failed, open") << 4 << false << QString::fromUtf8("运行出错（xdg-open 退出码 4）");
        QTest::newRow("no program, locate") << 3 << true << QString::fromUtf8("xdg-open 退出码 3");
    }
    void failingOpenerSaysWhy() {
        QFETCH(int, code);
        QFETCH(bool, locate);
        QFETCH(QString, meaning);
        const QString bin = tmp.path() + QString("/opener%1").arg(code);
        writeFile(
            bin + "/xdg-open",
            QString("#!/bin/sh\necho \"xdg-open: no method available for $1\" >&2\nexit %1\n").arg(code).toUtf8());
        QFile(bin + "/xdg-open").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QByteArray oldPath = qgetenv("PATH"), oldBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
        qputenv("PATH", QFile::encodeName(bin) + ":/usr/bin:/bin");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");  // no file manager to ask: locate opens the folder
        makeWindow();
        search(tmp.path() + "/docs", "hello", 3);
        desktop::click(w->ui->sg1->viewport(), cellCentre(0, 1));
        if (locate) w->ui->LocateAct->trigger();
        else QTest::mouseDClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        QTRY_COMPARE_WITH_TIMEOUT(errors.size(), 1, 10000);
        qputenv("PATH", oldPath);
        if (!oldBus.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", oldBus);
        QVERIFY2(errors[0].contains(meaning), qPrintable(errors[0]));
        QVERIFY2(errors[0].contains("no method available for file://"), qPrintable(errors[0]));
        const QString target =
            locate ? QFileInfo(w->ui->sg1->item(0, 1)->text()).absolutePath() : w->ui->sg1->item(0, 1)->text();
        QVERIFY2(errors[0].startsWith(QString::fromUtf8("无法打开“%1”").arg(target)), qPrintable(errors[0]));
    }

    // After a list is loaded the status bar counts the list, not the run before it.
    void loadedListResetsStatus() {
        makeWindow();
        search(tmp.path() + "/docs", "hello", 3);
        const QString list = tmp.path() + "/three.txt";
        w->lists().chooseSaveFile = [&](const QString&) { return list; };
        w->lists().chooseOpenFile = [&] { return list; };
        desktop::click(w->ui->savelist);
        QVERIFY(QFile::exists(list));
        search(tmp.path() + "/docs", "world", 1);
        QCOMPARE(w->status().searched->text(), QString("3"));
        desktop::click(w->ui->loadlist);
        QCOMPARE(w->ui->sg1->rowCount(), 3);
        QCOMPARE(w->status().found->text(), QString("3"));
        QCOMPARE(w->status().searched->text(), QString());
        QCOMPARE(w->status().total->text(), QString());
        QCOMPARE(w->status().time->text(), QString());
        QVERIFY2(w->status().file->text().contains(list), qPrintable(w->status().file->text()));
    }

    // A name whose bytes are GBK is shown decoded; the file is read and deleted by its bytes.
    void gbkNamesShowDecoded() {
        const QByteArray folder = QFile::encodeName(tmp.path() + "/gbk");
        QDir().mkpath(tmp.path() + "/gbk");
        const QByteArray gbkName = "\xBA\xCF\xCD\xAC-\xB1\xA8\xB8\xE6.txt";  // 合同-报告.txt in GBK
        writeBytes(folder + "/" + gbkName, "hello from a zip\n");
        QVERIFY(platform::legacyCodePage() == 936);
        const QByteArray oldDataHome = qgetenv("XDG_DATA_HOME");
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/share-gbk"));
        makeWindow();
        search(tmp.path() + "/gbk", "hello", 1);
        const QString shown = tmp.path() + QString::fromUtf8("/gbk/合同-报告.txt");
        QCOMPARE(shownPath(0), shown);
        QCOMPARE(trawlet::nativePath(w->ui->sg1->item(0, 1)->text()), folder + "/" + gbkName);
        desktop::click(w->ui->sg1->viewport(), cellCentre(0, 1));
        QCOMPARE(w->status().file->text(), shown);
        QVERIFY(w->ui->Preview->toPlainText().contains("hello from a zip"));
        rowMenu(0, QString::fromUtf8("复制文件名"));
        QCOMPARE(QApplication::clipboard()->text(), QString::fromUtf8("合同-报告.txt"));
        rowMenu(0, QString::fromUtf8("删除文件"));
        qputenv("XDG_DATA_HOME", oldDataHome);
        QCOMPARE(questions.size(), 1);
        QVERIFY2(questions[0].contains(QString::fromUtf8("“合同-报告.txt”")), qPrintable(questions[0]));
        QVERIFY(!existsBytes(folder + "/" + gbkName));
        QVERIFY(existsBytes(QFile::encodeName(tmp.path() + "/share-gbk/Trash/files/") + gbkName));
    }

    // The style box names the styles as the sheets name themselves; the file name is what is kept.
    void styleBoxShowsNames() {
        makeWindow();
        QStringList texts, files;
        for (int i = 0; i < w->ui->styleBox->count(); ++i) {
            texts << w->ui->styleBox->itemText(i);
            files << w->ui->styleBox->itemData(i).toString();
        }
        if (files.isEmpty()) QSKIP("no styles beside the test program");
        QCOMPARE(files, QStringList({"dark.style", "high-contrast.style", "light.style"}));
        QCOMPARE(texts, QStringList({"夜间深色", "高对比度", "清爽浅色"}));
        w->ui->styleBox->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), w->ui->styleBox);
        desktop::key(Qt::Key_Down);  // the first style
        QCOMPARE(w->ui->styleBox->currentText(), QString::fromUtf8("夜间深色"));
        QCOMPARE(w->options.style, QString("dark.style"));
#ifdef TRAWLET_HAVE_DIALOGS
        QVERIFY(!qApp->styleSheet().isEmpty());
#endif
        w->close();
        QFile ini(iniPath);
        QVERIFY(ini.open(QIODevice::ReadOnly));
        QVERIFY(ini.readAll().contains("\nstyle=dark.style\n"));
    }

    // A click on a column header sorts by it and marks it with the arrow of its direction;
    // the rows of a new run are in no sorted order and no column is marked.
    void sortArrowOnSortedColumn() {
        makeWindow();
        search(tmp.path() + "/docs", "hello", 3);
        QHeaderView* h = w->ui->sg1->horizontalHeader();
        QVERIFY(!h->isSortIndicatorShown());
        auto clickHeader = [&](int section) {
            desktop::click(h->viewport(),
                           QPoint(h->sectionViewportPosition(section) + h->sectionSize(section) / 2, h->height() / 2));
        };
        clickHeader(1);
        QVERIFY(h->isSortIndicatorShown());
        QCOMPARE(h->sortIndicatorSection(), 1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        const QString first = w->ui->sg1->item(0, 1)->text();
        clickHeader(1);
        QCOMPARE(h->sortIndicatorOrder(), Qt::DescendingOrder);
        QCOMPARE(w->ui->sg1->item(2, 1)->text(), first);
        clickHeader(3);
        QCOMPARE(h->sortIndicatorSection(), 3);
        QCOMPARE(h->sortIndicatorOrder(), Qt::AscendingOrder);
        search(tmp.path() + "/docs", "hello", 3);
        QVERIFY(!h->isSortIndicatorShown());
    }

    // Dates with one-digit months, days and hours line up with the others, and still sort as dates.
    void datesPaddedAndSorted() {
        const QString folder = tmp.path() + "/dates";
        writeFile(folder + "/early.txt", "hello\n");
        writeFile(folder + "/late.txt", "hello\n");
        auto setTime = [](const QString& path, int y, int mo, int d, int h, int mi) {
            struct tm t {};
            t.tm_year = y - 1900;
            t.tm_mon = mo - 1;
            t.tm_mday = d;
            t.tm_hour = h;
            t.tm_min = mi;
            t.tm_isdst = -1;
            struct utimbuf u {};
            u.actime = u.modtime = mktime(&t);
            QCOMPARE(::utime(QFile::encodeName(path).constData(), &u), 0);
        };
        setTime(folder + "/early.txt", 2024, 1, 5, 9, 5);
        setTime(folder + "/late.txt", 2024, 11, 20, 14, 30);
        makeWindow();
        search(folder, "hello", 2);
        QStringList dates;
        for (int r = 0; r < 2; ++r) dates << w->ui->sg1->item(r, 3)->text();
        for (const QString& d : dates) {
            QVERIFY2(!d.contains(QRegularExpression("(^|\\D)\\d(\\D|$)")), qPrintable(d));  // no lone digit
            QVERIFY2(d.contains("2024"), qPrintable(d));
        }
        QCOMPARE(dates[0].size(), dates[1].size());
        QVERIFY(dates.join('|').contains("01") && dates.join('|').contains("05") && dates.join('|').contains("09"));
        desktop::click(w->ui->sg1->horizontalHeader()->viewport(),
                       QPoint(w->ui->sg1->horizontalHeader()->sectionViewportPosition(3) + 10, 8));
        QVERIFY(w->ui->sg1->item(0, 1)->text().endsWith("early.txt"));
        QVERIFY(w->ui->sg1->item(1, 1)->text().endsWith("late.txt"));
    }

    // After a cache build the status bar says what the help promises.
    void cacheBuildSaysCacheUpdated() {
        makeWindow();
        w->cache().volumes = {(tmp.path() + "/docs/").toStdU16String()};
        desktop::click(w->ui->CreateFilesBtn);
        QTRY_VERIFY_WITH_TIMEOUT(!w->cache().building() && w->cachePanel().Panel4->isHidden(), 30000);
        QCOMPARE(w->status().file->text(), QString::fromUtf8("文件缓存已经更新"));
    }

    // A new user's window starts from the settings shipped beside the program: every
    // document type ticked, plain terms, letter case ignored. A user's own settings
    // file, however short, is read alone. Runs a portable copy of the real program.
    void firstSettingsFromShippedDefaults_data() {
        QTest::addColumn<QByteArray>("own");
        QTest::addColumn<QStringList>("want");
        const QStringList typesOn = {"doc=1", "docx=1", "wps=1", "xls=1", "xlsx=1", "pdf=1", "txt=1"};
        QTest::newRow("new user") << QByteArray() << (typesOn + QStringList{"upper_or_lower=0", "useregex=0"});
        QTest::newRow("own file") << QByteArray("[OTHER]\nfindtext=x\n")
                                  << QStringList{"pdf=0", "txt=0", "upper_or_lower=1", "useregex=1", "findtext=x"};
    }
    void firstSettingsFromShippedDefaults() {
        QFETCH(QByteArray, own);
        QFETCH(QStringList, want);
        const QString bin = QStringLiteral(TRAWLET_SHIPPED_DIR);
        if (!QFile::exists(bin + "/trawlet")) QSKIP("trawlet not built");
        const QString defaults = QStringLiteral("trawlet-defaults.ini");
        QVERIFY(QFile::exists(bin + "/" + defaults));
        const QString app = tmp.path() + "/app";
        QDir(app).removeRecursively();
        QDir().mkpath(app);
        for (const QString& f : {QStringLiteral("trawlet"), QStringLiteral("libquillon.so"), defaults})
            QVERIFY(QFile::copy(bin + "/" + f, app + "/" + f));
        if (!own.isEmpty()) writeFile(app + "/trawlet.ini", own);
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p.setProcessEnvironment(env);
        p.start(app + "/trawlet", {});
        QVERIFY(p.waitForStarted());
        // The program closes on SIGTERM once its handler is in place (SigCgt bit 15).
        bool ready = false;
        for (int i = 0; i < 3000 && !ready && p.state() == QProcess::Running; ++i) {
            QFile st(QString("/proc/%1/status").arg(p.processId()));
            if (st.open(QIODevice::ReadOnly))
                for (const QByteArray& l : st.readAll().split('\n'))
                    if (l.startsWith("SigCgt:") && (l.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << 14)))
                        ready = true;
            if (!ready) QTest::qWait(10);
        }
        QVERIFY(ready);
        ::kill(pid_t(p.processId()), SIGTERM);
        QVERIFY(p.waitForFinished(30000));
        QFile ini(app + "/trawlet.ini");
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = ini.readAll().split('\n');
        for (const QString& line : want) QVERIFY2(lines.contains(line.toUtf8()), qPrintable(line));
    }
};

QTEST_MAIN(WindowDesktopTest)
#include "window_desktop_test.moc"
