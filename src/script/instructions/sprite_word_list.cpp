// The sprite word list and its substitution.
#include "script/instructions/sprite_word_list.h"

#include <algorithm>
#include <cstdio>

namespace kel {
namespace {

// Compares as unsigned bytes. Add and Remove both search with this order, so the list must stay
// sorted by it for either to find a key.
bool KeyLess(const std::string& a, std::string_view b) { return std::string_view(a) < b; }

}  // namespace

bool SpriteWordList::AcceptsKey(std::string_view key) {
    if (key.empty() || key.size() > kMaxKeyLength) return false;
    const auto c = static_cast<uint8_t>(key[0]);
    // Letters, digits, the space and the backtick cannot start a word, nor can bytes from 0x80 up,
    // so no match begins inside a multi-byte character. '<' is left out because Apply takes it as
    // the start of markup before it looks for words.
    return (c >= 0x21 && c <= 0x2F) || (c >= 0x3A && c <= 0x40 && c != 0x3C) || (c >= 0x5B && c <= 0x5F) ||
           (c >= 0x7B && c <= 0x7F);
}

void SpriteWordList::Add(std::string_view key, int32_t spriteId, int32_t spriteIndex) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return KeyLess(e.key, k); });
    // The search gives the first key not less than the new one, so an equal key can only be here.
    if (at != entries_.end() && at->key == key) return;
    entries_.insert(at, Entry{std::string(key), spriteId, spriteIndex});
    Rebuild();
}

void SpriteWordList::Remove(std::string_view key) {
    auto at = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, std::string_view k) { return KeyLess(e.key, k); });
    if (at != entries_.end() && at->key == key) entries_.erase(at);
    Rebuild();
}

void SpriteWordList::Clear() {
    entries_.clear();
    Rebuild();
}

void SpriteWordList::Rebuild() {
    firstChars_.clear();
    // With no entries the minimum stays at the largest int; with ":)" and ":-(" it becomes 2.
    minKeyLength_ = std::numeric_limits<int32_t>::max();
    for (const Entry& e : entries_) {
        // Reading the first byte relies on keys not being empty.
        if (firstChars_.find(e.key[0]) == std::string::npos) firstChars_.push_back(e.key[0]);
        minKeyLength_ = std::min(minKeyLength_, static_cast<int32_t>(e.key.size()));
    }
}

std::string SpriteWordList::Apply(std::string_view text) const {
    if (entries_.empty()) return std::string(text);
    std::string out;
    out.reserve(text.size());
    bool inMarkup = false;
    // The header has no step: each branch advances by what it consumed, one byte or a whole key.
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (inMarkup) {
            out.push_back(c);
            // The closing '>' is copied before the flag drops. A '<' that is never closed leaves
            // the rest of the text unchanged.
            inMarkup = c != '>';
            ++i;
            continue;
        }
        if (c == '<') {
            out.push_back(c);
            inMarkup = true;
            ++i;
            continue;
        }
        const Entry* winner = nullptr;
        if (firstChars_.find(c) != std::string::npos) {
            // Key order makes the shorter of two keys sharing a prefix win.
            for (const Entry& e : entries_)
                if (i + e.key.size() <= text.size() && text.compare(i, e.key.size(), e.key) == 0) {
                    // With ":" and ":)" both listed, ":)" gives the sprite of ":" followed by a
                    // plain ")".
                    winner = &e;
                    break;
                }
        }
        if (!winner) {
            out.push_back(c);
            ++i;
            continue;
        }
        char markup[48];
        if (winner->spriteIndex < 1)
            std::snprintf(markup, sizeof markup, "<sprite=%d>", winner->spriteId);
        else
            std::snprintf(markup, sizeof markup, "<sprite=%d,%d>", winner->spriteId, winner->spriteIndex);
        out += markup;
        // Only the key in the source is skipped; the markup just written is not searched again.
        i += winner->key.size();
    }
    return out;
}

}  // namespace kel
