// Ordered lists of wide strings whose text is every item followed by CR LF.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

class TWideStringsText {
public:
    void add(std::u16string s) { items_.push_back(std::move(s)); }
    void insert(size_t index, std::u16string s);
    void clear() { items_.clear(); }
    size_t count() const { return items_.size(); }
    const std::u16string& operator[](size_t i) const { return items_[i]; }
    std::u16string text() const;
    // The same text, built in the largest item's buffer; the list is empty after.
    std::u16string takeText();

private:
    std::vector<std::u16string> items_;
};

// Like TWideStringsText, with a 32-bit value beside each item that never
// reaches the text.
class TWideStringsObject {
public:
    void add(std::u16string s, int32_t value = 0) { items_.push_back({std::move(s), value}); }
    void clear() { items_.clear(); }
    size_t count() const { return items_.size(); }
    const std::u16string& operator[](size_t i) const { return items_[i].text; }
    int32_t value(size_t i) const { return items_[i].value; }
    std::u16string text() const;

private:
    struct Item {
        std::u16string text;
        int32_t value;
    };
    std::vector<Item> items_;
};
