// The markup helpers. Escaping decodes and re-encodes every code point, so
// its output is well-formed UTF-8 whatever came in.
#include "ui/text/markup_text_helpers.h"

#include <algorithm>
#include <cstdio>

#include "core/text/text_conversion.h"
#include "ui/text/font.h"
#include "ui/text/text_markup.h"

namespace kel {

// Measures marked-up text and builds or trims the strings that go into it. The functions stand
// alone apart from the token table: AppendSpriteTags tests a byte against the index made by
// RebuildIndex before it tries any token, so the index must be rebuilt after the entries change.
// The scans for tags, tokens and common prefixes go byte by byte, while escaping goes by code
// points.
int32_t MeasureTextWithImages(const char* text, int32_t length, const FontMetrics& metrics) {
    return MeasureMarkupText(text, length, metrics, -1, 0);
}

// Measured as plain text, so a "<br>" counts as four characters here, unlike in
// MeasureTextWithImages. Without a font both outputs are left untouched.
bool TextWidth(const Font* font, const char* text, int32_t length, int32_t& width, int32_t& height) {
    if (font == nullptr) return false;
    width = MeasureMarkupText(text, length, font->metrics, -1, 1);
    height = FontMaxAscent(font->metrics) + FontMaxDescent(font->metrics);
    return true;
}

void EscapeMarkup(std::string& out, const char* text) {
    if (text == nullptr) return;
    const size_t limit = std::char_traits<char>::length(text);
    size_t position = 0;
    while (position < limit) {
        const uint32_t c = DecodeUtf8CodePoint(text, position, limit);
        // Written as tags so that a markup reader shows the character instead of starting a tag at
        // it.
        if (c == 60) {
            out += "<lt>";
        } else if (c == 62) {
            out += "<gt>";
        } else if (c == 0) {
        } else if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            // Two bytes hold 11 bits: 0xE9 becomes 0xC3 0xA9.
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            // Three bytes hold 16 bits: 0x20AC becomes 0xE2 0x82 0xAC.
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
}

std::string ImgTag(uint32_t icon) {
    // The longest result, "<img=-2147483648>", takes 18 bytes with its terminator. Icons above
    // 0x7FFFFFFF print as negative numbers.
    char text[24];
    std::snprintf(text, sizeof text, "<img=%d>", int32_t(icon));
    return text;
}

// Must run after each change to the entries: a token whose first byte is not listed is not found
// by AppendSpriteTags.
void TextTokenTable::RebuildIndex() {
    firstBytes.clear();
    for (const TextToken& entry : entries)
        if (!entry.text.empty() && firstBytes.find(entry.text[0]) == std::string::npos)
            firstBytes.push_back(entry.text[0]);
}

void AppendSpriteTags(const TextTokenTable& table, std::string& out, const std::string& text) {
    if (table.entries.empty()) {
        out = text;
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '<') {
            // Tags are copied whole and never searched.
            const size_t close = text.find('>', i);
            // A '<' that is never closed takes the whole rest of the text with it, unsearched.
            const size_t end = close == std::string::npos ? text.size() : close + 1;
            out.append(text, i, end - i);
            i = end;
            continue;
        }
        bool replaced = false;
        if (table.firstBytes.find(c) != std::string::npos) {
            // The first entry that matches wins, so where one token begins another the table's
            // order decides.
            for (const TextToken& token : table.entries) {
                if (token.text.empty() || token.text.size() > text.size() - i) continue;
                if (text.compare(i, token.text.size(), token.text) != 0) continue;
                char tag[48];
                if (token.frame < 1)
                    std::snprintf(tag, sizeof tag, "<sprite=%d>", token.spriteId);
                else
                    std::snprintf(tag, sizeof tag, "<sprite=%d,%d>", token.spriteId, token.frame);
                out += tag;
                // Steps past the token in the source, so the tag just written is not searched
                // again.
                i += token.text.size();
                replaced = true;
                break;
            }
        }
        if (!replaced) out.push_back(text[i++]);
    }
}

// The cut comes before the trimming, so blanks in front of the tag go too: " ab <b>c" becomes
// "ab".
void TruncateAtMarkup(std::string& text) {
    const size_t tag = text.find('<');
    if (tag != std::string::npos) text.erase(tag);
    const size_t first = text.find_first_not_of(" \t");
    // A text of blanks only has no first character to keep, and substr would throw on npos.
    if (first == std::string::npos) {
        text.clear();
        return;
    }
    const size_t last = text.find_last_not_of(" \t");
    text = text.substr(first, last - first + 1);
}

void FormatIntGrouped(std::string& out, int32_t value, uint8_t grouped, int32_t language) {
    // Interface text is UTF-8: the French no-break space (0xA0 in the code
    // page) is its two-byte form, which the layout draws and the writers of
    // 8-bit strings turn back into the one byte. Written reversed below.
    const char* separator = language == kLanguageEnglish  ? ","
                            : language == kLanguageFrench ? "\xA0\xC2"
                                                          : ".";
    // Negating in unsigned arithmetic keeps the lowest value right: -2147483648 gives 2147483648,
    // which int32_t cannot hold.
    uint32_t magnitude = value < 0 ? 0u - uint32_t(value) : uint32_t(value);
    std::string digits;
    int count = 0;
    // The body runs at least once, so 0 gives "0". For 1234567 in English it builds "765,432,1",
    // reversed below to "1,234,567". The test for a remaining magnitude keeps 123 from becoming
    // ",123".
    do {
        digits.push_back(char('0' + magnitude % 10));
        magnitude /= 10;
        ++count;
        if (grouped != 0 && count % 3 == 0 && magnitude != 0) digits += separator;
    } while (magnitude != 0);
    // Added last so that the reversal puts it first.
    if (value < 0) digits.push_back('-');
    std::reverse(digits.begin(), digits.end());
    out += digits;
}

// Each string is compared with the one before it, which is enough for all to agree. "tele" and
// "telex" give 4, where the shorter one ends; "abc" and "abd" give 2, where they differ.
int32_t CommonPrefixLength(const std::vector<std::string>& strings) {
    if (strings.empty()) return 0;
    for (int32_t position = 0; position < 50; ++position) {
        for (size_t i = 0; i < strings.size(); ++i) {
            const std::string& s = strings[i];
            if (size_t(position) >= s.size()) return position;
            if (i > 0 && s[size_t(position)] != strings[i - 1][size_t(position)]) return position;
        }
    }
    return 0;
}

}  // namespace kel
