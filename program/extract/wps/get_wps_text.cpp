// GetWpsText: the document's text through the WPS word processor's automation server.
#include <mutex>

#include "extract/wps/automation.h"
#include "platform/platform.h"
#include "extract/readers.h"
#include "extract/wps/wps_reader.h"

namespace trawlet {

namespace {
std::mutex& passwordLock() {
    static std::mutex m;
    return m;
}
std::u16string& passwordRef() {
    static std::u16string p = u"abc";
    return p;
}
std::u16string message(const std::exception& e) { return platform::fromUtf8(e.what()); }
}  // namespace

// Returns a copy, so the caller's string stays valid when another thread changes the setting.
std::u16string wpsDummyPassword() {
    std::lock_guard<std::mutex> lock(passwordLock());
    return passwordRef();
}

void setWpsDummyPassword(const std::u16string& password) {
    std::lock_guard<std::mutex> lock(passwordLock());
    passwordRef() = password;
}

// Reports through fail instead of throwing for automation errors; only a stop of the run leaves as
// an exception. The steps are create, open, read the range, close and quit, and the texts of
// caught exceptions are carried into fail.
void GetWpsText(const std::u16string& fileName, Failure& fail, std::u16string& text) {
    using namespace automation;
    fail.clear();
    text.clear();
    ObjectPtr app;
    try {
        app = CreateOleObject(u"Kwps.application");
        app->put(u"visible", false);
    } catch (const std::exception& e) {
        fail = Failure(u"创建WPS对象失败，可能是你的系统中没有正确的安装WPS程序。", message(e), fileName);
        return;
    }
    // The error is kept aside rather than reported at once, because the application still has to
    // be told to quit.
    std::u16string openError;
    bool openFailed = false;
    try {
        ObjectPtr documents = asObject(app->get(u"Documents"));
        // Everything is passed by name, so the positional list is empty and the order of these
        // entries does not matter.
        ObjectPtr doc = asObject(documents->invoke(u"open", {},
                                                   {{u"FileName", fileName},
                                                    {u"revert", false},
                                                    {u"PassWordDocument", wpsDummyPassword()},
                                                    {u"Confirmconversions", false},
                                                    {u"visible", false},
                                                    {u"ReadOnly", true},
                                                    {u"NoEncodingDialog", true}}));
        ObjectPtr range = asObject(doc->invoke(u"range", {}));
        text = asString(range->get(u"text"));
        doc->invoke(u"Close", {0});
    } catch (const std::exception& e) {
        openFailed = true;
        openError = message(e);
    }
    // Runs after success and failure alike, so that a failed open does not leave the word
    // processor running.
    try {
        app->invoke(u"quit", {});
    } catch (...) {
        // The document's result stands whatever quitting does.
    }
    if (openFailed) fail = Failure(u"用Wps打开文件失败。", openError, fileName);
    // A stop ends the office conversion: that file is cut short, not failed.
    if (openFailed) throwIfReaderStopped();
    // Reached with an empty fail only when every call succeeded; an earlier failure keeps its more
    // precise message.
    if (text.empty() && fail.empty())
        fail = Failure(u"未获取到文本。", u"也许是wps/doc文档损坏、有密码、文档为空", fileName);
}

}  // namespace trawlet
