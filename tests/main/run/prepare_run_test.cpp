// The checks before a run: which problem comes first, and the request built
// when there is none.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "main/run/prepare_run.h"
#include "main/run/run_controller.h"
#include "platform/platform.h"
#include "temp_dir.h"

using namespace trawlet;
namespace fs = std::filesystem;

namespace {

// The tests start from an input that passes, change a few fields and look at what prepareRun
// returns. Folders and paths are real ones below a temporary directory, because the folder check
// looks at the disk.
class PrepareRun : public ::testing::Test {
protected:
    // The cases need a folder inside another one, a folder name with a blank and letters of two
    // scripts, and a plain file that must not pass as a folder. root is the same directory in
    // UTF-16, as the path fields take it.
    void SetUp() override {
        fs::create_directories(dir_.path / "sub" / "deeper");
        fs::create_directories(dir_.path / "其他 папка");
        dir_.write("note.txt", "合同");
        root = platform::fromNative(dir_.path.string());
    }

    // Input that passes every check.
    RunInput goodInput() const {
        RunInput in;
        // The check for the library copies goes through this callback, so a case can make it fail
        // by returning false without touching any library.
        in.prepareLibrary = [] { return true; };
        in.searchText = u"合同";
        in.pathText = root;
        // One checked type is enough for the type check. Cases that clear this same box are left
        // with no type unless they switch on the custom one.
        in.types.checked[0] = true;
        return in;
    }

    testutil::TempDir dir_;
    std::u16string root;
};

// Where a case breaks two things at once, the expected problem tells which check comes first.
// Together the cases fix the order: library copies, text, expression, path, type, folder, name.
TEST_F(PrepareRun, FirstProblemInTheOrderOfTheChecks) {
    const std::u16string missing = root + u"/nowhere";
    struct Case {
        const char* what;
        std::function<void(RunInput&)> change;
        RunProblem problem;
    };
    const Case cases[] = {
        {"nothing wrong", [](RunInput&) {}, RunProblem::None},
        {"no library copies, before an empty text",
         [](RunInput& in) {
             in.prepareLibrary = [] { return false; };
             in.searchText.clear();
         },
         RunProblem::LibraryCopies},
        {"empty text", [](RunInput& in) { in.searchText.clear(); }, RunProblem::NoText},
        {"only blanks and line breaks", [](RunInput& in) { in.searchText = u" \t\r\n "; }, RunProblem::NoText},
        {"empty text before a bad expression",
         [](RunInput& in) {
             in.searchText = u"  ";
             in.useRegex = true;
         },
         RunProblem::NoText},
        {"bad expression",
         [](RunInput& in) {
             // An open parenthesis is wrong only as an expression. The case after this one leaves
             // useRegex off with the same text and passes.
             in.searchText = u"a(";
             in.useRegex = true;
         },
         RunProblem::BadRegex},
        {"the same text is fine as terms", [](RunInput& in) { in.searchText = u"a("; }, RunProblem::None},
        {"bad expression before an empty path",
         [](RunInput& in) {
             in.searchText = u"[";
             in.useRegex = true;
             in.pathText.clear();
         },
         RunProblem::BadRegex},
        {"empty path", [](RunInput& in) { in.pathText.clear(); }, RunProblem::NoPath},
        {"blank path before no type",
         [](RunInput& in) {
             in.pathText = u"  ";
             in.types.checked[0] = false;
         },
         RunProblem::NoPath},
        {"no type before a missing folder",
         [&](RunInput& in) {
             in.types.checked[0] = false;
             in.pathText = missing;
         },
         RunProblem::NoType},
        {"only the custom type",
         [](RunInput& in) {
             // With the box cleared, the custom text alone satisfies the type check.
             in.types.checked[0] = false;
             in.types.custom = true;
             in.types.customText = u"log";
         },
         RunProblem::None},
        {"missing folder before a bad name",
         [&](RunInput& in) {
             // The path text is split at ";", so the first piece exists and the second does not.
             // One missing piece is enough, and it is reported before the "|" in the name.
             in.pathText = root + u";" + missing;
             in.nameText = u"a|b";
         },
         RunProblem::MissingFolder},
        {"empty piece of the path", [&](RunInput& in) { in.pathText = root + u";"; }, RunProblem::MissingFolder},
        {"a file is no folder", [&](RunInput& in) { in.pathText = root + u"/note.txt"; }, RunProblem::MissingFolder},
        {"forbidden name character", [](RunInput& in) { in.nameText = u" x:y "; }, RunProblem::BadFileName},
        {"wildcards are allowed", [](RunInput& in) { in.nameText = u"/a?b*"; }, RunProblem::None},
        {"a list run looks at no folder, type or name",
         [](RunInput& in) {
             // Path, type and name are all bad here, yet the result is None: a list run skips
             // these three checks but not the one for the text.
             in.onlyList = true;
             in.pathText.clear();
             in.types.checked[0] = false;
             in.nameText = u"a|b";
         },
         RunProblem::None},
        {"a list run still needs text",
         [](RunInput& in) {
             in.onlyList = true;
             in.searchText.clear();
         },
         RunProblem::NoText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh input for each case keeps the changes of one from leaking into the next.
        RunInput in = goodInput();
        c.change(in);
        EXPECT_EQ(prepareRun(in).problem, c.problem);
    }
}

// problemText takes the whole PreparedRun and not just the problem code, since two of the messages
// carry details: the reason an expression was refused and the folder that is missing. Without a
// problem the text is empty.
TEST_F(PrepareRun, ProblemTextsAreTheFrontEndsMessages) {
    struct Case {
        std::function<void(RunInput&)> change;
        std::u16string text;
    };
    const Case cases[] = {
        {[](RunInput& in) { in.prepareLibrary = [] { return false; }; }, kMsgCopyFailed},
        {[](RunInput& in) { in.searchText.clear(); }, u"没有输入要查找的文本！"},
        {[](RunInput& in) {
             in.searchText = u"(";
             in.useRegex = true;
         },
         u"正则表达式输入错误！请检查\r\nmissing closing parenthesis（在第 1 个字符之后）"},
        {[](RunInput& in) { in.pathText = u" "; }, u"没有搜索路径！"},
        {[](RunInput& in) { in.types.checked[0] = false; }, u"没有勾选文件类型！"},
        {[&](RunInput& in) { in.pathText = root + u";" + root + u"/不在"; }, u"目录不存在！\r\n" + root + u"/不在"},
        {[](RunInput& in) { in.nameText = u"<"; }, kMsgBadFileName},
        {[](RunInput&) {}, u""},
    };
    for (const Case& c : cases) {
        RunInput in = goodInput();
        c.change(in);
        EXPECT_EQ(problemText(prepareRun(in)), c.text);
    }
}

TEST_F(PrepareRun, RequestOfAFolderRun) {
    RunInput in = goodInput();
    // The outer blanks go and the full-width comma becomes a plain one, which gives 甲方,乙方 both in
    // p.searchText and in the request.
    in.searchText = u" 甲方\uFF0C乙方 ";
    in.caseSensitive = false;
    in.workers = 5;
    // The second path lies inside the first, so the request keeps only two of the three folders,
    // in the order typed.
    in.pathText = root + u"/sub;" + root + u"/sub/deeper;" + root + u"/其他 папка";
    in.types.checked[0] = false;
    // This box yields *.pdf. The custom text adds *.md and *.log after it, with the blank behind
    // the comma dropped.
    in.types.checked[5] = true;
    in.types.custom = true;
    in.types.customText = u"md, log";
    // The leading slash ties the name to the start, so the pattern becomes 报告* with no star in
    // front. p.name is trimmed too but keeps the slash.
    in.nameText = u"  /报告 ";
    in.filters.noHiddenFiles = true;
    in.filters.sizeCheck = true;
    in.filters.sizeBoxIndex = 2;
    // The sizes are typed in KB and reach the request in bytes: 1 becomes 1024 and 2.5 becomes 2.5
    // * 1024 = 2560. The box index is passed on as the mode.
    in.filters.sizeEdit1 = 1;
    in.filters.sizeEdit2 = 2.5;
    // This folder is also one of those searched. Both lists keep it: prepareRun hands the
    // exclusions on unchanged and takes nothing out of the folders because of them.
    in.excludeList = {root + u"/sub"};
    in.useCache = true;

    PreparedRun p = prepareRun(in);
    // Stops the test on a problem, as the values below are only expected of a request that was
    // built.
    ASSERT_TRUE(p.ok());
    EXPECT_EQ(p.searchText, u"甲方,乙方");
    EXPECT_EQ(p.name, u"/报告");
    const RunRequest& r = p.request;
    EXPECT_EQ(r.searchText, u"甲方,乙方");
    EXPECT_FALSE(r.useRegex);
    EXPECT_FALSE(r.caseSensitive);
    EXPECT_EQ(r.workers, 5);
    EXPECT_FALSE(r.onlyList);
    EXPECT_EQ(r.folders, (std::vector<std::u16string>{root + u"/sub", root + u"/其他 папка"}));
    EXPECT_EQ(r.namePattern, u"报告*");
    EXPECT_EQ(r.typeList, (std::vector<std::u16string>{u"*.pdf", u"*.md", u"*.log"}));
    EXPECT_EQ(r.excludeList, in.excludeList);
    EXPECT_TRUE(r.filters.skipHidden);
    EXPECT_TRUE(r.filters.sizeOn);
    EXPECT_EQ(r.filters.sizeMode, 2);
    EXPECT_EQ(r.filters.sizeLow, 1024);
    EXPECT_EQ(r.filters.sizeHigh, 2560);
    EXPECT_TRUE(r.useCache);
}

// With useRegex on, the request still gets the text without its outer blanks and tab, and the
// full-width comma inside is replaced as it is for terms.
TEST_F(PrepareRun, RegexKeepsItsBlanksButTheRunGetsTheTrimmedText) {
    RunInput in = goodInput();
    in.useRegex = true;
    in.searchText = u"  a\uFF0Cb\t";
    PreparedRun p = prepareRun(in);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.request.useRegex);
    EXPECT_EQ(p.request.searchText, u"a,b");
}

// The folder and type of goodInput and the name set here do not reach the request, and the pattern
// is "*" as for an empty name. The worker count is still carried over.
TEST_F(PrepareRun, ListRunCarriesOnlyTheText) {
    RunInput in = goodInput();
    in.onlyList = true;
    in.workers = 5;
    in.nameText = u"x";
    PreparedRun p = prepareRun(in);
    ASSERT_TRUE(p.ok());
    EXPECT_TRUE(p.request.onlyList);
    EXPECT_EQ(p.request.workers, 5);
    EXPECT_EQ(p.request.searchText, u"合同");
    EXPECT_TRUE(p.request.folders.empty());
    EXPECT_TRUE(p.request.typeList.empty());
    EXPECT_EQ(p.request.namePattern, u"*");
}

}  // namespace

// A refused pattern says PCRE2's reason and where it stopped, counted in characters.
TEST_F(PrepareRun, BadRegexSaysWhyAndWhere) {
    struct Case {
        std::u16string pattern, problem;
    };
    // Positions count characters, not UTF-16 units: each emoji takes two units, so the bracket in
    // the second pattern ends at unit 5 but is character 3. Position 0 has its own wording, as
    // "*x" shows. In "a{2,1}" the five characters run up to the closing brace.
    const Case cases[] = {
        {u"兵者(", u"missing closing parenthesis（在第 3 个字符之后）"},
        {u"😀😀[", u"missing terminating ] for character class（在第 3 个字符之后）"},
        {u"*x", u"quantifier does not follow a repeatable item（在开头）"},
        {u"a{2,1}", u"numbers out of order in {} quantifier（在第 5 个字符之后）"},
    };
    for (const Case& c : cases) {
        RunInput in = goodInput();
        in.searchText = c.pattern;
        in.useRegex = true;
        const PreparedRun r = prepareRun(in);
        EXPECT_EQ(r.problem, RunProblem::BadRegex);
        // The full message is the fixed text, a line break and then the reason. The pattern is
        // printed on failure to tell the cases apart.
        EXPECT_EQ(problemText(r), std::u16string(kMsgBadRegex) + u"\r\n" + c.problem) << platform::toUtf8(c.pattern);
    }
}
