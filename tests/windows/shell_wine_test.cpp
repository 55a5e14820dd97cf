// Shell calls, the context-menu keys, the WPS automation client and the DOCX
// reader under Wine.
//   shell_wine_test <corpus folder> <folder written by quillon_expected>
#include <windows.h>

#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "platform/platform.h"
#include "platform/platform_win.h"
#include "extract/readers.h"
#include "wine_check.h"

namespace {

// Set by main before the cases run, and held without conversion, as the platform and reader calls
// take UTF-16 strings.
std::u16string corpusDir, expectedDir;

// The pointer lives as long as the string. For a temporary, as in W(folder + u"\\stale"), that is
// the end of the full expression: enough for a call, too short to store.
const wchar_t* W(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The string value `name` (nullptr: the default) of root\key; "<missing>" when absent.
std::u16string readString(HKEY root, const std::u16string& key, const wchar_t* name) {
    wchar_t buf[1024];
    // The size is in bytes, not characters, and RegGetValueW overwrites it with the size of the
    // data.
    DWORD size = sizeof buf, type = 0;
    // A value that is absent, too long for the buffer or not a plain string gives the same marker.
    // RegGetValueW makes sure that strings end in a NUL, so the buffer can be read as one.
    if (RegGetValueW(root, W(key), name, RRF_RT_ANY, &type, buf, &size) != ERROR_SUCCESS || type != REG_SZ)
        return u"<missing>";
    return std::u16string(reinterpret_cast<const char16_t*>(buf));
}

// Any failure to open counts as absent, whatever the reason.
bool keyExists(HKEY root, const std::u16string& key) {
    HKEY k;
    if (RegOpenKeyExW(root, W(key), 0, KEY_READ, &k) != ERROR_SUCCESS) return false;
    RegCloseKey(k);
    return true;
}

TEST_CASE("context menu: both keys written, read back, replaced whole and removed") {
    using namespace platform::win;
    const std::u16string program = u"C:\\Program Files\\Trawlet\\trawlet.exe";
    const std::u16string folder = kFolderKey, background = kBackgroundKey;
    try {
        // Adds an entry for another program first, so the checks below can pass only if the second
        // add replaces its values.
        addContextMenu(u"C:\\old\\trawlet.exe");
        // A leftover subkey of an earlier entry must not survive the next add.
        HKEY stale;
        CHECK(RegCreateKeyExW(HKEY_CLASSES_ROOT, W(folder + u"\\stale"), 0, nullptr, 0, KEY_WRITE, nullptr, &stale,
                              nullptr) == ERROR_SUCCESS);
        RegCloseKey(stale);
        addContextMenu(program);
    } catch (const std::exception& e) {
        CHECK_NOTE(false, e.what());
        return;
    }
    // The second add must drop the whole old key; writing only its own values over it would leave
    // this subkey in place.
    CHECK(!keyExists(HKEY_CLASSES_ROOT, folder + u"\\stale"));
    CHECK(readString(HKEY_CLASSES_ROOT, folder, nullptr) == u"用“Trawlet”搜索");
    CHECK(readString(HKEY_CLASSES_ROOT, folder, L"icon") == program);
    // The shell puts the chosen folder in place of %1; the background entry takes %V, the folder
    // being shown. The quotes keep a path with blanks together as one argument.
    CHECK(readString(HKEY_CLASSES_ROOT, folder + u"\\command", nullptr) ==
          u"\"C:\\Program Files\\Trawlet\\trawlet.exe\" \"%1\"");
    CHECK(readString(HKEY_CLASSES_ROOT, background, nullptr) == u"用“Trawlet”搜索");
    CHECK(readString(HKEY_CLASSES_ROOT, background, L"icon") == program);
    CHECK(readString(HKEY_CLASSES_ROOT, background + u"\\command", nullptr) ==
          u"\"C:\\Program Files\\Trawlet\\trawlet.exe\" \"%V\"");

    bool removed = true;
    try {
        removeContextMenu();
        removeContextMenu();  // nothing left: no error
    } catch (const std::exception& e) {
        // CHECK_NOTE returns its condition, so `removed` becomes false and the two key checks are
        // skipped: one failure is reported instead of three.
        removed = CHECK_NOTE(false, e.what());
    }
    if (removed) {
        CHECK(!keyExists(HKEY_CLASSES_ROOT, folder));
        CHECK(!keyExists(HKEY_CLASSES_ROOT, background));
    }
}

TEST_CASE("context menu: a failing registry call reports the system's message") {
    // A handle that has been closed stands for a key the program may not write.
    HKEY gone;
    if (!CHECK(RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\TrawletTest", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                               &gone, nullptr) == ERROR_SUCCESS))
        return;
    RegCloseKey(gone);
    std::string message;
    try {
        // The second argument replaces the root under which the keys are written; without it they
        // go to HKEY_CLASSES_ROOT, as the case above reads them.
        platform::win::addContextMenu(u"C:\\x\\trawlet.exe", gone);
    } catch (const std::exception& e) {
        message = e.what();
    }
    // The text must start with "Reg" and be longer than 20 characters, so a short function name
    // alone is not enough. If nothing is thrown, the message stays empty and this fails.
    CHECK_NOTE(message.find("Reg") == 0 && message.size() > 20, message);
    CHECK(!keyExists(HKEY_CURRENT_USER, u"Software\\TrawletTest\\Directory"));
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\TrawletTest");
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\TrawletTest");
}

TEST_CASE("shell open: a program runs, a missing file is refused") {
    wchar_t sys[MAX_PATH];
    GetSystemDirectoryW(sys, MAX_PATH);
    std::u16string tool = std::u16string(reinterpret_cast<const char16_t*>(sys)) + u"\\hostname.exe";
    // The name is appended directly, so the folder must come with its trailing separator.
    std::u16string copy = platform::tempFolder() + u"opened.exe";
    // The program is started only if the copy succeeded; otherwise a failed copy would be reported
    // as a failed open as well.
    if (CHECK(platform::copyFile(tool, copy))) CHECK(platform::win::shellOpen(copy));
    CHECK(!platform::win::shellOpen(platform::tempFolder() + u"no such file.txt"));
}

TEST_CASE("WPS automation: no server registered gives the creation failure text") {
    trawlet::Failure fail;
    std::u16string text;
    std::u16string file = u"C:\\docs\\a.wps";
    trawlet::GetWpsText(file, fail, text);
    const std::u16string head = u"创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。|";
    const std::u16string failText = fail.text();
    CHECK(failText.rfind(head, 0) == 0);
    // The text is the head, the system's message, a bar and the file. Here the file has 13 units,
    // so the tail takes 14, and only a text longer than head plus 14 has a message in between.
    CHECK(failText.size() > head.size() + file.size() + 1);  // the system's message sits between
    CHECK(failText.size() >= file.size() &&
          failText.compare(failText.size() - file.size() - 1, std::u16string::npos, u"|" + file) == 0);
    CHECK(text.empty());
}

TEST_CASE("DOCX reader: the same text and the same failures as on Linux") {
    std::string list;
    if (!CHECK(platform::readWholeFile(expectedDir + u"\\docx_list.txt", list))) return;
    std::istringstream lines(list);
    std::string line;
    int documents = 0;
    while (std::getline(lines, line)) {
        std::istringstream row(line);
        std::string rel, name, failed;
        // The third field runs to the end of the line. A row with fewer than three fields is
        // skipped and not counted.
        if (!std::getline(row, rel, '\t') || !std::getline(row, name, '\t') || !std::getline(row, failed)) continue;
        std::u16string path = corpusDir + u"\\" + platform::fromUtf8(rel);
        for (auto& c : path)
            if (c == u'/') c = u'\\';
        std::string bytes;
        CHECK_NOTE(platform::readWholeFile(expectedDir + u"\\" + platform::fromUtf8(name), bytes), name);
        // Two bytes make one unit, and the file of an empty text gives an empty string, for which
        // the copy is skipped.
        std::u16string want(bytes.size() / 2, u'\0');
        if (!want.empty()) std::memcpy(want.data(), bytes.data(), want.size() * 2);
        trawlet::Failure fail;
        std::u16string text;
        trawlet::GetDocxText(path, fail, text);
        const std::u16string failText = fail.text();
        // Compared for failed documents too: whatever text the reader leaves after a failure must
        // also agree.
        CHECK_NOTE(text == want, rel);
        // Only whether a failure occurred is compared, since the list holds just "0" or "1" and
        // not the Linux wording.
        CHECK_NOTE(fail.empty() == (failed == "0"), rel + ": " + platform::toUtf8(fail.text()));
        // A failure names the file by its Windows path.
        if (!fail.empty())
            CHECK_NOTE(failText.size() > path.size() &&
                           failText.compare(failText.size() - path.size(), path.size(), path) == 0,
                       rel);
        ++documents;
    }
    std::printf("    %d documents\n", documents);
    // Keeps a short or empty list from passing without having tested much.
    CHECK(documents > 10);
}

}  // namespace

int main() {
    // With any number of arguments other than two, the usage line is printed, no case runs and the
    // exit code is 2.
    return wine_check::runWithArguments(2, "shell_wine_test <corpus folder> <expected folder>", [](const auto& args) {
        corpusDir = args[0];
        expectedDir = args[1];
    });
}
