// The string and character instructions on tables of cases: code-point
// positions over multi-byte text, empty texts, Windows-1252 characters in the
// classes and the URL form, and the failing character append.
#include <climits>

#include "instruction_test_support.h"
#include "platform/error_pages.h"
#include "script/instructions/web_address_source.h"

namespace kel {
namespace {

using test::InstructionBench;

// The accented letter is the two bytes C3 A9, so byte offsets and code-point positions part after
// it: the first 'l' is code point 2 but byte 3. A row that expects 2 therefore fails for an
// instruction that counts bytes.
const std::string kHelloAccented = "h\xC3\xA9llo";  // five code points, six bytes
const std::string kEuro = "\xE2\x82\xAC";

// One run of one instruction. The strings and the ints go onto separate stacks, and the two out
// lists are everything that may be left on them, so an argument left behind fails the case as
// surely as a wrong result.
struct Case {
    uint16_t opcode;
    std::vector<std::string> strings;  // pushed first to last
    std::vector<int32_t> ints;         // pushed after the strings
    std::vector<std::string> outStrings;
    std::vector<int32_t> outInts;
};

// Runs one case on a bench of its own, so no value carries over to the next. The function has to
// return void, because the ASSERT inside it leaves by a plain return.
void Check(const Case& c) {
    InstructionBench bench;
    for (const std::string& s : c.strings) bench.state->valueStack.Push(InstructionBench::Text(s));
    for (int32_t v : c.ints) bench.state->intStack.Push(v);
    // A failed run ends this case alone, since the ASSERT returns from Check and not from the
    // test; the remaining rows still run.
    ASSERT_TRUE(test::Ok(bench.Run(c.opcode))) << "opcode " << c.opcode;
    // Used in the messages. Rows for 1184 and 291 push no strings, so element 0 may not exist.
    const std::string first = c.strings.empty() ? "" : c.strings[0];
    EXPECT_EQ(bench.StringStack(), c.outStrings) << "opcode " << c.opcode << " on \"" << first << "\"";
    EXPECT_EQ(bench.IntStack(), c.outInts) << "opcode " << c.opcode << " on \"" << first << "\"";
}

TEST(StringInstructions, TextsTable) {
    // Bad positions differ by opcode: 585 gives -1 for a negative start, while 507 searches from
    // 0. 236 cuts an end of 99 back to the text's length but gives an empty text for start -1 or
    // for start 4, end 2. 248 counts single edits in code points: "flaw" to "lawn" drops the f and
    // adds an n, so 2. 162 and 886 differ in sign: -1 through 886 is written as 4294967295.
    const Case cases[] = {
        {372, {"ab", "cd"}, {}, {"abcd"}, {}},
        {372, {"", ""}, {}, {""}, {}},
        {179, {kHelloAccented}, {}, {}, {5}},
        {179, {""}, {}, {}, {0}},
        {179, {kEuro + "x"}, {}, {}, {2}},
        {585, {kHelloAccented}, {'l', 0}, {}, {2}},  // t, then c, start
        {585, {kHelloAccented}, {'l', 3}, {}, {3}},
        {585, {kHelloAccented}, {'l', 4}, {}, {-1}},
        {585, {kHelloAccented}, {0xE9, 0}, {}, {1}},
        {585, {kHelloAccented}, {'h', 9}, {}, {-1}},
        {585, {kHelloAccented}, {'h', -1}, {}, {-1}},
        {585, {kHelloAccented}, {0, 0}, {}, {-1}},
        {585, {""}, {'a', 0}, {}, {-1}},
        {507, {kHelloAccented, "lo"}, {0}, {}, {3}},  // t, needle, then start
        {507, {kHelloAccented, "l"}, {3}, {}, {3}},
        {507, {kHelloAccented, "h"}, {1}, {}, {-1}},
        {507, {kHelloAccented, "h"}, {-5}, {}, {0}},
        {507, {kHelloAccented, ""}, {99}, {}, {5}},  // past the end: from the end
        {507, {kHelloAccented, "x"}, {0}, {}, {-1}},
        {236, {"abcdef"}, {2, 4}, {"cd"}, {}},  // t, then start, end
        {236, {"abcdef"}, {4, 2}, {""}, {}},
        {236, {"abcdef"}, {3, 99}, {"def"}, {}},
        {236, {"abcdef"}, {-1, 3}, {""}, {}},
        {236, {kHelloAccented}, {1, 2}, {"\xC3\xA9"}, {}},
        {1430, {"ab"}, {'c'}, {"abc"}, {}},
        {1430, {"ab"}, {0}, {"ab?"}, {}},
        {1430, {"ab"}, {0x1F600}, {"ab"}, {}},
        {1430, {""}, {0x20AC}, {kEuro}, {}},
        {581, {"ABC"}, {}, {"abc"}, {}},
        {581, {"\xC3\x89t\xC3\xA9 X"}, {}, {"\xC3\x89t\xC3\xA9 x"}, {}},  // accented capital E stays
        {20, {"a<b>c>d"}, {}, {"acd"}, {}},
        {20, {"<col=ff0000>red</col>"}, {}, {"red"}, {}},
        {20, {""}, {}, {""}, {}},
        {1050, {"a b&\xC3\xA9"}, {}, {"a+b%26%E9"}, {}},
        {1050, {"Az09*-._"}, {}, {"Az09*-._"}, {}},
        {1050, {kEuro + "\xE4\xB8\xAD"}, {}, {"%80%3F"}, {}},  // the euro's byte; no byte: '?'
        {248, {"flaw", "lawn"}, {}, {}, {2}},
        {248, {"", "abc"}, {}, {}, {3}},
        {248, {kHelloAccented, ""}, {}, {}, {5}},
        {248, {kHelloAccented, "hello"}, {}, {}, {1}},
        {1326, {"ab", "abc"}, {}, {}, {-1}},
        {1326, {"abc", "ab"}, {}, {}, {1}},
        {1326, {"", ""}, {}, {}, {0}},
        {806, {"a", "b"}, {1}, {"a"}, {}},
        {806, {"a", "b"}, {2}, {"b"}, {}},
        {1184, {}, {16711680}, {"<col=ff0000>"}, {}},
        {1184, {}, {-1}, {"<col=ffffffff>"}, {}},
        {291, {}, {INT_MIN}, {"-2147483648"}, {}},
        {162, {"x"}, {-5}, {"x-5"}, {}},
        {886, {"x"}, {-1}, {"x4294967295"}, {}},
    };
    for (const Case& c : cases) Check(c);
}

// The accented letter begins with byte C3, 195 unsigned, which sorts after 'z' at 122. Read as a
// signed char it would be -61 and sort first.
TEST(StringInstructions, CompareStringsOrdersByUnsignedBytes) {
    for (const auto& [a, b, sign] : {std::tuple<std::string, std::string, int>{"abc", "abd", -1},
                                     {"abd", "abc", 1},
                                     {"\xC3\xA9", "z", 1}}) {
        InstructionBench bench;
        bench.Strings({a, b});
        ASSERT_TRUE(test::Ok(bench.Run(1326)));
        const int32_t r = bench.IntStack()[0];
        // Reduces the result to -1, 0 or 1, so this test holds for a difference of any size; a
        // result of 73 counts as 1.
        EXPECT_EQ((r > 0) - (r < 0), sign) << a << " against " << b;
    }
}

TEST(StringInstructions, CharactersTable) {
    // For 1177 and 654 the result r is a character code; for the other opcodes it is 1 or 0,
    // whether c belongs to the class.
    struct CharCase {
        uint16_t opcode;
        int32_t c;
        int32_t r;
    };
    // Several rows put the character in the low bits of a larger int. 282 takes 48 - 256 = -208,
    // whose low byte is 48, '0', so 1; 255 + 48 = 303 has low byte 47, '/', so 0. The case changes
    // keep 16 bits: 0x10041 is read as 0x41 and gives 'a', and -1 comes back from 654 as 0xFFFF.
    const CharCase cases[] = {
        {282, '0', 1},
        {282, '9', 1},
        {282, 'a', 0},
        {282, 255 + 48, 0},
        {282, 48 - 256, 1},
        {126, 'a', 1},
        {126, 'Z', 1},
        {126, '@', 0},
        {126, 0xE9, 0},
        {126, 254, 0},
        {453, '5', 1},
        {453, 'q', 1},
        {453, ' ', 0},
        {522, ' ', 1},
        {522, 127, 0},
        {522, 0x80, 1},
        {522, 160, 0},
        {522, 0xE9, 1},
        {522, 8364, 1},
        {522, 8482, 1},
        {522, 8483, 0},
        {522, 256, 0},
        {278, 160, 1},
        {278, 0x80, 0},
        {278, 8364, 1},
        {278, 352, 0},
        {278, 376, 1},
        {1177, 'A', 'a'},
        {1177, 0x10041, 'a'},
        {1177, 0xC9, 0xC9},
        {1177, 'z', 'z'},
        {654, 'q', 'Q'},
        {654, 0x10061, 'A'},
        {654, -1, 0xFFFF},
        // The bottom of the int range keeps the low-byte reading, without overflow.
        {282, INT32_MIN, 0},
        {282, INT32_MIN + '5', 1},
        {126, INT32_MIN + 4, 0},
        {126, INT32_MIN + 'A', 1},
        {453, INT32_MIN + 'a', 1},
    };
    for (const CharCase& c : cases) {
        InstructionBench bench;
        // The 7 lies under the argument and has to survive, which shows that the instruction takes
        // one int and puts one back.
        bench.Ints({7, c.c});
        ASSERT_TRUE(test::Ok(bench.Run(c.opcode)));
        EXPECT_EQ(bench.IntStack(), (std::vector<int32_t>{7, c.r})) << "opcode " << c.opcode << " of " << c.c;
    }
}

// The failure comes after both arguments are taken: the stacks are empty although nothing was
// appended. Contrast 0x1F600 in the table, which succeeds and leaves the text unchanged.
TEST(StringInstructions, AppendingCharacterMinusOneFails) {
    InstructionBench bench;
    bench.Strings({"abc"});
    bench.Ints({-1});
    EXPECT_TRUE(test::Failed(bench.Run(1430)));
    EXPECT_EQ(bench.state->valueStack.Depth(), 0u);
    EXPECT_EQ(bench.state->intStack.Depth(), 0u);
}

TEST(StringInstructions, MissingArgumentsFail) {
    for (uint16_t opcode : {372, 179, 585, 507, 236, 1430, 20, 248, 806, 162}) {
        InstructionBench bench;
        // Two ints are as many as any opcode in the list needs, so what makes the run fail is the
        // empty value stack. Opcodes that take ints alone, such as 291, would succeed here and
        // don't belong in the list.
        bench.Ints({1, 1});
        EXPECT_TRUE(test::Failed(bench.Run(opcode))) << "opcode " << opcode;
    }
}

// 806 moves the chosen value itself and doesn't turn it into text. Selector 1 picks the value
// pushed first, the int 12, which the bench prints as "int 12".
TEST(StringInstructions, SelectValueKeepsAnyKindOfValue) {
    InstructionBench bench;
    bench.state->valueStack.Push(ScriptIntValue(12));
    bench.state->valueStack.Push(InstructionBench::Text("b"));
    bench.Ints({1});
    ASSERT_TRUE(test::Ok(bench.Run(806)));
    EXPECT_EQ(bench.StringStack(), std::vector<std::string>{"int 12"});
}

// No address source is set in this test. The instruction still reports success and takes its
// arguments, so a script carries on when there is nothing to open.
TEST(StringInstructions, AWebPageWithoutAnAddressOpensNothing) {
    InstructionBench bench;
    bench.Strings({"/news"});
    bench.Ints({0});
    EXPECT_TRUE(test::Ok(bench.Run(907)));
    EXPECT_EQ(bench.state->valueStack.Depth(), 0u);
    EXPECT_EQ(bench.state->intStack.Depth(), 0u);
}

// Stands in for the browser while it lives: the constructor installs it and the destructor clears
// the setting, so no pointer to a dead object stays behind. Two alive at once would undo each
// other.
class RecordingOpener final : public BrowserOpener {
public:
    RecordingOpener() { SetBrowserOpener(this); }
    ~RecordingOpener() override { SetBrowserOpener(nullptr); }
    int Run(const char* const* argv) override {
        // The address is read from the second argument; a null there, the end of the list, is kept
        // as an empty text.
        urls.push_back(argv[1] ? argv[1] : "");
        return 0;
    }
    std::vector<std::string> urls;
};

class FixedAddress final : public WebAddressSource {
public:
    FixedAddress() { SetWebAddressSource(this); }
    ~FixedAddress() override { SetWebAddressSource(nullptr); }
    bool ServiceAddress(const char* service, PooledString& out) override {
        asked.push_back(service);
        out.AssignCString(address);
        return true;
    }
    // Ends in a slash, so the page path is joined without a separator: "news" gives
    // ".../a=0/news", and an empty path gives the address alone.
    const char* address = "https://www.example.invalid/l=0/a=0/";
    std::vector<std::string> asked;
};

// The opener and the source are installed before the first run and outlive all three. A path with
// a space opens nothing, yet the instruction still succeeds.
TEST(StringInstructions, AWebPageJoinsTheWwwAddressAndItsPath) {
    RecordingOpener opener;
    FixedAddress source;
    struct Page {
        const char* path;
        std::vector<std::string> opened;
    };
    const Page pages[] = {
        {"news", {"https://www.example.invalid/l=0/a=0/news"}},
        {"", {"https://www.example.invalid/l=0/a=0/"}},
        {"bad path", {}},  // a space is outside what the browser is given
    };
    for (const Page& page : pages) {
        opener.urls.clear();
        InstructionBench bench;
        bench.Strings({page.path});
        bench.Ints({0});
        EXPECT_TRUE(test::Ok(bench.Run(907))) << page.path;
        EXPECT_EQ(opener.urls, page.opened) << "path \"" << page.path << "\"";
    }
    // This list isn't cleared between pages, unlike the opened urls. Three entries show that the
    // address is asked for even when the path is then refused.
    EXPECT_EQ(source.asked, (std::vector<std::string>{"www", "www", "www"}));
}

}  // namespace
}  // namespace kel
