// Strings with inline storage: when text leaves the inline buffer and how
// large the heap storage then is, in-place character edits, copies and swaps
// that keep each object's storage, and the byte-size texts.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <utility>

#include "core/text/inline_string.h"
#include "core/text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Drives strings of several buffer sizes through their public calls and checks text and storage
// together. Text goes one way: it starts in the object's own buffer, moves to the heap once it no
// longer fits, and stays there until ReleaseStorage or a move takes the heap storage away.
// IsInline() and Capacity() tell where the text lives, and a pointer saved from Begin() shows
// whether storage was kept. Each test builds its own strings, so they share no state and can run
// in any order.
TEST(InlineString, StartsEmptyOnItsBuffer) {
    InlineString<32> s;
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 31u);
    EXPECT_EQ(*s.End(), 0);
    EXPECT_FALSE(s.UsesSentinel());
}

TEST(InlineString, MovesToTheHeapOnlyWhenFull) {
    struct Case {
        // A heapCapacity of 0 means the text must still be inline; the capacity is then not
        // compared.
        size_t inlineSize, length, heapCapacity;
    };
    // N - 1 characters fit; one more moves the text to the growth rule's capacity.
    const Case cases[] = {{5, 4, 0}, {5, 5, 8}, {260, 259, 0}, {260, 260, 518}, {64, 63, 0}, {64, 64, 126}};
    for (const Case& c : cases) {
        InlineString<5> five;
        InlineString<64> sixtyFour;
        InlineString<260> path;
        // The buffer size is a template argument and cannot come from the table, so all three
        // strings exist and the case picks one through the common base.
        InlineStringBase& s = c.inlineSize == 5    ? static_cast<InlineStringBase&>(five)
                              : c.inlineSize == 64 ? static_cast<InlineStringBase&>(sixtyFour)
                                                   : static_cast<InlineStringBase&>(path);
        std::string text;
        for (size_t i = 0; i < c.length; ++i) {
            // Pushing one character at a time makes the last push alone cause the growth: with N
            // 260 the 260th character finds capacity 259 full and gets 518. The cycling digits
            // would show a lost or misplaced character.
            text.push_back(static_cast<char>('0' + i % 10));
            s.PushBack(text.back());
        }
        EXPECT_EQ(Text(s), text) << "N " << c.inlineSize << ", length " << c.length;
        if (c.heapCapacity == 0) {
            EXPECT_TRUE(s.IsInline()) << "N " << c.inlineSize << ", length " << c.length;
        } else {
            EXPECT_FALSE(s.IsInline()) << "N " << c.inlineSize << ", length " << c.length;
            EXPECT_EQ(s.Capacity(), c.heapCapacity) << "N " << c.inlineSize;
        }
    }
}

TEST(InlineString, HeapTextNeverReturnsInline) {
    InlineString<8> s;
    s.Append("long enough to leave");
    ASSERT_FALSE(s.IsInline());
    const char* storage = s.Begin();
    // Formats to nothing, which empties the text without giving the heap storage back, although 0
    // characters would fit the buffer.
    s.Format("%s", "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Begin(), storage) << "clearing keeps the heap storage";
    // Two zero bytes first, so that the one-character assignment below has to cut the text, not
    // only overwrite it.
    s.Resize(2);
    const char* x = "x";
    s.AssignRange(x, x + 1);
    EXPECT_EQ(s.Begin(), storage);
    EXPECT_EQ(Text(s), "x");
}

TEST(InlineString, ReleaseFreesHeapStorageOnce) {
    InlineString<8> inlineText = InlineString<8>::FromCString("short");
    // Releasing inline text must leave the string on its buffer; passing that address to the
    // allocator would corrupt the heap.
    inlineText.ReleaseStorage();
    EXPECT_TRUE(inlineText.IsInline()) << "the inline buffer is never freed";

    InlineString<8> heapText = InlineString<8>::FromCString("too long for eight");
    ASSERT_FALSE(heapText.IsInline());
    heapText.ReleaseStorage();
    // The destructor runs too: a second free would be reported by the sanitizer build.
    EXPECT_TRUE(heapText.IsInline());
    EXPECT_EQ(heapText.Length(), 0u);
    // After a release the string is an ordinary empty one, so text too long for 8 bytes can take
    // it to the heap again.
    heapText.Append("usable again afterwards");
    EXPECT_EQ(Text(heapText), "usable again afterwards");
}

TEST(InlineString, ReserveAndResizeGrowExactly) {
    InlineString<16> s = InlineString<16>::FromCString("abc");
    // Capacity is 15 here, so a request for 10 neither moves nor cuts the text.
    s.Reserve(10);
    EXPECT_TRUE(s.IsInline()) << "room already there";
    s.Reserve(40);
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 40u);

    InlineString<16> t = InlineString<16>::FromCString("ab");
    // Doubling capacity 15 would give 30; the expected 20 shows that Resize takes the exact size
    // here.
    t.Resize(20);
    EXPECT_EQ(t.Capacity(), 20u);
    // The 18 added zeros count in the length, so the comparison needs all 20 bytes and not a C
    // string.
    EXPECT_EQ(std::string(t.Begin(), t.Length()), std::string("ab") + std::string(18, '\0'));
    t.Resize(1);
    EXPECT_EQ(Text(t), "a");
    EXPECT_EQ(*t.End(), 0);
}

// InsertChar removes count characters from position and puts k copies of the character there, so
// one call can insert, delete or overwrite. For "abcdef" at 1 with count 3 and k 1 it keeps "a",
// drops "bcd", writes X and keeps "ef", giving "aXef".
TEST(InlineString, InsertChar) {
    struct Case {
        const char* initial;
        size_t position, count, k;
        const char* expected;
    };
    const Case cases[] = {
        {"abc", 3, 0, 1, "abcX"},                             // append at the end
        {"abc", 0, 0, 1, "Xabc"},                             // insert at the front
        {"abc", 1, 0, 1, "aXbc"},                             // insert in the middle
        {"abc", 1, 1, 0, "ac"},                               // delete one
        {"abc", 1, 1, 1, "aXc"},                              // overwrite one
        {"abcdef", 1, 3, 0, "aef"},                           // delete several
        {"abcdef", 1, 3, 1, "aXef"}, {"abc", 1, 99, 0, "a"},  // count clipped to the end
        {"abc", 2, 99, 1, "abX"},    {"abc", 3, 5, 0, "abc"}, {"", 0, 0, 1, "X"},
    };
    for (const Case& c : cases) {
        InlineString<16> s = InlineString<16>::FromCString(c.initial);
        s.InsertChar(c.position, c.count, c.k, 'X');
        EXPECT_EQ(Text(s), c.expected)
            << "'" << c.initial << "' at " << c.position << ", count " << c.count << ", k " << c.k;
        // Text() reads by length and would not notice a lost terminator, so it is checked apart.
        EXPECT_EQ(*s.End(), 0);
    }
}

TEST(InlineString, InsertIntoAFullBufferMovesToTheHeap) {
    // Four characters fill the 5-byte buffer exactly, the last byte being the terminator, so one
    // insertion must grow.
    InlineString<5> s = InlineString<5>::FromCString("1234");
    ASSERT_TRUE(s.IsInline());
    s.InsertChar(2, 0, 1, '-');
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(Text(s), "12-34");
    EXPECT_EQ(s.Capacity(), 8u);

    InlineString<16> full;
    full.Append("0123456789abcde");
    // Inserting at the front makes the growth and the shift of all 15 characters happen in one
    // call.
    full.InsertChar(0, 0, 1, '>');
    EXPECT_EQ(Text(full), ">0123456789abcde");
    EXPECT_EQ(full.Capacity(), 30u) << "twice the old capacity of 15";
}

TEST(InlineString, CopyAndSwapKeepEachObjectsStorage) {
    InlineString<64> a = InlineString<64>::FromCString("short");
    a.Copy(a);
    EXPECT_EQ(Text(a), "short") << "a copy onto itself changes nothing";

    InlineString<8> b;
    b.Append("a text longer than eight");
    const char* bStorage = b.Begin();
    // An inline buffer cannot change owner, so the characters are exchanged, not the pointers. The
    // 24 characters fit a's 63 and stay inline there, while b holds "short" in the heap storage it
    // already had.
    a.Swap(b);
    EXPECT_EQ(Text(a), "a text longer than eight");
    EXPECT_TRUE(a.IsInline());
    EXPECT_EQ(Text(b), "short");
    EXPECT_EQ(b.Begin(), bStorage) << "b keeps its heap storage";

    String heap = String::FromCString("from a String");
    a.Copy(heap);
    EXPECT_EQ(Text(a), "from a String");

    InlineString<260> fromString(heap);
    EXPECT_EQ(Text(fromString), "from a String");
}

TEST(InlineString, CopiesAndMovesFixTheirPointers) {
    InlineString<16> inlineText = InlineString<16>::FromCString("inline");
    InlineString<16> copy(inlineText);
    EXPECT_TRUE(copy.IsInline());
    EXPECT_EQ(Text(copy), "inline");
    // An inline string's pointers lead into the object itself. Copied as they are, they would
    // still point into the source and dangle once it is gone.
    EXPECT_NE(copy.Begin(), inlineText.Begin());

    InlineString<16> moved(std::move(copy));
    EXPECT_TRUE(moved.IsInline());
    EXPECT_EQ(Text(moved), "inline");
    // Reading the moved-from string is intended: an inline move copies the characters and must
    // also empty the source.
    EXPECT_EQ(copy.Length(), 0u);

    InlineString<16> heapText = InlineString<16>::FromCString("this one lives on the heap");
    const char* storage = heapText.Begin();
    InlineString<16> taker(std::move(heapText));
    EXPECT_EQ(taker.Begin(), storage) << "heap text changes hands";
    EXPECT_TRUE(heapText.IsInline());
    EXPECT_EQ(heapText.Length(), 0u);

    // The target is inline and the source on the heap, so the target's pointers must leave its own
    // buffer and take over the storage.
    moved = std::move(taker);
    EXPECT_EQ(moved.Begin(), storage);
    EXPECT_EQ(Text(moved), "this one lives on the heap");
}

TEST(InlineString, FormatIncludingLongOutput) {
    InlineString<32> s;
    s.Format("%s:%d", "port", 7001);
    EXPECT_EQ(Text(s), "port:7001");
    EXPECT_TRUE(s.IsInline());

    std::string wide(1000, 'w');
    // The text has 9 characters, and the slash and 1000 letters bring it to 1010, where doubling
    // capacity 31 would give only 62.
    s.AppendFormat("/%s", wide.c_str());
    EXPECT_EQ(Text(s), "port:7001/" + wide);
    EXPECT_EQ(s.Capacity(), 1010u) << "the second pass resizes to the exact length";
}

TEST(InlineString, FormatByteSize) {
    struct Case {
        uint64_t bytes;
        const char* expected;
    };
    // A unit is left only when its limit is passed: 1024 is still bytes, 1025 / 1024 rounds to
    // 1.001KB, and 1048576 is still 1024.000KB. MB is the largest unit, so 2^40 bytes print as
    // 1048576.000MB.
    const Case cases[] = {{0, "0 bytes"},
                          {1024, "1024 bytes"},
                          {1025, "1.001KB"},
                          {1048576, "1024.000KB"},
                          {1048577, "1.000MB"},
                          {5u << 20, "5.000MB"},
                          {1ull << 40, "1048576.000MB"}};
    for (const Case& c : cases) {
        InlineString<32> s;
        const char* text = s.FormatByteSize(c.bytes);
        EXPECT_STREQ(text, c.expected) << c.bytes << " bytes";
        // The result points into s itself, so it must not be used after s changes or ends.
        EXPECT_EQ(text, s.CStr());
    }
}

TEST(InlineString, FormatInt) {
    // Four digits are the most that fit inline; the 11 characters of INT_MIN go to the heap.
    InlineString<5> small = FormatInt(1234);
    EXPECT_EQ(Text(small), "1234");
    EXPECT_TRUE(small.IsInline());
    EXPECT_EQ(Text(FormatInt(-7)), "-7");
    InlineString<5> large = FormatInt(INT_MIN);
    EXPECT_EQ(Text(large), "-2147483648");
    EXPECT_FALSE(large.IsInline());
}

TEST(InlineString, AppendUtf8) {
    InlineString<8> s;
    // The first three calls add 1, 2 and 3 bytes, 6 of the 7 that fit. Code point 0 and those
    // above 0xFFFF add nothing, and the chain goes on after them.
    s.AppendUtf8(0x41).AppendUtf8(0xE9).AppendUtf8(0x20AC).AppendUtf8(0).AppendUtf8(0x10000);
    EXPECT_EQ(Text(s), "A\xC3\xA9\xE2\x82\xAC");
}

}  // namespace
}  // namespace kel
