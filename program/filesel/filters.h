// Folder walk and the per-file filters of a run.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "extract/document_types.h"
#include "extract/failure.h"
#include "platform/platform.h"
#include "main/run/tfileinfo.h"

namespace trawlet {

struct FilterSettings {
    bool skipHidden = false;
    bool sizeOn = false;
    int sizeMode = 0;  // 0 ">", 1 "<", 2 "><"; anything else lets every size pass
    int64_t sizeLow = 0, sizeHigh = 0;
    bool modifiedOn = false;
    int modifiedMode = 0;
    DateTime modifiedFrom = 0, modifiedTo = 0;
    bool createdOn = false;
    int createdMode = 0;
    DateTime createdFrom = 0, createdTo = 0;
    // An end that is a date alone takes in its whole day (up to, not including,
    // the next midnight); an end given with a time of day is that moment.
    bool modifiedToWholeDay = false, createdToWholeDay = false;
};

// What the options dialog (or the command line) holds; sizes in kilobytes.
struct FilterOptions {
    bool noHiddenFiles = false;
    bool sizeCheck = false;
    int sizeBoxIndex = 0;
    double sizeEdit1 = 0, sizeEdit2 = 0;
    bool dateCheck = false;
    int dateBoxIndex = 0;
    DateTime dateEdit1 = 0, dateEdit2 = 0;
    bool createDateCheck = false;
    int createDateBoxIndex = 0;
    DateTime createDateEdit1 = 0, createDateEdit2 = 0;
    // Whether an end date came with a time of day; the window's date boxes never do.
    bool dateEdit2HasTime = false, createDateEdit2HasTime = false;
};

FilterSettings captureFilters(const FilterOptions& o);

// Type boxes in the order of kDocumentTypes, then the custom box.
struct TypeChoice {
    bool checked[kDocumentTypeCount] = {};
    bool custom = false;
    std::u16string customText;
};
std::vector<std::u16string> buildTypeList(const TypeChoice& t);

std::vector<std::u16string> reduceFolders(const std::vector<std::u16string>& folders);
bool isExcludedFolder(const std::vector<std::u16string>& excludeList, std::u16string_view path);

// Raised by matchesName for a pattern the mask syntax rejects.
struct MaskError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
bool matchesName(std::u16string_view name, std::u16string_view pattern);

using FileCallback = std::function<void(const std::u16string& folder, const platform::DirEntry& entry)>;
// A folder or entry the walk could not read, for the failed-files list.
using FailCallback = std::function<void(const Failure& fail)>;
// Reasons; the detail is the system's message.
inline constexpr const char16_t* kFailFolder = u"无法读取文件夹。";
inline constexpr const char16_t* kFailEntry = u"无法读取文件信息。";
// Depth-first walk below root; stops when `stopped` becomes true. MaskError escapes.
// A folder that cannot be listed, or an entry that cannot be read, goes to onFailed.
void walkFolder(const std::u16string& root, const std::u16string& namePattern,
                const std::vector<std::u16string>& excludeList, const std::atomic<bool>& stopped,
                const FileCallback& onFile, const FailCallback& onFailed = {});

// The per-file filter: appends to `out` when the file passes.
bool addIfPasses(const std::u16string& folder, const platform::DirEntry& entry,
                 const std::vector<std::u16string>& typeList, const FilterSettings& f, std::vector<Tfileinfo>& out);

}  // namespace trawlet
