// The automation server on systems without COM: the word-processor members
// the WPS reader calls, served by an installed office suite run headless.
// "open" converts a private copy of the document to text (the user's file and
// folder are never touched, so no lock file appears beside it); "range"/"text"
// give that text with paragraphs ended by CR, as a word processor's range does.
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdio>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <thread>

#include "extract/wps/automation.h"
#include "platform/platform.h"
#include "extract/readers.h"

extern char** environ;

namespace trawlet::automation {

namespace {

std::mutex& settingsLock() {
    static std::mutex m;
    return m;
}
OfficeSettings& settingsRef() {
    static OfficeSettings s;
    return s;
}

// One office process at a time: they share one private profile.
std::mutex& officeLock() {
    static std::mutex m;
    return m;
}

std::string findOnPath(const std::string& name) {
    if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
    const char* path = std::getenv("PATH");
    std::string p = path ? path : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    while (start <= p.size()) {
        size_t end = p.find(':', start);
        if (end == std::string::npos) end = p.size();
        std::string dir = p.substr(start, end - start);
        if (dir.empty()) dir = ".";
        std::string candidate = dir + "/" + name;
        struct stat st;
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return {};
}

std::string officeProgram() {
    OfficeSettings s = officeSettings();
    if (!s.program.empty()) return findOnPath(platform::toNative(s.program));
    for (const char* name : {"soffice", "libreoffice"}) {
        std::string found = findOnPath(name);
        if (!found.empty()) return found;
    }
    return {};
}

std::string fileUrl(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out = "file://";
    for (unsigned char c : path) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Runs the office program to convert one file to UTF-8 text in outDir; false on failure or timeout.
bool convertToText(const std::string& program, const std::string& profile, const std::string& input,
                   const std::string& outDir, int timeoutSeconds) {
    std::vector<std::string> args = {program,
                                     "--headless",
                                     "--norestore",
                                     "--nologo",
                                     "--nolockcheck",
                                     "--nodefault",
                                     "-env:UserInstallation=" + fileUrl(profile),
                                     "--convert-to",
                                     "txt:Text (encoded):UTF8",
                                     "--outdir",
                                     outDir,
                                     input};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Its own process group, so a timeout ends the helpers it starts as well.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    pid_t pid = -1;
    int rc = posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) return false;

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    int status = 0;
    while (true) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0) return false;
        // A stop of the run ends the conversion too; the caller reports it once the profile is unlocked.
        if (std::chrono::steady_clock::now() > deadline ||
            (readerStopFlag && readerStopFlag->load(std::memory_order_relaxed))) {
            kill(-pid, SIGKILL);
            waitpid(pid, &status, 0);
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

class RangeObject : public Object {
public:
    explicit RangeObject(std::u16string text) : text_(std::move(text)) {}
    Variant get(const std::u16string& member) override {
        if (sameMember(member, u"text")) return text_;
        throw AutomationError("unknown member of Range: " + platform::toUtf8(member));
    }
    void put(const std::u16string& member, const Variant&) override {
        throw AutomationError("read-only member of Range: " + platform::toUtf8(member));
    }
    Variant invoke(const std::u16string& member, const std::vector<Variant>&, const std::vector<NamedArg>&) override {
        return get(member);
    }

private:
    std::u16string text_;
};

class DocumentObject : public Object {
public:
    explicit DocumentObject(std::u16string text) : text_(std::move(text)) {}
    Variant get(const std::u16string& member) override {
        if (closed_) throw AutomationError("the document is closed");
        if (sameMember(member, u"range") || sameMember(member, u"content"))
            return ObjectPtr(std::make_shared<RangeObject>(text_));
        throw AutomationError("unknown member of Document: " + platform::toUtf8(member));
    }
    void put(const std::u16string& member, const Variant&) override {
        throw AutomationError("read-only member of Document: " + platform::toUtf8(member));
    }
    Variant invoke(const std::u16string& member, const std::vector<Variant>& args,
                   const std::vector<NamedArg>& named) override {
        if (sameMember(member, u"close")) {
            closed_ = true;  // read-only copy: nothing to save, whatever the argument
            return {};
        }
        return get(member);
    }

private:
    std::u16string text_;
    bool closed_ = false;
};

// The exported text without its byte-order mark, every line ended by CR LF.
std::u16string linesWithCrLf(const std::string& utf8) {
    std::string s = utf8;
    if (s.size() >= 3 && s.compare(0, 3, "\xEF\xBB\xBF") == 0) s.erase(0, 3);
    std::u16string in = platform::fromUtf8(s), out;
    out.reserve(in.size() + in.size() / 16);
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == u'\r' || in[i] == u'\n') {
            if (in[i] == u'\r' && i + 1 < in.size() && in[i + 1] == u'\n') ++i;
            out += u"\r\n";
        } else {
            out += in[i];
        }
    }
    return out;
}

class DocumentsObject : public Object {
public:
    DocumentsObject(std::string program, std::string profile)
        : program_(std::move(program)), profile_(std::move(profile)) {}
    Variant get(const std::u16string& member) override {
        throw AutomationError("unknown member of Documents: " + platform::toUtf8(member));
    }
    void put(const std::u16string& member, const Variant&) override {
        throw AutomationError("read-only member of Documents: " + platform::toUtf8(member));
    }
    Variant invoke(const std::u16string& member, const std::vector<Variant>& args,
                   const std::vector<NamedArg>& named) override {
        if (!sameMember(member, u"open"))
            throw AutomationError("unknown member of Documents: " + platform::toUtf8(member));
        std::u16string fileName;
        if (!args.empty()) fileName = asString(args[0]);
        for (const NamedArg& a : named)
            if (sameMember(a.name, u"FileName")) fileName = asString(a.value);
        // The password argument cannot be handed to the headless converter: a document
        // that needs any password fails to load, which is what a wrong password gives.
        return ObjectPtr(std::make_shared<DocumentObject>(open(fileName)));
    }

private:
    std::u16string open(const std::u16string& fileName) {
        namespace fs = std::filesystem;
        // A head of nothing but zero bytes is no document of any kind: refused
        // before a copy of a file of any size is made.
        platform::File source;
        if (!source.open(fileName)) throw AutomationError("the file cannot be opened for reading");
        std::vector<char> buf(size_t(1) << 20);
        int64_t got = source.read(buf.data(), 4096);
        if (got < 0) throw AutomationError("the file cannot be opened for reading");
        if (got > 0 && std::all_of(buf.data(), buf.data() + got, [](char c) { return c == 0; }))
            throw AutomationError("the file holds no document (its first bytes are all zero)");
        // In this process's own folder: what a killed run leaves there is removed by the next.
        std::u16string temp = platform::processFolder();
        if (temp.empty()) throw AutomationError("no private temporary folder");
        static std::atomic<unsigned> counter{0};
        fs::path work = fs::path(platform::toNative(temp)) /
                        ("office-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        fs::remove_all(work, ec);
        if (!fs::create_directory(work, ec)) throw AutomationError("cannot create a work folder: " + ec.message());
        struct Cleanup {
            fs::path p;
            ~Cleanup() {
                std::error_code e;
                fs::remove_all(p, e);
            }
        } cleanup{work};
        std::string ext = fs::path(platform::toNative(fileName)).extension().string();
        for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext.empty() || ext.size() > 8) ext = ".wps";
        fs::path copy = work / ("document" + ext);
        {
            // Copied a piece at a time, the stop looked at between pieces: the
            // document is never held in memory.
            FILE* f = std::fopen(copy.c_str(), "wbx");
            if (!f) throw AutomationError("cannot write the work copy");
            bool ok = true;
            try {
                while (ok && got > 0) {
                    ok = std::fwrite(buf.data(), 1, size_t(got), f) == size_t(got);
                    throwIfReaderStopped();
                    got = source.read(buf.data(), int64_t(buf.size()));
                }
            } catch (...) {
                std::fclose(f);
                throw;
            }
            ok = std::fclose(f) == 0 && ok && got == 0;
            if (!ok) throw AutomationError("cannot write the work copy");
        }
        source.close();
        fs::path outDir = work / "out";
        bool converted;
        {
            // The profile is shared by this user's processes: one office run at a time.
            std::lock_guard<std::mutex> lock(officeLock());
            int lockFd = ::open((profile_ + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            if (lockFd >= 0) flock(lockFd, LOCK_EX);
            converted =
                convertToText(program_, profile_, copy.string(), outDir.string(), officeSettings().timeoutSeconds);
            if (lockFd >= 0) ::close(lockFd);
        }
        throwIfReaderStopped();
        std::string text;
        if (!converted || !platform::readWholeFile(platform::fromNative((outDir / "document.txt").string()), text))
            throw AutomationError(
                "the office suite could not open the document (damaged, password protected or not a text document)");
        return linesWithCrLf(text);
    }

    std::string program_, profile_;
};

class ApplicationObject : public Object {
public:
    ApplicationObject(std::string program, std::string profile)
        : documents_(std::make_shared<DocumentsObject>(std::move(program), std::move(profile))) {}
    Variant get(const std::u16string& member) override {
        if (sameMember(member, u"Documents")) return ObjectPtr(documents_);
        if (sameMember(member, u"visible")) return visible_;
        throw AutomationError("unknown member of Application: " + platform::toUtf8(member));
    }
    void put(const std::u16string& member, const Variant& value) override {
        if (sameMember(member, u"visible")) {
            // Headless: never shown, whatever is asked.
            if (const auto* b = std::get_if<bool>(&value)) visible_ = *b;
            return;
        }
        throw AutomationError("unknown member of Application: " + platform::toUtf8(member));
    }
    Variant invoke(const std::u16string& member, const std::vector<Variant>&, const std::vector<NamedArg>&) override {
        if (sameMember(member, u"quit")) return {};  // each open runs and ends its own office process
        return get(member);
    }

private:
    std::shared_ptr<DocumentsObject> documents_;
    bool visible_ = false;
};

}  // namespace

void setOfficeSettings(const OfficeSettings& settings) {
    std::lock_guard<std::mutex> lock(settingsLock());
    settingsRef() = settings;
}

OfficeSettings officeSettings() {
    std::lock_guard<std::mutex> lock(settingsLock());
    return settingsRef();
}

ObjectPtr createNativeObject(const std::u16string& progId) {
    if (!sameMember(progId, u"Kwps.application"))
        throw AutomationError("Invalid class string: no server for " + platform::toUtf8(progId));
    std::string program = officeProgram();
    if (program.empty())
        throw AutomationError(
            "Invalid class string: no automation server for Kwps.application (no office suite installed: "
            "soffice or libreoffice not found)");
    std::u16string temp = platform::tempFolder();
    if (temp.empty()) throw AutomationError("no private temporary folder for the office profile");
    std::string profile = platform::toNative(temp) + "office-profile";
    return std::make_shared<ApplicationObject>(program, profile);
}

}  // namespace trawlet::automation
