// Huge, odd and special files named as documents: files of zeros and files
// whose first bytes look right but whose body is a gigabyte of zeros (sparse,
// so they take no disk space), FIFOs and links to /dev/zero. Each is read in a
// child process by the program's dispatch or by the library's entry; the
// child's peak memory must stay far below the file's size, and a FIFO must not
// block. A stop raised before a large valid-looking file is read cuts it short.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "extract/FindText.h"
#include "shared/doc2str.h"
#include "own_runtime_dir.h"
#include "platform/platform.h"
#include "extract/readers.h"

using namespace trawlet;
namespace fs = std::filesystem;

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define TRAWLET_CLANG_SANITIZED 1
#endif
#endif
#ifndef TRAWLET_CLANG_SANITIZED
#define TRAWLET_CLANG_SANITIZED 0
#endif

namespace {

const bool kOwnTempFolder = testutil::useOwnRuntimeFolder("trawlet-odd-files");

constexpr uint64_t kGiB = uint64_t(1) << 30;
// Far below the gigabyte files, well above what a reader needs for them.
constexpr long kMaxChildRssMb = 256;

struct Folder {
    fs::path root = fs::temp_directory_path() / ("trawlet-odd-" + std::to_string(::getpid()));
    Folder() { fs::create_directories(root); }
    ~Folder() { fs::remove_all(root); }
};

// A sparse file of `size` bytes starting with `head`.
void sparseFile(const fs::path& p, const std::string& head, uint64_t size) {
    { std::ofstream(p, std::ios::binary) << head; }
    fs::resize_file(p, size);
}

void put(std::string& s, size_t at, const std::string& bytes) {
    if (s.size() < at + bytes.size()) s.resize(at + bytes.size(), '\0');
    s.replace(at, bytes.size(), bytes);
}
std::string le16(uint32_t v) { return {char(v & 0xFF), char((v >> 8) & 0xFF)}; }
std::string le32(uint32_t v) { return le16(v & 0xFFFF) + le16(v >> 16); }

const std::string kCompoundSignature = "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1";

// A version 4 compound file (4096-byte sectors) whose one stream, named
// `stream`, fills `streamBytes` after the header, the sector table and the
// directory; only those are written, the stream itself stays a hole.
void bigCompoundFile(const fs::path& p, const std::u16string& stream, uint64_t streamBytes) {
    const uint32_t sector = 4096, perSector = sector / 4;
    const uint32_t streamSectors = uint32_t(streamBytes / sector);
    uint32_t fatSectors = 1;
    while (uint64_t(fatSectors) * perSector < uint64_t(fatSectors) + 1 + streamSectors) ++fatSectors;
    ASSERT_LE(fatSectors, 109u) << "the header holds the whole table list";
    const uint32_t dirSector = fatSectors, first = fatSectors + 1;
    std::string h(sector, '\0');
    put(h, 0, kCompoundSignature);
    put(h, 0x18, le16(0x3E) + le16(4) + le16(0xFFFE) + le16(12) + le16(6));
    put(h, 0x2C, le32(fatSectors) + le32(dirSector));
    put(h, 0x38, le32(4096) + le32(0xFFFFFFFE) + le32(0) + le32(0xFFFFFFFE) + le32(0));
    for (uint32_t i = 0; i < 109; ++i) put(h, 0x4C + 4 * i, le32(i < fatSectors ? i : 0xFFFFFFFF));
    std::string fat(size_t(fatSectors) * sector, '\xFF');
    for (uint32_t i = 0; i < fatSectors; ++i) put(fat, 4 * i, le32(0xFFFFFFFD));
    put(fat, 4 * dirSector, le32(0xFFFFFFFE));
    for (uint32_t i = 0; i < streamSectors; ++i)
        put(fat, 4 * (first + i), le32(i + 1 < streamSectors ? first + i + 1 : 0xFFFFFFFE));
    std::string dir(sector, '\0');
    auto entry = [&](size_t at, const std::u16string& name, uint8_t type, uint32_t child, uint32_t start,
                     uint64_t size) {
        for (size_t k = 0; k < name.size(); ++k) put(dir, at + 2 * k, le16(name[k]));
        put(dir, at + 0x40, le16(uint32_t(2 * (name.size() + 1))));
        dir[at + 0x42] = char(type);
        put(dir, at + 0x44, le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(child));
        put(dir, at + 0x74, le32(start) + le32(uint32_t(size)) + le32(uint32_t(size >> 32)));
    };
    entry(0, u"Root Entry", 5, 1, 0xFFFFFFFE, 0);
    entry(128, stream, 2, 0xFFFFFFFF, first, streamBytes);
    for (size_t at = 256; at < sector; at += 128)
        put(dir, at + 0x44, le32(0xFFFFFFFF) + le32(0xFFFFFFFF) + le32(0xFFFFFFFF));
    sparseFile(p, h + fat + dir, uint64_t(first + streamSectors + 1) * sector);
}

// A zip package whose one entry `name` is stored uncompressed and `size` bytes
// long (a hole in the file), with a true central directory at the end.
void bigZip(const fs::path& p, const std::string& name, uint32_t size) {
    std::string local = le32(0x04034b50) + le16(20) + le16(0) + le16(0) + le32(0) + le32(0) + le32(size) + le32(size) +
                        le16(uint32_t(name.size())) + le16(0) + name;
    const uint64_t dirAt = local.size() + uint64_t(size);
    std::string central = le32(0x02014b50) + le16(20) + le16(20) + le16(0) + le16(0) + le32(0) + le32(0) + le32(size) +
                          le32(size) + le16(uint32_t(name.size())) + le16(0) + le16(0) + le16(0) + le16(0) + le32(0) +
                          le32(0) + name;
    std::string end = le32(0x06054b50) + le16(0) + le16(0) + le16(1) + le16(1) + le32(uint32_t(central.size())) +
                      le32(uint32_t(dirAt)) + le16(0);
    sparseFile(p, local, dirAt);
    std::fstream f(p, std::ios::binary | std::ios::in | std::ios::out);
    f.seekp(std::streamoff(dirAt));
    f << central << end;
}

doc2str_fn libraryEntry() {
    static void* handle = dlopen(QUILLON_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    return handle ? reinterpret_cast<doc2str_fn>(dlsym(handle, "doc2str")) : nullptr;
}

enum class Via { Program, Library };

struct ChildResult {
    std::string outcome;  // what the reader gave, or how the child ended
    long peakRssMb = 0;
};

// Reads the file in a child process: the program's dispatch gives
// "failed: <failure text>", "text" or "exception: ..."; the library "empty" or "text".
ChildResult readInChild(const fs::path& file, Via via) {
    int fds[2];
    if (pipe(fds) != 0) return {"no pipe"};
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        alarm(30);  // a blocked open or read ends the child: reported as a hang
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !TRAWLET_CLANG_SANITIZED
        // A reader that never stops reading must not take the machine's memory
        // with it (the sanitizers reserve address space beyond any such limit).
        rlimit rl{};
        rl.rlim_cur = rl.rlim_max = rlim_t(3) * kGiB;
        setrlimit(RLIMIT_AS, &rl);
#endif
        std::string out;
        const std::u16string name = platform::fromNative(file.string());
        if (via == Via::Program) {
            docEntries[0] = libraryEntry();
            try {
                trawlet::Failure fail;
                std::u16string text;
                GetFileText(name, 0, fail, text);
                out = !fail.empty() ? "failed: " + platform::toUtf8(fail.text()) : text.empty() ? "nothing" : "text";
            } catch (const std::exception& e) {
                out = std::string("exception: ") + e.what();
            }
        } else {
            quillon_string r = nullptr;
            libraryEntry()(&r, name.c_str());
            out = quillon_string_units(r) ? "text" : "empty";
            quillon_free_string(r);
        }
        (void)!write(fds[1], out.data(), out.size());
        _exit(0);
    }
    close(fds[1]);
    ChildResult res;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) res.outcome.append(buf, size_t(n));
    close(fds[0]);
    int status = 0;
    rusage use{};
    wait4(pid, &status, 0, &use);
    res.peakRssMb = use.ru_maxrss / 1024;
    if (WIFSIGNALED(status))
        res.outcome = WTERMSIG(status) == SIGALRM ? "hang" : std::string("signal ") + strsignal(WTERMSIG(status));
    return res;
}

bool startsWith(const std::string& s, const std::string& prefix) { return s.compare(0, prefix.size(), prefix) == 0; }

}  // namespace

// Files of zeros, and files whose first bytes are a compound-file or zip
// signature followed by zeros, are refused without being read whole.
TEST(OddFiles, HugeHopelessFilesAreRefusedWithBoundedMemory) {
    ASSERT_TRUE(kOwnTempFolder);
    ASSERT_NE(libraryEntry(), nullptr) << dlerror();
    Folder fx;
    const std::string compoundHead =
        kCompoundSignature + std::string(16, '\0') + le16(0x3E) + le16(3) + le16(0xFFFE) + le16(9) + le16(6);
    struct Case {
        const char* name;
        std::string head;
        bool programOnly;  // the library reads no WPS files
    } cases[] = {
        {"zeros.doc", "", false},
        {"zeros.docx", "", false},
        {"zeros.xls", "", false},
        {"zeros.xlsx", "", false},
        {"zeros.wps", "", true},
        {"compound.doc", compoundHead, false},
        {"compound.xls", compoundHead, false},
        {"zip.docx", "PK\x03\x04", false},
        {"zip.xlsx", "PK\x03\x04", false},
    };
    for (Via via : {Via::Program, Via::Library}) {
        for (const Case& c : cases) {
            if (c.programOnly && via == Via::Library) continue;
            const fs::path p = fx.root / c.name;
            sparseFile(p, c.head, kGiB);
            ChildResult r = readInChild(p, via);
            const std::string label = std::string(c.name) + (via == Via::Program ? " (program)" : " (library)");
            if (via == Via::Program)
                EXPECT_TRUE(startsWith(r.outcome, "failed: ") || startsWith(r.outcome, "exception: "))
                    << label << ": " << r.outcome;
            else EXPECT_EQ(r.outcome, "empty") << label;
            EXPECT_LT(r.peakRssMb, kMaxChildRssMb) << label;
            fs::remove(p);
        }
    }
}

// A FIFO would block an open or a read for ever, a link to /dev/zero never
// ends: both are refused as the file's failure, in the program and the library.
TEST(OddFiles, FifosAndDevicesNamedAsDocumentsAreRefused) {
    ASSERT_TRUE(kOwnTempFolder);
    ASSERT_NE(libraryEntry(), nullptr) << dlerror();
    Folder fx;
    for (const char* ext : {".doc", ".docx", ".xls", ".xlsx", ".wps", ".txt"}) {
        const fs::path fifo = fx.root / (std::string("fifo") + ext);
        const fs::path zero = fx.root / (std::string("zero") + ext);
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        fs::create_symlink("/dev/zero", zero);
        for (const fs::path& p : {fifo, zero}) {
            for (Via via : {Via::Program, Via::Library}) {
                if (via == Via::Library && (std::string(ext) == ".wps" || std::string(ext) == ".txt")) continue;
                ChildResult r = readInChild(p, via);
                const std::string label = p.filename().string() + (via == Via::Program ? " (program)" : " (library)");
                if (via == Via::Program)
                    EXPECT_TRUE(startsWith(r.outcome, "failed: ") || startsWith(r.outcome, "exception: "))
                        << label << ": " << r.outcome;
                else EXPECT_EQ(r.outcome, "empty") << label;
                EXPECT_LT(r.peakRssMb, kMaxChildRssMb) << label;
            }
        }
    }
}

// Large files that look like real documents are read a piece at a time and
// the run's stop flag is looked at between pieces: raised, it ends the read.
TEST(OddFiles, StopEndsTheReadingOfLargeValidLookingFiles) {
    ASSERT_TRUE(kOwnTempFolder);
    Folder fx;
    const uint64_t big = uint64_t(200) << 20;  // under the readers' 256 MB limit: read, not refused
    bigCompoundFile(fx.root / "big.xls", u"Workbook", big);
    bigCompoundFile(fx.root / "big.wps", u"WordDocument", big);  // copied for the office suite
    bigZip(fx.root / "big.docx", "word/document.xml", uint32_t(big));
    bigZip(fx.root / "big.xlsx", "_rels/.rels", uint32_t(big));
    std::atomic<bool> stop{true};
    readerStopFlag = &stop;
    for (const char* name : {"big.xls", "big.docx", "big.xlsx", "big.wps"}) {
        trawlet::Failure fail;
        std::u16string text;
        EXPECT_THROW(GetFileText(platform::fromNative((fx.root / name).string()), 0, fail, text), ReaderStopped)
            << name << ": " << platform::toUtf8(fail.text());
    }
    readerStopFlag = nullptr;
}
