// Reading a file whole and comparing texts the way the corpus MANIFEST writes
// its phrases.
#pragma once
#include <fstream>
#include <iterator>
#include <string>

namespace testfiles {

inline std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Runs of blanks, tabs and line ends become one blank, ends trimmed; with nbsp,
// a no-break space (UTF-8) counts as white space too.
inline std::string collapseSpace(const std::string& s, bool nbsp = false) {
    std::string out;
    bool space = false;
    for (size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        bool ws = c == ' ' || c == '\t' || c == '\r' || c == '\n';
        if (nbsp && c == '\xC2' && i + 1 < s.size() && s[i + 1] == '\xA0') {
            ws = true;
            ++i;
        }
        if (ws) {
            space = !out.empty();
            continue;
        }
        if (space) out += ' ';
        space = false;
        out += c;
    }
    return out;
}

// Runs of blanks and every byte below them (line ends, tabs, form feeds between
// pages) become one blank, ends trimmed.
inline std::string collapseControls(const std::string& s) {
    std::string out;
    bool blank = false;
    for (unsigned char c : s) {
        if (c <= 32) {
            blank = !out.empty();
            continue;
        }
        if (blank) out += ' ';
        blank = false;
        out += char(c);
    }
    return out;
}

}  // namespace testfiles
