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

std::u16string TWideStringsText::takeText() {
    if (items_.empty()) return {};
    size_t n = 0, big = 0;
    for (size_t i = 0; i < items_.size(); ++i) {
        n += items_[i].size() + 2;
        if (items_[i].size() > items_[big].size()) big = i;
    }
    std::u16string head;
    for (size_t i = 0; i < big; ++i) {
        head += items_[i];
        head += u"\r\n";
    }
    // A whole document is mostly one item: moving it saves a copy of the text.
    std::u16string out = std::move(items_[big]);
    out.reserve(n);
    out.insert(0, head);
    out += u"\r\n";
    for (size_t i = big + 1; i < items_.size(); ++i) {
        out += items_[i];
        out += u"\r\n";
    }
    items_.clear();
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
