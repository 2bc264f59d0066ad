// Text, number and sorted-pair helpers: searches, UTF-8 counts, digits in
// several radixes, the zero-marked string reader, word splitting and the
// layout table's removal rule.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "platform/text_utils.h"

namespace kel {
namespace {

InlineString<64> Text(const char* s) {
    return InlineString<64>::FromCString(s);
}

TEST(TextUtilsTest, FindText) {
    struct Case {
        const char* text;
        const char* needle;
        size_t from;
        int64_t expected;
    };
    // A match is reported as an index from the start of the text, not from `from`: searching
    // "abcabc" for "c" from 3 gives 5. An empty needle matches at `from` itself as long as that is
    // not past the end.
    const Case cases[] = {
        {"abcabc", "c", 0, 2}, {"abcabc", "c", 3, 5}, {"abcabc", "a", 4, -1},  // only before `from`
        {"abc", "", 3, 3},     {"abc", "", 4, -1},    {"abc", "abcd", 0, -1},  // would run past the end
        {"abc", "bc", 1, 1},   {"abc", "bc", 2, -1},  {"", "", 0, 0},
    };
    for (const Case& c : cases) {
        auto t = Text(c.text);
        EXPECT_EQ(FindText(t, c.needle, c.from, std::strlen(c.needle)), c.expected)
            << "\"" << c.needle << "\" in \"" << c.text << "\" from " << c.from;
    }
    auto withZero = InlineString<64>();
    const char* const zeroIn = "a\0b";
    // The text is built from a pointer range because reading it as a C string would stop after the
    // "a".
    withZero.AppendRange(zeroIn, zeroIn + 3);
    EXPECT_EQ(FindText(withZero, "\0b", 0, 2), 1) << "bytes, not C strings";
}

TEST(TextUtilsTest, CountUtf8CodePoints) {
    // The result is one more than the number of code points, so no bytes give 1, one two-byte
    // sequence gives 2, and "a", a three-byte sequence and "b" give 4.
    EXPECT_EQ(CountUtf8CodePoints("", 0), 1u);
    EXPECT_EQ(CountUtf8CodePoints("\xC3\xA9", 2), 2u) << "one two-byte sequence";
    // The literal is split because a hex escape takes in every hex digit after it; written
    // together, the "b" would become part of the last escape.
    EXPECT_EQ(CountUtf8CodePoints("a\xE2\x82\xAC"
                                  "b",
                                  5),
              4u);
    // A cut lead byte counts alone and the stray byte after it again: the count ends.
    EXPECT_EQ(CountUtf8CodePoints("\xE2\x82", 2), 3u);
}

TEST(TextUtilsTest, FormatInteger) {
    struct Case {
        int64_t value;
        int radix;
        const char* digits;
    };
    // The cases sit where digits or signs change: 35 is the last single digit in radix 36 and 36
    // becomes "10". INT64_MIN has no positive counterpart in int64_t, so plain negation would
    // overflow.
    const Case cases[] = {{-255, 16, "-FF"},      {0, 10, "0"},
                          {35, 36, "Z"},          {36, 36, "10"},
                          {123456, 10, "123456"}, {INT64_MIN, 10, "-9223372036854775808"},
                          {-1, 10, "-1"},         {INT64_MAX, 36, "1Y2P0IJ32E8E7"}};
    for (const Case& c : cases) {
        char buffer[32];
        // The length goes in as the buffer size and comes back as the number of characters without
        // the terminator, so it is set again for each case.
        size_t length = 32;
        const char* first = FormatInteger(buffer, length, c.value, c.radix);
        EXPECT_STREQ(first, c.digits) << c.value << " in radix " << c.radix;
        EXPECT_EQ(length, std::strlen(c.digits));
        // The terminator belongs in the buffer's last byte however short the text is. Callers must
        // use the returned pointer, not the start of the buffer.
        EXPECT_EQ(buffer[31], 0);
    }
}

TEST(TextUtilsTest, SplitWords) {
    struct Case {
        const char* text;
        const char* separators;
        std::vector<std::string> words;
    };
    // Runs of separators and separators at either end make no empty words. With no separators
    // given, the whole text is one word.
    const Case cases[] = {
        {"  one  two ", " ", {"one", "two"}},
        {"a,b;;c", ",;", {"a", "b", "c"}},
        {"whole text", "", {"whole text"}},
        {"   ", " ", {}},
        {"", " ", {}},
    };
    TokenList tokens;
    tokens.emplace_back();  // emptied by every split
    for (const Case& c : cases) {
        size_t n = SplitWords(tokens, c.text, c.separators);
        std::vector<std::string> got;
        for (const auto& t : tokens) got.emplace_back(t.CStr());
        EXPECT_EQ(n, c.words.size());
        EXPECT_EQ(got, c.words) << "\"" << c.text << "\"";
        // The list has room for four words after each split, even when the text held none.
        EXPECT_GE(tokens.capacity(), 4u);
    }
}

TEST(TextUtilsTest, SortedPairsStayInKeyOrder) {
    SortedPairVector v;
    // The three ints are never read; their addresses merely serve as distinct values.
    int a, b, c;
    EXPECT_TRUE(v.Insert(30, &a));
    EXPECT_TRUE(v.Insert(10, &b));
    EXPECT_TRUE(v.Insert(20, &c));
    EXPECT_FALSE(v.Insert(20, &a)) << "keys are unique";
    ASSERT_EQ(v.Size(), 3u);
    EXPECT_EQ(v.Capacity(), 4u) << "1, 2, 4";
    EXPECT_EQ(v[0].key, 10u);
    EXPECT_EQ(v[1].key, 20u);
    EXPECT_EQ(v[2].key, 30u);
    // The refused insert of key 20 with &a has not replaced the value stored first.
    EXPECT_EQ(v.Find(20), &c);
    // The range is a half-open pair of indexes. A missing key gives an empty range at the place
    // where it would be inserted: 2 for 25, between 20 and 30, and 3 for 99, at the end.
    EXPECT_EQ(v.EqualRange(20), (std::pair<size_t, size_t>{1, 2}));
    EXPECT_EQ(v.EqualRange(25), (std::pair<size_t, size_t>{2, 2}));
    EXPECT_EQ(v.EqualRange(99), (std::pair<size_t, size_t>{3, 3}));
    EXPECT_EQ(v.Find(25), nullptr);
}

TEST(TextUtilsTest, RemovingAnUnregisteredLayoutLeavesAnEmptyEntry) {
    IdStringRecord unknown[] = {{901, "never", 1, 0, 2, 3}};
    IdStringRecord known[] = {{902, "position", 3, 0, 12, 0}};
    int layout = 0, second = 0;
    // The table is shared by the whole process and may already hold entries, so sizes are compared
    // with this starting value.
    size_t before = VertexLayoutTable::Size();
    VertexLayoutTable::Remove(unknown, 1);
    EXPECT_EQ(VertexLayoutTable::Size(), before + 1);
    EXPECT_EQ(VertexLayoutTable::Find(unknown, 1), nullptr);

    VertexLayoutTable::Register(known, 1, &layout);
    VertexLayoutTable::Register(known, 1, &second);
    EXPECT_EQ(VertexLayoutTable::Find(known, 1), &layout) << "the first layout under a hash stays";
    VertexLayoutTable::Remove(known, 1);
    EXPECT_EQ(VertexLayoutTable::Find(known, 1), nullptr);
    // Removing the registered layout took its entry away; the one extra entry is that of the
    // unknown layout.
    EXPECT_EQ(VertexLayoutTable::Size(), before + 1);
}

}  // namespace
}  // namespace kel
