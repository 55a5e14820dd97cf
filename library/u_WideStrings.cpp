#include "u_WideStrings.h"

#include <cstddef>

void TWideStringsText::insert(size_t index, std::u16string s) {
    if (index > items_.size()) index = items_.size();
    items_.insert(items_.begin() + std::ptrdiff_t(index), std::move(s));
}

std::u16string TWideStringsText::text() const {
    size_t n = 0;
    for (const auto& s : items_) n += s.size() + 2;
    std::u16string out;
    out.reserve(n);
    for (const auto& s : items_) {
        out += s;
        out += u"\r\n";
    }
    return out;
}

std::u16string TWideStringsObject::text() const {
    size_t n = 0;
    for (const auto& i : items_) n += i.text.size() + 2;
    std::u16string out;
    out.reserve(n);
    for (const auto& i : items_) {
        out += i.text;
        out += u"\r\n";
    }
    return out;
}
