// Whether any of many terms occurs in a text, in one pass over the text: a
// table of the terms' first two units sends each position to the few terms
// that can start there. Few terms are looked for one by one, which is faster.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace trawlet {

template <class C>
class TermSet {
public:
    using String = std::basic_string<C>;
    using View = std::basic_string_view<C>;

    explicit TermSet(std::vector<String> terms) {
        for (auto& t : terms)
            if (!t.empty()) terms_.push_back(std::move(t));  // an empty term never matches
        std::sort(terms_.begin(), terms_.end());
        terms_.erase(std::unique(terms_.begin(), terms_.end()), terms_.end());
        if (terms_.size() < kOneByOne) {
            for (const auto& t : terms_) searchers_.emplace_back(t.begin(), t.end());
            return;
        }
        single_.assign(kUnits, false);
        pairSeen_.assign(kPairBits / 64, 0);
        for (uint32_t i = 0; i < terms_.size(); ++i) {
            const String& t = terms_[i];
            if (t.size() == 1) {
                single_[unit(t[0])] = true;
                continue;
            }
            const uint64_t k = pairKey(t[0], t[1]);
            pairSeen_[slot(k) / 64] |= uint64_t(1) << (slot(k) % 64);
            byPair_[k].push_back(i);
        }
    }

    TermSet(const TermSet&) = delete;  // the searchers point into terms_
    TermSet& operator=(const TermSet&) = delete;

    bool empty() const { return terms_.empty(); }
    bool foundIn(View text) const {
        if (terms_.empty() || text.empty()) return false;
        if (single_.empty()) {
            for (const auto& s : searchers_)
                if (std::search(text.begin(), text.end(), s) != text.end()) return true;
            return false;
        }
        const size_t n = text.size();
        const C* p = text.data();
        for (size_t i = 0; i < n; ++i) {
            if (single_[unit(p[i])]) return true;
            if (i + 1 == n) break;
            const uint64_t k = pairKey(p[i], p[i + 1]);
            if (!(pairSeen_[slot(k) / 64] >> (slot(k) % 64) & 1)) continue;
            auto it = byPair_.find(k);
            if (it == byPair_.end()) continue;
            for (uint32_t ti : it->second) {
                const String& t = terms_[ti];
                if (t.size() <= n - i && std::char_traits<C>::compare(p + i + 2, t.data() + 2, t.size() - 2) == 0)
                    return true;
            }
        }
        return false;
    }

private:
    static constexpr size_t kOneByOne = 8;
    static constexpr size_t kUnits = size_t(1) << (8 * sizeof(C));
    static constexpr uint64_t kPairBits = uint64_t(1) << 22;
    static size_t unit(C c) { return size_t(std::make_unsigned_t<C>(c)); }
    static uint64_t pairKey(C a, C b) { return uint64_t(unit(a)) << 32 | uint64_t(unit(b)); }
    static uint64_t slot(uint64_t k) { return ((k >> 32) * 0x9E3779B1u ^ (k & 0xFFFFFFFFu) * 0x85EBCA77u) % kPairBits; }

    using Searcher = std::boyer_moore_horspool_searcher<typename String::const_iterator>;
    std::vector<String> terms_;  // not changed once the searchers point into it
    std::vector<Searcher> searchers_;
    std::vector<bool> single_;
    std::vector<uint64_t> pairSeen_;
    std::unordered_map<uint64_t, std::vector<uint32_t>> byPair_;
};

}  // namespace trawlet
