// Runs a real search in the window and saves a picture of it:
//   window_screenshot OUT.png FOLDER TEXT [WIDTH HEIGHT]
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QComboBox>
#include <QCheckBox>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTimer>

#include "FindText.h"
#include "main_window.h"
#include "ui_TsearchForm.h"

#ifdef TRAWLET_LINK_QUILLON
// Drives the real main window through one search with no user at hand: fills its fields from the
// command line, triggers the search, waits up to two minutes for the run to end, then grabs the
// window into the picture. The exit code is 0 when the picture was saved, 1 on a timeout or a
// failed save, and 2 for too few arguments.
extern "C" void doc2str(quillon_string* result, quillon_path path);
#endif

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 4) return 2;
#ifdef TRAWLET_LINK_QUILLON
    trawlet::docEntries[0] = &doc2str;
#endif
    TsearchForm w(QDir::tempPath() + "/trawlet-screenshot.ini", QString::fromLocal8Bit(argv[2]));
    // A width without a height is ignored: both are taken only together, else the window is 1280
    // by 760.
    w.resize(argc > 5 ? atoi(argv[4]) : 1280, argc > 5 ? atoi(argv[5]) : 760);
    for (auto* cb : {w.ui->cb1, w.ui->cb2, w.ui->cb4, w.ui->cb5, w.ui->cb6, w.ui->cb51}) cb->setChecked(true);
    w.ui->ZZCheck->setChecked(false);
    w.ui->up_lower->setChecked(false);
    w.ui->findtxtEdit->setEditText(QString::fromUtf8(argv[3]));
    w.show();
    QSignalSpy ended(&w, &TsearchForm::runEnded);
    w.ui->Go1click->trigger();
    if (!ended.wait(120000)) return 1;
    if (w.ui->sg1->rowCount() > 0) w.ui->sg1->setCurrentCell(0, 1);
    // The event loop must run for the window to repaint; 300 ms lets the newly selected cell's
    // effects show before the grab.
    QEventLoop loop;
    QTimer::singleShot(300, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = w.grab().save(QString::fromLocal8Bit(argv[1]));
    QFile::remove(QDir::tempPath() + "/trawlet-screenshot.ini");
    return ok ? 0 : 1;
}
