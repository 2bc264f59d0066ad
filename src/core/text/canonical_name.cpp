// Canonical names. The outer separators are cut as bytes before anything is
// decoded, so that every client forms the same name from the same bytes: a
// trailing A0 byte goes even when it ends a two-byte character, whose
// cut-short lead then decodes to 0 (counted, appended as nothing).
#include "core/text/canonical_name.h"

#include "core/text/text_conversion.h"

namespace kel {

namespace {

// Space, "-", "_" and the no-break space, as code points.
bool IsSeparator(uint32_t cp) {
    return cp == 0x20 || cp == 0x2D || cp == 0x5F || cp == 0xA0;
}

// Space, A0 (a byte whose low seven bits are 0x20), "_" and "-".
bool IsSeparatorByte(char c) {
    const uint8_t byte = static_cast<uint8_t>(c);
    return (byte & 0x7F) == 0x20 || byte == '_' || byte == '-';
}

// What one code point of a name becomes; 0 appends nothing.
uint32_t MapCodePoint(uint32_t cp) {
    if (IsSeparator(cp)) return '_';
    if (cp > 0xFF) return cp;
    switch (cp) {
        case 0xAA:
        case 0xBA:
            return 's';
        case 0xC7:
        case 0xE7:
            return 'c';
        case 0xD1:
        case 0xF1:
            return 'n';
        case 0xDD:
        case 0xFD:
            return 'y';
        case 0xDF:
            return 'b';
        default:
            break;
    }
    // The upper- and lower-case accented letters sit 0x20 apart.
    const uint32_t folded = cp >= 0xE0 ? cp - 0x20 : cp;
    if (folded >= 0xC0 && folded <= 0xC4) return 'a';
    if (folded >= 0xC8 && folded <= 0xCB) return 'e';
    if (folded >= 0xCD && folded <= 0xCF) return 'i';
    if (folded >= 0xD2 && folded <= 0xD6) return 'o';
    if (folded >= 0xD9 && folded <= 0xDC) return 'u';
    if (cp >= 'A' && cp <= 'Z') return cp + ('a' - 'A');
    return cp;
}

// 0x152, 0x153, 0x160 and 0x161 (Œ œ Š š) are read as "s" like ª and º.
uint32_t MapWide(uint32_t cp) {
    if (cp == 0x152 || cp == 0x153 || cp == 0x160 || cp == 0x161) return 's';
    return MapCodePoint(cp);
}

}  // namespace

PooledString CanonicalName::FromText(const char* text, size_t length, int32_t mode) {
    PooledString result;
    if (text == nullptr || length == 0) return result;
    const size_t limit = mode == 2 ? kLongLimit : kShortLimit;

    size_t first = 0;
    size_t last = length;
    while (first < last && IsSeparatorByte(text[first])) ++first;
    while (last > first && IsSeparatorByte(text[last - 1])) --last;
    if (first == last) return result;

    // Every code point decoded counts toward the limit, the 0 of a cut-short
    // sequence too, although it appends nothing.
    size_t count = 0;
    for (size_t position = first; position < last; ++count)
        result.AppendUtf8(MapWide(DecodeUtf8CodePoint(text, position, last)));
    if (count == 0 || count > limit) return PooledString();
    return result;
}

bool NamesEqual(const char* a, size_t aLength, const char* b, size_t bLength, int32_t mode) {
    if ((aLength != 0 && a[0] == '#') || (bLength != 0 && b[0] == '#'))
        return CompareBytes(a, a + aLength, b, b + bLength) == 0;
    // Two names without a canonical form (both over-long, say) compare equal;
    // the list lookups reject such a name before they compare.
    PooledString ca = CanonicalName::FromText(a, aLength, mode);
    PooledString cb = CanonicalName::FromText(b, bLength, mode);
    return CompareBytes(ca.Begin(), ca.End(), cb.Begin(), cb.End()) == 0;
}

}  // namespace kel
