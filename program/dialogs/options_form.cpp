/*
 * Builds the tabbed options dialog and turns its widgets into plain values for the caller. The
 * constructor fills the lists from its arguments; filterOptions, excludedFolders, cacheTypes and
 * noHideFile read the widgets back on request, so the widgets themselves hold the settings. File
 * opening, folder and type prompts and messages go through replaceable function members, which the
 * slots test before calling. showEvent rebuilds the cached file table from the list behind
 * cacheList_. Closing runs through done, which completes the type list, reports it and removes the
 * temporary listing.
 */
#include "platform/ui/desktop_open.h"
#include "dialogs/options_form.h"
#include "dialogs/text_cache_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QLineEdit>
#include <QDoubleSpinBox>
#include <QSpinBox>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include "extract/document_types.h"
#include "main/text/locale_format.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#include "platform/shell_integration.h"
#include "dialogs/style_book.h"

namespace {

using trawlet::q;
using trawlet::u;

const QString kModeHint = QStringLiteral("选择>或<时仅一个值起作用，选择><则两个值均起作用");

// A size in KB with up to two decimals. "1,5" and "1.5" are both one and a half
// whatever the locale, as on the command line; anything else is refused as it is
// typed, and no separator is ever dropped as a thousands mark.
class SizeSpinBox : public QDoubleSpinBox {
public:
    explicit SizeSpinBox(QWidget* parent) : QDoubleSpinBox(parent) {
        setDecimals(2);
        setToolTip(QStringLiteral("单位 KB，可以有两位小数，小数点用“.”或“,”都可以"));
    }
    QValidator::State validate(QString& text, int&) const override {
        const QString t = text.trimmed();
        if (t.isEmpty()) return QValidator::Intermediate;
        const QString point = QRegularExpression::escape(locale().decimalPoint());
        static const QString digits = QStringLiteral("[0-9]*");
        // Digits, then at most one separator with up to two digits after it. "1,5" and "12." fit;
        // "1,234" fails on its third decimal and "1,234.5" on its second separator. A minus sign
        // never fits, so no check against a negative value is needed below.
        const QRegularExpression shape(QStringLiteral("^%1(?:(?:[.,]|%2)[0-9]{0,2})?$").arg(digits, point));
        if (!shape.match(t).hasMatch()) return QValidator::Invalid;
        double v = 0;
        // The locale's own decimal point is turned into "." before parsing, so a locale that uses
        // some other character works as well.
        if (!trawlet::parseDecimal(u(QString(t).replace(locale().decimalPoint(), QStringLiteral("."))), v))
            return QValidator::Intermediate;  // a lone separator
        // A digit that would take the value past the maximum is refused as it is typed, not
        // corrected afterwards.
        return v > maximum() ? QValidator::Invalid : QValidator::Acceptable;
    }
    // Makes the same replacement as validate, so the number stored is the one that was checked
    // there. Keep the two in step.
    double valueFromText(const QString& text) const override {
        double v = 0;
        trawlet::parseDecimal(u(QString(text.trimmed()).replace(locale().decimalPoint(), QStringLiteral("."))), v);
        return v;
    }
    QString textFromValue(double v) const override {
        QLocale l = locale();
        // Without this 1000 could be shown as "1,000", which validate would refuse because of its
        // three digits after a separator.
        l.setNumberOptions(l.numberOptions() | QLocale::OmitGroupSeparator);
        // The shortest form shows 10 as "10" and not "10.00".
        return l.toString(v, 'f', QLocale::FloatingPointShortest);
    }
};

// The item order is a contract: applyMode tests the indexes 0, 1 and 2, and filterOptions passes
// them on as they are.
QComboBox* modeBox(QWidget* parent) {
    auto* b = new QComboBox(parent);
    b->addItems({QStringLiteral(">"), QStringLiteral("<"), QStringLiteral("><")});
    // Starting on "><" matches the initial state, in which both value boxes are visible, so the
    // constructor need not call applyMode.
    b->setCurrentIndex(2);
    b->setToolTip(kModeHint);
    b->setMinimumWidth(70);
    return b;
}

QDateEdit* dateBox(QWidget* parent) {
    auto* d = new QDateEdit(QDate::currentDate(), parent);
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    return d;
}

QPushButton* imageButton(QWidget* parent, QStyle::StandardPixmap icon, const QString& hint) {
    auto* b = new QPushButton(parent);
    b->setIcon(parent->style()->standardIcon(icon));
    b->setToolTip(hint);
    // The button has only an icon, so the hint doubles as the name that screen readers announce.
    b->setAccessibleName(hint);
    b->setFixedSize(30, 28);
    return b;
}

// Whole days counted from 1899-12-30, with no time of day: 1900-01-01 gives 2 and 2000-01-01 gives
// 36526.
trawlet::DateTime toDateTime(const QDate& d) { return double(QDate(1899, 12, 30).daysTo(d)); }

// Shows only the value boxes the mode uses: ">" the first, "<" the second, "><" both.
void applyMode(QComboBox* box, QWidget* first, QWidget* second) {
    // Hiding a box does not clear it; its value comes back when the mode changes again.
    int i = box->currentIndex();
    first->setVisible(i != 1);
    second->setVisible(i != 0);
}

void removeSelected(QListWidget* list) {
    int row = list->currentRow();
    if (row < 0) return;
    // takeItem hands over ownership, so the item has to be deleted here.
    delete list->takeItem(row);
    if (list->count() == 0) {
        list->setCurrentRow(-1);
        return;
    }
    // Selects the entry that moved into the gap, or the new last one: of three rows, removing row
    // 0 selects row 0 and removing row 2 selects row 1. Repeated clicks can thus empty the list.
    list->setCurrentRow(row < list->count() ? row : list->count() - 1);
}

}  // namespace

// The extensions from kDocumentTypes as a list, built on the first call and shared after that.
// addMainTypeClick takes its entries from here.
const QStringList& TOptionsForm::fixedTypes() {
    static const QStringList t = [] {
        QStringList l;
        for (const auto& d : trawlet::kDocumentTypes)
            l << QString::fromUtf16(d.extension.data(), qsizetype(d.extension.size()));
        return l;
    }();
    return t;
}

// Defaults and list contents are set before the signals are connected at the end, so none of the
// slots runs while the pages are still being built.
TOptionsForm::TOptionsForm(QWidget* parent, bool noHideFile, const std::vector<std::u16string>& excludeList,
                           const std::vector<std::u16string>& cacheTypeList, const QString& styleName)
    : QDialog(parent) {
    setObjectName("OptionsForm");
    setWindowTitle(QStringLiteral("选项"));
    resize(560, 520);
    programPath = QCoreApplication::applicationFilePath().toStdString();
    shellDataHome = trawlet::shell::defaultDataHome();
    // This and the next three members are the dialog's contact with the desktop and the user. They
    // capture `this`, so they must not be called after the dialog is gone.
    openFile = [this](const QString& path) { trawlet::openWithDesktopOrSay(this, path); };
    // lastFolder_ is read when the prompt opens, so each prompt starts at the folder chosen
    // before. Cancelling returns an empty string.
    chooseFolder = [this]() {
        QString dir = QFileDialog::getExistingDirectory(this, QStringLiteral("选择文件夹"), lastFolder_);
        return dir;
    };
    // `ok` tells a cancelled prompt from a confirmed one; addTypeClick needs both `ok` and some
    // text.
    askTypes = [this](bool& ok) {
        return QInputDialog::getText(this, QStringLiteral("添加类型"),
                                     QStringLiteral("输入文件类型扩展名(如.pas)多个类型用逗号分隔"), QLineEdit::Normal,
                                     QString(), &ok);
    };
    showMessage = [this](const QString& text, bool error) {
        if (error) QMessageBox::critical(this, windowTitle(), text, QMessageBox::Close);
        else QMessageBox::information(this, windowTitle(), text);
    };

    auto* lay = new QVBoxLayout(this);
    TabControl1 = new QTabWidget(this);
    lay->addWidget(TabControl1);

    // Page "过滤选项".
    auto* page1 = new QWidget(TabControl1);
    auto* p1 = new QVBoxLayout(page1);
    auto* filterGroup = new QGroupBox(QStringLiteral("搜索文件过滤"), page1);
    auto* g = new QGridLayout(filterGroup);
    sizeCheck = new QCheckBox(QStringLiteral("文件大小（单位 KB）"), filterGroup);
    sizeBox = modeBox(filterGroup);
    sizeedit1 = new SizeSpinBox(filterGroup);
    sizeedit1->setRange(0, 300000);
    sizeedit1->setValue(10);
    sizeedit2 = new SizeSpinBox(filterGroup);
    sizeedit2->setRange(0, 3000000);
    sizeedit2->setValue(1000);
    DateCheck = new QCheckBox(QStringLiteral("最后修改时间"), filterGroup);
    DateBox = modeBox(filterGroup);
    DateEdit1 = dateBox(filterGroup);
    DateEdit2 = dateBox(filterGroup);
    createdatecheck = new QCheckBox(QStringLiteral("创建时间"), filterGroup);
    createdateBox = modeBox(filterGroup);
    createDateEdit1 = dateBox(filterGroup);
    createDateEdit2 = dateBox(filterGroup);
    NoHideFile_check = new QCheckBox(QStringLiteral("不搜索隐藏文件"), filterGroup);
    NoHideFile_check->setChecked(noHideFile);
    // One row for each filter: check box, mode, first value, second value. The column order
    // matters to the stretch factors below, which widen the two value columns.
    QWidget* rows[3][4] = {{sizeCheck, sizeBox, sizeedit1, sizeedit2},
                           {DateCheck, DateBox, DateEdit1, DateEdit2},
                           {createdatecheck, createdateBox, createDateEdit1, createDateEdit2}};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) g->addWidget(rows[r][c], r, c);
    g->addWidget(NoHideFile_check, 3, 0, 1, 4);
    g->setColumnStretch(2, 1);
    g->setColumnStretch(3, 1);
    p1->addWidget(filterGroup);

    auto* excludeGroup = new QGroupBox(QStringLiteral("不搜索以下目录"), page1);
    auto* eg = new QVBoxLayout(excludeGroup);
    auto* bar = new QHBoxLayout;
    addpathbtn = imageButton(excludeGroup, QStyle::SP_FileDialogNewFolder, QStringLiteral("添加目录"));
    addsystembtn = imageButton(excludeGroup, QStyle::SP_ComputerIcon, QStringLiteral("添加常用系统目录"));
    addrecycleBtn = imageButton(excludeGroup, QStyle::SP_TrashIcon, QStringLiteral("添加回收站"));
    delPathbtn = imageButton(excludeGroup, QStyle::SP_DialogDiscardButton, QStringLiteral("删除目录"));
    AllDelBtn = imageButton(excludeGroup, QStyle::SP_DialogResetButton, QStringLiteral("全部删除"));
    for (QPushButton* b : {addpathbtn, addsystembtn, addrecycleBtn, delPathbtn, AllDelBtn}) bar->addWidget(b);
    bar->addStretch(1);
    eg->addLayout(bar);
    pathListbox = new QListWidget(excludeGroup);
    pathListbox->setToolTip(QStringLiteral("搜索文件时在此内的目录将被排除，不被搜索"));
    for (const auto& p : excludeList) pathListbox->addItem(q(p));
    eg->addWidget(pathListbox);
    p1->addWidget(excludeGroup, 1);

    auto* buttons1 = new QHBoxLayout;
    intoMouseRight = new QPushButton(QStringLiteral("集成到右键菜单"), page1);
    outMouseRight = new QPushButton(QStringLiteral("解除右键菜单"), page1);
    closeBtn = new QPushButton(QStringLiteral("关闭"), page1);
    buttons1->addWidget(intoMouseRight);
    buttons1->addWidget(outMouseRight);
    buttons1->addStretch(1);
    buttons1->addWidget(closeBtn);
    p1->addLayout(buttons1);
    TabControl1->addTab(page1, QStringLiteral("过滤选项"));

    // Page "缓存选项".
    auto* page2 = new QWidget(TabControl1);
    auto* p2 = new QVBoxLayout(page2);
    auto* typeGroup = new QGroupBox(QStringLiteral("缓存文件类型"), page2);
    typeGroup->setToolTip(QStringLiteral("留空则为主界面固定类型"));
    auto* tg = new QHBoxLayout(typeGroup);
    Typelistbox = new QListWidget(typeGroup);
    Typelistbox->setToolTip(QStringLiteral("留空则默认主界面显示的类型"));
    for (const auto& t : cacheTypeList) Typelistbox->addItem(q(t));
    tg->addWidget(Typelistbox, 1);
    auto* typeBar = new QVBoxLayout;
    addType = imageButton(typeGroup, QStyle::SP_FileIcon, QStringLiteral("添加文件类型"));
    addMainType = imageButton(typeGroup, QStyle::SP_FileDialogListView, QStringLiteral("添加主界面固定的文件类型"));
    delType = imageButton(typeGroup, QStyle::SP_DialogDiscardButton, QStringLiteral("删除选中类型"));
    delAllType = imageButton(typeGroup, QStyle::SP_DialogResetButton, QStringLiteral("全部删除"));
    for (QPushButton* b : {addType, addMainType, delType, delAllType}) typeBar->addWidget(b);
    typeBar->addStretch(1);
    tg->addLayout(typeBar);
    p2->addWidget(typeGroup);

    auto* cacheGroup = new QGroupBox(QStringLiteral("已缓存的文件列表"), page2);
    auto* cg = new QVBoxLayout(cacheGroup);
    // Column 1 holds the full file name, which cachefilesGridCellDblClick reads back in order to
    // open the file; moving the column means changing that slot and showEvent.
    cachefilesGrid = new QTableWidget(0, 2, cacheGroup);
    cachefilesGrid->setHorizontalHeaderLabels({QStringLiteral("序号"), QStringLiteral("文件名")});
    cachefilesGrid->setColumnWidth(0, 40);
    cachefilesGrid->setColumnWidth(1, 370);
    cachefilesGrid->horizontalHeader()->setStretchLastSection(true);
    cachefilesGrid->verticalHeader()->setVisible(false);
    cachefilesGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    cachefilesGrid->setSelectionBehavior(QAbstractItemView::SelectRows);
    cachefilesGrid->setSelectionMode(QAbstractItemView::SingleSelection);
    cg->addWidget(cachefilesGrid);
    p2->addWidget(cacheGroup, 1);
    auto* buttons2 = new QHBoxLayout;
    seecachefilesBtn = new QPushButton(QStringLiteral("用外部程序查看列表"), page2);
    closebtn2 = new QPushButton(QStringLiteral("关闭"), page2);
    buttons2->addWidget(seecachefilesBtn);
    buttons2->addStretch(1);
    buttons2->addWidget(closebtn2);
    p2->addLayout(buttons2);
    TabControl1->addTab(page2, QStringLiteral("缓存选项"));

    textCachePage = new TextCachePage(TabControl1);
    TabControl1->addTab(textCachePage, QStringLiteral("文本缓存"));

    connect(addpathbtn, &QPushButton::clicked, this, &TOptionsForm::addpathbtnClick);
    connect(addsystembtn, &QPushButton::clicked, this, &TOptionsForm::addsystembtnClick);
    connect(addrecycleBtn, &QPushButton::clicked, this, &TOptionsForm::addrecycleBtnClick);
    connect(delPathbtn, &QPushButton::clicked, this, &TOptionsForm::delPathbtnClick);
    connect(AllDelBtn, &QPushButton::clicked, this, &TOptionsForm::AllDelBtnClick);
    connect(addType, &QPushButton::clicked, this, &TOptionsForm::addTypeClick);
    connect(addMainType, &QPushButton::clicked, this, &TOptionsForm::addMainTypeClick);
    connect(delType, &QPushButton::clicked, this, &TOptionsForm::delTypeClick);
    connect(delAllType, &QPushButton::clicked, this, &TOptionsForm::delAllTypeClick);
    connect(seecachefilesBtn, &QPushButton::clicked, this, &TOptionsForm::seecachefilesBtnClick);
    connect(cachefilesGrid, &QTableWidget::cellDoubleClicked, this, &TOptionsForm::cachefilesGridCellDblClick);
    connect(intoMouseRight, &QPushButton::clicked, this, &TOptionsForm::intoMouseRightClick);
    connect(outMouseRight, &QPushButton::clicked, this, &TOptionsForm::outMouseRightClick);
    // Both close buttons accept the dialog, which leads to done, where the cache types are
    // applied.
    connect(closeBtn, &QPushButton::clicked, this, &QDialog::accept);
    connect(closebtn2, &QPushButton::clicked, this, &QDialog::accept);
    // A mode change only shows or hides value boxes; the filter itself is read later by
    // filterOptions.
    connect(sizeBox, &QComboBox::currentIndexChanged, this, &TOptionsForm::sizeBoxChange);
    connect(DateBox, &QComboBox::currentIndexChanged, this, &TOptionsForm::DateBoxChange);
    connect(createdateBox, &QComboBox::currentIndexChanged, this, &TOptionsForm::createdateBoxChange);

    // The saved style, when its file is there.
    if (!styleName.isEmpty() && QFileInfo::exists(stylesFolder() + styleName)) applyStyle(styleName);
}

// Takes a snapshot of the filter page. Values of unchecked rows and hidden boxes are copied too,
// so the reader has to look at the check flags and mode indexes to know which ones count. Sizes
// stay in KB, and dates become day numbers.
trawlet::FilterOptions TOptionsForm::filterOptions() const {
    trawlet::FilterOptions o;
    o.noHiddenFiles = NoHideFile_check->isChecked();
    o.sizeCheck = sizeCheck->isChecked();
    o.sizeBoxIndex = sizeBox->currentIndex();
    o.sizeEdit1 = sizeedit1->value();
    o.sizeEdit2 = sizeedit2->value();
    o.dateCheck = DateCheck->isChecked();
    o.dateBoxIndex = DateBox->currentIndex();
    o.dateEdit1 = toDateTime(DateEdit1->date());
    o.dateEdit2 = toDateTime(DateEdit2->date());
    o.createDateCheck = createdatecheck->isChecked();
    o.createDateBoxIndex = createdateBox->currentIndex();
    o.createDateEdit1 = toDateTime(createDateEdit1->date());
    o.createDateEdit2 = toDateTime(createDateEdit2->date());
    return o;
}

// Returns the entries in list order as they are displayed, as copies that later edits do not
// touch.
std::vector<std::u16string> TOptionsForm::excludedFolders() const {
    std::vector<std::u16string> v;
    for (int i = 0; i < pathListbox->count(); ++i) v.push_back(u(pathListbox->item(i)->text()));
    return v;
}

std::vector<std::u16string> TOptionsForm::cacheTypes() const {
    std::vector<std::u16string> v;
    for (int i = 0; i < Typelistbox->count(); ++i) v.push_back(u(Typelistbox->item(i)->text()));
    return v;
}

bool TOptionsForm::noHideFile() const { return NoHideFile_check->isChecked(); }

// Adds a folder unless the same text is already listed. The comparison is exact, including case,
// separators and a trailing slash, so callers bring paths into one form first.
void TOptionsForm::addPath(const QString& folder) {
    for (int i = 0; i < pathListbox->count(); ++i)
        if (pathListbox->item(i)->text() == folder) return;
    pathListbox->addItem(folder);
}

void TOptionsForm::addpathbtnClick() {
    QString dir = chooseFolder ? chooseFolder() : QString();
    if (dir.isEmpty()) return;
    // Stored in the form the folder prompt returned; only the list entry gets native separators.
    lastFolder_ = dir;
    addPath(QDir::toNativeSeparators(dir));
}

void TOptionsForm::addsystembtnClick() {
#ifdef _WIN32
    // A variable that is not set adds nothing (an empty entry would exclude every path).
    for (const char* var : {"WINDIR", "ProgramW6432", "PROGRAMFILES", "APPDATA", "TMP"}) {
        const QString value = qEnvironmentVariable(var);
        if (!value.isEmpty()) addPath(value);
    }
#else
    // The folders that hold the system, programs and their data, then the temporary folder.
    QStringList folders = {QStringLiteral("/usr"), QStringLiteral("/opt"), QStringLiteral("/proc"),
                           QStringLiteral("/sys"), QStringLiteral("/dev"), QStringLiteral("/run")};
    QString tmp = qEnvironmentVariable("TMPDIR");
    // cleanPath drops a trailing slash, so a TMPDIR of "/var/tmp/" is listed as "/var/tmp" and a
    // second click finds it there.
    folders << (tmp.isEmpty() ? QStringLiteral("/tmp") : QDir::cleanPath(tmp));
    // Folders that do not exist on this system are left out.
    for (const QString& f : folders)
        if (QFileInfo(f).isDir()) addPath(f);
#endif
}

void TOptionsForm::addrecycleBtnClick() {
    // There may be several trash folders, and each gets its own entry; those already listed are
    // skipped by addPath, so clicking again adds nothing.
    for (const auto& f : platform::trashFolders()) {
#ifdef _WIN32
        addPath(q(f));
#else
        addPath(QDir::cleanPath(q(f)));
#endif
    }
}

void TOptionsForm::delPathbtnClick() { removeSelected(pathListbox); }
void TOptionsForm::AllDelBtnClick() { pathListbox->clear(); }

void TOptionsForm::addTypeClick() {
    bool ok = false;
    QString text = askTypes ? askTypes(ok) : QString();
    if (!ok || text.isEmpty()) return;
    addTypesFromText(text);
}

// Accepts several extensions at once, with or without the leading dot: ".pas, txt" becomes ".pas"
// and ".txt".
void TOptionsForm::addTypesFromText(const QString& text) {
    // Comma and space both separate, so ", " yields an empty part between them, which
    // SkipEmptyParts drops.
    const QStringList items = text.split(QRegularExpression(QStringLiteral("[, ]")), Qt::SkipEmptyParts);
    // Taken by value because the dot may be put in front of it.
    for (QString item : items) {
        if (!item.startsWith(QLatin1Char('.'))) item.prepend(QLatin1Char('.'));
        // Checked against the live list, so a type repeated within the same input is caught as
        // well. Case is ignored: ".PAS" is not added next to ".pas".
        bool known = false;
        for (int i = 0; i < Typelistbox->count() && !known; ++i)
            known = Typelistbox->item(i)->text().compare(item, Qt::CaseInsensitive) == 0;
        if (!known) Typelistbox->addItem(item);
    }
}

// Adds the fixed types that are not listed yet and leaves the user's own entries in place. done
// also calls it to fill an empty list.
void TOptionsForm::addMainTypeClick() {
    for (const QString& t : fixedTypes()) {
        bool known = false;
        for (int i = 0; i < Typelistbox->count() && !known; ++i) known = Typelistbox->item(i)->text() == t;
        if (!known) Typelistbox->addItem(t);
    }
}

void TOptionsForm::delTypeClick() { removeSelected(Typelistbox); }
void TOptionsForm::delAllTypeClick() { Typelistbox->clear(); }

// Writes the cached file names to a text file, one per line in UTF-8, and opens it through
// openFile. It gives up quietly when there is no temporary folder or the file cannot be written.
void TOptionsForm::seecachefilesBtnClick() {
    std::u16string tmp = platform::tempFolder();
    if (tmp.empty()) return;
    // The name is appended without a separator, so the folder must already end in one. done builds
    // the same path to delete the file; change both together.
    QString path = q(tmp) + QStringLiteral("cachefiles.txt");
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    // With no list set the file is still created, and an empty one is opened.
    if (cacheList_)
        for (const auto& p : *cacheList_) {
            f.write(q(p).toUtf8());
            f.write("\n");
        }
    // Closing flushes the buffered data, so it has to happen before another program reads the
    // file.
    f.close();
    if (openFile) openFile(path);
}

void TOptionsForm::cachefilesGridCellDblClick(int row, int column) {
    // The current row decides, not the arguments; it is -1 when nothing is current.
    int r = cachefilesGrid->currentRow();
    QTableWidgetItem* it = cachefilesGrid->rowCount() > 0 && r >= 0 ? cachefilesGrid->item(r, 1) : nullptr;
    // The table is only as fresh as the last show, so the file may have been moved or deleted
    // since. The check also turns away folders.
    if (it && QFileInfo(it->text()).isFile()) {
        if (openFile) openFile(it->text());
    } else if (showMessage) {
        showMessage(QStringLiteral("文件不存在或没有文件被选中！"), true);
    }
}

void TOptionsForm::intoMouseRightClick() {
    // The call reports failure by throwing, and an exception must not leave a slot, since Qt does
    // not support exceptions passing through its signal delivery. It becomes a message that
    // carries the reason.
    try {
        trawlet::shell::addContextMenu(programPath, shellDataHome);
        if (showMessage) showMessage(QStringLiteral("添加到右键菜单成功。"), false);
    } catch (const std::exception& e) {
        if (showMessage)
            showMessage(
                QStringLiteral("添加到右键菜单失败，试试用管理员权限运行本程序。\r\n") + QString::fromUtf8(e.what()),
                false);
    }
}

void TOptionsForm::outMouseRightClick() {
    try {
        // Gets the same shellDataHome as addContextMenu, so removal works on the place that adding
        // used.
        trawlet::shell::removeContextMenu(shellDataHome);
        if (showMessage) showMessage(QStringLiteral("解除成功。"), false);
    } catch (const std::exception& e) {
        if (showMessage)
            showMessage(QStringLiteral("解除失败，试试用管理员权限运行本程序。\r\n") + QString::fromUtf8(e.what()),
                        false);
    }
}

void TOptionsForm::sizeBoxChange() { applyMode(sizeBox, sizeedit1, sizeedit2); }
void TOptionsForm::DateBoxChange() { applyMode(DateBox, DateEdit1, DateEdit2); }
void TOptionsForm::createdateBoxChange() { applyMode(createdateBox, createDateEdit1, createDateEdit2); }

// Rebuilds the table on each show, so changes to the list made while the dialog was closed appear.
// Changes made while it is open wait for the next show.
void TOptionsForm::showEvent(QShowEvent* e) {
    // Stops repainting while rows are filled in, which would be slow with a long list; it must be
    // switched on again below or the table would stay frozen.
    cachefilesGrid->setUpdatesEnabled(false);
    cachefilesGrid->clearContents();
    // A null cacheList_ counts as an empty list and leaves no rows.
    int n = cacheList_ ? int(cacheList_->size()) : 0;
    cachefilesGrid->setRowCount(n);
    for (int i = 0; i < n; ++i) {
        // Shown numbers start at 1 while rows start at 0. The table takes ownership of the items
        // and deletes the old ones when it is cleared.
        cachefilesGrid->setItem(i, 0, new QTableWidgetItem(QString::number(i + 1)));
        cachefilesGrid->setItem(i, 1, new QTableWidgetItem(q((*cacheList_)[i])));
    }
    cachefilesGrid->setUpdatesEnabled(true);
    QDialog::showEvent(e);
}

// Accepting, Escape and the window's close button all arrive here, so the types are applied
// however the dialog is closed; there is no way to discard them.
void TOptionsForm::done(int r) {
    // Must come before the callback: an emptied list stands for the fixed types, and the receiver
    // gets them spelled out.
    if (Typelistbox->count() == 0) addMainTypeClick();
    if (onCacheTypesApplied) onCacheTypesApplied(cacheTypes());
    std::u16string tmp = platform::tempFolder();
    // Removes the listing seecachefilesBtnClick may have written. If there is none, remove just
    // returns false, which is ignored.
    if (!tmp.empty()) QFile::remove(q(tmp) + QStringLiteral("cachefiles.txt"));
    QDialog::done(r);
}
