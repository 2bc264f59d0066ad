// Windows-1252 <-> UTF-8 over all 256 bytes against the published code page,
// the lenient UTF-8 decoder on broken input (never reading past the limit),
// byte-range order, joining, ROT13 and the attribute-list hash.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "core/text/text_conversion.h"
#include "core/text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Gives uppercase digits with no separators, the form the table below uses, so a mismatch prints
// as readable bytes. The loop variable has to be unsigned: a negative char would be widened to
// FFFFFFE9, and the three-character buffer would keep only "FF" of it.
std::string Hex(const std::string& bytes) {
    std::string out;
    char digits[3];
    for (unsigned char b : bytes) {
        snprintf(digits, sizeof digits, "%02X", b);
        out += digits;
    }
    return out;
}

// UTF-8 of every Windows-1252 byte, from Python's cp1252 codec:
//   bytes([b]).decode('cp1252').encode('utf-8').hex().upper()
// An empty entry is a byte the codec rejects as undefined: 0x81, 0x8D, 0x8F,
// 0x90 and 0x9D. The program maps those to no character and drops them, as it
// drops the byte 0 (entry "00" here).
const char* const kCp1252Utf8[256] = {
    "00",     "01",     "02",     "03",     "04",     "05",     "06",     "07",      // 00
    "08",     "09",     "0A",     "0B",     "0C",     "0D",     "0E",     "0F",      // 08
    "10",     "11",     "12",     "13",     "14",     "15",     "16",     "17",      // 10
    "18",     "19",     "1A",     "1B",     "1C",     "1D",     "1E",     "1F",      // 18
    "20",     "21",     "22",     "23",     "24",     "25",     "26",     "27",      // 20
    "28",     "29",     "2A",     "2B",     "2C",     "2D",     "2E",     "2F",      // 28
    "30",     "31",     "32",     "33",     "34",     "35",     "36",     "37",      // 30
    "38",     "39",     "3A",     "3B",     "3C",     "3D",     "3E",     "3F",      // 38
    "40",     "41",     "42",     "43",     "44",     "45",     "46",     "47",      // 40
    "48",     "49",     "4A",     "4B",     "4C",     "4D",     "4E",     "4F",      // 48
    "50",     "51",     "52",     "53",     "54",     "55",     "56",     "57",      // 50
    "58",     "59",     "5A",     "5B",     "5C",     "5D",     "5E",     "5F",      // 58
    "60",     "61",     "62",     "63",     "64",     "65",     "66",     "67",      // 60
    "68",     "69",     "6A",     "6B",     "6C",     "6D",     "6E",     "6F",      // 68
    "70",     "71",     "72",     "73",     "74",     "75",     "76",     "77",      // 70
    "78",     "79",     "7A",     "7B",     "7C",     "7D",     "7E",     "7F",      // 78
    "E282AC", "",       "E2809A", "C692",   "E2809E", "E280A6", "E280A0", "E280A1",  // 80
    "CB86",   "E280B0", "C5A0",   "E280B9", "C592",   "",       "C5BD",   "",        // 88
    "",       "E28098", "E28099", "E2809C", "E2809D", "E280A2", "E28093", "E28094",  // 90
    "CB9C",   "E284A2", "C5A1",   "E280BA", "C593",   "",       "C5BE",   "C5B8",    // 98
    "C2A0",   "C2A1",   "C2A2",   "C2A3",   "C2A4",   "C2A5",   "C2A6",   "C2A7",    // A0
    "C2A8",   "C2A9",   "C2AA",   "C2AB",   "C2AC",   "C2AD",   "C2AE",   "C2AF",    // A8
    "C2B0",   "C2B1",   "C2B2",   "C2B3",   "C2B4",   "C2B5",   "C2B6",   "C2B7",    // B0
    "C2B8",   "C2B9",   "C2BA",   "C2BB",   "C2BC",   "C2BD",   "C2BE",   "C2BF",    // B8
    "C380",   "C381",   "C382",   "C383",   "C384",   "C385",   "C386",   "C387",    // C0
    "C388",   "C389",   "C38A",   "C38B",   "C38C",   "C38D",   "C38E",   "C38F",    // C8
    "C390",   "C391",   "C392",   "C393",   "C394",   "C395",   "C396",   "C397",    // D0
    "C398",   "C399",   "C39A",   "C39B",   "C39C",   "C39D",   "C39E",   "C39F",    // D8
    "C3A0",   "C3A1",   "C3A2",   "C3A3",   "C3A4",   "C3A5",   "C3A6",   "C3A7",    // E0
    "C3A8",   "C3A9",   "C3AA",   "C3AB",   "C3AC",   "C3AD",   "C3AE",   "C3AF",    // E8
    "C3B0",   "C3B1",   "C3B2",   "C3B3",   "C3B4",   "C3B5",   "C3B6",   "C3B7",    // F0
    "C3B8",   "C3B9",   "C3BA",   "C3BB",   "C3BC",   "C3BD",   "C3BE",   "C3BF",    // F8
};

// The return value counts input bytes consumed, not bytes written, so it is 1 even for a byte that
// is dropped. Byte 0 gets its own expected value because its table entry is "00" while the
// conversion produces nothing for it.
TEST(Cp1252, EveryByteConvertsAsTheCodePageSays) {
    for (int b = 0; b < 256; ++b) {
        uint8_t byte = static_cast<uint8_t>(b);
        std::string expected = b == 0 ? "" : kCp1252Utf8[b];
        String out;
        EXPECT_EQ(Cp1252ToUtf8String(&byte, 1, out), 1u);
        EXPECT_EQ(Hex(Text(out)), expected) << "byte 0x" << std::hex << b;
    }
}

TEST(Cp1252, WholeCodePageInOneText) {
    std::vector<uint8_t> all(256);
    std::string expected;
    for (int b = 0; b < 256; ++b) {
        all[b] = static_cast<uint8_t>(b);
        if (b != 0) expected += kCp1252Utf8[b];
    }
    // Starts with text in it so that a conversion that appended instead of replacing would fail
    // the comparison.
    String out = String::FromCString("old text is replaced");
    EXPECT_EQ(Cp1252ToUtf8String(all.data(), all.size(), out), 256u);
    EXPECT_EQ(Hex(Text(out)), expected);

    // The same call has to work for the second kind of destination string, with the same count and
    // the same bytes.
    PooledString pooled;
    EXPECT_EQ(Cp1252ToUtf8String(all.data(), all.size(), pooled), 256u);
    EXPECT_EQ(Hex(Text(pooled)), expected);
}

// Goes byte to UTF-8 to code point and back, for example 0x80 to E2 82 AC to 0x20AC to 0x80. The
// loop starts at 1 because byte 0 has a table entry but converts to no text, so it fits neither
// branch.
TEST(Cp1252, DefinedBytesRoundTripThroughCodePoints) {
    for (int b = 1; b < 256; ++b) {
        if (*kCp1252Utf8[b] == 0) {
            EXPECT_EQ(Cp1252ToCodePoint(static_cast<uint8_t>(b)), 0) << "undefined byte 0x" << std::hex << b;
            continue;
        }
        uint8_t byte = static_cast<uint8_t>(b);
        String utf8;
        Cp1252ToUtf8String(&byte, 1, utf8);
        size_t position = 0;
        uint32_t codePoint = DecodeUtf8CodePoint(utf8.Begin(), position, utf8.Length());
        // Ending exactly at the length shows that the text holds one character with nothing left
        // over.
        EXPECT_EQ(position, utf8.Length());
        EXPECT_EQ(Cp1252FromCodePoint(codePoint), b)
            << "byte 0x" << std::hex << b << ", code point 0x" << codePoint;
    }
}

TEST(Cp1252, MixedTextAndDroppedBytes) {
    // One byte of each kind: 0x41 stays one byte, 0x80 becomes three, 0x81 vanishes and 0xE9
    // becomes two. Six bytes come out, yet the call returns 4, the input length.
    const uint8_t text[] = {0x41, 0x80, 0x81, 0xE9};
    String out;
    EXPECT_EQ(Cp1252ToUtf8String(text, 4, out), 4u);
    EXPECT_EQ(Hex(Text(out)), "41E282ACC3A9");

    // A zero byte is skipped and does not end the text; the length argument alone decides where
    // the input stops.
    const uint8_t withZero[] = {'a', 0, 'b'};
    EXPECT_EQ(Cp1252ToUtf8String(withZero, 3, out), 3u);
    EXPECT_EQ(Text(out), "ab");

    String ascii;
    Cp1252ToUtf8String(reinterpret_cast<const uint8_t*>("plain"), 5, ascii);
    EXPECT_EQ(ascii.Capacity(), 5u) << "ASCII text needs no growth";

    // A null source is accepted when the count is 0. The old "x" must be gone, with the string
    // back on the shared empty representation instead of holding a buffer of its own.
    String empty = String::FromCString("x");
    Cp1252ToUtf8String(nullptr, 0, empty);
    EXPECT_TRUE(empty.UsesSentinel());
}

// Source and destination are the same buffer, and the result is longer than the input: 0xE9
// becomes C3 A9, so four bytes grow to five. The source must therefore stay readable until its
// last byte is converted; writing in place or releasing the old buffer early would spoil the
// result.
TEST(Cp1252, ConvertingTheDestinationsOwnText) {
    String s = String::FromCString("caf\xE9");
    Cp1252ToUtf8String(reinterpret_cast<const uint8_t*>(s.Begin()), s.Length(), s);
    EXPECT_EQ(Hex(Text(s)), "636166C3A9");
}

TEST(Cp1252, FromCodePoint) {
    struct Case {
        uint32_t codePoint;
        uint8_t expected;
    };
    // Code points 0x80 to 0x9F give '?' although bytes of those values exist, because the code
    // page places other characters there. 0x120AC guards against cutting the code point to 16
    // bits, which would turn it into 0x20AC and wrongly give 0x80.
    const Case cases[] = {
        {0x41, 0x41},   {0x7F, 0x7F},   {0xA0, 0xA0},   {0xE9, 0xE9},   {0xFF, 0xFF},   {0x20AC, 0x80},
        {0x201A, 0x82}, {0x2122, 0x99}, {0x0178, 0x9F}, {0x0192, 0x83}, {0x80, '?'},    {0x81, '?'},
        {0x9F, '?'},    {0x100, '?'},   {0xFFFD, '?'},  {0x120AC, '?'}, {0x1F600, '?'},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Cp1252FromCodePoint(c.codePoint), c.expected) << "code point 0x" << std::hex << c.codePoint;

    int mapped = 0;
    // Counts mapped code points by looking for anything but '?'. That works because the real '?'
    // is 0x3F, below the start of the loop. The 32 bytes from 0x80 to 0x9F less the five undefined
    // ones leave 27.
    for (uint32_t cp = 0x100; cp <= 0xFFFF; ++cp)
        if (Cp1252FromCodePoint(cp) != '?') ++mapped;
    EXPECT_EQ(mapped, 27) << "exactly the 27 characters of 0x80-0x9F lie above U+00FF";
}

// One byte for each code point, unmapped ones as '?', the count returned;
// what out held before is gone.
TEST(Cp1252, Utf8TextToTheCodePage) {
    struct Case {
        std::string text;
        std::vector<uint8_t> expected;
    };
    // The euro case splits its literal before "5" because a hex escape takes every hex digit that
    // follows, so \xAC5 would be read as one escape. In the last case three UTF-8 bytes form one
    // unmapped character and give a single '?', not three.
    const Case cases[] = {
        {"", {}},
        {"Hi!", {'H', 'i', '!'}},
        {"caf\xC3\xA9 \xE2\x82\xAC"
         "5",
         {'c', 'a', 'f', 0xE9, ' ', 0x80, '5'}},
        {"\xE2\x84\xA2\xC5\xB8", {0x99, 0x9F}},
        {"\xE4\xB8\xAD", {'?'}},
    };
    for (const Case& c : cases) {
        // Ten filler bytes are more than the longest expected result of seven, so a vector that
        // was not cut to size would show leftover sevens.
        std::vector<uint8_t> out = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
        EXPECT_EQ(Utf8ToCp1252(c.text, out), c.expected.size()) << Hex(c.text);
        EXPECT_EQ(out, c.expected) << Hex(c.text);
    }
}

// The position goes in as start and must come out as end. An expected value of 0 is ambiguous by
// itself, since a cut sequence and an encoded zero both give it; end tells them apart, as with 1
// for a lone C3 and 2 for C0 80.
struct DecodeCase {
    std::vector<uint8_t> bytes;
    size_t start;
    uint32_t expected;
    size_t end;
    const char* what;
};

TEST(Utf8Decode, SequencesAndBrokenInput) {
    // A sequence cut short gives 0 and uses up only its lead, so the next call begins at the byte
    // after it. Otherwise payload bits are masked and joined without checks: C3 41 gives (3 << 6)
    // | 1 = 0xC1, and F0 9F 98 gives (0 << 12) | (0x1F << 6) | 0x18 = 0x7D8.
    const DecodeCase cases[] = {
        {{0x41}, 0, 0x41, 1, "ASCII"},
        {{0xC3, 0xA9}, 0, 0xE9, 2, "two bytes"},
        {{0xE2, 0x82, 0xAC}, 0, 0x20AC, 3, "three bytes"},
        {{0xEF, 0xBF, 0xBF}, 0, 0xFFFF, 3, "highest code point"},
        {{0xC3}, 0, 0, 1, "two-byte lead as the last byte"},
        {{0xE2, 0x82}, 0, 0, 1, "three-byte sequence cut after two"},
        {{0xE2}, 0, 0, 1, "three-byte lead alone"},
        {{0x9F}, 0, 0x1F, 1, "stray continuation byte: its low seven bits"},
        {{0xFF}, 0, 0, 1, "lead 0xFF with nothing after it"},
        {{0xC0, 0x80}, 0, 0, 2, "overlong zero decodes to 0"},
        {{0xC1, 0xBF}, 0, 0x7F, 2, "overlong 0x7F is not refused"},
        {{0xE0, 0x80, 0xAF}, 0, 0x2F, 3, "three-byte overlong of '/'"},
        {{0xED, 0xA0, 0x80}, 0, 0xD800, 3, "surrogate taken as it is"},
        {{0xC3, 0x41}, 0, 0xC1, 2, "continuation bits are not tested"},
        {{0xF0, 0x9F, 0x98, 0x80}, 0, 0x07D8, 3, "four-byte lead read as three, low four bits"},
        {{0xF0, 0x9F, 0x98, 0x80}, 3, 0, 4, "the fourth byte on the next call"},
        {{0x41, 0x42}, 2, 0, 2, "at the limit: position unchanged"},
        {{0x41, 0xE2, 0x82, 0xAC}, 1, 0x20AC, 4, "from the middle"},
    };
    for (const DecodeCase& c : cases) {
        // Exactly sized heap copy: a read past the limit shows in the sanitizer build.
        std::vector<char> text(c.bytes.begin(), c.bytes.end());
        size_t position = c.start;
        uint32_t codePoint = DecodeUtf8CodePoint(text.data(), position, text.size());
        EXPECT_EQ(codePoint, c.expected) << c.what;
        EXPECT_EQ(position, c.end) << c.what;
    }
}

TEST(Utf8Decode, LimitShorterThanTheBuffer) {
    // The third byte is present in memory but lies beyond the limit of 2, so the decoder must go
    // by the limit and treat the sequence as cut: result 0, one byte consumed.
    const char text[] = "\xE2\x82\xAC";
    size_t position = 0;
    EXPECT_EQ(DecodeUtf8CodePoint(text, position, 2), 0u);
    EXPECT_EQ(position, 1u);
    position = 0;
    // Null text gives 0 and leaves the position alone even though the limit claims five bytes.
    EXPECT_EQ(DecodeUtf8CodePoint(nullptr, position, 5), 0u);
    EXPECT_EQ(position, 0u);
}

TEST(Utf8Decode, EveryLoopOverAnyBytesEnds) {
    // Every byte value as a lead, followed by every shorter tail: the position
    // always moves on and never passes the limit.
    for (int lead = 0; lead < 256; ++lead) {
        for (size_t length = 1; length <= 4; ++length) {
            std::vector<char> text(length, static_cast<char>(0xBF));
            text[0] = static_cast<char>(lead);
            size_t position = 0;
            int steps = 0;
            while (position < text.size()) {
                size_t before = position;
                DecodeUtf8CodePoint(text.data(), position, text.size());
                // ASSERT and not EXPECT: if the position stopped moving, the test has to leave
                // here or the while loop would never end.
                ASSERT_GT(position, before) << "lead 0x" << std::hex << lead << ", length " << length;
                ASSERT_LE(position, text.size()) << "lead 0x" << std::hex << lead << ", length " << length;
                ++steps;
            }
            EXPECT_LE(steps, static_cast<int>(length));
        }
    }
}

TEST(CompareBytes, OrderOfRanges) {
    struct Case {
        const char* a;
        const char* b;
        int sign;
    };
    // Bytes compare as unsigned, so 0x80 sorts after 0x7F, and case is not folded, so 'Z' (0x5A)
    // sorts before 'a' (0x61). A text that is a prefix of the other sorts first.
    const Case cases[] = {
        {"ab", "abc", -1}, {"abd", "abc", 1},   {"", "", 0},      {"abc", "abc", 0},     {"", "a", -1},
        {"b", "abc", 1},   {"\x80", "\x7F", 1}, {"\xFF", "a", 1}, {"Zeta", "alpha", -1},
    };
    for (const Case& c : cases) {
        int r = CompareBytes(c.a, c.a + strlen(c.a), c.b, c.b + strlen(c.b));
        // Reduced to -1, 0 or 1 because only the sign of the result is checked, not its size.
        EXPECT_EQ((r > 0) - (r < 0), c.sign) << "'" << c.a << "' vs '" << c.b << "'";
        int s = CompareStringWithCString(c.a, c.a + strlen(c.a), c.b);
        EXPECT_EQ((s > 0) - (s < 0), c.sign) << "'" << c.a << "' vs C string '" << c.b << "'";
    }
    EXPECT_EQ(CompareBytes(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(JoinWithEllipsis, JoinsNeighbours) {
    struct Named {
        String text;
        int other;
    };
    // The stated return type makes this a reference to the element's own text; a deduced type
    // would return a String by value.
    auto textOf = [](const Named& n) -> const StringBase& { return n.text; };
    std::vector<Named> list;
    EXPECT_EQ(Text(JoinWithEllipsis(list.begin(), list.end(), textOf)), "");
    list.push_back({String::FromCString("A"), 1});
    EXPECT_EQ(Text(JoinWithEllipsis(list.begin(), list.end(), textOf)), "A");
    list.push_back({String::FromCString("B"), 2});
    EXPECT_EQ(Text(JoinWithEllipsis(list.begin(), list.end(), textOf)), "A...B");
    // An empty element still takes part and keeps the separator on both sides, which is why six
    // dots stand between "B" and "long part".
    list.push_back({String(), 3});
    list.push_back({String::FromCString("long part"), 4});
    EXPECT_EQ(Text(JoinWithEllipsis(list.begin(), list.end(), textOf)), "A...B......long part");
}

// Letters move 13 places and keep their case, so a second pass restores the source. Digits,
// punctuation and the two bytes of the accented letter pass through unchanged.
TEST(Rot13Copy, RotatesLettersOnly) {
    String source = String::FromCString("Hello, World! az AZ mn 09 \xC3\xA9");
    String out = String::FromCString("replaced");
    Rot13Copy(out, source);
    EXPECT_EQ(Text(out), "Uryyb, Jbeyq! nm NM za 09 \xC3\xA9");
    EXPECT_EQ(out.Capacity(), source.Length());
    String back;
    Rot13Copy(back, out);
    EXPECT_EQ(Text(back), Text(source));
}

TEST(HashIdStringList, MatchesTheStoredKeys) {
    // Expected values from an independent evaluation of the hash_combine steps.
    const IdStringRecord position = {0, "a_position", 3, 0, 5126, 0};
    const IdStringRecord normal = {1, "a_normal", 3, 1, 5126, 12};
    const IdStringRecord texcoord = {2, "a_texcoord\xE9", 2, 0, 5126, 24};
    const IdStringRecord three[] = {position, normal, texcoord};
    // Reuses the first two records of the list above in reverse order, with their contents
    // untouched.
    const IdStringRecord swapped[] = {normal, position};

    // A null list is accepted with count 0, and its hash is not zero.
    EXPECT_EQ(HashIdStringList(nullptr, 0), 0x9E3779B9u);
    EXPECT_EQ(HashIdStringList(&position, 1), 0xBC691087u);
    // The name byte 0xE9 enters the hash as -23, widened to 0xFFFFFFE9. Reading it as unsigned 233
    // would give another result.
    EXPECT_EQ(HashIdStringList(three, 3), 0x071FD01Au) << "a name byte above 0x7F counts as signed";
    EXPECT_EQ(HashIdStringList(swapped, 2), 0xED07EE6Du) << "order matters";
}

}  // namespace
}  // namespace kel
