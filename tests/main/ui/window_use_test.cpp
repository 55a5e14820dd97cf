// The window as a person uses it: clicks delivered through the application to
// the widget under the mouse, keys to the focus widget, the real message boxes
// and file dialogs (found as the active modal window), a close during a cache build.
#include <QAbstractButton>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <cmath>
#include <functional>
#include <memory>

#include "desktop_input.h"
#include "extract/FindText.h"
#include "main/match/hit_index.h"
#include "modal_watch.h"
#include "own_runtime_dir.h"
#include "main/ui/cache_panel.h"
#include "main/ui/main_window.h"
#include "main/ui/path_popup.h"
#include "main/ui/preview_pane.h"
#include "main/ui/status_line.h"
#include "ui_TsearchForm.h"
#include "window_test_helpers.h"

using testutil::ModalSeen;
using testutil::whileModal;

namespace {

const bool kOwnRuntimeFolder = testutil::useOwnRuntimeFolder("trawlet-window-use");

double luminance(QColor c) {
    auto ch = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
    return 0.2126 * ch(c.redF()) + 0.7152 * ch(c.greenF()) + 0.0722 * ch(c.blueF());
}

double contrast(QColor a, QColor b) {
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

}  // namespace

class WindowUseTest : public QObject {
    Q_OBJECT

    QTemporaryDir tmp;
    std::unique_ptr<TsearchForm> w;
    QString iniPath;

    QString folder() const { return tmp.path() + "/docs"; }

    void makeWindow() {
        w.reset();
        iniPath = tmp.path() + "/trawlet.ini";
        QFile::remove(iniPath);
        QFile::remove(tmp.path() + "/CacheFiles.lst");
        w = std::make_unique<TsearchForm>(iniPath);
        w->confirm = [](const QString&) { return true; };
        w->resize(1280, 760);
        w->show();
        QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    }

    // A finished search of folder() for "hello": three rows.
    void searchHello() {
        w->ui->pathedit->setText(folder());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(spy.wait(30000));
        QCOMPARE(w->ui->sg1->rowCount(), 3);
    }

    QPoint cellCentre(int row, int column) const {
        return w->ui->sg1->visualItemRect(w->ui->sg1->item(row, column)).center();
    }

    // A finished search of `dir` for `text` (plain terms, case ignored).
    void searchIn(const QString& dir, const QString& text, bool pdf = false) {
        w->ui->pathedit->setText(dir);
        w->ui->cb51->setChecked(true);
        w->ui->cb6->setChecked(pdf);
        w->ui->usethreadcheck->setChecked(false);
        w->ui->ZZCheck->setChecked(false);
        w->ui->up_lower->setChecked(false);
        w->ui->findtxtEdit->setEditText(text);
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(spy.wait(30000));
    }

    // Keys to the preview as a person gives them: the window active, the preview focused.
    void focusPreview() {
        w->activateWindow();
        w->ui->Preview->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ui->Preview));
    }

    // A run over a text of hundreds of gigabytes with no disk behind them (a sparse
    // file) and one small file: it reads far longer than a test waits.
    void startLongRun() {
        const QString dir = tmp.path() + "/long-run";
        writeFile(dir + "/a.txt", "needle\n");
        QFile big(dir + "/zzz-huge.txt");
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(400) << 30));
        big.close();
        w->ui->pathedit->setText(dir);
        w->ui->cb51->setChecked(true);
        w->ui->usethreadcheck->setChecked(false);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("needle");
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(w->isRunning());
    }

private slots:
    void initTestCase() {
        QVERIFY(kOwnRuntimeFolder);
        QVERIFY(tmp.isValid());
        // What the window deletes goes to a trash of the test's own, never the user's.
        qputenv("XDG_DATA_HOME", QFile::encodeName(tmp.path() + "/share"));
        writeFile(folder() + "/a.txt", "hello world\n");
        writeFile(folder() + "/b.txt", "nothing to see\n");
        writeFile(folder() + "/sub/c.txt", "HELLO there, Hello again\n");
        writeFile(folder() + "/sub/d.txt", "say hello\n");
    }
    void cleanup() { w.reset(); }

    // A click on the tick box and a click on the entry's text each toggle the tick once.
    void pathPopupTickBoxClicks_data() {
        QTest::addColumn<bool>("onBox");
        QTest::newRow("tick box") << true;
        QTest::newRow("text") << false;
    }
    void pathPopupTickBoxClicks() {
        QFETCH(bool, onBox);
        makeWindow();
        w->paths().addPathItem("/tick/me", 16);
        QListWidgetItem* item = w->paths().pathbox->item(w->paths().pathbox->count() - 1);
        QTest::mouseClick(w->ui->DropDownEditButton1, Qt::LeftButton);
        QTRY_VERIFY(w->paths().pathPopup->isVisible());
        w->paths().pathbox->scrollToItem(item);
        QStyleOptionViewItem opt;
        opt.initFrom(w->paths().pathbox);
        opt.rect = w->paths().pathbox->visualItemRect(item);
        opt.features = QStyleOptionViewItem::HasCheckIndicator | QStyleOptionViewItem::HasDisplay |
                       QStyleOptionViewItem::HasDecoration;
        opt.decorationSize = w->paths().pathbox->iconSize();
        opt.text = item->text();
        const QRect box = w->paths().pathbox->style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &opt,
                                                                      w->paths().pathbox);
        QVERIFY(box.isValid());
        const QPoint at = onBox ? box.center() : QPoint(opt.rect.right() - 10, opt.rect.center().y());
        QTest::mouseClick(w->paths().pathbox->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(item->checkState(), Qt::Checked);
        QCOMPARE(w->ui->pathedit->text(), QString("/tick/me"));
        QTest::mouseClick(w->paths().pathbox->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(item->checkState(), Qt::Unchecked);
        QCOMPARE(w->ui->pathedit->text(), QString());
    }

    // Without a desktop opener, opening and locating a found file say why, in
    // a message box whose button speaks Chinese like the window.
    void noOpenerSaysWhy_data() {
        QTest::addColumn<int>("how");
        QTest::newRow("double click") << 0;
        QTest::newRow("open") << 1;
        QTest::newRow("locate") << 2;
    }
    void noOpenerSaysWhy() {
        QFETCH(int, how);
        QDir().mkpath(tmp.path() + "/no-opener");
        testutil::NoOpenerOnPath noOpener(tmp.path() + "/no-opener");
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        makeWindow();
        searchHello();
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(1, 1));
        const ModalSeen seen = whileModal(
            [&] {
                if (how == 0) QTest::mouseDClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(1, 1));
                if (how == 1) w->ui->OpenAct->trigger();
                if (how == 2) w->ui->LocateAct->trigger();
            },
            [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
        QCOMPARE(seen.className, QString("QMessageBox"));
        QVERIFY2(seen.text.contains("xdg-open"), qPrintable(seen.text));
        QCOMPARE(seen.buttons, QStringList({QString::fromUtf8("关闭")}));
    }

    // The save dialog of the result list is Qt's own: its buttons are Chinese.
    void fileDialogSpeaksChinese() {
        makeWindow();
        searchHello();
        const ModalSeen seen = whileModal([&] { QTest::mouseClick(w->ui->savelist, Qt::LeftButton); },
                                          [](QWidget* m) { static_cast<QDialog*>(m)->reject(); });
        QCOMPARE(seen.className, QString("QFileDialog"));
        QVERIFY2(seen.buttons.contains(QString::fromUtf8("取消")), qPrintable(seen.buttons.join('|')));
        QVERIFY2(seen.buttons.contains(QString::fromUtf8("保存")), qPrintable(seen.buttons.join('|')));
    }

    // While a cache build runs the options dialog and the start button are off.
    void cacheBuildDisablesOptionsAndStart() {
        makeWindow();
        w->cache().volumes = {folder().toStdU16String()};
        bool optionsOn = true, startOn = true, seen = false;
        struct Watch : QObject {
            std::function<void()> onShow;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Show) onShow();
                return false;
            }
        } watch;
        watch.onShow = [&] {
            seen = true;
            optionsOn = w->ui->optionBtn->isEnabled();
            startOn = w->ui->Gobtn->isEnabled();
        };
        w->cachePanel().Panel4->installEventFilter(&watch);
        QTest::mouseClick(w->ui->CreateFilesBtn, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(seen && !w->cache().building() && w->cachePanel().Panel4->isHidden(), 30000);
        w->cachePanel().Panel4->removeEventFilter(&watch);
        QVERIFY(!optionsOn);
        QVERIFY(!startOn);
        QVERIFY(w->ui->optionBtn->isEnabled());
        QVERIFY(w->ui->Gobtn->isEnabled());
    }

    // Closing while a search waits for a cache build stops the build: it keeps
    // no half list and the window closes without walking every volume.
    void closeWhileSearchWaitsForCacheBuild() {
        makeWindow();
        for (int i = 0; i < 20; ++i) writeFile(tmp.path() + QString("/vol%1/f.txt").arg(i), "hello\n");
        std::vector<std::u16string> volumes;
        for (int i = 0; i < 20; ++i) volumes.push_back((tmp.path() + QString("/vol%1/").arg(i)).toStdU16String());
        w->cache().volumes = volumes;
        w->ui->preciseRadio->setChecked(true);
        w->ui->UsecacheCheck->setChecked(true);
        w->ui->pathedit->setText(tmp.path());
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        w->ui->CreateFilesBtn->click();  // the build waits for the window to show that it started
        w->goRun(1);                     // the search waits for the build
        QVERIFY(w->close());
        QVERIFY(!w->cache().building());
        QVERIFY(!w->cache().cacheReady.load());
        QVERIFY(w->cache().listCopy().empty());
        QVERIFY(!QFile::exists(tmp.path() + "/CacheFiles.lst"));
    }

    // A new search starts with a count grid that no longer counts the last file's hits.
    void countGridForgetsTheLastFile() {
        makeWindow();
        searchHello();
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        QVERIFY(w->preview().hitIndex().total() > 0);
        QCOMPARE(w->ui->countGrid->horizontalHeaderItem(1)->text(),
                 QString::fromStdU16String(trawlet::countHeader(w->preview().hitIndex().total())));
        searchHello();
        QCOMPARE(w->ui->countGrid->rowCount(), 0);
        QCOMPARE(w->ui->countGrid->horizontalHeaderItem(1)->text(), QString::fromStdU16String(trawlet::countHeader(0)));
    }

    void deleteLowersFoundCount() {
        writeFile(tmp.path() + "/del/x.txt", "hello\n");
        writeFile(tmp.path() + "/del/y.txt", "hello\n");
        makeWindow();
        w->ui->pathedit->setText(tmp.path() + "/del");
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("hello");
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(spy.wait(30000));
        QCOMPARE(w->status().found->text(), QString("2"));
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        w->ui->DelFileAct->trigger();
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        QCOMPARE(w->status().found->text(), QString("1"));
    }

    void findDialogStartsCleanAndMovesOffTheMatch() {
        makeWindow();
        QString text;
        for (int i = 0; i < 60; ++i) text += QString("line %1\n").arg(i);
        text += "the needle is here\n";
        writeFile(tmp.path() + "/find/long.txt", text.toUtf8());
        w->ui->pathedit->setText(tmp.path() + "/find");
        w->ui->cb51->setChecked(true);
        w->ui->ZZCheck->setChecked(false);
        w->ui->findtxtEdit->setEditText("line 1");
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(spy.wait(30000));
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        w->activateWindow();
        w->ui->Preview->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ui->Preview));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QDialog* d = w->preview().findDialog();
        QVERIFY(d && d->isVisible());
        auto* label = d->findChild<QLabel*>("findResult");
        auto* edit = d->findChild<QComboBox*>();
        QVERIFY(label && edit);
        edit->setEditText("needle");
        auto* next = d->findChildren<QPushButton*>().value(0);
        QVERIFY(next);
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(label->text(), QString::fromUtf8("找到了"));
        // Put the dialog over the match, find it again from the top: the dialog moves off it.
        QTextCursor c = w->ui->Preview->textCursor();
        const QRect r = w->ui->Preview->cursorRect(c);
        const QPoint matchAt = w->ui->Preview->viewport()->mapToGlobal(r.center());
        d->move(matchAt - QPoint(d->width() / 2, d->height() / 2));
        QVERIFY(d->frameGeometry().contains(matchAt));
        d->findChildren<QRadioButton*>().value(0)->setChecked(true);  // 从头（尾）开始
        QTest::mouseClick(next, Qt::LeftButton);
        QCOMPARE(label->text(), QString::fromUtf8("找到了"));
        const QRect again = w->ui->Preview->cursorRect(w->ui->Preview->textCursor());
        QVERIFY(!d->frameGeometry().contains(w->ui->Preview->viewport()->mapToGlobal(again.center())));
        // Closed and opened again: last time's answer is gone.
        d->hide();
        w->activateWindow();
        w->ui->Preview->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(w->ui->Preview));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(d->isVisible());
        QCOMPARE(label->text(), QString());
    }

    // The find dialog, its count and select-all/copy go over the whole text, not the
    // hundred lines the preview has loaded.
    void findCountAndCopyCoverTheWholeText_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("hits");
        QString text;
        for (int i = 0; i < 400; ++i)
            text += i % 50 == 7 ? QString("第%1行：故善用兵者\n").arg(i) : QString("line %1\n").arg(i);
        writeFile(tmp.path() + "/whole/long.txt", text.toUtf8());
        QTest::newRow("400 lines of text") << tmp.path() + "/whole/long.txt" << 8;
        const QString pdf = TRAWLET_CORPUS_DIR "/pdf/gen_zh_sunzi_multipage.pdf";
        QFile ref(TRAWLET_CORPUS_DIR "/reference/pdf/gen_zh_sunzi_multipage.pdf.pdftotext.txt");
        if (QFile::exists(pdf) && ref.open(QIODevice::ReadOnly)) {
            QDir().mkpath(tmp.path() + "/whole-pdf");
            QFile::copy(pdf, tmp.path() + "/whole-pdf/sunzi.pdf");
            // How often an independent tool finds it: 11.
            QTest::newRow("7-page PDF") << tmp.path() + "/whole-pdf/sunzi.pdf"
                                        << int(QString::fromUtf8(ref.readAll()).count(QString::fromUtf8("兵者")));
        }
    }
    void findCountAndCopyCoverTheWholeText() {
        QFETCH(QString, file);
        QFETCH(int, hits);
        makeWindow();
        searchIn(QFileInfo(file).absolutePath(), QString::fromUtf8("兵者"), file.endsWith(".pdf"));
        QCOMPARE(w->ui->sg1->rowCount(), 1);
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        QVERIFY(w->preview().previewLineCount() > 100);
        QVERIFY(w->preview().loadedLine() < w->preview().previewLineCount() - 1);

        focusPreview();
        QVERIFY(desktop::key(Qt::Key_F, Qt::ControlModifier));
        QDialog* d = w->preview().findDialog();
        QVERIFY(d && d->isVisible());
        QTRY_VERIFY(d->isActiveWindow());
        auto* edit = d->findChild<QComboBox*>();
        auto* label = d->findChild<QLabel*>("findResult");
        QVERIFY(edit && label);
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(edit));
        QVERIFY(desktop::type(QString::fromUtf8("兵者")));
        QPushButton* total = nullptr;
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8("统计")) total = b;
        QVERIFY(total);
        desktop::click(total);
        QCOMPARE(label->text(), QString::fromUtf8("统计：") + QString::number(hits));
        desktop::click(edit->lineEdit());  // back to the text: Enter is 下一个 again
        // Enter goes to the next one, from the top: every hit is found, the last ones beyond the loaded lines.
        d->findChildren<QRadioButton*>().value(0)->setChecked(true);  // 从头（尾）开始
        int lastBlock = -1;
        for (int i = 0; i < hits; ++i) {
            QVERIFY(desktop::key(Qt::Key_Return));
            QCOMPARE(label->text(), QString::fromUtf8("找到了"));
            QCOMPARE(w->ui->Preview->textCursor().selectedText(), QString::fromUtf8("兵者"));
            QVERIFY(w->ui->Preview->textCursor().blockNumber() > lastBlock);
            lastBlock = w->ui->Preview->textCursor().blockNumber();
        }
        QVERIFY2(lastBlock >= 100, qPrintable(QString::number(lastBlock)));
        QVERIFY(desktop::key(Qt::Key_Return));
        QCOMPARE(label->text(), QString::fromUtf8("没找到"));
        d->hide();

        // Ctrl+A, Ctrl+C in a preview fresh from its file: the whole text, each line ending in one line break.
        makeWindow();
        searchIn(QFileInfo(file).absolutePath(), QString::fromUtf8("兵者"), file.endsWith(".pdf"));
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        QVERIFY(w->preview().loadedLine() < w->preview().previewLineCount() - 1);
        focusPreview();
        QGuiApplication::clipboard()->clear();
        QVERIFY(desktop::key(Qt::Key_A, Qt::ControlModifier));
        QVERIFY(desktop::key(Qt::Key_C, Qt::ControlModifier));
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetFileText(file.toStdU16String(), 0, fail, text);
        QString expected;
        for (const auto& line : trawlet::splitPreviewLines(text)) expected += QString::fromStdU16String(line) + '\n';
        const QString copied = QGuiApplication::clipboard()->text();
        QCOMPARE(copied.size(), expected.size());
        QVERIFY(copied == expected);
    }

    // Every hit in view is marked, the current one stronger, and both stand out in every style.
    void everyHitMarkedTheCurrentOneStronger() {
        makeWindow();
        QString text;
        for (int i = 0; i < 30; ++i) text += QString("row %1 has a needle and another needle\n").arg(i);
        writeFile(tmp.path() + "/marks/m.txt", text.toUtf8());
        searchIn(tmp.path() + "/marks", "needle");
        QTest::mouseClick(w->ui->sg1->viewport(), Qt::LeftButton, {}, cellCentre(0, 1));
        auto marks = [&] { return w->ui->Preview->extraSelections(); };
        // The current hit's mark lies under the selection; the others are marked alike.
        auto strong = [&] {
            QList<int> at;
            for (const auto& m : marks())
                if (m.cursor.selectionStart() == w->ui->Preview->textCursor().selectionStart())
                    at << m.cursor.selectionStart();
            return at;
        };
        QVERIFY2(marks().size() >= 10, qPrintable(QString::number(marks().size())));
        for (const auto& m : marks()) QCOMPARE(m.cursor.selectedText(), QString("needle"));
        QCOMPARE(strong().size(), 1);
        QColor hitBg, hitFg, currentBg;
        for (const auto& m : marks()) {
            if (m.cursor.selectionStart() == strong().value(0)) {
                currentBg = m.format.background().color();
                continue;
            }
            if (!hitBg.isValid()) hitBg = m.format.background().color(), hitFg = m.format.foreground().color();
            QCOMPARE(m.format.background().color(), hitBg);  // every other hit alike
        }
        QVERIFY(currentBg != hitBg);
        // The next hit (its button beside the preview) becomes the strong one.
        const int first = strong().value(0);
        desktop::click(w->ui->nextBtn1);
        QCOMPARE(strong().size(), 1);
        QVERIFY(strong().value(0) > first);
        for (const auto& m : marks())
            QCOMPARE(m.format.background().color(), m.cursor.selectionStart() == strong().value(0) ? currentBg : hitBg);

        const QStringList styles =
            QDir(QCoreApplication::applicationDirPath() + "/styles").entryList({"*.style"}, QDir::Files);
        if (styles.isEmpty()) QSKIP("no styles beside the test program");
        for (const QString& s : styles) {
            w->styleBoxChange(s);
            QApplication::processEvents();
            const QPalette p = w->ui->Preview->palette();
            for (auto group : {QPalette::Active, QPalette::Inactive}) {
                const QColor hl = p.color(group, QPalette::Highlight),
                             hlText = p.color(group, QPalette::HighlightedText);
                const QColor base = p.color(group, QPalette::Base);
                // The current hit (the selection): readable, and plain to see against the page.
                QVERIFY2(contrast(hl, hlText) >= 4.5,
                         qPrintable(s + QString(": current hit text %1").arg(contrast(hl, hlText))));
                QVERIFY2(contrast(hl, base) >= 3.0,
                         qPrintable(s + QString(": current hit on the page %1").arg(contrast(hl, base))));
                // The other hits: readable, and not taken for the current one or for the page.
                QVERIFY2(contrast(hitBg, hitFg) >= 4.5, qPrintable(s));
                QVERIFY2(contrast(hitBg, hl) >= 2.0,
                         qPrintable(s + QString(": hit against the current one %1").arg(contrast(hitBg, hl))));
                QVERIFY(hitBg != base);
            }
        }
        w->styleBoxChange(QString());
        qApp->setStyleSheet(QString());
    }

    // Each row shows, as its tooltip, the line of its file's first hit; sorting keeps it with its file.
    void rowTooltipShowsTheFirstHitsLine() {
        makeWindow();
        searchHello();
        auto tipAt = [&](int row) {
            QToolTip::hideText();
            const QPoint at = cellCentre(row, 1);
            QHelpEvent e(QEvent::ToolTip, at, w->ui->sg1->viewport()->mapToGlobal(at));
            QApplication::sendEvent(w->ui->sg1->viewport(), &e);
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        const QMap<QString, QString> lines = {
            {"a.txt", "hello world"}, {"c.txt", "HELLO there, Hello again"}, {"d.txt", "say hello"}};
        for (int pass = 0; pass < 2; ++pass) {
            for (int r = 0; r < w->ui->sg1->rowCount(); ++r) {
                const QString name = QFileInfo(w->ui->sg1->item(r, 1)->text()).fileName();
                QCOMPARE(tipAt(r), lines.value(name));
            }
            desktop::click(w->ui->sg1->horizontalHeader(),
                           QPoint(w->ui->sg1->horizontalHeader()->sectionViewportPosition(1) + 20,
                                  w->ui->sg1->horizontalHeader()->height() / 2));
            desktop::click(w->ui->sg1->horizontalHeader(),
                           QPoint(w->ui->sg1->horizontalHeader()->sectionViewportPosition(1) + 20,
                                  w->ui->sg1->horizontalHeader()->height() / 2));
        }
    }

    // A long run shows its time going on while it runs.
    void runningTimeGoesOn() {
        makeWindow();
        startLongRun();
        QCOMPARE(w->status().time->text(), QString("00:00:00"));
        QTRY_COMPARE_WITH_TIMEOUT(w->status().time->text(), QString("00:00:02"), 5000);
        QVERIFY(w->isRunning());
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);  // the stop button now
        QVERIFY(spy.wait(30000));
    }

    // Stopped, a run says so with its counts, not "搜索完毕"; a run to its end still says that.
    void stoppedRunSaysSo() {
        makeWindow();
        startLongRun();
        QTest::qWait(300);
        QVERIFY(w->isRunning());
        QSignalSpy spy(w.get(), &TsearchForm::runEnded);
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);  // the stop button now
        QVERIFY(spy.wait(30000));
        QCOMPARE(w->status().file->text(), QString::fromUtf8("搜索已停止：已搜索 %1 / 2 个文件，找到 %2 个")
                                               .arg(w->status().searched->text(), w->status().found->text()));
        QVERIFY(w->status().searched->text().toInt() < 2);
        QFile::remove(tmp.path() + "/long-run/zzz-huge.txt");
        QTest::mouseClick(w->ui->Gobtn, Qt::LeftButton);
        QVERIFY(spy.wait(30000));
        QCOMPARE(w->status().file->text(), QString::fromUtf8("搜索完毕"));
        QCOMPARE(w->status().found->text(), QString("1"));
    }

    // The path history button's arrow stands out from the button in every style.
    void pathArrowVisibleInEveryStyle() {
        makeWindow();
        const QStringList styles =
            QDir(QCoreApplication::applicationDirPath() + "/styles").entryList({"*.style"}, QDir::Files);
        if (styles.isEmpty()) QSKIP("no styles beside the test program");
        for (const QString& s : styles) {
            w->styleBoxChange(s);
            QApplication::processEvents();
            QToolButton* b = w->ui->DropDownEditButton1;
            const QImage img = b->grab().toImage();
            // The icon's square in the middle; its corner is the button's face.
            QRect icon(QPoint(0, 0), b->iconSize());
            icon.moveCenter(QPoint(img.width() / 2, img.height() / 2));
            icon &= img.rect();
            const QColor bg = img.pixelColor(icon.topLeft());
            double best = 1;
            for (int y = icon.top(); y <= icon.bottom(); ++y)
                for (int x = icon.left(); x <= icon.right(); ++x) {
                    const double a = luminance(img.pixelColor(x, y)), c = luminance(bg);
                    best = std::max(best, (std::max(a, c) + 0.05) / (std::min(a, c) + 0.05));
                }
            QVERIFY2(best >= 3.0, qPrintable(s + QString(": contrast %1").arg(best)));
        }
        w->styleBoxChange(QString());
        qApp->setStyleSheet(QString());
    }
};

QTEST_MAIN(WindowUseTest)
#include "window_use_test.moc"
