// Pieces the definition decoders share: the fixed arrays that a record sizes
// once, bounded count reads, the readers of flagged and plain texts, typed
// value makers and the conversion of a 24-bit colour into the HSL palette.
// Every count read from a record is checked against the bytes left before
// anything is sized by it, so a damaged record fails instead of allocating.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/containers/any_value.h"
#include "core/containers/fixed_array.h"
#include "core/memory/block_pool.h"
#include "core/text/byte_buffer.h"
#include "core/text/inline_string.h"

namespace kel {

struct ConditionEntry {
    int32_t id = -1;
    int32_t min = 0;
    int32_t max = 0;
    std::string text;
};
struct TripleEntry {
    int32_t first = -1;
    int32_t second = 0;
    int32_t third = 0;
};
struct PairEntry {
    int32_t first = 0;
    int32_t second = 0;
};

inline void InitCondition(ConditionEntry& e) {
    e.id = -1;
    e.text.clear();
}
inline void InitTriple(TripleEntry& e) {
    e.first = -1;
}
inline void InitPair(PairEntry& e) {
    e = PairEntry();
}
template <typename V>
void InitList(std::vector<V>& e) {
    std::vector<V>().swap(e);
}

using FixedConditionArray = FixedArray<ConditionEntry, &InitCondition>;
using FixedTripleArray = FixedArray<TripleEntry, &InitTriple>;
using FixedPairArray = FixedArray<PairEntry, &InitPair>;
template <typename V>
using FixedListArray = FixedArray<std::vector<V>, &InitList<V>>;

// Throws unless `count` entries of at least `minBytes` each can still follow.
void RequireEntries(const ByteBuffer& in, uint64_t count, uint64_t minBytes, const char* what);
// A count byte (or u16, or smart) checked against the bytes left.
uint32_t ReadCountU8(ByteBuffer& in, uint64_t minBytes, const char* what);
uint32_t ReadCountU16(ByteBuffer& in, uint64_t minBytes, const char* what);
uint32_t ReadCountSmart(ByteBuffer& in, uint64_t minBytes, const char* what);

// A 0-terminated Windows-1252 text as UTF-8.
std::string ReadText(ByteBuffer& in);
// A leading byte, then the text only when that byte is 0.
std::string ReadFlaggedText(ByteBuffer& in);
// The same reader into the program's inline strings; an empty string still
// consumes its terminator.
size_t ReadStringBytes(ByteBuffer& in, InlineStringBase& out);
uint32_t ReadRgb(ByteBuffer& in);
// A count byte, then (find, replace) u16 pairs into two lists of that length.
void ReadSubstitutions(ByteBuffer& in, std::vector<uint16_t>& find, std::vector<uint16_t>& replace);

AnyValue IntValue(int32_t v);
AnyValue TextValue(const std::string& text);

// The 65,536-entry RGB table indexed by hue << 10 | saturation << 7 |
// lightness, built on first use. It is the program's HSL table
// (core/math/colour_palette.h) without its display gamma; the floor colours
// of the drawn world are made with it, so the two stay apart until the
// world's water and ground are drawn and checked with the gamma table.
const uint32_t* HslPalette();
// The palette colour nearest to a 24-bit RGB colour, as RGBA with alpha 255.
uint32_t QuantizeRgbToHslPalette(uint32_t rgb);

// One block of at least 4,128 bytes for a paged back-end's id block, or the
// empty allocation when the pool's blocks are smaller.
BlockAllocation AllocateIdBlock(BlockPool& pool);
inline constexpr uint64_t kIdBlockBytes = 4128;

}  // namespace kel
