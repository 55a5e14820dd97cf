/*
 * Shows a list of failed files in a table dialog and opens one on double-click. The constructor
 * builds the table and the close button; setFailures then replaces the rows as a whole. A
 * double-click takes the path back from the text of the clicked row, so the table keeps no
 * separate list of failures, and hands it to openFile, a handler that callers can replace.
 */
#include "platform/ui/desktop_open.h"
#include "results/ui/show_error.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "main/text/text_util.h"

namespace {
QString qs(const std::u16string& s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
}  // namespace

Terrorform::Terrorform(QWidget* parent) : QDialog(parent) {
    setObjectName("errorform");
    setWindowTitle(QStringLiteral("错误记录"));
    resize(915, 508);
    auto* lay = new QVBoxLayout(this);
    sg = new QTableWidget(0, 4, this);
    sg->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("失败的文件（双击打开）"),
                                   QStringLiteral("失败原因"), QStringLiteral("消息")});
    sg->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg->verticalHeader()->setVisible(false);
    sg->setColumnWidth(0, 40);
    sg->setColumnWidth(1, 450);
    sg->setColumnWidth(2, 200);
    sg->setColumnWidth(3, 180);
    sg->horizontalHeader()->setStretchLastSection(true);
    lay->addWidget(sg);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    Button1 = new QPushButton(QStringLiteral("关闭"), this);
    bottom->addWidget(Button1);
    lay->addLayout(bottom);

    // Must be set before a double-click can do anything: sgCellDblClick reads it at click time, so
    // a handler assigned after construction takes effect at once.
    openFile = [this](const QString& path) { trawlet::openWithDesktopOrSay(this, path); };
    connect(sg, &QTableWidget::cellDoubleClicked, this, &Terrorform::sgCellDblClick);
    connect(Button1, &QPushButton::clicked, this, &Terrorform::Button1Click);
}

void Terrorform::setFailures(const std::vector<trawlet::Failure>& failures) {
    sg->setUpdatesEnabled(false);
    sg->clearContents();
    // The new count also removes surplus rows of a longer earlier list; an empty list leaves only
    // the headers.
    sg->setRowCount(int(failures.size()));
    for (int r = 0; r < int(failures.size()); ++r) {
        const trawlet::Failure& f = failures[size_t(r)];
        // The path must stay in column 1, because sgCellDblClick reads it from there whichever
        // column was clicked.
        const QString cells[4] = {QString::number(r + 1), qs(f.path), qs(f.detail), qs(f.reason)};
        for (int c = 0; c < 4; ++c) {
            auto* it = new QTableWidgetItem(cells[c]);
            if (c > 0) it->setToolTip(cells[c]);  // long reasons and paths are cut in their cells
            sg->setItem(r, c, it);
        }
    }
    sg->setUpdatesEnabled(true);
}

void Terrorform::sgCellDblClick(int row, int column) {
    if (row < 0 || row >= sg->rowCount()) return;
    QTableWidgetItem* it = sg->item(row, 1);
    if (it && openFile) openFile(it->text());
}

void Terrorform::Button1Click() { close(); }

void Terrorform::showEvent(QShowEvent* e) {
    // Centres the dialog on the top-level window of its parent: at 915 x 508 the corner lies 457
    // left of and 254 above the centre. Without a parent the position is left alone.
    if (parentWidget()) {
        QWidget* owner = parentWidget()->window();
        move(owner->frameGeometry().center() - QPoint(width() / 2, height() / 2));
    }
    QDialog::showEvent(e);
}
