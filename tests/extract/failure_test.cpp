// The failure a reader or the walk reports, and its one text form.
#include <gtest/gtest.h>

#include "extract/FindText.h"
#include "extract/failure.h"
#include "platform/platform.h"

using namespace trawlet;

TEST(Failure, TextFormIsReasonDetailPath) {
    struct Case {
        const char* what;
        Failure failure;
        std::u16string text;
    };
    const Case cases[] = {
        {"all three parts",
         {u"处理xls文件失败。", u"zip entry too large", u"/数据/报表.xlsx"},
         u"处理xls文件失败。|zip entry too large|/数据/报表.xlsx"},
        {"no detail", Failure(kFailOpenTxt, u"/a/b.txt"), u"提示：文件打开错误。||/a/b.txt"},
        {"fixed detail", Failure(kFailEmptyFile, u"/a/空.txt"), u"提示：文件为空。|文件大小为0字节|/a/空.txt"},
        {"a path holding the separator", {u"r", u"d", u"/a|b/c|.doc"}, u"r|d|/a|b/c|.doc"},
        {"a detail holding the separator", {u"r", u"x|y", u"/p"}, u"r|x|y|/p"},
        {"no failure", Failure(), u""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.failure.text(), c.text) << c.what;
}

TEST(Failure, PartsStaySeparateWhateverTheyHold) {
    // The parts are never found again by splitting the text, so a separator in
    // the detail stays in the detail and the path stays whole.
    const Failure f(u"处理文件时出错。", u"a|b", u"/x|y/z.pdf");
    EXPECT_EQ(f.reason, u"处理文件时出错。");
    EXPECT_EQ(f.detail, u"a|b");
    EXPECT_EQ(f.path, u"/x|y/z.pdf");
    EXPECT_FALSE(f.empty());
    EXPECT_TRUE(Failure(kFailEmptyFile, u"/p").is(kFailEmptyFile));
    EXPECT_FALSE(Failure(kFailEmptyFile, u"/p").is(kFailEmptyTxt));
    // Same reason, other detail: not the same kind (an empty text file is not a read error).
    EXPECT_FALSE(Failure(kFailEmptyTxt.reason, u"也许是docx文件无文本内容", u"/p").is(kFailEmptyTxt));
    Failure cleared = f;
    cleared.clear();
    EXPECT_TRUE(cleared.empty());
}
