// The library's entry routine and the reader of legacy Word documents.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/cfb/cfb.h"
#include "shared/doc2str.h"
#include "u_OfficeCommon.h"
#include "u_WideStrings.h"

// Gives the document's text to *result as the contract describes: the text on
// success, the empty string on any failure, *result untouched for an
// extension no reader handles. Never throws.
void convertDocument(const std::u16string& fileName, quillon_string* result);

// Which reader an extension selects (lower-cased, with its dot).
enum class TDocumentKind { None, WordBinary, WordXml, ExcelBinary, ExcelXml };
TDocumentKind documentKindOf(const std::u16string& fileName);

// Turns the control marks and fields of a decoded Word body text into plain text.
class TWordTextMapper {
public:
    std::u16string map(const std::u16string& text);

    // The same mapping over text given in parts: begin, feed each part in
    // order, finish; the result is appended to `out`.
    void begin(std::u16string& out, size_t expected);
    void feed(const char16_t* text, size_t n, std::u16string& out);
    void finish(std::u16string& out);

private:
    void step(char16_t ch, bool last, char16_t& next, std::u16string& out);
    // Adds a mapped character's text to the open field or else to `out`.
    void emit(std::u16string& out, const char16_t* s, size_t n);
    std::u16string fieldEnd();
    void flush(std::u16string& out);

    std::u16string pending_;  // the field being read, from its begin mark
    int32_t count_ = 0;
    char16_t ch_ = 0;  // the last character fed, mapped once its successor is known
    bool held_ = false;
};

// Code page of 8-bit text from the document's language (0 = system ANSI).
int wordCodePage(uint16_t lid, uint16_t lidFE, bool farEast);
// Layout class from the first two words of the main stream: 0, 2, 5, 6, 7 or 8.
int wordLayoutClass(uint16_t wIdent, uint16_t nFib);

// A stream's bytes as runs of a larger image, read without joining them.
class TByteRuns {
public:
    TByteRuns() = default;
    explicit TByteRuns(std::string_view whole) { add(whole); }
    // A stream's runs as they lie in a compound file, read when copied.
    TByteRuns(const cfb::CompoundFile& file, const std::vector<cfb::CompoundFile::Extent>& extents);
    void add(std::string_view run);
    uint64_t size() const { return size_; }
    // Copies n bytes from offset off; off + n must not pass size().
    void copy(uint64_t off, size_t n, char* to) const;

private:
    struct Run {
        const char* data;  // in memory, or null: at `offset` in the file
        uint64_t offset;
        uint64_t size;
    };
    const cfb::CompoundFile* file_ = nullptr;
    std::vector<Run> runs_;
    std::vector<uint64_t> starts_;
    uint64_t size_ = 0;
};

struct TPCD {
    uint8_t flags = 0;
    uint8_t fn = 0;
    uint32_t fc = 0;
    uint16_t prm = 0;
};

class TWordBaseDocument {
public:
    enum Option : uint8_t { ReadText = 1, ReadMacros = 2, ReadSummary = 8 };

    explicit TWordBaseDocument(std::u16string fileName) : fileName_(std::move(fileName)) {}
    virtual ~TWordBaseDocument() = default;
    virtual void Load() = 0;

    TWideStringsText mainText;
    uint8_t outputMode = 0;   // plain text; the library never asks for RTF or HTML
    int32_t lengthLimit = 0;  // no limit
    uint8_t options = ReadText | ReadSummary;
    bool fieldProcessing = true;

protected:
    std::u16string fileName_;
};

class TCustomWordDocument : public TWordBaseDocument {
public:
    using TWordBaseDocument::TWordBaseDocument;

    struct Header {
        uint16_t wIdent = 0, nFib = 0, lid = 0, lidFE = 0;
        uint8_t flagsA = 0, flagsB = 0;
        uint32_t fcMin = 0, fcMac = 0, fcClx = 0, lcbClx = 0;
        bool encrypted() const { return flagsB & 0x01; }
        bool whichTblStm() const { return flagsB & 0x02; }
        bool farEast() const { return flagsB & 0x40; }
    };

    const Header& header() const { return header_; }
    int layoutClass() const { return layoutClass_; }
    const std::vector<int32_t>& piecePositions() const { return positions_; }
    const std::vector<TPCD>& pieces() const { return pcds_; }

protected:
    // Reads the body of the main stream's bytes `main`; table1 and table0 are
    // the streams "1Table" and "0Table" when the file has them.
    void textRead(const TByteRuns& main, TOleStream* table1, TOleStream* table0);

private:
    void readHeader(const TByteRuns& main);
    void readPieceTable(TOleStream* table);
    void singlePiece();
    void pieceWalk(const TByteRuns& main);
    void flatRead(const TByteRuns& main);

    std::array<uint8_t, 738> record_{};
    Header header_;
    int layoutClass_ = 0;
    std::vector<int32_t> positions_;
    std::vector<TPCD> pcds_;
};

class TWordDocDocument : public TCustomWordDocument {
public:
    using TCustomWordDocument::TCustomWordDocument;
    void Load() override;
    // Load of a file's bytes already in memory.
    void loadBytes(std::string bytes);
    const TOfficeSummaryInformation& summary() const { return summary_; }

private:
    void loadStorage(const cfb::CompoundFile& storage);
    TOfficeSummaryInformation summary_;
};
