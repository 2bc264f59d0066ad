// Small text operations around the markup: measuring with icons, escaping a
// text so it shows literally, icon tags, replacing short tokens (emoticons)
// by sprite tags, cutting at the first tag, grouped numbers in the
// interface language and the common prefix used by completion.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kel {

class Font;
class FontMetrics;

// The width of the whole text with markup on, icons and sprites included.
int32_t MeasureTextWithImages(const char* text, int32_t length, const FontMetrics& metrics);
// False without a font; else the plain width and max ascent + max descent.
bool TextWidth(const Font* font, const char* text, int32_t length, int32_t& width, int32_t& height);
// Appends the text with '<' as "<lt>" and '>' as "<gt>", re-encoded as UTF-8.
void EscapeMarkup(std::string& out, const char* text);
std::string ImgTag(uint32_t icon);

// Short tokens replaced by sprites, sorted by their bytes, with the distinct
// first bytes of all tokens as an index. Filled by two script commands.
struct TextToken {
    std::string text;  // 1 to 10 bytes, starting with punctuation other than '<'
    int32_t spriteId = 0;
    int32_t frame = 0;
};
struct TextTokenTable {
    std::vector<TextToken> entries;
    std::string firstBytes;

    void RebuildIndex();
};
// `out` (empty on entry) gets the text with every token outside tags replaced.
void AppendSpriteTags(const TextTokenTable& table, std::string& out, const std::string& text);
// Cuts before the first '<', then trims spaces and tabs from both ends.
void TruncateAtMarkup(std::string& text);
// Interface languages of the thousands separator.
constexpr int32_t kLanguageEnglish = 0;
constexpr int32_t kLanguageGerman = 1;
constexpr int32_t kLanguageFrench = 2;
void FormatIntGrouped(std::string& out, int32_t value, uint8_t grouped, int32_t language);
// Leading bytes all strings share; 0 when they share all of the first 50.
int32_t CommonPrefixLength(const std::vector<std::string>& strings);

}  // namespace kel
