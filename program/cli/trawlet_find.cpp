// trawlet-find: the search of the window, from the command line.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <mutex>
#include <condition_variable>
#include <string>
#include <vector>
#ifdef _WIN32
#define NOMINMAX
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#include <shellapi.h>
#else
#include <iconv.h>
#include <langinfo.h>
#endif

#include "extract/FindText.h"
#include "extract/textcache/text_cache.h"
#include "filesel/cache.h"
#include "filesel/filters.h"
#include "main/text/locale_format.h"
#include "main/match/matching.h"
#include "platform/platform.h"
#include "main/run/prepare_run.h"
#include "main/run/run_controller.h"
#include "main/run/search_run.h"
#include "main/text/text_util.h"
#include "trawlet_version.h"
#include "shared/utf_convert.h"

using namespace trawlet;

namespace {

// The text is UTF-8 and goes through outBytes when printed, so it reaches the terminal in the
// locale's character set. The exit statuses it lists are the ones main returns; change both
// together.
const char* kHelp = R"(用法: trawlet-find [选项] 文本 路径...
在路径下的文档中查找文本（Word .doc/.docx、WPS .wps、Excel .xls/.xlsx、PDF、纯文本）。
Search documents below the folders (and the files given) for text.

  文本 TEXT        逗号分隔的多个词，包含任意一个即算找到；用双引号把含逗号的词括起来
                   comma-separated terms, any one is enough ("a,b" quotes a comma)
  路径 PATH...     一个或多个文件夹或文件，每个参数是一个完整的路径；给出的文件
                   不论类型、名称和是否隐藏都搜索
                   one or more folders or files, each argument one whole path; a
                   file given is searched whatever its type, name or hidden state

选项 / options:
  -e, --regex          TEXT 是一个正则表达式 (PCRE)          TEXT is one regular expression
  -i, --ignore-case    不区分大小写（默认区分）               letter case does not matter
  -j, --threads 1|5    工作线程数，默认 5                      worker threads (default 5)
      --types LIST     doc,docx,wps,xls,xlsx,pdf,txt 中的若干项，默认全部
                       document types to search (default: all seven)
      --ext TEXT       自定义扩展名，如 "log,ini,md"，按纯文本读取
                       custom extensions read as plain text
      --name TEXT      文件名通配符：* 和 ?，开头或结尾的 "/" 锚定该端
                       file-name wildcard; "/" at either end anchors that end
      --exclude DIR    不进入的文件夹（可重复）；不含 "/" 的名称指路径下任何同名的文件夹
                       folder never entered (repeatable); a bare name means every
                       folder of that name below the paths
      --skip-hidden    不搜索隐藏文件，也不进入隐藏文件夹     skip hidden files and folders
      --size COND      大小 (KB): ">100"  "<2048"  "10><500"
      --modified COND  修改时间: ">2024-01-01"  "<2024-06-30 12:00"  "2024-01-01><2024-12-31"
                       只有日期的结束日包括整天；不存在的日期（2024-02-30）被拒绝
                       an end date alone takes in its whole day; no such day is refused
      --created COND   创建时间，格式同上                     creation time, same forms
      --json           每个找到的文件和每个失败各输出一行 JSON（另有 ISO 8601 时间
                       modifiedIso, createdIso）；标准输出只有 JSON 行
                       one JSON object per found file and per failure (with ISO 8601
                       times modifiedIso, createdIso); standard output holds only these
      --failed         结束时列出失败的文件（原因、详情、文件） list failed files at the end
                       （与 --json 一起时为 "type":"failedList" 的 JSON 行）
      --build-cache fast|precise
                       建立全部卷的文件列表缓存，写入 CacheFiles.lst（位置见 man trawlet-find）；
                       不给文本和路径时只建缓存   build the file-list cache of all volumes
      --use-cache      从文件列表缓存取候选文件（缓存未准备好时先建立）
                       take the candidates from the file-list cache
      --no-text-cache  不读也不保存文本缓存（每个文档都重新读取）
                       neither read nor keep the text cache (read every document)
      --clear-text-cache
                       清空文本缓存；不给文本和路径时只清空   empty the text cache
  -h, --help           显示本帮助
      --version        显示版本
      --               其后的参数都不是选项

输出: 每个找到的文件一行: 序号, 路径, 大小, 修改时间, 创建时间 (制表符分隔)；
失败（原因|详情|路径）和最后的统计输出到标准错误。Ctrl-C 停止搜索（当前文件完成后结束）。
路径含控制字符（制表符、换行等）或以 " 开头时，整个路径写在双引号里，
其中 \ " 制表符 换行 回车 写作 \\ \" \t \n \r，其他控制字符写作 \xHH；失败行的路径含 | 时也如此。
文本参数按区域设置的字符集读取，消息、大小和日期按它输出（如 zh_CN.GB18030）；JSON 总是 UTF-8。
Output: one tab-separated row per found file; failures and the summary go to
standard error. Ctrl-C stops like the stop button. A path holding a control
character (tab, line break ...) or starting with " is written in double quotes,
with \\ \" \t \n \r and \xHH escapes inside; other paths are written as they are
(a failure's path also when it holds "|"). Terms are read and texts written in the
locale's character set, as grep does; JSON is always UTF-8.
退出码 / exit status:
  0    找到 found
  1    未找到 nothing found
  2    输入错误、写输出失败、缓存未能保存、文档库无法加载或有文件无法读取
       input error, output write error, cache not saved, the document library
       could not be loaded, or some files could not be read (see --failed)
  130  被 Ctrl-C 或 SIGTERM 停止（仍输出统计） stopped by Ctrl-C or SIGTERM (summary still printed)
文件名按原样的字节输出；JSON 中不是 UTF-8 的字节写作 \udc80..\udcff。
Names are printed as their bytes; in JSON a byte that is not UTF-8 is \udc80..\udcff.
)";

// Names keep their own bytes, UTF-8 or not, as other tools print them.
std::string u8(const std::u16string& s) { return platform::toNative(s); }

// Length of the well-formed UTF-8 sequence at p[i], 0 when there is none.
size_t utf8Length(const std::string& p, size_t i) {
    // Callers advance by this length and treat 0 as a single stray byte, so they must handle 0
    // themselves or their loops would stand still.
    return size_t(utf::utf8Sequence(reinterpret_cast<const unsigned char*>(p.data()), i, p.size()).len);
}

#ifndef _WIN32
// The character set of the locale, as grep takes terms and writes messages in it:
// empty for UTF-8, and for plain ASCII (the C locale), where bytes pass as UTF-8.
const std::string& localeCharset() {
    // Worked out once, on the first call, and kept for the process. setlocale must have run before
    // that, because nl_langinfo reports the locale in force at that moment; main sets it before
    // reading any argument.
    static const std::string name = [] {
        const char* cs = nl_langinfo(CODESET);
        std::string n = cs ? cs : "";
        std::string up;
        // Upper-cased by hand for ASCII letters, so "utf-8" and "UTF-8" compare equal whatever the
        // locale's own case rules are.
        for (char c : n) up += char(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (up.empty() || up == "UTF-8" || up == "UTF8" || up == "ANSI_X3.4-1968" || up == "ASCII")
            return std::string();
        // A trial open: a set iconv does not know is reported as empty, so texts then pass
        // unconverted. The name is returned in its original spelling, since the upper-case copy
        // serves the comparison alone.
        iconv_t t = iconv_open("UTF-8", n.c_str());
        if (t == iconv_t(-1)) return std::string();
        iconv_close(t);
        return n;
    }();
    return name;
}

// Converts all of `in`; a sequence the converter refuses goes to `bad` (which
// appends what stands for it and says how many bytes it took).
template <class Bad>
std::string convertBytes(iconv_t t, const std::string& in, Bad bad) {
    std::string out;
    // The descriptor is reused from call to call, so it is first put back to its initial state;
    // otherwise a shift state left by the previous text would colour this one.
    iconv(t, nullptr, nullptr, nullptr, nullptr);
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        // iconv moves src and dst and lowers left and room itself. Each round yields at most 4096
        // bytes, which are appended before the result is examined, so what was converted ahead of
        // a bad sequence is kept.
        size_t r = iconv(t, &src, &left, &dst, &room);
        out.append(buf, size_t(dst - buf));
        // E2BIG means just that buf is full, and the next round continues with an empty one. Other
        // errors stop at the bytes src points to, which `bad` must account for. It has to return
        // at least 1, or the loop would not end; the min keeps left from wrapping below zero.
        if (r == size_t(-1) && errno != E2BIG) {
            size_t n = std::min(left, bad(out, src, left));
            src += n;
            left -= n;
            iconv(t, nullptr, nullptr, nullptr, nullptr);
        }
    }
    // With no input, iconv writes whatever returns the output to its initial shift state. Sets
    // without shift states add nothing here, while stateful ones would otherwise end in the middle
    // of a shift.
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(t, nullptr, nullptr, &dst, &room);
    out.append(buf, size_t(dst - buf));
    return out;
}
#endif

// A text argument (terms, conditions) in the locale's character set, as UTF-16.
std::u16string argText(const std::string& a) {
#ifndef _WIN32
    if (!localeCharset().empty()) {
        // One descriptor per thread, because a descriptor carries conversion state and cannot
        // serve two threads at once. If it cannot be opened, the argument is taken as UTF-8 below.
        thread_local iconv_t t = iconv_open("UTF-8", localeCharset().c_str());
        if (t != iconv_t(-1))
            return toU16(convertBytes(t, a, [](std::string& o, const char*, size_t) {
                o += "\xEF\xBF\xBD";  // U+FFFD for a byte the locale's set does not have
                // Skipping a single byte lets the conversion try again at the very next one, so
                // one bad byte costs one replacement character and not the text after it.
                return size_t(1);
            }));
    }
#endif
    // Reached when the locale is UTF-8 or ASCII, on Windows, where the arguments were already
    // turned into UTF-8, and when no converter could be opened.
    return toU16(a);
}

// Text for the user (messages, reasons, sizes, dates) in the locale's character
// set; bytes of a name that are not UTF-8 pass as they are.
std::string outBytes(const std::string& utf8) {
#ifndef _WIN32
    if (!localeCharset().empty()) {
        // Kept per thread because workers get here too, through the failure and result lines they
        // print.
        thread_local iconv_t t = iconv_open(localeCharset().c_str(), "UTF-8");
        if (t != iconv_t(-1))
            return convertBytes(t, utf8, [](std::string& o, const char* p, size_t left) {
                // Four bytes are the longest UTF-8 sequence, so this short copy is enough to tell
                // a whole character the target set lacks from a stray byte.
                const std::string rest(p, std::min<size_t>(left, 4));
                if (utf8Length(rest, 0) == 0) {
                    o += *p;  // a byte of a name
                    return size_t(1);
                }
                o += '?';  // a character the locale's set does not have
                // The whole character is skipped: a three-byte Chinese character missing from the
                // set becomes one '?', not three.
                return utf8Length(rest, 0);
            });
    }
#endif
    return utf8;
}
std::string outText(const std::u16string& s) { return outBytes(u8(s)); }

// The escapes JSON and quoted row paths share; false for any other byte.
bool appendCommonEscape(std::string& o, unsigned char c) {
    switch (c) {
        case '"': o += "\\\""; return true;
        case '\\': o += "\\\\"; return true;
        case '\n': o += "\\n"; return true;
        case '\r': o += "\\r"; return true;
        case '\t': o += "\\t"; return true;
        default: return false;
    }
}

// Gives the inside of a JSON string; the surrounding quotes are the caller's. Pass it the result
// of u8, not of outText, since JSON output stays UTF-8 whatever the locale.
std::string jsonEscape(const std::string& s) {
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        // Unsigned, because a plain char may be signed and the test for 0x80 and above would then
        // fail for bytes of Chinese text.
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c >= 0x80) {
            // A byte of a name that is not UTF-8: the lone surrogate U+DC00 + byte,
            // which keeps the JSON valid and the byte recoverable.
            size_t len = utf8Length(s, i);
            if (len == 0) {
                char b[8];
                std::snprintf(b, sizeof b, "\\udc%02x", c);
                o += b;
            } else {
                o.append(s, i, len);
                // The loop's own ++i adds the last step: for a three-byte character i moves by 2
                // here and by 1 there.
                i += len - 1;
            }
            continue;
        }
        if (appendCommonEscape(o, c)) continue;
        if (c < 0x20) {
            char b[8];
            std::snprintf(b, sizeof b, "\\u%04x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o;
}

// A path for a tab-separated row: as it is, or quoted with escapes when a
// control character would break the row (or it starts with a quote). A failure
// line also quotes a path holding "|", its field separator.
std::string rowPath(const std::string& p, bool quoteBar = false) {
    // Only a leading quote forces quoting, because that is how a reader recognises the quoted
    // form; a"b stays as it is. An empty path counts as plain.
    bool plain = p.empty() || p[0] != '"';
    // A backslash alone does not force quoting, so C:\a is printed unchanged, but once a path is
    // quoted for another reason its backslashes are doubled. Bytes from 0x80 up are left alone,
    // which keeps names in their own encoding.
    for (unsigned char c : p) plain = plain && c >= 0x20 && c != 0x7F && !(quoteBar && c == '|');
    if (plain) return p;
    std::string o = "\"";
    for (unsigned char c : p) {
        if (appendCommonEscape(o, c)) continue;
        if (c < 0x20 || c == 0x7F) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        } else {
            o += char(c);
        }
    }
    return o + "\"";
}

// Standard output: a failed write (a full disk, a closed pipe) ends the run.
std::atomic<bool> g_writeFailed{false};
// The error number of the first failed write. writeFailure tests it for EPIPE to decide whether a
// message is due.
std::atomic<int> g_writeErrno{0};
std::atomic<bool> g_interrupted{false};
// Points at the running search's stop flag, and is null outside the run. main clears it before the
// SearchRun is destroyed, so a late signal finds null and not a dead object. g_cacheBuild follows
// the same rule through CacheStopHook.
std::atomic<std::atomic<bool>*> g_stopFlag{nullptr};
std::atomic<FileCache*> g_cacheBuild{nullptr};

// Called after each row, so rows reach a reader at once and a broken output is noticed on the row
// it hits. The stream's error mark stays set after a failure, so later calls return false as well;
// callers may therefore ignore the result as long as a later call checks it.
bool checkOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return true;
    // Read before anything else can overwrite errno.
    int e = errno;
    // The exchange lets the first failure alone set the number; the following calls also fail, but
    // with an errno that may have nothing to do with the cause.
    if (!g_writeFailed.exchange(true)) g_writeErrno = e;
    if (auto* f = g_stopFlag.load()) f->store(true, std::memory_order_relaxed);
    return false;
}

// Drops the carriage return of each CR LF pair, so "a\r\nb" prints as "a\nb". A carriage return
// without a line feed stays.
std::string consoleText(const std::u16string& s) {
    std::string t = outText(s);
    std::string o;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == '\r' && i + 1 < t.size() && t[i + 1] == '\n') continue;
        o += t[i];
    }
    return o;
}

// Cache build and restore texts: the hint lines, progress and messages.
class CliCacheView : public CacheView {
public:
    // Where the hint lines go. main leaves standard output to them just when a cache build is the
    // whole job, and sends them to standard error when search results follow. Progress and
    // messages go to standard error either way.
    FILE* out = stdout;
    const FileCache* cache = nullptr;
    void showProgress(const std::u16string& t) override { std::fprintf(stderr, "%s\n", consoleText(t).c_str()); }
    void showMessage(const std::u16string& t) override {
        std::fprintf(stderr, "trawlet-find: %s\n", consoleText(t).c_str());
    }
    // Stored, not printed: the text appears when buildEnded or printHint asks for it, so a later
    // hint replaces an earlier one that was not shown.
    void setHint(const std::u16string& h) override { hint = h; }
    // A list that was not written is not "updated": the message said why.
    void buildEnded() override {
        if (!(cache && cache->saveFailed)) printHint();
    }
    void printHint() {
        std::u16string h = hint;
        for (size_t p; (p = h.find(u"\r\n")) != std::u16string::npos;) h.replace(p, 2, u"\n");
        std::fprintf(out, "%s\n", consoleText(h).c_str());
        // Standard output goes through checkOutput, so that a failed write is recorded and main
        // can return 2 after the build.
        if (out == stdout) checkOutput();
        else std::fflush(out);
    }
    std::u16string hint;
};

// reason|detail|path on standard error, the path quoted as in a row.
std::string failureLine(const Failure& f) {
    return consoleText(f.reason) + "|" + consoleText(f.detail) + "|" + rowPath(u8(f.path), true);
}

// `type` separates a failure reported as it happens ("failed") from the closing list
// ("failedList"), so a reader can avoid counting a file twice. The line break is included.
std::string jsonFailure(const char* type, const Failure& f) {
    return std::string("{\"type\":\"") + type + "\",\"reason\":\"" + jsonEscape(u8(f.reason)) + "\",\"detail\":\"" +
           jsonEscape(u8(f.detail)) + "\",\"path\":\"" + jsonEscape(u8(f.path)) + "\"}\n";
}

// A file time as ISO 8601 with the local offset ("2024-12-31T23:59:59+08:00"),
// whatever the locale's calendar, digits and separators; empty when unknown.
std::string isoDateTime(DateTime dt) {
    // Written as a negated "less than" so that a NaN is refused too. The bound, about 8,200 years
    // either side of day zero, keeps the integer arithmetic below and the year within range.
    if (dt == kUnknownDateTime || !(std::fabs(dt) < 3e6)) return {};
    // 25569 is the day number of 1970-01-01, so wall is the local clock time in seconds from
    // there. Rounding to milliseconds first keeps a value a hair below a full second from losing
    // that second. 25570.5 gives 129600, hence days 1 and secs 43200: noon on January 2. Negative
    // values round down, so wall -1 is day -1, second 86399.
    const int64_t wall = int64_t(std::floor(std::round((dt - 25569.0) * 86400000.0) / 1000.0));
    // Civil date of the days since 1970-01-01 (proleptic Gregorian).
    const int64_t days = (wall >= 0 ? wall : wall - 86399) / 86400, secs = wall - days * 86400;
    // Shifts the count to start at March 1 of year 0, then cuts it into eras of 400 years, 146097
    // days each. For 1970-01-01 days is 0, z is 719468, era 4, doe 135080 and yoe 369.
    const int64_t z = days + 719468, era = (z >= 0 ? z : z - 146096) / 146097;
    const int64_t doe = z - era * 146097, yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    // Years run from March here, which puts the leap day last and lets one formula cover the month
    // lengths. In the 1970-01-01 example doy is 306 and mp is 10, counted from March as 0.
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100), mp = (5 * doy + 2) / 153;
    // mp 0 to 9 are March to December, 10 and 11 January and February. With doy 306 and mp 10 this
    // gives day 1, month 1.
    const int day = int(doy - (153 * mp + 2) / 5 + 1), month = int(mp < 10 ? mp + 3 : mp - 9);
    // January and February still belong to the March-based year before, so they get one more: 369
    // + 1600 + 1 = 1970.
    const int year = int(yoe + era * 400 + (month <= 2));
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = int(secs / 3600);
    tm.tm_min = int(secs / 60 % 60);
    tm.tm_sec = int(secs % 60);
    char b[48];
    // Formatted before mktime is called, because mktime may normalise the fields of tm, and the
    // text must show the stored clock time.
    int n =
        std::snprintf(b, sizeof b, "%04d-%02d-%02dT%02d:%02d:%02d", year, month, day, tm.tm_hour, tm.tm_min, tm.tm_sec);
    // The zone's offset at that wall-clock time: what the C library makes of it as local time.
    tm.tm_isdst = -1;
    // With tm_isdst at -1 the C library itself decides whether summer time applied on that date.
    const std::time_t utc = std::mktime(&tm);
    if (utc != std::time_t(-1) && n > 0) {
        // wall counts the clock time as if it were UTC, so the difference is the zone's offset.
        // Clock time 08:00 on 1970-01-01 in a +8 zone gives 28800 - 0, written +08:00; an offset
        // of -12600 is written -03:30. If mktime fails, the text stays without an offset.
        const int64_t off = wall - int64_t(utc);
        const int64_t a = off < 0 ? -off : off;
        std::snprintf(b + n, sizeof b - size_t(n), "%c%02d:%02d", off < 0 ? '-' : '+', int(a / 3600), int(a / 60 % 60));
    }
    return b;
}

// Receives the run's callbacks and prints as they come. Workers call it concurrently, so m covers
// both the counters and the printing, which keeps lines whole; main sleeps on `ended` until
// endRunUI. The object must outlive the SearchRun built on it.
class CliView : public RunView {
public:
    bool json = false;
    FileCache* cache = nullptr;
    CliCacheView* cacheView = nullptr;
    bool fastCache = true;
    // False means there is no cache object to build with. True says the wait is over, not that the
    // list was saved; main looks at saveFailed for that. cacheView must be set whenever cache is.
    bool buildCacheAndWait() override {
        if (!cache) return false;
        if (!cache->cacheReady) {
            cache->GetAllFilesActExecute(fastCache, *cacheView);
            cache->waitBuild();
        }
        return true;
    }
    std::mutex m;
    std::condition_variable ended;
    // The condition main waits for. Since it is a stored flag, a run that ends before main begins
    // to wait is not missed.
    bool done = false;
    int32_t found = 0, total = 0;
    std::atomic<int32_t> searched{0};

    void showCurrent(const Tfileinfo&) override {}
    void addFailed(const Failure& f) override {
        std::lock_guard<std::mutex> l(m);
        if (json) {
            std::fputs(jsonFailure("failed", f).c_str(), stdout);
            checkOutput();
        } else {
            std::fprintf(stderr, "%s\n", failureLine(f).c_str());
        }
    }
    void addFound(const Tfileinfo& f) override {
        std::lock_guard<std::mutex> l(m);
        // Counting and printing happen under the same lock, so the numbers start at 1 and appear
        // in ascending order whichever worker found the file.
        ResultRow r = makeResultRow(++found, f);
        if (json) {
            std::printf(
                "{\"type\":\"found\",\"number\":%d,\"path\":\"%s\",\"size\":%lld,\"sizeText\":\"%s\",\"modified\":\"%"
                "s\",\"created\":\"%s\",\"modifiedIso\":\"%s\",\"createdIso\":\"%s\"}\n",
                found, jsonEscape(u8(f.filename)).c_str(), (long long)f.filesize, jsonEscape(u8(r.cells[2])).c_str(),
                jsonEscape(u8(r.cells[3])).c_str(), jsonEscape(u8(r.cells[4])).c_str(),
                isoDateTime(f.lastwritetime).c_str(), isoDateTime(f.createDateTime).c_str());
        } else {
            // The path goes through u8 and rowPath, so a name keeps its own bytes; size and dates
            // go through outText into the locale's character set.
            std::printf("%s\t%s\t%s\t%s\t%s\n", u8(r.cells[0]).c_str(), rowPath(u8(r.cells[1])).c_str(),
                        outText(r.cells[2]).c_str(), outText(r.cells[3]).c_str(), outText(r.cells[4]).c_str());
        }
        checkOutput();
    }
    // Once per file from every worker: no lock (the summary takes the run's own count).
    void showSearched(int32_t n) override { searched.store(n, std::memory_order_relaxed); }
    void showTotal(int32_t n) override {
        std::lock_guard<std::mutex> l(m);
        total = n;
    }
    void endRunUI() override {
        std::lock_guard<std::mutex> l(m);
        done = true;
        ended.notify_all();
    }
};

// Runs as a signal handler, so it is limited to atomic loads and stores. g_interrupted is set
// before the pointers are read: code that publishes a pointer and then checks g_interrupted
// therefore catches a signal arriving on either side of that step.
void onInterrupt(int) {
    g_interrupted.store(true);
    if (auto* f = g_stopFlag.load()) f->store(true, std::memory_order_relaxed);
    if (auto* c = g_cacheBuild.load()) c->requestStop();  // one atomic store
}

// A build the user stopped leaves the list as it was, like a stopped search.
struct CacheStopHook {
    explicit CacheStopHook(FileCache& c) {
        // Published first, checked second. In the opposite order a Ctrl-C between the two lines
        // would reach neither the build nor the check.
        g_cacheBuild = &c;
        if (g_interrupted) c.requestStop();
    }
    ~CacheStopHook() { g_cacheBuild = nullptr; }
};

#ifndef _WIN32
// Ctrl-C and SIGTERM stop the run, which then ends normally and cleans up; a
// closed pipe is a write error (EPIPE), not a death that leaves files behind.
void installSignalHandlers() {
    struct sigaction sa {};
    sa.sa_handler = onInterrupt;
    sa.sa_flags = SA_RESTART;  // a write in progress goes on; the workers see the flag
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}
#endif

// A closed pipe ends the run quietly; any other failed write is reported.
int writeFailure() {
    // The status is 2 for a closed pipe as well; just the message is left out.
    if (g_writeErrno != EPIPE)
        std::fprintf(stderr, "%s: %s\n", outBytes("trawlet-find: 写入标准输出失败 (write error)").c_str(),
                     std::strerror(g_writeErrno));
    return 2;
}

#ifdef _WIN32
// Ctrl-C, Ctrl-Break and closing the console stop the run as SIGINT does elsewhere.
BOOL WINAPI onConsoleCtrl(DWORD) {
    onInterrupt(0);
    // TRUE tells Windows the event was handled, so a Ctrl-C does not go on to the default handler,
    // which would end the process before the summary.
    return TRUE;
}

// argv holds the arguments in the ANSI code page, which loses Chinese on other
// systems; the wide command line, as UTF-8, is what the rest expects.
std::vector<std::string> utf8Arguments() {
    std::vector<std::string> out;
    int n = 0;
    LPWSTR* w = CommandLineToArgvW(GetCommandLineW(), &n);
    // On failure the list stays empty, and main then goes on with the argv it was given.
    if (!w) return out;
    for (int i = 0; i < n; ++i) out.push_back(platform::toUtf8(reinterpret_cast<const char16_t*>(w[i])));
    // The array comes from CommandLineToArgvW as one block that LocalFree releases; the strings
    // were copied into `out` before this.
    LocalFree(w);
    return out;
}
#endif

// Returns the exit status for bad input, so that main can report and leave in one statement.
int inputError(const std::u16string& msg) {
    std::fprintf(stderr, "trawlet-find: %s\n", consoleText(msg).c_str());
    return 2;
}

// ">A", "<B", "A><B" -> mode and bounds.
bool parseRange(const std::string& cond, int& mode, std::string& lo, std::string& hi) {
    // Looked for first, because "><5" also begins with '>' and would otherwise pass as "greater
    // than <5". Here it fails for its empty lower bound. "10><500" gives mode 2 with "10" and
    // "500".
    size_t between = cond.find("><");
    if (between != std::string::npos) {
        mode = 2;
        lo = cond.substr(0, between);
        hi = cond.substr(between + 2);
        return !lo.empty() && !hi.empty();
    }
    // Mode 0 fills lo alone and mode 1 hi alone. The other bound stays empty, which callers take
    // as absent. The bounds are still plain text: whether they are numbers or dates is for the
    // caller to check.
    if (cond.size() > 1 && cond[0] == '>') {
        mode = 0;
        lo = cond.substr(1);
        return true;
    }
    if (cond.size() > 1 && cond[0] == '<') {
        mode = 1;
        hi = cond.substr(1);
        return true;
    }
    return false;
}

}  // namespace

// Reads the options, handles the cache jobs, prepares and runs the search, then prints the summary
// and picks the exit status. Results and requested lists go to standard output, while the summary
// and diagnostics go to standard error.
int main(int argc, char** argv) {
    platform::keepFreedMemoryForReuse();
    std::setlocale(LC_ALL, "");
#ifdef _WIN32
    std::vector<std::string> wideArgs = utf8Arguments();
    // These pointers lead into the strings of wideArgs, which must therefore stay unchanged and
    // alive as long as argv is used.
    std::vector<char*> wideArgv;
    for (auto& a : wideArgs) wideArgv.push_back(a.data());
    wideArgv.push_back(nullptr);
    if (!wideArgs.empty()) {
        argc = int(wideArgs.size());
        argv = wideArgv.data();
    }
    // On Windows outBytes passes UTF-8 through unconverted, so the console has to be told to
    // expect it.
    SetConsoleOutputCP(CP_UTF8);
    SetConsoleCtrlHandler(onConsoleCtrl, TRUE);
#else
    // Installed before the options are read. A signal that comes before a build or run exists is
    // just noted in g_interrupted, and is acted on when one registers.
    installSignalHandlers();
#endif
    bool regex = false, ignoreCase = false, json = false, listFailed = false;
    bool useCache = false, fastCache = true, noTextCache = false, clearTextCache = false;
    std::string buildCache;
    int threads = 5;
    TypeChoice types;
    bool typesGiven = false;
    std::u16string nameText;
    std::vector<std::u16string> excludes;
    FilterOptions opt;
    std::vector<std::string> positional;

    // Takes the next argument as the value and moves i past it, hence the reference. That argument
    // is taken even when it starts with '-'. Without one the program exits with 2 from here.
    auto need = [&](int& i, const char* name) -> const char* {
        if (i + 1 >= argc) {
            std::fprintf(stderr, "trawlet-find: %s %s %s\n", outBytes("选项").c_str(), name,
                         outBytes("需要一个值 (option needs a value)").c_str());
            std::exit(2);
        }
        return argv[++i];
    };
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // A lone "-" and an empty argument count as positional, as does everything after "--".
        if (optionsEnded || a.empty() || a[0] != '-' || a == "-") {
            positional.push_back(a);
            continue;
        }
        if (a == "--") {
            optionsEnded = true;
            continue;
        }
        std::string val;
        size_t eq = a.find('=');
        // Only long options are split, at the first '=': "--name=a=b" gives the option --name and
        // the value "a=b".
        bool hasVal = a.rfind("--", 0) == 0 && eq != std::string::npos;
        if (hasVal) {
            val = a.substr(eq + 1);
            a = a.substr(0, eq);
        }
        auto value = [&](const char* name) { return hasVal ? val : std::string(need(i, name)); };
        // Options without a value must be listed here; one that is missing would accept
        // "--option=x" and silently ignore the x.
        if (hasVal && (a == "--help" || a == "--version" || a == "--regex" || a == "--ignore-case" || a == "--json" ||
                       a == "--failed" || a == "--use-cache" || a == "--no-text-cache" || a == "--clear-text-cache" ||
                       a == "--skip-hidden"))
            return inputError(u"选项 " + toU16(a) + u" 不带值 (option takes no value): " + argText(val));
        if (a == "-h" || a == "--help") {
            std::fputs(outBytes(kHelp).c_str(), stdout);
            return checkOutput() ? 0 : writeFailure();
        } else if (a == "--version") {
            std::printf("trawlet-find %s\n", TRAWLET_VERSION);
            return checkOutput() ? 0 : writeFailure();
        } else if (a == "-e" || a == "--regex") regex = true;
        else if (a == "-i" || a == "--ignore-case") ignoreCase = true;
        else if (a == "-j" || a == "--threads") {
            std::string v = value("--threads");
            if (v != "1" && v != "5") return inputError(u"线程数只能是 1 或 5 (--threads 1|5)");
            threads = v == "1" ? 1 : 5;
        } else if (a.rfind("-j", 0) == 0 && a.size() == 3 && (a[2] == '1' || a[2] == '5')) {
            threads = a[2] - '0';
        } else if (a == "--types") {
            typesGiven = true;
            std::string v = value("--types");
            // Blank items are skipped, so "doc,,pdf" is accepted. Marks are only added, so a
            // second --types widens the first.
            for (const auto& t : splitDelimited(argText(v), u',')) {
                std::u16string k = trimText(t);
                int idx = documentTypeByName(k);
                if (idx < 0 && !k.empty()) {
                    std::u16string names;
                    // The names offered in the message come from the type table, each without the
                    // first character of its extension, so they stay in step with it.
                    for (const auto& d : kDocumentTypes)
                        names += (names.empty() ? u"" : u",") + std::u16string(d.extension.substr(1));
                    return inputError(u"未知的文件类型: " + k + u" (" + names + u")");
                }
                if (idx >= 0) types.checked[idx] = true;
            }
        } else if (a == "--ext") {
            types.custom = true;
            types.customText = argText(value("--ext"));
        } else if (a == "--name") nameText = platform::fromNative(value("--name"));  // names are bytes
        else if (a == "--exclude") {
            // Trailing slashes are cut, so "dir//" and "dir" mean the same folder; the size test
            // keeps a bare "/" intact.
            std::string v = value("--exclude");
            while (v.size() > 1 && v.back() == '/') v.pop_back();
            excludes.push_back(platform::fromNative(v));
        } else if (a == "--skip-hidden") opt.noHiddenFiles = true;
        else if (a == "--size") {
            std::string v = value("--size"), lo, hi;
            int mode;
            double l = 0, h = 0;
            // parseRange has to come first: mode, lo and hi mean something only after it succeeds,
            // and an absent bound is then skipped and stays 0.
            if (!parseRange(v, mode, lo, hi) || (!lo.empty() && !parseDecimal(argText(lo), l)) ||
                (!hi.empty() && !parseDecimal(argText(hi), h)))
                return inputError(u"大小条件格式错误: " + argText(v) + u" (\">100\", \"<2048\", \"10><500\", KB)");
            opt.sizeCheck = true;
            // parseRange's mode doubles as the filter's choice: 0 greater than, 1 less than, 2
            // between. ">100" sets index 0 and the first bound 100.
            opt.sizeBoxIndex = mode;
            opt.sizeEdit1 = l;
            opt.sizeEdit2 = h;
        } else if (a == "--modified" || a == "--created") {
            // Both date options share this branch; `a` still holds the option's name and decides
            // below which set of fields is filled.
            std::string v = value(a.c_str()), lo, hi;
            int mode;
            DateTime l = 0, h = 0;
            bool lowTime = false, highTime = false;
            // A day the month lacks (2024-02-30) is no date: refused like any text that is none.
            if (!parseRange(v, mode, lo, hi) || (!lo.empty() && !parseDateTime(argText(lo), l, lowTime)) ||
                (!hi.empty() && !parseDateTime(argText(hi), h, highTime)))
                return inputError(u"日期条件格式错误: " + argText(v) +
                                  u" (\">2024-01-01\", \"<2024-06-30 12:00\", \"2024-01-01><2024-12-31\")");
            if (a == "--modified") {
                opt.dateCheck = true;
                opt.dateBoxIndex = mode;
                opt.dateEdit1 = l;
                opt.dateEdit2 = h;
                // Tells the filter whether the end was given with a time of day, which is what
                // separates "<2024-06-30" from "<2024-06-30 12:00".
                opt.dateEdit2HasTime = highTime;
            } else {
                opt.createDateCheck = true;
                opt.createDateBoxIndex = mode;
                opt.createDateEdit1 = l;
                opt.createDateEdit2 = h;
                opt.createDateEdit2HasTime = highTime;
            }
        } else if (a == "--json") json = true;
        else if (a == "--failed") listFailed = true;
        else if (a == "--build-cache") {
            buildCache = value("--build-cache");
            if (buildCache != "fast" && buildCache != "precise")
                return inputError(u"缓存建立方式只能是 fast 或 precise (--build-cache fast|precise)");
            // Also used without --build-cache: view.fastCache passes it on when the search itself
            // has to build the list.
            fastCache = buildCache == "fast";
        } else if (a == "--use-cache") useCache = true;
        else if (a == "--no-text-cache") noTextCache = true;
        else if (a == "--clear-text-cache") clearTextCache = true;
        else {
            std::fprintf(stderr, "trawlet-find: %s %s (unknown option); see --help\n", outBytes("未知选项").c_str(),
                         a.c_str());
            return 2;
        }
    }
    // Handled after the loop, so the position of the option among the others makes no difference.
    // The current settings are copied and just `enabled` is changed.
    if (noTextCache) {
        textcache::Settings ts = textcache::settings();
        ts.enabled = false;
        textcache::configure(ts);
    }
    if (clearTextCache) {
        if (!textcache::clear()) {
            std::fprintf(stderr, "trawlet-find: %s\n",
                         consoleText(u"文本缓存未能全部清空 (the text cache could not be emptied)").c_str());
            return 2;
        }
        if (positional.empty()) return 0;
    }
    FileCache fileCache;
    CliCacheView cacheView;
    cacheView.cache = &fileCache;
    // Declared after fileCache and so destroyed before it: the global pointer is cleared while the
    // cache still exists.
    CacheStopHook cacheStopHook(fileCache);
    if (!buildCache.empty()) {
        // Only the cache is wanted: its texts go to standard output.
        if (positional.empty()) cacheView.out = stdout;
        else cacheView.out = stderr;
        fileCache.GetAllFilesActExecute(fastCache, cacheView);
        // saveFailed and the stop flags are looked at after this wait, when the build is over.
        fileCache.waitBuild();
        // Checked before the interruption, so a failed write gives 2 even if Ctrl-C was pressed as
        // well.
        if (g_writeFailed) return writeFailure();
        if (g_interrupted) {
            // A stop that came after the list was written leaves the new one.
            if (fileCache.saveFailed)
                std::fprintf(
                    stderr, "trawlet-find: %s\n",
                    consoleText(u"文件缓存的建立已停止，原来的列表不变 (cache build stopped, the old list is kept)")
                        .c_str());
            return 130;
        }
        // With a text and paths the search goes ahead even if the list was not saved; the failure
        // then shows in the exit status at the end.
        if (positional.empty()) return fileCache.saveFailed ? 2 : 0;
    } else if (useCache) {
        cacheView.out = stderr;
        fileCache.restoreCache(cacheView);
        cacheView.printHint();
    }
    // From here standard output belongs to the results. A build started during the search, through
    // buildCacheAndWait, reports to standard error.
    cacheView.out = stderr;

    if (!typesGiven)
        for (bool& c : types.checked) c = true;

    RunInput input;
    // A missing text or missing paths are handed on empty; the verdict on the whole input is
    // prepareRun's, tested through ok().
    input.searchText = positional.empty() ? std::u16string() : argText(positional[0]);
    input.useRegex = regex;
    input.caseSensitive = !ignoreCase;
    input.workers = threads;
    // Each argument is one path, a folder or a file; its bytes are kept even when they are not UTF-8.
    for (size_t i = 1; i < positional.size(); ++i) input.paths.push_back(platform::fromNative(positional[i]));
    input.types = types;
    input.nameText = nameText;
    input.filters = opt;
    input.excludeList = excludes;
    input.useCache = useCache;
    PreparedRun prepared = prepareRun(input);
    if (!prepared.ok()) return inputError(problemText(prepared));
    RunRequest req = std::move(prepared.request);
    if (useCache)
        req.selectFromCache = [&fileCache](const std::vector<std::u16string>& roots,
                                           const std::vector<std::u16string>& exclude, const std::u16string& pattern,
                                           const std::vector<std::u16string>&, const FileCallback& add) {
            // fileCache is captured by reference, which holds because it is declared in main and
            // outlives the run.
            fileCache.selectFromCache(roots, exclude, pattern, add);
        };

    CliView view;
    view.json = json;
    view.cache = &fileCache;
    view.cacheView = &cacheView;
    view.fastCache = fastCache;
    uint32_t startTick = platform::tickCount();
    int32_t found, total, searched;
    bool libraryFailed = false;
    std::vector<Failure> failed;
    {
        // The inner block ends the run's life before the summary is printed, while view, declared
        // outside, is still there for callbacks.
        SearchRun run(view);
        run.start(std::move(req));
        g_stopFlag = &run.searchStopped;
        // Repeats the stop for a signal or write failure that came before g_stopFlag was set, when
        // the handler had no flag to reach.
        if (g_interrupted || g_writeFailed) run.requestStop();
        {
            std::unique_lock<std::mutex> l(view.m);
            // The wait releases m while sleeping, so callbacks can lock it. The block then gives
            // it up before waitIdle, for workers that may still need it.
            view.ended.wait(l, [&] { return view.done; });
        }
        run.waitIdle();
        g_stopFlag = nullptr;
        // Copied out, as the run is gone after this block but the list is needed for printing and
        // for the exit status.
        failed = run.failedList();
        libraryFailed = run.libraryFailed;
        // Workers hand their counts over in any order; the run's own count is final.
        searched = run.searchedCount.load();
        std::lock_guard<std::mutex> l(view.m);
        found = view.found;
        total = view.total;
    }
    // Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32.
    uint32_t elapsed = platform::tickCount() - startTick;
    const std::u16string cacheNote = textcache::takeNote();
    if (!cacheNote.empty()) std::fprintf(stderr, "trawlet-find: %s\n", consoleText(cacheNote).c_str());
    if (listFailed && !failed.empty() && json) {
        // Standard output stays JSON lines: the list as objects of their own type.
        for (const auto& f : failed) std::fputs(jsonFailure("failedList", f).c_str(), stdout);
        // The result can be ignored, because the stream keeps its error and the check after the
        // summary sees it.
        checkOutput();
    } else if (listFailed && !failed.empty()) {
        std::printf("%s: %zu\n", outBytes("失败的文件 (failed files)").c_str(), failed.size());
        for (const auto& f : failed)
            std::printf("%s\t%s\t%s\n", outText(f.reason).c_str(), outText(f.detail).c_str(),
                        rowPath(u8(f.path)).c_str());
        checkOutput();
    }
    std::fprintf(stderr, "%s\n",
                 outBytes("找到 " + std::to_string(found) + "  总 " + std::to_string(total) + "  已搜索 " +
                          std::to_string(searched) + "  失败 " + std::to_string(failed.size()) + "  用时 " +
                          u8(formatElapsed(elapsed)))
                     .c_str());
    // The order of these tests fixes the status: a failed write, then the library, then an
    // interruption. A stopped run thus returns 130 even when some files failed, and the found or
    // not found answer comes last.
    if (!checkOutput()) return writeFailure();
    if (libraryFailed) {
        std::fprintf(stderr, "trawlet-find: %s\n",
                     consoleText(kLibraryLoadFailed + std::u16string(u"部分文件未能读取 (files went unread)")).c_str());
        return 2;
    }
    if (g_interrupted) return 130;  // a cache build it stopped saved nothing, as meant
    if (fileCache.saveFailed) return 2;
    // Like grep: a file that could not be read makes the answer incomplete.
    bool unreadable = false;
    // Empty files are listed as failures, but nothing in them was missed, so they leave the answer
    // complete. One failure of any other kind gives 2, even when matches were found.
    for (const auto& f : failed)
        if (!f.is(kFailEmptyFile) && !f.is(kFailEmptyTxt)) unreadable = true;
    if (unreadable) return 2;
    return found > 0 ? 0 : 1;
}
