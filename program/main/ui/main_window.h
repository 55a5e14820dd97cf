// TsearchForm: the main window over the search core. It wires the parts of the
// window (status line, folder list, search box, preview, list files, cache panel)
// to the form and to a search run.
#pragma once
#include <QMainWindow>
#include <QStringList>
#include <memory>

#include "filesel/cache.h"
#include "main/run/search_run.h"
#include "main/ui/window_effects.h"
#include "main/ui/window_settings.h"

namespace Ui {
class TsearchForm;
}
namespace trawlet {
struct RunInput;
}
class QAction;
class QTimer;
class CachePanel;
class ListFiles;
class PathPopup;
class PreviewPane;
class ResultGrid;
class SearchBox;
class WindowKeys;
class WindowRunView;
class WorkerHandOff;
struct StatusLine;

class TsearchForm : public QMainWindow, public WindowEffects {
    Q_OBJECT
public:
    // iniPath empty: the program's path with ".ini"; firstArg: the first command-line argument.
    explicit TsearchForm(const QString& iniPath = {}, const QString& firstArg = {}, QWidget* parent = nullptr);
    ~TsearchForm() override;

    Ui::TsearchForm* ui;
    OptionsState options;
    QString iniPath() const;

    StatusLine& status() { return *status_; }
    PathPopup& paths() { return *paths_; }
    SearchBox& searchBox() { return *searchBox_; }
    PreviewPane& preview() { return *preview_; }
    ListFiles& lists() { return *lists_; }
    CachePanel& cachePanel() { return *cachePanel_; }
    trawlet::FileCache& cache() { return *cache_; }  // "CacheFiles.lst" beside the settings file
    trawlet::SearchRun& run() { return *run_; }
    WindowRunView& runView() { return *runView_; }

    // The start button: n workers, or a stop request while a run is going on.
    void goRun(int n);
    bool isRunning() const { return running_; }
    int gobtnImage() const { return gobtnImage_; }
    int idleImage() const { return idleImage_; }
    int lastRunWorkers() const { return lastRunWorkers_; }  // N of the last run started
    QAction* attachedAction() const { return attached_; }
    QStringList failedList() const;
    void writeSettings();

    // The form's buttons and the grid's header and rows.
    void sg1HeaderClick(int column);
    void sg1SelectCell(int row);  // shows that row's file in the preview
    void savelistClick();
    void loadlistClick();
    void selectdirClick();
    void styleBoxChange(const QString& name);
    void seeErrorClick();
    void GetAllFilesActExecute();  // builds the file-list cache

signals:
    void runStarted();
    void runEnded();

public slots:
    void OpenActExecute();
    void LocateActExecute();
    void DelFileActExecute();
    void openFolderExecute();          // the row's folder in the desktop's file manager
    void copySelected(bool nameOnly);  // the row's path, or its name, to the clipboard

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    void FormCreate(const QString& firstArg);
    void placeOnScreen();  // the remembered place and size, or the default, within the screen
    void setupResultGrid();
    void connectButtons();
    void usethreadcheckChange();
    void setGobtnImage(int image);
    trawlet::RunInput runInput(int workers, bool onlyList) const;
    void startRunUI();
    void finishRunUI();
    void setInputsEnabled(bool on);
    void stopAndWait();
    bool buildCacheForRun();  // collector thread
    bool selectedFileExists();

    std::unique_ptr<WorkerHandOff> handOff_;
    std::unique_ptr<StatusLine> status_;
    PathPopup* paths_ = nullptr;  // owned by the window as its child
    SearchBox* searchBox_ = nullptr;
    PreviewPane* preview_ = nullptr;
    ResultGrid* grid_ = nullptr;
    std::unique_ptr<WindowSettings> settings_;
    std::unique_ptr<ListFiles> lists_;
    std::unique_ptr<CachePanel> cachePanel_;
    std::unique_ptr<trawlet::FileCache> cache_;
    std::unique_ptr<WindowRunView> runView_;
    std::unique_ptr<trawlet::SearchRun> run_;
    QAction* attached_ = nullptr;
    QAction* openFolderAct_ = nullptr;
    QAction* copyPathAct_ = nullptr;
    QAction* copyNameAct_ = nullptr;
    int idleImage_ = 14;
    int gobtnImage_ = 14;
    bool running_ = false;  // from the start of a run until the window has shown its end
    uint32_t startTick_ = 0;
    QTimer* elapsedTimer_ = nullptr;  // shows the running time of a run
    QString lastFolder_;
    int lastRunWorkers_ = 0;
    bool settingsWritten_ = false;
    bool selectAttached_ = true;  // a change of the grid's current row shows that file
    bool pdfWaiting_ = false;     // a PDF row was chosen during a run
    WindowKeys* keys_ = nullptr;
    // The focus was in the inputs when the run started, and where it went when they were disabled.
    bool focusBackToSearchBox_ = false;
    QWidget* focusDuringRun_ = nullptr;
};
