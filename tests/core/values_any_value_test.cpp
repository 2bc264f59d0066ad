// Typed values: each payload kind assigned, copied, compared and hashed; text
// storage owned and freed exactly once; lists and maps of values; and the four
// value type descriptors reading and writing their wire forms.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/allocator_watch.h"
#include "core/bytes_hex.h"
#include "core/containers/any_value.h"
#include "core/containers/value_type_descriptor.h"
#include "core/text/byte_buffer.h"
#include "core/diag/kel_exception.h"

namespace kel {
namespace {

using test::Hex;

// The descriptor and the payload are set separately, and assigning the int does not choose a
// descriptor. Both must match here, since Equals tells values apart by descriptor as well as by
// payload.
AnyValue IntValue(int32_t v) {
    AnyValue value;
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    value.AssignInt(v);
    return value;
}
AnyValue LongValue(int64_t v) {
    AnyValue value;
    value.SetDescriptor(&ValueTypeDescriptor::Long());
    value.Assign(v);
    return value;
}
// No SetDescriptor is needed, because FromStringRange installs the text descriptor itself. Passing
// both ends instead of a C string hands over bytes behind an embedded zero too, which the hash
// test relies on.
AnyValue TextValue(const std::string& text) {
    AnyValue value;
    value.FromStringRange(text.data(), text.data() + text.size());
    return value;
}
AnyValue PositionValue(int32_t level, float x, float y, float z) {
    AnyValue value;
    value.SetDescriptor(&ValueTypeDescriptor::Position());
    value.AssignPosition({level, x, y, z});
    return value;
}

// Branches on the payload type number and ignores the descriptor, so tests that care about the
// descriptor compare it separately. IsEmpty has to come first, because whatever matches no earlier
// branch is read as a position; a new payload kind needs its own branch before that.
std::string Describe(const AnyValue& v) {
    if (v.IsEmpty()) return "empty";
    if (v.TypeNumber() == AnyValueTypeIdInt()) return "int " + std::to_string(v.AsInt());
    if (v.TypeNumber() == AnyValueTypeId()) return "long " + std::to_string(v.AsLong());
    if (v.TypeNumber() == AnyValueTypeIdString())
        return "text '" + std::string(v.AsString().Begin(), v.AsString().Length()) + "'";
    const AnyValuePosition& p = v.AsPosition();
    // std::to_string prints six decimals, so 10 becomes "10.000000" and coordinates differing by
    // less than that look alike.
    return "position " + std::to_string(p.level) + " " + std::to_string(p.x) + " " + std::to_string(p.y) +
           " " + std::to_string(p.z);
}

TEST(ValuesAnyValue, PayloadTypeNumbersAreDistinctAndStable) {
    const uint32_t numbers[] = {AnyValueTypeIdInt(), AnyValueTypeId(), AnyValueTypeIdString(),
                                AnyValueTypeIdPosition()};
    for (int i = 0; i < 4; ++i) {
        EXPECT_GE(numbers[i], 1002u);  // 1000 is the empty value
        // With j below i, each unordered pair is compared once and no number is compared with
        // itself.
        for (int j = 0; j < i; ++j) EXPECT_NE(numbers[i], numbers[j]) << i << " and " << j;
    }
    // A second call must return the same number as the first, since type checks compare the
    // results of separate calls.
    EXPECT_EQ(AnyValueTypeIdString(), numbers[2]);
    EXPECT_EQ(IntValue(1).TypeNumber(), numbers[0]);
    EXPECT_EQ(LongValue(1).TypeNumber(), numbers[1]);
    EXPECT_EQ(TextValue("x").TypeNumber(), numbers[2]);
    EXPECT_EQ(PositionValue(0, 0, 0, 0).TypeNumber(), numbers[3]);
    EXPECT_EQ(AnyValue().TypeNumber(), kAnyValueEmptyTypeId);
}

TEST(ValuesAnyValue, EachKindCopiesIntoAnIndependentValue) {
    const AnyValue originals[] = {IntValue(-7), LongValue(INT64_MIN + 3), TextValue("sword of light"),
                                  PositionValue(2, 1.5f, -2.0f, 3.25f), AnyValue()};
    for (const AnyValue& original : originals) {
        SCOPED_TRACE(Describe(original));
        AnyValue constructed(original);
        EXPECT_EQ(Describe(constructed), Describe(original));
        EXPECT_EQ(constructed.Descriptor(), original.Descriptor());

        // The target starts out holding a text, so the assignment must replace a live payload in
        // each round, including the round where the source is empty.
        AnyValue assigned = TextValue("to be replaced");
        assigned = original;
        EXPECT_EQ(Describe(assigned), Describe(original));
        EXPECT_EQ(assigned.Descriptor(), original.Descriptor());
        // Equals returns false for two empty values, so the empty original can only be checked
        // through its description and descriptor.
        if (!original.IsEmpty()) {
            EXPECT_TRUE(AnyValue::Equals(assigned, original));
        }
        if (original.TypeNumber() == AnyValueTypeIdString()) {
            EXPECT_NE(constructed.AsString().Begin(), original.AsString().Begin()) << "text bytes are copied";
            EXPECT_NE(assigned.AsString().Begin(), original.AsString().Begin());
        }
    }
}

TEST(ValuesAnyValue, SelfAssignmentKeepsTheValue) {
    AnyValue text = TextValue("keep me");
    // Going through a reference keeps compilers from warning about a plain self-assignment. An
    // assignment that released the old text before copying would read freed storage here.
    AnyValue& same = text;
    text = same;
    EXPECT_EQ(Describe(text), "text 'keep me'");
}

TEST(ValuesAnyValue, MovingTakesTheTextStorage) {
    AnyValue text = TextValue("moving");
    // The address is noted before the moves; finding the same address afterwards shows that the
    // storage changed hands and no bytes were copied.
    const char* storage = text.AsString().Begin();
    AnyValue moved(std::move(text));
    EXPECT_EQ(moved.AsString().Begin(), storage);
    // Reading a moved-from value is intended: the move must leave it empty, so that two values
    // never own one storage.
    EXPECT_TRUE(text.IsEmpty());
    // The target begins with the Integer descriptor, so the check at the end shows that move
    // assignment brings the descriptor along, which Swap does not.
    AnyValue target = IntValue(3);
    target = std::move(moved);
    EXPECT_EQ(target.AsString().Begin(), storage);
    EXPECT_EQ(target.Descriptor(), &ValueTypeDescriptor::Text());
}

// Texts longer than every pool come from the heap, where the watch sees them.
const std::string kHeapText(300000, 't');

TEST(ValuesAnyValue, ReplacingATextFreesItsStorageOnce) {
    AnyValue value = TextValue(kHeapText);
    const char* storage = value.AsString().Begin();
    // The watch starts once the text exists, so it counts only what the replacement gives back.
    // Started earlier, it could also count frees made while the value was being built.
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    value.SetDescriptor(&ValueTypeDescriptor::Integer());
    value.AssignInt(12);
    EXPECT_EQ(watch.FreesOf(storage), 1);
    EXPECT_EQ(Describe(value), "int 12");
    // Overwriting an int with an int has no storage to release; a stale pointer to the old text
    // would show up as a second free.
    value.AssignInt(13);
    EXPECT_EQ(watch.FreesOf(storage), 1);
    EXPECT_EQ(watch.Frees(), 1);
}

TEST(ValuesAnyValue, FromStringTakesTheSourceStorage) {
    PooledString source = PooledString::FromCString("taken over");
    const char* storage = source.Begin();
    AnyValue value;
    // The value has no descriptor yet, so FromString must supply the text one as well as take over
    // the storage, leaving the source empty.
    value.FromString(std::move(source));
    EXPECT_EQ(value.Descriptor(), &ValueTypeDescriptor::Text());
    EXPECT_EQ(value.AsString().Begin(), storage);
    EXPECT_TRUE(source.IsEmpty());

    PooledString copied = PooledString::FromCString("copied");
    // Given an lvalue, AssignString copies the bytes, so the two addresses differ and the source
    // keeps its own text.
    value.AssignString(copied);
    EXPECT_NE(value.AsString().Begin(), copied.Begin());
    EXPECT_EQ(Describe(value), "text 'copied'");
}

TEST(ValuesAnyValue, SwapExchangesHeldValuesButNotDescriptors) {
    AnyValue a = IntValue(1);
    AnyValue b = TextValue("two");
    // Afterwards a holds a text under the Integer descriptor and b an int under the Text one.
    // Callers that swap values of different kinds must swap or reset the descriptors themselves.
    AnyValue::Swap(a, b);
    EXPECT_EQ(Describe(a), "text 'two'");
    EXPECT_EQ(Describe(b), "int 1");
    EXPECT_EQ(a.Descriptor(), &ValueTypeDescriptor::Integer());
    EXPECT_EQ(b.Descriptor(), &ValueTypeDescriptor::Text());
    // Pairs each descriptor with its payload again before the two values are destroyed.
    a.SetDescriptor(&ValueTypeDescriptor::Text());
    b.SetDescriptor(&ValueTypeDescriptor::Integer());
}

struct EqualsCase {
    const char* name;
    AnyValue a;
    AnyValue b;
    bool equal;
};

TEST(ValuesAnyValue, EqualsComparesByKind) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Built as an int and then given the Long descriptor, so that the descriptor is what should
    // set it apart from IntValue(5).
    AnyValue intAsLong = IntValue(5);
    intAsLong.SetDescriptor(&ValueTypeDescriptor::Long());
    // Equality is not an equivalence relation here. An empty value does not equal another empty
    // one, and a NaN coordinate matches any number, so 7 and 8 can both equal NaN while differing
    // from each other.
    const EqualsCase cases[] = {
        {"equal ints", IntValue(5), IntValue(5), true},
        {"different ints", IntValue(5), IntValue(-5), false},
        {"equal longs", LongValue(1LL << 40), LongValue(1LL << 40), true},
        {"longs differing in the high word", LongValue(1LL << 40), LongValue(1LL << 41), false},
        {"equal texts in separate storage", TextValue("abc"), TextValue("abc"), true},
        {"texts of one length", TextValue("abc"), TextValue("abd"), false},
        {"a text and its prefix", TextValue("ab"), TextValue("abc"), false},
        {"two empty texts", TextValue(""), TextValue(""), true},
        {"a text and an int", TextValue("5"), IntValue(5), false},
        {"an int and a long of one value", IntValue(5), LongValue(5), false},
        {"same payload, other descriptor", IntValue(5), intAsLong, false},
        {"equal positions", PositionValue(1, 2, 3, 4), PositionValue(1, 2, 3, 4), true},
        {"positions on other levels", PositionValue(1, 2, 3, 4), PositionValue(0, 2, 3, 4), false},
        {"positions apart in z", PositionValue(1, 2, 3, 4), PositionValue(1, 2, 3, 4.5f), false},
        {"zero and negative zero", PositionValue(0, 0.0f, 0, 0), PositionValue(0, -0.0f, 0, 0), true},
        {"a NaN coordinate equals anything", PositionValue(0, nan, 1, 1), PositionValue(0, 7, 1, 1), true},
        {"two empty values", AnyValue(), AnyValue(), false},
    };
    for (const EqualsCase& c : cases) {
        EXPECT_EQ(AnyValue::Equals(c.a, c.b), c.equal)
            << c.name << ": " << Describe(c.a) << " vs " << Describe(c.b);
        // The order of the operands must not matter. A comparison running over the length of just
        // one side could accept "ab" against "abc" in one direction only.
        EXPECT_EQ(AnyValue::Equals(c.b, c.a), c.equal) << c.name << " (reversed)";
    }
}

TEST(ValuesAnyValue, HashFollowsEachPayloadType) {
    // The explicit length of 5 keeps "cd" in the string; without it, construction would stop at
    // the zero byte.
    std::string withZero("ab\0cd", 5);
    // Ints widen with their sign, so -5 gives FF...FB. Text hashes widen without one: the empty
    // text yields 2166136261, whose top bit is set, yet the upper half stays zero. Text hashing
    // stops at the first zero byte, so "ab\0cd" hashes like "ab". Zero does not mark an empty
    // value, because a position on level 4 at the origin hashes to 0 as well.
    const std::pair<AnyValue, uint64_t> cases[] = {
        {IntValue(7), 7},
        {IntValue(-5), 0xFFFFFFFFFFFFFFFBull},
        {LongValue(-2), 0xFFFFFFFFFFFFFFFEull},
        {LongValue(0x123456789ABCLL), 0x123456789ABCull},
        // FNV-1: multiply before exclusive-or (FNV-1a would give 440920331).
        {TextValue("abc"), 1134309195},
        {TextValue(""), 2166136261u},
        {TextValue(withZero), TextValue("ab").Hash()},
        {PositionValue(1, 1, 0, 0), 0x4466F460},
        {PositionValue(3, 0.5f, 2, -1), 0xFFFFFFFFFB7BFB50ull},
        {PositionValue(4, 0, 0, 0), 0},
        {PositionValue(0, -1, 0, 0), 0xFFFFFFFFFB990BA0ull},
        {AnyValue(), 0},
    };
    for (const auto& [value, expected] : cases) EXPECT_EQ(value.Hash(), expected) << Describe(value);

    // Coordinates beyond any integer still hash to a defined value.
    const float huge = std::numeric_limits<float>::max();
    // C++ leaves converting an out-of-range float to an integer undefined, so the hash must deal
    // with such coordinates explicitly to give both signs the same result on every platform.
    EXPECT_EQ(PositionValue(0, huge, 0, 0).Hash(), PositionValue(0, -huge, 0, 0).Hash());
}

TEST(ValuesAnyValue, CopyRangeConstructsIntoRawStorage) {
    const AnyValue source[] = {IntValue(1), TextValue("two"), AnyValue(), PositionValue(3, 3, 3, 3)};
    // Plain bytes with the alignment of AnyValue: no constructor has run, so CopyRange must
    // construct each value and must not assign over it, which would treat garbage as an old
    // payload.
    alignas(AnyValue) unsigned char raw[sizeof source];
    auto* copies = reinterpret_cast<AnyValue*>(raw);
    AnyValue::CopyRange(source, source + 4, copies);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Describe(copies[i]), Describe(source[i])) << "value " << i;
        EXPECT_EQ(copies[i].Descriptor(), source[i].Descriptor()) << "value " << i;
    }
    EXPECT_NE(copies[1].AsString().Begin(), source[1].AsString().Begin());
    // The array consists of bytes, so nothing destroys the copies automatically; without this loop
    // the copied text would leak.
    for (int i = 0; i < 4; ++i) copies[i].~AnyValue();
}

std::string Describe(const AnyValueList& list) {
    std::string s;
    for (const AnyValue& v : list) s += (s.empty() ? "" : ", ") + Describe(v);
    return s;
}

TEST(ValuesAnyValueList, AssignCopiesInEveryCase) {
    std::vector<AnyValue> values;
    for (int i = 0; i < 8; ++i) values.push_back(i % 2 ? TextValue("t" + std::to_string(i)) : IntValue(i));
    // Takes a start and a count, whereas Assign takes two pointers: Assign from +2 to +7
    // corresponds to expect(2, 5).
    auto expect = [&](size_t first, size_t n) {
        std::string s;
        for (size_t i = first; i < first + n; ++i) s += (s.empty() ? "" : ", ") + Describe(values[i]);
        return s;
    };

    AnyValueList list(values.data(), values.data() + 3);
    EXPECT_TRUE(list.IsInline());
    EXPECT_EQ(Describe(list), expect(0, 3));

    list.Assign(values.data() + 2, values.data() + 7);  // longer, still fits the room
    EXPECT_EQ(Describe(list), expect(2, 5));
    EXPECT_TRUE(list.IsInline());

    list.Assign(values.data() + 1, values.data() + 3);  // shorter: values left over are destroyed
    EXPECT_EQ(Describe(list), expect(1, 2));

    list.Assign(values.data(), values.data() + 8);  // beyond the room: exactly 8 on the heap
    EXPECT_FALSE(list.IsInline());
    EXPECT_EQ(list.Capacity(), 8u);
    EXPECT_EQ(Describe(list), expect(0, 8));
}

TEST(ValuesAnyValueList, DestroyingFreesHeapStorageOnlyWhenSpilled) {
    // Six values are the most that fit inside the list; the seventh moves them to the heap.
    for (size_t count : {6u, 7u}) {
        SCOPED_TRACE(std::to_string(count) + " values");
        auto* list = new AnyValueList();
        for (size_t i = 0; i < count; ++i) list->PushBack(TextValue(kHeapText));
        // For six values this points into the list object itself, so deleting the list must not
        // count as a free of this address. For seven it is a separate heap block.
        const AnyValue* storage = list->Data();
        const bool spilled = !list->IsInline();
        // The addresses are collected beforehand because the values are gone once the list is
        // deleted.
        std::vector<const char*> texts;
        for (const AnyValue& v : *list) texts.push_back(v.AsString().Begin());

        // Started after filling, so that temporaries and the move to the heap do not add to the
        // counts.
        test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
        delete list;
        EXPECT_EQ(spilled, count > 6);
        EXPECT_EQ(watch.FreesOf(storage), spilled ? 1 : 0);
        for (const char* text : texts) EXPECT_EQ(watch.FreesOf(text), 1);
    }
}

// Lists the nodes in iteration order. Equal walks therefore mean the same order within chains too,
// which lookups by key alone would not reveal.
std::vector<std::string> Walk(const AnyValueMap& map) {
    std::vector<std::string> out;
    for (const auto& node : map) out.push_back(std::to_string(node.key) + "=" + Describe(node.value));
    return out;
}

TEST(ValuesAnyValueMap, CopyKeepsBucketsAndChainOrder) {
    AnyValueMap source;
    // Keys 1, 6 and 11 share a bucket once there are five buckets.
    const uint32_t keys[] = {1, 6, 11, 2, 3};
    for (uint32_t key : keys) {
        auto result = source.FindOrInsert(key);
        // Odd keys get texts and even ones ints: 1, 11 and 3 own storage while 6 and 2 do not. The
        // storage check below uses the same parity test.
        result.node->value =
            key % 2 ? TextValue("k" + std::to_string(key)) : IntValue(static_cast<int32_t>(key));
    }
    AnyValueMap copy;
    // The destination comes first and the source second.
    AnyValueMap::Copy(copy, source);
    EXPECT_EQ(copy.BucketCount(), source.BucketCount());
    EXPECT_EQ(copy.Size(), source.Size());
    EXPECT_EQ(Walk(copy), Walk(source));
    for (uint32_t key : keys) {
        auto* a = source.Find(key);
        auto* b = copy.Find(key);
        ASSERT_NE(b, nullptr) << key;
        EXPECT_NE(a, b);
        EXPECT_TRUE(AnyValue::Equals(a->value, b->value)) << key;
        if (key % 2) {
            EXPECT_NE(a->value.AsString().Begin(), b->value.AsString().Begin());
        }
    }

    AnyValueMap::Destroy(copy);
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_EQ(copy.BucketCount(), 1u);
    EXPECT_EQ(Walk(source).size(), 5u) << "the source is untouched";
}

TEST(ValuesAnyValueMap, CopyOfAnEmptyMapIsTheSharedEmptyTable) {
    AnyValueMap empty;
    AnyValueMap copy;
    // The target already holds a key, so copying an empty map must drop the old content and not
    // merely add nothing.
    copy.FindOrInsert(9);
    AnyValueMap::Copy(copy, empty);
    EXPECT_EQ(copy.Size(), 0u);
    EXPECT_EQ(copy.BucketCount(), 1u);
    EXPECT_EQ(copy.begin(), copy.end());
}

TEST(ValuesAnyValueMap, DestroyRunsEveryValuesDestroyOperation) {
    AnyValueMap map;
    std::vector<const char*> texts;
    for (uint32_t key = 0; key < 4; ++key) {
        map.FindOrInsert(key).node->value = TextValue(kHeapText);
        // The address is read from the map after the assignment, since that is the storage the map
        // must free, whichever way the text got there.
        texts.push_back(map.Find(key)->value.AsString().Begin());
    }
    test::AllocatorWatch watch(test::AllocatorWatch::kCreatorThread);
    AnyValueMap::Destroy(map);
    for (const char* text : texts) EXPECT_EQ(watch.FreesOf(text), 1);
    EXPECT_EQ(map.Size(), 0u);
}

// The decoded text has the form Describe gives. The truncation test leaves it empty, because
// nothing gets decoded there.
struct WireCase {
    const ValueTypeDescriptor* type;
    std::vector<uint8_t> bytes;
    std::string decoded;
};

TEST(ValuesValueTypeDescriptor, DecodeAndEncodeTheWireForms) {
    // Numbers are big-endian: 00 01 00 00 is 65536. Text is Windows-1252 ending in a zero byte,
    // held in memory as UTF-8, so 0x80 becomes E2 82 AC and 0xE9 becomes C3 A9. A position is one
    // level byte and three 32-bit integers, 13 bytes in all; only whole coordinates can survive
    // the round trip.
    const WireCase cases[] = {
        {&ValueTypeDescriptor::Integer(), {0xFF, 0xFF, 0xFF, 0xFE}, "int -2"},
        {&ValueTypeDescriptor::Integer(), {0x00, 0x01, 0x00, 0x00}, "int 65536"},
        {&ValueTypeDescriptor::Long(), {0x80, 0, 0, 0, 0, 0, 0, 1}, "long -9223372036854775807"},
        {&ValueTypeDescriptor::Text(), {'h', 'i', 0x00}, "text 'hi'"},
        {&ValueTypeDescriptor::Text(), {0x80, 0xE9, 0x00}, "text '\xE2\x82\xAC\xC3\xA9'"},
        {&ValueTypeDescriptor::Text(), {0x00}, "text ''"},
        {&ValueTypeDescriptor::Position(),
         {0x02, 0x00, 0x00, 0x00, 0x0A, 0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00, 0x01, 0x00},
         "position 2 10.000000 -1.000000 256.000000"},
    };
    for (const WireCase& c : cases) {
        SCOPED_TRACE(c.decoded);
        // One extra byte, 0xEE, follows the encoded value. A decoder that runs to the end of the
        // buffer instead of the end of its value would leave the position one too far.
        ByteBuffer in(c.bytes.size() + 1);
        std::memcpy(in.Data(), c.bytes.data(), c.bytes.size());
        in.Data()[c.bytes.size()] = 0xEE;
        // Starts as an int under the Integer descriptor, so Decode must replace both payload and
        // descriptor.
        AnyValue value = IntValue(99);
        c.type->Decode(in, value);
        EXPECT_EQ(in.Position(), c.bytes.size());
        EXPECT_EQ(value.Descriptor(), c.type);
        EXPECT_EQ(Describe(value), c.decoded);

        ByteBuffer out(32);
        c.type->Encode(value, out);
        EXPECT_EQ(Hex(out.Data(), out.Position()), Hex(c.bytes.data(), c.bytes.size()));
    }
    EXPECT_EQ(ValueTypeDescriptor::Integer().KindNumber(), 0);
    EXPECT_EQ(ValueTypeDescriptor::Long().KindNumber(), 1);
    EXPECT_EQ(ValueTypeDescriptor::Text().KindNumber(), 2);
    EXPECT_EQ(ValueTypeDescriptor::Position().KindNumber(), 3);
}

TEST(ValuesValueTypeDescriptor, TruncatedInputLeavesValueAndPosition) {
    // Each input lacks exactly what would complete it: 3 of 4 bytes, 7 of 8, a text without its
    // closing zero, and a position of 12 bytes instead of 13.
    const WireCase cases[] = {
        {&ValueTypeDescriptor::Integer(), {0x00, 0x00, 0x01}, ""},
        {&ValueTypeDescriptor::Long(), {1, 2, 3, 4, 5, 6, 7}, ""},
        {&ValueTypeDescriptor::Text(), {'n', 'o', ' ', 'e', 'n', 'd'}, ""},
        {&ValueTypeDescriptor::Position(), {0x02, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, ""},
    };
    for (const WireCase& c : cases) {
        ByteBuffer in(c.bytes.size());
        std::memcpy(in.Data(), c.bytes.data(), c.bytes.size());
        AnyValue value = TextValue("unchanged");
        EXPECT_THROW(c.type->Decode(in, value), KelException) << c.type->KindNumber();
        // The position must stay at 0 even where some fields were readable, such as the level and
        // the first two coordinates.
        EXPECT_EQ(in.Position(), 0u) << c.type->KindNumber();
        EXPECT_EQ(Describe(value), "text 'unchanged'") << c.type->KindNumber();
    }
}

TEST(ValuesValueTypeDescriptor, EncodingTextOutsideTheCodePage) {
    // U+4E2D has no Windows-1252 byte; U+2122 is 0x99; a cut sequence is dropped.
    AnyValue value = TextValue(
        "\xE4\xB8\xAD\xE2\x84\xA2"
        "A\xC3");
    ByteBuffer out(16);
    ValueTypeDescriptor::Text().Encode(value, out);
    EXPECT_EQ(Hex(out.Data(), out.Position()), "3F 99 41 00");

    // The encoded text needs four bytes. With room for two, Encode must throw and leave the
    // position where it was, so no half-written text counts as output.
    ByteBuffer tooSmall(2);
    EXPECT_THROW(ValueTypeDescriptor::Text().Encode(value, tooSmall), KelException);
    EXPECT_EQ(tooSmall.Position(), 0u);

    // Coordinates outside the 32-bit range are clamped: 3e9 becomes 7FFFFFFF, -3e9 becomes
    // 80000000, and NaN is written as 0.
    AnyValue far = PositionValue(1, 3e9f, -3e9f, std::nanf(""));
    ByteBuffer position(13);
    ValueTypeDescriptor::Position().Encode(far, position);
    EXPECT_EQ(Hex(position.Data(), 13), "01 7F FF FF FF 80 00 00 00 00 00 00 00");
}

}  // namespace
}  // namespace kel
