// Part names inside an Office package (zip): the folder of a part, and a
// relationship target resolved against the part that names it.
#pragma once
#include <string>
#include <vector>

namespace trawlet {

inline std::string packageFolderOf(const std::string& part) {
    size_t slash = part.rfind('/');
    return slash == std::string::npos ? std::string() : part.substr(0, slash + 1);
}

// Relative to the folder of `source`; "/..." from the package root; "." and ".." collapsed.
inline std::string resolvePackageTarget(const std::string& source, const std::string& target) {
    std::string path = !target.empty() && target[0] == '/' ? target.substr(1) : packageFolderOf(source) + target;
    std::vector<std::string> segs;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos) end = path.size();
        std::string seg = path.substr(start, end - start);
        if (seg == "..") {
            if (!segs.empty()) segs.pop_back();
        } else if (!seg.empty() && seg != ".") {
            segs.push_back(seg);
        }
        start = end + 1;
    }
    std::string out;
    for (size_t i = 0; i < segs.size(); ++i) out += (i ? "/" : "") + segs[i];
    return out;
}

}  // namespace trawlet
