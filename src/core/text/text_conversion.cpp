// Code page conversion, byte-range order, ROT13 and the attribute-list hash.
// Only bytes 0x80-0x9F of Windows-1252 differ from their code points; the
// rest of the code page is looked up as the identity.
#include "core/text/text_conversion.h"

#include <cassert>
#include <cstring>
#include <utility>

namespace kel {

namespace {

// Windows-1252 bytes 0x80-0x9F; 0 marks the five the code page leaves unassigned.
constexpr uint16_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

template <class S>
size_t ConvertCp1252(const uint8_t* bytes, size_t count, S& destination) {
    assert(bytes != nullptr || count == 0);
    // Capacity of exactly count: pure ASCII text never grows.
    S converted;
    converted.Reserve(count);
    // Runs of plain ASCII go in whole; byte 0 is dropped like any code point 0.
    size_t i = 0;
    while (i < count) {
        size_t run = i;
        while (run < count && bytes[run] != 0 && bytes[run] < 0x80) ++run;
        if (run != i) {
            const char* first = reinterpret_cast<const char*>(bytes + i);
            converted.AppendRange(first, first + (run - i));
            i = run;
            continue;
        }
        converted.AppendUtf8(Cp1252ToCodePoint(bytes[i]));
        ++i;
    }
    destination = std::move(converted);
    return count;
}

constexpr uint32_t kGoldenRatio = 0x9E3779B9u;

inline void Combine(uint32_t& h, uint32_t v) {
    h ^= v + kGoldenRatio + (h << 6) + (h >> 2);
}

}  // namespace

uint16_t Cp1252ToCodePoint(uint8_t byte) {
    if (byte >= 0x80 && byte < 0xA0) return kCp1252High[byte - 0x80];
    return byte;
}

uint8_t Cp1252FromCodePoint(uint32_t codePoint) {
    if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) return static_cast<uint8_t>(codePoint);
    // 128-159 themselves are not characters of the code page.
    if (codePoint > 0xFF)
        for (int i = 0; i < 32; ++i)
            if (kCp1252High[i] == codePoint) return static_cast<uint8_t>(0x80 + i);
    return '?';
}

size_t Utf8ToCp1252(std::string_view text, std::vector<uint8_t>& out) {
    out.clear();
    size_t position = 0;
    while (position < text.size())
        out.push_back(Cp1252FromCodePoint(DecodeUtf8CodePoint(text.data(), position, text.size())));
    return out.size();
}

size_t Cp1252ToUtf8String(const uint8_t* bytes, size_t count, String& destination) {
    return ConvertCp1252(bytes, count, destination);
}

size_t Cp1252ToUtf8String(const uint8_t* bytes, size_t count, PooledString& destination) {
    return ConvertCp1252(bytes, count, destination);
}

uint32_t DecodeUtf8CodePoint(const char* text, size_t& position, size_t limit) {
    if (text == nullptr || position >= limit) return 0;
    const uint8_t* at = reinterpret_cast<const uint8_t*>(text) + position;
    uint32_t lead = at[0];
    ++position;
    // Only the lead byte says how many follow; the bounds test comes before any read.
    if (lead >= 0xE0) {
        if (limit - (position - 1) < 3) return 0;
        position += 2;
        return (lead & 0x0F) << 12 | (at[1] & 0x3Fu) << 6 | (at[2] & 0x3Fu);
    }
    if (lead >= 0xC0) {
        if (limit - (position - 1) < 2) return 0;
        position += 1;
        return (lead & 0x1F) << 6 | (at[1] & 0x3Fu);
    }
    return lead & 0x7F;
}

int32_t CompareBytes(const char* first1, const char* last1, const char* first2, const char* last2) {
    size_t length1 = static_cast<size_t>(last1 - first1);
    size_t length2 = static_cast<size_t>(last2 - first2);
    size_t common = length1 < length2 ? length1 : length2;
    if (common != 0) {
        int r = memcmp(first1, first2, common);
        if (r != 0) return r;
    }
    if (length1 < length2) return -1;
    return length1 > length2 ? 1 : 0;
}

int32_t CompareStringWithCString(const char* begin, const char* end, const char* text) {
    return CompareBytes(begin, end, text, text + strlen(text));
}

void Rot13Copy(String& destination, const StringBase& source) {
    String rotated = String::FromRange(source.Begin(), source.End());
    for (char* p = rotated.Begin(); p != rotated.End(); ++p) {
        char c = *p;
        if (c >= 'a' && c <= 'z') {
            *p = static_cast<char>('a' + (c - 'a' + 13) % 26);
        } else if (c >= 'A' && c <= 'Z') {
            *p = static_cast<char>('A' + (c - 'A' + 13) % 26);
        }
    }
    destination = std::move(rotated);
}

uint32_t HashIdStringList(const IdStringRecord* records, size_t count) {
    assert(records != nullptr || count == 0);
    uint32_t h = static_cast<uint32_t>(count) + kGoldenRatio;
    for (size_t i = 0; i < count; ++i) {
        const IdStringRecord& record = records[i];
        Combine(h, record.id);
        uint32_t nameHash = 0;
        // Name bytes count as signed: bytes from 0x80 up sign-extend, which the
        // stored cache keys depend on.
        for (const char* p = record.name; p != nullptr && *p != 0; ++p)
            Combine(nameHash, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(*p))));
        Combine(h, nameHash);
        Combine(h, record.first);
        Combine(h, record.flag);
        Combine(h, record.second);
        Combine(h, record.third);
    }
    return h;
}

}  // namespace kel
