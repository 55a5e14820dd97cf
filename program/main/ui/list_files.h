// Result lists saved to and loaded from files (text or CSV), with the search
// text and mode they were made with.
#pragma once
#include <QString>
#include <functional>

class QTableWidget;
class QWidget;

class ListFiles {
public:
    using Say = std::function<void(const QString&)>;
    // showMessage, showError: the window's, looked up at each use.
    ListFiles(QWidget* window, QTableWidget* grid, const Say& showMessage, const Say& showError);

    // The file dialogs, replaceable so that tests never block; empty: cancelled.
    std::function<QString(const QString& proposedName)> chooseSaveFile;
    std::function<QString()> chooseOpenFile;

    // boxText proposes the file name; searchText and regex are written with the rows.
    void save(const QString& boxText, const QString& searchText, bool regex);
    // Fills the grid from a chosen file; false when nothing was loaded.
    bool load(QString& searchText, bool& regex);
    const QString& loadedPath() const { return loadedPath_; }  // the file of the last load

private:
    QTableWidget* grid_;
    const Say& showMessage_;
    const Say& showError_;
    QString loadedPath_;
};
