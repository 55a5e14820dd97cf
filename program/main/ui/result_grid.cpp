#include "main/ui/result_grid.h"

#include <QHelpEvent>
#include <QHeaderView>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <algorithm>

#include "main/run/search_run.h"
#include "main/text/locale_format.h"
#include "platform/ui/qt_text.h"
#include "results/ui/sort_stringgrid.h"

using namespace trawlet;

namespace {

// The path column shows a name that is not UTF-8 decoded; the cell keeps the path.
class PathDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QString displayText(const QVariant& value, const QLocale& locale) const override {
        return value.typeId() == QMetaType::QString ? displayPath(value.toString())
                                                    : QStyledItemDelegate::displayText(value, locale);
    }
};

}  // namespace

ResultGrid::ResultGrid(QTableWidget* grid) : QObject(grid), grid_(grid) {
    grid->setItemDelegateForColumn(1, new PathDelegate(grid));
    grid->setColumnWidth(0, 40);
    // Date columns as wide as a date in the user's format; the path column takes what is left,
    // so all five columns fit at any window size.
    const int dateWidth =
        grid->fontMetrics().horizontalAdvance(q(formatDateTime(encodeDateTime(2000, 12, 28, 22, 58, 58)))) + 24;
    grid->setColumnWidth(3, dateWidth);
    grid->setColumnWidth(4, dateWidth);
    grid->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    grid->setTextElideMode(Qt::ElideMiddle);
    grid->verticalHeader()->hide();
    grid->verticalHeader()->setDefaultSectionSize(22);
    grid->horizontalHeader()->setSectionsClickable(true);
    grid->horizontalHeader()->setHighlightSections(false);
    grid->viewport()->installEventFilter(this);
    grid->horizontalHeader()->setSortIndicatorShown(false);
}

QString ResultGrid::snippetFor(int row) const {
    auto* it = row >= 0 && row < grid_->rowCount() ? grid_->item(row, 1) : nullptr;
    return it ? snippets_.value(it->text()) : QString();
}

bool ResultGrid::eventFilter(QObject* o, QEvent* e) {
    if (o == grid_->viewport() && e->type() == QEvent::ToolTip) {
        auto* h = static_cast<QHelpEvent*>(e);
        const QString s = snippetFor(grid_->rowAt(h->pos().y()));
        if (s.isEmpty()) QToolTip::hideText();
        else QToolTip::showText(h->globalPos(), s, grid_->viewport());
        return true;
    }
    return QObject::eventFilter(o, e);
}

void ResultGrid::forgetSort() {
    if (sortColumn_ >= 0)
        if (auto* h = grid_->horizontalHeaderItem(sortColumn_))
            h->setForeground(grid_->window()->palette().color(QPalette::WindowText));
    sortColumn_ = -1;
    sortAscending_ = true;
    grid_->horizontalHeader()->setSortIndicatorShown(false);
}

QString padDateDigits(const QString& date) {
    QString out;
    out.reserve(date.size() + 6);
    auto isDigit = [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); };
    for (qsizetype i = 0; i < date.size(); ++i) {
        const bool lone =
            isDigit(date[i]) && (i == 0 || !isDigit(date[i - 1])) && (i + 1 == date.size() || !isDigit(date[i + 1]));
        if (lone) out += QLatin1Char('0');
        out += date[i];
    }
    return out;
}

FoundRow FoundRow::of(const Tfileinfo& f) {
    const ResultRow row = makeResultRow(0, f);
    FoundRow out;
    for (int c = 0; c < 4; ++c) out.cells[c] = q(row.cells[c + 1]);
    for (int c : {2, 3}) out.cells[c] = padDateDigits(out.cells[c]);
    return out;
}

int ResultGrid::addRows(const std::vector<FoundRow>& rows) {
    const int first = grid_->rowCount();
    if (first == 0) snippets_.clear();  // a new run's rows
    if (rows.empty()) return first;
    const QSignalBlocker block(grid_);
    // One insertion and one repaint for the whole batch: row by row, the view lays
    // itself out again for every row.
    const bool updates = grid_->updatesEnabled();
    grid_->setUpdatesEnabled(false);
    grid_->setRowCount(first + int(rows.size()));
    for (size_t i = 0; i < rows.size(); ++i) {
        const int r = first + int(i);
        auto* number = new QTableWidgetItem(QString::number(r + 1));
        number->setTextAlignment(Qt::AlignCenter);
        grid_->setItem(r, 0, number);
        for (int c = 1; c < 5; ++c) {
            auto* it = new QTableWidgetItem(rows[i].cells[c - 1]);
            if (c == 3) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            grid_->setItem(r, c, it);
        }
        if (!rows[i].snippet.isEmpty()) snippets_.insert(rows[i].cells[0], rows[i].snippet);
    }
    // The number column grows with the row count, so "50000" is shown whole.
    const int numberWidth = grid_->fontMetrics().horizontalAdvance(QString::number(grid_->rowCount())) + 16;
    if (grid_->columnWidth(0) < numberWidth) grid_->setColumnWidth(0, numberWidth);
    grid_->setUpdatesEnabled(updates);
    return grid_->rowCount();
}

void ResultGrid::sortBy(int column) {
    auto* g = grid_;
    if (g->rowCount() == 0) return;
    sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
    if (sortColumn_ >= 0)
        if (auto* h = g->horizontalHeaderItem(sortColumn_))
            h->setForeground(g->window()->palette().color(QPalette::WindowText));
    sortColumn_ = column;
    SortKind kind = column == 0                    ? SortKind::Integer
                    : column == 2                  ? SortKind::Size
                    : (column == 3 || column == 4) ? SortKind::DateTime
                                                   : SortKind::Text;
    const QString selected = selectedPath();
    sortGrid(g, column, kind, sortAscending_);
    // The sort moves texts, not rows: the highlight follows the file the preview shows.
    if (!selected.isEmpty())
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 1) && g->item(r, 1)->text() == selected) {
                const QSignalBlocker block(g);
                g->setCurrentCell(r, std::max(g->currentColumn(), 0));
                break;
            }
    if (auto* h = g->horizontalHeaderItem(column)) {
        QColor c = g->window()->palette().color(QPalette::WindowText);
        c.setAlphaF(0.5);
        h->setForeground(c);
    }
    // The arrow says which column orders the rows and which way; the header's own click
    // handling may have turned it already, so it is set here after the sort.
    g->horizontalHeader()->setSortIndicator(column, sortAscending_ ? Qt::AscendingOrder : Qt::DescendingOrder);
    g->horizontalHeader()->setSortIndicatorShown(true);
}

QString ResultGrid::selectedPath() const {
    if (grid_->rowCount() == 0 || grid_->currentRow() < 0) return {};
    auto* it = grid_->item(grid_->currentRow(), 1);
    return it ? it->text() : QString();
}

int ResultGrid::removeCurrent() {
    auto* g = grid_;
    const QSignalBlocker block(g);
    const int deleted = g->currentRow();
    const int last = g->rowCount() - 1;
    // The numbers stay where they are; the files below move up one row.
    for (int r = g->currentRow(); r <= last; ++r)
        for (int c = 1; c <= 4; ++c) {
            QString below = r < last && g->item(r + 1, c) ? g->item(r + 1, c)->text() : QString();
            if (auto* it = g->item(r, c)) it->setText(below);
        }
    g->removeRow(last);
    // The next file, or the one above when the last row went.
    const int at = std::min(deleted, g->rowCount() - 1);
    if (at >= 0 && g->currentRow() != at) g->setCurrentCell(at, std::max(g->currentColumn(), 0));
    return at;
}

bool ResultGrid::toCandidates(std::vector<Tfileinfo>& out, QString& why) const {
    auto cell = [this](int r, int c) {
        auto* it = grid_->item(r, c);
        return it ? it->text() : QString();
    };
    for (int r = 0; r < grid_->rowCount(); ++r) {
        Tfileinfo f;
        f.filename = u(cell(r, 1));
        f.filesize = parseSizeText(u(cell(r, 2)));
        for (int c : {3, 4}) {
            DateTime dt = 0;
            if (c == 4 && cell(r, c).isEmpty()) dt = kUnknownDateTime;
            else if (!parseDateTime(u(cell(r, c)), dt)) {
                why = QStringLiteral("无法识别的日期时间：") + cell(r, c);
                return false;
            }
            (c == 3 ? f.lastwritetime : f.createDateTime) = dt;
        }
        out.push_back(std::move(f));
    }
    return true;
}
