// The windows' strings and the core's: QString is UTF-16 like std::u16string,
// so texts cross unchanged; a path crosses to the bytes the file system takes.
#pragma once
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace trawlet {

inline QString q(std::u16string_view s) { return QString::fromUtf16(s.data(), qsizetype(s.size())); }
inline std::u16string u(const QString& s) { return s.toStdU16String(); }
// Without a copy: valid while `s` lives unchanged.
inline std::u16string_view uView(const QString& s) {
    return {reinterpret_cast<const char16_t*>(s.utf16()), size_t(s.size())};
}

inline QStringList qList(const std::vector<std::u16string>& l) {
    QStringList out;
    out.reserve(qsizetype(l.size()));
    for (const auto& s : l) out << q(s);
    return out;
}
inline std::vector<std::u16string> uList(const QStringList& l) {
    std::vector<std::u16string> out;
    out.reserve(size_t(l.size()));
    for (const QString& s : l) out.push_back(u(s));
    return out;
}

// A path's own bytes: a name that is not UTF-8 keeps them, where Qt's own
// conversions would put U+FFFD in and name another file.
inline QByteArray nativePath(const QString& path) { return QByteArray::fromStdString(platform::toNative(u(path))); }

}  // namespace trawlet
