// Extraction dispatch: one text and one failure text per file.
#pragma once
#include <atomic>
#include <cstdint>
#include <string>

#include "shared/doc2str.h"
#include "extract/failure.h"
#include "extract/readers.h"
#include "extract/textcache/text_cache.h"

namespace trawlet {

// Entry points of doc2str, slot n = library instance n (0: the program's own
// binding, 1..5: the workers' private copies).
extern std::atomic<doc2str_fn> docEntries[6];

// Failures shared by the readers.
inline constexpr FailureKind kFailEmptyTxt{u"未获取到文本。", u"也许是该文件无文本内容"};
inline constexpr FailureKind kFailOpenTxt{u"提示：文件打开错误。", u""};
// kFailOpenTxt with the system's reason for the call that has just failed (no permission, ...).
Failure openTxtFailure(const std::u16string& fileName);
inline constexpr FailureKind kFailDoc{u"未获取到文件内容。",
                                      u"可能是文档损坏、有密码、文档为空，或者是不支持的老版本WORD格式。"};
// The same reason where the cause is known: a Word file locked by a password, a file that is no Word file.
inline constexpr FailureKind kFailDocLocked{u"未获取到文件内容。", u"文档有密码保护"};
inline constexpr FailureKind kFailDocNotWord{u"未获取到文件内容。",
                                             u"文件内容不是Word文档（已损坏，或扩展名与内容不符）"};
inline constexpr FailureKind kFailEmptyFile{u"提示：文件为空。", u"文件大小为0字节"};
// Reasons whose detail is the system's or the error's own message.
inline constexpr const char16_t* kFailOpen = u"无法打开文件。";
// An error that escaped a reader or the test; the file is reported, the run goes on.
inline constexpr const char16_t* kFailUnexpected = u"处理文件时出错。";

// A worker's library copy could not be made or loaded; the reason follows.
inline constexpr const char16_t* kLibraryLoadFailed = u"无法加载文档库副本: ";

// Whether the file is read through doc2str: a legacy Word file, also one named ".docx".
bool needsDocLibrary(const std::u16string& fileName);
// keptLookedUp: the caller has just asked the text cache (GetKeptText) and it had nothing.
void GetFileText(const std::u16string& fileName, uint8_t instance, Failure& fail, std::u16string& text,
                 bool keptLookedUp = false);
// The text (or failure) the text cache keeps for this very version of the
// document, without reading it; false when there is none.
bool GetKeptText(const std::u16string& fileName, Failure& fail, std::u16string& text);
// The same with the text left in UTF-8, as it is kept; a text the test rules out
// on its byte pairs is left packed (kept.ruledOut). seen: the file's stamp from
// the walk that listed it, instead of a fresh look.
bool GetKeptText(const std::u16string& fileName, textcache::KeptText& kept, const textcache::PairsTest* test = nullptr,
                 const platform::FileStamp* seen = nullptr);
void GetTxtText(const std::u16string& fileName, Failure& fail, std::u16string& text);
// At most the first maxBytes of a plain-text file, decoded as the whole file would be
// (as far as its head shows); true when the file was longer and its text is cut.
bool GetTxtTextHead(const std::u16string& fileName, uint64_t maxBytes, Failure& fail, std::u16string& text);
// reportName: the path that the failure names.
void GetDocText(const std::u16string& fileName, doc2str_fn entry, const std::u16string& reportName, Failure& fail,
                std::u16string& text);

// Strict RFC 3629 well-formedness.
bool isStrictUtf8(const char* data, size_t size);

// Whether a text without a mark is read as UTF-8: its non-ASCII bytes are counted
// as in well-formed sequences or not, a piece at a time (a piece that is not the
// last ends where a sequence starts). A text with a few bad bytes (a stray byte,
// one line in another encoding, a cut character) is still UTF-8, its bad bytes
// U+FFFD; text in a legacy code page has more than half of them bad.
struct Utf8Tally {
    uint64_t valid = 0, invalid = 0;
    bool cut = false;  // the text ends in a character cut short, not counted
    // last: the end of the text.
    void add(const char* data, size_t size, bool last);
    // At most one bad byte in four of the non-ASCII ones; without a well-formed
    // sequence, none (a last byte é of Latin-1 is no cut UTF-8 character).
    bool readAsUtf8() const { return valid > 0 ? invalid * 3 <= valid : invalid == 0 && !cut; }
};
bool readsAsUtf8(const char* data, size_t size);
// Plain-text decoding of a file's bytes (byte-order marks, UTF-8, legacy code page)
// and the CR LF line normalisation.
std::u16string decodePlainText(const std::string& bytes, int legacyCodePage);
std::u16string normaliseLineEnds(std::u16string_view s);
// Unmarked UTF-16 judged on the first kUtf16SniffBytes of a file of totalSize
// bytes: +1 big-endian, -1 little-endian, 0 not UTF-16. Text with ASCII in it shows
// by its NUL bytes; Chinese or Japanese little-endian text by its characters.
inline constexpr size_t kUtf16SniffBytes = 1 << 16;
int unmarkedUtf16(const char* head, size_t headSize, uint64_t totalSize);

}  // namespace trawlet
