#include "main/ui/ini_file.h"

#include <QFile>
#include <QSaveFile>

#include <algorithm>
#include <string>

#include "extract/FindText.h"
#include "platform/platform.h"
#include "platform/ui/qt_text.h"

bool IniFile::load(const QString& path) {
    sections_.clear();
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    parse(f.readAll());
    return true;
}

void IniFile::parse(const QByteArray& bytes) {
    sections_.clear();
    // Written as UTF-8, but a file saved by hand may be UTF-16 with a mark or in the
    // legacy code page: read those too, so nothing in them is lost when the window
    // writes the file again. Unmarked UTF-16 is not guessed at: a value full of NULs
    // in a file we wrote would pass for it.
    const std::string b(bytes.constData(), size_t(bytes.size()));
    const bool marked =
        bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    QString text = trawlet::q(marked ? trawlet::decodePlainText(b, platform::legacyCodePage())
                              : trawlet::isStrictUtf8(b.data(), b.size())
                                  ? platform::fromUtf8(b)
                                  : platform::decodeCodePage(b.data(), b.size(), platform::legacyCodePage()));
    // A lone surrogate (damaged UTF-16) cannot be written back as UTF-8: read it as
    // the writer would write it, so the next read gives the same.
    if (marked) text = QString::fromUtf8(text.toUtf8());
    // CR LF, LF and a lone CR all end a line, so no value read holds a CR that
    // the next read would take as part of a line end.
    text.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    Section* current = nullptr;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        QString t = line.trimmed();
        if (t.isEmpty() || t.startsWith(QLatin1Char(';'))) continue;
        if (t.startsWith(QLatin1Char('[')) && t.endsWith(QLatin1Char(']'))) {
            sections_.push_back({t.mid(1, t.size() - 2), {}});
            current = &sections_.back();
            continue;
        }
        int eq = line.indexOf(QLatin1Char('='));
        if (!current || eq < 0) continue;
        current->entries.emplace_back(line.left(eq).trimmed(), line.mid(eq + 1));
    }
}

const IniFile::Section* IniFile::find(const QString& section) const {
    for (const auto& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0) return &s;
    return nullptr;
}

QStringList IniFile::values(const QString& section) const {
    QStringList out;
    // A section may appear more than once in a hand-edited file; all its lines count.
    for (const auto& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& e : s.entries) out << e.second;
    return out;
}

bool IniFile::has(const QString& section, const QString& key) const {
    for (const auto& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& e : s.entries)
                if (e.first.compare(key, Qt::CaseInsensitive) == 0) return true;
    return false;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& def) const {
    for (const auto& s : sections_)
        if (s.name.compare(section, Qt::CaseInsensitive) == 0)
            for (const auto& e : s.entries)
                if (e.first.compare(key, Qt::CaseInsensitive) == 0) return e.second;
    return def;
}

bool IniFile::readBool(const QString& section, const QString& key, bool def) const {
    if (!has(section, key)) return def;
    const QString value = readString(section, key).trimmed();
    // The number conversion stops at a NUL, which would take "1<NUL>x" for 1.
    if (value.contains(QChar(u'\0'))) return def;
    bool ok = false;
    long long v = value.toLongLong(&ok);
    return ok ? v != 0 : def;
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    Section* s = nullptr;
    for (auto& x : sections_)
        if (x.name == section) s = &x;
    if (!s) {
        sections_.push_back({section, {}});
        s = &sections_.back();
    }
    s->entries.emplace_back(key, value);
}

QByteArray IniFile::serialise() const {
    // A line break in a value (a folder name may hold one) would end the line
    // early and turn the rest into lines of their own: such an entry is left out.
    auto writable = [](const std::pair<QString, QString>& e) {
        return !e.second.contains(QLatin1Char('\n')) && !e.second.contains(QLatin1Char('\r'));
    };
    QByteArray out;
    bool first = true;
    for (const auto& s : sections_) {
        if (std::none_of(s.entries.begin(), s.entries.end(), writable)) continue;
        if (!first) out += "\n";
        first = false;
        out += "[" + s.name.toUtf8() + "]\n";
        for (const auto& e : s.entries)
            if (writable(e)) out += e.first.toUtf8() + "=" + e.second.toUtf8() + "\n";
    }
    return out;
}

bool IniFile::save(const QString& path) const {
    QFile::remove(path);
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return false;
    f.write(serialise());
    return f.commit();
}
