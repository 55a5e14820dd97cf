// The save and open dialogs of result list files.
#pragma once
#include <QString>

class QFileDialog;
class QWidget;

// Save dialog: filter "TXT文本文件|*.TXT|CSV文件|*.CSV" with the first chosen,
// default extension TXT, the proposed name filled in; switching the file type
// turns the typed name into its base name + ".TXT" / ".CSV".
QFileDialog* makeListSaveDialog(QWidget* parent, const QString& proposedName);
QFileDialog* makeListOpenDialog(QWidget* parent);
// Run the dialogs; empty when cancelled.
QString chooseListSaveFile(QWidget* parent, const QString& proposedName);
QString chooseListOpenFile(QWidget* parent);
