// Small text routines shared across the program: Windows-1252 (the wire and
// game-data code page) to and from UTF-8 (used everywhere inside), byte-range
// order, joining, ROT13 and the hash of attribute lists. UTF-8 here means one
// to three bytes, code points up to U+FFFF. All routines are re-entrant.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/text/string.h"

namespace kel {

// The code point of a Windows-1252 byte; 0 for the byte 0 and for the five
// bytes the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D).
uint16_t Cp1252ToCodePoint(uint8_t byte);

// The Windows-1252 byte of a code point; '?' for anything the code page lacks.
uint8_t Cp1252FromCodePoint(uint32_t codePoint);

// Replaces out by the Windows-1252 form of a UTF-8 text, one byte for each
// code point as DecodeUtf8CodePoint reads them; returns their count.
size_t Utf8ToCp1252(std::string_view text, std::vector<uint8_t>& out);

// Replaces the destination's text by the UTF-8 form of count Windows-1252
// bytes, dropping the bytes that map to no character. Returns count.
size_t Cp1252ToUtf8String(const uint8_t* bytes, size_t count, String& destination);
size_t Cp1252ToUtf8String(const uint8_t* bytes, size_t count, PooledString& destination);

// Reads one UTF-8 sequence at text[position] and advances position past it.
// Returns 0 with position unchanged at the limit, and 0 with position one byte
// on for a sequence cut short by the limit, so a caller's loop always ends.
// Lenient by design: continuation bytes are not checked, a stray one yields
// its low seven bits, and a four-byte lead is read as a three-byte one.
uint32_t DecodeUtf8CodePoint(const char* text, size_t& position, size_t limit);

// Three-way order of two byte ranges: memcmp over the common length, then the
// shorter range first. The order of every sorted text table.
int32_t CompareBytes(const char* first1, const char* last1, const char* first2, const char* last2);
int32_t CompareStringWithCString(const char* begin, const char* end, const char* text);

inline std::string_view TextRangeOf(const StringBase& text) {
    return std::string_view(text.Begin(), text.Length());
}
inline std::string_view TextRangeOf(std::string_view text) {
    return text;
}

// The texts of a list joined with "..." between neighbours. textOf gives each
// element's text (any string kind, or a standard string or view).
template <class Iterator, class TextOf>
PooledString JoinWithEllipsis(Iterator first, Iterator last, TextOf textOf) {
    static constexpr char kGap[] = "...";
    PooledString joined;
    for (Iterator it = first; it != last; ++it) {
        // Held, so a text given by value lives while it is appended.
        auto&& held = textOf(*it);
        const std::string_view text = TextRangeOf(held);
        if (it != first) joined.AppendRange(kGap, kGap + 3);
        joined.AppendRange(text.data(), text.data() + text.size());
    }
    return joined;
}

// The destination becomes a new String holding the source with every ASCII
// letter rotated 13 places within its case.
void Rot13Copy(String& destination, const StringBase& source);

// One element of an attribute list as the list hash reads it.
struct IdStringRecord {
    uint32_t id;
    const char* name;
    uint32_t first;
    uint8_t flag;
    uint32_t second;
    uint32_t third;
};

// 32-bit hash of a counted attribute list (hash_combine over every field, the
// name hashed byte by byte); the key of the shader program cache and of
// string-id tables, so it must not change between builds.
uint32_t HashIdStringList(const IdStringRecord* records, size_t count);

}  // namespace kel
