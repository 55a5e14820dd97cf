/*
 * Turns the user's filter options into plain values and type masks, walks folders, and decides
 * which files go into a run. walkFolder hands each file whose name fits the pattern to a callback;
 * addIfPasses then checks hidden state and extension, and shares the size and date conditions with
 * addNamedFile. Both append accepted files to the caller's list. A malformed name pattern surfaces
 * as a MaskError when a name is matched against it, not before. Only HiddenFolders keeps state
 * between calls: the folders it has already looked up.
 */
#include "filesel/filters.h"

#include <algorithm>
#include <cmath>

#include "main/text/text_util.h"

namespace trawlet {

FilterSettings captureFilters(const FilterOptions& o) {
    FilterSettings f;
    f.skipHidden = o.noHiddenFiles;
    f.sizeOn = o.sizeCheck;
    f.sizeMode = o.sizeBoxIndex;
    // Cuts to whole bytes: 1.5 gives 1536, 0.0005 gives 0. A double outside the int64_t range has
    // no defined conversion, so it is clamped first. The negated comparison also catches NaN,
    // which becomes INT64_MAX.
    auto kb = [](double v) -> int64_t {
        double b = std::trunc(v * 1024.0);
        if (!(b < 9.2e18)) return INT64_MAX;
        if (!(b > -9.2e18)) return INT64_MIN;
        return int64_t(b);
    };
    f.sizeLow = kb(o.sizeEdit1);
    f.sizeHigh = kb(o.sizeEdit2);
    f.modifiedOn = o.dateCheck;
    f.modifiedMode = o.dateBoxIndex;
    f.modifiedFrom = o.dateEdit1;
    f.modifiedTo = o.dateEdit2;
    f.createdOn = o.createDateCheck;
    f.createdMode = o.createDateBoxIndex;
    f.createdFrom = o.createDateEdit1;
    f.createdTo = o.createDateEdit2;
    // An end date typed without a time has to cover its whole day; meetsConditions reads this flag
    // to move the upper limit.
    f.modifiedToWholeDay = !o.dateEdit2HasTime;
    f.createdToWholeDay = !o.createDateEdit2HasTime;
    return f;
}

// Joins checked captions and custom masks into one comma-separated text and splits it again, so a
// caption holding several masks would give one list entry for each. With nothing chosen the list
// is empty.
std::vector<std::u16string> buildTypeList(const TypeChoice& t) {
    std::u16string s;
    for (size_t i = 0; i < kDocumentTypeCount; ++i)
        if (t.checked[i]) {
            s += kDocumentTypes[i].caption;
            s += u',';
        }
    if (t.custom && !trimText(t.customText).empty()) {
        std::u16string tok;
        // People write the list as they would anywhere: "log md", "*.log;*.md", "log，md".
        auto separates = [](char16_t c) {
            return c == u',' || c == u';' || c == u'，' || c == u'；' || c == u'、' || c == u' ' || c == u'\t' ||
                   c == u'\u3000';
        };
        // Only ASCII letters and digits reach the token; other characters that are not separators
        // are dropped without ending it. So "*.log;*.md" yields "log" and "md", appended as
        // "*.log,*.md,". Empty tokens from doubled separators add nothing.
        for (char16_t c : t.customText) {
            if (separates(c)) {
                if (!tok.empty()) {
                    s += u"*." + tok + u",";
                    tok.clear();
                }
            } else if ((c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')) {
                tok += c;
            }
        }
        // The last token has no separator behind it and must be flushed here.
        if (!tok.empty()) s += u"*." + tok + u",";
    }
    // Each piece above ends in a comma; the last one must go, or the split would add an empty mask
    // at the end.
    if (!s.empty()) s.pop_back();
    std::vector<std::u16string> list;
    if (trimText(s).empty()) return list;
    size_t start = 0;
    for (;;) {
        size_t comma = s.find(u',', start);
        list.push_back(s.substr(start, comma == std::u16string::npos ? std::u16string::npos : comma - start));
        if (comma == std::u16string::npos) break;
        start = comma + 1;
    }
    return list;
}

static std::u16string withSep(std::u16string s) {
    if (s.empty() || s.back() != platform::kPathSep) s += platform::kPathSep;
    return s;
}

// Drops folders that lie inside another chosen folder, so no file is met twice, and keeps the
// order and spelling of the rest. The keys end in a separator: "/home/a/" covers "/home/a/x/" but
// not "/home/ab/".
std::vector<std::u16string> reduceFolders(const std::vector<std::u16string>& folders) {
    std::vector<std::u16string> out;
    std::vector<std::u16string> keys;
    for (const auto& f : folders) keys.push_back(upcaseText(withSep(f)));
    for (size_t i = 0; i < folders.size(); ++i) {
        bool covered = false;
        for (size_t j = 0; j < folders.size() && !covered; ++j) {
            if (i == j) continue;
            if (keys[i].compare(0, keys[j].size(), keys[j]) != 0) continue;
            // Same folder: only the first of them stays.
            covered = keys[i].size() != keys[j].size() || j < i;
        }
        if (!covered) out.push_back(folders[i]);
    }
    return out;
}

bool isBareFolderName(std::u16string_view entry) {
#ifdef _WIN32
    return !entry.empty() && entry.find_first_of(u"\\/:") == std::u16string_view::npos;
#else
    return !entry.empty() && entry.find(u'/') == std::u16string_view::npos;
#endif
}

// An entry with a path excludes just that folder; a bare name excludes folders of that name at any
// depth, so "temp" matches both "/home/temp" and "/srv/x/temp". The path must come without a
// closing separator, otherwise its last name is empty and bare entries cannot match.
bool isExcludedFolder(const std::vector<std::u16string>& excludeList, std::u16string_view path) {
    // Both sides folded alike, whatever the script: the cache branch does the same.
    std::u16string key = upcaseText(path);
    size_t sep = key.rfind(platform::kPathSep);
    std::u16string_view name =
        sep == std::u16string::npos ? std::u16string_view(key) : std::u16string_view(key).substr(sep + 1);
    for (const auto& e : excludeList) {
        std::u16string k = upcaseText(e);
        if (k == key || (isBareFolderName(e) && k == name)) return true;
    }
    return false;
}

HiddenFolders::HiddenFolders(const std::vector<std::u16string>& roots) {
    for (const auto& r : roots) roots_.push_back(upcaseText(withSep(r)));
}

// Tells whether a hidden folder lies between the longest matching root and the given folder. The
// root itself is not tested, and a folder outside all roots gives false. The folder needs its
// closing separator for its own name to be looked at: with root "/home/", "/home/a/.b/" tests
// "/home/a", then "/home/a/.b". Calls change known_, so threads must not share one object without
// a lock.
bool HiddenFolders::holds(std::u16string_view folder) {
    const std::u16string key = upcaseText(folder);
    size_t below = 0;
    for (const auto& r : roots_)
        if (key.size() >= r.size() && key.compare(0, r.size(), r) == 0) below = std::max(below, r.size());
    if (below == 0) return false;
    // Folder by folder from the root down; what was seen before is known.
    bool inHidden = false;
    for (size_t end = folder.find(platform::kPathSep, below); end != std::u16string_view::npos;
         end = folder.find(platform::kPathSep, end + 1)) {
        std::u16string path(folder.substr(0, end));
        auto [it, fresh] = known_.try_emplace(path, inHidden);
        // Each path is looked up once. A failed lookup is stored as not hidden and is not tried
        // again.
        if (fresh && !inHidden) {
            platform::DirEntry e;
            it->second = platform::statPath(path, e) && (e.attributes & platform::kAttrHidden);
        }
        inHidden = it->second;
        if (inHidden) break;
    }
    return inHidden;
}

// ---- file masks: "*", "?", [set], [!set]; A-Z without regard to case ----

namespace {
// One step of a compiled mask: ch belongs to Literal, negate and ranges to Set.
struct MaskPart {
    enum Kind { Literal, Any, Star, Set } kind;
    char16_t ch = 0;
    bool negate = false;
    std::vector<std::pair<char16_t, char16_t>> ranges;
};

std::vector<MaskPart> compileMask(std::u16string_view p) {
    std::vector<MaskPart> parts;
    int stars = 0;
    for (size_t i = 0; i < p.size(); ++i) {
        char16_t c = p[i];
        if (c == u'*') {
            // Every star counts towards the limit, even neighbours that are merged into one part
            // below: the 31st throws.
            if (++stars > 30) throw MaskError("文件名模式中的通配符“*”过多");
            if (parts.empty() || parts.back().kind != MaskPart::Star)
                parts.push_back(MaskPart{MaskPart::Star, 0, false, {}});
        } else if (c == u'?') {
            parts.push_back(MaskPart{MaskPart::Any, 0, false, {}});
        } else if (c == u'[') {
            MaskPart s{MaskPart::Set, 0, false, {}};
            size_t j = i + 1;
            if (j < p.size() && p[j] == u'!') {
                s.negate = true;
                ++j;
            }
            bool closed = false;
            // "[a-z0]" becomes the ranges A-Z and 0-0. A "-" without a start throws, as in "[-a]",
            // and so does "[a-]", where "a" is taken alone first. The first "]" closes the set, so
            // it cannot be a member.
            while (j < p.size()) {
                char16_t a = p[j];
                if (a == u']') {
                    closed = true;
                    break;
                }
                if (a == u'-') throw MaskError("文件名模式中的字符范围缺少起始字符");
                if (j + 2 < p.size() && p[j + 1] == u'-' && p[j + 2] != u']') {
                    s.ranges.push_back({asciiUpper(a), asciiUpper(p[j + 2])});
                    j += 3;
                } else {
                    s.ranges.push_back({asciiUpper(a), asciiUpper(a)});
                    ++j;
                }
            }
            if (!closed) throw MaskError("文件名模式中的“[”没有对应的“]”");
            parts.push_back(std::move(s));
            // Leaves i on the "]"; the loop's own step moves past it.
            i = j;
        } else {
            MaskPart l{MaskPart::Literal, 0, false, {}};
            l.ch = asciiUpper(c);
            parts.push_back(l);
        }
    }
    return parts;
}

bool partMatches(const MaskPart& m, char16_t c) {
    c = asciiUpper(c);
    switch (m.kind) {
        case MaskPart::Literal: return m.ch == c;
        case MaskPart::Any: return true;
        case MaskPart::Set: {
            bool in = false;
            for (auto [a, b] : m.ranges)
                if (c >= a && c <= b) {
                    in = true;
                    break;
                }
            // For "[!a]" and "b", in is false and negate is true, so it matches.
            return in != m.negate;
        }
        // Stars never get here: matchesName handles them before asking for a match.
        default: return false;
    }
}
}  // namespace

// The pattern must cover the whole name. "*.*" is answered early and also accepts names without a
// dot, such as "Makefile".
bool matchesName(std::u16string_view name, std::u16string_view pattern) {
    if (pattern == u"*.*") return true;
    auto parts = compileMask(pattern);
    // Greedy match with one backtrack point per star: linear for practical masks.
    size_t n = 0, p = 0, starP = SIZE_MAX, starN = 0;
    // On a mismatch the latest star swallows one more character and matching resumes behind it.
    // With "*.md" and "a.b.md", the first dot matches but "b" is not "M", so the star grows to
    // "a.b" and the rest fits. Earlier stars need no second try, since the latest can take up
    // whatever they would.
    while (n < name.size()) {
        if (p < parts.size() && parts[p].kind == MaskPart::Star) {
            starP = ++p;
            starN = n;
        } else if (p < parts.size() && partMatches(parts[p], name[n])) {
            ++p;
            ++n;
        } else if (starP != SIZE_MAX) {
            p = starP;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < parts.size() && parts[p].kind == MaskPart::Star) ++p;
    // Parts left over here still need a character, so the name is too short.
    return p == parts.size();
}

// Walks depth first with its own stack, so deep trees do not use up the call stack. A missing root
// returns without a report, and the root itself is not tested for exclusion, hidden state or
// links. onFile gets the folder with its closing separator; onFailed may be empty.
void walkFolder(const std::u16string& root, const std::u16string& namePattern,
                const std::vector<std::u16string>& excludeList, const std::atomic<bool>& stopped,
                const FileCallback& onFile, const FailCallback& onFailed, bool skipHidden) {
    if (!platform::directoryExists(root)) return;
    std::vector<std::u16string> stack;
    std::u16string current = root;
    while (!stopped.load(std::memory_order_relaxed)) {
        if (current.empty() || current.back() != platform::kPathSep) current += platform::kPathSep;
        bool listed = platform::listDirectory(current, [&](const platform::DirEntry& e) {
            if (stopped.load(std::memory_order_relaxed)) return false;
            // The folder itself and its parent, whatever a look at them says
            // (in a folder that may be listed but not entered, it fails).
            if (e.name == u"." || e.name == u"..") return true;
            if (!e.error.empty()) {
                // Neither file nor folder is known: said when the name could be wanted.
                if (onFailed && matchesName(e.name, namePattern))
                    onFailed(Failure(kFailEntry, e.error, current + e.name));
            } else if (!(e.attributes & platform::kAttrDirectory)) {
                if (matchesName(e.name, namePattern)) onFile(current, e);
            } else {
                // Linked folders are not entered: a link back up would never end.
                if (e.attributes & platform::kAttrReparsePoint) return true;
                // Concerns folders only: hidden files still go to onFile, and addIfPasses drops
                // them by its own setting.
                if (skipHidden && (e.attributes & platform::kAttrHidden)) return true;
                std::u16string p = current + e.name;
                // Tested before the closing separator is added, as isExcludedFolder needs.
                if (!isExcludedFolder(excludeList, p)) stack.push_back(std::move(p));
            }
            return true;
        });
        // A folder that cannot be listed is reported, and the walk goes on with those still on the
        // stack.
        if (!listed && onFailed) onFailed(Failure(kFailFolder, platform::lastErrorText(), current));
        if (stack.empty()) break;
        current = std::move(stack.back());
        stack.pop_back();
    }
}

namespace {
// The size and date conditions; the file's entry for the run when it meets them.
bool meetsConditions(const std::u16string& path, const platform::DirEntry& e, const FilterSettings& f,
                     std::vector<Tfileinfo>& out);
}  // namespace

// Expects the folder with its closing separator, since the path is formed by plain joining. The
// extension runs from the last dot, so "a.tar.gz" counts as ".gz", and a name without a dot is
// refused.
bool addIfPasses(const std::u16string& folder, const platform::DirEntry& e, const std::vector<std::u16string>& typeList,
                 const FilterSettings& f, std::vector<Tfileinfo>& out) {
    if (startsWithIgnoreAsciiCase(e.name, u"~$")) return false;
    // Hidden whatever else it is: read-only, system or archived.
    if (f.skipHidden && (e.attributes & platform::kAttrHidden)) return false;
    size_t dot = e.name.rfind(u'.');
    if (dot == std::u16string::npos) return false;
    std::u16string ext = e.name.substr(dot);
    bool typeOk = false;
    for (const auto& t : typeList)
        if (t.size() >= 1 && equalsIgnoreAsciiCase(upcaseText(ext), upcaseText(std::u16string_view(t).substr(1)))) {
            typeOk = true;
            break;
        }
    if (!typeOk) return false;
    return meetsConditions(folder + e.name, e, f, out);
}

// For a file given by its path: name, hidden state and type are not checked, only size and dates.
bool addNamedFile(const std::u16string& path, const platform::DirEntry& e, const FilterSettings& f,
                  std::vector<Tfileinfo>& out) {
    return meetsConditions(path, e, f, out);
}

namespace {
bool meetsConditions(const std::u16string& path, const platform::DirEntry& e, const FilterSettings& f,
                     std::vector<Tfileinfo>& out) {
    // Mode 0 is at least, 1 at most, 2 between, limits included; other modes set no limit.
    auto inRange = [](int mode, auto v, auto lo, auto hi) {
        switch (mode) {
            case 0: return v >= lo;
            case 1: return v <= hi;
            case 2: return lo <= v && v <= hi;
            default: return true;
        }
    };
    if (f.sizeOn && !inRange(f.sizeMode, e.size, f.sizeLow, f.sizeHigh)) return false;
    // A date alone as the end: the whole day, so a file of 23:59:59 on it is in.
    auto inDateRange = [](int mode, DateTime v, DateTime lo, DateTime hi, bool wholeDay) {
        // Days are whole numbers here: an end of 45000 admits values below 45001, so 45000.99
        // passes. Mode 0 has no end and falls through.
        if (wholeDay && (mode == 1 || mode == 2)) return (mode == 1 || lo <= v) && v < std::floor(hi) + 1.0;
        switch (mode) {
            case 0: return v >= lo;
            case 1: return v <= hi;
            case 2: return lo <= v && v <= hi;
            default: return true;
        }
    };
    // Without a creation condition such a file can still pass, and its entry then carries
    // kUnknownDateTime.
    const bool createdKnown = e.creationTime != platform::kUnknownFileTime;
    DateTime created = createdKnown ? platform::fileTimeToLocalDateTime(e.creationTime) : kUnknownDateTime;
    DateTime written = platform::fileTimeToLocalDateTime(e.lastWriteTime);
    // An unknown creation time cannot be shown to lie in the range the user set.
    if (f.createdOn &&
        (!createdKnown || !inDateRange(f.createdMode, created, f.createdFrom, f.createdTo, f.createdToWholeDay)))
        return false;
    if (f.modifiedOn && !inDateRange(f.modifiedMode, written, f.modifiedFrom, f.modifiedTo, f.modifiedToWholeDay))
        return false;
    out.push_back(Tfileinfo{path, e.size, created, written, e.stamped, e.stamp});
    return true;
}
}  // namespace

}  // namespace trawlet
