// Folder walk and the per-file filters of a run.
#pragma once
#include <atomic>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <unordered_map>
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
// An entry of the exclude list is either a whole path (absolute and plain, as
// prepareRun makes it) or a bare folder name, which leaves out every folder of
// that name below the searched folders. Letter case does not matter.
bool isBareFolderName(std::u16string_view entry);
bool isExcludedFolder(const std::vector<std::u16string>& excludeList, std::u16string_view path);

// Which folders of a list (the file-list cache's) lie in a hidden folder below
// the searched folders, as the walk with skipHidden would never enter them.
// Each folder is looked at once.
class HiddenFolders {
public:
    explicit HiddenFolders(const std::vector<std::u16string>& roots);
    // folder: a path below one of the roots, with a trailing separator.
    bool holds(std::u16string_view folder);

private:
    std::vector<std::u16string> roots_;  // folded, with a trailing separator
    std::unordered_map<std::u16string, bool> known_;
};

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
// With skipHidden no hidden folder below root is entered.
void walkFolder(const std::u16string& root, const std::u16string& namePattern,
                const std::vector<std::u16string>& excludeList, const std::atomic<bool>& stopped,
                const FileCallback& onFile, const FailCallback& onFailed = {}, bool skipHidden = false);

// The per-file filter: appends to `out` when the file passes.
bool addIfPasses(const std::u16string& folder, const platform::DirEntry& entry,
                 const std::vector<std::u16string>& typeList, const FilterSettings& f, std::vector<Tfileinfo>& out);
// A file named as a search path: searched whatever its type, name or hidden
// state, as grep and rg do; the size and date conditions still hold. Appends
// to `out` when it passes them.
bool addNamedFile(const std::u16string& path, const platform::DirEntry& entry, const FilterSettings& f,
                  std::vector<Tfileinfo>& out);

}  // namespace trawlet
