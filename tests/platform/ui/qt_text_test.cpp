// Texts cross between Qt and the core unchanged, and a path keeps its own bytes.
#include <gtest/gtest.h>

#include "platform/platform.h"
#include "platform/ui/desktop_open.h"
#include "platform/ui/qt_text.h"

using namespace trawlet;

TEST(QtText, TextsCrossUnchanged) {
    const std::u16string cases[] = {
        u"",
        u"合同 Договор Vertrag",
        u"\U00020000 \U0001F600",                    // outside the basic plane: surrogate pairs
        std::u16string(u"a\0b", 3),                  // a NUL inside
        std::u16string(1, char16_t(0xD800)) + u"x",  // a lone surrogate, as damaged files give
    };
    for (const auto& s : cases) {
        const QString qs = q(s);
        EXPECT_EQ(qs.size(), qsizetype(s.size()));
        EXPECT_EQ(u(qs), s);
        EXPECT_EQ(uView(qs), std::u16string_view(s));
    }
    EXPECT_EQ(q(u"文件"), QStringLiteral("文件"));
    EXPECT_FALSE(q(std::u16string()).isNull());  // an empty text, not a missing one
}

TEST(QtText, ListsKeepOrderAndEmptyItems) {
    const std::vector<std::u16string> l = {u"b", u"", u"甲", u"a"};
    const QStringList ql = qList(l);
    EXPECT_EQ(ql, (QStringList{QStringLiteral("b"), QString(), QStringLiteral("甲"), QStringLiteral("a")}));
    EXPECT_EQ(uList(ql), l);
    EXPECT_TRUE(uList({}).empty());
}

#ifndef _WIN32
TEST(QtText, PathsKeepTheirOwnBytes) {
    setlocale(LC_ALL, "C.UTF-8");
    for (const std::string bytes : {"/tmp/plain", "/tmp/文件夹/папка", "/tmp/latin1-\xE9t\xE9", "/tmp/\xFF\xFE"}) {
        const QString path = q(platform::fromNative(bytes));
        EXPECT_EQ(nativePath(path).toStdString(), bytes);
        // The file URL names the same bytes.
        EXPECT_EQ(QByteArray::fromPercentEncoding(localFileUrl(path).toEncoded()).toStdString(), "file://" + bytes);
    }
}
#endif
