// The keys, drops and focus of the window as a person uses them: keys to the focus
// widget through the application, clicks to the widget under the pointer, drags
// delivered to the window as the window system delivers them.
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSplitter>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QUrl>
#include <memory>

#include "desktop_input.h"
#include "main/ui/list_files.h"
#include "main/ui/main_window.h"
#include "main/ui/path_popup.h"
#include "main/ui/preview_pane.h"
#include "main/ui/status_line.h"
#include "ui_TsearchForm.h"
#include "window_test_helpers.h"

class WindowKeysTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<TsearchForm> w;
    QString iniPath;
    QStringList opened, asked, messages;

    QString folder() const { return tmp.path() + "/docs"; }

    void makeWindow(const QByteArray& ini = {}) {
        w.reset();
        iniPath = tmp.path() + "/trawlet.ini";
        QFile::remove(iniPath);
        if (!ini.isEmpty()) writeFile(iniPath, ini);
        w = std::make_unique<TsearchForm>(iniPath);
        opened.clear();
        asked.clear();
        messages.clear();
        w->showMessage = [this](const QString& m) { messages << m; };
        w->showError = [this](const QString& m) { messages << "error:" + m; };
        w->confirm = [this](const QString& q) {
            asked << q;
            return true;
        };
        w->openFile = [this](const QString& p) { opened << p; };
        w->locateFile = [](const QString&) {};
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
    }

    void showActive() {
        w->resize(1100, 700);
        w->show();
        w->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(w.get()));
    }

    bool searchBoxHasFocus() const {
        return QApplication::focusWidget() == w->ui->findtxtEdit ||
               QApplication::focusWidget() == w->ui->findtxtEdit->lineEdit();
    }

    void clickIntoSearchBox() {
        desktop::click(w->ui->pathedit);
        desktop::click(w->ui->findtxtEdit->lineEdit());
        QVERIFY(searchBoxHasFocus());
    }

    void waitRunEnd() {
        if (!w->isRunning()) return;
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QVERIFY(spy.wait(30000));
    }

    // Types `text` into the search box and presses Enter; until the search has ended.
    void searchFor(const QString& text) {
        clickIntoSearchBox();
        w->ui->findtxtEdit->lineEdit()->selectAll();
        QVERIFY(desktop::type(text));
        QVERIFY(desktop::key(Qt::Key_Return));
        QVERIFY2(w->isRunning() || w->lastRunWorkers() == 1, "Enter started no search");
        waitRunEnd();
    }

    void clickRow(int row) {
        auto* g = w->ui->sg1;
        g->scrollToItem(g->item(row, 1));
        desktop::click(g->viewport(), g->visualItemRect(g->item(row, 1)).center());
    }

    // A drag of `urls` from another program that enters the window over `target` and is dropped there.
    bool dropUrls(QWidget* target, const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QWindow* win = w->windowHandle();
        const QPointF at = target->mapTo(w.get(), target->rect().center());
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(win, &enter);
        if (!enter.isAccepted()) return false;
        QDropEvent drop(at, Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(win, &drop);
        return drop.isAccepted();
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        // What the window deletes goes to a trash of the test's own, never the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/share"));
        writeFile(folder() + "/a.txt", "hello world\n");
        writeFile(folder() + "/b.txt", "nothing to see\n");
        QByteArray many;
        for (int i = 0; i < 30; ++i) many += "line " + QByteArray::number(i) + (i % 10 == 3 ? " hello\n" : "\n");
        writeFile(folder() + "/sub/c.txt", many);
    }
    void cleanup() {
        w.reset();
        QApplication::processEvents();
    }

    // After a search the keyboard is back in the search box: a second Enter searches
    // again, whether the first was started by Enter or by the start button.
    void focusBackInSearchBoxAfterRun_data() {
        QTest::addColumn<bool>("byButton");
        QTest::newRow("Enter") << false;
        QTest::newRow("start button") << true;
    }
    void focusBackInSearchBoxAfterRun() {
        QFETCH(bool, byButton);
        makeWindow();
        showActive();
        clickIntoSearchBox();
        QVERIFY(desktop::type("hello"));
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        if (byButton) desktop::click(w->ui->Gobtn);
        else QVERIFY(desktop::key(Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY2(searchBoxHasFocus(), qPrintable(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                             : QString("no focus")));
        QVERIFY(desktop::key(Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, 30000);
        QCOMPARE(w->ui->sg1->rowCount(), 2);
    }

    // A row chosen during the run keeps the keyboard on the list.
    void focusStaysOnListChosenDuringRun() {
        makeWindow();
        showActive();
        searchFor("hello");
        clickRow(0);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ui->sg1));
        // Started from the list (Ctrl-free: the start button), with the focus on the list.
        desktop::click(w->ui->Gobtn);
        waitRunEnd();
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ui->sg1));
    }

    // The history drop-down under the search box closes on a click elsewhere, and
    // that click does what it does without a drop-down.
    void historyDropDownPassesTheNextClick_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("start button") << "Gobtn";
        QTest::newRow("box in the row below") << "onlylist";
        QTest::newRow("type box above") << "cb1";
    }
    void historyDropDownPassesTheNextClick() {
        QFETCH(QString, target);
        makeWindow("[FIND_HISTORY]\nfind0=hello,nothing\nfind1=help me\n");
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        showActive();
        clickIntoSearchBox();
        QVERIFY(desktop::type("hel"));
        QAbstractItemView* list = w->ui->findtxtEdit->completer()->popup();
        QTRY_VERIFY(list->isVisible());
        QCOMPARE(QApplication::activePopupWidget(), static_cast<QWidget*>(list));
        if (target == "Gobtn") {
            QSignalSpy ended(w.get(), &TsearchForm::runEnded);
            desktop::click(w->ui->Gobtn);
            QVERIFY(!list->isVisible());
            QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
            QCOMPARE(w->preview().searchText(), QString("hel"));
        } else {
            auto* box = w->findChild<QCheckBox*>(target);
            QVERIFY(box);
            const bool was = box->isChecked();
            desktop::click(box);
            QVERIFY(!list->isVisible());
            QCOMPARE(box->isChecked(), !was);
        }
    }

    // Enter on a row opens its file; Delete asks, naming nothing less than the
    // question of the menu entry, then deletes it.
    void enterOpensDeleteDeletesRow() {
        writeFile(tmp.path() + "/del/x.txt", "hello\n");
        writeFile(tmp.path() + "/del/y.txt", "hello\n");
        makeWindow();
        w->ui->pathedit->setText(tmp.path() + "/del");
        showActive();
        searchFor("hello");
        QCOMPARE(w->ui->sg1->rowCount(), 2);
        clickRow(1);
        const QString second = w->ui->sg1->item(1, 1)->text();
        QVERIFY(desktop::key(Qt::Key_Return));
        QCOMPARE(opened, QStringList{second});
        QVERIFY(desktop::key(Qt::Key_Enter));
        QCOMPARE(opened.size(), 2);
        QVERIFY(desktop::key(Qt::Key_Delete));
        QCOMPARE(asked.size(), 1);
        QVERIFY(!QFile::exists(second));
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        QCOMPARE(w->status().found->text(), QString("1"));
        // Enter in the search box still searches rather than opening a row.
        clickIntoSearchBox();
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        QVERIFY(desktop::key(Qt::Key_Return));
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QCOMPARE(opened.size(), 2);
    }

    // F3 and Shift+F3 go from hit to hit wherever the keyboard is in the window.
    void f3MovesBetweenHits() {
        makeWindow();
        showActive();
        searchFor("hello");
        const int row = int(column(w->ui->sg1, 1).indexOf(folder() + "/sub/c.txt"));
        QVERIFY(row >= 0);
        clickRow(row);
        QCOMPARE(w->ui->Label18->text(), QString("1/3"));
        QVERIFY(desktop::key(Qt::Key_F3));
        QCOMPARE(w->ui->Label18->text(), QString("2/3"));
        clickIntoSearchBox();
        QVERIFY(desktop::key(Qt::Key_F3));
        QCOMPARE(w->ui->Label18->text(), QString("3/3"));
        QVERIFY(desktop::key(Qt::Key_F3, Qt::ShiftModifier));
        QCOMPARE(w->ui->Label18->text(), QString("2/3"));
        QCOMPARE(w->ui->Preview->textCursor().selectedText(), QString("hello"));
    }

    // Esc stops a run; Esc at other times leaves the window as it is.
    void escapeStopsRun() {
        for (int i = 0; i < 3000; ++i)
            writeFile(tmp.path() + QString("/esc/%1/f%2.txt").arg(i / 100).arg(i), "hello\n");
        makeWindow();
        w->ui->pathedit->setText(tmp.path() + "/esc");
        showActive();
        clickIntoSearchBox();
        QVERIFY(desktop::type("hello"));
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        QVERIFY(desktop::key(Qt::Key_Return));
        QVERIFY(w->isRunning());
        QVERIFY(desktop::key(Qt::Key_Escape));
        QVERIFY(w->run().searchStopped.load());
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 30000);
        QVERIFY2(w->ui->sg1->rowCount() < 3000, qPrintable(QString::number(w->ui->sg1->rowCount())));
        QVERIFY(desktop::key(Qt::Key_Escape));
        QVERIFY(w->isVisible());
        QCOMPARE(ended.size(), 1);
    }

    // Ctrl+S saves the list and Ctrl+O loads it, through the same file choice as the buttons.
    void ctrlSAndCtrlOSaveAndLoadList() {
        makeWindow();
        showActive();
        searchFor("hello");
        QCOMPARE(w->ui->sg1->rowCount(), 2);
        const QString list = tmp.path() + "/keys-list.txt";
        int saveAsked = 0, openAsked = 0;
        w->lists().chooseSaveFile = [&](const QString&) {
            ++saveAsked;
            return list;
        };
        w->lists().chooseOpenFile = [&] {
            ++openAsked;
            return list;
        };
        clickRow(0);
        QVERIFY(desktop::key(Qt::Key_S, Qt::ControlModifier));
        QCOMPARE(saveAsked, 1);
        QVERIFY(QFile::exists(list));
        w->ui->sg1->setRowCount(0);
        clickIntoSearchBox();
        QVERIFY(desktop::key(Qt::Key_O, Qt::ControlModifier));
        QCOMPARE(openAsked, 1);
        QCOMPARE(w->ui->sg1->rowCount(), 2);
        QVERIFY(messages.isEmpty());
    }

    // Folders dragged from a file manager onto the window or the folder box become the
    // folders searched; a drag of a file or of text does not change them.
    void droppedFoldersBecomeTheSearchPath_data() {
        QTest::addColumn<QString>("onto");
        QTest::addColumn<int>("folders");
        QTest::newRow("one folder on the folder box") << "pathedit" << 1;
        QTest::newRow("two folders on the folder box") << "pathedit" << 2;
        QTest::newRow("one folder on the result list") << "sg1" << 1;
        QTest::newRow("two folders on the preview") << "Preview" << 2;
    }
    void droppedFoldersBecomeTheSearchPath() {
        QFETCH(QString, onto);
        QFETCH(int, folders);
        const QString one = tmp.path() + "/拖放 папка/一";
        const QString two = tmp.path() + "/拖放 папка/two's";
        writeFile(one + "/p.txt", "dropped hello\n");
        writeFile(two + "/q.txt", "dropped hello\n");
        makeWindow();
        showActive();
        auto* target = w->findChild<QWidget*>(onto);
        QVERIFY(target);
        // A file is not a folder to search: the drop is refused.
        QVERIFY(!dropUrls(target, {QUrl::fromLocalFile(one + "/p.txt")}));
        QCOMPARE(w->ui->pathedit->text(), folder());
        QList<QUrl> urls{QUrl::fromLocalFile(one)};
        if (folders == 2) urls << QUrl::fromLocalFile(two + "/");
        QVERIFY(dropUrls(target, urls));
        const QString expected = folders == 2 ? one + ";" + two : one;
        QCOMPARE(w->ui->pathedit->text(), expected);
        QVERIFY(searchBoxHasFocus());
        QVERIFY(desktop::type("dropped"));
        QVERIFY(desktop::key(Qt::Key_Return));
        waitRunEnd();
        QStringList rows = column(w->ui->sg1, 1);
        rows.sort();
        QStringList want{one + "/p.txt"};
        if (folders == 2) want << two + "/q.txt";
        want.sort();
        QCOMPARE(rows, want);
    }

    // Size, place, column widths and both splitters come back at the next start; a
    // settings file from before them opens the window as a first start does.
    void layoutRemembered() {
        makeWindow("[OTHER]\nfindtext=hello\n");
        const QSize firstSize = w->size();
        const QList<int> firstSplit = w->ui->Splitter1->sizes();
        showActive();
        w->resize(760, 520);
        w->move(17, 23);
        QApplication::processEvents();
        w->ui->Splitter1->setSizes({300, 440});
        w->ui->previewSplitter->setSizes({90, 300});
        w->ui->sg1->setColumnWidth(0, 55);
        w->ui->sg1->setColumnWidth(2, 99);
        w->ui->sg1->setColumnWidth(4, 133);
        QApplication::processEvents();
        const QRect place = w->geometry();
        const QList<int> split = w->ui->Splitter1->sizes(), previewSplit = w->ui->previewSplitter->sizes();
        desktop::closeWindow(w.get());
        QVERIFY(!w->isVisible());
        QFile f(iniPath);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray written = f.readAll();
        QVERIFY2(written.contains("findtext=hello"), written.constData());
        w = std::make_unique<TsearchForm>(iniPath);
        QCOMPARE(w->geometry(), place);
        QCOMPARE(w->ui->sg1->columnWidth(0), 55);
        QCOMPARE(w->ui->sg1->columnWidth(2), 99);
        QCOMPARE(w->ui->sg1->columnWidth(4), 133);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        QCOMPARE(w->ui->Splitter1->sizes(), split);
        QCOMPARE(w->ui->previewSplitter->sizes(), previewSplit);
        // The old file again: as at the first start.
        w.reset();
        writeFile(iniPath, "[OTHER]\nfindtext=hello\n");
        w = std::make_unique<TsearchForm>(iniPath);
        QCOMPARE(w->size(), firstSize);
        QCOMPARE(w->ui->Splitter1->sizes(), firstSplit);
        QCOMPARE(w->ui->findtxtEdit->currentText(), QString("hello"));
    }
};

QTEST_MAIN(WindowKeysTest)
#include "window_keys_test.moc"
