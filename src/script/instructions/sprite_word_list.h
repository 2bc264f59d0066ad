// Short symbol sequences that texts show as inline sprites: kept sorted by
// key bytes so adds and removes are binary searches, with the set of first
// bytes so that a text is walked with one short scan per byte. Markup already
// in a text (between '<' and '>') is never touched. Main thread only.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kel {

class SpriteWordList {
public:
    static constexpr size_t kMaxKeyLength = 10;

    struct Entry {
        std::string key;
        int32_t spriteId;
        int32_t spriteIndex;
    };

    // Whether `key` may be a sprite word: 1 to 10 bytes, its first one a
    // symbol that is not '<'.
    static bool AcceptsKey(std::string_view key);
    // Adds in sorted place; an equal key keeps its old entry.
    void Add(std::string_view key, int32_t spriteId, int32_t spriteIndex);
    void Remove(std::string_view key);
    void Clear();
    // The text with each sprite word replaced by its markup.
    std::string Apply(std::string_view text) const;

    bool Empty() const { return entries_.empty(); }
    const std::vector<Entry>& Entries() const { return entries_; }
    const std::string& FirstChars() const { return firstChars_; }
    int32_t MinKeyLength() const { return minKeyLength_; }

private:
    void Rebuild();

    std::vector<Entry> entries_;
    std::string firstChars_;
    int32_t minKeyLength_ = std::numeric_limits<int32_t>::max();
};

}  // namespace kel
