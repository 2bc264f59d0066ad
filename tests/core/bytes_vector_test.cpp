// Vectors: the doubling growth rule, insertion and erasure with live elements,
// range assignment, inline room that spills to the heap and is never freed,
// sorted vectors, and the spare buffers of outgoing packets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "core/allocator_watch.h"
#include "core/containers/inline_string_vector.h"
#include "core/containers/named_callback_vector.h"
#include "core/containers/pooled_inline_array.h"
#include "core/containers/sorted_vector.h"
#include "core/containers/spare_buffer_list.h"
#include "core/containers/vector.h"

namespace kel {
namespace {

// An element that counts itself, so a test sees leaks, double destruction and
// use of moved-from elements.
struct Tracked {
    // Shared by all instances. Each test returns it to its starting value, so a later test can
    // compare it with a plain element count.
    static inline int live = 0;
    int value;
    // Set on the source of a move and cleared when the object is assigned a new value, so a stale
    // element left inside a vector can be recognised.
    bool movedFrom = false;

    Tracked(int v = 0) : value(v) { ++live; }
    Tracked(const Tracked& o) : value(o.value) { ++live; }
    // A moved-from object still has to be destroyed, so moving counts the new object without
    // taking the old one off.
    Tracked(Tracked&& o) noexcept : value(o.value) {
        o.movedFrom = true;
        ++live;
    }
    // Assignment creates no object, so the live count stays. The target holds a proper value again
    // and loses its moved mark.
    Tracked& operator=(const Tracked& o) {
        value = o.value;
        movedFrom = false;
        return *this;
    }
    // The source's flag is set last, so an element moved onto itself ends up marked as moved and
    // the comparison of values exposes it.
    Tracked& operator=(Tracked&& o) noexcept {
        value = o.value;
        movedFrom = false;
        o.movedFrom = true;
        return *this;
    }
    ~Tracked() { --live; }
};

template <typename V>
std::string Values(const V& v) {
    std::string s;
    for (const auto& e : v) {
        if (!s.empty()) s += ",";
        // The loop variable is a const reference, so its type is decayed before the comparison. A
        // moved-from element prints as "moved", which no expected string contains.
        if constexpr (std::is_same_v<std::decay_t<decltype(e)>, Tracked>) {
            s += e.movedFrom ? "moved" : std::to_string(e.value);
        } else {
            s += std::to_string(e);
        }
    }
    return s;
}

TEST(BytesVector, GrowthDoublesTheElementCount) {
    Vector<uint32_t> v;
    EXPECT_EQ(v.Data(), nullptr);
    EXPECT_EQ(v.Capacity(), 0u);
    // Growth starts at 1 and doubles only when the vector is full: the fifth append takes 4 to 8
    // and the ninth takes 8 to 16.
    const size_t expected[] = {1, 2, 4, 4, 8, 8, 8, 8, 16};
    for (uint32_t i = 0; i < 9; ++i) {
        v.PushBack(i);
        EXPECT_EQ(v.Capacity(), expected[i]) << "after " << i + 1 << " appends";
    }
    EXPECT_EQ(Values(v), "0,1,2,3,4,5,6,7,8");
}

TEST(BytesVector, GrowingFreesTheOldStorageOnce) {
    Vector<uint64_t> v;
    v.PushBack(1);
    v.PushBack(2);
    uint64_t* old = v.Data();
    // Two elements fill a capacity of 2, so the single append under watch must grow: one new
    // block, and the old one freed once.
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    v.PushBack(3);
    EXPECT_EQ(watch.FreesOf(old), 1);
    EXPECT_EQ(watch.Allocations(), 1);
}

TEST(BytesVector, AppendingAnOwnElementSurvivesGrowth) {
    Vector<Tracked> v;
    v.EmplaceBack(7);
    v.EmplaceBack(8);
    // Makes sure the next append has to grow; with spare room the element would never leave its
    // storage and the test would prove nothing.
    ASSERT_EQ(v.Size(), v.Capacity());
    v.PushBack(v[0]);  // the source lives in the storage that growth replaces
    EXPECT_EQ(Values(v), "7,8,7");
}

// The reserve sets the capacity before the insertion and so chooses the path: shifting within the
// room or moving to new storage. A full vector of 3 must end at 6, and one with room keeps its
// capacity.
struct InsertCase {
    const char* name;
    std::vector<int> before;
    size_t reserve;
    size_t at;
    std::string after;
    size_t capacity;
};

TEST(BytesVector, InsertKeepsOrderWithAndWithoutRoom) {
    const InsertCase cases[] = {
        {"into empty", {}, 0, 0, "9", 1},
        {"at end with room", {1, 2}, 4, 2, "1,2,9", 4},
        {"in the middle with room", {1, 2, 3}, 4, 1, "1,9,2,3", 4},
        {"at front with room", {1, 2, 3}, 8, 0, "9,1,2,3", 8},
        {"in the middle when full", {1, 2, 3}, 3, 1, "1,9,2,3", 6},
        {"at front when full", {1, 2}, 2, 0, "9,1,2", 4},
        {"at end when full", {1, 2}, 2, 2, "1,2,9", 4},
    };
    for (const InsertCase& c : cases) {
        SCOPED_TRACE(c.name);
        {
            Vector<Tracked> v;
            v.Reserve(c.reserve);
            for (int x : c.before) v.EmplaceBack(x);
            // Insert may replace the storage, so its result is compared with a freshly taken
            // begin() and not with the pointer that was passed in.
            Tracked* inserted = v.Insert(v.begin() + c.at, Tracked(9));
            EXPECT_EQ(inserted, v.begin() + c.at);
            EXPECT_EQ(inserted->value, 9);
            EXPECT_EQ(Values(v), c.after);
            EXPECT_EQ(v.Capacity(), c.capacity);
            // The temporary argument is already gone here, so any surplus comes from elements the
            // shift created or failed to destroy.
            EXPECT_EQ(Tracked::live, static_cast<int>(v.Size()));
        }
        EXPECT_EQ(Tracked::live, 0) << "elements leaked or destroyed twice";
    }
}

TEST(BytesVector, InsertingACopyOfAnOwnElement) {
    Vector<Tracked> v;
    v.Reserve(8);
    for (int x : {1, 2, 3}) v.EmplaceBack(x);
    // There is room, so the elements shift within the storage and the source slot changes: after
    // the shift, index 2 holds 2. The copy must be taken before that for a 3 to arrive at the
    // front.
    v.Insert(v.begin(), v[2]);
    EXPECT_EQ(Values(v), "3,1,2,3");
}

// Erase returns the element that moved into the gap, or the end when nothing follows. Five appends
// left a capacity of 8, which stays, and an empty range changes nothing.
TEST(BytesVector, EraseClosesTheGap) {
    {
        Vector<Tracked> v;
        for (int x : {1, 2, 3, 4, 5}) v.EmplaceBack(x);
        Tracked* next = v.Erase(v.begin() + 1);
        EXPECT_EQ(next->value, 3);
        EXPECT_EQ(Values(v), "1,3,4,5");
        next = v.Erase(v.begin() + 1, v.begin() + 3);
        EXPECT_EQ(next->value, 5);
        EXPECT_EQ(Values(v), "1,5");
        next = v.Erase(v.begin() + 1);
        EXPECT_EQ(next, v.end());
        EXPECT_EQ(Values(v), "1");
        v.Erase(v.begin(), v.begin());
        EXPECT_EQ(Values(v), "1");
        EXPECT_EQ(v.Capacity(), 8u) << "erasing never gives storage back";
        EXPECT_EQ(Tracked::live, 1);
    }
    EXPECT_EQ(Tracked::live, 0);
}

TEST(BytesVector, AssignTakesExactlyTheRangeWhenItDoesNotFit) {
    const uint32_t nine[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    const uint32_t three[3] = {7, 7, 7};
    InlineVector<uint32_t, 8> v;
    // Assigning through the base type shows that the base alone can tell the inline room from heap
    // storage and leave it properly.
    U32Vector& asOwnersSeeIt = v;
    // Nine values do not fit the room of 8. Assign takes room for exactly 9, where appending would
    // have doubled to 16.
    asOwnersSeeIt.Assign(nine, nine + 9);
    EXPECT_FALSE(v.IsInline());
    EXPECT_EQ(v.Capacity(), 9u);
    EXPECT_EQ(Values(v), "1,2,3,4,5,6,7,8,9");

    const uint32_t* heap = v.Data();
    v.Assign(three, three + 3);
    EXPECT_EQ(v.Data(), heap) << "a range that fits reuses the storage";
    EXPECT_EQ(v.Capacity(), 9u);
    EXPECT_EQ(Values(v), "7,7,7");

    v.Assign(nine, nine + 5);
    EXPECT_EQ(v.Data(), heap);
    EXPECT_EQ(Values(v), "1,2,3,4,5");

    v.Assign(nine, nine);
    EXPECT_TRUE(v.Empty());
    EXPECT_EQ(v.Data(), heap);
}

TEST(BytesVector, AssignOfLiveElementsDestroysWhatIsLeftOver) {
    const Tracked source[] = {Tracked(1), Tracked(2), Tracked(3), Tracked(4)};
    // The source array is alive for the whole test, so leaks are measured against this count and
    // not against 0.
    const int sourceLive = Tracked::live;
    {
        InlineVector<Tracked, 2> v;
        v.Assign(source, source + 3);
        EXPECT_EQ(Values(v), "1,2,3");
        EXPECT_EQ(v.Capacity(), 3u);
        // Going from three elements to two destroys one; going back to three builds one again
        // inside the same capacity. Missing either step would upset the count checked at the end.
        v.Assign(source + 2, source + 4);
        EXPECT_EQ(Values(v), "3,4");
        v.Assign(source, source + 3);
        EXPECT_EQ(Values(v), "1,2,3");
        v.Assign(source + 3, source + 4);
        EXPECT_EQ(Values(v), "4");
        EXPECT_EQ(Tracked::live, sourceLive + 1);
    }
    EXPECT_EQ(Tracked::live, sourceLive);
}

// The room lies inside the vector object, so its address must never reach the allocator. The fifth
// value moves everything to a heap block of 8, and clearing does not bring the vector back to its
// room.
TEST(BytesVector, InlineRoomSpillsToTheHeapAndIsNeverFreed) {
    InlineVector<uint32_t, 4> v;
    const uint32_t* room = v.Data();
    EXPECT_TRUE(v.IsInline());
    EXPECT_EQ(v.Capacity(), 4u);

    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    for (uint32_t i = 0; i < 4; ++i) v.PushBack(i);
    EXPECT_EQ(watch.Allocations(), 0) << "four values fit the room";
    v.PushBack(4);
    EXPECT_FALSE(v.IsInline());
    EXPECT_EQ(v.Capacity(), 8u);
    EXPECT_EQ(watch.FreesOf(room), 0);
    EXPECT_EQ(Values(v), "0,1,2,3,4");

    v.Clear();
    EXPECT_FALSE(v.IsInline()) << "heap storage stays once taken";
    const uint32_t* heap = v.Data();
    watch.Stop();
    {
        // The move hands the heap block to the temporary, whose destruction frees it. The old
        // owner must have let go of it, or the block would be freed twice.
        test::AllocatorWatch destroyWatch(test::AllocatorWatch::kCreatorThread);
        { InlineVector<uint32_t, 4> moved(std::move(v)); }
        EXPECT_EQ(destroyWatch.FreesOf(heap), 1);
        EXPECT_EQ(destroyWatch.FreesOf(room), 0);
    }
    EXPECT_TRUE(v.IsInline()) << "a moved-from vector is back on its room";
}

// Elements in the inline room cannot be handed over by pointer because the room belongs to the
// source object. They are moved singly and the source ends empty. The assignment also destroys the
// 9 it replaces, which leaves 2 alive and not 3.
TEST(BytesVector, MovingInlineElementsMovesThemOneByOne) {
    {
        InlineVector<Tracked, 4> a;
        a.EmplaceBack(1);
        a.EmplaceBack(2);
        InlineVector<Tracked, 4> b(std::move(a));
        EXPECT_TRUE(b.IsInline());
        EXPECT_EQ(Values(b), "1,2");
        EXPECT_TRUE(a.Empty());
        InlineVector<Tracked, 4> c;
        c.EmplaceBack(9);
        c = std::move(b);
        EXPECT_EQ(Values(c), "1,2");
        EXPECT_EQ(Tracked::live, 2);
    }
    EXPECT_EQ(Tracked::live, 0);
}

// Without inline room the first append goes to the heap, and capacity grows from 0 to 1 as in a
// plain vector.
TEST(BytesVector, VectorWithoutRoomStartsWithNoStorage) {
    InlineVector<uint32_t, 0> v;
    EXPECT_EQ(v.Data(), nullptr);
    EXPECT_EQ(v.Capacity(), 0u);
    v.PushBack(5);
    EXPECT_EQ(v.Capacity(), 1u);
    EXPECT_FALSE(v.IsInline());
}

// Destroying a Circle raises both counters, its own and then the base's. If only the base
// destructor ran, the two counts would differ.
struct Shape {
    static inline int destroyed = 0;
    virtual ~Shape() { ++destroyed; }
    int id = 0;
    char payload[40] = {};
};
struct Circle final : Shape {
    ~Circle() override { ++destroyedCircles; }
    static inline int destroyedCircles = 0;
};

TEST(BytesVector, MoveAssignDestroysTheOldElementsAndTakesTheOthers) {
    Vector<Circle> target;
    target.EmplaceBack();
    target.EmplaceBack();
    Vector<Circle> source;
    source.EmplaceBack().id = 42;
    Circle* storage = source.Data();
    // Reset only after the setup, because growing the target from one element to two has already
    // destroyed a Circle.
    Shape::destroyed = Circle::destroyedCircles = 0;

    // The target's two elements are destroyed and the source's block is adopted as it is. The
    // count is therefore 2, with nothing added for the element that changed owner.
    target.MoveAssign(source);
    EXPECT_EQ(Circle::destroyedCircles, 2) << "each old element through its own destructor";
    EXPECT_EQ(Shape::destroyed, 2);
    EXPECT_EQ(target.Data(), storage);
    ASSERT_EQ(target.Size(), 1u);
    EXPECT_EQ(target[0].id, 42);
    EXPECT_EQ(source.Data(), nullptr);
    EXPECT_EQ(source.Size(), 0u);
    EXPECT_EQ(source.Capacity(), 0u);
}

TEST(BytesVector, NamedCallbacksMoveIntoPlace) {
    NamedCallbackVector<int()> commands;
    commands.EmplaceBack(String::FromCString("first"), [] { return 1; });
    commands.EmplaceBack(String::FromCString("third"), [] { return 3; });
    // The vector is full, so this insertion goes through growth. The later one, after Reserve(8),
    // shifts within the storage, so both paths have to keep names and callables together.
    ASSERT_EQ(commands.Size(), commands.Capacity());

    NamedCallback<int()> entry(String::FromCString("second"), [] { return 2; });
    commands.Insert(commands.begin() + 1, std::move(entry));
    EXPECT_TRUE(entry.name.IsEmpty());
    EXPECT_FALSE(entry.callback) << "the moved-from entry keeps no callable";

    ASSERT_EQ(commands.Size(), 3u);
    const char* names[] = {"first", "second", "third"};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(commands[i].name.CStr(), names[i]);
        ASSERT_TRUE(commands[i].callback);
        EXPECT_EQ(commands[i].callback(), i + 1);
    }

    NamedCallback<int()> last(String::FromCString("fourth"), [] { return 4; });
    commands.Reserve(8);
    commands.Insert(commands.begin() + 1, std::move(last));
    EXPECT_STREQ(commands[1].name.CStr(), "fourth");
    EXPECT_STREQ(commands[3].name.CStr(), "third");
    EXPECT_EQ(commands[3].callback(), 3);
}

// A short text lives inside its own element, so when the vector grows the string must refer to its
// new room and not to the old address. Nine appends pass through several growths; the 72-character
// text is the one that lives on the heap.
TEST(BytesVector, InlineStringElementsSurviveGrowth) {
    InlineStringVector lines;
    const char* texts[] = {"short",
                           "a line that is longer than the sixty-three characters of the inline room", ""};
    for (int round = 0; round < 3; ++round)
        for (const char* text : texts) lines.EmplaceBack().Append(text);
    ASSERT_EQ(lines.Size(), 9u);
    for (size_t i = 0; i < lines.Size(); ++i) {
        EXPECT_STREQ(lines[i].CStr(), texts[i % 3]) << "line " << i;
        EXPECT_EQ(lines[i].IsInline(), std::strlen(texts[i % 3]) < 64) << "line " << i;
    }
}

// Six values fit the room inside the record and a seventh spills. Deleting the record must free
// the pixels but not the room, which is part of the record itself.
TEST(BytesVector, SpriteFrameRecordFreesOnlyWhatItOwns) {
    auto* frame = new PooledInlineArray();
    for (uint32_t i = 0; i < 6; ++i) frame->values.PushBack(i);
    frame->pixels.Resize(64);
    ASSERT_TRUE(frame->values.IsInline());
    const uint32_t* room = frame->values.Data();
    // Used only in the conditional check below, hence the attribute for builds that leave it out.
    [[maybe_unused]] const uint8_t* pixels = frame->pixels.Data();
    {
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        delete frame;
#if defined(MYR_POOL_PASSTHROUGH)
        EXPECT_EQ(watch.FreesOf(pixels), 1);
#endif
        EXPECT_EQ(watch.FreesOf(room), 0);
    }

    PooledInlineArray spilled;
    for (uint32_t i = 0; i < 7; ++i) spilled.values.PushBack(i);
    EXPECT_FALSE(spilled.values.IsInline());
}

struct Entry {
    uint32_t key;
    const char* value;
};

std::string Keys(const SortedVector<Entry>& v) {
    std::string s;
    for (const Entry& e : v) s += (s.empty() ? "" : ",") + std::to_string(e.key);
    return s;
}

// The hint is an index so that it can be turned into a pointer once the vector has been filled.
// The position is where the record ends up, whether it was inserted or already there.
struct HintCase {
    const char* name;
    std::vector<uint32_t> before;
    ptrdiff_t hint;  // index; -1 for the end
    uint32_t key;
    std::string after;
    size_t position;
};

// A hint can only help with the search and never decides the place. With 1 and 3 stored, key 2
// hinted at the end still lands at index 1.
TEST(BytesSortedVector, InsertHintKeepsTheOrderWhateverTheHint) {
    const HintCase cases[] = {
        {"empty, end hint", {}, -1, 5, "5", 0},
        {"right end hint", {1, 3}, -1, 5, "1,3,5", 2},
        {"wrong end hint", {1, 3}, -1, 2, "1,2,3", 1},
        {"right middle hint", {1, 5}, 1, 3, "1,3,5", 1},
        {"hint too far on", {1, 3, 5}, 2, 2, "1,2,3,5", 1},
        {"hint too early", {1, 3, 5}, 0, 4, "1,3,4,5", 2},
        {"right front hint", {3, 5}, 0, 1, "1,3,5", 0},
        {"key equal to the hint's", {1, 3, 5}, 1, 3, "1,3,5", 1},
        {"existing key, end hint", {1, 3, 5}, -1, 1, "1,3,5", 0},
        {"largest key, front hint", {1, 3}, 0, 9, "1,3,9", 2},
    };
    for (const HintCase& c : cases) {
        SCOPED_TRACE(c.name);
        SortedVector<Entry> v;
        for (uint32_t k : c.before) v.InsertHint(v.end(), {k, "old"});
        const Entry* hint = c.hint < 0 ? v.end() : v.begin() + c.hint;
        Entry* at = v.InsertHint(hint, {c.key, "new"});
        EXPECT_EQ(Keys(v), c.after);
        EXPECT_EQ(at, v.begin() + c.position);
        EXPECT_EQ(at->key, c.key);
        const bool existed = std::find(c.before.begin(), c.before.end(), c.key) != c.before.end();
        // A key that is already present keeps its old value; the caller gets that record back and
        // must change it there if a new value is wanted.
        EXPECT_STREQ(at->value, existed ? "old" : "new") << "an existing record is returned unchanged";
    }
}

TEST(BytesSortedVector, FindByKeyAndByIdAndFlag) {
    SortedVector<Entry> v;
    // Keys id x 2 + flag, inserted out of order.
    for (uint32_t key : {41u, 8u, 40u, 9u, 0u, 0xFFFFFFFFu}) v.InsertHint(v.begin(), {key, "x"});
    EXPECT_EQ(Keys(v), "0,8,9,40,41,4294967295");
    // With two arguments the key is built from both: 20 x 2 + 1 = 41. With one argument it is the
    // whole key, so 9 and the pair 4 and 1 name the same record.
    ASSERT_NE(v.Find(20, 1), nullptr);
    EXPECT_EQ(v.Find(20, 1)->key, 41u);
    EXPECT_EQ(v.Find(20, 0)->key, 40u);
    EXPECT_EQ(v.Find(4, 1)->key, 9u);
    EXPECT_EQ(v.Find(0, 1), nullptr);
    EXPECT_EQ(v.Find(21, 0), nullptr);
    EXPECT_EQ(v.Find(0xFFFFFFFFu)->key, 0xFFFFFFFFu);
    EXPECT_EQ(v.Find(7u), nullptr);
    v.Erase(v.Find(9u));
    EXPECT_EQ(Keys(v), "0,8,40,41,4294967295");
}

ByteBuffer BufferOfLength(uint64_t length, uint8_t fill) {
    ByteBuffer b(length);
    std::memset(b.Data(), fill, length);
    // A position away from 0 lets a test see that a buffer taken from the list starts again at the
    // beginning.
    b.SetPosition(length / 2);
    return b;
}

// The list is process-wide: every test leaves it empty.
void DrainSpareBuffers() {
    // Buffers are taken by capacity, so this list must name each capacity the tests release. A new
    // size that is not added here would stay behind and fail the count below.
    for (uint64_t capacity : {20u, 98u, 260u, 10000u}) {
        ByteBuffer b;
        while (TakeSparePacketBuffer(capacity, b)) b = ByteBuffer();
    }
    ASSERT_EQ(SparePacketBufferCount(), 0u);
}

// Buffers come back oldest first among those of the exact capacity. A request for 98 does not
// receive the larger 260 and leaves the destination untouched.
TEST(BytesSpareBuffers, ReleasedBuffersAreReusedByExactCapacityInOrder) {
    DrainSpareBuffers();
    ByteBuffer a = BufferOfLength(260, 0xA1);
    ByteBuffer b = BufferOfLength(20, 0xB2);
    ByteBuffer c = BufferOfLength(260, 0xC3);
    const uint8_t* storageA = a.Data();
    const uint8_t* storageC = c.Data();
    ReleasePacketBuffer(a);
    ReleasePacketBuffer(b);
    ReleasePacketBuffer(c);
    EXPECT_EQ(a.Data(), nullptr) << "the packet's buffer is left empty";
    EXPECT_EQ(a.Length(), 0u);
    EXPECT_EQ(SparePacketBufferCount(), 3u);

    ByteBuffer taken;
    EXPECT_FALSE(TakeSparePacketBuffer(98, taken));
    EXPECT_EQ(taken.Data(), nullptr);
    ASSERT_TRUE(TakeSparePacketBuffer(260, taken));
    EXPECT_EQ(taken.Data(), storageA) << "the first matching buffer from the front";
    EXPECT_EQ(taken.Position(), 0u);
    // The destination still holds the first buffer's storage here, and a successful take replaces
    // it.
    ASSERT_TRUE(TakeSparePacketBuffer(260, taken));
    EXPECT_EQ(taken.Data(), storageC);
    EXPECT_FALSE(TakeSparePacketBuffer(260, taken));
    EXPECT_EQ(SparePacketBufferCount(), 1u);
    DrainSpareBuffers();
}

// Once the list is at its limit, a released buffer is freed at once and nothing in the list gives
// way to it. The packet's buffer is emptied in both cases, so the caller sees no difference.
TEST(BytesSpareBuffers, AFullListFreesTheBuffer) {
    DrainSpareBuffers();
    for (size_t i = 0; i < kSparePacketBufferRoom; ++i) {
        ByteBuffer b = BufferOfLength(20, 1);
        ReleasePacketBuffer(b);
    }
    EXPECT_EQ(SparePacketBufferCount(), kSparePacketBufferRoom);

    ByteBuffer extra = BufferOfLength(98, 2);
    const uint8_t* storage = extra.Data();
    ByteBuffer empty;
    {
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        ReleasePacketBuffer(extra);
        EXPECT_EQ(watch.FreesOf(storage), 1);
        ReleasePacketBuffer(empty);
        // The count covers both releases, so it stays at the one free made for the buffer of 98.
        EXPECT_EQ(watch.Frees(), 1) << "an empty buffer has nothing to free";
        EXPECT_EQ(watch.Allocations(), 0) << "the list never grows";
    }
    EXPECT_EQ(extra.Data(), nullptr);
    EXPECT_EQ(SparePacketBufferCount(), kSparePacketBufferRoom);
    ByteBuffer taken;
    EXPECT_FALSE(TakeSparePacketBuffer(98, taken));
    DrainSpareBuffers();
}

// An empty buffer has no storage to reuse, so listing it would only use up a place.
TEST(BytesSpareBuffers, EmptyBuffersTakeNoPlace) {
    DrainSpareBuffers();
    ByteBuffer empty;
    ReleasePacketBuffer(empty);
    EXPECT_EQ(SparePacketBufferCount(), 0u);
}

}  // namespace
}  // namespace kel
