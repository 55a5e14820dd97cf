// The failed-files window (unit showerror).
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "extract/failure.h"

class QPushButton;
class QTableWidget;

class Terrorform : public QDialog {
    Q_OBJECT
public:
    explicit Terrorform(QWidget* parent = nullptr);

    QTableWidget* sg;
    QPushButton* Button1;
    // Opens a file; the shell's "open" by default (tests replace it).
    std::function<void(const QString& path)> openFile;

    // One row per failure: 序号, path, detail, reason.
    // The main window shows "恭喜你，上次操作全部成功，没有失败记录" itself when
    // the list is empty, else calls this and exec().
    void setFailures(const std::vector<trawlet::Failure>& failures);

public slots:
    void sgCellDblClick(int row, int column);
    void Button1Click();

protected:
    void showEvent(QShowEvent* e) override;
};
