// One search in the real window (whatever platform Qt is given: xcb under Xvfb, or
// offscreen), started by a click on the start button, timed until the window shows
// the run's end:
//   window_run_bench FOLDER TEXT [WORKERS]
// Prints one line: rows, counts, wall time from the click to the end shown, the UI
// thread's CPU time in that span, and the process's memory before and at its peak.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>

#include "main/ui/main_window.h"
#include "main/ui/status_line.h"
#include "ui_TsearchForm.h"

namespace {

// A field of /proc/self/status in kB: VmRSS now, VmHWM the peak.
long statusKb(const char* field) {
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::string key = std::string(field) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
    return -1;
}

double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 3) {
        std::fprintf(stderr, "usage: window_run_bench FOLDER TEXT [WORKERS]\n");
        return 2;
    }
    const bool five = argc <= 3 || std::atoi(argv[3]) != 1;
    const QString ini =
        QDir::tempPath() + QStringLiteral("/trawlet-window-bench-%1.ini").arg(QApplication::applicationPid());
    int rc = 0;
    {
        auto owned = std::make_unique<TsearchForm>(ini, QString::fromLocal8Bit(argv[1]));
        TsearchForm& w = *owned;
        // A message instead of a run (no library beside the program, a bad folder): said and over.
        w.showMessage = w.showError = [](const QString& m) {
            std::fprintf(stderr, "window_run_bench: %s\n", qPrintable(m));
            std::exit(1);
        };
        w.resize(1280, 760);
        w.ui->cb51->setChecked(true);
        // BENCH_ALL_TYPES: every document type, not only plain text.
        if (qEnvironmentVariableIsSet("BENCH_ALL_TYPES"))
            for (auto* cb : {w.ui->cb1, w.ui->cb2, w.ui->cb3, w.ui->cb4, w.ui->cb5, w.ui->cb6}) cb->setChecked(true);
        w.ui->ZZCheck->setChecked(false);
        w.ui->up_lower->setChecked(false);
        w.ui->usethreadcheck->setChecked(five);
        w.ui->findtxtEdit->setEditText(QString::fromUtf8(argv[2]));
        w.show();
        if (!QTest::qWaitForWindowExposed(&w)) return 1;
        QTest::qWait(200);
        const long rssBefore = statusKb("VmRSS");

        QSignalSpy ended(&w, &TsearchForm::runEnded);
        // The UI thread's longest stall meanwhile: the largest gap between 5 ms ticks.
        QElapsedTimer tick;
        qint64 stall = 0, stallEnd = 0;
        QElapsedTimer run;
        QTimer probe;
        QObject::connect(&probe, &QTimer::timeout, [&] {
            const qint64 gap = tick.restart();
            if (gap > stall) {
                stall = gap;
                stallEnd = run.elapsed();
            }
        });
        const double cpu0 = threadCpuSeconds();
        run.start();
        tick.start();
        probe.start(5);
        QTest::mouseClick(w.ui->Gobtn, Qt::LeftButton);
        if (qEnvironmentVariableIsSet("BENCH_CLOSE_AT_MS")) {
            // A close while the run goes on: until the window is gone, then until it is freed.
            QTest::qWait(qEnvironmentVariableIntValue("BENCH_CLOSE_AT_MS"));
            const int rows = w.ui->sg1->rowCount();
            const bool running = w.isRunning();
            QElapsedTimer closing;
            closing.start();
            w.close();
            const qint64 closeMs = closing.elapsed();
            owned.reset();
            std::printf("close during run: running %d  rows %d  window gone %lld ms  freed %lld ms\n", int(running),
                        rows, (long long)closeMs, (long long)closing.elapsed());
            QFile::remove(ini);
            return running ? 0 : 1;
        }
        if (!ended.wait(900000)) return 1;
        const qint64 ms = run.elapsed();
        const double cpu = threadCpuSeconds() - cpu0;
        probe.stop();
        std::printf(
            "rows %d  found %s  searched %s  total %s  failed %lld  workers %d  wall %lld ms  "
            "ui-thread cpu %.0f%%  longest ui stall %lld ms (ending at %lld ms)  rss %ld -> peak %ld kB\n",
            w.ui->sg1->rowCount(), qPrintable(w.status().found->text()), qPrintable(w.status().searched->text()),
            qPrintable(w.status().total->text()), (long long)w.failedList().size(), w.lastRunWorkers(), (long long)ms,
            ms > 0 ? 100.0 * cpu * 1000.0 / double(ms) : 0.0, (long long)stall, (long long)stallEnd, rssBefore,
            statusKb("VmHWM"));
        if (qEnvironmentVariableIsSet("BENCH_SCREENSHOT")) {
            // The window as it stands after the run, for a person to look at.
            w.ui->sg1->scrollToBottom();
            QTest::qWait(500);
            std::fflush(stdout);
            std::printf("ready for a screenshot\n");
            std::fflush(stdout);
            QTest::qWait(qEnvironmentVariableIntValue("BENCH_SCREENSHOT") * 1000);
        }
        if (w.ui->sg1->rowCount() != w.status().found->text().toInt()) rc = 1;
        w.close();
    }
    QFile::remove(ini);
    return rc;
}
