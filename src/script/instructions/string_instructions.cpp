// Strings and characters. Script text is UTF-8 in string values and scripts
// count positions in code points; popped texts are read in their slots and
// each result is built in a new string before it goes into the slot of the
// deepest popped text. Character classes follow the Windows-1252 code page;
// case mapping is ASCII only.
#include <SDL.h>

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstring>
#include <vector>

#include "core/text/inline_string.h"
#include "core/text/text_conversion.h"
#include "platform/error_pages.h"
#include "platform/text_utils.h"
#include "script/instructions/instruction_families.h"
#include "script/instructions/instruction_support.h"
#include "script/instructions/web_address_source.h"

namespace kel {

namespace {

using namespace instructions;

// The character pairs EditDistance compares at most: names and phrases are
// far inside it, and it costs a few milliseconds.
constexpr uint64_t kMaxEditDistanceCells = uint64_t{1} << 22;

// Walks the code points of a text.
struct CodePoints {
    explicit CodePoints(std::string_view t) : text(t) {}
    bool Done() const { return position >= text.size(); }
    // Moves position past the code point it returns, so call it only while Done() is false.
    // Position stays a byte offset throughout, which IndexOfString uses to turn a character index
    // into a place in the text.
    uint32_t Next() { return DecodeUtf8CodePoint(text.data(), position, text.size()); }
    std::string_view text;
    size_t position = 0;
};

size_t CountCodePoints(std::string_view text) {
    size_t n = 0;
    for (CodePoints walk(text); !walk.Done(); walk.Next()) ++n;
    return n;
}

std::vector<uint32_t> DecodeAll(std::string_view text) {
    std::vector<uint32_t> out;
    // A code point takes at least one byte, so the byte length is enough room.
    out.reserve(text.size());
    for (CodePoints walk(text); !walk.Done();) out.push_back(walk.Next());
    return out;
}

// Gives the text its own string, for callers that need CStr() rather than a view.
PooledString Copy(std::string_view text) {
    PooledString s;
    s.AppendRange(text.data(), text.data() + text.size());
    return s;
}

// Pushes a followed by b, refused before anything is allocated when the
// result would pass the bound. Both may lie in popped slots.
ScriptStatus* PushJoined(ScriptState& state, std::string_view a, std::string_view b) {
    if (!FitsText(a.size() + b.size())) return TextTooLong(a.size() + b.size());
    // Built apart from the operands because the push reuses the slot of the deepest one, where a
    // or b may still lie.
    PooledString r;
    r.Reserve(a.size() + b.size());
    r.AppendRange(a.data(), a.data() + a.size()).AppendRange(b.data(), b.data() + b.size());
    return PushString(state, std::move(r));
}

ScriptStatus* ConcatStrings(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    // v[0] is the deeper value, the one pushed first: "foo" then "bar" gives "foobar".
    return PushJoined(state, TextOf(v[0]), TextOf(v[1]));
}

ScriptStatus* GetStringLength(ScriptClient&, ScriptState& state) {
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    // Counts characters rather than bytes: "é" takes two bytes in UTF-8 and gives 1.
    return PushInt(state, static_cast<int32_t>(CountCodePoints(TextOf(*t))));
}

ScriptStatus* IndexOfChar(ScriptClient&, ScriptState& state) {
    int32_t c, start;
    // The ints lie above the text on the stack, so they are popped first; the other handlers that
    // mix the two keep this order.
    if (!PopInts(state, c, start)) return Fail();
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    const std::string_view text = TextOf(*t);
    int32_t found = -1;
    // A character of 0 or below, a negative start or an empty text finds nothing and gives -1.
    if (c > 0 && start >= 0 && !text.empty()) {
        int32_t index = 0;
        for (CodePoints walk(text); !walk.Done(); ++index) {
            const uint32_t cp = walk.Next();
            // The walk begins at the first character even when start is later, so the index counts
            // from the start of the text: 'a' from 2 in "banana" gives 3.
            if (index >= start && cp == static_cast<uint32_t>(c)) {
                found = index;
                break;
            }
        }
    }
    return PushInt(state, found);
}

ScriptStatus* IndexOfString(ScriptClient&, ScriptState& state) {
    int32_t start;
    if (!PopInts(state, start)) return Fail();
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    const std::string_view text = TextOf(v[0]), needle = TextOf(v[1]);
    // The start in code points becomes a byte offset; the search is byte-wise.
    CodePoints walk(text);
    // A negative start runs no step and searches from the beginning, unlike IndexOfChar, which
    // then gives -1. A start past the end stops at the end of the text.
    for (int32_t i = 0; i < start && !walk.Done(); ++i) walk.Next();
    const int64_t at = FindText(text, needle.data(), walk.position, needle.size());
    if (at < 0) return PushInt(state, -1);
    // The byte offset is turned back into a character index by counting what precedes it: "a" in
    // "éa" is at byte 2, and the one character before it gives 1.
    return PushInt(state, static_cast<int32_t>(CountCodePoints(text.substr(0, static_cast<size_t>(at)))));
}

ScriptStatus* Substring(ScriptClient&, ScriptState& state) {
    int32_t start, end;
    if (!PopInts(state, start, end)) return Fail();
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    PooledString r;
    // The end is exclusive: 1 and 3 on "hello" give "el". A negative bound or a start not below
    // the end gives an empty text, not a failure, and an end past the text is cut to its length.
    if (start >= 0 && end >= 0 && start < end) {
        int32_t index = 0;
        for (CodePoints walk(TextOf(*t)); !walk.Done() && index < end; ++index) {
            const uint32_t cp = walk.Next();
            if (index >= start) r.AppendUtf8(cp);
        }
    }
    return PushString(state, std::move(r));
}

ScriptStatus* AppendChar(ScriptClient&, ScriptState& state) {
    int32_t c;
    if (!PopInts(state, c)) return Fail();
    const ScriptValue* t = PopValues(state, 1);
    // -1 fails the instruction instead of appending anything.
    if (!t || c == -1) return Fail();
    // A code point 0 would append nothing through AppendUtf8, so it is shown as a question mark.
    if (c == 0) return PushJoined(state, TextOf(*t), "?");
    // The code point's UTF-8 bytes, as the string's own append writes them.
    InlineString<8> added;
    // 233 becomes the two bytes C3 A9. UTF-8 needs at most four bytes for a code point, so eight
    // are enough.
    added.AppendUtf8(static_cast<uint32_t>(c));
    return PushJoined(state, TextOf(*t), {added.Begin(), added.Length()});
}

ScriptStatus* ToLowerCase(ScriptClient&, ScriptState& state) {
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    const std::string_view text = TextOf(*t);
    PooledString r;
    r.Reserve(text.size());
    for (CodePoints walk(text); !walk.Done();) {
        uint32_t cp = walk.Next();
        // Adds 32 to A through Z only, so "É" stays as it is.
        if (cp >= 'A' && cp <= 'Z') cp += 'a' - 'A';
        r.AppendUtf8(cp);  // a code point 0 appends nothing
    }
    return PushString(state, std::move(r));
}

ScriptStatus* RemoveTags(ScriptClient&, ScriptState& state) {
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    const std::string_view text = TextOf(*t);
    PooledString r;
    bool inTag = false;
    // Going byte by byte is enough, since the bytes of a multi-byte UTF-8 character are all 0x80
    // or above and cannot equal '<' or '>'. A '>' outside a tag is dropped too, and an unclosed
    // '<' drops the rest: "a<b>c>d" gives "acd".
    for (const char ch : text) {
        if (ch == '<')
            inTag = true;
        else if (ch == '>')
            inTag = false;
        else if (!inTag)
            r.PushBack(ch);
    }
    return PushString(state, std::move(r));
}

ScriptStatus* UrlEncode(ScriptClient&, ScriptState& state) {
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    static const char kHex[] = "0123456789ABCDEF";
    // Both passes below use this test; they must sort characters alike, or the measured length
    // would not match the text written.
    auto plain = [](uint32_t cp) {
        return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z') || (cp >= '0' && cp <= '9') ||
               cp == '*' || cp == '-' || cp == '.' || cp == '_';
    };
    // A code point becomes one or three characters: measured before the text is made.
    size_t length = 0;
    for (CodePoints walk(TextOf(*t)); !walk.Done();) {
        const uint32_t cp = walk.Next();
        // A kept character and a space, written as '+', take one character; anything else takes
        // three, a percent sign and two hex digits.
        length += plain(cp) || cp == ' ' ? 1 : 3;
    }
    if (!FitsText(length)) return TextTooLong(length);
    PooledString r;
    r.Reserve(length);
    for (CodePoints walk(TextOf(*t)); !walk.Done();) {
        const uint32_t cp = walk.Next();
        if (plain(cp)) {
            r.PushBack(static_cast<char>(cp));
        } else if (cp == ' ') {
            r.PushBack('+');
        } else {
            // The escape holds the code-page byte, not the UTF-8 bytes: "é" becomes %E9, not
            // %C3%A9. One byte per code point is also what makes the three characters measured
            // above right.
            const uint8_t byte = Cp1252FromCodePoint(cp);
            r.PushBack('%').PushBack(kHex[byte >> 4]).PushBack(kHex[byte & 15]);
        }
    }
    return PushString(state, std::move(r));
}

ScriptStatus* EditDistance(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    // Decoded first so that the distance counts characters: "é" against "e" is 1, where their
    // bytes would differ by 2.
    const std::vector<uint32_t> a = DecodeAll(TextOf(v[0])), b = DecodeAll(TextOf(v[1]));
    // Against an empty text the distance is the other one's length. These answers come before the
    // bound on pairs, as they need no table.
    if (a.empty()) return PushInt(state, static_cast<int32_t>(b.size()));
    if (b.empty()) return PushInt(state, static_cast<int32_t>(a.size()));
    // One instruction must not hold the frame: the table's cells are bounded.
    if (static_cast<uint64_t>(a.size()) * b.size() > kMaxEditDistanceCells)
        return ScriptErrorStatus(
            "EditDistance of texts of %zu and %zu characters was refused: at most %" PRIu64
            " character pairs are compared",
            a.size(), b.size(), kMaxEditDistanceCells);
    // Two rows replace the whole table: row[i] is the distance from the first i characters of a to
    // the part of b handled so far, and next is the same with one more character of b.
    std::vector<int32_t> row(a.size() + 1), next(a.size() + 1);
    // Against none of b, the first i characters of a take i removals.
    for (size_t i = 0; i <= a.size(); ++i) row[i] = static_cast<int32_t>(i);
    for (size_t j = 0; j < b.size(); ++j) {
        next[0] = static_cast<int32_t>(j + 1);
        // Takes the cheapest of dropping a character of a, adding one of b, or matching or
        // replacing. For a "ab" and b "b", row starts as 0 1 2 and next becomes 1 1 1, so the
        // distance is 1.
        for (size_t i = 0; i < a.size(); ++i)
            next[i + 1] = std::min({row[i + 1] + 1, next[i] + 1, row[i] + (a[i] == b[j] ? 0 : 1)});
        // After the swap the newest row is always in row, where the result is read, and the old
        // one is overwritten in the next round.
        row.swap(next);
    }
    return PushInt(state, row[a.size()]);
}

ScriptStatus* CompareStrings(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    const std::string_view a = TextOf(v[0]), b = TextOf(v[1]);
    // The raw bytes are compared, with no decoding or case folding here, and the helper's result
    // goes to the script as it is.
    return PushInt(state, CompareBytes(a.data(), a.data() + a.size(), b.data(), b.data() + b.size()));
}

ScriptStatus* SelectValue(ScriptClient&, ScriptState& state) {
    int32_t flag;
    // Only a flag of exactly 1 picks the deeper value; 0, 2 or a negative flag picks the upper
    // one.
    if (!PopInts(state, flag)) return Fail();
    const ScriptValue* v = PopValues(state, 2);
    if (!v) return Fail();
    // Any kind of value; the chosen one is copied before the push reuses v[0]'s slot.
    ScriptValue chosen = flag == 1 ? v[0] : v[1];
    return state.valueStack.Push(std::move(chosen)) ? ScriptStatus::Next : Fail();
}

ScriptStatus* FormatColourTag(ScriptClient&, ScriptState& state) {
    int32_t c;
    if (!PopInts(state, c)) return Fail();
    PooledString r;
    // Hex is lower case without leading zeros, so 0x00FF00 gives "<col=ff00>", and -1 gives
    // "<col=ffffffff>".
    r.Format("<col=%x>", static_cast<uint32_t>(c));
    return PushString(state, std::move(r));
}

// The decimal text of v, as "%i" or "%u" writes it, without the formatter:
// number-to-text is on the hot path of string building.
template <typename Int>
std::string_view Decimal(char (&digits)[16], Int v) {
    // The longest 32-bit result, "-2147483648", has 11 characters, so 16 are enough and the error
    // code needs no check. A wider Int would need a larger buffer.
    const std::to_chars_result end = std::to_chars(digits, digits + sizeof digits, v);
    // The view points into the caller's buffer, which must outlive it.
    return {digits, static_cast<size_t>(end.ptr - digits)};
}

template <typename Int>
void AppendDecimal(PooledString& out, Int v) {
    char digits[16];
    const std::string_view text = Decimal(digits, v);
    out.AppendRange(text.data(), text.data() + text.size());
}

ScriptStatus* IntToString(ScriptClient&, ScriptState& state) {
    int32_t v;
    if (!PopInts(state, v)) return Fail();
    PooledString r;
    AppendDecimal(r, v);
    return PushString(state, std::move(r));
}

ScriptStatus* AppendInt(ScriptClient&, ScriptState& state) {
    int32_t v;
    if (!PopInts(state, v)) return Fail();
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    // Declared here so that the digits still exist while PushJoined copies them.
    char digits[16];
    return PushJoined(state, TextOf(*t), Decimal(digits, v));
}

ScriptStatus* AppendUnsigned(ScriptClient&, ScriptState& state) {
    int32_t v;
    if (!PopInts(state, v)) return Fail();
    const ScriptValue* t = PopValues(state, 1);
    if (!t) return Fail();
    char digits[16];
    // The same 32 bits read as unsigned: -1 appends "4294967295".
    return PushJoined(state, TextOf(*t), Decimal(digits, static_cast<uint32_t>(v)));
}

ScriptStatus* OpenUrl(ScriptClient&, ScriptState& state) {
    int32_t ignored;
    // The value is unused but must still be popped, as the text lies below it.
    if (!PopInts(state, ignored)) return Fail();
    const ScriptValue* url = PopValues(state, 1);
    if (!url) return Fail();
    // The opener refuses what is not an http(s) address of allowed characters.
    const PooledString text = Copy(TextOf(*url));
    // Nothing is reported back: the script goes on whether or not a page opened.
    OpenUrlInBrowser(text.CStr());
    return ScriptStatus::Next;
}

ScriptStatus* OpenWebPage(ScriptClient&, ScriptState& state) {
    int32_t ignored;
    if (!PopInts(state, ignored)) return Fail();
    const ScriptValue* path = PopValues(state, 1);
    if (!path) return Fail();
    PooledString url;
    // Without a service address nothing is opened, yet the script continues; both operands are
    // already popped, so the stack is the same either way.
    if (!WebServiceAddress(url)) return ScriptStatus::Next;
    const std::string_view p = TextOf(*path);
    // The path is joined directly, so any slash between the two comes from one of them.
    url.AppendRange(p.data(), p.data() + p.size());
    OpenUrlInBrowser(url.CStr());
    return ScriptStatus::Next;
}

ScriptStatus* GetClipboardText(ScriptClient&, ScriptState& state) {
    PooledString r;
    // SDL hands over a buffer that the caller must release with SDL_free. A null gives the script
    // an empty text.
    if (char* text = SDL_GetClipboardText()) {
        r.AppendCString(text);
        SDL_free(text);
    }
    return PushString(state, std::move(r));
}

template <int32_t (*Op)(int32_t c)>
ScriptStatus* CharClass(ScriptClient&, ScriptState& state) {
    // The result overwrites the top int in place, so the stack depth does not change. Op is a
    // template argument, which makes each test or mapping a handler of its own.
    int32_t* top = TopInt(state);
    if (!top) return Fail();
    *top = Op(*top);
    return ScriptStatus::Next;
}

// Signed first test, so a negative c reaches the low-byte test; the subtraction is
// unsigned because a script's value can sit at the bottom of the int range.
bool Digit(int32_t c) {
    // '7' is 55, and 55 - 48 = 7 passes. The first test keeps out larger values whose low byte
    // would fit, such as 304, while a negative one is judged by that byte: -208 - 48 = -256 has
    // low byte 0 and counts as a digit.
    return c <= 254 && static_cast<uint8_t>(static_cast<uint32_t>(c) - 48u) < 10;
}
bool Letter(int32_t c) {
    // Clearing bit 0x20 folds lower case onto upper: 'q' is 113, becomes 81, and 81 - 65 = 16 is
    // below 26. '[' stays 91 and gives 26, just outside.
    return c <= 254 && static_cast<uint8_t>(static_cast<uint32_t>(c & ~0x20) - 65u) < 26;
}
int32_t IsDigitChar(int32_t c) {
    return Digit(c) ? 1 : 0;
}
int32_t IsLetterChar(int32_t c) {
    return Letter(c) ? 1 : 0;
}
int32_t IsLetterOrDigitChar(int32_t c) {
    return Digit(c) || Letter(c) ? 1 : 0;
}

int32_t IsPrintableChar(int32_t c) {
    // The Unicode code points of the characters that Windows-1252 keeps in bytes 128 to 159. The
    // range test below takes those byte values too, so the euro sign passes both as 8364 and as
    // 128.
    static constexpr int32_t kExtra[] = {338,  339,  352,  353,  376,  381,  382,  402,  710,
                                         732,  8211, 8212, 8216, 8217, 8218, 8220, 8221, 8222,
                                         8224, 8225, 8226, 8230, 8240, 8249, 8250, 8364, 8482};
    if ((c >= 32 && c <= 126) || (c >= 128 && c <= 159) || (c >= 161 && c <= 255)) return 1;
    return std::find(std::begin(kExtra), std::end(kExtra), c) != std::end(kExtra) ? 1 : 0;
}

int32_t IsBasicPrintableChar(int32_t c) {
    // Unlike IsPrintableChar, this takes 160, the no-break space, and refuses 128 to 159; of the
    // code points above 255 only the five below pass.
    if ((c >= 32 && c <= 126) || (c >= 160 && c <= 255)) return 1;
    return c == 338 || c == 339 || c == 376 || c == 8212 || c == 8364 ? 1 : 0;
}

int32_t ToLowerChar(int32_t c) {
    // The upper 16 bits are dropped even when no letter is mapped: 0x10041 gives 97, and -1 gives
    // 65535.
    const int32_t low = c & 0xFFFF;
    return low >= 'A' && low <= 'Z' ? low + ('a' - 'A') : low;
}

int32_t ToUpperChar(int32_t c) {
    const int32_t low = c & 0xFFFF;
    // 'z', 122, becomes 90; 'é', 233, is outside the range and stays.
    return low >= 'a' && low <= 'z' ? low - ('a' - 'A') : low;
}

}  // namespace

// The handlers are local to this file, so scripts reach them only through the numbers bound here;
// a changed number makes existing scripts run another instruction.
void InstallStringInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(372, ConcatStrings);
    installer.Install(179, GetStringLength);
    installer.Install(585, IndexOfChar);
    installer.Install(507, IndexOfString);
    installer.Install(236, Substring);
    installer.Install(1430, AppendChar);
    installer.Install(581, ToLowerCase);
    installer.Install(20, RemoveTags);
    installer.Install(1050, UrlEncode);
    installer.Install(248, EditDistance);
    installer.Install(1326, CompareStrings);
    installer.Install(806, SelectValue);
    installer.Install(1184, FormatColourTag);
    installer.Install(291, IntToString);
    installer.Install(162, AppendInt);
    installer.Install(886, AppendUnsigned);
    installer.Install(560, OpenUrl);
    installer.Install(907, OpenWebPage);
    installer.Install(700, GetClipboardText);
    installer.Install(282, CharClass<IsDigitChar>);
    installer.Install(126, CharClass<IsLetterChar>);
    installer.Install(453, CharClass<IsLetterOrDigitChar>);
    installer.Install(522, CharClass<IsPrintableChar>);
    installer.Install(278, CharClass<IsBasicPrintableChar>);
    installer.Install(1177, CharClass<ToLowerChar>);
    installer.Install(654, CharClass<ToUpperChar>);
}

}  // namespace kel
