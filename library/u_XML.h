// Small event-driven XML tokenizer: builds a tree of tag nodes and lets the
// caller accept or skip each element as it is met. Also the text conversions
// the document readers share (UTF-8, UTF-16, the ANSI code page).
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace quillon {

std::u16string ansiToUtf16(const std::string& bytes);
// Characters the code page cannot hold become "?".
std::string utf16ToAnsi(const std::u16string& text);
std::u16string utf8ToUtf16(const std::string& bytes);
std::string utf16ToUtf8(const std::u16string& text);
// Bytes 0..255 taken as the characters U+0000..U+00FF.
std::u16string latin1ToUtf16(const char* p, size_t n);

enum class TSMXMLItemKind { ikProperty, ikAttribute, ikComment, ikCDATA };

class TSMXMLItem;
using TSMXMLItems = std::vector<std::unique_ptr<TSMXMLItem>>;

class TSMXMLItem {
public:
    TSMXMLItem() = default;
    TSMXMLItem(const TSMXMLItem&) = delete;
    TSMXMLItem& operator=(const TSMXMLItem&) = delete;
    ~TSMXMLItem();  // frees deep trees without recursion
    TSMXMLItemKind Kind = TSMXMLItemKind::ikProperty;
    std::string TagName;
    std::u16string Value;
    std::u16string Attributes;  // raw attribute text, decoded
    TSMXMLItems Items;
    TSMXMLItem* Parent = nullptr;
    int Depth = 0;
};

class TSMXMLEngine;

// ParentNode, tag name, value, raw attributes, Accept, ToProcessAttributes.
using TSMWXMLOnTagEvent = std::function<void(TSMXMLEngine& sender, TSMXMLItem* parentNode, const std::string& tagName,
                                             const std::u16string& tagValue, const std::u16string& tagAttributes,
                                             bool& accept, bool& toProcessAttributes)>;
// The handler may release the node (Release) and clear the reference.
using TSMWXMLOnAfterTagEvent = std::function<void(TSMXMLEngine& sender, TSMXMLItem*& node, bool& cancel)>;

class TSMXMLEngine {
public:
    void Parse(const std::string& bytes);

    // Removes the node from its parent and frees it (the root stays).
    void Release(TSMXMLItem*& node);

    // Depth-first search from `start` (itself first) for a tag name equal
    // ignoring ASCII case; from the root when start is null.
    TSMXMLItem* find(TSMXMLItem* start, const std::string& name) const;
    // The node's value, quotes trimmed and the entity table applied.
    static std::u16string value(const TSMXMLItem* node);

    TSMXMLItem* RootItem() const { return root_.get(); }

    TSMWXMLOnTagEvent OnTag;
    TSMWXMLOnAfterTagEvent OnAfterTag;

private:
    std::unique_ptr<TSMXMLItem> root_;
};

// The entity replacements of the tokenizer's value lookup.
std::u16string applyEntityTable(std::u16string s);
bool sameTextIgnoringAsciiCase(const std::string& a, const std::string& b);

}  // namespace quillon
