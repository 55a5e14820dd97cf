// A run over thousands of files in the window, where the workers hand their rows,
// failures and counts over in batches and never wait for the window: the rows and
// counts are trawlet-find's, each worker's rows keep their order, the end comes
// after the last row, and a stop or a close in the middle of a run still ends it
// with everything found so far shown. Started, stopped and closed by real input.
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <memory>

#include "desktop_input.h"
#include "main/run/search_run.h"
#include "main/ui/main_window.h"
#include "main/ui/status_line.h"
#include "main/ui/window_run_view.h"
#include "own_runtime_dir.h"
#include "ui_TsearchForm.h"
#include "window_test_helpers.h"

namespace {

const bool kOwnRuntimeFolder = testutil::useOwnRuntimeFolder("trawlet-run-batches");

// What trawlet-find reports for the same search.
struct CliRun {
    QStringList found;  // in the order printed
    int failed = 0, total = -1, searched = -1;
};

CliRun runCli(const QString& folder, int workers) {
    CliRun out;
    QProcess p;
    p.start(QStringLiteral(TRAWLET_SHIPPED_DIR "/trawlet-find"),
            {"--json", "-i", "-j", QString::number(workers), "--types", "txt", "needle", folder});
    if (!p.waitForFinished(120000)) return out;
    for (const QByteArray& line : p.readAllStandardOutput().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o["type"] == "found") out.found << o["path"].toString();
        if (o["type"] == "failed") ++out.failed;
    }
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const auto m = QRegularExpression("找到 (\\d+)  总 (\\d+)  已搜索 (\\d+)  失败 (\\d+)").match(err);
    if (m.hasMatch() && m.captured(1).toInt() == out.found.size() && m.captured(4).toInt() == out.failed) {
        out.total = m.captured(2).toInt();
        out.searched = m.captured(3).toInt();
    }
    return out;
}

// The length of the longest strictly falling run of values, not necessarily adjacent:
// the least number of rising sequences the values can be split into.
int longestFall(const std::vector<int>& v) {
    std::vector<int> tails;  // of falling runs, stored negated so that they rise
    for (int x : v) {
        auto it = std::lower_bound(tails.begin(), tails.end(), -x);
        if (it == tails.end()) tails.push_back(-x);
        else *it = -x;
    }
    return int(tails.size());
}

}  // namespace

class RunBatchesTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<TsearchForm> w;
    QString iniPath;
    CliRun mixedCli, hitsCli;

    // Matching, other and empty files under Chinese, Cyrillic and long folder names.
    QString mixed() const { return tmp.path() + "/混合 смесь"; }
    // Every file holds the term or is empty: each file searched is a row or a failure.
    QString hits() const { return tmp.path() + "/全是 Находки"; }
    // A PDF on top and thousands of text files below, all holding "second page".
    QString pdfFirst() const { return tmp.path() + "/预览 Превью"; }
    // Only empty files: every event a failure, the last ones in the batch with the end.
    QString empties() const { return tmp.path() + "/空 Пусто"; }
    CliRun emptiesCli;

    void makeWindow(const QString& folder, bool fiveWorkers) {
        w.reset();
        iniPath = tmp.path() + "/trawlet.ini";
        QFile::remove(iniPath);
        w = std::make_unique<TsearchForm>(iniPath);
        w->showMessage = w->showError = [](const QString& m) { qWarning("message: %s", qPrintable(m)); };
        w->resize(1280, 760);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
        w->ui->pathedit->setText(folder);
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->usethreadcheck->setChecked(fiveWorkers);
        w->ui->findtxtEdit->setEditText("needle");
    }

    // The window's counts against the run's own, once it has ended.
    void checkCountsAgreeWithRun() {
        QCOMPARE(w->status().found->text(), QString::number(w->ui->sg1->rowCount()));
        QCOMPARE(w->status().searched->text(), QString::number(w->run().searchedCount.load()));
        QCOMPARE(w->failedList().size(), qsizetype(w->run().failedList().size()));
        QCOMPARE(w->ui->seeError->text(), QString::number(w->failedList().size()));
        QStringList numbers;
        for (int r = 1; r <= w->ui->sg1->rowCount(); ++r) numbers << QString::number(r);
        QCOMPARE(column(w->ui->sg1, 0), numbers);
    }

    // A finished run says so; a stopped one says it was stopped, with its counts.
    void checkIdle(bool stopped = false) {
        QVERIFY(!w->isRunning());
        QVERIFY(!w->run().running());
        QCOMPARE(w->gobtnImage(), w->idleImage());
        QCOMPARE(w->ui->Gobtn->toolTip(), QString("开始"));
        if (stopped) {
            QVERIFY2(w->status().file->text().startsWith("搜索已停止："), qPrintable(w->status().file->text()));
            QVERIFY(w->status().file->text().contains(w->status().searched->text()));
        } else {
            QCOMPARE(w->status().file->text(), QString("搜索完毕"));
        }
        QVERIFY(w->ui->findtxtEdit->isEnabled());
    }

private slots:
    void initTestCase() {
        QVERIFY(kOwnRuntimeFolder);
        QVERIFY(tmp.isValid());
        const QString longName = QString("很长的文件夹名称 a rather long folder name ").repeated(3);
        const QString dirs[] = {"甲组 %1", "Папка %1", longName + "%1"};
        for (int i = 0; i < 2400; ++i) {
            const QString dir = mixed() + "/" + dirs[i % 3].arg(i % 12);
            const QByteArray body = i % 10 == 9 ? QByteArray()
                                    : i % 10 > 6
                                        ? "nothing to find here\n"
                                        : QByteArray("line one\nthe NeEdLe at ") + QByteArray::number(i) + "\n";
            writeFile(dir + QString("/файл %1 文件.txt").arg(i), body);
        }
        for (int i = 0; i < 9000; ++i)
            writeFile(hits() + "/" + dirs[i % 3].arg(i % 30) + QString("/f%1.txt").arg(i),
                      i % 25 == 24 ? QByteArray() : "needle\n");
        for (int i = 0; i < 60; ++i) writeFile(empties() + QString("/空 %1.txt").arg(i), QByteArray());
        QVERIFY(QDir().mkpath(pdfFirst()));
        QVERIFY(QFile::copy(TRAWLET_CORPUS_DIR "/pdf/forensics_a-text.pdf", pdfFirst() + "/第一 первый.pdf"));
        for (int i = 0; i < 6000; ++i)
            writeFile(pdfFirst() + QString("/文本 %1/t%2.txt").arg(i % 20).arg(i), "the second page\n");
        emptiesCli = runCli(empties(), 1);
        QCOMPARE(emptiesCli.failed, 60);
        mixedCli = runCli(mixed(), 1);
        hitsCli = runCli(hits(), 1);
        QCOMPARE(mixedCli.found.size(), 2400 * 7 / 10);
        QCOMPARE(mixedCli.total, 2400);
        QCOMPARE(hitsCli.found.size(), 9000 * 24 / 25);
    }
    void cleanup() { w.reset(); }

    // Started with a click: the same rows and counts as trawlet-find, each worker's
    // rows in the order it found them (with one worker: trawlet-find's order), and
    // no row after the window has shown the run's end.
    void rowsAndCountsAsTheCommandLine_data() {
        QTest::addColumn<bool>("onlyEmpty");
        QTest::addColumn<bool>("fiveWorkers");
        QTest::newRow("one worker") << false << false;
        QTest::newRow("five workers") << false << true;
        QTest::newRow("only failures, one worker") << true << false;
        QTest::newRow("only failures, five workers") << true << true;
    }
    void rowsAndCountsAsTheCommandLine() {
        QFETCH(bool, onlyEmpty);
        QFETCH(bool, fiveWorkers);
        const CliRun& cli = onlyEmpty ? emptiesCli : mixedCli;
        makeWindow(onlyEmpty ? empties() : mixed(), fiveWorkers);
        int rowsWhileIdle = 0, batches = 0;
        connect(w->ui->sg1->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            ++batches;
            if (!w->isRunning()) ++rowsWhileIdle;
        });
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        desktop::click(w->ui->Gobtn);  // a small run may end while the click is delivered
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QCOMPARE(w->lastRunWorkers(), fiveWorkers ? 5 : 1);
        const int rowsAtEnd = w->ui->sg1->rowCount();
        QTest::qWait(4 * WindowRunView::kPaceMs);  // anything still on its way would arrive now
        QCOMPARE(ended.count(), 1);
        QCOMPARE(w->ui->sg1->rowCount(), rowsAtEnd);
        QCOMPARE(rowsWhileIdle, 0);
        QCOMPARE(batches >= 1, !onlyEmpty);

        const QStringList rows = column(w->ui->sg1, 1);
        QCOMPARE(rows.size(), cli.found.size());
        QCOMPARE(QSet<QString>(rows.begin(), rows.end()), QSet<QString>(cli.found.begin(), cli.found.end()));
        QCOMPARE(w->status().total->text(), QString::number(cli.total));
        QCOMPARE(w->status().searched->text(), QString::number(cli.searched));
        QCOMPARE(int(w->failedList().size()), cli.failed);
        checkCountsAgreeWithRun();
        checkIdle();
        // Every worker takes the files in the walk's order, which trawlet-find -j 1 prints.
        std::vector<int> walkIndex;
        for (const QString& r : rows) walkIndex.push_back(int(cli.found.indexOf(r)));
        if (fiveWorkers) QVERIFY2(longestFall(walkIndex) <= 5, "rows out of their worker's order");
        else QCOMPARE(rows, cli.found);
    }

    // The stop button clicked when the first rows are shown: the run ends soon after,
    // with every row found before the stop shown and the counts of the run.
    void stopMidRun_data() {
        QTest::addColumn<bool>("fiveWorkers");
        QTest::newRow("one worker") << false;
        QTest::newRow("five workers") << true;
    }
    void stopMidRun() {
        QFETCH(bool, fiveWorkers);
        makeWindow(hits(), fiveWorkers);
        bool pressed = false;
        int rowsWhileIdle = 0;
        connect(w->ui->sg1->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            if (!w->isRunning()) ++rowsWhileIdle;
            if (pressed) return;
            pressed = true;
            QCOMPARE(w->gobtnImage(), 2);
            desktop::click(w->ui->Gobtn);
        });
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        desktop::click(w->ui->Gobtn);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QVERIFY(pressed);
        QVERIFY(w->run().searchStopped.load());
        QTest::qWait(4 * WindowRunView::kPaceMs);
        QCOMPARE(ended.count(), 1);
        QCOMPARE(rowsWhileIdle, 0);
        checkCountsAgreeWithRun();
        checkIdle(true);
        const int rows = w->ui->sg1->rowCount();
        const int searched = w->status().searched->text().toInt();
        // Reading starts while the folders are walked, and a stop ends the walk too:
        // the total is what was collected by then, never less than what was read.
        const int total = w->status().total->text().toInt();
        QVERIFY2(searched <= total && total <= hitsCli.total,
                 qPrintable(QString("searched %1, total %2 of %3").arg(searched).arg(total).arg(hitsCli.total)));
        QVERIFY2(searched < hitsCli.total, qPrintable(QString("searched %1 of %2").arg(searched).arg(hitsCli.total)));
        QCOMPARE(rows + int(w->failedList().size()), searched);
        const QStringList shown = column(w->ui->sg1, 1);
        if (!fiveWorkers) QCOMPARE(shown, hitsCli.found.mid(0, rows));
        for (const QString& r : shown) QVERIFY2(hitsCli.found.contains(r), qPrintable(r));
    }

    // A PDF row clicked while the run goes on shows the document at once: our engine
    // reads beside the workers, so the preview does not wait for the run's end.
    void pdfPreviewDuringRun() {
        makeWindow(pdfFirst(), false);
        w->ui->cb6->setChecked(true);
        w->ui->findtxtEdit->setEditText("second page");
        bool clicked = false, runningAtClick = false;
        QString shownMidRun;
        auto* g = w->ui->sg1;
        // The click comes after the batch is in, as a person's would.
        connect(g->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            if (clicked || !w->isRunning()) return;
            const int at = int(column(g, 1).indexOf(QRegularExpression(".*\\.pdf$")));
            if (at < 0) return;
            clicked = true;
            QTimer::singleShot(0, w.get(), [&, at] {
                runningAtClick = w->isRunning();
                g->scrollToItem(g->item(at, 1));
                desktop::click(g->viewport(), g->visualItemRect(g->item(at, 1)).center());
                shownMidRun = w->findChild<QPlainTextEdit*>("Preview")->toPlainText();
            });
        });
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        desktop::click(w->ui->Gobtn);
        QTRY_VERIFY_WITH_TIMEOUT(!ended.isEmpty(), 60000);
        QVERIFY2(clicked && runningAtClick, "no PDF row while the run was going");
        QVERIFY2(shownMidRun.contains("This is the second page."), qPrintable(shownMidRun.left(200)));
        QCOMPARE(g->rowCount(), 6001);
    }

    // Closed as the window manager closes it, from the slot the first rows reach or
    // between two batches: the close neither hangs nor loses the end. The run stops,
    // every thread is gone, the rows found before the stop are shown with their
    // counts, the window is idle and the settings are written.
    void closeMidRun_data() {
        QTest::addColumn<bool>("fromRowSlot");
        QTest::newRow("from the slot of the first rows") << true;
        QTest::newRow("between batches") << false;
    }
    void closeMidRun() {
        QFETCH(bool, fromRowSlot);
        makeWindow(hits(), true);
        bool asked = false;
        connect(w->ui->sg1->model(), &QAbstractItemModel::rowsInserted, w.get(), [&] {
            if (asked) return;
            asked = true;
            if (fromRowSlot) desktop::closeWindow(w.get());
            else QTimer::singleShot(1, w.get(), [this] { desktop::closeWindow(w.get()); });
        });
        QSignalSpy ended(w.get(), &TsearchForm::runEnded);
        desktop::click(w->ui->Gobtn);
        QTRY_VERIFY_WITH_TIMEOUT(asked && w->isHidden(), 60000);
        QVERIFY(QFile::exists(iniPath));
        QCOMPARE(ended.count(), 1);
        QVERIFY(w->run().searchStopped.load());
        checkCountsAgreeWithRun();
        checkIdle(true);
        const int searched = w->status().searched->text().toInt();
        QVERIFY2(searched < hitsCli.total, qPrintable(QString("searched %1 of %2").arg(searched).arg(hitsCli.total)));
        QCOMPARE(w->ui->sg1->rowCount() + int(w->failedList().size()), searched);
    }
};

QTEST_MAIN(RunBatchesTest)
#include "run_batches_test.moc"
