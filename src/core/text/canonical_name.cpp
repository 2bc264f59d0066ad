// Canonical names. The text is decoded into characters before the outer
// separators are cut, so that only whole separator characters go: the last
// byte of "à" (C3 A0) is not the separator byte A0, and "abà" stays "aba".
#include "core/text/canonical_name.h"

#include "core/containers/vector.h"
#include "core/text/text_conversion.h"

namespace kel {

namespace {

// Space, "-", "_" and the no-break space, as code points.
bool IsSeparator(uint32_t cp) {
    return cp == 0x20 || cp == 0x2D || cp == 0x5F || cp == 0xA0;
}

// Whether a decoded character may be cut from the ends: a one-byte character
// when the byte is a separator byte (space, A0, "_", "-"), a longer one only
// when it is the no-break space as a whole.
bool IsOuterSeparator(const char* text, size_t start, size_t end, uint32_t cp) {
    if (end - start != 1) return cp == 0xA0;
    const uint8_t byte = static_cast<uint8_t>(text[start]);
    return (byte & 0x7F) == 0x20 || byte == '_' || byte == '-';
}

struct DecodedPoint {
    uint32_t codePoint;
    bool outerSeparator;
};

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

    // Every code point is kept, 0s of cut-short sequences included: they count
    // toward the limit although they append nothing.
    InlineVector<DecodedPoint, 64> points;
    for (size_t position = 0; position < length;) {
        const size_t start = position;
        const uint32_t cp = DecodeUtf8CodePoint(text, position, length);
        points.PushBack(DecodedPoint{cp, IsOuterSeparator(text, start, position, cp)});
    }

    size_t first = 0;
    size_t last = points.Size();
    while (first < last && points[first].outerSeparator) ++first;
    while (last > first && points[last - 1].outerSeparator) --last;
    const size_t count = last - first;
    if (count == 0 || count > limit) return result;

    for (size_t i = first; i < last; ++i) result.AppendUtf8(MapWide(points[i].codePoint));
    return result;
}

bool NamesEqual(const char* a, size_t aLength, const char* b, size_t bLength, int32_t mode) {
    const bool raw = (aLength != 0 && a[0] == '#') || (bLength != 0 && b[0] == '#');
    if (!raw) {
        PooledString ca = CanonicalName::FromText(a, aLength, mode);
        PooledString cb = CanonicalName::FromText(b, bLength, mode);
        if (!ca.IsEmpty() && !cb.IsEmpty())
            return CompareBytes(ca.Begin(), ca.End(), cb.Begin(), cb.End()) == 0;
    }
    return CompareBytes(a, a + aLength, b, b + bLength) == 0;
}

}  // namespace kel
