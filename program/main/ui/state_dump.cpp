/*
 * Writes the window's visible state to a JSON file whenever it differs from what was last written.
 * A timer owned by the window takes a snapshot on each tick, compares its bytes with the previous
 * one and replaces the file only on a change. Positions are in screen coordinates, so they can be
 * clicked from outside the process.
 */
#include "main/ui/state_dump.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <memory>

#include "main/ui/main_window.h"
#include "main/ui/preview_pane.h"
#include "main/ui/status_line.h"
#include "ui_TsearchForm.h"

namespace {

// Converts a point in w's own coordinates to a screen position, as the array [x, y].
QJsonArray point(QWidget* w, QPoint local) {
    const QPoint g = w->mapToGlobal(local);
    return {g.x(), g.y()};
}

// Reads widgets directly, so it must run on the UI thread. The caller passes runsEnded because the
// window's running flag alone can't show that a short run came and went between two snapshots.
QByteArray snapshot(TsearchForm& w, int runsEnded) {
    QJsonObject o;
    o["runsEnded"] = runsEnded;
    o["startPoint"] = point(w.ui->Gobtn, w.ui->Gobtn->rect().center());
    QWidget* popup = QApplication::activePopupWidget();
    o["popup"] = popup && popup->isVisible() ? popup->metaObject()->className() : QString();
    o["searchText"] = w.preview().searchText();
    o["box"] = w.ui->findtxtEdit->currentText();
    o["running"] = w.isRunning();
    auto* g = w.ui->sg1;
    QJsonArray rows, rowPoints;
    for (int r = 0; r < g->rowCount(); ++r) {
        // A cell without an item gives an empty string, so the array index still equals the grid
        // row.
        rows.append(g->item(r, 1) ? g->item(r, 1)->text() : QString());
        const QRect rect = g->visualRect(g->model()->index(r, 1));
        // A row whose centre is scrolled out of view gets null instead of a point, which keeps
        // rowPoints in step with rows.
        rowPoints.append(g->viewport()->rect().contains(rect.center()) ? QJsonValue(point(g->viewport(), rect.center()))
                                                                       : QJsonValue());
    }
    o["rows"] = rows;
    o["rowPoints"] = rowPoints;
    o["current"] = g->currentRow();
    QJsonArray headerPoints;
    auto* h = g->horizontalHeader();
    // The centre of each section: one starting at 100 and 60 wide gives x = 130.
    for (int c = 0; c < g->columnCount(); ++c)
        headerPoints.append(
            point(h->viewport(), QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->height() / 2)));
    o["headerPoints"] = headerPoints;
    o["status"] = w.status().file->text();
    o["hitLabel"] = w.ui->Label18->text();
    // Only the first 2000 characters, which bounds the size of each snapshot.
    o["preview"] = w.ui->Preview->toPlainText().left(2000);
    o["previewPoint"] = point(w.ui->Preview, w.ui->Preview->rect().center());
    o["searchBoxPoint"] = point(w.ui->findtxtEdit, w.ui->findtxtEdit->rect().center());
    // The check boxes (file types, regular expressions, several workers) by name:
    // where to click and whether they are checked.
    QJsonObject boxes;
    for (QCheckBox* b : w.findChildren<QCheckBox*>())
        if (b->isVisible() && !b->objectName().isEmpty())
            boxes[b->objectName()] = QJsonObject{{"point", point(b, b->rect().center())}, {"checked", b->isChecked()}};
    o["checkBoxes"] = boxes;
    o["findDialog"] = w.preview().findDialog() && w.preview().findDialog()->isVisible();
    // These keys are missing altogether while no find dialog exists, whereas findDialog is then
    // false.
    if (QDialog* d = w.preview().findDialog()) {
        // What the find dialog answered, where its count button is, and the line the preview's caret is on.
        if (auto* l = d->findChild<QLabel*>(QStringLiteral("findResult"))) o["findResult"] = l->text();
        o["findDialogActive"] = d->isVisible() && d->isActiveWindow();
        for (QPushButton* b : d->findChildren<QPushButton*>())
            if (b->text() == QStringLiteral("统计") && b->isVisible())
                o["findCountPoint"] = point(b, b->rect().center());
    }
    // Counted from 0, so the first line is 0.
    o["previewCaretLine"] = w.ui->Preview->textCursor().blockNumber();
    o["focus"] = QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString();
    const QRect fg = w.geometry();
    o["window"] = QJsonArray{fg.x(), fg.y(), fg.width(), fg.height()};
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

}  // namespace

void startStateDump(TsearchForm& w, const QString& path) {
    auto* timer = new QTimer(&w);
    // Shared by both lambdas: one counts the ended runs, the other reads the count on each tick.
    // It lives as long as either connection.
    auto runsEnded = std::make_shared<int>(0);
    QObject::connect(&w, &TsearchForm::runEnded, &w, [runsEnded] { ++*runsEnded; });
    QObject::connect(timer, &QTimer::timeout, &w, [&w, path, runsEnded, last = QByteArray()]() mutable {
        const QByteArray now = snapshot(w, *runsEnded);
        if (now == last) return;
        // QSaveFile writes to a temporary file and renames it on commit, so a reader finds either
        // the old or the new JSON, not half of one.
        QSaveFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write(now);
        // Remembered only after a successful commit; after a failure the next tick still sees a
        // difference and tries again.
        if (f.commit()) last = now;
    });
    timer->start(100);
}
