// libFuzzer: the settings file reader and writer. The bytes are the file, read
// the way the window reads it (load from a path). Then:
//   - what was read, saved and loaded again is the same sections, keys and
//     values in the same order (sections without entries are not written), and
//     saving that once more gives the same bytes;
//   - every key is found under any ASCII letter case of its section and key
//     name, with the value of its first occurrence;
//   - a boolean is an integer (0 false, any other true) or else the default;
//   - the bytes as a value the window writes (a folder, a search text) read
//     back unchanged, or are left out when they hold a line break, and the
//     entries around them stay as they were.
#include <QByteArray>
#include <QChar>
#include <QFile>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_temp_file.h"
#include "main/ui/ini_file.h"

namespace {

void check(bool ok) {
    if (!ok) __builtin_trap();
}

QString qpath(const std::string& p) { return QString::fromLocal8Bit(p.c_str()); }

QString flipAsciiCase(const QString& s) {
    QString out = s;
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u >= 'a' && u <= 'z') c = QChar(char16_t(u - 32));
        else if (u >= 'A' && u <= 'Z') c = QChar(char16_t(u + 32));
    }
    return out;
}

// The value as the file defines it: the first entry of that key in the first of
// the sections of that name holding it (names compared as Qt folds case).
const QString* firstValue(const IniFile& ini, const QString& section, const QString& key) {
    for (const auto& s : ini.sections())
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& e : s.entries)
                if (e.first.compare(key, Qt::CaseInsensitive) == 0) return &e.second;
    return nullptr;
}

// -1: not a decimal integer; -2: one too long to be sure it fits in 64 bits;
// otherwise 0 or 1.
int integerTruth(const QString& value) {
    int b = 0, e = int(value.size());
    while (b < e && value[b].isSpace()) ++b;
    while (e > b && value[e - 1].isSpace()) --e;
    if (b < e && (value[b] == u'+' || value[b] == u'-')) ++b;
    if (b == e) return -1;
    bool nonZero = false;
    for (int i = b; i < e; ++i) {
        if (value[i] < u'0' || value[i] > u'9') return -1;
        nonZero = nonZero || value[i] != u'0';
    }
    if (e - b > 18) return -2;
    return nonZero ? 1 : 0;
}

void checkSame(const IniFile& read, const IniFile& again) {
    std::vector<const IniFile::Section*> kept;
    for (const auto& s : read.sections())
        if (!s.entries.empty()) kept.push_back(&s);
    check(kept.size() == again.sections().size());
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto& a = *kept[i];
        const auto& b = again.sections()[i];
        check(a.name == b.name);
        check(a.entries == b.entries);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string inPath = fuzzfile::tempPath("ini", ".ini");
    static const std::string outPath = fuzzfile::tempPath("ini-out", ".ini");
    IniFile ini;
    {
        fuzzfile::TempFile file(inPath, std::string_view(reinterpret_cast<const char*>(data), size));
        if (!file.ok()) return 0;
        check(ini.load(qpath(file.path())));
    }

    // Round trip through the file the program writes at exit.
    check(ini.save(qpath(outPath)));
    IniFile again;
    check(again.load(qpath(outPath)));
    checkSame(ini, again);
    QFile written(qpath(outPath));
    check(written.open(QIODevice::ReadOnly));
    check(written.readAll() == again.serialise());
    written.close();
    QFile::remove(qpath(outPath));

    // Each lookup walks the whole file: the first entries only, or a long file
    // would spend the run in these checks.
    int budget = 200;
    for (const auto& s : ini.sections()) {
        if (--budget < 0) break;
        const QString name = flipAsciiCase(s.name);
        check(ini.values(name) == ini.values(s.name));
        for (const auto& [key, value] : s.entries) {
            if (--budget < 0) break;
            const QString k = flipAsciiCase(key);
            const QString* first = firstValue(ini, s.name, key);
            check(first != nullptr);
            check(ini.has(name, k));
            check(ini.readString(name, k, QStringLiteral("\x01")) == *first);
            const int truth = integerTruth(*first);
            const bool f = ini.readBool(name, k, false), t = ini.readBool(name, k, true);
            if (truth >= 0) check(f == bool(truth) && t == bool(truth));
            else if (truth == -1) check(!f && t);
        }
    }
    const QString raw = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    IniFile w;
    w.writeString(QStringLiteral("PATH_HISTORY"), QStringLiteral("path0"), QStringLiteral("/a"));
    w.writeString(QStringLiteral("PATH_HISTORY"), QStringLiteral("path1"), raw);
    w.writeString(QStringLiteral("OTHER"), QStringLiteral("usemultithread"), QStringLiteral("0"));
    IniFile r;
    r.parse(w.serialise());
    QStringList history{QStringLiteral("/a")};
    if (!raw.contains(u'\n') && !raw.contains(u'\r')) history << raw;
    check(r.sections().size() == 2 && r.values(QStringLiteral("PATH_HISTORY")) == history);
    check(r.values(QStringLiteral("OTHER")) == QStringList{QStringLiteral("0")});
    check(!r.readBool(QStringLiteral("OTHER"), QStringLiteral("usemultithread"), true));

    // A section no file line can name: nothing there, defaults.
    const QString none = QStringLiteral("\n");
    check(!ini.has(none, QStringLiteral("k")) && ini.values(none).isEmpty());
    check(ini.readBool(none, QStringLiteral("k"), true) && ini.readString(none, QStringLiteral("k")).isEmpty());
    return 0;
}
