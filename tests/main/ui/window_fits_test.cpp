// The window on a small screen, in the built-in look and in every shipped style: it
// opens within the screen's free area, and even at its smallest every control of the
// top rows is whole and inside it. The screen comes from TRAWLET_TEST_SCREEN
// ("WIDTHxHEIGHT@SCALE", e.g. 1366x768@1.25), made by the offscreen platform.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "dialogs/style_book.h"
#include "main/ui/main_window.h"
#include "ui_TsearchForm.h"

namespace {

// Room a desktop takes: a panel (which the offscreen platform's free area leaves in),
// the window manager's title bar and borders.
constexpr int kPanel = 32, kTitle = 32, kBorders = 8;

}  // namespace

class WindowFitsTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;

    QStringList styles() const {
        QStringList out{QString()};  // the built-in look
        out << styleNames();
        return out;
    }

    // Every visible control of the first two rows and the status bar lies whole inside the
    // window, none squeezed below the size it needs for its text.
    static void checkControlsWhole(TsearchForm& w, const QString& what) {
        QList<QWidget*> controls;
        for (QWidget* row : {w.ui->firstRowPanel, w.ui->filterLayout})
            for (QWidget* c : row->findChildren<QWidget*>())
                if (c->isVisible() && (qobject_cast<QAbstractButton*>(c) || qobject_cast<QComboBox*>(c) ||
                                       qobject_cast<QLabel*>(c) || qobject_cast<QLineEdit*>(c)))
                    controls << c;
        QVERIFY(controls.size() > 20);
        const QRect inside = w.rect();
        for (QWidget* c : controls) {
            const QRect r(c->mapTo(&w, QPoint(0, 0)), c->size());
            QVERIFY2(inside.contains(r), qPrintable(QString("%1: %2 at %3,%4 %5x%6 outside %7x%8")
                                                        .arg(what, c->objectName())
                                                        .arg(r.x())
                                                        .arg(r.y())
                                                        .arg(r.width())
                                                        .arg(r.height())
                                                        .arg(inside.width())
                                                        .arg(inside.height())));
            if (qobject_cast<QAbstractButton*>(c) || qobject_cast<QLabel*>(c)) {
                const QSize need = c->minimumSizeHint().expandedTo(c->minimumSize());
                QVERIFY2(c->width() >= need.width(), qPrintable(QString("%1: %2 is %3 wide, needs %4")
                                                                    .arg(what, c->objectName())
                                                                    .arg(c->width())
                                                                    .arg(need.width())));
            }
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(tmp.isValid());
        QVERIFY2(!styleNames().isEmpty(), qPrintable("no styles in " + stylesFolder()));
    }

    void opensWithinScreen_data() {
        QTest::addColumn<QString>("style");
        for (const QString& s : styles()) QTest::newRow(s.isEmpty() ? "built-in" : qPrintable(s)) << s;
    }
    // A first start (no settings file): the whole window, with its frame, on the screen.
    void opensWithinScreen() {
        QFETCH(QString, style);
        QVERIFY(applyStyle(style) || style.isEmpty());
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        TsearchForm w(tmp.path() + "/none.ini");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        const QRect frame = w.frameGeometry();
        QVERIFY2(avail.contains(frame), qPrintable(QString("window %1,%2 %3x%4 on a free area of %5x%6")
                                                       .arg(frame.x())
                                                       .arg(frame.y())
                                                       .arg(frame.width())
                                                       .arg(frame.height())
                                                       .arg(avail.width())
                                                       .arg(avail.height())));
        // Room for the window manager's frame (a real desktop's free area leaves out its panels).
        QVERIFY(w.width() <= avail.width() - kBorders);
        QVERIFY(w.height() <= avail.height() - kTitle);
        checkControlsWhole(w, style + " as opened");
        applyStyle(QString());
    }

    void smallestFitsScreen_data() { opensWithinScreen_data(); }
    // At its smallest the window leaves room for a panel and a title bar, and its controls are whole.
    void smallestFitsScreen() {
        QFETCH(QString, style);
        QVERIFY(applyStyle(style) || style.isEmpty());
        const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
        TsearchForm w(tmp.path() + "/none.ini");
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        w.resize(1, 1);  // the smallest the layout allows
        QApplication::processEvents();
        const QSize least = w.size();
        QVERIFY2(least.width() <= avail.width() - kBorders && least.height() <= avail.height() - kPanel - kTitle,
                 qPrintable(QString("%1: smallest window %2x%3 on a free area of %4x%5")
                                .arg(style)
                                .arg(least.width())
                                .arg(least.height())
                                .arg(avail.width())
                                .arg(avail.height())));
        checkControlsWhole(w, style + " at its smallest");
        applyStyle(QString());
    }
};

// The screen is the platform's: made before the application.
int main(int argc, char** argv) {
    const QString screenSize = qEnvironmentVariable("TRAWLET_TEST_SCREEN", QStringLiteral("1024x768@1"));
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("^(\\d+)x(\\d+)@([\\d.]+)$")).match(screenSize);
    if (!m.hasMatch()) return 2;
    QTemporaryDir dir;
    const QString config = dir.path() + QStringLiteral("/screen.json");
    QFile f(config);
    if (!f.open(QIODevice::WriteOnly)) return 2;
    f.write(QStringLiteral("{\"screens\":[{\"name\":\"small\",\"x\":0,\"y\":0,\"width\":%1,\"height\":%2,"
                           "\"logicalDpi\":96,\"logicalBaseDpi\":96,\"dpr\":1}]}")
                .arg(m.captured(1), m.captured(2))
                .toUtf8());
    f.close();
    qputenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + config).toLocal8Bit());
    qputenv("QT_SCALE_FACTOR", m.captured(3).toLatin1());
    QApplication app(argc, argv);
    WindowFitsTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "window_fits_test.moc"
