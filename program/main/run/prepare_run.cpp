/*
 * Turns raw input into a request by a chain of checks that ends at the first problem, and turns
 * that problem into its message. The library and the text come first; a list-only run then leaves
 * early, and other runs go on to paths, types, folders and the file name. The request is filled
 * along the way, so after a failure it holds only part of its values and problem must be looked at
 * first.
 */
#include "main/run/prepare_run.h"

#include <algorithm>

#include "main/match/matching.h"
#include "main/run/run_controller.h"
#include "main/text/text_util.h"
#include "platform/platform.h"

namespace trawlet {

PreparedRun prepareRun(const RunInput& in) {
    PreparedRun out;
    // Returns a copy of the result as filled so far, so details such as missingFolder must be set
    // before the call.
    auto fail = [&out](RunProblem p) {
        out.problem = p;
        return out;
    };
    if (!(in.prepareLibrary ? in.prepareLibrary() : prepareLibraryCopies())) return fail(RunProblem::LibraryCopies);
    if (trimText(in.searchText).empty()) return fail(RunProblem::NoText);
    // The expression as typed: spaces at either end are part of it.
    if (in.useRegex) {
        out.regexProblem = regexProblem(in.searchText);
        if (!out.regexProblem.empty()) return fail(RunProblem::BadRegex);
    }
    out.searchText = normaliseSearchText(in.searchText);

    RunRequest& req = out.request;
    req.searchText = out.searchText;
    req.useRegex = in.useRegex;
    req.caseSensitive = in.caseSensitive;
    req.workers = in.workers;
    if (in.onlyList) {
        req.onlyList = true;
        return out;
    }

    if (in.paths.empty() && trimText(in.pathText).empty()) return fail(RunProblem::NoPath);
    // The custom flag is enough by itself, even with nothing checked.
    bool anyType = in.types.custom;
    for (bool c : in.types.checked) anyType = anyType || c;
    if (!anyType) return fail(RunProblem::NoType);
    // Every path absolute and plain from here on: the cache's list, the walk's
    // names and the excluded folders are compared as such.
    std::vector<std::u16string> folders;
    if (in.paths.empty()) {
        const auto pieces = splitPaths(in.pathText);
        // Pieces are checked before they are made absolute, so the message shows the text as
        // typed. The empty middle piece of "a;;b" counts as missing.
        if (auto missing = firstMissingFolder(pieces)) {
            out.missingFolder = *missing;
            return fail(RunProblem::MissingFolder);
        }
        for (const auto& p : pieces) folders.push_back(platform::absoluteNormalPath(p));
    } else {
        for (const auto& p : in.paths) {
            if (!p.empty() && platform::directoryExists(p)) {
                folders.push_back(platform::absoluteNormalPath(p));
            } else if (!p.empty() && platform::fileExists(p)) {
                std::u16string file = platform::absoluteNormalPath(p);
                // Compared after normalising, so a file given in two spellings is searched once,
                // at its first place in the order.
                if (std::find(req.files.begin(), req.files.end(), file) == req.files.end())
                    req.files.push_back(std::move(file));
            } else {
                // An empty path ends here too.
                out.missingFolder = p;
                return fail(RunProblem::MissingPath);
            }
        }
    }
    out.name = trimText(in.nameText);
    if (hasForbiddenNameChar(out.name)) return fail(RunProblem::BadFileName);

    req.namePattern = buildNamePattern(out.name);
    req.folders = reduceFolders(folders);
    req.filters = captureFilters(in.filters);
    for (const auto& e : in.excludeList)
        req.excludeList.push_back(isBareFolderName(e) ? e : platform::absoluteNormalPath(e));
    req.typeList = buildTypeList(in.types);
    // The flag alone does not choose the cache: without selectFromCache, which is not set here,
    // SearchRun::collect walks the folders.
    req.useCache = in.useCache;
    return out;
}

std::u16string problemText(const PreparedRun& run) {
    switch (run.problem) {
        case RunProblem::None: return {};
        case RunProblem::LibraryCopies: return kMsgCopyFailed;
        case RunProblem::NoText: return kMsgNoText;
        case RunProblem::BadRegex:
            // The inner parentheses are needed: the message and the literal are both pointers,
            // which cannot be added to each other.
            return run.regexProblem.empty() ? kMsgBadRegex : kMsgBadRegex + (u"\r\n" + run.regexProblem);
        case RunProblem::NoPath: return kMsgNoPath;
        case RunProblem::NoType: return kMsgNoType;
        case RunProblem::MissingFolder: return kMsgNoFolder + run.missingFolder;
        case RunProblem::MissingPath: return kMsgNoSuchPath + run.missingFolder;
        case RunProblem::BadFileName: return kMsgBadFileName;
    }
    return {};
}

}  // namespace trawlet
