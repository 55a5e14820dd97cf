// Runs a real search in the window, then saves a picture of it and/or prints
// the run's wall time and the longest stall of the UI thread meanwhile:
//   window_screenshot OUT.png|- FOLDER TEXT [WORKERS [txt]]
// On an X server, TRAWLET_SHOT says what to show first and the picture is of the whole
// screen (ImageMagick's import): "find" (find dialog, its count), "tip" (a row's hit
// line), "stopped" (a run stopped after two seconds), "failed" (the failed-files window).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QHelpEvent>
#include <QTest>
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
#include "main/ui/preview_pane.h"
#include "main/ui/window_run_view.h"
#include "ui_TsearchForm.h"
#ifdef TRAWLET_HAVE_RESULTS
#include "results/ui/show_error.h"
#endif
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/memo_find.h"
#endif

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
    const QStringList size =
        qEnvironmentVariable("TRAWLET_SHOT_SIZE", QStringLiteral("1280x760")).split(QLatin1Char('x'));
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
    const QByteArray shot = qgetenv("TRAWLET_SHOT");
    auto wait = [](int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    };
    if (shot == "stopped") QTimer::singleShot(2200, &w, [&] { w.goRun(workers); });  // the stop button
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
    if (out != "-" && !shot.isEmpty()) {
        w.activateWindow();
        if (w.ui->sg1->rowCount() > 0) w.ui->sg1->setCurrentCell(0, 1);
        wait(500);
#ifdef TRAWLET_HAVE_RESULTS
        Terrorform failed(&w);
#endif
        if (shot == "find") {
#ifdef TRAWLET_HAVE_DIALOGS
            w.ui->Preview->setFocus();
            QTest::keyClick(w.ui->Preview, Qt::Key_F, Qt::ControlModifier);
            if (auto* d = static_cast<TFinddialog*>(w.preview().findDialog())) {
                d->edit_findtxt->setEditText(QString::fromUtf8(argv[3]).section(',', 0, 0));
                d->Btn_total->click();
                d->move(w.geometry().left() + 360, w.geometry().bottom() - d->height() - 60);
            }
#endif
        } else if (shot == "tip") {
            const QPoint at = w.ui->sg1->visualItemRect(w.ui->sg1->item(0, 1)).center();
            QCursor::setPos(w.ui->sg1->viewport()->mapToGlobal(at));
            QHelpEvent e(QEvent::ToolTip, at, w.ui->sg1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w.ui->sg1->viewport(), &e);
        } else if (shot == "failed") {
#ifdef TRAWLET_HAVE_RESULTS
            failed.setFailures(w.runView().failures());
            failed.resize(1100, 300);
            failed.move(w.geometry().left() + 60, w.geometry().top() + 260);
            failed.show();
#endif
        }
        wait(1200);
        ok = QProcess::execute("import", {"-window", "root", out}) == 0;
    } else if (out != "-") {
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
