/*
 * Carries the window's inputs, histories and layout between the widgets and an ini file. The
 * widgets, the OptionsState and the PathPopup are held by reference, so they must outlive the
 * object and are the state that read and write share. read fills them from the file, and write
 * collects them again into a fresh IniFile that has not loaded the old one. The layout travels
 * apart, in a WindowLayout that the caller passes to readLayout or write.
 */
#include "main/ui/window_settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QListWidget>
#include <array>

#include "extract/document_types.h"
#ifdef TRAWLET_HAVE_DIALOGS
#include "dialogs/text_cache_page.h"
#endif
#include "main/text/text_util.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"
#include "main/ui/images.h"
#include "main/ui/ini_file.h"
#include "main/ui/path_popup.h"
#include "ui_TsearchForm.h"

namespace {

const QString kPathHistory = QStringLiteral("PATH_HISTORY");
const QString kFindHistory = QStringLiteral("FIND_HISTORY");
const QString kExclude = QStringLiteral("PATH_EXCLUDE");
const QString kTypeList = QStringLiteral("TYPE_LIST");
const QString kFileTypes = QStringLiteral("DEFAULT_FILETYPE");
const QString kOther = QStringLiteral("OTHER");
const QString kWindow = QStringLiteral("WINDOW");

// All or nothing: a part that is no number, or is negative, empties the whole list, so a damaged
// entry counts as not remembered. "200,600" and "200,,600" both give {200, 600}, while "200,-1"
// gives {}.
QList<int> intList(const QString& text) {
    QList<int> out;
    for (const QString& part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v < 0) return {};
        out << v;
    }
    return out;
}

// The reverse of intList for values of zero and up; an empty list becomes empty text, which
// intList turns back into an empty list.
QString intText(const QList<int>& values) {
    QStringList parts;
    for (int v : values) parts << QString::number(v);
    return parts.join(QLatin1Char(','));
}

struct TypeBox {
    QCheckBox* box;
    const char* key;
};
// The document types in table order, then the custom box.
std::array<TypeBox, trawlet::kDocumentTypeCount + 1> typeBoxes(Ui::TsearchForm& ui) {
    // The order must follow kDocumentTypes, since the index alone pairs a box with its settings
    // key. A longer table would leave null pointers at the end of this array, so a new type needs
    // its box added here.
    QCheckBox* boxes[trawlet::kDocumentTypeCount + 1] = {ui.cb1, ui.cb2, ui.cb3,  ui.cb4,
                                                         ui.cb5, ui.cb6, ui.cb51, ui.cb52};
    using trawlet::kDocumentTypeCount, trawlet::kDocumentTypes;
    std::array<TypeBox, kDocumentTypeCount + 1> out{};
    // Only the start of each key is kept, and QLatin1String later reads up to a zero byte, so the
    // table's keys must be zero-terminated.
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = {boxes[i], i < kDocumentTypeCount ? kDocumentTypes[i].settingsKey.data() : "custom"};
    return out;
}

}  // namespace

QString styleCaption(const QString& styleFile) {
    // A sheet names itself in its first line: "/* Trawlet style: dark (夜间深色) */".
    QFile f(styleFile);
    if (f.open(QIODevice::ReadOnly)) {
        // At most 512 bytes are read, so the closing parenthesis has to lie within them for the
        // name to be found.
        const QString first = QString::fromUtf8(f.readLine(512)).trimmed();
        // The last pair of parentheses counts, so earlier ones in the line do no harm. An empty
        // pair fails the close > open + 1 test and the file name is used instead.
        const qsizetype open = first.lastIndexOf(QLatin1Char('(')), close = first.lastIndexOf(QLatin1Char(')'));
        if (first.startsWith(QLatin1String("/*")) && open >= 0 && close > open + 1)
            return first.mid(open + 1, close - open - 1).trimmed();
    }
    // Also reached when the sheet cannot be opened. Only the last suffix goes: "dark.blue.style"
    // gives "dark.blue".
    return QFileInfo(styleFile).completeBaseName();
}

WindowSettings::WindowSettings(const QString& path, Ui::TsearchForm& ui, OptionsState& options, PathPopup& paths)
    : path_(path), ui_(ui), options_(options), paths_(paths) {
    if (path_.isEmpty()) {
        // File names are appended directly, so both folder texts must end with a separator. With a
        // path given by the caller defaults_ stays empty, and read then has nothing to fall back
        // on.
        path_ = QString::fromStdU16String(platform::settingsFolder()) + QStringLiteral("trawlet.ini");
        defaults_ = QString::fromStdU16String(platform::dataFolder()) + QLatin1String(kDefaultsFileName);
    }
}

void WindowSettings::read(const QString& firstArg) {
    paths_.addDrives();
    // The shipped defaults are loaded only when the settings file does not exist; one that exists
    // but fails to load does not bring them in.
    IniFile ini;
    // A user without a settings file starts from the ones shipped with the program; the
    // values read when neither says otherwise stay as they were.
    if (!ini.load(path_) && !QFileInfo::exists(path_) && !defaults_.isEmpty()) ini.load(defaults_);
    for (const QString& p : ini.values(kPathHistory)) paths_.addPathItem(p, kImageFolder);
    // The items are appended without clearing the box first, so read expects it to be empty.
    for (const QString& f : ini.values(kFindHistory)) ui_.findtxtEdit->addItem(f);
    options_.excludeList = ini.values(kExclude);
    options_.cacheTypeList = ini.values(kTypeList);
    for (const TypeBox& t : typeBoxes(ui_)) t.box->setChecked(ini.readBool(kFileTypes, QLatin1String(t.key), false));
    ui_.pathedit->setText(ini.readString(kOther, QStringLiteral("def_path")));
    ui_.ext_Edit->setText(ini.readString(kOther, QStringLiteral("custom_ext")));
    ui_.filenameEdit->setText(ini.readString(kOther, QStringLiteral("custom_filename")));
    // Adding items may have made one current. The index is cleared before the text is set, because
    // clearing it also empties the edit line and would wipe the stored text.
    ui_.findtxtEdit->setCurrentIndex(-1);
    ui_.findtxtEdit->setEditText(ini.readString(kOther, QStringLiteral("findtext")));
    ui_.onlylist->setChecked(ini.readBool(kOther, QStringLiteral("onlylist"), false));
    ui_.up_lower->setChecked(ini.readBool(kOther, QStringLiteral("Upper_or_lower"), true));
    ui_.ZZCheck->setChecked(ini.readBool(kOther, QStringLiteral("UseRegEx"), true));
    {
        // The window applies the choice itself after reading, whether or not it changed.
        const QSignalBlocker block(ui_.usethreadcheck);
        ui_.usethreadcheck->setChecked(ini.readBool(kOther, QStringLiteral("Usemultithread"), true));
    }
    ui_.UsecacheCheck->setChecked(ini.readBool(kOther, QStringLiteral("usecache"), false));
    options_.notUseHideFile = ini.readBool(kOther, QStringLiteral("notusehidefile"), true);
#ifdef TRAWLET_HAVE_DIALOGS
    // A missing or unreadable limit arrives as 0, which is what toULongLong returns on failure.
    applyTextCacheSettings(ini.readBool(kOther, QLatin1String(kTextCacheKey), true),
                           ini.readString(kOther, QLatin1String(kTextCacheLimitKey)).toULongLong());
#endif
    // The filters are not stored themselves, so the flag just read has to be copied into them.
    options_.filters.noHiddenFiles = options_.notUseHideFile;
    options_.style = ini.readString(kOther, QStringLiteral("style"));

    // Each item shows the caption but carries the file name as its data; the file name is what the
    // settings store.
    ui_.styleBox->clear();
    QDir styles(QString::fromStdU16String(platform::dataFolder()) + QStringLiteral("styles"));
    if (styles.exists())
        for (const QString& f : styles.entryList({QStringLiteral("*.style")}, QDir::Files, QDir::Name))
            ui_.styleBox->addItem(styleCaption(styles.filePath(f)), f);
    // findData gives -1 for a sheet that is no longer in the folder. Nothing is selected then, and
    // write leaves the style entry out.
    ui_.styleBox->setCurrentIndex(options_.style.isEmpty() ? -1 : ui_.styleBox->findData(options_.style));

    // Comes last so that it overrides def_path set above. Trimming serves only the test for blank;
    // the argument is put in as it was given.
    if (!trawlet::trimText(trawlet::u(firstArg)).empty()) ui_.pathedit->setText(firstArg);
}

bool WindowSettings::readLayout(WindowLayout& out) const {
    IniFile ini;
    ini.load(path_);
    const QString geometry = ini.readString(kWindow, QStringLiteral("geometry"));
    // x,y may be negative on a screen left of the first one: read them apart.
    const QStringList parts = geometry.split(QLatin1Char(','));
    // Anything but four whole numbers with a positive width and height leaves out.geometry as the
    // caller passed it.
    if (parts.size() == 4) {
        bool ok[4];
        const QRect r(parts[0].trimmed().toInt(&ok[0]), parts[1].trimmed().toInt(&ok[1]),
                      parts[2].trimmed().toInt(&ok[2]), parts[3].trimmed().toInt(&ok[3]));
        if (ok[0] && ok[1] && ok[2] && ok[3] && r.width() > 0 && r.height() > 0) out.geometry = r;
    }
    out.maximized = ini.readBool(kWindow, QStringLiteral("maximized"), false);
    out.splitter = intList(ini.readString(kWindow, QStringLiteral("splitter")));
    out.previewSplitter = intList(ini.readString(kWindow, QStringLiteral("preview_splitter")));
    out.columns = intList(ini.readString(kWindow, QStringLiteral("columns")));
    // maximized alone does not count as a remembered layout. Since out.geometry may be left
    // untouched, the caller should pass a fresh WindowLayout.
    return out.geometry.isValid() || !out.splitter.isEmpty() || !out.previewSplitter.isEmpty() ||
           !out.columns.isEmpty();
}

void WindowSettings::write(const WindowLayout* layout) const {
    IniFile ini;
    // The key number is the position in the list, so skipped items leave gaps: after two disks the
    // first folder is path2. read takes the section's values without looking at the keys. Texts of
    // up to three characters, such as C:\, are skipped as well.
    for (int i = 0; i < paths_.pathbox->count(); ++i) {
        // Disk items are mount points, some longer than three characters: they come
        // back from addDrives at every start and are never remembered folders.
        const QString t = paths_.pathbox->item(i)->text();
        if (!paths_.isDiskItem(i) && t.size() > 3) ini.writeString(kPathHistory, QStringLiteral("path%1").arg(i), t);
    }
    for (int i = 0; i < ui_.findtxtEdit->count(); ++i)
        ini.writeString(kFindHistory, QStringLiteral("find%1").arg(i), ui_.findtxtEdit->itemText(i));
    for (int i = 0; i < options_.excludeList.size(); ++i)
        ini.writeString(kExclude, QStringLiteral("path%1").arg(i), options_.excludeList[i]);
    for (int i = 0; i < options_.cacheTypeList.size(); ++i)
        ini.writeString(kTypeList, QStringLiteral("type%1").arg(i), options_.cacheTypeList[i]);
    for (const TypeBox& t : typeBoxes(ui_)) ini.writeBool(kFileTypes, QLatin1String(t.key), t.box->isChecked());
    // The folder now in the input is the one the next start shows, even if it came from the
    // command line.
    ini.writeString(kOther, QStringLiteral("def_path"), ui_.pathedit->text());
    ini.writeString(kOther, QStringLiteral("custom_ext"), ui_.ext_Edit->text());
    ini.writeString(kOther, QStringLiteral("custom_filename"), ui_.filenameEdit->text());
    ini.writeString(kOther, QStringLiteral("findtext"), ui_.findtxtEdit->currentText());
    ini.writeBool(kOther, QStringLiteral("onlylist"), ui_.onlylist->isChecked());
    ini.writeBool(kOther, QStringLiteral("upper_or_lower"), ui_.up_lower->isChecked());
    ini.writeBool(kOther, QStringLiteral("useregex"), ui_.ZZCheck->isChecked());
    ini.writeBool(kOther, QStringLiteral("usemultithread"), ui_.usethreadcheck->isChecked());
    ini.writeBool(kOther, QStringLiteral("usecache"), ui_.UsecacheCheck->isChecked());
    ini.writeBool(kOther, QStringLiteral("notusehidefile"), options_.notUseHideFile);
#ifdef TRAWLET_HAVE_DIALOGS
    ini.writeBool(kOther, QLatin1String(kTextCacheKey), textCacheEnabledSetting());
    ini.writeString(kOther, QLatin1String(kTextCacheLimitKey), QString::number(textCacheLimitSetting()));
#endif
    if (ui_.styleBox->currentIndex() >= 0)
        ini.writeString(kOther, QStringLiteral("style"), ui_.styleBox->currentData().toString());
    if (layout) {
        const QRect& r = layout->geometry;
        // Width and height are stored, not the right and bottom edges: a window at 100,50 of 800
        // by 600 gives "100,50,800,600", the form readLayout expects.
        if (r.isValid())
            ini.writeString(kWindow, QStringLiteral("geometry"),
                            QStringLiteral("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        ini.writeBool(kWindow, QStringLiteral("maximized"), layout->maximized);
        ini.writeString(kWindow, QStringLiteral("splitter"), intText(layout->splitter));
        ini.writeString(kWindow, QStringLiteral("preview_splitter"), intText(layout->previewSplitter));
        ini.writeString(kWindow, QStringLiteral("columns"), intText(layout->columns));
    }
    // Up to here everything was only gathered in memory.
    ini.save(path_);
}
