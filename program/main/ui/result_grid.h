// The grid of found files: number, path, size, modified, created. Sorting by a
// header keeps the highlight on the same file.
#pragma once
#include <QHash>
#include <QObject>
#include <QString>
#include <functional>
#include <vector>

#include "main/run/tfileinfo.h"

class QTableWidget;

// A date as the grid shows it: every lone digit of the user's short format gets a
// leading zero ("2024/1/5 9:05:03" -> "2024/01/05 09:05:03"), so the column lines up.
QString padDateDigits(const QString& date);

// A found file's cells but its number, made on the worker that found it (any thread:
// the date and size texts cost more than the insertion), numbered when the grid takes it.
struct FoundRow {
    QString cells[4];  // path, size, modified, created
    QString snippet;   // the line of the first hit, shortened; may be empty
    static FoundRow of(const trawlet::Tfileinfo& file);
};

class ResultGrid : public QObject {
public:
    explicit ResultGrid(QTableWidget* grid);

    // The rows in their order, numbered on from the last row, in one insertion; the number of rows.
    int addRows(const std::vector<FoundRow>& rows);
    // A click on a header: ascending, or the other way round on the same column again.
    void sortBy(int column);
    // New rows in no sorted order: no column is marked as sorted.
    void forgetSort();
    int sortColumn() const { return sortColumn_; }
    bool sortAscending() const { return sortAscending_; }
    QString selectedPath() const;  // empty without a current row
    // Removes the current row, the rows below moving up; the row that is current now, -1 when none is left.
    int removeCurrent();
    // The rows as the candidates of a run over the list; false (and why) on a date it cannot read.
    bool toCandidates(std::vector<trawlet::Tfileinfo>& out, QString& why) const;
    // The line of the first hit of a row's file (its tooltip), by path: sorting and
    // deleting move the texts of the rows, not the rows.
    QString snippetFor(int row) const;
    void clearSnippets() { snippets_.clear(); }

protected:
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    QTableWidget* grid_;
    int sortColumn_ = -1;
    bool sortAscending_ = true;
    QHash<QString, QString> snippets_;
};
