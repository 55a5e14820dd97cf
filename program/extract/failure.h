// A file that could not be searched: why (reason, detail) and which (path).
// Made by the readers and the walk, carried by the run to its front ends; only
// text() joins the parts, so nothing has to split them again.
#pragma once
#include <string>
#include <utility>

namespace trawlet {

// A reason and its fixed detail, for failures whose detail never varies.
struct FailureKind {
    const char16_t* reason;
    const char16_t* detail;
};

struct Failure {
    std::u16string reason;
    std::u16string detail;
    std::u16string path;

    Failure() = default;
    Failure(std::u16string reason, std::u16string detail, std::u16string path)
        : reason(std::move(reason)), detail(std::move(detail)), path(std::move(path)) {}
    Failure(FailureKind kind, std::u16string path) : reason(kind.reason), detail(kind.detail), path(std::move(path)) {}

    // No failure: the file was read.
    bool empty() const { return reason.empty() && detail.empty() && path.empty(); }
    void clear() { *this = Failure(); }
    bool is(FailureKind kind) const { return reason == kind.reason && detail == kind.detail; }
    // The one text form, as the failed-files list and the command line show it:
    // reason "|" detail "|" path; none for no failure.
    std::u16string text() const {
        if (empty()) return {};
        std::u16string t;
        t.reserve(reason.size() + detail.size() + path.size() + 2);
        return t.append(reason).append(1, u'|').append(detail).append(1, u'|').append(path);
    }
    friend bool operator==(const Failure&, const Failure&) = default;
};

}  // namespace trawlet
