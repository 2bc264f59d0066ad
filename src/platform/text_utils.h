// Small text, number and table helpers many subsystems call: a byte search,
// UTF-8 counting for the 8-bit code page, integer digits in any radix up to
// 36, a word splitter and a table of key-pointer pairs kept sorted by key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "core/text/byte_buffer.h"
#include "core/text/inline_string.h"
#include "core/text/string.h"
#include "core/text/text_conversion.h"

namespace kel {

// First position at or after `from` where the needle's bytes occur, else -1.
// An empty needle is found at `from` when `from` is not past the end.
int64_t FindText(const StringBase& text, const char* needle, size_t from, size_t needleLength);
int64_t FindText(std::string_view text, const char* needle, size_t from, size_t needleLength);

// Code points of the UTF-8 text plus one: its size in the 8-bit code page
// with the terminating 0.
size_t CountUtf8CodePoints(const char* text, size_t length);

// Writes the digits of `value` into the 32-character buffer, ending at
// position 30 with a 0 at 31, and returns the first one; `length` (given as
// 32) becomes the number of characters. Digits above 9 are 'A' onwards.
const char* FormatInteger(char (&buffer)[32], size_t& length, int64_t value, int radix);

// Tokens of at most 64 characters (longer ones grow onto the heap).
using TokenList = std::vector<InlineString<64>>;
// Empties `tokens` (keeping its storage) and fills it with the longest runs
// of characters not in `separators`; returns their number.
size_t SplitWords(TokenList& tokens, const char* text, const char* separators);

// Pairs (key, pointer) in increasing key order, keys unique. One thread at a
// time; the layout table below has its own lock.
class SortedPairVector {
public:
    struct Pair {
        uint32_t key;
        void* value;
    };

    SortedPairVector() = default;
    SortedPairVector(const SortedPairVector&) = delete;
    SortedPairVector& operator=(const SortedPairVector&) = delete;
    ~SortedPairVector();

    // Inserts at `index`; the entries behind it move up. A full array doubles.
    void InsertAt(size_t index, Pair pair);
    void EraseAt(size_t index);
    // [first entry whose key is not below `key`, that plus one when it is equal).
    std::pair<size_t, size_t> EqualRange(uint32_t key) const;
    // The pointer stored under `key`, or null.
    void* Find(uint32_t key) const;
    // Inserts `key` with `value` when absent; false (nothing changed) when present.
    bool Insert(uint32_t key, void* value);

    size_t Size() const { return size_; }
    size_t Capacity() const { return capacity_; }
    const Pair& operator[](size_t i) const { return pairs_[i]; }

private:
    Pair* pairs_ = nullptr;
    size_t size_ = 0;
    size_t capacity_ = 0;
};

// Vertex layouts by the hash of their attribute list: the first layout
// registered under a hash. Any thread; one mutex guards the table.
class VertexLayoutTable {
public:
    static void Register(const IdStringRecord* records, size_t count, void* layout);
    // The layout under the list's hash, or null.
    static void* Find(const IdStringRecord* records, size_t count);
    // Removes the entry of the list's hash; an unknown hash leaves an entry
    // with a null pointer behind, which later lookups read as absent.
    static void Remove(const IdStringRecord* records, size_t count);
    // The same by the list's hash, for callers that keep it (a layout's id).
    static void RegisterHash(uint32_t hash, void* layout);
    static void* FindHash(uint32_t hash);
    static void RemoveHash(uint32_t hash);
    static size_t Size();
};

}  // namespace kel
