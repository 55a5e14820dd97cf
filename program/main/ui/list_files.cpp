/*
 * Moves the result grid to and from list files through ListFileData. save copies the cells and the
 * search settings out and writes them; load reads a whole file first and only then replaces the
 * grid and the caller's search settings. The dialogs are function members filled in by the
 * constructor, and errors thrown by the file code end up in showError_.
 */
#include "main/ui/list_files.h"

#include <QFileDialog>
#include <QTableWidget>

#include "main/ui/result_grid.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#include "results/list_file.h"
#ifdef TRAWLET_HAVE_RESULTS
#include "results/ui/list_dialogs.h"
#endif

using namespace trawlet;

ListFiles::ListFiles(QWidget* window, QTableWidget* grid, const Say& showMessage, const Say& showError)
    : grid_(grid), showMessage_(showMessage), showError_(showError) {
#ifdef TRAWLET_HAVE_RESULTS
    chooseSaveFile = [window](const QString& proposed) { return chooseListSaveFile(window, proposed); };
    chooseOpenFile = [window] { return chooseListOpenFile(window); };
#else
    chooseSaveFile = [window](const QString& proposed) {
        return QFileDialog::getSaveFileName(window, QString(), proposed, QString::fromUtf8(kListFilterQt));
    };
    chooseOpenFile = [window] {
        return QFileDialog::getOpenFileName(window, QString(), QString(), QString::fromUtf8(kListFilterQt));
    };
#endif
}

void ListFiles::save(const QString& boxText, const QString& searchText, bool regex) {
    if (grid_->rowCount() == 0) {
        showMessage_(QStringLiteral("没有可保存的列表"));
        return;
    }
    // The proposed name comes from the text in the search box, while the file stores searchText,
    // the text the caller says the rows belong to.
    const QString path = chooseSaveFile(q(proposedListName(u(boxText))));
    if (path.isEmpty()) return;
    ListFileData data;
    data.searchText = u(searchText);
    data.useRegex = regex;
    for (int r = 0; r < grid_->rowCount(); ++r) {
        ResultRow row;
        // A cell without an item is a null pointer in QTableWidget; it is saved as empty text.
        for (int c = 0; c < 5; ++c) row.cells[c] = grid_->item(r, c) ? u(grid_->item(r, c)->text()) : std::u16string();
        data.rows.push_back(std::move(row));
    }
    try {
        saveListFile(u(path), data);
    } catch (const std::exception& e) {
        showError_(QString::fromUtf8(e.what()));
    }
}

bool ListFiles::load(QString& searchText, bool& regex) {
    const QString path = chooseOpenFile();
    // Cancelling and choosing a file that does not exist both end here without a message.
    if (path.isEmpty() || !platform::fileExists(u(path))) return false;
    ListFileData data;
    try {
        // Reading into a local keeps the grid, searchText, regex and loadedPath_ as they were when
        // the file cannot be read.
        data = loadListFile(u(path));
    } catch (const std::exception& e) {
        showError_(QString::fromUtf8(e.what()));
        return false;
    }
    loadedPath_ = path;
    searchText = q(data.searchText);
    regex = data.useRegex;
    // Changing the rows would otherwise emit the grid's signals, such as currentCellChanged, in
    // the middle of filling.
    const QSignalBlocker block(grid_);
    grid_->setUpdatesEnabled(false);
    // Going through zero rows drops the old items before the new count is set.
    grid_->setRowCount(0);
    grid_->setRowCount(int(data.rows.size()));
    for (int r = 0; r < int(data.rows.size()); ++r)
        for (int c = 0; c < 5; ++c) {
            QString text = q(data.rows[size_t(r)].cells[c]);
            if (c == 3 || c == 4) text = padDateDigits(text);  // a list saved before dates were padded
            auto* it = new QTableWidgetItem(text);
            if (c == 0) it->setTextAlignment(Qt::AlignCenter);
            if (c == 3) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            // The grid takes ownership of the item.
            grid_->setItem(r, c, it);
        }
    grid_->setUpdatesEnabled(true);
    return true;
}
