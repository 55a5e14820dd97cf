// The main window driven for real: runs over small folders built here, the
// input messages, stop, the settings file and the grid.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QProcess>
#include <csignal>
#ifdef TRAWLET_HAVE_DIALOGS
#include "platform/shell_integration.h"
#include "extract/document_types.h"
#endif
#include <QClipboard>
#include <QMenu>
#include <QTextDocument>
#include <QDialog>
#include <QToolButton>
#include <QMenu>
#include <QScrollBar>
#include <QTextCursor>
#include <QTimer>
#include <QToolTip>
#include <QHelpEvent>
#include <algorithm>
#include <memory>

#include "desktop_input.h"
#include "main/ui/elided_label.h"

#include "main/ui/cache_panel.h"
#include "main/ui/list_files.h"
#include "main/ui/main_window.h"
#include "main/ui/path_popup.h"
#include "main/ui/preview_pane.h"
#include "main/ui/search_box.h"
#include "main/ui/status_line.h"
#include "main/ui/window_run_view.h"
#include "platform/platform.h"
#include "main/run/search_run.h"
#include "ui_TsearchForm.h"
#include "window_test_helpers.h"

// Each test builds a fresh window with makeWindow, sets its widgets or sends it input, starts a
// run and calls waitRunEnd before it reads the grid, the status line, the preview or the settings
// file. The window's boxes and file openers are replaced by hooks, so nothing modal blocks and
// what would be shown lands in a list. The documents live in one temporary directory shared by the
// whole class, so a file rewritten by one test stays rewritten for the next. The first half calls
// the window's methods and widgets directly; the last part sends keys and clicks through the
// application and needs the window active first.
class MainWindowTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    // Owned here and replaced by makeWindow. Pointers a test takes from it, such as the grid, are
    // dead after the next makeWindow and must be fetched again.
    std::unique_ptr<TsearchForm> w;
    // Holds showMessage texts as they are and showError texts with "error:" in front, so one
    // comparison checks the kind, the wording and the order of what was shown.
    QStringList messages;
    QList<int> workerCounts;  // N of every goRun that reached the run start
    // Set anew by makeWindow. When no settings text is passed the file does not exist at first, so
    // finding it later proves that closing the window wrote it.
    QString iniPath;

    // A fresh window over the settings file `ini` (none by default), messages captured.
    void makeWindow(const QByteArray& ini = {}, const QString& arg = {}) {
        // The old window is destroyed before the settings file at the same path is removed and
        // rewritten, so two windows never share the file.
        w.reset();
        iniPath = tmp.path() + "/trawlet.ini";
        QFile::remove(iniPath);
        if (!ini.isEmpty()) writeFile(iniPath, ini);
        // The constructor reads the settings, so the file has to be in place by now. The hooks
        // below are set after it returns; something shown during construction would not reach the
        // list.
        w = std::make_unique<TsearchForm>(iniPath, arg);
        messages.clear();
        w->showMessage = [this](const QString& m) { messages << m; };
        w->showError = [this](const QString& m) { messages << "error:" + m; };
        // Questions are answered with yes unless a test puts in its own hook, as deleteMiddleRow
        // does to read the question and then to refuse.
        w->confirm = [](const QString&) { return true; };
        // Opening or locating a file does nothing here, so a test cannot start another program on
        // the desktop.
        w->openFile = w->locateFile = [](const QString&) {};
    }

    // Runs until the window is idle again.
    void waitRunEnd() {
        // A run that has already ended will not emit runEnded again, so without this return the
        // spy would wait the full 30 seconds and fail. The check below leaves only this helper
        // when it fails; the calling test goes on.
        if (!w->isRunning()) return;
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QVERIFY(spy.wait(30000));
    }

    // Root of the shared documents that initTestCase writes. Tests needing a known number of other
    // files make their own folder beside it.
    QString folder() const { return tmp.path() + "/docs"; }

    // The open window set to search the text files of folder() for `terms`, letter case ignored.
    void setTextSearch(const QString& terms) {
        // cb51 is the box saved as txt, so d.log is no candidate. With ZZCheck off the terms are
        // plain text rather than a regular expression, and with up_lower off "hello" also finds
        // "HELLO". Both boxes start ticked in a fresh window, which is why they are cleared here.
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText(terms);
    }

    // A new window set to search forty small text files that all hold "needle".
    void windowForMany() {
        // The names run from f000.txt to f039.txt. Forty hits give a run enough work to be stopped
        // or closed in the middle, and since every file matches, the found and searched counts
        // must agree.
        for (int i = 0; i < 40; ++i)
            writeFile(tmp.path() + QString("/many/f%1.txt").arg(i, 3, 10, QChar('0')), "needle\n");
        makeWindow();
        w->ui->pathedit->setText(tmp.path() + "/many");
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("needle");
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // What the window deletes goes to a trash of the test's own, never the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/share"));
        // The later counts rest on this set: four .txt files and one .log. With case ignored
        // "hello" is in a.txt and c.txt, with case counted only in a.txt, and empty.txt is the one
        // file reported as failed.
        writeFile(folder() + "/a.txt", "hello world\n");
        writeFile(folder() + "/b.txt", "nothing to see\n");
        writeFile(folder() + "/sub/c.txt", "HELLO there, Hello again\n");
        writeFile(folder() + "/sub/d.log", "hello in a log\n");
        writeFile(folder() + "/empty.txt", "");
    }
    // Qt Test calls this after each test function and each data row, also after a failed one, so
    // no window outlives its test. The files in the temporary directory stay.
    void cleanup() { w.reset(); }

    void startupFocusAndDefaults() {
        makeWindow();
        w->show();
        w->activateWindow();
        // The application has no focus widget until one of its windows is active, so the focus
        // checks below would fail or depend on timing without this wait.
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        // The focus widget is the combo box itself, not the line edit inside it; the combo box
        // passes the typed keys on to its editor.
        QCOMPARE(QApplication::focusWidget(), w->ui->findtxtEdit);
        // What a person types right away lands in the search box.
        QTest::keyClicks(QApplication::focusWidget(), "typed");
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("typed"));
        QCOMPARE(w->windowTitle(), QString("Trawlet2.4"));
        for (auto* cb :
             {w->ui->cb1, w->ui->cb2, w->ui->cb3, w->ui->cb4, w->ui->cb5, w->ui->cb6, w->ui->cb51, w->ui->cb52})
            QVERIFY(!cb->isChecked());
        QVERIFY(w->ui->ZZCheck->isChecked());
        QVERIFY(w->ui->up_lower->isChecked());
        QVERIFY(w->ui->usethreadcheck->isChecked());
        QVERIFY(!w->ui->UsecacheCheck->isChecked());
        QVERIFY(!w->ui->onlylist->isChecked());
        QVERIFY(w->options.notUseHideFile);
        // The multi-thread box is ticked by default, so the button carries Go2click and shows
        // image 14. With that box off a window starts with Go1click and image 1, as
        // settingsFileWrittenAtClose checks.
        QCOMPARE(w->attachedAction(), w->ui->Go2click);
        QCOMPARE(w->gobtnImage(), 14);
        QStringList headers;
        for (int c = 0; c < 5; ++c) headers << w->ui->sg1->horizontalHeaderItem(c)->text();
        QCOMPARE(headers,
                 QStringList({"序号", "包含文本的文件（双击可以打开文件）", "文件大小", "修改时间", "创建时间"}));
    }

    // Typing a search and pressing Enter runs one worker, even with 多线程 ticked.
    void enterRunsSingleWorkerAndFindsRows() {
        makeWindow();
        w->show();
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        QVERIFY(w->ui->usethreadcheck->isChecked());
        w->ui->findtxtEdit->setFocus();
        // The spaces around the word are typed on purpose: the box and the history entry checked
        // below must both hold "hello" without them.
        QTest::keyClicks(w->ui->findtxtEdit->lineEdit(), " hello ");
        QTest::keyClick(w->ui->findtxtEdit->lineEdit(), Qt::Key_Return);
        // The run has to be under way as soon as the key press returns. If it started later,
        // waitRunEnd would see an idle window, return at once and the counts would be read too
        // early.
        QVERIFY(w->isRunning());
        waitRunEnd();
        QCOMPARE(w->lastRunWorkers(), 1);
        QStringList paths = column(w->ui->sg1, 1);
        // Sorted so that the check does not depend on the order in which the files were found. The
        // numbers in column 0 are sorted for the same reason.
        paths.sort();
        QCOMPARE(paths, QStringList({folder() + "/a.txt", folder() + "/sub/c.txt"}));
        QStringList numbers = column(w->ui->sg1, 0);
        numbers.sort();
        QCOMPARE(numbers, QStringList({"1", "2"}));
        QCOMPARE(column(w->ui->sg1, 2).size(), 2);
        for (const QString& s : column(w->ui->sg1, 2)) QVERIFY2(s.endsWith("B"), qPrintable(s));
        // Found is 2 for a.txt and c.txt. Total is 4 for a, b, c and empty.txt, and searched is
        // also 4, because the empty file counts as searched although it is reported as a failure.
        QCOMPARE(w->status().found->text(), QString("2"));
        QCOMPARE(w->status().total->text(), QString("4"));  // the .log file is not a chosen type
        QCOMPARE(w->status().searched->text(), QString("4"));
        QCOMPARE(w->status().file->text(), QString("搜索完毕"));
        QVERIFY(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d$").match(w->status().time->text()).hasMatch());
        QCOMPARE(w->ui->seeError->text(), QString("1"));  // the empty file
        // An entry of the failed list is one line with parts divided by "|": the reason first,
        // then the size. Only the beginning is compared, as the rest depends on the file.
        QVERIFY(w->failedList().value(0).startsWith("提示：文件为空。|文件大小为0字节|"));
        int shown = 0;
        // Replacing the hook keeps the list of failures from opening and lets the test count that
        // one click asks for it exactly once.
        w->showFailedFiles = [&] { ++shown; };
        QTest::mouseClick(w->ui->seeError, Qt::LeftButton);
        QCOMPARE(shown, 1);
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("hello"));
        QCOMPARE(w->ui->findtxtEdit->itemText(0), QString("hello"));
        QCOMPARE(w->gobtnImage(), 14);
        QVERIFY(w->status().busy->isHidden());
        QVERIFY(w->ui->pathedit->isEnabled());
        QVERIFY(messages.isEmpty());
    }

    // The button follows the multi-thread box, which is ticked in a fresh window, so a click gives
    // five workers. Before any run the failure list is empty, and asking for it shows a message
    // instead of a list.
    void multiThreadButtonRunsFiveWorkers() {
        makeWindow();
        w->seeErrorClick();  // nothing failed yet
        QCOMPARE(messages, QStringList({"恭喜你，上次操作全部成功，没有失败记录"}));
        messages.clear();
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        // up_lower keeps its default tick, so case counts: sub/c.txt holds "HELLO" and "Hello" and
        // is left out, and a.txt is the single row.
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        waitRunEnd();
        QCOMPARE(w->lastRunWorkers(), 5);
        QCOMPARE(column(w->ui->sg1, 1), QStringList({folder() + "/a.txt"}));  // case counts
    }

    // A row names what is changed from a valid search, the one message expected and the widget
    // that must get the focus. An empty focus means the focus is not checked. Changes are joined
    // by "&", and "$D" stands for folder().
    void inputMessages_data() {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // The run is asked for one worker in this test too, so a failed copy stops a single-worker
        // start as well, with the same message.
        QTest::newRow("copies fail") << "nocopy"
                                     << "使用多线程需要创建临时文件。创建失败！\r\n请重启软件后重试或使用单线程。"
                                     << "";
        QTest::newRow("blank text") << "text= \t "
                                    << "没有输入要查找的文本！"
                                    << "";
        // "a(b" is three characters long and the missing parenthesis is noticed at its end, so the
        // message names character 3. The focus goes back to the search box for correction.
        QTest::newRow("bad regex") << "regex&text=a(b"
                                   << "正则表达式输入错误！请检查\r\nmissing closing parenthesis（在第 3 个字符之后）"
                                   << "findtxtEdit";
        QTest::newRow("blank path") << "path=  "
                                    << "没有搜索路径！"
                                    << "";
        QTest::newRow("no type") << "notype"
                                 << "没有勾选文件类型！"
                                 << "";
        // The path box holds folders divided by ";". The first one exists, and the message names
        // only the missing second one.
        QTest::newRow("missing folder") << "path=$D;/no/such/dir"
                                        << "目录不存在！\r\n/no/such/dir"
                                        << "";
        // A trailing ";" leaves an empty last piece, which is treated as a folder that does not
        // exist, so the message ends right after the line break.
        QTest::newRow("empty piece") << "path=$D;"
                                     << "目录不存在！\r\n"
                                     << "";
        QTest::newRow("bar in name") << "name=a|b"
                                     << "文件名中不能包含“ \\:\"<>| ”字符"
                                     << "filenameEdit";
        // The spaces around the name are part of the case: the refused name must come back trimmed
        // as "c:x", which the last check of inputMessages looks for.
        QTest::newRow("colon in name") << "name= c:x "
                                       << "文件名中不能包含“ \\:\"<>| ”字符"
                                       << "filenameEdit";
    }
    void inputMessages() {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        makeWindow();
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        // The first matching branch takes the part, and mid(5) skips the five characters of
        // "text=", "path=" or "name=". A value cannot contain "&", since it would be split there.
        for (const QString& part : setup.split('&')) {
            if (part == "nocopy") w->makeLibraryCopies = [] { return false; };
            else if (part == "regex") w->ui->ZZCheck->setChecked(true);
            else if (part == "notype") w->ui->cb51->setChecked(false);
            else if (part.startsWith("text=")) w->ui->findtxtEdit->setEditText(part.mid(5));
            else if (part.startsWith("path=")) w->ui->pathedit->setText(QString(part.mid(5)).replace("$D", folder()));
            else if (part.startsWith("name=")) w->ui->filenameEdit->setText(part.mid(5));
        }
        // A row is put into the grid beforehand to show that a refused start does not clear the
        // earlier results.
        w->ui->sg1->setRowCount(1);
        w->ui->sg1->setItem(0, 1, new QTableWidgetItem("kept"));
        // The focus starts in a box that is never the expected one, so finding it in the search or
        // file name box proves that the refusal moved it there.
        w->ui->pathedit->setFocus();
        w->goRun(1);
        // The comparison is with a list of one, so a start that is refused must stop at its first
        // problem and not show a second message.
        QCOMPARE(messages, QStringList({message}));
        QVERIFY(!w->isRunning());
        QVERIFY(w->status().busy->isHidden());
        QCOMPARE(w->ui->sg1->rowCount(), 1);  // the grid keeps its rows
        if (focus == "findtxtEdit") QCOMPARE(QApplication::focusWidget(), w->ui->findtxtEdit);
        if (focus == "filenameEdit") QCOMPARE(QApplication::focusWidget(), w->ui->filenameEdit);
        if (setup.startsWith("name= "))
            QCOMPARE(w->ui->filenameEdit->text(), QString("c:x"));  // trimmed back into the box
    }

    // Five workers hand their searched counts over in any order; the label keeps the largest.
    void searchedCountNeverGoesBack() {
        windowForMany();
        w->goRun(5);
        waitRunEnd();
        QCOMPARE(w->status().searched->text(), QString("40"));
        // The hand-off is imitated by calling the view directly after the end: 39 arrives when 40
        // is shown, and the label has to stay at 40.
        w->runView().showSearched(39);  // a late hand-off of an earlier count
        QCOMPARE(w->status().searched->text(), QString("40"));
        // If the largest count were kept across runs, the label would read 40 from the start and
        // this run could not show it. The check proves only that the second run also ends at 40.
        w->goRun(5);  // a new run counts from zero again
        waitRunEnd();
        QCOMPARE(w->status().searched->text(), QString("40"));
    }

    // The stop button, pressed when the first found rows are shown. The worker does not
    // wait for the window, so it may have found more by then: those are shown too.
    void stopEndsRunAndReturnsToIdle() {
        windowForMany();
        bool pressed = false;
        // The model reports new rows from inside the hand-off, so the click comes while rows are
        // being shown. A failed check in here leaves only the lambda, but the test is still marked
        // as failed.
        connect(w->ui->sg1->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            if (!pressed) {
                // Set before the click, because more rows may be inserted while the stop is
                // handled. A second click on the button could then act on a run that is already
                // stopping.
                pressed = true;
                QCOMPARE(w->gobtnImage(), 2);
                QCOMPARE(w->ui->Gobtn->toolTip(), QString("停止"));
                QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
            }
        });
        w->ui->Go1click->trigger();
        waitRunEnd();
        QVERIFY(pressed);
        QCOMPARE(w->status().total->text(), QString("40"));
        const int rows = w->ui->sg1->rowCount();
        // The exact number depends on how far the worker got before it saw the stop, so only the
        // range is fixed. The checks below then tie the labels to this number.
        QVERIFY(rows >= 1 && rows <= 40);
        QCOMPARE(w->status().searched->text(), QString::number(rows));  // every file holds the term
        // The label must equal the run's own counter at the end, so no count may be lost between
        // the worker and the window when the run is cut short.
        QCOMPARE(w->status().searched->text(), QString::number(w->run().searchedCount.load()));
        QCOMPARE(w->status().found->text(), QString::number(rows));
        QCOMPARE(w->gobtnImage(), 14);
        QCOMPARE(w->ui->Gobtn->toolTip(), QString("开始"));
        QVERIFY(w->ui->findtxtEdit->isEnabled());
        QVERIFY(w->ui->onlylist->isEnabled());
    }

    // Closing during a run stops it and waits; nothing is left running.
    void closeDuringRun() {
        windowForMany();
        w->ui->Go2click->trigger();
        QVERIFY(w->isRunning());
        w->close();
        // Both checks come right after close() with no event loop in between: by then the run must
        // have been told to stop and the settings must be on disk.
        QVERIFY(w->run().searchStopped.load());
        QVERIFY(QFile::exists(iniPath));
        // Destroying the window right after the close is part of the test, as a worker still using
        // it would show up here.
        w.reset();
    }

    // Closed from a slot of the grid while rows are being shown (as from a message box it
    // opened): the close waits until they are shown, then stops the run and shows its end.
    void closeFromInsideHandOff() {
        windowForMany();
        bool closed = false;
        connect(w->ui->sg1->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            // Closing stops the run and shows its last rows, which inserts rows again. The flag is
            // set first so that this does not call close() a second time from within the first.
            if (!closed) {
                closed = true;
                w->close();
            }
        });
        w->ui->Go1click->trigger();
        // The close asked for inside the hand-off is put off, so its end has to be awaited. The
        // settings file is the sign of it, since makeWindow removed any earlier one.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(iniPath), 30000);
        QVERIFY(closed);
        QVERIFY(w->run().searchStopped.load());
        QVERIFY(!w->isRunning());
        // Each file holds the term, so rows, found and searched must be the same number however
        // early the run was stopped. A difference would mean rows or counts dropped at the close.
        QCOMPARE(w->status().found->text(), QString::number(w->ui->sg1->rowCount()));
        QCOMPARE(w->status().searched->text(), QString::number(w->ui->sg1->rowCount()));
        w.reset();
    }

    // Shows that with onlylist ticked the candidates are the files in the grid and not those of
    // the path box. The first search leaves a.txt and sub/c.txt there.
    void onlyListRetestsListedFiles() {
        makeWindow();
        setTextSearch("hello");
        w->goRun(1);
        waitRunEnd();
        QCOMPARE(w->ui->sg1->rowCount(), 2);
        // Now only the listed files, with a text one of them holds; b.txt holds it too but is not listed.
        writeFile(folder() + "/b.txt", "nothing to see, again\n");
        w->ui->onlylist->setChecked(true);
        w->ui->findtxtEdit->setEditText("again");
        w->goRun(1);
        waitRunEnd();
        // Total is 2 because two files were listed, although the folder has four .txt files. Only
        // sub/c.txt holds "again", and the numbering starts at 1 again.
        QCOMPARE(w->status().total->text(), QString("2"));
        QCOMPARE(column(w->ui->sg1, 1), QStringList({folder() + "/sub/c.txt"}));
        QCOMPARE(column(w->ui->sg1, 0), QStringList({"1"}));
    }

    // With onlylist ticked and no rows there is nothing to test, so no run starts and no message
    // appears, even though the folder does not exist. The input is still tidied and remembered.
    void onlyListEmptyGridStartsNothing() {
        makeWindow();
        w->ui->onlylist->setChecked(true);
        w->ui->pathedit->setText("/nowhere");
        // The comma here is the full-width one. It must become "," and the outer spaces must go,
        // which gives "a,b" in the box and on top of the history.
        w->ui->findtxtEdit->setEditText(" a，b ");
        w->ui->ZZCheck->setChecked(false);
        w->goRun(1);
        QVERIFY(!w->isRunning());
        QVERIFY(messages.isEmpty());
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("a,b"));
        QCOMPARE(w->ui->findtxtEdit->itemText(0), QString("a,b"));
        QCOMPARE(w->paths().pathbox->item(w->paths().pathbox->count() - 1)->text(), QString("/nowhere"));
    }

    void histories() {
        makeWindow();
        // The path box already holds entries for disks in a fresh window, and their number depends
        // on the machine. Remembered folders come after them, so positions are counted from here.
        const int disks = w->paths().pathbox->count();
        w->searchBox().addFindHistory("Abc");
        w->searchBox().addFindHistory("abc");
        // Search texts differ by case, so "Abc" and "abc" are two entries. Adding "Abc" again
        // changes nothing, not even the order: "abc" stays on top. The blank text is not taken.
        w->searchBox().addFindHistory("Abc");
        w->searchBox().addFindHistory("  ");
        QCOMPARE(w->ui->findtxtEdit->count(), 2);
        QCOMPARE(w->ui->findtxtEdit->itemText(0), QString("abc"));
        w->paths().addPathHistory("/Data/X");
        // Folders are compared without regard to case, unlike search texts, so "/data/x" counts as
        // "/Data/X" and the box grows by one entry only. The blank path is not taken either.
        w->paths().addPathHistory("/data/x");
        w->paths().addPathHistory(" ");
        QCOMPARE(w->paths().pathbox->count(), disks + 1);
        // A folder added during the session carries 1 here, while one read back from the settings
        // file carries 16, as settingsFileWrittenAtClose checks.
        QCOMPARE(w->paths().pathbox->item(disks)->data(Qt::UserRole).toInt(), 1);
    }

    void folderButton() {
        makeWindow();
        QString title;
        // Stands in for the folder dialog, which would block the test. It keeps the title it was
        // given and answers as if "/picked" had been chosen.
        w->chooseFolder = [&](const QString& t, const QString&) {
            title = t;
            return QString("/picked");
        };
        w->ui->pathedit->setText("/old");
        w->selectdirClick();
        QCOMPARE(title, QString("选择文件夹"));
        // The chosen folder is added after ";" and does not replace what the box held. It also
        // goes to the end of the path box entries.
        QCOMPARE(w->ui->pathedit->text(), QString("/old;/picked"));
        QCOMPARE(w->paths().pathbox->item(w->paths().pathbox->count() - 1)->text(), QString("/picked"));
    }

    void pathPopupTicks() {
        makeWindow();
        const int disks = w->paths().pathbox->count();
        w->paths().addPathItem("/c/a", 16);
        w->paths().addPathItem("/d/b", 16);
        w->ui->pathedit->setText("typed by hand");
        w->paths().pathbox->item(disks)->setCheckState(Qt::Checked);
        w->paths().pathbox->item(disks + 1)->setCheckState(Qt::Checked);
        // The ticked entries, joined by ";" in list order, replace the text of the box, so what
        // was typed by hand is lost.
        w->paths().rebuildPathBox();
        QCOMPARE(w->ui->pathedit->text(), QString("/c/a;/d/b"));
        w->paths().pathbox->item(disks)->setCheckState(Qt::Unchecked);
        w->paths().pathbox->item(disks + 1)->setCheckState(Qt::Unchecked);
        // Hiding the popup rebuilds the text as well. With both ticks removed the box must end up
        // empty and not keep the earlier two paths.
        w->paths().pathPopup->show();
        w->paths().pathPopup->hide();
        QCOMPARE(w->ui->pathedit->text(), QString());
    }

    // Written at close: byte for byte the file below.
    void settingsFileWrittenAtClose() {
        makeWindow();
        // The keys in the file are numbered by position in the path box, disk entries included.
        // With one disk entry the two folders become path1 and path2, which is why the expected
        // text below takes its numbers from here.
        const int disks = w->paths().pathbox->count();
        w->paths().addPathHistory("/home/user/docs");
        w->paths().addPathHistory("/tmp");  // four characters: kept
        w->paths().addPathHistory("/a");    // three or fewer: not written
        w->searchBox().addFindHistory("first");
        w->searchBox().addFindHistory("second");
        w->options.excludeList = QStringList{"/proc", "/sys"};
        w->ui->cb2->setChecked(true);
        w->ui->cb51->setChecked(true);
        w->ui->pathedit->setText("/home/user/docs");
        w->ui->ext_Edit->setText("log,md");
        w->ui->findtxtEdit->setEditText("second");
        w->ui->ZZCheck->setChecked(false);
        w->ui->usethreadcheck->setChecked(false);
        w->close();
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray expected = QString(
                                        "[PATH_HISTORY]\n"
                                        "path%1=/home/user/docs\n"
                                        "path%2=/tmp\n"
                                        "\n"
                                        "[FIND_HISTORY]\n"
                                        "find0=second\n"
                                        "find1=first\n"
                                        "\n"
                                        "[PATH_EXCLUDE]\n"
                                        "path0=/proc\n"
                                        "path1=/sys\n"
                                        "\n"
                                        "[DEFAULT_FILETYPE]\n"
                                        "doc=0\ndocx=1\nwps=0\nxls=0\nxlsx=0\npdf=0\ntxt=1\ncustom=0\n"
                                        "\n"
                                        "[OTHER]\n"
                                        "def_path=/home/user/docs\n"
                                        "custom_ext=log,md\n"
                                        "custom_filename=\n"
                                        "findtext=second\n"
                                        "onlylist=0\n"
                                        "upper_or_lower=1\n"
                                        "useregex=0\n"
                                        "usemultithread=0\n"
                                        "usecache=0\n"
                                        "notusehidefile=1\n"
                                        "textcache=1\n"
                                        "textcache_limit_mb=1024\n")
                                        .arg(disks)
                                        .arg(disks + 1)
                                        .toUtf8();
        // Then where the window was and how it was divided.
        const QByteArray all = f.readAll();
        // The search starts at the empty line before the heading, so the part to its left still
        // ends with the line break of the last [OTHER] line and can be compared byte for byte.
        const qsizetype layoutAt = all.indexOf("\n[WINDOW]\n");
        QVERIFY2(layoutAt > 0, all.constData());
        QCOMPARE(all.left(layoutAt), expected);
        const QString layout = QString::fromUtf8(all.mid(layoutAt + 1));
        // Position and sizes depend on the screen, so only the form is checked: four numbers for
        // the geometry, where the position may be negative, and five column widths. The splitter
        // value may be empty.
        QVERIFY2(QRegularExpression("^\\[WINDOW\\]\ngeometry=-?\\d+,-?\\d+,\\d+,\\d+\nmaximized=0\n"
                                    "splitter=[\\d,]*\npreview_splitter=\\d+,\\d+\ncolumns=\\d+(,\\d+){4}\n$")
                     .match(layout)
                     .hasMatch(),
                 qPrintable(layout));

        // Read back: histories, boxes and the single-thread start.
        makeWindow(expected);
        // Two folders come back, not three: "/a" was too short to be written. The expected text is
        // read without its [WINDOW] part, so a file lacking the layout must load too.
        QCOMPARE(w->paths().pathbox->count(), disks + 2);
        QCOMPARE(w->paths().pathbox->item(disks)->data(Qt::UserRole).toInt(), 16);
        QCOMPARE(w->ui->findtxtEdit->count(), 2);
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("second"));
        QVERIFY(w->ui->cb2->isChecked() && w->ui->cb51->isChecked() && !w->ui->cb1->isChecked());
        QCOMPARE(w->options.excludeList, QStringList({"/proc", "/sys"}));
        // usemultithread=0 was saved, so this window begins with the single-worker action and its
        // image, in contrast to the defaults checked at startup.
        QCOMPARE(w->attachedAction(), w->ui->Go1click);
        QCOMPARE(w->gobtnImage(), 1);
        QVERIFY(!w->ui->ZZCheck->isChecked());
    }

    // The type boxes are the document-type table's rows in its order: each shows
    // the row's caption and is saved under the row's key.
    void typeBoxesAreTheTablesRows() {
        for (size_t i = 0; i < trawlet::kDocumentTypeCount; ++i) {
            // Each round needs a new window without settings, since the file is written at close
            // and the box ticked in the round before must not be counted again.
            makeWindow();
            QCheckBox* boxes[] = {w->ui->cb1, w->ui->cb2, w->ui->cb3, w->ui->cb4, w->ui->cb5, w->ui->cb6, w->ui->cb51};
            // The check comes before boxes[i] is used. If the table grew beyond these seven boxes,
            // the test would end here in the first round instead of reading past the array.
            QCOMPARE(std::size(boxes), trawlet::kDocumentTypeCount);
            const trawlet::DocumentType& t = trawlet::kDocumentTypes[i];
            QCOMPARE(boxes[i]->text(), QString::fromStdU16String(std::u16string(t.caption)));
            boxes[i]->setChecked(true);
            w->close();
            QFile f(iniPath);
            QVERIFY(f.open(QIODevice::ReadOnly));
            const QString ini = QString::fromUtf8(f.readAll());
            const qsizetype from = ini.indexOf("[DEFAULT_FILETYPE]\n");
            QVERIFY(from >= 0);
            // The section is cut just before the empty line, so its last line loses its line
            // break. That line is the custom one, which is not among the table's keys; the others
            // keep the break the search below needs.
            const QString section = ini.mid(from, ini.indexOf("\n\n", from) - from);
            const QString key = QString::fromLatin1(t.settingsKey.data(), qsizetype(t.settingsKey.size()));
            QVERIFY2(section.contains("\n" + key + "=1\n"), qPrintable(section));
            // Exactly one type line may be set, so a box that also ticked another type or was
            // saved under two keys fails here.
            QCOMPARE(section.count("=1\n"), 1);
        }
    }

    // Section and key names are matched without regard to case. A value that is not an integer
    // gives the default, so "yes" leaves the regular expression box ticked.
    void settingsReadingRules() {
        makeWindow(
            "[other]\nUPPER_OR_LOWER=0\nuseregex=yes\nUsemultithread=0\nnotusehidefile=0\ndef_path=/"
            "x\nstyle=dark.style\n"
            "[Path_History]\nq=/same/dir\nq=/same/dir\n",
            "/from/arg");
        QVERIFY(!w->ui->up_lower->isChecked());
        QVERIFY(w->ui->ZZCheck->isChecked());  // not an integer: the default
        QCOMPARE(w->attachedAction(), w->ui->Go1click);
        QVERIFY(!w->options.notUseHideFile);
        QCOMPARE(w->options.style, QString("dark.style"));
        // The folder given as the program's argument wins over def_path from the file, which was
        // "/x" here.
        QCOMPARE(w->ui->pathedit->text(), QString("/from/arg"));
        int same = 0;
        for (int i = 0; i < w->paths().pathbox->count(); ++i)
            same += w->paths().pathbox->item(i)->text() == "/same/dir";
        // Two entries with the same key and the same folder are both taken. Reading does not drop
        // repeats the way addPathHistory does, and the key name "q" does not matter.
        QCOMPARE(same, 2);
        // An argument of blanks counts as none, so the folder saved in the file is used.
        makeWindow("[OTHER]\ndef_path=/kept\n", "   ");
        QCOMPARE(w->ui->pathedit->text(), QString("/kept"));
    }

    // A settings file saved by hand as UTF-16 is read, not taken for empty and then overwritten.
    void settingsInOtherEncodings_data() {
        QTest::addColumn<QByteArray>("bytes");
        const QString text = "[OTHER]\r\ndef_path=/数据/报告\r\nfindtext=合同,发票\r\nuseregex=0\r\n";
        auto utf16 = [&](bool bigEndian) {
            QByteArray out;
            // U+FEFF is put in front as the byte order mark. It comes out as FE FF in big-endian
            // order and FF FE in little-endian order, which lets a reader tell the two apart.
            for (QChar c : QChar(0xFEFF) + text) {
                const char hi = char(c.unicode() >> 8), lo = char(c.unicode() & 0xFF);
                // The length of 1 has to be given, as hi and lo are single bytes with no
                // terminating zero. Many of the bytes are themselves zero, such as the high byte
                // of "[".
                out += bigEndian ? QByteArray{&hi, 1} + QByteArray{&lo, 1} : QByteArray{&lo, 1} + QByteArray{&hi, 1};
            }
            return out;
        };
        QTest::newRow("UTF-8") << text.toUtf8();
        // EF BB BF is the same mark written in UTF-8. It must not become part of the first line,
        // or the [OTHER] heading would not be recognised.
        QTest::newRow("UTF-8 with mark") << "\xEF\xBB\xBF" + text.toUtf8();
        QTest::newRow("UTF-16 LE with mark") << utf16(false);
        QTest::newRow("UTF-16 BE with mark") << utf16(true);
    }
    void settingsInOtherEncodings() {
        QFETCH(QByteArray, bytes);
        makeWindow(bytes);
        QCOMPARE(w->ui->pathedit->text(), QString("/数据/报告"));
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("合同,发票"));
        QVERIFY(!w->ui->ZZCheck->isChecked());
    }

    // Disk items are never remembered folders.
    void diskItemsNotWritten() {
        makeWindow();
        const int disks = w->paths().pathbox->count();
        QVERIFY(disks >= 1);
        // The path is long enough to pass the rule that drops paths of three characters or fewer,
        // so it is the kind 7 that keeps it out of the file.
        w->paths().addPathItem("/mnt/a-long-mount-point", 7);
        w->close();
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // With nothing to remember, the whole section is left out, heading included.
        QVERIFY(!f.readAll().contains("PATH_HISTORY"));
    }

    void sorting_data() {
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("clicks");
        QTest::addColumn<QStringList>("cells");        // column values, top to bottom
        QTest::addColumn<QStringList>("expectedIds");  // column 0 after the clicks
        const QStringList sizes{"1.00MB", "900B", "2.00KB", "1.50KB"};
        // The sizes are compared as amounts: 900B, 1.50KB, 2.00KB, 1.00MB gives 2, 4, 3, 1.
        // Compared as text, "1.00MB" would come first.
        QTest::newRow("sizes asc") << 2 << 1 << sizes << QStringList{"2", "4", "3", "1"};
        QTest::newRow("sizes desc") << 2 << 2 << sizes << QStringList{"1", "3", "4", "2"};
        // 1023B comes before 1.00KB, so a KB is 1024 bytes. 1.00MB and 1024.00KB are equal and
        // keep their order, 3 before 4.
        QTest::newRow("size units") << 2 << 1 << QStringList{"1.00KB", "1023B", "1.00MB", "1024.00KB"}
                                    << QStringList{"2", "1", "3", "4"};
        const QStringList equal{"b", "a", "b", "a"};
        QTest::newRow("stable asc") << 1 << 1 << equal << QStringList{"2", "4", "1", "3"};
        // Descending is not the ascending result turned round: rows with equal cells keep their
        // order, so the two "b" rows stay 1, 3 and the two "a" rows 2, 4.
        QTest::newRow("stable desc") << 1 << 2 << equal << QStringList{"1", "3", "2", "4"};
        // A cell that is no date goes before the real dates when ascending, and a date without a
        // time is accepted. That gives row 3, then 2023-12-31, then 09:59 and 10:00 of the same
        // day.
        QTest::newRow("dates") << 3 << 1
                               << QStringList{"2024-03-01 10:00", "2023-12-31", "not a date", "2024-03-01 09:59"}
                               << QStringList{"3", "2", "4", "1"};
    }
    void sorting() {
        QFETCH(int, column);
        QFETCH(int, clicks);
        QFETCH(QStringList, cells);
        QFETCH(QStringList, expectedIds);
        makeWindow();
        auto* g = w->ui->sg1;
        g->setRowCount(cells.size());
        for (int r = 0; r < cells.size(); ++r) {
            // The text names the row and column a cell started in, so after sorting a cell that
            // parted from its row can be found. Column 0 and the tested column are then
            // overwritten.
            for (int c = 0; c < 5; ++c) g->setItem(r, c, new QTableWidgetItem(QString("r%1c%2").arg(r).arg(c)));
            g->item(r, 0)->setText(QString::number(r + 1));
            g->item(r, column)->setText(cells[r]);
        }
        for (int i = 0; i < clicks; ++i) w->sg1HeaderClick(column);
        // The leading "::" is needed because the fetched variable named column hides the helper
        // function of the same name.
        QCOMPARE(::column(g, 0), expectedIds);
        // Whole rows move together.
        for (int r = 0; r < g->rowCount(); ++r)
            QCOMPARE(g->item(r, 4)->text(), QString("r%1c4").arg(g->item(r, 0)->text().toInt() - 1));
    }

    void sortNumberColumn() {
        makeWindow();
        auto* g = w->ui->sg1;
        // Column 0 is sorted by value, so 2 comes before 10, which text order would reverse. "x"
        // is no number and goes below -5 when ascending, thus last when descending.
        const QStringList ids{"10", "x", "2", "-5"};
        g->setRowCount(4);
        for (int r = 0; r < 4; ++r) {
            g->setItem(r, 0, new QTableWidgetItem(ids[r]));
            g->setItem(r, 1, new QTableWidgetItem(ids[r]));
        }
        w->sg1HeaderClick(0);
        QCOMPARE(::column(g, 0), QStringList({"x", "-5", "2", "10"}));
        w->sg1HeaderClick(0);
        QCOMPARE(::column(g, 0), QStringList({"10", "2", "-5", "x"}));
        w->sg1HeaderClick(1);  // another header sorts ascending again
        // Column 1 holds the same strings but is sorted as text, where "-" comes before the digits
        // and the letter. The first click on it is ascending although the last sort was
        // descending.
        QCOMPARE(::column(g, 1).first(), QString("-5"));
    }

    void deleteMiddleRow() {
        makeWindow();
        auto* g = w->ui->sg1;
        g->setRowCount(5);
        for (int r = 0; r < 5; ++r) {
            const QString p = tmp.path() + QString("/del/f%1.txt").arg(r + 1);
            writeFile(p, "x");
            g->setItem(r, 0, new QTableWidgetItem(QString::number(r + 1)));
            g->setItem(r, 1, new QTableWidgetItem(p));
            for (int c = 2; c < 5; ++c) g->setItem(r, c, new QTableWidgetItem("v"));
        }
        QString asked;
        w->confirm = [&](const QString& m) {
            asked = m;
            return true;
        };
        g->setCurrentCell(2, 1);
        w->ui->DelFileAct->trigger();
        // The question names the file without its folder. Only its beginning is compared.
        QVERIFY2(asked.startsWith(QString("把文件“f3.txt”移到回收站吗？")), qPrintable(asked));
        QVERIFY(!QFile::exists(tmp.path() + "/del/f3.txt"));
        // The trash lies under the test's directory because initTestCase pointed XDG_DATA_HOME
        // there. Finding the file proves it was moved and not erased.
        QVERIFY(QFile::exists(tmp.path() + "/share/Trash/files/f3.txt"));
        // The rows below the deleted one are numbered again, so f4.txt now has number 3 and there
        // is no gap.
        QCOMPARE(::column(g, 0), QStringList({"1", "2", "3", "4"}));
        QCOMPARE(::column(g, 1).mid(2), QStringList({tmp.path() + "/del/f4.txt", tmp.path() + "/del/f5.txt"}));
        // Cancel keeps file and row; a missing file gives the error box.
        w->confirm = [](const QString&) { return false; };
        g->setCurrentCell(0, 1);
        w->ui->DelFileAct->trigger();
        QVERIFY(QFile::exists(tmp.path() + "/del/f1.txt"));
        QCOMPARE(g->rowCount(), 4);
        // The file is removed behind the window's back while its row stays selected, so the open
        // action must notice that it is gone. The list holds this one message, so neither the
        // deletion nor the refusal showed another.
        QFile::remove(tmp.path() + "/del/f1.txt");
        w->ui->OpenAct->trigger();
        QCOMPARE(messages, QStringList({"error:文件不存在或没有文件被选中！"}));
    }

    // ---------------- preview ----------------

    // One result row for `path` in a fresh window, selected.
    void previewFile(const QString& path, const QString& search, bool regex, bool cs, qint64 headBytes = 0) {
        makeWindow();
        // Zero keeps the window's own limit. The limit and the search settings must be set before
        // the row is selected, because selecting it is what loads the preview.
        if (headBytes) w->preview().headBytes = headBytes;
        w->preview().setSearchSettings(search, regex, cs);
        auto* g = w->ui->sg1;
        g->setRowCount(1);
        g->setItem(0, 0, new QTableWidgetItem("1"));
        g->setItem(0, 1, new QTableWidgetItem(path));
        g->setItem(0, 2, new QTableWidgetItem("1B"));
        // Selecting the cell loads the text and builds the hits before it returns, so callers read
        // the results with no waiting.
        g->setCurrentCell(0, 1);
    }
    // Gives one string per row of the count grid: the term, its number of hits, and which of them
    // is the current one. "cat:3:2" means the second of three; 0 means the current hit is not in
    // this row.
    QStringList countRows() const {
        QStringList out;
        auto* g = w->ui->countGrid;
        for (int r = 0; r < g->rowCount(); ++r)
            out << g->item(r, 0)->text() + ":" + g->item(r, 1)->text() + ":" + g->item(r, 2)->text();
        return out;
    }

    void previewIndex_data() {
        QTest::addColumn<QByteArray>("doc");
        QTest::addColumn<QString>("search");
        QTest::addColumn<bool>("regex");
        QTest::addColumn<bool>("cs");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("label18");
        // Both terms start at position 1 of "xabcx" and overlap. Each still counts as a hit, and
        // the first one, "ab", is current, so the label shows 1/2.
        QTest::newRow("two terms one place")
            << QByteArray("xabcx") << "ab,abc" << false << true << QStringList{"ab:1:1", "abc:1:0"} << "数量(2)"
            << "1/2";
        // The empty piece between the commas keeps its own row with no hits, so the rows still
        // match the pieces of the search text one to one.
        QTest::newRow("empty term") << QByteArray("a b") << "a,,b" << false << true
                                    << QStringList{"a:1:1", ":0:0", "b:1:0"} << "数量(2)"
                                    << "1/2";
        QTest::newRow("case off upper-cases")
            << QByteArray("xAbx ab") << "ab" << false << false << QStringList{"AB:2:1"} << "数量(2)"
            << "1/2";
        // With a regular expression the rows come from the texts matched. With case ignored "Abc"
        // and "abc" share a row that is named after the first match.
        QTest::newRow("regex distinct matches")
            << QByteArray("Abc and abc") << "abc" << true << false << QStringList{"Abc:2:1"} << "数量(2)"
            << "1/2";
        QTest::newRow("no hits") << QByteArray("nothing") << "zz" << false << true << QStringList{"zz:0:0"} << "数量(0)"
                                 << "0/0";
    }
    void previewIndex() {
        QFETCH(QByteArray, doc);
        QFETCH(QString, search);
        QFETCH(bool, regex);
        QFETCH(bool, cs);
        QFETCH(QStringList, rows);
        QFETCH(QString, header);
        QFETCH(QString, label18);
        const QString path = tmp.path() + "/preview/doc.txt";
        writeFile(path, doc);
        previewFile(path, search, regex, cs);
        // The documents here have no line break at their end, and the preview adds one. A text
        // that already ends in one is shown as it is, which checkPreviewFollowsHighlight relies
        // on.
        QCOMPARE(w->ui->Preview->toPlainText(), QString::fromUtf8(doc) + "\n");
        QCOMPARE(countRows(), rows);
        QCOMPARE(w->ui->countGrid->horizontalHeaderItem(1)->text(), header);
        QCOMPARE(w->ui->Label18->text(), label18);
        if (search == "ab,abc") {
            QCOMPARE(w->preview().hitIndex().hitList.size(), size_t(2));
            for (const auto& h : w->preview().hitIndex().hitList) QCOMPARE(h.pos, 1);
        }
    }

    void previewNavigation() {
        const QString path = tmp.path() + "/preview/nav.txt";
        writeFile(path, "cat one\r\ncat two\r\nlast cat\r\n");
        previewFile(path, "cat", false, true);
        QCOMPARE(w->ui->Label18->text(), QString("1/3"));
        w->ui->nextAct1->trigger();
        QCOMPARE(w->ui->Label18->text(), QString("2/3"));
        QCOMPARE(countRows(), QStringList({"cat:3:2"}));
        w->ui->nextAct1->trigger();
        QCOMPARE(w->ui->Label18->text(), QString("3/3"));
        w->ui->nextAct2->trigger();  // caret after the last hit: nothing
        // Hits are counted from 0 here and from 1 in the label, so hit 2 is "3/3". Unlike
        // nextAct1, nextAct2 goes by the caret and does not wrap.
        QCOMPARE(w->preview().currentHit(), 2);
        w->ui->nextAct1->trigger();  // wraps
        QCOMPARE(w->ui->Label18->text(), QString("1/3"));
        w->ui->prevAct1->trigger();  // and back
        QCOMPARE(w->ui->Label18->text(), QString("3/3"));
        QCOMPARE(w->preview().caretTextOffset(),
                 w->preview().hitIndex().hitList[2].pos);  // caret at the start of the hit
        w->ui->prevAct2->trigger();                        // the hit before the caret
        QCOMPARE(w->preview().currentHit(), 1);
        w->ui->nextAct2->trigger();  // previous leaves the caret at the start: the same hit again
        QCOMPARE(w->preview().currentHit(), 1);
        // "当前" double-click cycles through the row's hits, then back to the first.
        w->preview().countGridCellDblClick(0, 2);
        QCOMPARE(w->preview().currentHit(), 2);
        w->preview().countGridCellDblClick(0, 2);
        QCOMPARE(w->preview().currentHit(), 0);
        QCOMPARE(countRows(), QStringList({"cat:3:1"}));
        w->preview().countGridCellDblClick(0, 0);
        QCOMPARE(w->preview().currentHit(), 0);
    }

    // The selection in the memo is the hit, with Chinese, surrogate pairs and CR LF lines before it.
    void previewOffsetsAgree() {
        const QString path = tmp.path() + "/preview/mixed.txt";
        writeFile(path, QString("第一行 中文\r\n😀 emoji 😀x\r\n\r\nlone\rcr and lf\nend 中文😀").toUtf8());
        previewFile(path, "中文,😀,lf,x", false, true);
        const auto& hits = w->preview().hitIndex().hitList;
        // 中文 occurs twice, 😀 three times, lf and x once each, which makes 7. The hits are listed
        // by position, not by term.
        QCOMPARE(int(hits.size()), 7);
        for (size_t i = 0; i < hits.size(); ++i) {
            if (i) w->ui->nextAct1->trigger();
            QCOMPARE(w->preview().currentHit(), int(i));
            // The selection is compared with the text of the hit, so an offset that is off by one,
            // from a CR LF or a pair of surrogates counted wrongly, selects other characters and
            // fails.
            QCOMPARE(w->ui->Preview->textCursor().selectedText(), QString::fromStdU16String(hits[i].text));
        }
    }

    void previewLoadsHundredLines() {
        QByteArray hundred, more;
        for (int i = 0; i < 100; ++i) hundred += "line " + QByteArray::number(i) + "\n";
        more = hundred + "the far word\n";
        writeFile(tmp.path() + "/preview/100.txt", hundred);
        writeFile(tmp.path() + "/preview/101.txt", more);
        previewFile(tmp.path() + "/preview/100.txt", "line", false, true);
        // Lines are counted from 0, so 99 is the hundredth line and the whole file fits into the
        // first portion.
        QCOMPARE(w->preview().loadedLine(), 99);
        QCOMPARE(w->ui->Preview->document()->blockCount(), 101);  // and the empty last one
        previewFile(tmp.path() + "/preview/101.txt", "far", false, true);
        QCOMPARE(w->preview().previewLineCount(), 101);
        // The one hit is on line 101: the lines up to it are appended and it is selected.
        QCOMPARE(w->preview().loadedLine(), 100);
        QCOMPARE(w->ui->Preview->textCursor().selectedText(), QString("far"));
        w->ui->nextAct1->trigger();  // wraps onto itself
        QCOMPARE(w->ui->Preview->textCursor().selectedText(), QString("far"));
    }

    // A plain-text file over the preview limit shows its head only, never a character cut in two.
    void previewHugeTextShowsHead() {
        const QString path = tmp.path() + "/preview/big.txt";
        writeFile(path, QString("甲乙丙丁戊\nfar word\n").toUtf8());
        // A character takes three bytes here, so 甲乙丙 fills nine and the tenth is the first byte of
        // 丁. The cut must move back to nine, and the preview adds its line break.
        previewFile(path, "丙,far", false, true, 10);  // 10 bytes end inside 丁
        QCOMPARE(w->ui->Preview->toPlainText(), QString("甲乙丙\n"));
        // The counts cover the shown head only: "far" is in the file but past the cut, so it has
        // no hits here. With the larger limit below it has one.
        QCOMPARE(countRows(), QStringList({"丙:1:1", "far:0:0"}));
        QVERIFY2(w->status().file->text().startsWith(path + "（文件过大，预览只显示前"),
                 qPrintable(w->status().file->text()));
        previewFile(path, "丙,far", false, true, 1000);  // within the limit: the whole text
        QCOMPARE(countRows(), QStringList({"丙:1:1", "far:1:0"}));
        QCOMPARE(w->status().file->text(), path);
    }

    // A PDF row chosen during a run is read then (our engine reads beside the workers):
    // the preview shows that file, never the one before it, and does not wait for the end.
    void pdfRowDuringRunShownAtOnce() {
        const QString path = tmp.path() + "/preview/x.txt";
        writeFile(path, "alpha");
        previewFile(path, "alpha", false, true);
        QCOMPARE(countRows(), QStringList({"alpha:1:1"}));
        const QString pdf = tmp.path() + "/preview/y.pdf";
        QVERIFY(QFile::copy(TRAWLET_CORPUS_DIR "/pdf/forensics_a-text.pdf", pdf));
        auto* g = w->ui->sg1;
        g->setRowCount(2);
        g->setItem(1, 1, new QTableWidgetItem(pdf));
        // Clearing the flag alone makes the window take a run for active. No worker exists, so the
        // test does not depend on timing.
        w->run().searchStopped = false;  // as while a run is active
        g->setCurrentCell(1, 1);
        QCOMPARE(g->currentRow(), 1);
        QCOMPARE(w->status().file->text(), pdf);
        QVERIFY2(w->ui->Preview->toPlainText().contains("This is the second page."),
                 qPrintable(w->ui->Preview->toPlainText().left(200)));
        // The term is not in this PDF, so a count of zero shows that the hits were built anew and
        // are not left from x.txt.
        QCOMPARE(countRows(), QStringList({"alpha:0:0"}));
        QCOMPARE(w->ui->Preview->placeholderText(), QString());
        // Put back before cleanup destroys the window, since there is no worker that would ever
        // end this pretended run.
        w->run().searchStopped = true;
    }

    void ctrlFOpensFindDialog() {
        makeWindow();
        // The dialog does not exist until Ctrl+F is pressed for the first time. After being hidden
        // it must be shown again as the same object, not built a second time.
        QVERIFY(!w->preview().findDialog());
        QTest::keyClick(w->ui->Preview, Qt::Key_F, Qt::ControlModifier);
#ifdef TRAWLET_HAVE_DIALOGS
        QVERIFY(w->preview().findDialog());
        QVERIFY(w->preview().findDialog()->isVisible());
        QDialog* first = w->preview().findDialog();
        w->preview().findDialog()->hide();
        QTest::keyClick(w->ui->Preview, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(w->preview().findDialog(), first);
#else
        QSKIP("find dialog not built");
#endif
    }

    // ---------------- search box ----------------

    void contextMenuOrder() {
        makeWindow();
        QStringList texts;
        for (QAction* a : w->searchBox().Popup_FindEdit->actions()) texts << (a->isSeparator() ? "-" : a->text());
        QCOMPARE(texts, QStringList({"复制", "剪切", "粘贴", "粘贴并搜索", "-", "全选", "清空", "撤销", "恢复", "-",
                                     "编辑历史记录"}));
    }

    void historyPopupDoubleClicks_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<QStringList>("left");
        // The history runs c, b, a from the newest, and the popup puts 清空 above it.
        // Double-clicking row 0 empties the history, row 1 removes c and row 2 removes b.
        QTest::newRow("清空") << 0 << QStringList{};
        QTest::newRow("third entry") << 2 << QStringList{"c", "a"};
        QTest::newRow("second entry") << 1 << QStringList{"b", "a"};
    }
    void historyPopupDoubleClicks() {
        QFETCH(int, row);
        QFETCH(QStringList, left);
        makeWindow();
        for (const char* t : {"a", "b", "c"}) w->searchBox().addFindHistory(t);
        w->ui->findtxtEdit->setEditText("typed");
        w->searchBox().EditHistoryAct->trigger();
        QVERIFY(w->searchBox().findPopup->isVisible());
        QCOMPARE(w->searchBox().findbox->count(), 4);
        QCOMPARE(w->searchBox().findbox->item(0)->text(), QString("清空"));
        w->searchBox().findbox->setCurrentRow(row);
        w->searchBox().findboxDblClick();
        QStringList items;
        for (int i = 0; i < w->ui->findtxtEdit->count(); ++i) items << w->ui->findtxtEdit->itemText(i);
        QCOMPARE(items, left);
        QVERIFY(!w->searchBox().findPopup->isVisible());
        // Editing the history must not touch the text being typed, even when its entries are
        // removed.
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("typed"));
    }

    void undoAndRedo() {
        makeWindow();
        // Called directly in place of opening the menu; it brings the enabled state of the entries
        // up to date. It is called again after the undo for the same reason.
        w->searchBox().Popup_FindEditPopup();
        QVERIFY(!w->searchBox().RedoAct->isEnabled());  // fresh start
        QLineEdit* e = w->ui->findtxtEdit->lineEdit();
        w->searchBox().UndoAct->trigger();  // nothing to undo: nothing pushed
        QVERIFY(w->searchBox().redoStack().isEmpty());
        QTest::keyClicks(e, "abc");
        // One undo takes back the whole of "abc", because a line edit joins characters typed one
        // after another into one step. The text from before the undo goes onto the redo stack.
        w->searchBox().UndoAct->trigger();
        QCOMPARE(e->text(), QString());
        QCOMPARE(w->searchBox().redoStack(), QStringList({"abc"}));
        w->searchBox().Popup_FindEditPopup();
        QVERIFY(w->searchBox().RedoAct->isEnabled());
        w->searchBox().RedoAct->trigger();
        QCOMPARE(e->text(), QString("abc"));
        // Redo puts the text back with the caret at its end and takes the entry off the stack, so
        // typing can go on where it stopped.
        QCOMPARE(e->cursorPosition(), 3);
        QVERIFY(w->searchBox().redoStack().isEmpty());
    }

    // "粘贴并搜索" runs five workers even with 多线程 off; Enter runs one even with it on.
    void pasteAndSearchWorkers() {
        makeWindow();
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->usethreadcheck->setChecked(false);
        QApplication::clipboard()->setText("hello");
        w->searchBox().PasteAndFindAct->trigger();
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("hello"));
        waitRunEnd();
        QCOMPARE(w->lastRunWorkers(), 5);
        w->ui->usethreadcheck->setChecked(true);
        QTest::keyClick(w->ui->findtxtEdit->lineEdit(), Qt::Key_Enter);
        waitRunEnd();
        QCOMPARE(w->lastRunWorkers(), 1);
    }

    // ---------------- list files ----------------

    void listSaveAndLoad() {
        makeWindow();
        w->savelistClick();
        QCOMPARE(messages, QStringList({"没有可保存的列表"}));
        messages.clear();
        setTextSearch("hello,again");
        w->goRun(1);
        waitRunEnd();
        const int rows = w->ui->sg1->rowCount();
        // A comma separates alternatives: a.txt holds only "hello" and is still found. The exact
        // number varies, as b.txt matches too once onlyListRetestsListedFiles has rewritten it.
        QVERIFY(rows >= 2);
        w->sg1HeaderClick(1);
        w->sg1HeaderClick(1);  // descending: saved in this order
        const QStringList paths = column(w->ui->sg1, 1);
        QString proposed;
        const QString listPath = tmp.path() + "/list.TXT";
        w->lists().chooseSaveFile = [&](const QString& p) {
            proposed = p;
            return listPath;
        };
        w->savelistClick();
        // The comma between the terms becomes "_" in the proposed file name.
        QCOMPARE(proposed, QString("包含hello_again的文件列表.TXT"));
        QVERIFY(QFile::exists(listPath));

        // A new window without settings makes sure that the terms, the plain-text search and the
        // order of the rows can only have come from the list file. ZZCheck would be ticked by
        // default.
        makeWindow();
        w->lists().chooseOpenFile = [&] { return listPath; };
        w->loadlistClick();
        QVERIFY(messages.isEmpty());
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("hello,again"));
        QVERIFY(!w->ui->ZZCheck->isChecked());
        QVERIFY(!w->preview().regex());
        QCOMPARE(column(w->ui->sg1, 1), paths);
        QStringList numbers;
        for (int i = 1; i <= rows; ++i) numbers << QString::number(i);
        // The rows are numbered from 1 in the order of the file; the numbers they had before
        // saving are not kept.
        QCOMPARE(column(w->ui->sg1, 0), numbers);
        QCOMPARE(w->ui->Preview->toPlainText(), QString());  // loading selects nothing
        w->ui->sg1->setCurrentCell(1, 1);                    // the old search's hits in the preview
        QVERIFY(w->preview().hitIndex().total() > 0);
    }

    // The save button's own dialog: the proposed name, the type switch turning it into
    // a CSV name, and a file of that type written where the dialog said.
    void listSaveDialogSwitchesType() {
        makeWindow();
        setTextSearch("hello,again");
        w->goRun(1);
        waitRunEnd();
        QVERIFY(w->ui->sg1->rowCount() >= 2);
        QString proposed, switched;
        bool sawDialog = false;
        // Queued before the click, because the click opens a modal dialog and does not return
        // until it is closed. The timer then fires inside the dialog's own event loop.
        QTimer::singleShot(0, this, [&] {
            auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!d) return;
            sawDialog = true;
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            auto* types = d->findChild<QComboBox*>("fileTypeCombo");
            // The dialog has to be closed on this way out too, or the click below would never
            // return.
            if (!edit || !types) return d->reject();
            proposed = edit->text();
            types->setFocus();
            QTest::keyClick(types, Qt::Key_Down);  // the second type: CSV
            switched = edit->text();
            // The name is given without an ending; the dialog must add the one of the chosen type,
            // which makes it chosen.CSV.
            edit->setText(tmp.path() + "/chosen");
            QTest::keyClick(edit, Qt::Key_Return);
        });
        QTest::mouseClick(w->ui->savelist, Qt::LeftButton);
        QVERIFY(sawDialog);
        QCOMPARE(proposed, QString("包含hello_again的文件列表.TXT"));
        QCOMPARE(switched, QString("包含hello_again的文件列表.CSV"));
        QVERIFY(QFile::exists(tmp.path() + "/chosen.CSV"));
        QVERIFY(messages.isEmpty());
    }

    // With 建立并使用文件缓存 and no cache yet, the run builds it first, then selects from it.
    void runBuildsAndUsesCache() {
        makeWindow();
        QFile::remove(tmp.path() + "/CacheFiles.lst");
        // The cache is built over the test's documents only, so the real disks of the machine are
        // not walked.
        w->cache().volumes = {folder().toStdU16String()};
        w->ui->preciseRadio->setChecked(true);
        w->ui->UsecacheCheck->setChecked(true);
        // The cache covers all of folder(), the search only its sub folder. a.txt holds the word
        // as well, so finding c.txt alone shows that the path narrows what is taken from the
        // cache.
        w->ui->pathedit->setText(folder() + "/sub");
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        w->goRun(1);
        waitRunEnd();
        // The builder is waited for separately from the run, before its ready flag and the cache
        // file are looked at.
        w->cache().waitBuild();
        QVERIFY(w->cache().cacheReady.load());
        QCOMPARE(column(w->ui->sg1, 1), QStringList({folder() + "/sub/c.txt"}));
        QVERIFY(QFile::exists(tmp.path() + "/CacheFiles.lst"));
        QVERIFY(w->ui->Go1click->isEnabled());
        QVERIFY(w->cachePanel().Panel4->isHidden());
    }

    // The styles beside the program are listed; choosing one styles the application and is remembered.
    void styleSwitching() {
        makeWindow();
        // Sorted by name, since the box must offer the styles in that order with the file name as
        // the data of each entry.
        const QStringList files =
            QDir(QCoreApplication::applicationDirPath() + "/styles").entryList({"*.style"}, QDir::Files, QDir::Name);
        QStringList items;
        for (int i = 0; i < w->ui->styleBox->count(); ++i) items << w->ui->styleBox->itemData(i).toString();
        QCOMPARE(items, files);
        QCOMPARE(w->ui->styleBox->currentIndex(), -1);
        if (files.isEmpty()) QSKIP("no styles beside the test program");
        w->ui->styleBox->setCurrentIndex(0);
        w->styleBoxChange(files[0]);
#ifdef TRAWLET_HAVE_DIALOGS
        QVERIFY(!qApp->styleSheet().isEmpty());
#endif
        w->close();
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        // The style line stands last in [OTHER], right before the layout. It is written only when
        // a style was chosen; the file expected in settingsFileWrittenAtClose has none.
        QVERIFY(written.contains("notusehidefile=1\ntextcache=1\ntextcache_limit_mb=1024\nstyle=" + files[0].toUtf8() +
                                 "\n\n[WINDOW]\n"));
        makeWindow(written);  // comes back selected
        QCOMPARE(w->ui->styleBox->currentData().toString(), files[0]);
        // The style sheet belongs to the application and not to the window, so it would stay in
        // force for the tests after this one.
        qApp->setStyleSheet(QString());
    }

    // The file-manager entries start the real program with the clicked folder as
    // its first argument: run the Nautilus script and the desktop entries' Exec
    // line on a copy of the program, close it, and read what its path box held.
    void fileManagerEntryStartsProgram() {
#ifdef TRAWLET_HAVE_DIALOGS
        const QString bin = QStringLiteral(TRAWLET_SHIPPED_DIR);
        if (!QFile::exists(bin + "/trawlet")) QSKIP("trawlet not built");
        const QString app = tmp.path() + "/app";
        QDir().mkpath(app);
        // QFile::copy does not overwrite, so an earlier copy has to go first. The program runs
        // from its own folder because its trawlet.ini is read and written beside it.
        QFile::remove(app + "/trawlet");
        QVERIFY(QFile::copy(bin + "/trawlet", app + "/trawlet"));
        QFile::copy(bin + "/libquillon.so", app + "/libquillon.so");
        QFile(app + "/trawlet").setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString dataHome = tmp.path() + "/share";
        trawlet::shell::addContextMenu((app + "/trawlet").toStdString(), dataHome.toStdString());
        // Spaces and quotes try the quoting in the script and in the Exec line, and ";" is the
        // character that divides folders in the path box. The folder must still arrive as one.
        const QString target = tmp.path() + "/a folder; with \"quotes\"";
        QDir().mkpath(target);

        QString script, exec;
        for (const std::string& f : trawlet::shell::entryFiles(dataHome.toStdString())) {
            const QString path = QString::fromStdString(f);
            if (path.contains("nautilus")) script = path;
            QFile e(path);
            if (path.endsWith(".desktop") && e.open(QIODevice::ReadOnly))
                for (const QByteArray& line : e.readAll().split('\n'))
                    if (line.startsWith("Exec=")) exec = QString::fromUtf8(line.mid(5));
        }
        QVERIFY(!script.isEmpty());
        QVERIFY(exec.endsWith(" %f"));

        auto runAndRead = [&](const QString& program, const QStringList& args) -> QString {
            // An old settings file would let a def_path from an earlier start pass for the result
            // of this one.
            QFile::remove(app + "/trawlet.ini");
            QProcess p;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert("QT_QPA_PLATFORM", "offscreen");
            // If the tests were themselves started from Nautilus, this variable would be inherited
            // and could name other files. Without it the script has to use its argument.
            env.remove("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS");
            p.setProcessEnvironment(env);
            p.start(program, args);
            if (!p.waitForStarted()) return "not started";
            // The program closes on SIGTERM once its handler is in place (SigCgt bit 15).
            QString status;
            // At most 3000 rounds of 10 ms, so about 30 seconds. A SIGTERM sent before the handler
            // is in place would end the program at once, with no settings written.
            for (int i = 0; i < 3000; ++i) {
                QFile st(QString("/proc/%1/status").arg(p.processId()));
                if (st.open(QIODevice::ReadOnly)) {
                    // SigCgt is a hexadecimal mask of the signals with a handler, where signal n
                    // has bit n-1. SIGTERM is 15, so its bit is 1 << 14, which is 0x4000.
                    for (const QByteArray& l : st.readAll().split('\n'))
                        if (l.startsWith("SigCgt:") && (l.mid(7).trimmed().toULongLong(nullptr, 16) & (1ull << 14)))
                            status = "ready";
                }
                // A program that has already ended will never become ready, so the loop stops then
                // and does not use up its whole time.
                if (!status.isEmpty() || p.state() != QProcess::Running) break;
                QTest::qWait(10);
            }
            if (status.isEmpty()) return "never ready";
            ::kill(pid_t(p.processId()), SIGTERM);
            if (!p.waitForFinished(30000)) return "did not end";
            QFile ini(app + "/trawlet.ini");
            if (!ini.open(QIODevice::ReadOnly)) return "no settings written";
            for (const QByteArray& l : ini.readAll().split('\n'))
                if (l.startsWith("def_path=")) return QString::fromUtf8(l.mid(9));
            return "no def_path";
        };
        // The script is run through sh with the folder as its argument, and the folder that comes
        // back must be the same character for character.
        QCOMPARE(runAndRead("/bin/sh", {script, target}), target);
        // The desktop entries' Exec line: one quoted program, then the folder for %f.
        QString program = exec.left(exec.size() - 3);
        QVERIFY(program.startsWith('"') && program.endsWith('"'));
        // Takes off the outer quotes and undoes the backslash escapes that an Exec line uses
        // inside them, so that the plain program path can be compared and started.
        program = program.mid(1, program.size() - 2)
                      .replace("\\\\", "\\")
                      .replace("\\\"", "\"")
                      .replace("\\$", "$")
                      .replace("\\`", "`");
        QCOMPARE(program, app + "/trawlet");
        QCOMPARE(runAndRead(program, {target}), target);
#else
        QSKIP("file-manager entries not built");
#endif
    }

    // ---------------- as a person uses it: input through the application ----------------

private:
    // The window shown and active, `size` if given, the keyboard focus where the program puts it.
    void showActive(QSize size = {}) {
        // A default QSize is -1 by -1 and so not valid; the window then keeps the size it chose
        // itself.
        if (size.isValid()) w->resize(size);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    // Moves the keyboard focus away and back by clicking, as a person does before typing.
    void clickIntoSearchBox() {
        // The search box has the focus when the window opens, so a click on it alone would prove
        // nothing. The focus is first moved to the path box.
        desktop::click(w->ui->pathedit);
        QCOMPARE(QApplication::focusWidget(), w->ui->pathedit);
        desktop::click(w->ui->findtxtEdit->lineEdit());
        QVERIFY(QApplication::focusWidget() == w->ui->findtxtEdit ||
                QApplication::focusWidget() == w->ui->findtxtEdit->lineEdit());
    }

    void clickRow(int row) {
        auto* g = w->ui->sg1;
        // The row is scrolled into view first, as the click goes to a position on the viewport and
        // would miss a row lying outside it.
        g->scrollToItem(g->item(row, 1));
        desktop::click(g->viewport(), g->visualItemRect(g->item(row, 1)).center());
    }
    void clickHeader(int column) {
        auto* h = w->ui->sg1->horizontalHeader();
        // The middle of the section is clicked, since near its edges a header takes the mouse for
        // resizing. The position already allows for sideways scrolling.
        desktop::click(h->viewport(),
                       QPoint(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2));
    }
    // Gives -1 when the path is not in the grid, so a missing file fails a comparison with a row
    // number.
    int rowOf(const QString& path) const { return int(column(w->ui->sg1, 1).indexOf(path)); }
    QString currentPath() const {
        auto* g = w->ui->sg1;
        // Empty when no row is current or the row has no path cell, which lets callers tell
        // "nothing highlighted" from a wrong file.
        return g->currentRow() >= 0 && g->item(g->currentRow(), 1) ? g->item(g->currentRow(), 1)->text() : QString();
    }
    static QString fileText(const QString& path) {
        QFile f(path);
        // A file that cannot be opened gives a text no test document holds, so the comparison
        // fails visibly and does not match an empty preview.
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString("(unreadable)");
    }
    // The preview shows the file of the highlighted row, and the status bar names it.
    void checkPreviewFollowsHighlight() {
        const QString p = currentPath();
        QVERIFY(!p.isEmpty());
        QCOMPARE(w->status().file->text(), p);
        // Holds for short files that end in a line break: a missing one would be added by the
        // preview, and a long text is loaded in portions.
        QCOMPARE(w->ui->Preview->toPlainText(), fileText(p));
    }

    // Types into the search box and presses Enter; runs until the search has ended.
    void typeAndEnter(const QString& typed, Qt::Key enter) {
        clickIntoSearchBox();
        QVERIFY(desktop::type(typed));
        QVERIFY(desktop::key(enter));
        // A search over a small folder may be over by now, so a finished run with one worker
        // counts too. This needs a window that has not run before. Callers test currentTestFailed,
        // as a failed check leaves only this helper.
        QVERIFY2(w->isRunning() || w->lastRunWorkers() == 1, "Enter started no search");
        waitRunEnd();
    }

    // A right click on the highlighted row, then a click on the menu entry `text`.
    void chooseFromGridMenu(const QString& text) {
        auto* g = w->ui->sg1;
        bool chosen = false;
        // Queued before the right click, because the menu may keep that click from returning while
        // it is open. The timer then finds the menu as the active popup.
        QTimer::singleShot(0, this, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            for (QAction* a : menu->actions())
                if (a->text() == text) {
                    desktop::click(menu, menu->actionGeometry(a).center());
                    chosen = true;
                }
            // Without the entry the menu is closed, so the test goes on and fails at the check
            // below instead of hanging in the open menu.
            if (!chosen) menu->close();
        });
        desktop::click(g->viewport(), g->visualItemRect(g->item(g->currentRow(), 1)).center(), Qt::RightButton);
        QTRY_VERIFY(chosen);
    }

private slots:
    // Enter starts the search for exactly what was typed, with history entries that
    // begin with it (a drop-down may list them; the box must not complete inline).
    void typedTextAndEnterSearchExactly_data() {
        QTest::addColumn<QStringList>("history");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("enter");
        QTest::addColumn<QString>("searched");
        QTest::addColumn<QStringList>("found");  // file names
        QTest::newRow("Return") << QStringList() << " hello " << int(Qt::Key_Return) << "hello"
                                << QStringList{"a.txt", "c.txt"};
        QTest::newRow("keypad Enter") << QStringList() << "hello" << int(Qt::Key_Enter) << "hello"
                                      << QStringList{"a.txt", "c.txt"};
        QTest::newRow("history starts with it") << QStringList{"hello,nothing", "help"} << "hello"
                                                << int(Qt::Key_Return) << "hello" << QStringList{"a.txt", "c.txt"};
        // No document holds this text, so no rows are expected. The case is about the search text:
        // it must stay 孙子 although both entries begin with it.
        QTest::newRow("Chinese with history")
            << QStringList{"孙子,Lorem", "孙子兵法"} << "孙子" << int(Qt::Key_Return) << "孙子" << QStringList();
        // "not" is the beginning of the only entry. Completed inline it would search for
        // "nothing,hello" and find more; as typed it finds just b.txt through "nothing".
        QTest::newRow("an entry longer than it")
            << QStringList{"nothing,hello"} << "not" << int(Qt::Key_Return) << "not" << QStringList{"b.txt"};
    }
    void typedTextAndEnterSearchExactly() {
        QFETCH(QStringList, history);
        QFETCH(QString, typed);
        QFETCH(int, enter);
        QFETCH(QString, searched);
        QFETCH(QStringList, found);
        QByteArray ini = "[FIND_HISTORY]\n";
        for (int i = 0; i < history.size(); ++i)
            ini += "find" + QByteArray::number(i) + "=" + history[i].toUtf8() + "\n";
        makeWindow(ini);
        QCOMPARE(w->ui->findtxtEdit->count(), int(history.size()));
        // The search box is emptied while the other settings are made, so that its text at Enter
        // comes from the typed keys alone.
        setTextSearch(QString());
        showActive();
        typeAndEnter(typed, Qt::Key(enter));
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->lastRunWorkers(), 1);
        // The text handed to the preview is compared as well as the box, since that is what the
        // hits are looked up with.
        QCOMPARE(w->preview().searchText(), searched);
        QCOMPARE(w->ui->findtxtEdit->currentText(), searched);
        QStringList names;
        for (const QString& p : column(w->ui->sg1, 1)) names << QFileInfo(p).fileName();
        names.sort();
        QCOMPARE(names, found);
        QVERIFY(messages.isEmpty());
    }

    // The first hit is selected and in view even when it lies past the lines loaded at first.
    void firstHitShownBeyondFirstLines() {
        const QString dir = tmp.path() + "/far";
        QByteArray text;
        // A "Patch" line is written where i is above 100 and a multiple of 40: 120, 160, 200, 240
        // and 280. That makes five hits, the first being 8.2.1120, and none in the first hundred
        // lines.
        for (int i = 1; i <= 300; ++i)
            text += (i > 100 && i % 40 == 0 ? "Patch 8.2." + QByteArray::number(1000 + i) + " fixed"
                                            : "line " + QByteArray::number(i)) +
                    "\n";
        writeFile(dir + "/version.txt", text);
        makeWindow();
        setTextSearch(QString());
        w->ui->pathedit->setText(dir);
        w->ui->ZZCheck->setChecked(true);
        w->ui->up_lower->setChecked(true);
        showActive(QSize(1000, 700));
        typeAndEnter("Patch 8\\.2\\.\\d+", Qt::Key_Return);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        clickRow(0);
        QCOMPARE(w->ui->Label18->text(), QString("1/5"));
        auto* p = w->ui->Preview;
        QCOMPARE(p->textCursor().selectedText(), QString("Patch 8.2.1120"));
        // Tried repeatedly, because scrolling to the caret may need further events after the
        // selection has changed.
        QTRY_VERIFY(p->viewport()->rect().contains(p->cursorRect()));
        desktop::click(w->ui->nextBtn1);
        QCOMPARE(w->ui->Label18->text(), QString("2/5"));
        QCOMPARE(p->textCursor().selectedText(), QString("Patch 8.2.1160"));
        QTRY_VERIFY(p->viewport()->rect().contains(p->cursorRect()));
    }

    // After a sort the highlight stays on the file the preview shows.
    void sortKeepsHighlightOnPreviewedFile() {
        makeWindow();
        setTextSearch(QString());
        showActive();
        typeAndEnter("hello", Qt::Key_Return);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->ui->sg1->rowCount(), 2);
        const QString a = folder() + "/a.txt";
        clickHeader(1);  // ascending: a.txt first
        QCOMPARE(rowOf(a), 0);
        clickRow(0);
        checkPreviewFollowsHighlight();
        QCOMPARE(currentPath(), a);
        clickHeader(1);  // descending: a.txt moves down
        QCOMPARE(rowOf(a), 1);
        QCOMPARE(currentPath(), a);
        checkPreviewFollowsHighlight();
        // Which row a.txt gets here depends on the order it was found in, so only the highlighted
        // path is checked and not its position.
        clickHeader(0);  // by number
        QCOMPARE(currentPath(), a);
        checkPreviewFollowsHighlight();
    }

    // Deleting the highlighted file from the grid's menu moves the highlight, the preview
    // and the status bar to the next row (the one above when the last row went); deleting
    // the only row leaves them empty.
    void deleteMovesPreviewOn() {
        const QString dir = tmp.path() + "/deleting";
        for (const char* n : {"one.txt", "two.txt", "three.txt", "four.txt"})
            writeFile(dir + "/" + n, QByteArray("hello from ") + n + "\n");
        makeWindow();
        setTextSearch(QString());
        w->ui->pathedit->setText(dir);
        showActive();
        typeAndEnter("hello", Qt::Key_Return);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->ui->sg1->rowCount(), 4);
        clickHeader(1);  // four, one, three, two
        // The rows shift after a step. Deleting row 1 of four, one, three, two brings "three" into
        // its place; "two" is then the last, so the highlight goes up to "three"; deleting "four"
        // leaves "three" alone, and after that nothing.
        const struct {
            int click;
            const char* deleted;
            const char* next;
        } steps[] = {{1, "one.txt", "three.txt"},
                     {2, "two.txt", "three.txt"},
                     {0, "four.txt", "three.txt"},
                     {0, "three.txt", ""}};
        int left = 4;
        for (const auto& step : steps) {
            clickRow(step.click);
            checkPreviewFollowsHighlight();
            const QString deleted = currentPath();
            QCOMPARE(deleted, dir + "/" + step.deleted);
            // The question before deleting is answered with yes by the hook from makeWindow, so
            // the file is gone when this returns.
            chooseFromGridMenu(QStringLiteral("删除文件"));
            QVERIFY(!QFile::exists(deleted));
            QCOMPARE(w->ui->sg1->rowCount(), --left);
            QVERIFY(!column(w->ui->sg1, 1).contains(deleted));
            QVERIFY(w->status().file->text() != deleted);
            if (left > 0) {
                QCOMPARE(currentPath(), dir + "/" + step.next);
                checkPreviewFollowsHighlight();
            } else {
                QCOMPARE(w->status().file->text(), QString());
                QCOMPARE(w->ui->Preview->toPlainText(), QString());
                QCOMPARE(w->ui->Label18->text(), QString("0/0"));
            }
        }
    }
    // A long path in the status bar leaves the window at the size the user gave it.
    void longPathKeepsWindowSize() {
        QString dir = tmp.path() + "/long";
        const QString parts[] = {QString("很长的文件夹名称").repeated(8), QString("Очень длинная папка ").repeated(6),
                                 QString("a very long folder name ").repeated(6)};
        // Nested folders are added until the path has 700 characters. A single name has to stay
        // below the usual limit of 255 bytes: the Russian one, the longest, takes 37 * 6 = 222 in
        // UTF-8.
        for (int i = 0; dir.size() < 700; ++i) dir += "/" + parts[i % 3];
        writeFile(dir + "/hello.txt", "hello\n");
        makeWindow();
        setTextSearch(QString());
        w->ui->pathedit->setText(tmp.path() + "/long");
        showActive(QSize(1200, 700));
        typeAndEnter("hello", Qt::Key_Return);
        if (QTest::currentTestFailed()) return;
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        clickRow(0);
        // text() gives the whole path even while the label paints it shortened, so other code may
        // go on reading the file name from the label.
        QVERIFY(w->status().file->text().size() >= 700);
        QCOMPARE(w->status().file->text(), dir + "/hello.txt");
        // The layout reacts to the longer text through events, so the width is measured after they
        // are handled; before that a growing window would go unnoticed.
        QApplication::processEvents();
        QCOMPARE(w->width(), 1200);
        QVERIFY2(w->minimumSizeHint().width() <= 1200, qPrintable(QString::number(w->minimumSizeHint().width())));
        QVERIFY(w->status().file->width() < w->width());
        // Shown shortened in the middle, the file name kept; whole in the tooltip.
        auto* label = dynamic_cast<ElidedLabel*>(w->status().file);
        QVERIFY(label);
        // U+2026 is the ellipsis. It must stand before the file name, which remains readable at
        // the end.
        QVERIFY2(label->shownText().contains(QChar(0x2026)) && label->shownText().endsWith("/hello.txt"),
                 qPrintable(label->shownText()));
        const QPoint at(5, w->status().file->height() / 2);
        // The tooltip event is built and sent to the label directly, so the test need not move the
        // pointer and wait for the delay.
        QHelpEvent hover(QEvent::ToolTip, at, w->status().file->mapToGlobal(at));
        QApplication::sendEvent(w->status().file, &hover);
        QCOMPARE(QToolTip::text(), dir + "/hello.txt");
    }

    // On a small screen and maximised on a large one, every result column lies inside the grid and the
    // size and date cells show their whole text.
    void allColumnsVisible_data() {
        QTest::addColumn<QSize>("size");
        // The default size is the screen's; this one is as wide as a 1024x768 screen leaves it.
        QTest::newRow("1024 screen") << QSize(1008, 700);
        QTest::newRow("1600 wide") << QSize(1600, 900);
    }
    void allColumnsVisible() {
        QFETCH(QSize, size);
        makeWindow();
        // 1280x760 at most: on a smaller screen the window opens within it.
        QVERIFY(w->width() <= 1280 && w->height() <= 760);
        setTextSearch(QString());
        showActive(size);
        typeAndEnter("hello", Qt::Key_Return);
        if (QTest::currentTestFailed()) return;
        auto* g = w->ui->sg1;
        QCOMPARE(g->rowCount(), 2);
        QApplication::processEvents();
        // The viewport's width leaves out a vertical scroll bar, so a column hidden behind one
        // would fail as well.
        const int room = g->viewport()->width();
        for (int c = 0; c < 5; ++c) {
            // One row is enough for the positions, as the cells of a column share its left edge
            // and width.
            const QRect r = g->visualItemRect(g->item(0, c));
            QVERIFY2(r.left() >= 0 && r.right() < room,
                     qPrintable(QString("column %1 at %2..%3 of %4").arg(c).arg(r.left()).arg(r.right()).arg(room)));
            if (c >= 2) {
                // The text's own width plus 8 pixels must fit. Only columns 2 to 4 are held to
                // this; a long path in column 1 may be cut short.
                const int need = g->fontMetrics().horizontalAdvance(g->item(0, c)->text()) + 8;
                QVERIFY2(r.width() >= need, qPrintable(QString("column %1: %2 < %3").arg(c).arg(r.width()).arg(need)));
            }
        }
    }
};

// Provides main with a QApplication, which the widgets need. The .moc file is included because the
// class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
