// The checks before a run, in one order for the window and the command line:
// the input as a front end read it goes in, a ready request or the first
// problem comes out. Each front end says the problem in its own way.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "filesel/filters.h"
#include "main/run/search_run.h"

namespace trawlet {

// What the user asked for, as typed.
struct RunInput {
    std::u16string searchText;  // not yet trimmed
    bool useRegex = false;
    bool caseSensitive = true;
    int workers = 1;
    // The candidates are the result list: no folders, types or name are looked at.
    bool onlyList = false;
    std::u16string pathText;  // ";"-separated folders
    // Instead of pathText when not empty: each one whole path, a folder or a file
    // (the command line's arguments, where ";" is a character of a name).
    std::vector<std::u16string> paths;
    TypeChoice types;
    std::u16string nameText;  // file-name wildcard, not yet trimmed
    FilterOptions filters;
    std::vector<std::u16string> excludeList;
    bool useCache = false;
    // Makes the library copies possible; by default prepareLibraryCopies().
    std::function<bool()> prepareLibrary;
};

// In the order they are checked.
enum class RunProblem {
    None,
    LibraryCopies,
    NoText,
    BadRegex,
    NoPath,
    NoType,
    MissingFolder,
    MissingPath,
    BadFileName
};

// Problems found before the search text is taken: the window changes nothing
// for them. The others come after it has taken the text into its history.
inline bool isTextProblem(RunProblem p) {
    return p == RunProblem::LibraryCopies || p == RunProblem::NoText || p == RunProblem::BadRegex;
}

struct PreparedRun {
    RunProblem problem = RunProblem::None;
    std::u16string missingFolder;  // with MissingFolder: the piece that is no folder; with MissingPath: the path
    std::u16string regexProblem;   // with BadRegex: PCRE2's reason and where it stopped
    std::u16string searchText;     // normalised, once the text has passed
    std::u16string name;           // the trimmed file-name text, once the folders have passed
    // Complete when there is no problem; the front end adds the list candidates
    // or the cache selection.
    RunRequest request;
    bool ok() const { return problem == RunProblem::None; }
};

PreparedRun prepareRun(const RunInput& input);

// The message for a problem, the same words in the window and on the command line.
std::u16string problemText(const PreparedRun& run);

}  // namespace trawlet
