// Header-click sorting of a text grid: a stable merge sort of row numbers
// against a scratch copy, written back once.
#pragma once
#include <QString>
#include <cstdint>

class QTableWidget;

enum class SortKind { Text, Integer, DateTime, Size };

// Each gives > 0 when a belongs after b in ascending order.
int compareText(const QString& a, const QString& b);
int compareInteger(const QString& a, const QString& b);
int compareDateTime(const QString& a, const QString& b);
int compareSize(const QString& a, const QString& b);
int64_t sizeSortValue(const QString& cell);

void sortGrid(QTableWidget* grid, int column, SortKind kind, bool ascending);
