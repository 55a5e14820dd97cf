// TsearchForm: the main window over the search core.
#pragma once
#include <QMainWindow>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "filesel/cache.h"
#include "filesel/filters.h"
#include "main/match/hit_index.h"
#include "main/run/search_run.h"

namespace Ui {
class TsearchForm;
}
class QAction;
class QFrame;
class QLabel;
class QMenu;
class QVariantAnimation;
class QListWidget;
class QListWidgetItem;
class QProgressBar;
class QPushButton;

// What the options dialog holds that a run and the settings file need; the
// dialog edits it, the window restores and writes it.
struct OptionsState {
    QStringList excludeList;    // PATH_EXCLUDE / pathListbox
    QStringList cacheTypeList;  // TYPE_LIST / Typelistbox
    bool notUseHideFile = true; // NoHideFile_check
    QString style;              // the selected item of styleBox; empty: none
    trawlet::FilterOptions filters;
};

enum class PdfChoice { Cancel, TryAgain, Continue };

class TsearchForm : public QMainWindow, public trawlet::RunView {
    Q_OBJECT
public:
    // iniPath empty: the program's path with ".ini"; firstArg: the first command-line argument.
    explicit TsearchForm(const QString& iniPath = {}, const QString& firstArg = {}, QWidget* parent = nullptr);
    ~TsearchForm() override;

    Ui::TsearchForm* ui;
    QLabel *Label5, *Label7, *Label9, *timeLabel, *namelab, *sizelab;
    QProgressBar* Finding;
    QFrame* pathPopup;
    QListWidget* pathbox;

    OptionsState options;
    // A plain-text file larger than this is previewed by its head only.
    qint64 previewHeadBytes = qint64(16) << 20;
    QString iniPath() const { return iniPath_; }

    // Outside effects, replaceable so that tests never block or touch the desktop.
    std::function<void(const QString&)> showMessage;        // simple message box
    std::function<PdfChoice(const QString&)> askPdfWarning; // owner-less warning, three buttons
    std::function<bool(const QString&)> confirm;            // OK / Cancel, Cancel default
    std::function<void(const QString&)> showError;          // error icon, one close button
    std::function<QString(const QString& title, const QString& start)> chooseFolder;
    std::function<bool()> makeLibraryCopies;                // prepareLibraryCopies()
    std::function<void(const QString&)> openFile, locateFile;
    // Windows created after this one (failed files, help, options).
    std::function<void()> showFailedFiles, showHelp, showOptions;
    // Settings belonging to the options dialog are read back from it at close when set.
    std::function<void(OptionsState&)> collectOptions;

    // Part of the run controller, public for the window's tests.
    void goRun(int n);
    bool isRunning() const { return gobtnImage_ == 2; }
    int gobtnImage() const { return gobtnImage_; }
    int idleImage() const { return idleImage_; }
    int lastRunWorkers() const { return lastRunWorkers_; }  // N of the last run started
    QAction* attachedAction() const { return attached_; }
    void addFindHistory(const QString& text);
    void addPathHistory(const QString& text);
    void addPathItem(const QString& text, int image);
    const std::vector<trawlet::Failure>& failures() const { return failures_; }
    // The failures in their text form.
    QStringList failedList() const;
    trawlet::SearchRun& run() { return *run_; }
    void writeSettings();
    void sg1HeaderClick(int column);

    // Preview pane
    // Search settings the preview uses: the last run's, or a loaded list file's.
    void setSearchSettings(const QString& text, bool regex, bool caseSensitive);
    void sg1SelectCell(int row);
    void nextAct1Execute();
    void nextAct2Execute();
    void prevAct1Execute();
    void prevAct2Execute();
    void countGridCellDblClick(int row, int column);
    void showHitPos();
    const trawlet::HitIndex& hitIndex() const { return hits_; }
    int currentHit() const { return current_; }
    int loadedLine() const { return loadedLine_; }
    int previewLineCount() const { return int(previewLines_.size()); }
    // Preview text offset (CR LF = 2) <-> position in the memo's document (a line break = 1).
    int docPosition(int textOffset) const;
    int textOffset(int docPosition) const;
    int caretTextOffset() const;
    QDialog* findDialog() const { return findDialog_; }
    void PreviewViewportPositionChange(int oldTop, int newTop);

    // Search box: context menu, undo with a redo stack, history popup
    QMenu* Popup_FindEdit;
    QAction *CopyAct, *CutAct, *PasteAct, *PasteAndFindAct, *SelAllAct, *ClearAct, *UndoAct, *RedoAct, *EditHistoryAct;
    QFrame* findPopup;
    QLabel* findPopupLabel;
    QListWidget* findbox;
    QVariantAnimation* findLabelPulse;
    void Popup_FindEditPopup();
    void findPopupPopup();
    void findboxDblClick();
    const QStringList& redoStack() const { return redoStack_; }

    // Result list files
    std::function<QString(const QString& proposedName)> chooseSaveFile;  // empty: cancelled
    std::function<QString()> chooseOpenFile;
    void savelistClick();
    void loadlistClick();
    bool searchRegex() const { return useRegex_; }
    QString searchTextLatched() const { return searchText_; }
    void selectdirClick();
    void styleBoxChange(const QString& name);
    void seeErrorClick();
    void rebuildPathBox();
    static QIcon imageIcon(int index);

    // File-list cache ("CacheFiles.lst" beside the settings file).
    trawlet::FileCache& cache() { return *cache_; }
    QFrame* Panel4;
    QLabel *Label10, *Label17;
    void GetAllFilesActExecute();
    bool buildCacheAndWait() override;  // collector thread

    // RunView: called by the collector and the workers.
    void showCurrent(const trawlet::Tfileinfo& file) override;
    void addFailed(const trawlet::Failure& failure) override;
    void addFound(const trawlet::Tfileinfo& file) override;
    void showSearched(int32_t searched) override;
    void showTotal(int32_t total) override;
    void endRunUI() override;

signals:
    void runEnded();

public slots:
    void OpenActExecute();
    void LocateActExecute();
    void DelFileActExecute();

protected:
    void closeEvent(QCloseEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void FormCreate(const QString& firstArg);
    void readSettings(const QString& firstArg);
    void addDrives();
    void setupStatusBar();
    void setupPathPopup();
    void setupFindBoxActions();
    void setupCache();
    void usethreadcheckChange();
    void setGobtnImage(int image);
    void startRunUI();
    void finishRunUI();
    void setInputsEnabled(bool on);
    bool listToCandidates(std::vector<trawlet::Tfileinfo>& out);
    void onUi(const std::function<void()>& fn);
    void runHandOffs();
    void stopAndWait();
    QString selectedPath() const;
    bool isDiskItem(int row) const;
    void showLoading(bool on);
    void showHit(int k);
    void appendLines(int upToLine);
    void fillCountGrid();
    void setPreviewSelection(int k, bool caretAtStart);
    void clearPreview();
    void PreviewKeyDown();

    class CacheViewAdapter;
    std::unique_ptr<CacheViewAdapter> cacheView_;
    std::unique_ptr<trawlet::FileCache> cache_;
    std::unique_ptr<trawlet::SearchRun> run_;
    QString iniPath_;
    QAction* attached_ = nullptr;
    int idleImage_ = 14;
    int gobtnImage_ = 14;
    uint32_t startTick_ = 0;
    QString lastFolder_;
    std::vector<trawlet::Failure> failures_;
    int sortColumn_ = -1;
    int lastRunWorkers_ = 0;
    int32_t searchedShown_ = 0;
    bool sortAscending_ = true;
    std::atomic<bool> closing_{false};
    std::atomic<bool> runLive_{false};  // from startRunUI until the last worker called endRunUI
    bool settingsWritten_ = false;
    int handoffDepth_ = 0;  // UI thread: inside a hand-off of a worker, the collector or a cache build

    // Hand-offs from other threads wait here until the UI thread has run them. A mailbox of
    // our own, not blocking queued calls, so that a close can serve them without a nested
    // event loop (one started inside a posted event need not see newer posted events).
    struct HandOff {
        const std::function<void()>* fn;
        bool done = false;
    };
    std::mutex handMutex_;
    std::condition_variable handDone_;   // a hand-off has run
    std::condition_variable handPosted_; // a hand-off is waiting, or the run has ended
    std::deque<HandOff*> handOffs_;

    QString searchText_;
    bool useRegex_ = false;
    bool caseSensitive_ = true;
    std::vector<std::u16string> previewLines_;
    std::vector<int> lineStart_;  // text offset of each line; one more entry for the end
    int loadedLine_ = -1;
    trawlet::HitIndex hits_;
    int current_ = 0;  // the tag of Preview
    bool selectAttached_ = true;
    bool scrollAttached_ = true;
    int lastScrollTop_ = 0;
    QDialog* findDialog_ = nullptr;
    bool pdfWaiting_ = false;  // a PDF row was chosen during a run
    QStringList redoStack_;  // last in, first out
};
