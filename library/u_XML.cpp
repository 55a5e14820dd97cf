/*
 * Turns XML bytes into a tree in one forward pass, asking the caller about each element after the
 * root before it is stored. Parse first settles the character decoding, then moves a scanner from
 * one "<" to the next while a current pointer marks the open node: an accepted element becomes
 * current, and a closing tag moves current back to its parent and then fires OnAfterTag. Rejected
 * elements are passed over by skipElement without events for their content. The text conversions
 * at the top serve the parser and its callers, and the entity table is applied only when a value
 * is looked up, not while parsing.
 */
#include "u_XML.h"

#include "u_OfficeCommon.h"
#include "shared/codepage_map.h"
#include "shared/utf_convert.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace quillon {

// ---------------------------------------------------------------- text

namespace {

#ifndef _WIN32

// Converts with iconv; a byte sequence the table lacks becomes `bad` and one
// input byte is passed over.
std::string convert(const char* to, const char* from, const std::string& in, const std::string& bad, size_t unit) {
    std::string out;
    if (in.empty()) return out;
    iconv_t cd = iconv_open(to, from);
    // With no converter for this pair of encodings the result is empty, the same as for empty
    // input.
    if (cd == reinterpret_cast<iconv_t>(-1)) return out;
    out.resize(in.size() * 4 + 16);
    char* ip = const_cast<char*>(in.data());
    size_t il = in.size();
    char* op = out.data();
    size_t ol = out.size();
    while (il > 0) {
        size_t rc = iconv(cd, &ip, &il, &op, &ol);
        if (rc != size_t(-1)) break;
        // iconv has already moved ip and il past what it converted, so after growing the buffer
        // the loop just goes on. op is rebuilt from its offset because resize may move the
        // storage.
        if (errno == E2BIG) {
            size_t used = size_t(op - out.data());
            out.resize(out.size() * 2);
            op = out.data() + used;
            ol = out.size() - used;
            continue;
        }
        // invalid or incomplete input: replace and step over one unit
        size_t used = size_t(op - out.data());
        // The replacement is copied by hand, outside iconv's own bounds check, so room for it is
        // made first.
        if (ol < bad.size() + 8) {
            out.resize(out.size() * 2 + bad.size());
            op = out.data() + used;
            ol = out.size() - used;
        }
        std::memcpy(op, bad.data(), bad.size());
        op += bad.size();
        ol -= bad.size();
        // A unit of 2 keeps UTF-16 input aligned on whole code units; the min stops il from
        // wrapping below zero when a single byte is left.
        size_t step = std::min(unit, il);
        ip += step;
        il -= step;
        // Puts the converter back in its initial state, so the bad sequence cannot affect what
        // follows.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
    }
    iconv_close(cd);
    out.resize(size_t(op - out.data()));
    return out;
}

// Writes the low byte first whatever the host's byte order, to match the "UTF-16LE" name passed to
// iconv: U+20AC becomes AC 20.
std::string toUtf16leBytes(const std::u16string& s) {
    std::string b(s.size() * 2, '\0');
    for (size_t i = 0; i < s.size(); ++i) {
        b[2 * i] = char(s[i] & 0xFF);
        b[2 * i + 1] = char(s[i] >> 8);
    }
    return b;
}
#endif

}  // namespace

std::u16string ansiToUtf16(const std::string& bytes) {
    int cp = office::systemAnsiCodePage();
    if (cp == 1252) {
        // The five bytes cp1252 leaves undefined map to the C1 controls, as Windows does.
        std::u16string out;
        out.reserve(bytes.size());
        static const char16_t high[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                          0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                          0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                          0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
        // Only 0x80 to 0x9F go through the table: byte 0x80 is index 0 and gives U+20AC, while
        // 0xE9 passes straight through as U+00E9.
        for (unsigned char c : bytes) out.push_back(c >= 0x80 && c < 0xA0 ? high[c - 0x80] : char16_t(c));
        return out;
    }
    return office::decodeCodePage(cp, bytes);
}

std::string utf16ToAnsi(const std::u16string& text) {
#ifdef _WIN32
    std::string out;
    if (text.empty()) return out;
    // wchar_t is 16 bits wide on Windows, so the UTF-16 units can be handed over without a copy.
    // The first call below only measures; the second fills the buffer.
    const auto* w = reinterpret_cast<const wchar_t*>(text.data());
    int n = WideCharToMultiByte(CP_ACP, 0, w, int(text.size()), nullptr, 0, "?", nullptr);
    if (n <= 0) return out;
    out.resize(size_t(n));
    WideCharToMultiByte(CP_ACP, 0, w, int(text.size()), out.data(), n, "?", nullptr);
    return out;
#else
    return convert(codepage::converterName(office::systemAnsiCodePage()).c_str(), "UTF-16LE", toUtf16leBytes(text), "?",
                   2);
#endif
}

std::u16string utf8ToUtf16(const std::string& b) { return utf::fromUtf8(b, utf::Lone::Keep); }

std::string utf16ToUtf8(const std::u16string& s) { return utf::toUtf8(s, utf::Lone::Keep); }

std::u16string latin1ToUtf16(const char* p, size_t n) {
    std::u16string s(n, u'\0');
    // The cast to uint8_t matters where char is signed: without it byte 0xE9 would widen to U+FFE9
    // instead of U+00E9.
    for (size_t i = 0; i < n; ++i) s[i] = uint8_t(p[i]);
    return s;
}

// Folds only a to z, so bytes of multi-byte UTF-8 characters must match exactly and the result
// does not depend on the locale.
bool sameTextIgnoringAsciiCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        unsigned char x = a[i], y = b[i];
        if (x >= 'a' && x <= 'z') x -= 32;
        if (y >= 'a' && y <= 'z') y -= 32;
        if (x != y) return false;
    }
    return true;
}

// ---------------------------------------------------------------- tokenizer

namespace {

// "!" and "?" count as name characters so that "?xml" and "!--" are read as names. "[" does not,
// which leaves a CDATA section with the bare name "!".
bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' || c == '_' ||
           c == '-' || c == '!' || c == '?';
}

// Attribute nodes from raw attribute text: name="value" or name='value'.
void parseAttributes(TSMXMLItem* node, const std::u16string& a) {
    size_t i = 0, n = a.size();
    while (i < n) {
        while (i < n && (a[i] <= 32 || a[i] == u'?')) ++i;
        size_t ns = i;
        while (i < n && a[i] > 32 && a[i] != u'=' && a[i] != u'?') ++i;
        // An empty name here means a stray "=" or the end of the text; stepping on guarantees that
        // the loop advances.
        if (i == ns) {
            ++i;
            continue;
        }
        std::u16string name = a.substr(ns, i - ns);
        while (i < n && a[i] <= 32) ++i;
        // Stays empty for a name with no "=" after it; the attribute is still recorded.
        std::u16string val;
        if (i < n && a[i] == u'=') {
            ++i;
            while (i < n && a[i] <= 32) ++i;
            if (i < n && (a[i] == u'"' || a[i] == u'\'')) {
                char16_t q = a[i++];
                size_t vs = i;
                while (i < n && a[i] != q) ++i;
                val = a.substr(vs, i - vs);
                if (i < n) ++i;
            } else {
                size_t vs = i;
                while (i < n && a[i] > 32) ++i;
                val = a.substr(vs, i - vs);
            }
        }
        auto item = std::make_unique<TSMXMLItem>();
        item->Kind = TSMXMLItemKind::ikAttribute;
        item->TagName = utf16ToUtf8(name);
        item->Value = val;
        item->Parent = node;
        item->Depth = node->Depth + 1;
        node->Items.push_back(std::move(item));
    }
}

class Scanner {
public:
    // Keeps a reference, not a copy, so the text must outlive the scanner and stay unchanged while
    // it is in use.
    Scanner(const std::string& text) : s(text) {}
    const std::string& s;
    size_t p = 0;
    bool atEnd() const { return p >= s.size(); }
    // Past the end this gives a zero byte, so lookahead needs no bounds check. A zero byte in the
    // input looks the same, which is why loops test atEnd as well.
    char peek(size_t k = 0) const { return p + k < s.size() ? s[p + k] : '\0'; }
    bool startsWith(const char* t) const { return s.compare(p, std::strlen(t), t) == 0; }
    // To just after the next occurrence of `t`, or to the end.
    void skipPast(const char* t) {
        size_t f = s.find(t, p);
        p = f == std::string::npos ? s.size() : f + std::strlen(t);
    }
};

// Passes over the rest of an element whose start tag name has been read:
// to just after its matching end, counting nested start and end tags.
void skipElement(Scanner& sc) {
    // the start tag itself
    bool inQuote = false;
    // A ">" inside double quotes belongs to an attribute value and does not end the tag.
    while (!sc.atEnd()) {
        char c = sc.s[sc.p];
        if (c == '"') inQuote = !inQuote;
        if (c == '>' && !inQuote) break;
        ++sc.p;
    }
    if (sc.atEnd()) return;
    bool selfClosing = sc.p > 0 && sc.s[sc.p - 1] == '/';
    ++sc.p;
    if (selfClosing) return;
    // Tags are counted, not matched by name. After the start tag of <a><b/></a> the depth is 1,
    // <b/> leaves it there and </a> brings it to 0.
    int depth = 1;
    while (depth > 0 && !sc.atEnd()) {
        size_t lt = sc.s.find('<', sc.p);
        if (lt == std::string::npos) {
            sc.p = sc.s.size();
            return;
        }
        sc.p = lt + 1;
        // Comments and CDATA are passed over whole before the tag tests, since a "<" or "/" inside
        // them must not change the depth.
        if (sc.startsWith("!--")) {
            sc.skipPast("-->");
        } else if (sc.startsWith("![CDATA[")) {
            sc.skipPast("]]>");
        } else if (sc.peek() == '?' || sc.peek() == '!') {
            sc.skipPast(">");
        } else if (sc.peek() == '/') {
            sc.skipPast(">");
            --depth;
        } else {
            bool q = false;
            while (!sc.atEnd()) {
                char c = sc.s[sc.p];
                if (c == '"') q = !q;
                if (c == '>' && !q) break;
                ++sc.p;
            }
            if (sc.atEnd()) return;
            if (sc.s[sc.p - 1] != '/') ++depth;
            ++sc.p;
        }
    }
}

}  // namespace

// Each node's children are moved to the pending list before the node dies, so its own destructor
// finds nothing to do and stack use stays constant however deep the tree is.
TSMXMLItem::~TSMXMLItem() {
    TSMXMLItems pending;
    pending.swap(Items);
    while (!pending.empty()) {
        std::unique_ptr<TSMXMLItem> n = std::move(pending.back());
        pending.pop_back();
        for (auto& c : n->Items) pending.push_back(std::move(c));
        n->Items.clear();
    }
}

void TSMXMLEngine::Release(TSMXMLItem*& node) {
    if (!node) return;
    TSMXMLItem* parent = node->Parent;
    if (!parent) return;  // the root is kept
    auto& items = parent->Items;
    // Searches from the back because a node released as it closes is normally its parent's last
    // child. Erasing it frees its whole subtree, so pointers into that subtree become invalid.
    for (size_t i = items.size(); i-- > 0;) {
        if (items[i].get() == node) {
            items.erase(items.begin() + long(i));
            break;
        }
    }
    node = nullptr;
}

// Builds a new tree from the bytes and fires the events on the way. The previous tree is freed
// first, so node pointers from an earlier call are dead. Empty input leaves no root, and RootItem
// then returns null.
void TSMXMLEngine::Parse(const std::string& input) {
    root_.reset();
    std::string text;
    bool utf16 = false;
    if (input.size() >= 2 && uint8_t(input[0]) == 0xFF && uint8_t(input[1]) == 0xFE) {
        // The length excludes the two mark bytes and rounds down, so an odd last byte is ignored.
        // In this order 41 00 gives U+0041.
        std::u16string u((input.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = char16_t(uint8_t(input[2 + 2 * i]) | (uint8_t(input[3 + 2 * i]) << 8));
        text = utf16ToAnsi(u);
        // The text is now in the ANSI code page, so this flag stops an encoding="utf-8" in the
        // declaration from switching the decoder below.
        utf16 = true;
    } else if (input.size() >= 2 && uint8_t(input[0]) == 0xFE && uint8_t(input[1]) == 0xFF) {
        std::u16string u((input.size() - 2) / 2, u'\0');
        for (size_t i = 0; i < u.size(); ++i)
            u[i] = char16_t((uint8_t(input[2 + 2 * i]) << 8) | uint8_t(input[3 + 2 * i]));
        text = utf16ToAnsi(u);
        utf16 = true;
    } else {
        text = input;
    }
    if (!text.empty() && uint8_t(text.back()) == 0x1B) text.pop_back();
    if (text.empty()) return;

    bool utf8 = false;
    // Captures utf8 by reference: once the declaration sets it, later calls decode as UTF-8.
    // Decoding runs on cut-out pieces, so scanning itself works on bytes.
    auto decode = [&](size_t from, size_t len) {
        std::string b = text.substr(from, len);
        return utf8 ? utf8ToUtf16(b) : ansiToUtf16(b);
    };

    Scanner sc(text);
    // Anything before the first tag is dropped, a UTF-8 byte order mark included. From here on,
    // each round of the main loop starts just after a "<".
    sc.skipPast("<");
    TSMXMLItem* current = nullptr;

    while (!sc.atEnd()) {
        size_t ns = sc.p;
        while (!sc.atEnd() && isNameChar(sc.peek())) ++sc.p;
        std::string name = text.substr(ns, sc.p - ns);

        // A prefix test is needed because letters may follow directly: <!--note--> reads as the
        // name "!--note", and the body is taken from ns + 3 instead.
        if (name.rfind("!--", 0) == 0) {
            size_t cs = ns + 3;
            size_t ce = text.find("-->", cs);
            if (ce == std::string::npos) ce = text.size();
            std::u16string body = decode(cs, ce - cs);
            // An unterminated comment has ce at the end of the text; the min keeps the position
            // within it.
            sc.p = std::min(text.size(), ce + 3);
            // A comment before the root has no parent to hang on, so it is dropped without an
            // event. Accepted ones are leaves: they never become current and get no OnAfterTag.
            if (current) {
                bool accept = true, attrs = false;
                if (OnTag) OnTag(*this, current, "Comment", body, u"", accept, attrs);
                if (accept) {
                    auto item = std::make_unique<TSMXMLItem>();
                    item->Kind = TSMXMLItemKind::ikComment;
                    item->TagName = "Comment";
                    item->Value = body;
                    item->Parent = current;
                    item->Depth = current->Depth + 1;
                    current->Items.push_back(std::move(item));
                }
            }
            sc.skipPast("<");
        } else if (name == "!" && sc.startsWith("[CDATA[")) {
            // Skips the seven characters of "[CDATA[". The body runs to the first "]]>", so markup
            // inside it is kept as plain text.
            size_t cs = sc.p + 7;
            size_t ce = text.find("]]>", cs);
            if (ce == std::string::npos) ce = text.size();
            std::u16string body = decode(cs, ce - cs);
            sc.p = std::min(text.size(), ce + 3);
            if (current) {
                bool accept = true, attrs = false;
                if (OnTag) OnTag(*this, current, "CDATA", body, u"", accept, attrs);
                if (accept) {
                    auto item = std::make_unique<TSMXMLItem>();
                    item->Kind = TSMXMLItemKind::ikCDATA;
                    item->TagName = "CDATA";
                    item->Value = body;
                    item->Parent = current;
                    item->Depth = current->Depth + 1;
                    current->Items.push_back(std::move(item));
                }
            }
            sc.skipPast("<");
        } else {
            // attribute text: to the first ">" or to a "/" outside double quotes
            size_t as = sc.p;
            bool inQuote = false;
            while (!sc.atEnd()) {
                char c = sc.peek();
                if (c == '>') break;
                if (c == '"') inQuote = !inQuote;
                if (c == '/' && !inQuote) break;
                ++sc.p;
            }
            size_t ae = sc.p;

            // The root is always stored and OnTag is not called for it. It also stays current to
            // the end, because the closing loop needs a parent; with a declaration, the document
            // element therefore becomes a child at depth 1.
            if (!current) {
                // the first tag is the root; the declaration decides the decoding
                root_ = std::make_unique<TSMXMLItem>();
                root_->TagName = name;
                // The encoding is not known yet at this point, so the root's attribute text is
                // read in the ANSI code page.
                std::u16string rawAttr = ansiToUtf16(text.substr(as, ae - as));
                if (sameTextIgnoringAsciiCase(name, "?xml")) {
                    parseAttributes(root_.get(), rawAttr);
                    for (auto& a : root_->Items)
                        if (sameTextIgnoringAsciiCase(a->TagName, "encoding") && !utf16 &&
                            sameTextIgnoringAsciiCase(utf16ToUtf8(a->Value), "utf-8"))
                            utf8 = true;
                }
                root_->Attributes = rawAttr;
                current = root_.get();
                while (!sc.atEnd() && sc.peek() == '>') ++sc.p;
                size_t vs = sc.p;
                while (!sc.atEnd() && sc.peek() != '<' && !(sc.peek() == '/' && sc.peek(1) == '>')) ++sc.p;
                root_->Value = decode(vs, sc.p - vs);
                if (!sc.atEnd() && sc.peek() == '<') ++sc.p;
            } else {
                // value: after any ">" up to the next "<" or "/>"
                size_t vp = sc.p;
                while (vp < text.size() && text[vp] == '>') ++vp;
                size_t vs = vp;
                while (vp < text.size() && text[vp] != '<' &&
                       !(text[vp] == '/' && vp + 1 < text.size() && text[vp + 1] == '>'))
                    ++vp;
                // Holds only the text before the first child tag. For <w:t>Hi</w:t> it is "Hi";
                // for <w:tab/> scanning stops at "/" and it is empty.
                std::u16string value = decode(vs, vp - vs);
                std::u16string attrs = decode(as, ae - as);
                bool accept = true;
                // By default only a declaration gets attribute nodes; a handler can set the flag
                // to have them for other elements. The raw text is stored either way.
                bool toProcess = sameTextIgnoringAsciiCase(name, "?xml");
                if (OnTag) OnTag(*this, current, name, value, attrs, accept, toProcess);
                if (accept) {
                    auto item = std::make_unique<TSMXMLItem>();
                    item->TagName = name;
                    item->Value = value;
                    item->Attributes = attrs;
                    item->Parent = current;
                    item->Depth = current->Depth + 1;
                    if (toProcess) parseAttributes(item.get(), attrs);
                    // Taken before the move, which leaves item null.
                    TSMXMLItem* raw = item.get();
                    current->Items.push_back(std::move(item));
                    current = raw;
                    sc.p = vp;
                    if (!sc.atEnd() && sc.peek() == '<') ++sc.p;
                } else {
                    // Goes back to the attributes so that skipElement can find the real end of the
                    // start tag and count nested tags from there.
                    sc.p = as;
                    skipElement(sc);
                    sc.skipPast("<");
                }
            }
        }

        // closing tags: "/>" closes the node just opened, "</" the current node
        while (!sc.atEnd() && sc.peek() == '/') {
            // A root has no parent, so surplus closing tags are passed over without an event.
            if (current && current->Parent) {
                TSMXMLItem* node = current;
                // Moves to the parent before the event, so the handler may release the node
                // without leaving current dangling.
                current = current->Parent;
                bool cancel = false;
                if (OnAfterTag) OnAfterTag(*this, node, cancel);
                // Stops at once and keeps the tree built so far.
                if (cancel) return;
            }
            // Text between a closing tag and the next "<" is dropped here. Another "/" right after
            // it closes the next level in the same loop.
            sc.skipPast("<");
        }
    }
}

TSMXMLItem* TSMXMLEngine::find(TSMXMLItem* start, const std::string& name) const {
    if (!start) start = root_.get();
    if (!start) return nullptr;
    // iterative depth-first, the start node first
    std::vector<TSMXMLItem*> stack{start};
    while (!stack.empty()) {
        TSMXMLItem* n = stack.back();
        stack.pop_back();
        if (sameTextIgnoringAsciiCase(n->TagName, name)) return n;
        // Reverse pushing gives document order, so the first match in the text wins. Kind is not
        // tested, so attribute and comment nodes can match too. The result still belongs to the
        // tree.
        for (size_t i = n->Items.size(); i-- > 0;) stack.push_back(n->Items[i].get());
    }
    return nullptr;
}

std::u16string applyEntityTable(std::u16string s) {
    struct E {
        const char16_t* from;
        const char16_t* to;
    };
    static const E table[] = {
        {u"&brvbar", u"|"}, {u"&deg", u"?"},   {u"&#176", u"?"},  {u"&plusmn", u"+"}, {u"&para", u"?"},
        {u"&amp", u"&"},    {u"&lt", u"<"},    {u"&gt", u">"},    {u"&copy", u"c"},   {u"&quot", u"\""},
        {u"&apos", u"'"},   {u"&trade", u"T"}, {u"&nbsp", u""},   {u"&car", u"\n"},   {u"&ret", u"\r"},
        {u"&#009", u"\t"},  {u"&#x9", u"\t"},  {u"&#010", u"\n"}, {u"&#xa", u"\n"},   {u"&#013", u"\r"},
        {u"&#xd", u"\r"},   {u"&#034", u"\""}, {u"&#34", u"\""},  {u"&#039", u"'"},   {u"&#39", u"'"},
    };
    // Entries run in table order over the whole string, so one entry's output can feed a later
    // one: "&amp;lt;" becomes "&lt;" and then "<". Matching is case-sensitive.
    for (const E& e : table) {
        std::u16string from = e.from, to = e.to;
        // "&amp;amp;" needs two passes, giving "&amp;" and then "&". The loop ends because each
        // replacement is shorter than what it replaces.
        for (;;) {
            size_t at = s.find(from);
            if (at == std::u16string::npos) break;
            // one pass replaces every occurrence; repeat while new ones appear
            std::u16string out;
            size_t i = 0;
            while (at != std::u16string::npos) {
                out.append(s, i, at - i);
                out += to;
                i = at + from.size();
                // The semicolon is optional, so "&lt;" and "&lt" both give "<".
                if (i < s.size() && s[i] == u';') ++i;
                at = s.find(from, i);
            }
            out.append(s, i, std::u16string::npos);
            s.swap(out);
        }
    }
    return s;
}

std::u16string TSMXMLEngine::value(const TSMXMLItem* node) {
    if (!node) return {};
    std::u16string v = node->Value;
    // Trims only when the value starts with a quote: "abc" followed by a newline gives abc. A lone
    // quote is already removed by the trailing trim, hence the second empty test.
    if (!v.empty() && v[0] == u'"') {
        while (!v.empty() &&
               (v.back() == u'\t' || v.back() == u'\n' || v.back() == u'\r' || v.back() == u' ' || v.back() == u'"'))
            v.pop_back();
        if (!v.empty()) v.erase(0, 1);
    }
    // Entities are replaced after trimming, so a quote written as &quot; at either end survives.
    return applyEntityTable(v);
}

}  // namespace quillon
