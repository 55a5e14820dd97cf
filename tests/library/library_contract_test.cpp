// The library as a caller sees it: loaded by path, called through doc2str.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "shared/doc2str.h"
#include "word_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Used twice: as the full set the symbol table must match, and as the names resolved one by one
// with dlsym.
const char* const kExports[] = {"doc2str", "doc2str2", "doc2str3", "doc2str4", "doc2str5"};

// Turns each byte into one UTF-16 unit, so it is right for ASCII only; the names passed here are
// ASCII.
std::u16string u16(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Loads the library afresh for each test and gives it a temporary folder. A failed assertion in
// SetUp skips the test body but TearDown still runs, which is why handle_ is checked there.
class Library : public ::testing::Test {
protected:
    void SetUp() override {
        // RTLD_NOW makes a missing function show up here rather than at the first call into it.
        handle_ = dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(handle_, nullptr) << dlerror();
        fn_ = reinterpret_cast<doc2str_fn>(dlsym(handle_, "doc2str"));
        ASSERT_NE(fn_, nullptr);
        std::string tmpl = (fs::temp_directory_path() / "quillon-lib-XXXXXX").string();
        // mkdtemp fills in the X's inside tmpl itself, so it needs a writable string.
        dir_ = mkdtemp(tmpl.data());
    }
    void TearDown() override {
        if (handle_) dlclose(handle_);
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string write(const std::string& name, const std::string& bytes) {
        std::string p = dir_ + "/" + name;
        std::ofstream(p, std::ios::binary) << bytes;
        return p;
    }
    // The length comes from the string's own count, not from a search for the terminator. Null
    // reads as empty text, so tests that care about null compare the pointer.
    static std::u16string text(quillon_string s) { return s ? std::u16string(s, quillon_string_units(s)) : u""; }

    void* handle_ = nullptr;
    doc2str_fn fn_ = nullptr;
    std::string dir_;
};

std::string wordDoc(const std::string& body) {
    wordfix::Word97 d;
    d.pieces = {{body, true}};
    return d.file();
}

TEST(LibraryExports, ExactlyTheFiveEntryPoints) {
    // Lists every dynamic symbol the library defines, so a helper exported by accident fails the
    // test just as a lost entry point does.
    std::string cmd = std::string("nm -D --defined-only '") + QUILLON_LIBRARY + "'";
    FILE* p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::set<std::string> names;
    char line[512];
    while (fgets(line, sizeof line, p)) {
        char addr[64], type[8], name[400];
        if (sscanf(line, "%63s %7s %399s", addr, type, name) == 3) names.insert(name);
    }
    // The exit status tells a failed nm apart from a wrong export list.
    ASSERT_EQ(pclose(p), 0) << "nm failed";
    EXPECT_EQ(names, std::set<std::string>(std::begin(kExports), std::end(kExports)));
}

TEST_F(Library, AllFiveGiveTheSameTextInTheStringLayout) {
    std::string path = write("same.doc", wordDoc("Five ways in\r"));
    for (const char* name : kExports) {
        SCOPED_TRACE(name);
        auto f = reinterpret_cast<doc2str_fn>(dlsym(handle_, name));
        ASSERT_NE(f, nullptr);
        quillon_string r = nullptr;
        f(&r, u16(path).c_str());
        ASSERT_NE(r, nullptr);
        // The body's final \r gives one of the three closing line breaks; the body without it in
        // DocumentsAndFailures ends with two.
        EXPECT_EQ(text(r), u"\r\nFive ways in\r\n\r\n\r\n");
        uint32_t bytes;
        // The four bytes before the first character hold the length in bytes without the
        // terminator: 20 units here, so 40.
        std::memcpy(&bytes, reinterpret_cast<unsigned char*>(r) - 4, 4);
        EXPECT_EQ(bytes, quillon_string_units(r) * 2);
        EXPECT_EQ(r[quillon_string_units(r)], 0);
        quillon_free_string(r);
    }
}

// Only the last extension of the last path component counts, in either case: a.DOC is handled,
// a.doc.bak and dir.doc/file are not.
TEST_F(Library, DispatchByExtension) {
    struct Case {
        std::string name;
        bool handled;
    } cases[] = {
        {"a.doc", true},  {"a.DOC", true},         {"a.Doc", true},      {"a.docx", true},  {"a.xls", true},
        {"a.XLSX", true}, {"a.xlsb", true},        {"a.xltb", true},     {"a.xlab", true},  {"a.docm", false},
        {"a.dot", false}, {"a.xlsm", false},       {"a.xltx", false},    {"a.wps", false},  {"a.txt", false},
        {"noext", false}, {"dir.doc/file", false}, {"a.doc.bak", false}, {"c:name", false}, {"x.y\\file", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // None of these files exists: a handled extension fails into the empty
        // result and releases what the variable held; any other leaves it alone.
        std::u16string path = u16(dir_ + "/missing/" + c.name);
        quillon_string before = quillon_alloc_string(u"old", 3);
        quillon_string r = before;
        fn_(&r, path.c_str());
        if (c.handled) {
            EXPECT_EQ(r, nullptr);
        } else {
            // The same pointer must come back, not merely equal text. The string still belongs to
            // the test then, which frees it.
            EXPECT_EQ(r, before);
            EXPECT_EQ(text(r), u"old");
            quillon_free_string(r);
        }
        quillon_string empty = nullptr;
        fn_(&empty, path.c_str());
        EXPECT_EQ(empty, nullptr);
    }
}

TEST_F(Library, DocumentsAndFailures) {
    std::string good = write("UPPER.DOC", wordDoc("upper case name"));
    quillon_string r = quillon_alloc_string(u"previous", 8);
    fn_(&r, u16(good).c_str());
    EXPECT_EQ(text(r), u"\r\nupper case name\r\n\r\n");

    // A failing document replaces the text the caller held with the empty string.
    for (std::string bad : {write("text.doc", "not a Word document"), write("trunc.doc", wordDoc("x").substr(0, 300)),
                            dir_ + "/missing.doc"}) {
        SCOPED_TRACE(bad);
        // Each round must start with a string in r, or a null result would prove nothing; the
        // refill below provides it, and the last one is freed after the loop.
        ASSERT_NE(r, nullptr);
        fn_(&r, u16(bad).c_str());
        EXPECT_EQ(r, nullptr);
        r = quillon_alloc_string(u"again", 5);
    }
    quillon_free_string(r);
    fn_(nullptr, u16(good).c_str());  // no variable: nothing to do, no crash
    quillon_string untouched = nullptr;
    fn_(&untouched, nullptr);
    EXPECT_EQ(untouched, nullptr);
}

// Looks for the path in the kernel's list of this process's mappings, which names the file behind
// each mapped region.
bool mapped(const std::string& path) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line))
        if (line.find(path) != std::string::npos) return true;
    return false;
}

// Opening the same file twice would give the same instance, so each load gets a copied file of its
// own.
TEST_F(Library, PrivateCopiesAreSeparateInstancesAndUnload) {
    std::string doc = write("w.doc", wordDoc("per worker"));
    std::vector<std::string> copies;
    std::vector<void*> handles;
    std::set<void*> entries;
    for (int i = 1; i <= 5; ++i) {
        std::string copy = dir_ + "/tmpdll" + std::to_string(i) + ".so";
        fs::copy_file(QUILLON_LIBRARY, copy);
        void* h = dlopen(copy.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(h, nullptr) << dlerror();
        EXPECT_TRUE(mapped(copy));
        auto f = reinterpret_cast<doc2str_fn>(dlsym(h, "doc2str"));
        ASSERT_NE(f, nullptr);
        entries.insert(reinterpret_cast<void*>(f));
        quillon_string r = nullptr;
        f(&r, u16(doc).c_str());
        EXPECT_EQ(text(r), u"\r\nper worker\r\n\r\n");
        quillon_free_string(r);
        copies.push_back(copy);
        handles.push_back(h);
    }
    entries.insert(reinterpret_cast<void*>(fn_));
    EXPECT_EQ(entries.size(), 6u) << "each copy is its own loaded instance";
    // Copies are closed only after all have been loaded: an address freed earlier could be reused,
    // and the count of six distinct entry points would mean nothing.
    for (size_t i = 0; i < handles.size(); ++i) {
        EXPECT_EQ(dlclose(handles[i]), 0);
        EXPECT_FALSE(mapped(copies[i])) << "copy still loaded after release: " << copies[i];
        fs::remove(copies[i]);
    }
}

}  // namespace
