// GetWpsText: the automation call sequence (against a recording server), the
// missing-server failure, and real documents through an installed office suite.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "extract/wps/automation.h"
#include "fixtures.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "extract/wps/wps_reader.h"
#include "text_files.h"

namespace fs = std::filesystem;
using namespace trawlet::automation;

namespace {

std::string u8(const std::u16string& s) { return platform::toUtf8(s); }

// Renders one value for the call log: booleans as words, integers in decimal, strings in single
// quotes. The argument false and the argument 0 therefore stay apart in the log, and a value of
// another kind, such as an object, becomes "?".
std::string describe(const Variant& v) {
    if (std::holds_alternative<bool>(v)) return std::get<bool>(v) ? "true" : "false";
    if (std::holds_alternative<int>(v)) return std::to_string(std::get<int>(v));
    if (std::holds_alternative<std::u16string>(v)) return "'" + u8(std::get<std::u16string>(v)) + "'";
    return "?";
}

// A server that records every call and can be told where to fail.
struct Script {
    // One log for the whole object tree: every FakeObject appends here through its reference, so
    // the entries stand in true call order across objects.
    std::vector<std::string> calls;
    std::u16string text = u"段落一\r段落二\r";
    // Read at the moment of the call, so a test may set them after SetUp as long as it does so
    // before run().
    bool failCreate = false, failOpen = false, failQuit = false;
};

// One class plays all four server objects, and kind_ decides which members answer. The path is
// app.get Documents, then docs.invoke open, then doc.invoke range, then range.get text; each step
// returns a new object of the next kind that shares the same Script.
class FakeObject : public Object {
public:
    FakeObject(Script& s, std::string kind) : s_(s), kind_(std::move(kind)) {}
    Variant get(const std::u16string& m) override {
        // Logged before the member is looked up, so a call that ends in an exception is still in
        // the log.
        s_.calls.push_back(kind_ + ".get " + u8(m));
        if (kind_ == "app" && sameMember(m, u"Documents")) return ObjectPtr(std::make_shared<FakeObject>(s_, "docs"));
        if (kind_ == "range" && sameMember(m, u"text")) return s_.text;
        throw AutomationError("no such member");
    }
    // Accepts any member and keeps no value: a property set here can be seen only in the log.
    void put(const std::u16string& m, const Variant& v) override {
        s_.calls.push_back(kind_ + ".put " + u8(m) + "=" + describe(v));
    }
    Variant invoke(const std::u16string& m, const std::vector<Variant>& args,
                   const std::vector<NamedArg>& named) override {
        std::string line = kind_ + ".invoke " + u8(m) + "(";
        // Positional arguments come first, then the named ones as name:=value. Each is followed by
        // a comma, the last one too, so Close with the single argument 0 is logged as "doc.invoke
        // Close(0,)".
        for (const Variant& a : args) line += describe(a) + ",";
        for (const NamedArg& a : named) line += u8(a.name) + ":=" + describe(a.value) + ",";
        s_.calls.push_back(line + ")");
        if (kind_ == "docs" && sameMember(m, u"open")) {
            // Thrown after the log entry and before a document object exists, so there is nothing
            // to close afterwards.
            if (s_.failOpen) throw AutomationError("password required");
            return ObjectPtr(std::make_shared<FakeObject>(s_, "doc"));
        }
        if (kind_ == "doc" && sameMember(m, u"range")) return ObjectPtr(std::make_shared<FakeObject>(s_, "range"));
        if (kind_ == "app" && sameMember(m, u"quit") && s_.failQuit) throw AutomationError("server gone");
        // Close, a successful quit and any method not handled above give an empty Variant; get, in
        // contrast, throws for a member it does not know.
        return {};
    }

private:
    // Not owned: the Script must outlive every object made from it. Here it is a member of the
    // test fixture.
    Script& s_;
    std::string kind_;
};

class WpsWithServer : public ::testing::Test {
protected:
    void SetUp() override {
        // The lambda captures this and writes to script, so it may be called only while the
        // fixture is alive. It logs the creation before it fails, which keeps the attempt visible
        // in the failure test.
        setFactory([this](const std::u16string& progId) -> ObjectPtr {
            script.calls.push_back("create " + u8(progId));
            if (script.failCreate) throw AutomationError("Invalid class string");
            return std::make_shared<FakeObject>(script, "app");
        });
    }
    // The installed factory points into this fixture and must be gone before the fixture is
    // destroyed.
    void TearDown() override { setFactory(nullptr); }
    // Returns the failure text and the extracted text, both as UTF-8. The default path needs no
    // file on disk, because the fake open only logs it.
    std::pair<std::string, std::string> run(const std::u16string& path = u"/docs/a.wps") {
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetWpsText(path, fail, text);
        return {u8(fail.text()), u8(text)};
    }
    Script script;
};

TEST_F(WpsWithServer, CallsTheServerMembersInOrder) {
    auto [fail, text] = run();
    EXPECT_EQ(fail, "");
    EXPECT_EQ(text, "段落一\r段落二\r");
    const std::vector<std::string> expected = {
        "create Kwps.application",
        "app.put visible=false",
        "app.get Documents",
        "docs.invoke open(FileName:='/docs/a.wps',revert:=false,PassWordDocument:='" + u8(trawlet::wpsDummyPassword()) +
            "',Confirmconversions:=false,visible:=false,ReadOnly:=true,NoEncodingDialog:=true,)",
        "doc.invoke range()",
        "range.get text",
        "doc.invoke Close(0,)",
        "app.invoke quit()",
    };
    // Compares the whole log, so an extra, missing or reordered call fails the test.
    EXPECT_EQ(script.calls, expected);
}

TEST_F(WpsWithServer, DummyPasswordIsASetting) {
    const std::u16string saved = trawlet::wpsDummyPassword();
    EXPECT_EQ(saved.size(), 3u);
    trawlet::setWpsDummyPassword(u"xyz");
    run();
    // Put back before the first ASSERT, which leaves the test on failure and would otherwise carry
    // "xyz" over into later tests.
    trawlet::setWpsDummyPassword(saved);
    ASSERT_GE(script.calls.size(), 4u);
    // Index 3 is the open call, after create, put visible and get Documents.
    EXPECT_NE(script.calls[3].find("PassWordDocument:='xyz'"), std::string::npos) << script.calls[3];
}

TEST_F(WpsWithServer, OpenFailureStillQuits) {
    script.failOpen = true;
    auto [fail, text] = run();
    // The failure text has three parts joined by "|": the message, the exception's own text and
    // the path.
    EXPECT_EQ(fail, "用Wps打开文件失败。|password required|/docs/a.wps");
    EXPECT_EQ(text, "");
    EXPECT_EQ(script.calls.back(), "app.invoke quit()");
}

TEST_F(WpsWithServer, CreationFailureEndsAtOnce) {
    script.failCreate = true;
    auto [fail, text] = run();
    EXPECT_EQ(fail, "创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。|Invalid class string|/docs/a.wps");
    // No quit is expected, since no application object was ever obtained.
    EXPECT_EQ(script.calls, std::vector<std::string>{"create Kwps.application"});
}

TEST_F(WpsWithServer, EmptyTextAndFailingQuit) {
    script.text.clear();
    // The quit error must not hide the real result: the failure expected below is the one for
    // empty text, without "server gone".
    script.failQuit = true;
    auto [fail, text] = run();
    EXPECT_EQ(fail, "未获取到文本。|也许是wps/doc文档损坏、有密码、文档为空|/docs/a.wps");
}

// ---------- the real server of this system ----------

TEST(WpsOffice, NoOfficeSuiteGivesTheCreationFailure) {
    OfficeSettings saved = officeSettings();
    OfficeSettings none;
    none.program = u"/nonexistent/office/soffice";
    setOfficeSettings(none);
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetWpsText(u"/tmp/whatever.wps", fail, text);
    setOfficeSettings(saved);
    const std::string prefix = "创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。|";
    EXPECT_TRUE(u8(fail.text()).starts_with(prefix)) << u8(fail.text());
    EXPECT_TRUE(u8(fail.text()).ends_with("|/tmp/whatever.wps")) << u8(fail.text());
    // The prefix and suffix checks would also pass with nothing between them; the greater length
    // proves that a message stands there.
    EXPECT_GT(u8(fail.text()).size(),
              prefix.size() + std::string("|/tmp/whatever.wps").size());  // the system's message
    EXPECT_EQ(text, u"");
}

// Tries a real creation and drops the object at once. Only AutomationError counts as "not
// installed"; another exception would fail the calling test.
bool officeInstalled() {
    try {
        CreateOleObject(u"Kwps.application");
        return true;
    } catch (const AutomationError&) {
        return false;
    }
}

// The Kingsoft suite writes ".wps" in the Word 97 layout: corpus ".doc" files
// copied under a ".wps" name stand in for them.
TEST(WpsOffice, Word97LayoutDocumentsThroughTheOfficeSuite) {
    const fs::path corpus = TRAWLET_CORPUS_DIR;
    if (!fs::exists(corpus / "doc")) GTEST_SKIP() << "corpus not found";
    if (!officeInstalled()) GTEST_SKIP() << "no office suite installed";
    fixtures::TempDir dir;

    std::string original = testfiles::readAll(corpus / "doc/gen_zh_sunzi_word97.doc");
    // The name holds a space and non-ASCII characters, so the path's conversion and its way to the
    // office suite are tested as well.
    fs::path wps = dir.write("孙子 兵法.wps", original);
    trawlet::Failure fail;
    std::u16string text;
    trawlet::GetWpsText(platform::fromUtf8(wps.string()), fail, text);
    EXPECT_EQ(u8(fail.text()), "");
    for (const char* phrase : {"孙子兵法测试文档", "孙子曰：凡治眾如治寡，分"})
        EXPECT_NE(testfiles::collapseSpace(u8(text)).find(phrase), std::string::npos) << phrase;
    // Lines end with CR LF, as every extracted text of the program does.
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\n') {
            EXPECT_TRUE(i > 0 && text[i - 1] == u'\r') << "bare LF at " << i;
        }
        if (text[i] == u'\r') {
            EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == u'\n') << "bare CR at " << i;
        }
    }
    // The loop above also passes for a text without line breaks, so at least one is required here.
    EXPECT_NE(text.find(u"\r\n"), std::u16string::npos);
    // Read-only: the file is unchanged and nothing was left beside it.
    EXPECT_EQ(testfiles::readAll(wps), original);
    // Must run before locked.wps is written, because the directory may hold only the first
    // document at this point.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator{}), 1);

    fs::path locked = dir.write("locked.wps", testfiles::readAll(corpus / "doc/gen_zh_sunzi_pw_word97.doc"));
    trawlet::GetWpsText(platform::fromUtf8(locked.string()), fail, text);
    EXPECT_TRUE(u8(fail.text()).starts_with("用Wps打开文件失败。|")) << u8(fail.text());
    EXPECT_TRUE(u8(fail.text()).ends_with("|" + locked.string())) << u8(fail.text());
}

}  // namespace
