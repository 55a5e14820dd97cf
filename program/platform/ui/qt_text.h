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

// A path as the window shows it. A name whose bytes are not UTF-8 (unpacked from a
// zip made on Windows, say) is shown decoded from the legacy code page of the user's
// locale, GBK under zh_CN; the path itself keeps its bytes for every file operation.
// True when the text holds bytes that were not UTF-8: they cross as lone
// U+DC80..U+DCFF (a low surrogate not after a high one).
inline bool holdsRawBytes(std::u16string_view s) {
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] >= 0xDC80 && s[i] <= 0xDCFF && (i == 0 || s[i - 1] < 0xD800 || s[i - 1] > 0xDBFF)) return true;
    return false;
}

inline QString displayPath(const QString& path) {
#ifdef _WIN32
    return path;
#else
    if (!holdsRawBytes(uView(path))) return path;
    QStringList parts;
    for (const QByteArray& part : nativePath(path).split('/')) {
        const std::u16string asUtf8 = platform::fromNative(std::string_view(part.constData(), size_t(part.size())));
        parts << (holdsRawBytes(asUtf8)
                      ? q(platform::decodeCodePage(part.constData(), size_t(part.size()), platform::legacyCodePage()))
                      : q(asUtf8));
    }
    return parts.join(QLatin1Char('/'));
#endif
}

}  // namespace trawlet
