/*
 * Sorts the rows of a table widget by one column, reading the cell texts as text, integers, dates
 * or sizes. sortGrid copies the texts out, picks the comparison for the requested kind,
 * merge-sorts row numbers against the copy and writes the texts back in the new order. The
 * comparisons parse their cells anew on each call and give unreadable cells a fixed value, so bad
 * input still has a place in the order.
 */
#include "results/ui/sort_stringgrid.h"

#include <QCollator>
#include <QTableWidget>
#include <limits>
#include <vector>

#include "main/text/locale_format.h"
#include "platform/ui/qt_text.h"

namespace {

// Keeps only the sign, because converting a difference such as 0.5 to int would make it 0, a false
// tie.
int sign(long double d) { return d > 0 ? 1 : (d < 0 ? -1 : 0); }

// Text that is no 32-bit integer counts as -2147483647, so such cells gather at the low end.
int32_t readInt32(const QString& s) {
    bool ok = false;
    int v = s.trimmed().toInt(&ok);
    return ok ? v : -2147483647;
}

// Unreadable dates count as 0 and so tie with each other, keeping their relative order.
double readDateTime(const QString& s) {
    trawlet::DateTime dt = 0;
    if (!trawlet::parseDateTime(trawlet::u(s), dt)) return 0;
    return dt;
}

}  // namespace

int compareText(const QString& a, const QString& b) {
    // Built on the first call in each thread and then reused, as one sort makes many comparisons.
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseSensitive);
        return c;
    }();
    return collator.compare(a, b);
}

int compareInteger(const QString& a, const QString& b) {
    int64_t x = readInt32(a), y = readInt32(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

int compareDateTime(const QString& a, const QString& b) { return sign((long double)readDateTime(a) - readDateTime(b)); }

// The result is for ordering, not a byte count: "1.50 KB" gives 150 * 1024 = 153600, and "2.00 MB"
// gives 200 * 1048576 = 209715200.
int64_t sizeSortValue(const QString& cell) {
    // Only the digits count, the decimal point is dropped: every unit text has two decimals.
    int64_t n = 0;
    bool any = false, bad = false;
    for (QChar c : cell) {
        // isNumber also accepts characters such as a fraction sign, whose digitValue is -1; one of
        // these makes the whole number 0.
        if (!c.isNumber()) continue;
        int d = c.digitValue();
        if (d < 0) {
            bad = true;
            break;
        }
        any = true;
        // Tested before multiplying, since signed overflow is undefined.
        if (n > (std::numeric_limits<int64_t>::max() - d) / 10) {
            bad = true;
            break;
        }
        n = n * 10 + d;
    }
    if (!any || bad) n = 0;
    const QString up = cell.toUpper();
    int64_t mul = 1;
    if (up.contains(QLatin1String("KB"))) mul = 1024;
    else if (up.contains(QLatin1String("MB"))) mul = int64_t(1) << 20;
    else if (up.contains(QLatin1String("GB"))) mul = int64_t(1) << 30;
    else if (up.contains(QLatin1String("TB"))) mul = int64_t(1) << 40;
    // Wraps like the 64-bit product it stands for would; no real file gets near.
    return int64_t(uint64_t(n) * uint64_t(mul));
}

int compareSize(const QString& a, const QString& b) {
    int64_t x = sizeSortValue(a), y = sizeSortValue(b);
    return x > y ? 1 : (x < y ? -1 : 0);
}

void sortGrid(QTableWidget* grid, int column, SortKind kind, bool ascending) {
    const int rows = grid->rowCount(), cols = grid->columnCount();
    if (rows == 0) return;
    std::vector<std::vector<QString>> scratch(rows, std::vector<QString>(cols));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c)
            if (auto* it = grid->item(r, c)) scratch[r][c] = it->text();

    int (*cmp)(const QString&, const QString&) = &compareText;
    switch (kind) {
        case SortKind::Integer: cmp = &compareInteger; break;
        case SortKind::DateTime: cmp = &compareDateTime; break;
        case SortKind::Size: cmp = &compareSize; break;
        case SortKind::Text: break;
    }
    auto compare = [&](int ra, int rb) {
        int v = cmp(scratch[ra][column], scratch[rb][column]);
        // Negating leaves ties at 0, so equal rows keep their order in descending sorts too.
        return ascending ? v : -v;
    };

    std::vector<int> order(rows), tmp(rows);
    for (int i = 0; i < rows; ++i) order[i] = i;
    // Top-down merge sort; the right element goes first only when strictly smaller.
    auto mergeSort = [&](auto&& self, int lo, int hi) -> void {
        if (lo >= hi) return;
        int mid = (lo + hi) / 2;
        self(self, lo, mid);
        self(self, mid + 1, hi);
        int i = lo, j = mid + 1, k = lo;
        while (i <= mid && j <= hi) tmp[k++] = compare(order[i], order[j]) > 0 ? order[j++] : order[i++];
        while (i <= mid) tmp[k++] = order[i++];
        while (j <= hi) tmp[k++] = order[j++];
        for (int x = lo; x <= hi; ++x) order[x] = tmp[x];
    };
    mergeSort(mergeSort, 0, rows - 1);

    grid->setUpdatesEnabled(false);
    // order[r] names the old row that belongs at r: the texts 3, 1, 2 sorted as integers give
    // order 1, 2, 0. Only texts move; the items stay in their cells.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < cols; ++c) {
            auto* it = grid->item(r, c);
            if (!it) grid->setItem(r, c, it = new QTableWidgetItem);
            it->setText(scratch[order[r]][c]);
        }
    grid->setUpdatesEnabled(true);
}
