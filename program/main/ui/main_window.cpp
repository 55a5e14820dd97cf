#include "main/ui/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#ifndef _WIN32
#include <QDBusConnection>
#include <QDBusMessage>
#endif
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QProcess>
#include <QFileInfo>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QTranslator>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QUrl>
#include <QVBoxLayout>

#include <QClipboard>
#include <QCompleter>
#include <QMenu>
#include <QScrollBar>
#include <QVariantAnimation>
#include <QTextBlock>
#include <algorithm>
#include <chrono>

#include "extract/FindText.h"
#include "main/ui/elided_label.h"
#include "main/match/hit_index.h"
#include "main/ui/ini_file.h"
#include "results/list_file.h"
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/memo_find.h"
#include "dialogs/style_book.h"
#include "dialogs/text_cache_page.h"
#include "extract/textcache/text_cache.h"
#endif
#include "platform/ui/desktop_open.h"
#include "main/text/locale_format.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "main/match/prefilter.h"
#include "main/run/run_controller.h"
#include "results/ui/sort_stringgrid.h"
#include "main/text/text_util.h"
#include "trawlet_version.h"
#include "ui_TsearchForm.h"

using namespace trawlet;

namespace {

QString q(const std::u16string& s) { return QString::fromStdU16String(s); }
std::u16string u(const QString& s) { return s.toStdU16String(); }
QString trimQ(const QString& s) { return q(trimText(u(s))); }

// Settings key of type box i: the document types in table order, then the custom box.
QLatin1String typeBoxKey(size_t i) {
    const std::string_view k = i < kDocumentTypeCount ? kDocumentTypes[i].settingsKey : std::string_view("custom");
    return QLatin1String(k.data(), qsizetype(k.size()));
}

// Mount points of block devices, "/" first: the disks of this machine.
QStringList mountedDisks() {
    QStringList out;
    QFile f(QStringLiteral("/proc/self/mountinfo"));
    if (!f.open(QIODevice::ReadOnly)) return {QStringLiteral("/")};
    for (const QByteArray& line : f.readAll().split('\n')) {
        // id parent major:minor root mountpoint options ... - fstype source superopts
        QList<QByteArray> parts = line.split(' ');
        int dash = parts.indexOf("-");
        if (parts.size() < 5 || dash < 0 || dash + 2 >= parts.size()) continue;
        if (!parts[dash + 2].startsWith("/dev/")) continue;
        QString mp = QString::fromUtf8(parts[4]);
        mp.replace(QLatin1String("\\040"), QLatin1String(" "));
        if (!out.contains(mp)) out << mp;
    }
    out.removeAll(QStringLiteral("/"));
    out.prepend(QStringLiteral("/"));
    return out;
}

// Qt's own texts (standard buttons, file dialogs) in Chinese like the rest of the
// window, whatever the user's locale. Once per application.
void installQtChinese() {
    static bool done = false;
    if (done || !QCoreApplication::instance()) return;
    done = true;
    auto* tr = new QTranslator(QCoreApplication::instance());
    const QString name = QStringLiteral("qtbase_zh_CN");
    if (tr->load(name, QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        tr->load(name, QCoreApplication::applicationDirPath() + QStringLiteral("/translations")))
        QCoreApplication::installTranslator(tr);
    else
        delete tr;
}

}  // namespace

static void initIcons() { Q_INIT_RESOURCE(icons); }

QIcon TsearchForm::imageIcon(int index) {
    switch (index) {
        case 1: return QIcon(QStringLiteral(":/icons/play_button_48px.svg"));
        case 2: return QIcon(QStringLiteral(":/icons/stop_sign_48px.svg"));
        case 7: return QIcon(QStringLiteral(":/icons/hdd_48px.svg"));
        case 14: return QIcon(QStringLiteral(":/icons/icons8_start_48.svg"));
        case 16: return QIcon(QStringLiteral(":/icons/opened_folder_40px.svg"));
        default: return {};
    }
}

TsearchForm::TsearchForm(const QString& iniPath, const QString& firstArg, QWidget* parent)
    : QMainWindow(parent), ui(new Ui::TsearchForm), run_(std::make_unique<SearchRun>(*this)) {
    initIcons();
    installQtChinese();
    ui->setupUi(this);
    iniPath_ = iniPath;
    if (iniPath_.isEmpty()) {
        QFileInfo exe(QCoreApplication::applicationFilePath());
        iniPath_ = exe.absolutePath() + QLatin1Char('/') + exe.completeBaseName() + QStringLiteral(".ini");
    }
    ui->firstRowPanel->setObjectName(QStringLiteral("第一行Panel"));
    ui->filterLayout->setObjectName(QStringLiteral("过滤Layout"));

    showMessage = [this](const QString& m) { QMessageBox::information(this, windowTitle(), m); };
    askPdfWarning = [](const QString& m) {
        QMessageBox box(QMessageBox::Warning, QStringLiteral("提醒"), m);
        auto* cancel = box.addButton(QStringLiteral("取消"), QMessageBox::RejectRole);
        auto* retry = box.addButton(QStringLiteral("重试"), QMessageBox::ActionRole);
        auto* cont = box.addButton(QStringLiteral("继续"), QMessageBox::AcceptRole);
        box.setDefaultButton(cancel);
        box.setEscapeButton(cancel);
        box.exec();
        if (box.clickedButton() == cont) return PdfChoice::Continue;
        if (box.clickedButton() == retry) return PdfChoice::TryAgain;
        return PdfChoice::Cancel;
    };
    confirm = [this](const QString& m) {
        return QMessageBox::question(this, windowTitle(), m, QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::Cancel) ==
               QMessageBox::Ok;
    };
    showError = [this](const QString& m) { QMessageBox::critical(this, windowTitle(), m, QMessageBox::Close); };
    chooseFolder = [this](const QString& title, const QString& start) { return QFileDialog::getExistingDirectory(this, title, start); };
    makeLibraryCopies = [] { return prepareLibraryCopies(); };
    chooseSaveFile = [this](const QString& proposed) {
        QFileDialog d(this);
        d.setAcceptMode(QFileDialog::AcceptSave);
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setNameFilter(QString::fromUtf8(kListFilterQt));
        d.setDefaultSuffix(QStringLiteral("TXT"));
        d.selectFile(proposed);
        const QStringList filters = d.nameFilters();
        connect(&d, &QFileDialog::filterSelected, &d, [&d, filters](const QString& f) {
            const QString name = d.selectedFiles().value(0);
            const int index = filters.indexOf(f);
            d.selectFile(q(switchListExtension(u(QFileInfo(name).fileName()), index < 0 ? 0 : index)));
            d.setDefaultSuffix(index == 1 ? QStringLiteral("CSV") : QStringLiteral("TXT"));
        });
        return d.exec() == QDialog::Accepted ? d.selectedFiles().value(0) : QString();
    };
    chooseOpenFile = [this] {
        return QFileDialog::getOpenFileName(this, QString(), QString(), QString::fromUtf8(kListFilterQt));
    };
    // Without a desktop opener the reason goes into a message box, not only to standard error.
    openFile = [this](const QString& p) {
        const QString why = openWithDesktop(p);
        if (!why.isEmpty()) showError(why);
    };
    locateFile = [this](const QString& p) {
#ifdef _WIN32
        // Explorer opens the folder with the file selected.
        QProcess::startDetached(QStringLiteral("explorer.exe"),
                                {QStringLiteral("/select,") + QDir::toNativeSeparators(p)});
#else
        // The file managers' common interface selects the file; without it the folder opens.
        QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                        QStringLiteral("/org/freedesktop/FileManager1"),
                                                        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        m << QStringList{QString::fromLatin1(localFileUrl(p).toEncoded())} << QString();
        QDBusMessage reply = QDBusConnection::sessionBus().call(m, QDBus::Block, 3000);
        if (reply.type() == QDBusMessage::ReplyMessage) return;
        const QString why = openWithDesktop(QFileInfo(p).absolutePath());
        if (!why.isEmpty()) showError(why);
#endif
    };

    FormCreate(firstArg);
}

TsearchForm::~TsearchForm() {
    stopAndWait();
    run_.reset();
    // A cache build may have entered a hand-off just before the close: serve it until the build ends.
    while (cache_ && cache_->building()) {
        runHandOffs();
        std::unique_lock lock(handMutex_);
        handPosted_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !handOffs_.empty(); });
    }
    cache_.reset();
    delete ui;
}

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
    ui->nextBtn1->setDefaultAction(ui->nextAct1);
    ui->nextBtn2->setDefaultAction(ui->nextAct2);
    ui->prevBtn1->setDefaultAction(ui->prevAct1);
    ui->prevBtn2->setDefaultAction(ui->prevAct2);
    ui->Layout7->hide();

    // Result grid
    auto* sg1 = ui->sg1;
    sg1->setColumnWidth(0, 40);
    {
        // Date columns as wide as a date in the user's format; the path column takes what is left,
        // so all five columns fit at any window size.
        const int dateWidth = sg1->fontMetrics().horizontalAdvance(q(formatDateTime(encodeDateTime(2000, 12, 28, 22, 58, 58)))) + 24;
        sg1->setColumnWidth(3, dateWidth);
        sg1->setColumnWidth(4, dateWidth);
        sg1->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
        sg1->setTextElideMode(Qt::ElideMiddle);
    }
    sg1->verticalHeader()->hide();
    sg1->verticalHeader()->setDefaultSectionSize(22);
    sg1->horizontalHeader()->setSectionsClickable(true);
    sg1->horizontalHeader()->setHighlightSections(false);
    sg1->addAction(ui->OpenAct);
    sg1->addAction(ui->LocateAct);
    sg1->addAction(ui->DelFileAct);
    connect(sg1->horizontalHeader(), &QHeaderView::sectionClicked, this, &TsearchForm::sg1HeaderClick);
    connect(sg1, &QTableWidget::cellDoubleClicked, this, [this] { ui->OpenAct->trigger(); });
    connect(ui->OpenAct, &QAction::triggered, this, &TsearchForm::OpenActExecute);
    connect(ui->LocateAct, &QAction::triggered, this, &TsearchForm::LocateActExecute);
    connect(ui->DelFileAct, &QAction::triggered, this, &TsearchForm::DelFileActExecute);

    auto* countGrid = ui->countGrid;
    countGrid->verticalHeader()->hide();
    countGrid->setColumnWidth(1, 90);
    countGrid->setColumnWidth(2, 40);
    countGrid->horizontalHeader()->setSectionsMovable(true);
    connect(sg1, &QTableWidget::currentCellChanged, this, [this](int row) { sg1SelectCell(row); });
    connect(countGrid, &QTableWidget::cellDoubleClicked, this, &TsearchForm::countGridCellDblClick);
    connect(ui->nextAct1, &QAction::triggered, this, &TsearchForm::nextAct1Execute);
    connect(ui->nextAct2, &QAction::triggered, this, &TsearchForm::nextAct2Execute);
    connect(ui->prevAct1, &QAction::triggered, this, &TsearchForm::prevAct1Execute);
    connect(ui->prevAct2, &QAction::triggered, this, &TsearchForm::prevAct2Execute);
    connect(ui->Preview->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int v) {
        const int old = lastScrollTop_;
        lastScrollTop_ = v;
        PreviewViewportPositionChange(old, v);
    });
    ui->Preview->installEventFilter(this);
    ui->countGrid->horizontalHeaderItem(1)->setText(q(countHeader(0)));
    ui->previewSplitter->setStretchFactor(0, 1);
    ui->previewSplitter->setStretchFactor(1, 4);
    ui->previewSplitter->setSizes({130, 520});
    ui->Splitter1->setStretchFactor(0, 3);
    ui->Splitter1->setStretchFactor(1, 2);

    setupStatusBar();
    setupPathPopup();
    setupFindBoxActions();

    // Start actions
    connect(ui->Go1click, &QAction::triggered, this, [this] { goRun(1); });
    connect(ui->Go2click, &QAction::triggered, this, [this] { goRun(5); });
    connect(ui->Gobtn, &QToolButton::clicked, this, [this] {
        if (attached_) attached_->trigger();
    });
    connect(ui->usethreadcheck, &QCheckBox::toggled, this, [this] { usethreadcheckChange(); });
    connect(ui->selectdir, &QToolButton::clicked, this, &TsearchForm::selectdirClick);
    connect(ui->filenamebtn, &QToolButton::clicked, ui->filenameEdit, &QLineEdit::clear);
    connect(ui->seeError, &QPushButton::clicked, this, &TsearchForm::seeErrorClick);
    connect(ui->SpeedButton1, &QToolButton::clicked, this, [this] { if (showHelp) showHelp(); });
    connect(ui->styleBox, &QComboBox::textActivated, this, &TsearchForm::styleBoxChange);
    connect(ui->savelist, &QPushButton::clicked, this, &TsearchForm::savelistClick);
    connect(ui->loadlist, &QPushButton::clicked, this, &TsearchForm::loadlistClick);
    connect(ui->optionBtn, &QPushButton::clicked, this, [this] { if (showOptions) showOptions(); });
    // Enter however it reaches the box: from the combo box (real key presses), from the
    // history drop-down or straight to the line edit.
    connect(ui->findtxtEdit->lineEdit(), &QLineEdit::returnPressed, ui->Go1click, &QAction::trigger);
    // Inline completion would change what was typed (and so the search): only a drop-down.
    if (QCompleter* c = ui->findtxtEdit->completer()) c->setCompletionMode(QCompleter::PopupCompletion);

    // 1. the image Gobtn has in the form: that of Go2click.
    idleImage_ = 14;
    attached_ = ui->Go2click;
    setGobtnImage(idleImage_);
    ui->Gobtn->setToolTip(ui->Go2click->toolTip());

    readSettings(firstArg);
    setupCache();
    ui->findtxtEdit->setFocus();
}

void TsearchForm::setupStatusBar() {
    auto* bar = ui->StatusBar1;
    auto add = [bar](const QString& caption, QLabel*& value, const char* name, int minWidth) {
        if (!caption.isEmpty()) bar->addWidget(new QLabel(caption));
        value = new QLabel(QStringLiteral("0"));
        value->setObjectName(QLatin1String(name));
        value->setMinimumWidth(minWidth);
        bar->addWidget(value);
    };
    add(QStringLiteral("找到"), Label5, "Label5", 40);
    add(QStringLiteral("总"), Label7, "Label7", 50);
    add(QStringLiteral("已搜索"), Label9, "Label9", 50);
    add(QStringLiteral("用时"), timeLabel, "timeLabel", 64);
    timeLabel->clear();
    namelab = new ElidedLabel;
    namelab->setObjectName(QStringLiteral("namelab"));
    namelab->setTextFormat(Qt::PlainText);
    bar->addWidget(namelab, 1);
    sizelab = new QLabel;
    sizelab->setObjectName(QStringLiteral("sizelab"));
    sizelab->setMinimumWidth(70);
    bar->addWidget(sizelab);
    Finding = new QProgressBar;
    Finding->setObjectName(QStringLiteral("Finding"));
    Finding->setRange(0, 0);
    Finding->setMaximumWidth(120);
    Finding->setMaximumHeight(14);
    Finding->setTextVisible(false);
    Finding->hide();
    bar->addPermanentWidget(Finding);
}

void TsearchForm::setupPathPopup() {
    pathPopup = new QFrame(this, Qt::Popup);
    pathPopup->setObjectName(QStringLiteral("pathPopup"));
    pathPopup->setFrameShape(QFrame::StyledPanel);
    auto* lay = new QVBoxLayout(pathPopup);
    lay->setContentsMargins(2, 2, 2, 2);
    pathbox = new QListWidget(pathPopup);
    pathbox->setObjectName(QStringLiteral("pathbox"));
    pathbox->setMouseTracking(true);
    pathbox->setIconSize(QSize(20, 20));
    lay->addWidget(pathbox);
    auto* buttons = new QHBoxLayout;
    auto* selectBtn = new QPushButton(QStringLiteral("选择"), pathPopup);
    selectBtn->setObjectName(QStringLiteral("selectBtn"));
    auto* deleteBtn = new QPushButton(QStringLiteral("删除"), pathPopup);
    deleteBtn->setObjectName(QStringLiteral("deleteBtn"));
    buttons->addStretch();
    buttons->addWidget(selectBtn);
    buttons->addWidget(deleteBtn);
    lay->addLayout(buttons);
    pathPopup->installEventFilter(this);

    // pathboxItemClick: a click anywhere on the entry toggles its tick. A click on the
    // tick box itself is toggled by the list already (no itemPressed, then itemChanged).
    auto toggledByList = std::make_shared<QListWidgetItem*>(nullptr);
    connect(pathbox, &QListWidget::itemPressed, this, [toggledByList] { *toggledByList = nullptr; });
    connect(pathbox, &QListWidget::itemChanged, this, [toggledByList](QListWidgetItem* it) { *toggledByList = it; });
    connect(pathbox, &QListWidget::itemClicked, this, [this, toggledByList](QListWidgetItem* it) {
        if (*toggledByList != it) it->setCheckState(it->checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        *toggledByList = nullptr;
        rebuildPathBox();
    });
    connect(pathbox, &QListWidget::itemEntered, this, [this](QListWidgetItem* it) { pathbox->setCurrentItem(it); });
    connect(selectBtn, &QPushButton::clicked, pathPopup, &QWidget::hide);
    connect(deleteBtn, &QPushButton::clicked, this, [this] {
        pathbox->setUpdatesEnabled(false);
        for (int i = pathbox->count() - 1; i >= 0; --i)
            if (pathbox->item(i)->checkState() == Qt::Checked) delete pathbox->takeItem(i);
        pathbox->setUpdatesEnabled(true);
    });
    connect(ui->DropDownEditButton1, &QToolButton::clicked, this, [this] {
        QWidget* anchor = ui->pathedit;
        int rowH = pathbox->count() ? pathbox->sizeHintForRow(0) : 24;
        pathPopup->resize(anchor->width() + ui->DropDownEditButton1->width() + ui->selectdir->width(), 10 * rowH + 40);
        pathPopup->move(anchor->mapToGlobal(QPoint(0, anchor->height())));
        pathPopup->show();
    });
}

void TsearchForm::rebuildPathBox() {
    QStringList ticked;
    for (int i = 0; i < pathbox->count(); ++i)
        if (pathbox->item(i)->checkState() == Qt::Checked) ticked << pathbox->item(i)->text();
    ui->pathedit->setText(ticked.join(QLatin1Char(';')));
}

void TsearchForm::addPathItem(const QString& text, int image) {
    auto* it = new QListWidgetItem(imageIcon(image), text, pathbox);
    it->setData(Qt::UserRole, image);
    it->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
    it->setCheckState(Qt::Unchecked);
}

bool TsearchForm::isDiskItem(int row) const { return pathbox->item(row)->data(Qt::UserRole).toInt() == 7; }

void TsearchForm::addDrives() {
    for (const QString& d : mountedDisks()) addPathItem(d, 7);
}

void TsearchForm::readSettings(const QString& firstArg) {
    addDrives();
    IniFile ini;
    ini.load(iniPath_);
    for (const QString& p : ini.values(QStringLiteral("PATH_HISTORY"))) addPathItem(p, 16);
    for (const QString& f : ini.values(QStringLiteral("FIND_HISTORY"))) ui->findtxtEdit->addItem(f);
    options.excludeList = ini.values(QStringLiteral("PATH_EXCLUDE"));
    options.cacheTypeList = ini.values(QStringLiteral("TYPE_LIST"));
    const QString ft = QStringLiteral("DEFAULT_FILETYPE");
    QCheckBox* boxes[kDocumentTypeCount + 1] = {ui->cb1, ui->cb2, ui->cb3, ui->cb4, ui->cb5, ui->cb6, ui->cb51, ui->cb52};
    for (size_t i = 0; i <= kDocumentTypeCount; ++i) boxes[i]->setChecked(ini.readBool(ft, typeBoxKey(i), false));
    const QString o = QStringLiteral("OTHER");
    ui->pathedit->setText(ini.readString(o, QStringLiteral("def_path")));
    ui->ext_Edit->setText(ini.readString(o, QStringLiteral("custom_ext")));
    ui->filenameEdit->setText(ini.readString(o, QStringLiteral("custom_filename")));
    ui->findtxtEdit->setCurrentIndex(-1);
    ui->findtxtEdit->setEditText(ini.readString(o, QStringLiteral("findtext")));
    ui->onlylist->setChecked(ini.readBool(o, QStringLiteral("onlylist"), false));
    ui->up_lower->setChecked(ini.readBool(o, QStringLiteral("Upper_or_lower"), true));
    ui->ZZCheck->setChecked(ini.readBool(o, QStringLiteral("UseRegEx"), true));
    {
        // The change handler runs even when the stored value equals the form's.
        const QSignalBlocker block(ui->usethreadcheck);
        ui->usethreadcheck->setChecked(ini.readBool(o, QStringLiteral("Usemultithread"), true));
    }
    usethreadcheckChange();
    ui->UsecacheCheck->setChecked(ini.readBool(o, QStringLiteral("usecache"), false));
    options.notUseHideFile = ini.readBool(o, QStringLiteral("notusehidefile"), true);
    applyTextCacheSettings(ini.readBool(o, QLatin1String(kTextCacheKey), true),
                           ini.readString(o, QLatin1String(kTextCacheLimitKey)).toULongLong());
    options.filters.noHiddenFiles = options.notUseHideFile;
    options.style = ini.readString(o, QStringLiteral("style"));

    ui->styleBox->clear();
    QDir styles(QFileInfo(QCoreApplication::applicationFilePath()).absolutePath() + QStringLiteral("/styles"));
    if (styles.exists())
        for (const QString& f : styles.entryList({QStringLiteral("*.style")}, QDir::Files, QDir::Name)) ui->styleBox->addItem(f);
    ui->styleBox->setCurrentIndex(options.style.isEmpty() ? -1 : ui->styleBox->findText(options.style));

    if (!trimQ(firstArg).isEmpty()) ui->pathedit->setText(firstArg);
}

void TsearchForm::writeSettings() {
    if (collectOptions) collectOptions(options);
    IniFile ini;
    for (int i = 0; i < pathbox->count(); ++i) {
        // Disk items are mount points, some longer than three characters: they come
        // back from addDrives at every start and are never remembered folders.
        const QString t = pathbox->item(i)->text();
        if (!isDiskItem(i) && t.size() > 3) ini.writeString(QStringLiteral("PATH_HISTORY"), QStringLiteral("path%1").arg(i), t);
    }
    for (int i = 0; i < ui->findtxtEdit->count(); ++i)
        ini.writeString(QStringLiteral("FIND_HISTORY"), QStringLiteral("find%1").arg(i), ui->findtxtEdit->itemText(i));
    for (int i = 0; i < options.excludeList.size(); ++i)
        ini.writeString(QStringLiteral("PATH_EXCLUDE"), QStringLiteral("path%1").arg(i), options.excludeList[i]);
    for (int i = 0; i < options.cacheTypeList.size(); ++i)
        ini.writeString(QStringLiteral("TYPE_LIST"), QStringLiteral("type%1").arg(i), options.cacheTypeList[i]);
    const QString ft = QStringLiteral("DEFAULT_FILETYPE");
    QCheckBox* boxes[kDocumentTypeCount + 1] = {ui->cb1, ui->cb2, ui->cb3, ui->cb4, ui->cb5, ui->cb6, ui->cb51, ui->cb52};
    for (size_t i = 0; i <= kDocumentTypeCount; ++i) ini.writeBool(ft, typeBoxKey(i), boxes[i]->isChecked());
    const QString o = QStringLiteral("OTHER");
    ini.writeString(o, QStringLiteral("def_path"), ui->pathedit->text());
    ini.writeString(o, QStringLiteral("custom_ext"), ui->ext_Edit->text());
    ini.writeString(o, QStringLiteral("custom_filename"), ui->filenameEdit->text());
    ini.writeString(o, QStringLiteral("findtext"), ui->findtxtEdit->currentText());
    ini.writeBool(o, QStringLiteral("onlylist"), ui->onlylist->isChecked());
    ini.writeBool(o, QStringLiteral("upper_or_lower"), ui->up_lower->isChecked());
    ini.writeBool(o, QStringLiteral("useregex"), ui->ZZCheck->isChecked());
    ini.writeBool(o, QStringLiteral("usemultithread"), ui->usethreadcheck->isChecked());
    ini.writeBool(o, QStringLiteral("usecache"), ui->UsecacheCheck->isChecked());
    ini.writeBool(o, QStringLiteral("notusehidefile"), options.notUseHideFile);
    ini.writeBool(o, QLatin1String(kTextCacheKey), textCacheEnabledSetting());
    ini.writeString(o, QLatin1String(kTextCacheLimitKey), QString::number(textCacheLimitSetting()));
    if (ui->styleBox->currentIndex() >= 0) ini.writeString(o, QStringLiteral("style"), ui->styleBox->currentText());
    ini.save(iniPath_);
}

void TsearchForm::usethreadcheckChange() {
    attached_ = ui->usethreadcheck->isChecked() ? ui->Go2click : ui->Go1click;
    idleImage_ = attached_ == ui->Go2click ? 14 : 1;
    if (!isRunning()) {
        setGobtnImage(idleImage_);
        ui->Gobtn->setToolTip(attached_->toolTip());
    }
}

void TsearchForm::setGobtnImage(int image) {
    gobtnImage_ = image;
    ui->Gobtn->setIcon(imageIcon(image));
}

bool TsearchForm::eventFilter(QObject* o, QEvent* e) {
    if (o == pathPopup && e->type() == QEvent::Hide) rebuildPathBox();
    if (o == ui->Preview && e->type() == QEvent::KeyPress) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_F && (k->modifiers() & ~Qt::KeypadModifier) == Qt::ControlModifier) {
            PreviewKeyDown();
            return true;
        }
    }
    return QMainWindow::eventFilter(o, e);
}

// ---------------- the run ----------------

void TsearchForm::goRun(int n) {
    // 1. A press while running is a stop request.
    if (gobtnImage_ == 2) {
        run_->requestStop();
        return;
    }
    // 2. PDF files and several workers.
    if (ui->cb6->isChecked() && n > 1) {
        switch (askPdfWarning(q(kMsgPdfWarning))) {
            case PdfChoice::Continue:
                ui->usethreadcheck->setChecked(false);
                ui->Go1click->trigger();
                return;
            case PdfChoice::TryAgain:
                ui->cb6->setChecked(false);
                break;
            case PdfChoice::Cancel:
                return;
        }
    }
    // 3.-5.
    if (!makeLibraryCopies()) {
        showMessage(q(kMsgCopyFailed));
        return;
    }
    const QString raw = ui->findtxtEdit->currentText();
    if (trimQ(raw).isEmpty()) {
        showMessage(q(kMsgNoText));
        return;
    }
    if (ui->ZZCheck->isChecked() && !checkRegex(u(raw))) {
        showMessage(q(kMsgBadRegex));
        ui->findtxtEdit->setFocus();
        return;
    }
    // 6. prepareRun
    ui->Preview->clear();
    ui->countGrid->setRowCount(0);
    ui->countGrid->horizontalHeaderItem(1)->setText(q(countHeader(0)));
    const bool caseSensitive = ui->up_lower->isChecked();
    const bool useRegex = ui->ZZCheck->isChecked();
    run_->caseSensitive = caseSensitive;
    caseSensitive_ = caseSensitive;
    useRegex_ = useRegex;
    failures_.clear();
    const QString text = q(normaliseSearchText(u(raw)));
    ui->findtxtEdit->setEditText(text);
    // 7.-8.
    addPathHistory(ui->pathedit->text());
    addFindHistory(text);
    ui->findtxtEdit->setEditText(text);
    // 10.
    startTick_ = platform::tickCount();

    RunRequest req;
    req.searchText = u(text);
    req.useRegex = useRegex;
    req.caseSensitive = caseSensitive;
    req.workers = n;

    if (ui->onlylist->isChecked()) {
        if (ui->sg1->rowCount() == 0) return;
        std::vector<Tfileinfo> cands;
        if (!listToCandidates(cands)) return;
        startRunUI();
        req.onlyList = true;
        req.listCandidates = std::move(cands);
        lastRunWorkers_ = n;
        run_->start(std::move(req));  // shows the total (Label7) before the workers start
        return;
    }

    // Folder branch
    if (trimQ(ui->pathedit->text()).isEmpty()) {
        showMessage(q(kMsgNoPath));
        return;
    }
    bool anyType = false;
    for (auto* cb : ui->GL1->findChildren<QCheckBox*>()) anyType = anyType || cb->isChecked();
    if (!anyType) {
        showMessage(q(kMsgNoType));
        return;
    }
    auto folders = splitPaths(u(ui->pathedit->text()));
    if (auto missing = firstMissingFolder(folders)) {
        showMessage(q(kMsgNoFolder) + q(*missing));
        return;
    }
    const QString name = trimQ(ui->filenameEdit->text());
    ui->filenameEdit->setText(name);
    if (hasForbiddenNameChar(u(name))) {
        showMessage(q(kMsgBadFileName));
        ui->filenameEdit->setFocus();
        return;
    }
    req.namePattern = buildNamePattern(u(name));
    namelab->setText(q(kMsgCollecting));
    req.folders = reduceFolders(folders);
    if (collectOptions) collectOptions(options);  // the options dialog as it is now
    FilterOptions fo = options.filters;
    fo.noHiddenFiles = options.notUseHideFile;
    req.filters = captureFilters(fo);
    startRunUI();
    for (const QString& e : options.excludeList) req.excludeList.push_back(u(e));
    TypeChoice types;
    QCheckBox* boxes[kDocumentTypeCount] = {ui->cb1, ui->cb2, ui->cb3, ui->cb4, ui->cb5, ui->cb6, ui->cb51};
    for (size_t i = 0; i < kDocumentTypeCount; ++i) types.checked[i] = boxes[i]->isChecked();
    types.custom = ui->cb52->isChecked();
    types.customText = u(ui->ext_Edit->text());
    req.typeList = buildTypeList(types);
    req.useCache = ui->UsecacheCheck->isChecked();
    req.selectFromCache = [this](const std::vector<std::u16string>& folders, const std::vector<std::u16string>& exclude,
                                 const std::u16string& pattern, const std::vector<std::u16string>&, const FileCallback& add) {
        cache_->selectFromCache(folders, exclude, pattern, add);
    };
    lastRunWorkers_ = n;
    run_->start(std::move(req));
}

bool TsearchForm::listToCandidates(std::vector<Tfileinfo>& out) {
    auto cell = [this](int r, int c) {
        auto* it = ui->sg1->item(r, c);
        return it ? it->text() : QString();
    };
    for (int r = 0; r < ui->sg1->rowCount(); ++r) {
        Tfileinfo f;
        f.filename = u(cell(r, 1));
        f.filesize = parseSizeText(u(cell(r, 2)));
        for (int c : {3, 4}) {
            DateTime dt = 0;
            if (c == 4 && cell(r, c).isEmpty()) dt = kUnknownDateTime;
            else if (!parseDateTime(u(cell(r, c)), dt)) {
                showMessage(QStringLiteral("无法识别的日期时间：") + cell(r, c));
                return false;
            }
            (c == 3 ? f.lastwritetime : f.createDateTime) = dt;
        }
        out.push_back(std::move(f));
    }
    return true;
}

void TsearchForm::setInputsEnabled(bool on) {
    ui->firstRowPanel->setEnabled(on);
    ui->filterLayout->setEnabled(on);
    // Gobtn sits in the first row but is the stop button while running.
    if (!on) {
        for (QWidget* w : ui->firstRowPanel->findChildren<QWidget*>()) w->setEnabled(false);
        ui->firstRowPanel->setEnabled(true);
        ui->Gobtn->setEnabled(true);
    } else {
        for (QWidget* w : ui->firstRowPanel->findChildren<QWidget*>()) w->setEnabled(true);
    }
}

void TsearchForm::startRunUI() {
    Label5->setText(QStringLiteral("0"));
    Label7->setText(QStringLiteral("0"));
    Label9->setText(QStringLiteral("0"));
    searchedShown_ = 0;
    ui->Label18->setText(QStringLiteral("0/0"));
    sizelab->clear();
    setInputsEnabled(false);
    setGobtnImage(2);
    ui->Gobtn->setToolTip(QStringLiteral("停止"));
    Finding->show();
    ui->seeError->setText(QStringLiteral("失败"));
    runLive_ = true;
    {
        const QSignalBlocker block(ui->sg1);
        ui->sg1->setRowCount(0);
    }
    searchText_ = ui->findtxtEdit->currentText();
    timeLabel->clear();
    sizelab->clear();
    ui->Preview->clear();
}

void TsearchForm::finishRunUI() {
    const uint32_t now = platform::tickCount();
    setUpdatesEnabled(false);
    timeLabel->setText(q(formatElapsed(now - startTick_)));
    const std::u16string cacheNote = trawlet::textcache::takeNote();  // a full disk: said once, never a failure
    namelab->setText(cacheNote.empty() ? q(kMsgDone) : q(kMsgDone) + QStringLiteral("  ") + q(cacheNote));
    sizelab->clear();
    setInputsEnabled(true);
    setGobtnImage(idleImage_);
    ui->Gobtn->setToolTip(QStringLiteral("开始"));
    Finding->hide();
    ui->seeError->setText(QString::number(failures_.size()));
    setUpdatesEnabled(true);
    if (pdfWaiting_) {
        pdfWaiting_ = false;
        sg1SelectCell(ui->sg1->currentRow());
    }
    emit runEnded();
}

void TsearchForm::onUi(const std::function<void()>& fn) {
    if (closing_) return;
    if (QThread::currentThread() == thread()) {
        ++handoffDepth_;
        fn();
        --handoffDepth_;
        return;
    }
    HandOff h{&fn};
    std::unique_lock lock(handMutex_);
    handOffs_.push_back(&h);
    handPosted_.notify_all();
    QMetaObject::invokeMethod(this, [this] { runHandOffs(); }, Qt::QueuedConnection);
    handDone_.wait(lock, [&] { return h.done; });
}

// UI thread: runs every waiting hand-off, oldest first.
void TsearchForm::runHandOffs() {
    std::unique_lock lock(handMutex_);
    while (!handOffs_.empty()) {
        HandOff* h = handOffs_.front();
        handOffs_.pop_front();
        lock.unlock();
        ++handoffDepth_;
        (*h->fn)();
        --handoffDepth_;
        lock.lock();
        h->done = true;
        handDone_.notify_all();
    }
}

void TsearchForm::showCurrent(const Tfileinfo& f) {
    onUi([&] {
        namelab->setText(q(f.filename));
        sizelab->setText(q(sizeText(uint64_t(std::max<int64_t>(0, f.filesize)))));
    });
}

QStringList TsearchForm::failedList() const {
    QStringList l;
    for (const auto& f : failures_) l << q(f.text());
    return l;
}

void TsearchForm::addFailed(const Failure& f) {
    onUi([&] { failures_.push_back(f); });
}

void TsearchForm::addFound(const Tfileinfo& f) {
    onUi([&] {
        auto* g = ui->sg1;
        const int r = g->rowCount() + 1;
        const ResultRow row = makeResultRow(r, f);
        const QSignalBlocker block(g);
        g->insertRow(r - 1);
        for (int c = 0; c < 5; ++c) {
            auto* it = new QTableWidgetItem(q(row.cells[c]));
            if (c == 0) it->setTextAlignment(Qt::AlignCenter);
            if (c == 3) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->setItem(r - 1, c, it);
        }
        Label5->setText(QString::number(r));
    });
}

void TsearchForm::showSearched(int32_t n) {
    // Workers hand their counts over in any order: never show a smaller one after a larger.
    onUi([&] {
        if (n > searchedShown_) {
            searchedShown_ = n;
            Label9->setText(QString::number(n));
        }
    });
}

void TsearchForm::showTotal(int32_t n) {
    onUi([&] { Label7->setText(QString::number(n)); });
}

void TsearchForm::endRunUI() {
    // No thread of this run hands anything over after this point.
    {
        std::lock_guard lock(handMutex_);
        runLive_ = false;
        handPosted_.notify_all();
    }
    // Also wakes stopAndWait when the window is closing.
    QMetaObject::invokeMethod(this, [this] {
        if (!closing_) finishRunUI();
    }, Qt::QueuedConnection);
}

void TsearchForm::stopAndWait() {
    // A search may be waiting for a cache build: do not let it walk every volume first.
    // Before closing_: a build that sees hand-offs refused must also see the stop.
    if (cache_) cache_->requestStop();
    closing_ = true;
    run_->requestStop();
    // Threads already waiting in a hand-off still need the UI thread: serve them until the run ends.
    for (;;) {
        runHandOffs();
        std::unique_lock lock(handMutex_);
        handPosted_.wait(lock, [this] { return !runLive_ || !handOffs_.empty(); });
        if (!runLive_ && handOffs_.empty()) break;
    }
    run_->waitIdle();
    // A run that ended before it waited for a cache build leaves the build to see
    // the stop at its next folder: the window closes only after that.
    while (cache_ && cache_->building()) {
        runHandOffs();
        std::unique_lock lock(handMutex_);
        handPosted_.wait_for(lock, std::chrono::milliseconds(20), [this] { return !handOffs_.empty(); });
    }
}

void TsearchForm::closeEvent(QCloseEvent* e) {
    if (handoffDepth_ > 0) {
        // Closed from a loop nested in a hand-off (a message box): the thread that
        // waits for it could never finish; close once the hand-off has returned.
        e->ignore();
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        return;
    }
    stopAndWait();
    if (!settingsWritten_) {
        writeSettings();
        settingsWritten_ = true;
    }
    e->accept();
}

// ---------------- histories and folders ----------------

void TsearchForm::addFindHistory(const QString& text) {
    if (trimQ(text).isEmpty()) return;
    for (int i = 0; i < ui->findtxtEdit->count(); ++i)
        if (ui->findtxtEdit->itemText(i) == text) return;
    ui->findtxtEdit->insertItem(0, text);
}

void TsearchForm::addPathHistory(const QString& text) {
    if (trimQ(text).isEmpty()) return;
    for (int i = 0; i < pathbox->count(); ++i)
        if (equalsIgnoreAsciiCase(u(pathbox->item(i)->text()), u(text))) return;
    addPathItem(text, 1);
}

void TsearchForm::selectdirClick() {
    const QString dir = chooseFolder(QStringLiteral("选择文件夹"), lastFolder_);
    if (dir.isEmpty()) return;
    const QString old = ui->pathedit->text();
    ui->pathedit->setText(old.isEmpty() ? dir : old + QLatin1Char(';') + dir);
    lastFolder_ = dir;
    addPathHistory(dir);
}

// ---------------- grid ----------------

void TsearchForm::sg1HeaderClick(int column) {
    auto* g = ui->sg1;
    if (g->rowCount() == 0) return;
    sortAscending_ = column == sortColumn_ ? !sortAscending_ : true;
    if (sortColumn_ >= 0)
        if (auto* h = g->horizontalHeaderItem(sortColumn_)) h->setForeground(palette().color(QPalette::WindowText));
    sortColumn_ = column;
    SortKind kind = column == 0 ? SortKind::Integer : column == 2 ? SortKind::Size : (column == 3 || column == 4) ? SortKind::DateTime : SortKind::Text;
    const QString selected = selectedPath();
    sortGrid(g, column, kind, sortAscending_);
    // The sort moves texts, not rows: the highlight follows the file the preview shows.
    if (!selected.isEmpty())
        for (int r = 0; r < g->rowCount(); ++r)
            if (g->item(r, 1) && g->item(r, 1)->text() == selected) {
                const QSignalBlocker block(g);
                g->setCurrentCell(r, std::max(g->currentColumn(), 0));
                break;
            }
    if (auto* h = g->horizontalHeaderItem(column)) {
        QColor c = palette().color(QPalette::WindowText);
        c.setAlphaF(0.5);
        h->setForeground(c);
    }
}

QString TsearchForm::selectedPath() const {
    auto* g = ui->sg1;
    if (g->rowCount() == 0 || g->currentRow() < 0) return {};
    auto* it = g->item(g->currentRow(), 1);
    return it ? it->text() : QString();
}

void TsearchForm::OpenActExecute() {
    if (ui->sg1->rowCount() == 0 || ui->sg1->currentRow() < 0) return;
    const QString p = selectedPath();
    if (!platform::fileExists(u(p))) {
        showError(QStringLiteral("文件不存在或没有文件被选中！"));
        return;
    }
    openFile(p);
}

void TsearchForm::LocateActExecute() {
    if (ui->sg1->rowCount() == 0 || ui->sg1->currentRow() < 0) return;
    const QString p = selectedPath();
    if (!platform::fileExists(u(p))) {
        showError(QStringLiteral("文件不存在或没有文件被选中！"));
        return;
    }
    locateFile(p);
}

void TsearchForm::DelFileActExecute() {
    auto* g = ui->sg1;
    if (g->rowCount() == 0 || g->currentRow() < 0) return;
    const QString p = selectedPath();
    if (!platform::fileExists(u(p))) {
        showError(QStringLiteral("文件不存在或没有文件被选中！"));
        return;
    }
    if (!confirm(QStringLiteral("删除文件后将不可恢复，你确定要删除吗？"))) return;
    if (!platform::deleteFile(u(p))) {
        showMessage(QStringLiteral("文件删除失败,也许文件正在使用中或者其他原因。"));
        return;
    }
    const QSignalBlocker block(g);
    const int deleted = g->currentRow();
    const int last = g->rowCount() - 1;
    for (int r = g->currentRow(); r <= last; ++r)
        for (int c = 1; c <= 4; ++c) {
            QString below = r < last && g->item(r + 1, c) ? g->item(r + 1, c)->text() : QString();
            if (auto* it = g->item(r, c)) it->setText(below);
        }
    g->removeRow(last);
    Label5->setText(QString::number(g->rowCount()));
    // The preview and the status bar follow the row that holds the highlight now:
    // the next file, or the one above when the last row went.
    const int at = std::min(deleted, g->rowCount() - 1);
    if (at < 0) {
        clearPreview();
        return;
    }
    if (g->currentRow() != at) g->setCurrentCell(at, std::max(g->currentColumn(), 0));
    sg1SelectCell(at);
}

// ---------------- preview ----------------

void TsearchForm::setSearchSettings(const QString& text, bool regex, bool caseSensitive) {
    searchText_ = text;
    useRegex_ = regex;
    caseSensitive_ = caseSensitive;
}

void TsearchForm::showLoading(bool on) {
    Finding->setVisible(on || isRunning());
    ui->Layout7->setVisible(on);
}

int TsearchForm::docPosition(int offset) const {
    // Each line break before the offset is two units in the text and one in the document.
    auto it = std::upper_bound(lineStart_.begin(), lineStart_.end(), offset);
    int line = int(it - lineStart_.begin()) - 1;
    if (line < 0) return offset;
    return offset - line;
}

int TsearchForm::textOffset(int docPos) const {
    QTextBlock b = ui->Preview->document()->findBlock(docPos);
    return docPos + (b.isValid() ? b.blockNumber() : 0);
}

int TsearchForm::caretTextOffset() const { return textOffset(ui->Preview->textCursor().position()); }

void TsearchForm::appendLines(int upTo) {
    upTo = std::min(upTo, int(previewLines_.size()) - 1);
    if (upTo <= loadedLine_) return;
    QTextCursor c(ui->Preview->document());
    c.movePosition(QTextCursor::End);
    c.beginEditBlock();
    for (int i = loadedLine_ + 1; i <= upTo; ++i) {
        // The memo always ends with an empty line after the last loaded one.
        c.insertText(q(previewLines_[size_t(i)]));
        c.insertBlock();
    }
    c.endEditBlock();
    loadedLine_ = upTo;
}

void TsearchForm::fillCountGrid() {
    auto* g = ui->countGrid;
    g->setRowCount(0);
    g->setRowCount(int(hits_.rows.size()));
    for (int r = 0; r < int(hits_.rows.size()); ++r) {
        g->setItem(r, 0, new QTableWidgetItem(q(hits_.rows[size_t(r)].label)));
        g->setItem(r, 1, new QTableWidgetItem(QString::number(hits_.rows[size_t(r)].count)));
        g->setItem(r, 2, new QTableWidgetItem(QStringLiteral("0")));
    }
    g->horizontalHeaderItem(1)->setText(q(countHeader(hits_.total())));
}

void TsearchForm::clearPreview() {
    ui->Preview->clear();
    previewLines_.clear();
    lineStart_.assign(1, 0);
    loadedLine_ = -1;
    hits_ = {};
    current_ = 0;
    fillCountGrid();
    showHitPos();
    namelab->clear();
    sizelab->clear();
}

void TsearchForm::sg1SelectCell(int row) {
    if (!selectAttached_) return;
    auto* g = ui->sg1;
    QString path, size;
    if (g->rowCount() > 0 && row >= 0 && row < g->rowCount()) {
        path = g->item(row, 1) ? g->item(row, 1)->text() : QString();
        size = g->item(row, 2) ? g->item(row, 2)->text() : QString();
    }
    const bool exists = !path.isEmpty() && platform::fileExists(u(path));
    if (exists) {
        if (readerFor(u(path)) == Reader::Pdf && !run_->searchStopped.load()) {
            // A run holds the PDF engine: the file is shown once the run has ended, and
            // until then the preview shows no other file.
            clearPreview();
            ui->Preview->setPlaceholderText(QStringLiteral("搜索结束后显示此PDF文件的内容"));
            pdfWaiting_ = true;
            return;
        }
        pdfWaiting_ = false;
        ui->Preview->setPlaceholderText(QString());
        showLoading(true);
        selectAttached_ = false;
        namelab->setText(path);
        sizelab->setText(size);
        Failure fail;
        std::u16string text;
        try {
            // A huge plain-text file (a log of gigabytes) would need several times its size
            // here: only its head is shown.
            if (isPlainTextPath(u(path)) && QFileInfo(path).size() > previewHeadBytes &&
                GetTxtTextHead(u(path), uint64_t(previewHeadBytes), fail, text))
                namelab->setText(path + QStringLiteral("（文件过大，预览只显示前 %1）").arg(q(sizeText(uint64_t(previewHeadBytes)))));
            else
                GetFileText(u(path), 0, fail, text);
        } catch (const std::exception&) {
            text.clear();
        }
        previewLines_ = splitPreviewLines(text);
        lineStart_.assign(1, 0);
        for (const auto& l : previewLines_) lineStart_.push_back(lineStart_.back() + int(l.size()) + 2);
        const std::u16string whole = joinPreviewLines(previewLines_);
        hits_ = {};
        try {
            hits_ = useRegex_ ? indexRegex(u(searchText_), whole, caseSensitive_) : indexTerms(u(searchText_), whole, caseSensitive_);
        } catch (const std::exception& e) {
            showError(QString::fromUtf8(e.what()));
        }
        fillCountGrid();
        ui->Preview->setUpdatesEnabled(false);
        loadedLine_ = -1;
        ui->Preview->clear();
        appendLines(previewLines_.size() <= 100 ? int(previewLines_.size()) - 1 : 99);
    }
    if (!hits_.hitList.empty() && !ui->Preview->document()->isEmpty()) {
        current_ = 0;
        showHit(0);  // loads the lines up to it when it lies beyond the first hundred
    }
    ui->Preview->setUpdatesEnabled(true);
    showLoading(false);
    showHitPos();
    selectAttached_ = true;
}

void TsearchForm::setPreviewSelection(int k, bool caretAtStart) {
    const TsearchPos& h = hits_.hitList[size_t(k)];
    const int a = docPosition(h.pos), b = docPosition(h.pos + h.len);
    QTextCursor c(ui->Preview->document());
    const int end = ui->Preview->document()->characterCount() - 1;
    c.setPosition(std::min(caretAtStart ? b : a, end));
    c.setPosition(std::min(caretAtStart ? a : b, end), QTextCursor::KeepAnchor);
    ui->Preview->setTextCursor(c);
    ui->Preview->ensureCursorVisible();
}

void TsearchForm::showHit(int k) {
    showLoading(true);
    const TsearchPos& h = hits_.hitList[size_t(k)];
    int line = loadedLine_;
    // Append only as many lines as the hit needs.
    while (line + 1 < int(previewLines_.size()) && lineStart_[size_t(line + 1)] < h.pos + h.len) ++line;
    if (line > loadedLine_) {
        scrollAttached_ = false;
        appendLines(line);
        scrollAttached_ = true;
    }
    setPreviewSelection(k, false);
}

void TsearchForm::nextAct1Execute() {
    if (ui->Preview->document()->isEmpty() || hits_.hitList.empty()) return;
    if (++current_ > int(hits_.hitList.size()) - 1) current_ = 0;
    showHit(current_);
    QPalette p = ui->Preview->palette();
    p.setColor(QPalette::Highlight, QColor(0, 0, 255));
    p.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0, 0, 255));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    ui->Preview->setPalette(p);
    ui->Preview->setCursorWidth(3);
    showLoading(false);
    showHitPos();
}

void TsearchForm::prevAct1Execute() {
    if (ui->Preview->document()->isEmpty() || hits_.hitList.empty()) return;
    if (--current_ < 0) current_ = int(hits_.hitList.size()) - 1;
    showHit(current_);
    // The caret goes to the start of the hit, the hit stays selected.
    setPreviewSelection(current_, true);
    showLoading(false);
    showHitPos();
}

void TsearchForm::nextAct2Execute() {
    if (hits_.hitList.empty()) return;
    int i = firstHitAtOrAfter(hits_.hitList, caretTextOffset());
    if (i < 0) return;
    current_ = i - 1;
    nextAct1Execute();
}

void TsearchForm::prevAct2Execute() {
    if (hits_.hitList.empty()) return;
    int i = lastHitBefore(hits_.hitList, caretTextOffset());
    if (i < 0) return;
    current_ = i + 1;
    prevAct1Execute();
}

void TsearchForm::showHitPos() {
    if (hits_.hitList.empty()) {
        ui->Label18->setText(QStringLiteral("0/0"));
        return;
    }
    ui->Label18->setText(QStringLiteral("%1/%2").arg(current_ + 1).arg(hits_.hitList.size()));
    const int k = hitOrdinal(hits_.hitList, current_, caseSensitive_);
    const QString t = q(hits_.hitList[size_t(current_)].text);
    auto* g = ui->countGrid;
    for (int r = 0; r < g->rowCount(); ++r)
        if (g->item(r, 0) && g->item(r, 0)->text() == t && g->item(r, 2)) g->item(r, 2)->setText(QString::number(k));
}

void TsearchForm::countGridCellDblClick(int row, int column) {
    auto* g = ui->countGrid;
    if (row < 0 || row >= g->rowCount()) return;
    const int count = g->item(row, 1)->text().toInt();
    if (count == 0) return;
    const QString label = g->item(row, 0)->text();
    const int cur = g->item(row, 2)->text().toInt();
    const bool onCurrent = g->horizontalHeader()->visualIndex(column) > 1;
    int32_t newCurrent = 1;
    const int i = countGridTarget(hits_.hitList, u(label), count, cur, onCurrent, caseSensitive_, newCurrent);
    if (i < 0) return;
    current_ = i - 1;
    g->item(row, 2)->setText(QString::number(newCurrent));
    nextAct1Execute();
}

void TsearchForm::PreviewViewportPositionChange(int oldTop, int newTop) {
    if (!scrollAttached_ || newTop <= oldTop || loadedLine_ >= int(previewLines_.size()) - 1) return;
    auto* bar = ui->Preview->verticalScrollBar();
    // Near the end (in lines: the memo scrolls by lines).
    if (newTop + bar->pageStep() + 10 < bar->maximum() + bar->pageStep()) return;
    ui->Layout7->show();
    scrollAttached_ = false;
    const int top = bar->value();
    appendLines(loadedLine_ + 100);
    bar->setValue(top);
    scrollAttached_ = true;
    ui->Layout7->hide();
}

void TsearchForm::PreviewKeyDown() {
#ifdef TRAWLET_HAVE_DIALOGS
    if (!findDialog_) findDialog_ = new TFinddialog(this, ui->Preview);
    findDialog_->show();
    findDialog_->raise();
    findDialog_->activateWindow();
#endif
}

// ---------------- search box actions and history popup ----------------

void TsearchForm::setupFindBoxActions() {
    QLineEdit* edit = ui->findtxtEdit->lineEdit();
    auto make = [this](QAction*& a, const char* name, const QString& text) {
        a = new QAction(text, this);
        a->setObjectName(QLatin1String(name));
    };
    make(CopyAct, "CopyAct", QStringLiteral("复制"));
    make(CutAct, "CutAct", QStringLiteral("剪切"));
    make(PasteAct, "PasteAct", QStringLiteral("粘贴"));
    make(PasteAndFindAct, "PasteAndFindAct", QStringLiteral("粘贴并搜索"));
    make(SelAllAct, "SelAllAct", QStringLiteral("全选"));
    make(ClearAct, "ClearAct", QStringLiteral("清空"));
    make(UndoAct, "UndoAct", QStringLiteral("撤销"));
    make(RedoAct, "RedoAct", QStringLiteral("恢复"));
    make(EditHistoryAct, "EditHistoryAct", QStringLiteral("编辑历史记录"));
    Popup_FindEdit = new QMenu(this);
    Popup_FindEdit->setObjectName(QStringLiteral("Popup_FindEdit"));
    Popup_FindEdit->addActions({CopyAct, CutAct, PasteAct, PasteAndFindAct});
    Popup_FindEdit->addSeparator();
    Popup_FindEdit->addActions({SelAllAct, ClearAct, UndoAct, RedoAct});
    Popup_FindEdit->addSeparator();
    Popup_FindEdit->addAction(EditHistoryAct);

    connect(CopyAct, &QAction::triggered, edit, &QLineEdit::copy);
    connect(CutAct, &QAction::triggered, edit, &QLineEdit::cut);
    connect(PasteAct, &QAction::triggered, edit, &QLineEdit::paste);
    connect(PasteAndFindAct, &QAction::triggered, this, [this, edit] {
        edit->paste();
        ui->Go2click->trigger();
    });
    connect(SelAllAct, &QAction::triggered, edit, &QLineEdit::selectAll);
    connect(ClearAct, &QAction::triggered, edit, &QLineEdit::clear);
    connect(UndoAct, &QAction::triggered, this, [this, edit] {
        const QString before = edit->text();
        edit->undo();
        if (edit->text() != before) redoStack_.push_back(before);
    });
    connect(RedoAct, &QAction::triggered, this, [this, edit] {
        if (redoStack_.isEmpty()) return;
        edit->setText(redoStack_.takeLast());
        edit->setCursorPosition(edit->text().size());
    });
    edit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(edit, &QWidget::customContextMenuRequested, this, [this, edit](const QPoint& p) {
        Popup_FindEditPopup();
        Popup_FindEdit->popup(edit->mapToGlobal(p));
    });

    // History popup under the search box.
    findPopup = new QFrame(this, Qt::Popup);
    findPopup->setObjectName(QStringLiteral("findPopup"));
    findPopup->setFrameShape(QFrame::StyledPanel);
    findPopup->resize(146, 203);
    auto* lay = new QVBoxLayout(findPopup);
    lay->setContentsMargins(3, 3, 3, 3);
    findPopupLabel = new QLabel(QStringLiteral("双击删除查找记录"), findPopup);
    findPopupLabel->setObjectName(QStringLiteral("findPopupLabel"));
    findbox = new QListWidget(findPopup);
    findbox->setObjectName(QStringLiteral("findbox"));
    lay->addWidget(findPopupLabel);
    lay->addWidget(findbox);
    findLabelPulse = new QVariantAnimation(this);
    findLabelPulse->setStartValue(QColor(Qt::white));
    findLabelPulse->setEndValue(QColor(255, 99, 71));  // tomato
    findLabelPulse->setDuration(1000);
    findLabelPulse->setEasingCurve(QEasingCurve::InOutSine);
    connect(findLabelPulse, &QVariantAnimation::valueChanged, findPopupLabel, [this](const QVariant& v) {
        findPopupLabel->setStyleSheet(QStringLiteral("color: %1;").arg(v.value<QColor>().name()));
    });
    connect(findLabelPulse, &QVariantAnimation::finished, this, [this] {
        if (!findPopup->isVisible()) return;
        findLabelPulse->setDirection(findLabelPulse->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                              : QAbstractAnimation::Forward);
        findLabelPulse->start();
    });
    connect(findbox, &QListWidget::itemDoubleClicked, this, [this] { findboxDblClick(); });
    connect(EditHistoryAct, &QAction::triggered, this, [this] {
        findPopupPopup();
        findPopup->move(ui->findtxtEdit->mapToGlobal(QPoint(0, ui->findtxtEdit->height())));
        findPopup->show();
        findLabelPulse->start();
    });
}

void TsearchForm::Popup_FindEditPopup() { RedoAct->setEnabled(!redoStack_.isEmpty()); }

void TsearchForm::findPopupPopup() {
    findbox->setUpdatesEnabled(false);
    findbox->clear();
    findbox->addItem(QStringLiteral("清空"));
    for (int i = 0; i < ui->findtxtEdit->count(); ++i) findbox->addItem(ui->findtxtEdit->itemText(i));
    findbox->setUpdatesEnabled(true);
}

void TsearchForm::findboxDblClick() {
    const int row = findbox->currentRow();
    const QString text = ui->findtxtEdit->currentText();
    if (row == 0) {
        ui->findtxtEdit->clear();
        ui->findtxtEdit->setCurrentIndex(-1);
    } else if (row > 0) {
        ui->findtxtEdit->removeItem(row - 1);
    }
    ui->findtxtEdit->setEditText(text);  // the box keeps what it shows
    findPopup->hide();
}

// ---------------- list files ----------------

void TsearchForm::savelistClick() {
    auto* g = ui->sg1;
    if (g->rowCount() == 0) {
        showMessage(QStringLiteral("没有可保存的列表"));
        return;
    }
    const QString path = chooseSaveFile(q(proposedListName(u(ui->findtxtEdit->currentText()))));
    if (path.isEmpty()) return;
    ListFileData data;
    data.searchText = u(searchText_);
    data.useRegex = useRegex_;
    for (int r = 0; r < g->rowCount(); ++r) {
        ResultRow row;
        for (int c = 0; c < 5; ++c) row.cells[c] = g->item(r, c) ? u(g->item(r, c)->text()) : std::u16string();
        data.rows.push_back(std::move(row));
    }
    try {
        saveListFile(u(path), data);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
}

void TsearchForm::loadlistClick() {
    const QString path = chooseOpenFile();
    if (path.isEmpty() || !platform::fileExists(u(path))) return;
    selectAttached_ = false;
    try {
        ListFileData data = loadListFile(u(path));
        searchText_ = q(data.searchText);
        ui->findtxtEdit->setEditText(searchText_);
        useRegex_ = data.useRegex;
        ui->ZZCheck->setChecked(useRegex_);
        auto* g = ui->sg1;
        const QSignalBlocker block(g);
        g->setUpdatesEnabled(false);
        g->setRowCount(0);
        g->setRowCount(int(data.rows.size()));
        for (int r = 0; r < int(data.rows.size()); ++r)
            for (int c = 0; c < 5; ++c) {
                auto* it = new QTableWidgetItem(q(data.rows[size_t(r)].cells[c]));
                if (c == 0) it->setTextAlignment(Qt::AlignCenter);
                if (c == 3) it->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
                g->setItem(r, c, it);
            }
        g->setUpdatesEnabled(true);
    } catch (const std::exception& e) {
        showError(QString::fromUtf8(e.what()));
    }
    selectAttached_ = true;
}

// ---------------- file-list cache ----------------

class TsearchForm::CacheViewAdapter : public CacheView {
public:
    explicit CacheViewAdapter(TsearchForm& w) : w_(w) {}
    void buildStarted() override {
        w_.onUi([this] {
            w_.ui->CreateFilesBtn->setEnabled(false);
            w_.ui->Go1click->setEnabled(false);
            w_.ui->Go2click->setEnabled(false);
            // The options dialog shows and edits the cache's lists; the start button would do nothing.
            w_.ui->optionBtn->setEnabled(false);
            if (!w_.isRunning()) w_.ui->Gobtn->setEnabled(false);
            w_.Label17->clear();
            w_.Panel4->adjustSize();
            w_.Panel4->move((w_.width() - w_.Panel4->width()) / 2, (w_.height() - w_.Panel4->height()) / 2);
            w_.Panel4->show();
            w_.Panel4->raise();
        });
    }
    void showProgress(const std::u16string& t) override {
        w_.onUi([&] { w_.Label17->setText(q(t)); });
    }
    void setHint(const std::u16string& h) override {
        w_.onUi([&] { w_.ui->CreateFilesBtn->setToolTip(q(h)); });
    }
    void showMessage(const std::u16string& t) override {
        w_.onUi([&] { w_.showMessage(q(t)); });
    }
    void buildEnded() override {
        w_.onUi([this] {
            w_.ui->Go1click->setEnabled(true);
            w_.ui->Go2click->setEnabled(true);
            w_.ui->CreateFilesBtn->setEnabled(true);
            w_.ui->optionBtn->setEnabled(true);
            w_.ui->Gobtn->setEnabled(true);
            w_.Panel4->hide();
            w_.namelab->setText(q(kMsgScanDone));
        });
    }

private:
    TsearchForm& w_;
};

void TsearchForm::setupCache() {
    Panel4 = new QFrame(centralWidget());
    Panel4->setObjectName(QStringLiteral("Panel4"));
    Panel4->setFrameShape(QFrame::StyledPanel);
    Panel4->setAutoFillBackground(true);
    auto* lay = new QVBoxLayout(Panel4);
    Label10 = new QLabel(q(kMsgCacheBuilding), Panel4);
    Label10->setObjectName(QStringLiteral("Label10"));
    Label17 = new QLabel(Panel4);
    Label17->setObjectName(QStringLiteral("Label17"));
    lay->addWidget(Label10);
    lay->addWidget(Label17);
    Panel4->hide();

    cacheView_ = std::make_unique<CacheViewAdapter>(*this);
    cache_ = std::make_unique<FileCache>(u(QFileInfo(iniPath_).absolutePath() + QLatin1Char('/')) + kCacheFileName);
    for (const QString& t : options.cacheTypeList) cache_->cacheTypeList.push_back(u(t));
    if (cache_->cacheTypeList.empty()) cache_->cacheTypeList = documentExtensions();
    cache_->restoreCache(*cacheView_);
    connect(ui->CreateFilesBtn, &QToolButton::clicked, this, &TsearchForm::GetAllFilesActExecute);
}

void TsearchForm::GetAllFilesActExecute() { cache_->GetAllFilesActExecute(ui->FastRadio->isChecked(), *cacheView_); }

bool TsearchForm::buildCacheAndWait() {
    if (!cache_->cacheReady.load()) {
        if (closing_) return false;
        onUi([this] { GetAllFilesActExecute(); });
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
    if (failures_.empty()) {
        showMessage(QStringLiteral("恭喜你，上次操作全部成功，没有失败记录"));
        return;
    }
    if (showFailedFiles) showFailedFiles();
}
