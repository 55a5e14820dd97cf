// The options dialog (unit Options): size and date filters, hidden files,
// excluded folders, cache file types, the cached file list and the folder
// context-menu entries.
#pragma once
#include <QDialog>
#include <functional>
#include <string>
#include <vector>

#include "filesel/filters.h"  // trawlet::FilterOptions

class QCheckBox;
class QComboBox;
class QDateEdit;
class QDoubleSpinBox;
class QListWidget;
class QPushButton;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class TextCachePage;

class TOptionsForm : public QDialog {
    Q_OBJECT
public:
    // FormCreate: dates today, the hidden-files box, the excluded folders and the
    // cache types from the settings, then the saved style (if its file exists).
    TOptionsForm(QWidget* parent, bool noHideFile, const std::vector<std::u16string>& excludeList,
                 const std::vector<std::u16string>& cacheTypeList, const QString& styleName = QString());

    // Values read when a run starts.
    trawlet::FilterOptions filterOptions() const;
    std::vector<std::u16string> excludedFolders() const;  // pathListbox
    std::vector<std::u16string> cacheTypes() const;       // Typelistbox
    bool noHideFile() const;

    // The cached paths shown in cachefilesGrid each time the dialog is shown.
    void setCacheList(const std::vector<std::u16string>* cacheList) { cacheList_ = cacheList; }
    // Called when the dialog closes with the new cache types (never empty).
    std::function<void(const std::vector<std::u16string>&)> onCacheTypesApplied;
    // Opens a file with the shell (tests replace it).
    std::function<void(const QString& path)> openFile;
    // Asks for a folder / for type text (tests replace them); empty = cancelled.
    std::function<QString()> chooseFolder;
    std::function<QString(bool& ok)> askTypes;
    // Where the context-menu entries go (tests point it elsewhere) and the program they start.
    std::string shellDataHome;
    std::string programPath;
    // Message boxes (tests capture them).
    std::function<void(const QString& text, bool error)> showMessage;

    static const QStringList& fixedTypes();  // the document types' extensions

    QTabWidget* TabControl1;
    QCheckBox* sizeCheck;
    QComboBox* sizeBox;
    QDoubleSpinBox* sizeedit1;  // KB, decimals with either separator
    QDoubleSpinBox* sizeedit2;
    QCheckBox* DateCheck;
    QComboBox* DateBox;
    QDateEdit* DateEdit1;
    QDateEdit* DateEdit2;
    QCheckBox* createdatecheck;
    QComboBox* createdateBox;
    QDateEdit* createDateEdit1;
    QDateEdit* createDateEdit2;
    QCheckBox* NoHideFile_check;
    QListWidget* pathListbox;
    QPushButton* addpathbtn;
    QPushButton* addsystembtn;
    QPushButton* addrecycleBtn;
    QPushButton* delPathbtn;
    QPushButton* AllDelBtn;
    QPushButton* intoMouseRight;
    QPushButton* outMouseRight;
    QPushButton* closeBtn;
    QListWidget* Typelistbox;
    QPushButton* addType;
    QPushButton* addMainType;
    QPushButton* delType;
    QPushButton* delAllType;
    QTableWidget* cachefilesGrid;
    QPushButton* seecachefilesBtn;
    QPushButton* closebtn2;
    TextCachePage* textCachePage;

public slots:
    void addPath(const QString& folder);
    void addpathbtnClick();
    void addsystembtnClick();
    void addrecycleBtnClick();
    void delPathbtnClick();
    void AllDelBtnClick();
    void addTypeClick();
    void addTypesFromText(const QString& text);
    void addMainTypeClick();
    void delTypeClick();
    void delAllTypeClick();
    void seecachefilesBtnClick();
    void cachefilesGridCellDblClick(int row, int column);
    void intoMouseRightClick();
    void outMouseRightClick();
    void sizeBoxChange();
    void DateBoxChange();
    void createdateBoxChange();

protected:
    void showEvent(QShowEvent* e) override;  // FormShow
    void done(int r) override;               // FormClose

private:
    const std::vector<std::u16string>* cacheList_ = nullptr;
    QString lastFolder_;
};
