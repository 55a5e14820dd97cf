// Runs a real search in the window, then saves a picture of it and/or prints
// the run's wall time and the longest stall of the UI thread meanwhile:
//   window_screenshot OUT.png|- FOLDER TEXT [WORKERS [txt]]
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>
#include <cstdio>

#include "extract/FindText.h"
#include "main/ui/main_window.h"
#include "main/ui/status_line.h"
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/style_book.h"
#endif
#include "ui_TsearchForm.h"

#ifdef TRAWLET_LINK_QUILLON
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
#ifdef TRAWLET_LINK_QUILLON
    trawlet::docEntries[0] = &doc2str;
#endif
    const QString out = QString::fromLocal8Bit(argv[1]);
    const int workers = argc > 4 ? atoi(argv[4]) : 1;
    const bool txtOnly = argc > 5 && QByteArray(argv[5]) == "txt";
    const QString ini = QDir::tempPath() + "/trawlet-screenshot.ini";
    // TRAWLET_STYLE=name.style: that file of styles/ for the whole application.
#ifdef TRAWLET_HAVE_DIALOGS
    if (qEnvironmentVariableIsSet("TRAWLET_STYLE") && !applyStyle(qEnvironmentVariable("TRAWLET_STYLE"))) return 2;
#endif
    TsearchForm w(ini, QString::fromLocal8Bit(argv[2]));
    // TRAWLET_SHOT_SIZE=WxH: the window's size instead of 1280x760 (e.g. what a 1024x768 screen leaves).
    const QStringList size = qEnvironmentVariable("TRAWLET_SHOT_SIZE", QStringLiteral("1280x760")).split(QLatin1Char('x'));
    w.resize(size.value(0).toInt(), size.value(1).toInt());
    if (txtOnly) w.ui->cb51->setChecked(true);
    else
        for (auto* cb : {w.ui->cb1, w.ui->cb2, w.ui->cb4, w.ui->cb5, w.ui->cb6, w.ui->cb51}) cb->setChecked(true);
    w.ui->ZZCheck->setChecked(false);
    w.ui->up_lower->setChecked(false);
    w.ui->findtxtEdit->setEditText(QString::fromUtf8(argv[3]));
    if (!qEnvironmentVariableIsSet("NO_SHOW")) w.show();

    // The UI thread's longest stall while the run goes on: gaps between 5 ms ticks.
    QElapsedTimer tick;
    qint64 maxGap = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] { maxGap = std::max(maxGap, tick.restart()); });
    QSignalSpy ended(&w, &TsearchForm::runEnded);
    QElapsedTimer run;
    run.start();
    tick.start();
    probe.start(5);
    w.goRun(workers);
    if (!ended.wait(600000)) return 1;
    const qint64 ms = run.elapsed();
    probe.stop();
    std::printf("total %s  failed %lld  ", qPrintable(w.status().total->text()), (long long)w.failedList().size());
    if (!w.failedList().isEmpty()) std::printf("[%s] ", qPrintable(w.failedList().first()));
    std::printf("workers %d  found %s  searched %s  wall %lld ms  longest UI stall %lld ms\n", workers,
                qPrintable(w.status().found->text()), qPrintable(w.status().searched->text()), (long long)ms,
                (long long)maxGap);
    bool ok = true;
    if (out != "-") {
        if (w.ui->sg1->rowCount() > 0) w.ui->sg1->setCurrentCell(0, 1);
        QEventLoop loop;
        QTimer::singleShot(300, &loop, &QEventLoop::quit);
        loop.exec();
        ok = w.grab().save(out);
    }
    w.close();
    QFile::remove(ini);
    return ok ? 0 : 1;
}
