// Growable strings: the growth rule, exact reserve, cutting and assignment,
// the empty sentinel, and printf-style appends under both C formatter
// conventions (full length on truncation, or a negative result).
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/memory/block_pool.h"
#include "core/memory/thread_block_pools.h"
#include "core/text/string.h"
#include "core/text/string_ops.h"
#include "core/text_test_support.h"

namespace kel {
namespace {

using test::Text;

// Runs one typed suite over String and PooledString so that both keep the same growth, reserve,
// assignment and format rules, and adds single tests for what belongs to one kind or to the
// formatter loop. Text() compares the characters, Capacity() the growth, and a saved Begin()
// pointer shows whether storage was kept. The formatter tests pass their own functions through
// AppendWith and count calls in gFormatterCalls, which a test must zero before it reads the count.
// StorageBytes includes the terminator, so it is one more than the capacity.
size_t StorageBytes(const StringBase& s) {
    return static_cast<size_t>(s.CapacityEnd() - s.Begin());
}

// A string of the given capacity and length, filled with 'x'.
template <class S>
S Prepared(size_t capacity, size_t length) {
    S s;
    // Reserving first keeps the pushes from growing the storage, so length must not exceed
    // capacity. A capacity of 0 leaves the string on the sentinel.
    s.Reserve(capacity);
    for (size_t i = 0; i < length; ++i) s.PushBack('x');
    EXPECT_EQ(s.Capacity(), capacity) << "setting up capacity " << capacity << " length " << length;
    return s;
}

// Both kinds keep the three-pointer record; only the pooled one copies implicitly.
static_assert(sizeof(String) == 3 * sizeof(char*) && sizeof(PooledString) == 3 * sizeof(char*));
// Without copying, a String can only change hands by a move, so an accidental copy does not
// compile.
static_assert(!std::is_copy_constructible_v<String> && !std::is_copy_assignable_v<String>);
static_assert(std::is_copy_constructible_v<PooledString> && std::is_copy_assignable_v<PooledString>);
static_assert(std::is_nothrow_move_constructible_v<String> && std::is_nothrow_move_assignable_v<String>);
// std::vector copies its elements when it grows if their move may throw; nothrow moves keep it
// from copying every pooled string.
static_assert(std::is_nothrow_move_constructible_v<PooledString> &&
              std::is_nothrow_move_assignable_v<PooledString>);

template <class S>
class GrowableStringTest : public ::testing::Test {};

using StringKinds = ::testing::Types<String, PooledString>;
// Every TYPED_TEST below runs once for each kind, with TypeParam standing for it.
TYPED_TEST_SUITE(GrowableStringTest, StringKinds);

TYPED_TEST(GrowableStringTest, GrowthRule) {
    struct Case {
        size_t capacity, length, added, expected;
    };
    // Twice the capacity (8 while it is at most 8) or the needed size, whichever is larger.
    const Case cases[] = {
        {0, 0, 3, 8},    {0, 0, 8, 8},     {0, 0, 9, 9},    {0, 0, 20, 20},     {8, 3, 6, 9},
        {8, 8, 1, 9},    {9, 9, 1, 18},    {18, 18, 1, 36}, {5, 5, 1, 8},       {10, 4, 6, 10},
        {10, 10, 1, 20}, {10, 10, 25, 35}, {3, 0, 3, 3},    {100, 100, 1, 200},
    };
    // {8, 3, 6} needs 9, and capacity 8 still counts as 8 when doubled, so it gets 9. {10, 10, 25}
    // needs 35, more than the doubled 20. {10, 4, 6} fills the storage exactly and must not grow.
    for (const Case& c : cases) {
        TypeParam s = Prepared<TypeParam>(c.capacity, c.length);
        std::string added(c.added, 'y');
        s.AppendRange(added.data(), added.data() + added.size());
        EXPECT_EQ(s.Capacity(), c.expected)
            << "capacity " << c.capacity << ", length " << c.length << ", adding " << c.added;
        EXPECT_EQ(StorageBytes(s), c.expected + 1);
        EXPECT_EQ(Text(s), std::string(c.length, 'x') + added);
        EXPECT_EQ(*s.End(), 0);
    }
}

TYPED_TEST(GrowableStringTest, PushingBytesDoublesFromEight) {
    TypeParam s;
    std::vector<size_t> seen;
    // The 9th push needs 9 while the rule offers 8, hence the odd step from 8 to 9; doubling
    // starts from there. 73 pushes are just enough to pass 72 and show 144.
    for (int i = 0; i < 73; ++i) {
        size_t before = s.Capacity();
        s.PushBack(static_cast<char>('a' + i % 26));
        if (s.Capacity() != before) seen.push_back(s.Capacity());
    }
    EXPECT_EQ(seen, (std::vector<size_t>{8, 9, 18, 36, 72, 144}));
    EXPECT_EQ(s.Length(), 73u);
}

TYPED_TEST(GrowableStringTest, EmptyStringIsTheSentinel) {
    TypeParam s;
    EXPECT_TRUE(s.UsesSentinel());
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_TRUE(s.EqualsCString(""));
    // Two null pointers are a valid empty range. None of these four calls may allocate, since
    // nothing needs storage.
    s.AppendRange(nullptr, nullptr);
    s.AssignCString("");
    s.Resize(0);
    s.Reserve(0);
    EXPECT_TRUE(s.UsesSentinel());

    TypeParam fromEmpty = TypeParam::FromCString("");
    EXPECT_TRUE(fromEmpty.UsesSentinel());
}

// Static strings need no start-up code: they are the sentinel from load time.
constinit String gStaticText;

TEST(String, StaticStringIsConstantInitialised) {
    EXPECT_TRUE(gStaticText.UsesSentinel());
    // A string without storage still has a readable terminator, so CStr() gives "" and never null.
    EXPECT_STREQ(gStaticText.CStr(), "");
}

TYPED_TEST(GrowableStringTest, FromRangeTakesExactStorage) {
    const char text[] = "hello, world";
    // The end is exclusive and the source goes on after it, so the string must write its own
    // terminator: 5 characters and a 0 make 6 bytes.
    TypeParam s = TypeParam::FromRange(text, text + 5);
    EXPECT_EQ(Text(s), "hello");
    EXPECT_EQ(StorageBytes(s), 6u);
    EXPECT_EQ(*s.End(), 0);
}

TYPED_TEST(GrowableStringTest, ReserveSetsCapacityExactly) {
    TypeParam s = TypeParam::FromCString("abcdef");
    // Reserve here sets the capacity and is not a minimum: a value below the length cuts the text,
    // so 3 turns "abcdef" into "abc".
    s.Reserve(3);
    EXPECT_EQ(Text(s), "abc");
    EXPECT_EQ(s.Capacity(), 3u);
    EXPECT_EQ(*s.End(), 0);

    const char* storage = s.Begin();
    s.Reserve(3);
    EXPECT_EQ(s.Begin(), storage) << "same size must not reallocate";

    s.Reserve(40);
    EXPECT_EQ(s.Capacity(), 40u);
    EXPECT_EQ(Text(s), "abc");

    // SIZE_MAX is a special request and not a size: the storage shrinks from 40 to the 3
    // characters in use.
    s.Reserve(SIZE_MAX);
    EXPECT_EQ(s.Capacity(), 3u) << "the largest size shrinks to fit";
    EXPECT_EQ(Text(s), "abc");

    // A capacity of 0 drops the text and the storage, which brings the string back to the
    // sentinel.
    s.Reserve(0);
    EXPECT_TRUE(s.UsesSentinel());
    EXPECT_EQ(s.Length(), 0u);
}

TYPED_TEST(GrowableStringTest, ResizeCutsOrExtendsWithZeros) {
    TypeParam s = TypeParam::FromCString("ab");
    s.Resize(5);
    ASSERT_EQ(s.Length(), 5u);
    // The explicit length 5 is needed; without it the std::string would stop at the first zero and
    // hold only "ab".
    EXPECT_EQ(std::string(s.Begin(), 5), std::string("ab\0\0\0", 5));
    EXPECT_EQ(*s.End(), 0);
    EXPECT_FALSE(s.EqualsCString("ab")) << "the zero bytes count in the length";
    EXPECT_EQ(s.Capacity(), 8u) << "growth rule from capacity 2";

    const char* storage = s.Begin();
    s.Resize(1);
    EXPECT_EQ(Text(s), "a");
    EXPECT_EQ(s.Begin(), storage);
    EXPECT_EQ(s.Capacity(), 8u) << "cutting keeps the storage";

    // From capacity 8 the rule offers 8 and the text needs 30, so the need wins.
    s.Resize(30);
    EXPECT_EQ(s.Capacity(), 30u) << "max(needed, doubled)";
}

TYPED_TEST(GrowableStringTest, AssignOverwritesAppendsOrCuts) {
    TypeParam s = TypeParam::FromCString("abc");
    // Nine characters exceed the 8 that the rule offers from capacity 3, so the capacity becomes
    // exactly 9.
    s.AssignCString("wxyz12345");
    EXPECT_EQ(Text(s), "wxyz12345");
    EXPECT_EQ(s.Capacity(), 9u);

    const char* storage = s.Begin();
    s.AssignCString("q");
    EXPECT_EQ(Text(s), "q");
    EXPECT_EQ(s.Begin(), storage);
    EXPECT_EQ(s.Capacity(), 9u) << "assignment never gives storage back";

    s.AssignCString("");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Begin(), storage);
    // An empty string need not be on the sentinel: this one keeps its 9 characters of room. Test
    // for emptiness with Length().
    EXPECT_FALSE(s.UsesSentinel());
}

TYPED_TEST(GrowableStringTest, RangesFromTheStringItself) {
    TypeParam s = TypeParam::FromCString("abcdefgh");
    // Source and destination overlap, since five characters move three places to the left, so the
    // copy has to allow for overlap.
    s.AssignRange(s.Begin() + 3, s.End());
    EXPECT_EQ(Text(s), "defgh");

    // Growing while appending its own text: the source storage must outlive the copy.
    TypeParam t = TypeParam::FromCString("0123456789");
    // Capacity 10 is full, so the append must grow while both arguments point into the old
    // storage. Freeing that before the copy would read dead memory.
    t.AppendRange(t.Begin(), t.End());
    EXPECT_EQ(Text(t), "01234567890123456789");
    EXPECT_EQ(t.Capacity(), 20u);
}

TYPED_TEST(GrowableStringTest, EqualsCString) {
    TypeParam s = TypeParam::FromCString("name");
    EXPECT_TRUE(s.EqualsCString("name"));
    // A shorter and a longer text are both tried, because comparing only the common part would
    // accept either.
    EXPECT_FALSE(s.EqualsCString("nam"));
    EXPECT_FALSE(s.EqualsCString("names"));
    EXPECT_FALSE(s.EqualsCString("Name"));
    EXPECT_FALSE(s.EqualsCString(""));
}

TYPED_TEST(GrowableStringTest, MoveLeavesTheSourceEmpty) {
    TypeParam a = TypeParam::FromCString("moved text");
    const char* storage = a.Begin();
    TypeParam b(std::move(a));
    EXPECT_EQ(b.Begin(), storage);
    // Reading the moved-from string is intended: it must be a valid empty string that no longer
    // shares the storage.
    EXPECT_TRUE(a.UsesSentinel());

    // The target owns storage of its own, which the assignment has to let go. The source ends on
    // the sentinel, so the two are not swapped.
    TypeParam c = TypeParam::FromCString("old storage is freed");
    c = std::move(b);
    EXPECT_EQ(Text(c), "moved text");
    EXPECT_TRUE(b.UsesSentinel());
}

TYPED_TEST(GrowableStringTest, AppendUtf8) {
    struct Case {
        uint32_t codePoint;
        const char* bytes;
    };
    // The cases sit on both sides of each change in byte count: 0x7F and 0x80, 0x7FF and 0x800.
    // 0x20AC splits into the bits 0010, 000010 and 101100, which give E2 82 AC. Zero and
    // everything above 0xFFFF append nothing.
    const Case cases[] = {
        {0x41, "A"},
        {0x7F, "\x7F"},
        {0x80, "\xC2\x80"},
        {0xE9, "\xC3\xA9"},
        {0x7FF, "\xDF\xBF"},
        {0x800, "\xE0\xA0\x80"},
        {0x20AC, "\xE2\x82\xAC"},
        {0xFFFF, "\xEF\xBF\xBF"},
        {0, ""},
        {0x10000, ""},
        {0x1F600, ""},
    };
    for (const Case& c : cases) {
        TypeParam s;
        s.AppendUtf8(c.codePoint);
        EXPECT_EQ(Text(s), c.bytes) << "code point 0x" << std::hex << c.codePoint;
    }
}

TYPED_TEST(GrowableStringTest, FormatKeepsStorageWhenTheTextFits) {
    TypeParam s;
    s.Reserve(32);
    const char* storage = s.Begin();
    s.Format("%s-%d", "id", 42);
    EXPECT_EQ(Text(s), "id-42");
    EXPECT_EQ(s.Begin(), storage);
    // Empty output still has to replace the old text and write a terminator at the front.
    s.Format("%s", "");
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Begin(), storage);
    EXPECT_EQ(*s.End(), 0);
}

TYPED_TEST(GrowableStringTest, EmptyFormatLeavesTheSentinel) {
    TypeParam s;
    s.Format("%s", "");
    EXPECT_TRUE(s.UsesSentinel());
    // A precision of 0 prints none of the argument, so even a non-empty argument must not cause an
    // allocation.
    s.AppendFormat("%.0s", "ignored");
    EXPECT_TRUE(s.UsesSentinel());
}

TYPED_TEST(GrowableStringTest, LongFormatNeedsASecondPass) {
    // The first pass reports the full length; the second formats into the grown storage.
    struct Case {
        const char* prefix;
        size_t padding;
    };
    const Case cases[] = {{"", 1}, {"", 7}, {"", 9}, {"head:", 100}, {"head:", 5000}, {"0123456789", 70000}};
    for (const Case& c : cases) {
        TypeParam s = TypeParam::FromCString(c.prefix);
        // The star takes the width from the arguments: padding 7 gives "[0000007]", 9 characters.
        // The expected text uses padding - 1 zeros, so padding must be at least 1.
        s.AppendFormat("[%0*d]", static_cast<int>(c.padding), 7);
        std::string expected = std::string(c.prefix) + "[" + std::string(c.padding - 1, '0') + "7]";
        EXPECT_EQ(Text(s), expected) << "prefix '" << c.prefix << "', padding " << c.padding;
        EXPECT_EQ(*s.End(), 0);
    }
}

TEST(PooledString, StorageComesFromTheThreadsPools) {
#if MYR_POOL_PASSTHROUGH
    GTEST_SKIP() << "pools hand every block to the heap in this build";
#endif
    // A thread of its own, so the pools are exactly the named workers' 16 blocks of 256 bytes.
    std::thread worker([] {
        // The pools belong to the thread that creates them, so creation, the strings and the
        // checks all stay in this worker. The strings are its locals and give their blocks back
        // before the thread ends.
        CreateStartUpBlockPools(BlockPoolSet::kNamedWorker);
        BlockPoolTable* table = ThreadBlockPools();
        ASSERT_NE(table, nullptr);
        auto inSlab = [table](const StringBase& s) {
            const SlabRange& slab = table->slabs[0];
            const uint8_t* p = reinterpret_cast<const uint8_t*>(s.Begin());
            // The range is half open: a pointer equal to end is already outside the slab.
            return p >= slab.begin.load() && p < slab.end.load();
        };

        PooledString name = PooledString::FromCString("pooled name");
        EXPECT_TRUE(inSlab(name));
        const char* first = name.Begin();
        // Frees the block while the string lives on, so the next string of fitting size should get
        // the same address.
        name.Reserve(0);
        EXPECT_TRUE(name.UsesSentinel());
        PooledString again = PooledString::FromCString("reuses the block");
        EXPECT_EQ(again.Begin(), first) << "the freed block went back to the pool";

        // 300 characters and a terminator do not fit a 256-byte block, so this storage comes from
        // elsewhere. The push after it grows storage that no pool owns.
        std::string big(300, 'b');
        PooledString large = PooledString::FromRange(big.data(), big.data() + big.size());
        EXPECT_FALSE(inSlab(large)) << "larger than every pool of the thread";
        large.PushBack('!');
        EXPECT_EQ(large.Length(), 301u);
    });
    worker.join();
}

TEST(PooledString, AppendHexByte) {
    PooledString s;
    const uint8_t bytes[] = {10, 0, 0xFF, 0x7B};
    // Each byte gives two upper-case digits with a leading zero, so 10 becomes "0A" and 0 becomes
    // "00", not an end of text.
    for (uint8_t b : bytes) s.AppendHexByte(b);
    EXPECT_EQ(Text(s), "0A00FF7B");
}

TEST(PooledString, CopyIsIndependent) {
    PooledString a = PooledString::FromCString("original");
    PooledString b(a);
    EXPECT_NE(b.Begin(), a.Begin());
    b.PushBack('!');
    EXPECT_EQ(Text(a), "original");
    EXPECT_EQ(Text(b), "original!");
    // The target already has storage and text, unlike in the copy construction above.
    a = b;
    EXPECT_EQ(Text(a), "original!");
}

TEST(String, ReserveAtLeastNeverShrinks) {
    String s = String::FromCString("abcdef");
    s.Reserve(10);
    // Four is below the length of 6. Reserve would cut the text here; ReserveAtLeast must leave
    // text and capacity alone.
    s.ReserveAtLeast(4);
    EXPECT_EQ(s.Capacity(), 10u);
    s.ReserveAtLeast(10);
    EXPECT_EQ(s.Capacity(), 10u);
    s.ReserveAtLeast(11);
    EXPECT_EQ(s.Capacity(), 11u) << "exactly max(length, n) when it must grow";
    EXPECT_EQ(Text(s), "abcdef");
}

TEST(String, EraseTailMovesTheTerminator) {
    char text[] = "abcdefgh";
    char* end = text + 8;
    // Takes out "cde", the range from text + 2 up to text + 5, and shifts "fgh" with its 0 into
    // the gap. The end pointer is changed in place: 8 - 3 = 5.
    StringBase::EraseTail(end, text + 2, text + 5);
    EXPECT_EQ(end, text + 5);
    EXPECT_STREQ(text, "abfgh");
}

TEST(String, StringPrintf) {
    EXPECT_EQ(Text(StringPrintf("AssetWorker-%d", 3)), "AssetWorker-3");
    EXPECT_EQ(Text(StringPrintf("%s", "")), "");
    std::string wide(3000, 'w');
    EXPECT_EQ(Text(StringPrintf("<%s>", wide.c_str())), "<" + wide + ">");
}

TEST(String, ConcatCStringAndStringHasExactStorage) {
    String tail = String::FromCString("_i");
    String path = ConcatCStringAndString("/tmp/Tq9LauncherConnection_1F", tail);
    EXPECT_EQ(Text(path), "/tmp/Tq9LauncherConnection_1F_i");
    // The result is sized once from both lengths, so the growth rule leaves no spare room.
    EXPECT_EQ(path.Capacity(), path.Length());

    String empty;
    EXPECT_TRUE(ConcatCStringAndString("", empty).UsesSentinel());
}

// A formatter of the other C convention: a negative result when the text does
// not fit, the bare count (no terminator) when it fills the buffer exactly.
int gFormatterCalls = 0;

// Formats into its own 4096 bytes first to learn the real length, so test outputs must stay below
// that size.
int NegativeOnTruncation(char* out, size_t size, const char* fmt, va_list args) {
    ++gFormatterCalls;
    char full[4096];
    int length = vsnprintf(full, sizeof full, fmt, args);
    // Only a length greater than size fails. An equal length succeeds but leaves no room for the
    // 0, which the caller must notice.
    if (length < 0 || static_cast<size_t>(length) > size) {
        // The cut text is written although the call fails, so the caller must not take the
        // buffer's contents for a result.
        if (size != 0) memcpy(out, full, size);
        return -1;
    }
    if (length != 0) memcpy(out, full, static_cast<size_t>(length));
    if (static_cast<size_t>(length) < size) out[length] = 0;
    return length;
}

int AlwaysFails(char*, size_t, const char*, va_list) {
    ++gFormatterCalls;
    return -1;
}

// Turns the variable arguments into the va_list that AppendFormatV takes, with the formatter
// chosen by the test. The format must stay the last named parameter and must not be a reference,
// because va_start is given it.
template <class S>
void AppendWith(S& s, TextFormatter formatter, const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    StringOps<S>::AppendFormatV(s, formatter, fmt, args);
    va_end(args);
}

TEST(StringFormat, RetriesWhenTheFormatterOnlyReportsFailure) {
    struct Case {
        const char* prefix;
        size_t outputLength;
    };
    // Lengths around the guesses max(2n, 7) + 1 and their doublings, including
    // outputs that exactly fill a guess and need the one-byte retry.
    const Case cases[] = {{"", 0},
                          {"", 5},
                          {"", 8},
                          {"", 9},
                          {"", 17},
                          {"abc", 4},
                          {"abc", 5},
                          {"abc", 20},
                          {"abc", 1000},
                          {"0123456789", 11},
                          {"0123456789", 12},
                          {"0123456789", 3000}};
    // With "abc" the first guess is max(6, 7) + 1 = 8 bytes, 5 of them free: 4 characters fit with
    // their 0, while 5 fill the space and need the extra byte. With ten characters the guess is
    // 21, so 11 fill the free space and 12 overflow it.
    for (const Case& c : cases) {
        String s = String::FromCString(c.prefix);
        std::string output(c.outputLength, 'z');
        AppendWith(s, NegativeOnTruncation, "%s", output.c_str());
        EXPECT_EQ(Text(s), std::string(c.prefix) + output)
            << "prefix '" << c.prefix << "', output length " << c.outputLength;
        EXPECT_EQ(*s.End(), 0);
    }
}

TEST(StringFormat, PersistentFailureLeavesTheTextAsItWas) {
    String s = String::FromCString("kept");
    // The counter is shared with the test above, so it starts from 0 here.
    gFormatterCalls = 0;
    AppendWith(s, AlwaysFails, "%d", 1);
    EXPECT_EQ(Text(s), "kept");
    EXPECT_EQ(*s.End(), 0);
    // Guesses 8, 16, ... double until they pass the limit of 999,999 characters.
    EXPECT_EQ(gFormatterCalls, 18);

    String sentinel;
    // Starting without storage, the failed attempts must still leave an empty, terminated text.
    AppendWith(sentinel, AlwaysFails, "%d", 1);
    EXPECT_EQ(sentinel.Length(), 0u);
    EXPECT_EQ(*sentinel.End(), 0);
}

TEST(StringFormat, GivesUpAtOnceOnAHugeString) {
    String s;
    // Twice 500,000 is 1,000,000, just past the limit, so only the first pass over the existing
    // room calls the formatter.
    s.Resize(500000);
    gFormatterCalls = 0;
    AppendWith(s, AlwaysFails, "%d", 1);
    EXPECT_EQ(gFormatterCalls, 1) << "a first guess past the limit is not tried";
    EXPECT_EQ(s.Length(), 500000u);
}

TEST(StringFormat, RealEncodingErrorKeepsTheText) {
    // In the C locale a wide character above 0x7F cannot be converted: glibc
    // reports failure with a negative result.
    String s = String::FromCString("before");
    // The test depends on the C locale that a program starts in. After a setlocale to UTF-8 this
    // character would convert and be appended.
    const wchar_t wide[] = {0x20AC, 0};
    s.AppendFormat("%ls", wide);
    EXPECT_EQ(Text(s), "before");
}

}  // namespace
}  // namespace kel
