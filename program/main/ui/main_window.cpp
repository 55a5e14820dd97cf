#include "main/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QTableWidget>
#include <QTimer>
#include <algorithm>

#include "extract/FindText.h"
#include "extract/document_types.h"
#include "extract/pdf/pdfium.h"
#include "extract/textcache/text_cache.h"
#include "main/match/matching.h"
#include "main/match/prefilter.h"
#include "main/run/prepare_run.h"
#include "main/run/run_controller.h"
#include "main/text/locale_format.h"
#include "main/text/text_util.h"
#include "main/ui/cache_panel.h"
#include "main/ui/images.h"
#include "main/ui/list_files.h"
#include "main/ui/path_popup.h"
#include "main/ui/preview_pane.h"
#include "main/ui/result_grid.h"
#include "main/ui/search_box.h"
#include "main/ui/status_line.h"
#include "main/ui/window_keys.h"
#include "main/ui/window_run_view.h"
#include "main/ui/worker_handoff.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/style_book.h"
#endif
#include "trawlet_version.h"
#include "ui_TsearchForm.h"

using namespace trawlet;

static void initIcons() { Q_INIT_RESOURCE(icons); }

TsearchForm::TsearchForm(const QString& iniPath, const QString& firstArg, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TsearchForm) {
    initIcons();
    useDesktopEffects(*this, this);
    ui->setupUi(this);
    ui->firstRowPanel->setObjectName(QStringLiteral("第一行Panel"));
    ui->filterLayout->setObjectName(QStringLiteral("过滤Layout"));
    handOff_ = std::make_unique<WorkerHandOff>(this);
    status_ = std::make_unique<StatusLine>(ui->StatusBar1);
    paths_ = new PathPopup(this, ui->pathedit, ui->DropDownEditButton1, ui->selectdir);
    searchBox_ = new SearchBox(this, ui->findtxtEdit, ui->Go2click);
    preview_ = new PreviewPane(
        this, *ui, *status_, [this] { return running_; }, showError);
    settings_ = std::make_unique<WindowSettings>(iniPath, *ui, options, *paths_);
    lists_ = std::make_unique<ListFiles>(this, ui->sg1, showMessage, showError);
    grid_ = new ResultGrid(ui->sg1);
    runView_ = std::make_unique<WindowRunView>(
        *handOff_, *status_, *grid_, [this] { finishRunUI(); }, [this] { return buildCacheForRun(); });
    run_ = std::make_unique<SearchRun>(*runView_);
    // The time of a run goes on in the status bar while it runs.
    elapsedTimer_ = new QTimer(this);
    elapsedTimer_->setInterval(250);
    connect(elapsedTimer_, &QTimer::timeout, this,
            [this] { status_->time->setText(q(formatElapsed(platform::tickCount() - startTick_))); });
    FormCreate(firstArg);
}

TsearchForm::~TsearchForm() {
    stopAndWait();
    run_.reset();
    // A cache build may have entered a hand-off just before the close: serve it until the build ends.
    handOff_->serveWhile([this] { return cache_ && cache_->building(); });
    cache_.reset();
    delete ui;
}

QString TsearchForm::iniPath() const { return settings_->path(); }
QStringList TsearchForm::failedList() const { return runView_->failedList(); }

void TsearchForm::FormCreate(const QString& firstArg) {
    setWindowTitle(QStringLiteral("Trawlet" TRAWLET_VERSION));
    // Images of the buttons and actions.
    ui->DropDownEditButton1->setIcon(QIcon(QStringLiteral(":/icons/dropdown.svg")));
    ui->selectdir->setIcon(QIcon(QStringLiteral(":/icons/folder_select.svg")));
    ui->SpeedButton1->setIcon(QIcon(QStringLiteral(":/icons/help_regex.svg")));
    ui->CreateFilesBtn->setIcon(QIcon(QStringLiteral(":/icons/cache_build.svg")));
    ui->optionBtn->setIcon(QIcon(QStringLiteral(":/icons/options.svg")));
    ui->seeError->setIcon(QIcon(QStringLiteral(":/icons/failed_files.svg")));
    ui->loadlist->setIcon(QIcon(QStringLiteral(":/icons/load_list.svg")));
    ui->savelist->setIcon(QIcon(QStringLiteral(":/icons/save_list.svg")));
    setupResultGrid();
    ui->previewSplitter->setStretchFactor(0, 1);
    ui->previewSplitter->setStretchFactor(1, 4);
    ui->previewSplitter->setSizes({130, 520});
    ui->Splitter1->setStretchFactor(0, 3);
    ui->Splitter1->setStretchFactor(1, 2);
    connectButtons();

    // The start button starts as in the form: with the image and hint of the several-workers action.
    idleImage_ = kImageStart;
    attached_ = ui->Go2click;
    setGobtnImage(idleImage_);
    ui->Gobtn->setToolTip(ui->Go2click->toolTip());

    settings_->read(firstArg);
    usethreadcheckChange();
    keys_ = new WindowKeys(*this);
    placeOnScreen();

    cachePanel_ = std::make_unique<CachePanel>(
        this, *ui, *status_, *handOff_, [this] { return running_; }, showMessage);
    // A settings file chosen by the caller keeps its cache beside it; the program's own follows the cache rule.
    const bool ownSettings =
        iniPath() == QString::fromStdU16String(platform::settingsFolder()) + QStringLiteral("trawlet.ini");
    cache_ = std::make_unique<FileCache>(
        ownSettings ? std::u16string() : u(QFileInfo(iniPath()).absolutePath() + QLatin1Char('/')) + kCacheFileName);
    for (const QString& t : options.cacheTypeList) cache_->cacheTypeList.push_back(u(t));
    if (cache_->cacheTypeList.empty()) cache_->cacheTypeList = documentExtensions();
    cache_->restoreCache(*cachePanel_);
    cachePanel_->buildComplete = [this] { return cache_ && cache_->cacheReady.load(); };
    connect(ui->CreateFilesBtn, &QToolButton::clicked, this, &TsearchForm::GetAllFilesActExecute);
    ui->findtxtEdit->setFocus();
}

void TsearchForm::placeOnScreen() {
    QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 760);
    // The title bar and borders are the window manager's: leave room for a usual one.
    const QSize frame(16, 40);
    const QSize room = (avail.size() - frame).expandedTo(minimumSizeHint());
    WindowLayout saved;
    if (settings_->readLayout(saved)) {
        ui->Splitter1->setSizes(saved.splitter);
        ui->previewSplitter->setSizes(saved.previewSplitter);
        for (int c = 0; c < saved.columns.size() && c < ui->sg1->columnCount(); ++c)
            if (c != 1 && saved.columns[c] > 0) ui->sg1->setColumnWidth(c, saved.columns[c]);
    }
    QRect r = saved.geometry.isValid() ? saved.geometry : QRect(QPoint(), QSize(1280, 760));
    r.setSize(r.size().boundedTo(room));
    // A place on a screen no longer there (or partly off this one) moves onto this one.
    if (!saved.geometry.isValid() || !avail.contains(r.topLeft())) r.moveCenter(avail.center());
    r.moveLeft(std::max(avail.left(), std::min(r.left(), avail.right() + 1 - r.width())));
    r.moveTop(std::max(avail.top(), std::min(r.top(), avail.bottom() + 1 - r.height())));
    if (saved.geometry.isValid()) setGeometry(r);  // the inside of the frame, as written
    else resize(r.size());
    if (saved.maximized) setWindowState(windowState() | Qt::WindowMaximized);
}

void TsearchForm::setupResultGrid() {
    auto* sg1 = ui->sg1;
    // The row's menu: what people do with a found file, deleting last and apart.
    openFolderAct_ = new QAction(QStringLiteral("打开所在文件夹"), this);
    copyPathAct_ = new QAction(QStringLiteral("复制路径"), this);
    copyNameAct_ = new QAction(QStringLiteral("复制文件名"), this);
    auto separator = [this] {
        auto* a = new QAction(this);
        a->setSeparator(true);
        return a;
    };
    sg1->addActions({ui->OpenAct, ui->LocateAct, openFolderAct_, separator(), copyPathAct_, copyNameAct_, separator(),
                     ui->DelFileAct});
    connect(openFolderAct_, &QAction::triggered, this, &TsearchForm::openFolderExecute);
    connect(copyPathAct_, &QAction::triggered, this, [this] { copySelected(false); });
    connect(copyNameAct_, &QAction::triggered, this, [this] { copySelected(true); });
    connect(sg1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TsearchForm::sg1HeaderClick);
    connect(sg1, &QTableWidget::cellDoubleClicked, this, [this] { ui->OpenAct->trigger(); });
    connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row) { sg1SelectCell(row); });
    connect(ui->OpenAct, &QAction::triggered, this, &TsearchForm::OpenActExecute);
    connect(ui->LocateAct, &QAction::triggered, this, &TsearchForm::LocateActExecute);
    connect(ui->DelFileAct, &QAction::triggered, this, &TsearchForm::DelFileActExecute);
}

void TsearchForm::connectButtons() {
    connect(ui->Go1click, &QAction::triggered, this, [this] { goRun(1); });
    connect(ui->Go2click, &QAction::triggered, this, [this] { goRun(5); });
    connect(ui->Gobtn, &QToolButton::clicked, this, [this] {
        if (attached_) attached_->trigger();
    });
    connect(ui->usethreadcheck, &QCheckBox::toggled, this, [this] { usethreadcheckChange(); });
    connect(ui->selectdir, &QToolButton::clicked, this, &TsearchForm::selectdirClick);
    connect(ui->filenamebtn, &QToolButton::clicked, ui->filenameEdit, &QLineEdit::clear);
    connect(ui->seeError, &QPushButton::clicked, this, &TsearchForm::seeErrorClick);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] {
        if (showHelp) showHelp();
    });
    // The box shows the styles' names; each item holds its file name, which is what is kept.
    connect(ui->styleBox, &QComboBox::activated, this,
            [this](int i) { styleBoxChange(ui->styleBox->itemData(i).toString()); });
    connect(ui->savelist, &QPushButton::clicked, this, &TsearchForm::savelistClick);
    connect(ui->loadlist, &QPushButton::clicked, this, &TsearchForm::loadlistClick);
    connect(ui->optionBtn, &QPushButton::clicked, this, [this] {
        if (showOptions) showOptions();
    });
    // Enter however it reaches the box: from the combo box (real key presses), from the
    // history drop-down or straight to the line edit.
    connect(ui->findtxtEdit->lineEdit(), &QLineEdit::returnPressed, ui->Go1click, &QAction::trigger);
    // Inline completion would change what was typed (and so the search): only a drop-down.
    if (QCompleter* c = ui->findtxtEdit->completer()) c->setCompletionMode(QCompleter::PopupCompletion);
    searchBox_->watchHistoryDropDown();
}

void TsearchForm::writeSettings() {
    if (collectOptions) collectOptions(options);
    WindowLayout layout;
    layout.geometry = isMaximized() || isFullScreen() ? normalGeometry() : geometry();
    layout.maximized = isMaximized();
    layout.splitter = ui->Splitter1->sizes();
    layout.previewSplitter = ui->previewSplitter->sizes();
    for (int c = 0; c < ui->sg1->columnCount(); ++c) layout.columns << ui->sg1->columnWidth(c);
    settings_->write(&layout);
}

void TsearchForm::usethreadcheckChange() {
    attached_ = ui->usethreadcheck->isChecked() ? ui->Go2click : ui->Go1click;
    idleImage_ = attached_ == ui->Go2click ? kImageStart : kImagePlay;
    if (!running_) {
        setGobtnImage(idleImage_);
        ui->Gobtn->setToolTip(attached_->toolTip());
    }
}

void TsearchForm::setGobtnImage(int image) {
    gobtnImage_ = image;
    ui->Gobtn->setIcon(imageIcon(image));
}

// ---------------- the run ----------------

void TsearchForm::goRun(int n) {
    // A press while running is a stop request.
    if (running_) {
        run_->requestStop();
        return;
    }
    // The checks of the input, in the order the command line makes them too.
    const bool onlyList = ui->onlylist->isChecked();
    if (!onlyList && collectOptions) collectOptions(options);  // the options dialog as it is now
    PreparedRun prepared = prepareRun(runInput(n, onlyList));
    if (isTextProblem(prepared.problem)) {
        showMessage(q(problemText(prepared)));
        if (prepared.problem == RunProblem::BadRegex) ui->findtxtEdit->setFocus();
        return;
    }
    // Latch the search settings and clear what the last run left.
    preview_->clearForRun();
    const bool caseSensitive = ui->up_lower->isChecked();
    run_->caseSensitive = caseSensitive;
    runView_->runStarting();
    preview_->setSearchSettings(preview_->searchText(), ui->ZZCheck->isChecked(), caseSensitive);
    const QString text = q(prepared.searchText);
    ui->findtxtEdit->setEditText(text);
    // Remember the folder and the text in the histories.
    paths_->addPathHistory(ui->pathedit->text());
    searchBox_->addFindHistory(text);
    ui->findtxtEdit->setEditText(text);
    // The run's time is counted from here.
    startTick_ = platform::tickCount();

    RunRequest req = std::move(prepared.request);
    if (onlyList) {
        if (ui->sg1->rowCount() == 0) return;
        QString why;
        if (!grid_->toCandidates(req.listCandidates, why)) {
            showMessage(why);
            return;
        }
    } else {
        if (prepared.problem == RunProblem::None || prepared.problem == RunProblem::BadFileName)
            ui->filenameEdit->setText(q(prepared.name));
        if (!prepared.ok()) {
            showMessage(q(problemText(prepared)));
            if (prepared.problem == RunProblem::BadFileName) ui->filenameEdit->setFocus();
            return;
        }
        status_->file->setText(q(kMsgCollecting));
        req.selectFromCache = [this](const std::vector<std::u16string>& folders,
                                     const std::vector<std::u16string>& exclude, const std::u16string& pattern,
                                     const std::vector<std::u16string>&, const FileCallback& add) {
            cache_->selectFromCache(folders, exclude, pattern, add);
        };
    }
    startRunUI();
    lastRunWorkers_ = n;
    run_->start(std::move(req));  // a list run shows its total before the workers start
}

// The input of a run as the window holds it.
RunInput TsearchForm::runInput(int workers, bool onlyList) const {
    RunInput input;
    input.prepareLibrary = makeLibraryCopies;
    input.searchText = u(ui->findtxtEdit->currentText());
    input.useRegex = ui->ZZCheck->isChecked();
    input.caseSensitive = ui->up_lower->isChecked();
    input.workers = workers;
    input.onlyList = onlyList;
    input.pathText = u(ui->pathedit->text());
    QCheckBox* boxes[kDocumentTypeCount] = {ui->cb1, ui->cb2, ui->cb3, ui->cb4, ui->cb5, ui->cb6, ui->cb51};
    for (size_t i = 0; i < kDocumentTypeCount; ++i) input.types.checked[i] = boxes[i]->isChecked();
    input.types.custom = ui->cb52->isChecked();
    input.types.customText = u(ui->ext_Edit->text());
    input.nameText = u(ui->filenameEdit->text());
    input.filters = options.filters;
    input.filters.noHiddenFiles = options.notUseHideFile;
    for (const QString& e : options.excludeList) input.excludeList.push_back(u(e));
    input.useCache = ui->UsecacheCheck->isChecked();
    return input;
}

void TsearchForm::setInputsEnabled(bool on) {
    ui->firstRowPanel->setEnabled(on);
    ui->filterLayout->setEnabled(on);
    for (QWidget* w : ui->firstRowPanel->findChildren<QWidget*>()) w->setEnabled(on);
    // The start button sits in the first row but is the stop button while running.
    if (!on) {
        ui->firstRowPanel->setEnabled(true);
        ui->Gobtn->setEnabled(true);
    }
}

void TsearchForm::startRunUI() {
    status_->resetCounts();
    ui->Label18->setText(QStringLiteral("0/0"));
    // Disabling the inputs takes the focus from the search box: give it back at the end
    // unless the person has gone on to the list or the preview meanwhile.
    QWidget* before = focusWidget();
    focusBackToSearchBox_ = !before || before == ui->Gobtn || ui->firstRowPanel->isAncestorOf(before) ||
                            ui->filterLayout->isAncestorOf(before);
    setInputsEnabled(false);
    focusDuringRun_ = focusWidget();
    running_ = true;
    setGobtnImage(kImageStop);
    ui->Gobtn->setToolTip(QStringLiteral("停止"));
    status_->busy->show();
    ui->seeError->setText(QStringLiteral("失败"));
    handOff_->runStarted();
    {
        const QSignalBlocker block(ui->sg1);
        ui->sg1->setRowCount(0);
    }
    grid_->clearSnippets();
    grid_->forgetSort();
    preview_->setSearchSettings(ui->findtxtEdit->currentText(), preview_->regex(), preview_->caseSensitive());
    status_->time->setText(q(formatElapsed(0)));
    elapsedTimer_->start();
    status_->size->clear();
    ui->Preview->clear();
    emit runStarted();
}

void TsearchForm::finishRunUI() {
    const uint32_t now = platform::tickCount();
    setUpdatesEnabled(false);
    elapsedTimer_->stop();
    status_->time->setText(q(formatElapsed(now - startTick_)));
    const std::u16string cacheNote = trawlet::textcache::takeNote();  // a full disk: said once, never a failure
    const QString end =
        run_->stopRequested()
            ? q(kMsgStopped).arg(status_->searched->text(), status_->total->text(), status_->found->text())
            : q(kMsgDone);
    status_->file->setText(cacheNote.empty() ? end : end + QStringLiteral("  ") + q(cacheNote));
    status_->size->clear();
    setInputsEnabled(true);
    running_ = false;
    setGobtnImage(idleImage_);
    ui->Gobtn->setToolTip(QStringLiteral("开始"));
    status_->busy->hide();
    ui->seeError->setText(QString::number(runView_->failedList().size()));
    setUpdatesEnabled(true);
    QWidget* focus = focusWidget();
    if (focusBackToSearchBox_ && (!focus || focus == focusDuringRun_ || focus == ui->Gobtn))
        ui->findtxtEdit->setFocus(Qt::OtherFocusReason);
    if (pdfWaiting_) {
        pdfWaiting_ = false;
        // A closing window reads no PDF for a preview nobody sees.
        if (!handOff_->closing()) sg1SelectCell(ui->sg1->currentRow());
    }
    emit runEnded();
}

void TsearchForm::stopAndWait() {
    // A search may be waiting for a cache build: do not let it walk every volume first.
    // Before the close: a build that sees hand-offs refused must also see the stop.
    if (cache_) cache_->requestStop();
    handOff_->close();
    run_->requestStop();
    // A collector waiting in a cache build's hand-off still needs the UI thread: serve it until the run ends.
    handOff_->serveUntilRunEnds();
    run_->waitIdle();
    // The rows found before the stop and the run's end, so that the window is idle again.
    runView_->showWaiting();
    // A run that ended before it waited for a cache build leaves the build to see
    // the stop at its next folder: the window closes only after that.
    handOff_->serveWhile([this] { return cache_ && cache_->building(); });
}

void TsearchForm::closeEvent(QCloseEvent* e) {
    if (handOff_->inHandOff() || runView_->showing()) {
        // Closed from a loop nested in a hand-off (a message box): the thread that
        // waits for it could never finish; close once the hand-off has returned.
        // Closed from a slot of the grid while a batch is shown: once it is shown.
        e->ignore();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    // Gone from the screen at once: the run's threads end behind it (a worker finishes
    // its document first) and the rows it found no longer need showing to anyone.
    if (running_) hide();
    stopAndWait();
    if (!settingsWritten_) {
        writeSettings();
        settingsWritten_ = true;
    }
    e->accept();
}

void TsearchForm::selectdirClick() {
    const QString dir = chooseFolder(QStringLiteral("选择文件夹"), lastFolder_);
    if (dir.isEmpty()) return;
    const QString old = ui->pathedit->text();
    ui->pathedit->setText(old.isEmpty() ? dir : old + QLatin1Char(';') + dir);
    lastFolder_ = dir;
    paths_->addPathHistory(dir);
}

// ---------------- result grid ----------------

void TsearchForm::sg1HeaderClick(int column) { grid_->sortBy(column); }

// Whether a row is selected and its file exists; says so when it does not.
bool TsearchForm::selectedFileExists() {
    if (ui->sg1->rowCount() == 0 || ui->sg1->currentRow() < 0) return false;
    if (platform::fileExists(u(grid_->selectedPath()))) return true;
    showError(QStringLiteral("文件不存在或没有文件被选中！"));
    return false;
}

void TsearchForm::OpenActExecute() {
    if (selectedFileExists()) openFile(grid_->selectedPath());
}

void TsearchForm::LocateActExecute() {
    if (selectedFileExists()) locateFile(grid_->selectedPath());
}

void TsearchForm::openFolderExecute() {
    if (selectedFileExists()) openFile(QFileInfo(grid_->selectedPath()).absolutePath());
}

// The path or name as the grid shows it: what a person pastes elsewhere.
void TsearchForm::copySelected(bool nameOnly) {
    const QString path = grid_->selectedPath();
    if (path.isEmpty()) return;
    const QString shown = displayPath(path);
    QApplication::clipboard()->setText(nameOnly ? QFileInfo(shown).fileName() : QDir::toNativeSeparators(shown));
}

void TsearchForm::DelFileActExecute() {
    if (!selectedFileExists()) return;
    const QString path = grid_->selectedPath();
    const QString shown = QDir::toNativeSeparators(displayPath(path));
    const QFileInfo info(shown);
    // Where the desktop has a trash the file goes there, as the file manager would send it.
    const bool toTrash = !platform::trashFor(u(path)).empty();
    const QString question =
        toTrash ? QStringLiteral("把文件“%1”移到回收站吗？\n\n所在文件夹：%2\n\n移到回收站的文件可以从回收站中恢复。")
                      .arg(info.fileName(), QDir::toNativeSeparators(info.absolutePath()))
                : QStringLiteral("“%1”\n\n删除文件后将不可恢复，你确定要删除吗？").arg(shown);
    if (!confirm(question)) return;
    auto* g = ui->sg1;
    if (toTrash) {
        std::u16string why;
        if (!platform::moveToTrash(u(path), why)) {
            showMessage(QStringLiteral("无法把文件“%1”移到回收站：%2").arg(info.fileName(), q(why)));
            return;
        }
    } else if (!platform::deleteFile(u(path))) {
        showMessage(QStringLiteral("文件删除失败,也许文件正在使用中或者其他原因。"));
        return;
    }
    const int at = grid_->removeCurrent();
    status_->found->setText(QString::number(g->rowCount()));
    // The preview and the status bar follow the row that holds the highlight now.
    if (at < 0) {
        preview_->clear();
        return;
    }
    sg1SelectCell(at);
}

// Kept text needs no engine, and our engine reads on every thread at once; only a
// one-thread engine (a real PDFium) would block the window behind the workers.
static bool pdfPreviewWaitsForRun(const std::u16string& path) {
    textcache::KeptText kept;  // looked at, not decoded
    if (GetKeptText(path, kept)) return false;
    try {
        return !pdfEngineServesThreadsAtOnce();
    } catch (const std::exception&) {
        return false;  // no engine: the preview says so at once
    }
}

void TsearchForm::sg1SelectCell(int row) {
    if (!selectAttached_) return;
    auto* g = ui->sg1;
    QString path, size;
    if (g->rowCount() > 0 && row >= 0 && row < g->rowCount()) {
        path = g->item(row, 1) ? g->item(row, 1)->text() : QString();
        size = g->item(row, 2) ? g->item(row, 2)->text() : QString();
    }
    if (!path.isEmpty() && platform::fileExists(u(path))) {
        if (readerFor(u(path)) == Reader::Pdf && !run_->searchStopped.load() && pdfPreviewWaitsForRun(u(path))) {
            // A one-thread engine is the run's: the file is shown once the run has ended,
            // and until then the preview shows no other file.
            preview_->clear();
            preview_->setWaitingText(QStringLiteral("搜索结束后显示此PDF文件的内容"));
            pdfWaiting_ = true;
            return;
        }
        pdfWaiting_ = false;
        selectAttached_ = false;
        preview_->load(path, size);
    }
    preview_->showFirstHit();
    selectAttached_ = true;
}

// ---------------- list files, cache, style, failures ----------------

void TsearchForm::savelistClick() {
    lists_->save(ui->findtxtEdit->currentText(), preview_->searchText(), preview_->regex());
}

void TsearchForm::loadlistClick() {
    selectAttached_ = false;
    QString text;
    bool regex = false;
    if (lists_->load(text, regex)) {
        grid_->clearSnippets();  // a list file keeps no hit lines
        grid_->forgetSort();
        // The status bar speaks of the list now, not of the run before it.
        status_->resetCounts();
        status_->found->setText(QString::number(ui->sg1->rowCount()));
        status_->total->clear();
        status_->searched->clear();
        status_->time->clear();
        status_->size->clear();
        status_->file->setText(QStringLiteral("已调入列表：") + lists_->loadedPath());
        preview_->setSearchSettings(text, regex, preview_->caseSensitive());
        ui->findtxtEdit->setEditText(text);
        ui->ZZCheck->setChecked(regex);
    }
    selectAttached_ = true;
}

void TsearchForm::GetAllFilesActExecute() { cache_->GetAllFilesActExecute(ui->FastRadio->isChecked(), *cachePanel_); }

bool TsearchForm::buildCacheForRun() {
    if (!cache_->cacheReady.load()) {
        if (handOff_->closing()) return false;
        handOff_->call([this] { GetAllFilesActExecute(); });
        cache_->waitBuild();
    }
    return cache_->cacheReady.load();
}

void TsearchForm::styleBoxChange(const QString& name) {
    options.style = name;
#ifdef TRAWLET_HAVE_DIALOGS
    // One style sheet for the whole application: every window, the find dialog too.
    applyStyle(name);
#endif
}

void TsearchForm::seeErrorClick() {
    if (runView_->failures().empty()) {
        showMessage(QStringLiteral("恭喜你，上次操作全部成功，没有失败记录"));
        return;
    }
    if (showFailedFiles) showFailedFiles();
}
