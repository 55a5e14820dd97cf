// libFuzzer: the main window restoring itself from a settings file and writing
// it at close (offscreen, never shown). The bytes are the file. What the window
// writes must give back what the file said:
//   - each type box and "OTHER" boolean: the value read, or its default;
//   - the text fields: the strings read (up to the line edits' length limit);
//   - the search history, excluded folders and cache types: the values in file
//     order; the folder history: those longer than 3 characters;
// and a window started from what was written writes the same again.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz_temp_file.h"
#include "main/ui/ini_file.h"
#include "main/ui/main_window.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

QTemporaryDir* folder = nullptr;

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Start a window from the file at `path`, close it; the file is then what it wrote.
void startAndClose(const QString& path) {
    TsearchForm form(path);
    form.collectOptions = nullptr;
    form.writeSettings();
}

struct BoolKey {
    const char* section;
    const char* readAs;
    const char* writtenAs;
    bool def;
};
const BoolKey boolKeys[] = {
    {"DEFAULT_FILETYPE", "doc", "doc", false},   {"DEFAULT_FILETYPE", "docx", "docx", false},
    {"DEFAULT_FILETYPE", "wps", "wps", false},   {"DEFAULT_FILETYPE", "xls", "xls", false},
    {"DEFAULT_FILETYPE", "xlsx", "xlsx", false}, {"DEFAULT_FILETYPE", "pdf", "pdf", false},
    {"DEFAULT_FILETYPE", "txt", "txt", false},   {"DEFAULT_FILETYPE", "custom", "custom", false},
    {"OTHER", "onlylist", "onlylist", false},    {"OTHER", "Upper_or_lower", "upper_or_lower", true},
    {"OTHER", "UseRegEx", "useregex", true},     {"OTHER", "Usemultithread", "usemultithread", true},
    {"OTHER", "usecache", "usecache", false},    {"OTHER", "notusehidefile", "notusehidefile", true},
};

}  // namespace

// Font lookup keeps what it allocates for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int qargc = 1;
    static char* qargv[] = {(*argv)[0], nullptr};
    new QApplication(qargc, qargv);
    const char* shm = QDir(QStringLiteral("/dev/shm")).exists() ? "/dev/shm" : "/tmp";
    folder = new QTemporaryDir(QString::fromLatin1(shm) + QStringLiteral("/trawlet-ini-window-fuzz-XXXXXX"));
    std::atexit([] { delete folder; });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A folder of its own: the window also looks for the file-list cache beside the settings.
    const std::string path = folder->filePath(QStringLiteral("trawlet.ini")).toStdString();
    fuzzfile::TempFile file(path, std::string_view(reinterpret_cast<const char*>(data), size));
    if (!file.ok()) return 0;
    const QString qpath = QString::fromStdString(path);
    IniFile in;
    check(in.load(qpath));

    startAndClose(qpath);
    IniFile out;
    out.parse(readAll(qpath));
    for (const auto& k : boolKeys) {
        const QString s = QLatin1String(k.section);
        check(out.has(s, QLatin1String(k.writtenAs)));
        check(out.readBool(s, QLatin1String(k.writtenAs), !k.def) == in.readBool(s, QLatin1String(k.readAs), k.def));
    }
    for (const char* key : {"def_path", "custom_ext", "custom_filename", "findtext"}) {
        const QString o = QStringLiteral("OTHER");
        // A line edit holds at most 32767 characters (Qt's limit): a longer text is cut.
        check(out.readString(o, QLatin1String(key), QStringLiteral("\n")) ==
              in.readString(o, QLatin1String(key)).left(32767));
    }
    for (const char* list : {"FIND_HISTORY", "PATH_EXCLUDE", "TYPE_LIST"})
        check(out.values(QLatin1String(list)) == in.values(QLatin1String(list)));
    QStringList folders;
    for (const QString& p : in.values(QStringLiteral("PATH_HISTORY")))
        if (p.size() > 3) folders << p;
    check(out.values(QStringLiteral("PATH_HISTORY")) == folders);

    // Written again it is the same, but for the numbers of the folder keys:
    // those count every item of the list, the short ones left out the first time.
    startAndClose(qpath);
    IniFile again;
    again.parse(readAll(qpath));
    check(again.sections().size() == out.sections().size());
    for (size_t i = 0; i < out.sections().size(); ++i) {
        const auto& a = out.sections()[i];
        const auto& b = again.sections()[i];
        check(a.name == b.name && a.entries.size() == b.entries.size());
        for (size_t j = 0; j < a.entries.size(); ++j)
            check(a.entries[j].second == b.entries[j].second &&
                  (a.name == QLatin1String("PATH_HISTORY") || a.entries[j].first == b.entries[j].first));
    }
    return 0;
}
