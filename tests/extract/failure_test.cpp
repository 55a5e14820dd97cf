// The failure a reader or the walk reports, and its one text form.
#include <gtest/gtest.h>

#include "extract/FindText.h"
#include "extract/failure.h"
#include "extract/failure_cause.h"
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

// The details people met in English or in vague words: the cause first, in Chinese,
// the engine's own words after it; words that tell no cause, and Chinese details, stay.
TEST(Failure, DetailSaysTheCauseInChineseBeforeTheEnginesWords) {
    struct Case {
        std::u16string words;
        const char16_t* cause;  // none: the words stay as they are
    };
    const Case cases[] = {
        {u"Password required or incorrect password", kCauseLocked},
        {u"the workbook is encrypted (password protected)", kCauseLocked},
        {u"Unsupported security scheme", kCauseLocked},
        {u"Zip entry \"word/document.xml\" is encrypted", kCauseLocked},
        {u"not an Excel workbook", kCauseWrongType},
        {u"zip central directory not found", kCauseWrongType},
        {u"zip central directory damaged", kCauseDamaged},
        {u"zip entry fails its CRC: xl/sharedStrings.xml", kCauseDamaged},
        {u"shared string table cut off", kCauseDamaged},
        {u"Range check error", kCauseDamaged},
        {u"File not in PDF format or corrupted", u"文件不是PDF格式或已损坏"},
        {u"binary workbook parts (.xlsb) are not supported", kCauseUnsupported},
        {u"unsupported Excel file version", kCauseUnsupported},
        {u"zip entry too large: xl/worksheets/sheet1.xml", kCauseTooLarge},
        {u"cannot open the file for reading", kCauseUnreadable},
        {u"Permission denied", kCauseNoPermission},
        {u"No PDF engine library configured", kCauseNoEngine},
        {u"the workbook has no sheets", nullptr},
        {u"", nullptr},
        {u"内存不足", nullptr},
        {u"也许是xls文档损坏、有密码、文档为空", nullptr},
    };
    for (const Case& c : cases) {
        const std::u16string got = explainDetail(c.words);
        if (!c.cause) {
            EXPECT_EQ(got, c.words) << platform::toUtf8(c.words);
            continue;
        }
        EXPECT_EQ(got, std::u16string(c.cause) + u"（" + c.words + u"）") << platform::toUtf8(c.words);
        // Said once: a detail already explained (a kept failure shown again) is not explained twice.
        EXPECT_EQ(explainDetail(got), got);
    }
}
