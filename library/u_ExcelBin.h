// Excel binary workbook reader (BIFF5/BIFF8 in compound files; bare BIFF2-4
// files are recognised and give no text): sheet names and the shared strings.
#pragma once
#include <array>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "u_OfficeCommon.h"
#include "u_WideStrings.h"

namespace cfb {
class CompoundFile;
}

namespace quillon {

class EExcelError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TXLSName {
    uint16_t options = 0;
    std::u16string name;
};

class TCustomMSExcel {
public:
    virtual ~TCustomMSExcel() = default;
    virtual void Load(const std::u16string& fileName) = 0;

    std::u16string FileName;
    TWideStringsObject sheetNames;
    TWideStringsObject sharedStrings;
    bool readMacros = false;
    // Summary property values by name; never part of the text.
    std::vector<std::pair<std::string, std::u16string>> summaryProperties;

    // Sheet names, then shared strings, each followed by CR LF.
    std::u16string text() const { return sheetNames.text() + sharedStrings.text(); }
};

class TMSExcel : public TCustomMSExcel {
public:
    void Load(const std::u16string& fileName) override;
    // The file's bytes already in memory (no path checks): a compound file or a bare BIFF file.
    void LoadFromBytes(const std::string& bytes);

    int versionClass() const { return version_; }
    // The summary property sets of the compound file; never part of the text.
    const TOfficeSummaryInformation& summary() const { return summary_; }
    const std::vector<TXLSName>& names() const { return names_; }
    bool date1904() const { return date1904_; }

private:
    void reset();
    void compoundFile(cfb::CompoundFile& cf);
    void workbookStream(const std::string& stream, bool book);
    void bareFile(const std::string& bytes);
    bool handleRecord(bool streamAvailable);
    void readSst();
    void readContinuation();
    void sheetName();
    void setVersionFromBof(uint16_t id, bool bare);

    // record just read
    uint16_t id_ = 0;
    uint32_t len_ = 0;
    std::array<uint8_t, 32768> data_{};

    const std::string* stream_ = nullptr;
    size_t pos_ = 0;

    int version_ = 0;
    uint32_t maxRecord_ = 0;
    uint16_t build_ = 0, buildYear_ = 0;
    bool biff8_ = false;  // the workbook globals say BIFF8
    bool date1904_ = false;
    bool dimensions_ = false;
    std::vector<TXLSName> names_;
    TOfficeSummaryInformation summary_;

    uint8_t u8(size_t off) const { return off < len_ ? data_[off] : 0; }
    uint16_t u16(size_t off) const { return uint16_t(u8(off) | (u8(off + 1) << 8)); }
    uint32_t u32(size_t off) const { return uint32_t(u16(off)) | (uint32_t(u16(off + 2)) << 16); }
    bool readHeader(uint16_t& id, uint32_t& len);
    void readData(uint32_t len);
};

}  // namespace quillon
