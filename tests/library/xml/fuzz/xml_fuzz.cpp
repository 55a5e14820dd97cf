// libFuzzer: the tokenizer, with handlers like the Word XML reader's and without.
#include <cstdint>
#include <string>

#include "u_XML.h"

// Parses the same bytes twice with fresh engines, first plainly with a lookup and decoding of "t",
// then with handlers that reject, release and cancel.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string in(reinterpret_cast<const char*>(data), size);
    {
        quillon::TSMXMLEngine x;
        x.Parse(in);
        if (auto* n = x.find(nullptr, "t")) quillon::TSMXMLEngine::value(n);
    }
    {
        quillon::TSMXMLEngine x;
        int count = 0;
        x.OnTag = [&](quillon::TSMXMLEngine&, quillon::TSMXMLItem*, const std::string& tag, const std::u16string&,
                      const std::u16string&, bool& accept, bool&) { accept = (++count % 3) != 0 && tag != "skip"; };
        x.OnAfterTag = [&](quillon::TSMXMLEngine& e, quillon::TSMXMLItem*& node, bool& cancel) {
            if (count % 2) e.Release(node);
            // Ends the parse once OnTag has been called more than 5000 times, which bounds the
            // work on large inputs.
            cancel = count > 5000;
        };
        x.Parse(in);
    }
    return 0;
}
