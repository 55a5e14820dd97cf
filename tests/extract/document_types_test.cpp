// The document-type table against the parts that act on it: the reader a file
// is given to, the walk's type boxes, the file-list cache, the command line's
// type names and the settings keys.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <string>

#include "extract/FindText.h"
#include "extract/document_types.h"
#include "extract/wps/automation.h"
#include "filesel/filters.h"
#include "main/match/prefilter.h"
#include "main/text/text_util.h"
#include "platform/platform.h"
#include "temp_dir.h"

using namespace trawlet;

namespace {

std::string u8(std::u16string_view s) { return platform::toUtf8(std::u16string(s)); }

// Bytes that are no document of any kind: every reader but the plain-text one
// fails on them, each with its own reason; a Word name on plain text is read as
// the text it is, as other readers of Word files do.
const std::string kNotADocument = "plain words, no document";

// What each reader says of those bytes.
const std::map<Reader, std::u16string> kReasonOf = {
    {Reader::Word, u""},
    {Reader::Wps, u"创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。"},
    {Reader::Workbook, u"处理xls文件失败。"},
    {Reader::Pdf, u"处理pdf文件失败。"},
    {Reader::PlainText, u""},
};

std::string upper(std::string s) {
    for (char& c : s) c = char(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

TEST(DocumentTypes, EachFileGoesToItsRowsReader) {
    // No office suite: the WPS reader fails at once instead of converting.
    automation::OfficeSettings saved = automation::officeSettings(), none;
    none.program = u"/nonexistent/office/soffice";
    automation::setOfficeSettings(none);
    testutil::TempDir dir;
    for (const auto& type : kDocumentTypes) {
        for (const std::string& ext : {u8(type.extension), upper(u8(type.extension))}) {
            const std::u16string path = dir.write("file" + ext, kNotADocument);
            Failure fail;
            std::u16string text;
            GetFileText(path, 0, fail, text);
            EXPECT_EQ(u8(fail.reason), u8(kReasonOf.at(type.reader))) << ext;
            if (type.reader == Reader::PlainText || type.reader == Reader::Word)
                EXPECT_EQ(u8(text), kNotADocument + "\r\n") << ext;
            else EXPECT_EQ(u8(fail.path), u8(path)) << ext;
            EXPECT_EQ(isPlainTextPath(path), type.reader == Reader::PlainText) << ext;
        }
    }
    // A name of none of the types is read as plain text.
    for (const char* name : {"notes.md", "noextension", "archive.doc.bak", "a.docxx"}) {
        Failure fail;
        std::u16string text;
        GetFileText(dir.write(name, kNotADocument), 0, fail, text);
        EXPECT_TRUE(fail.empty()) << name << ": " << u8(fail.text());
        EXPECT_EQ(u8(text), kNotADocument + "\r\n") << name;
    }
    automation::setOfficeSettings(saved);
}

TEST(DocumentTypes, EachTypeBoxCollectsItsOwnFilesOnly) {
    testutil::TempDir dir;
    std::set<std::u16string> all;
    for (const auto& type : kDocumentTypes)
        for (const std::string& ext : {u8(type.extension), upper(u8(type.extension))})
            all.insert(dir.write("f" + ext, "x"));
    const std::u16string root = platform::fromNative(dir.path.string());
    for (size_t i = 0; i < kDocumentTypeCount; ++i) {
        TypeChoice choice;
        choice.checked[i] = true;
        const std::vector<std::u16string> typeList = buildTypeList(choice);
        std::vector<Tfileinfo> passed;
        std::atomic<bool> stopped{false};
        walkFolder(root, u"*", {}, stopped, [&](const std::u16string& folder, const platform::DirEntry& e) {
            addIfPasses(folder, e, typeList, FilterSettings(), passed);
        });
        std::set<std::u16string> got;
        for (const auto& f : passed) got.insert(f.filename);
        std::set<std::u16string> want;
        for (const auto& name : all)
            if (documentTypeIndex(name) == int(i)) want.insert(name);
        EXPECT_EQ(want.size(), 2u);
        EXPECT_EQ(got, want) << u8(kDocumentTypes[i].caption);
    }
}

TEST(DocumentTypes, CacheCommandLineAndSettingsNameTheSameTypes) {
    const std::vector<std::u16string> cached = documentExtensions();
    ASSERT_EQ(cached.size(), kDocumentTypeCount);
    std::set<std::string> keys;
    for (size_t i = 0; i < kDocumentTypeCount; ++i) {
        const DocumentType& t = kDocumentTypes[i];
        // The cache keeps by extension, the walk by the box's caption.
        EXPECT_EQ(cached[i], t.extension);
        EXPECT_EQ(u8(t.caption), "*" + u8(t.extension));
        // The command line names the type by its extension, in either case.
        const std::u16string name(t.extension.substr(1));
        EXPECT_EQ(documentTypeByName(name), int(i));
        EXPECT_EQ(documentTypeByName(upcaseText(name)), int(i));
        keys.insert(std::string(t.settingsKey));
    }
    EXPECT_EQ(documentTypeByName(u"docx2"), -1);
    EXPECT_EQ(documentTypeByName(u""), -1);
    // Settings files already written hold these keys; the custom box has its own.
    EXPECT_EQ(keys, (std::set<std::string>{"doc", "docx", "wps", "xls", "xlsx", "pdf", "txt"}));
}
