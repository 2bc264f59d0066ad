// The position ring's cursor moves and collapse, and the kind-4 entry search.
#include "asset/position_ring.h"

#include <gtest/gtest.h>

namespace kel {
namespace {

TEST(PositionRingTest, CollapsingKeepsTheHeadAndSetsTheTailAfterIt) {
    PositionRing ring;
    ring.slots.resize(4);
    // The tail becomes (head + 1) modulo the slot count: head 3 of 4 gives 0, and head 1 gives 2.
    // The old tail of 1 plays no part.
    ring.head = 3;
    ring.tail = 1;
    PositionRing::CollapseToHead(ring);
    EXPECT_EQ(ring.tail, 0u) << "head in the last slot";
    EXPECT_EQ(ring.nonEmpty, 1u);
    ring.head = 1;
    PositionRing::CollapseToHead(ring);
    EXPECT_EQ(ring.tail, 2u);
}

// Head and tail need separate slots, so a single slot is grown to two; the entry stays in slot 0
// for the head.
TEST(PositionRingTest, AOneSlotRingGrowsToTwoWithTheHeadFirst) {
    PositionRing ring;
    ring.slots.resize(1);
    ring.slots[0] = PositionRingEntry{2, 10.5f, 7, -3.0f, 99};
    PositionRing::CollapseToHead(ring);
    ASSERT_EQ(ring.slots.size(), 2u);
    EXPECT_EQ(ring.slots[0].plane, 2);
    EXPECT_EQ(ring.slots[0].x, 10.5f);
    EXPECT_EQ(ring.slots[0].extra, 99u);
    EXPECT_EQ(ring.head, 0u);
    EXPECT_EQ(ring.tail, 1u);
}

TEST(PositionRingTest, CursorsWrapFromTheLastSlotToTheFirst) {
    PositionRing ring;
    ring.slots.resize(3);
    PositionRing::Cursor c{&ring, 2};
    PositionRing::Advance(c);
    EXPECT_EQ(c.slot, 0u);
    // Slot 3 of 3 is one past the end and wraps to 0; slot 1 below is in range and stays.
    c.slot = 3;
    PositionRing::Wrap(c);
    EXPECT_EQ(c.slot, 0u);
    c.slot = 1;
    PositionRing::Wrap(c);
    EXPECT_EQ(c.slot, 1u);
    c.slot = 3;
    PositionRing::Advance(c);
    EXPECT_EQ(c.slot, 1u) << "a position past the end is wrapped first";
}

TEST(PassContextTest, FindsTheFirstKind4EntryOrNone) {
    PassContextEntry entries[6] = {{1, 0}, {2, 0}, {3, 0}, {5, 0}, {4, 77}, {4, 88}};
    PassContext context;
    EXPECT_EQ(PassContext::FindKind4Entry(context), nullptr) << "an empty list";
    // The context holds pointers into the local array, so the array must outlive the searches.
    for (const PassContextEntry& e : entries) context.entries.push_back(&e);
    const PassContextEntry* found = PassContext::FindKind4Entry(context);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->value, 77u) << "the fifth entry";
    // Four entries leave kinds 1, 2, 3 and 5, so a filled list can give null too.
    context.entries.resize(4);
    EXPECT_EQ(PassContext::FindKind4Entry(context), nullptr);
}

}  // namespace
}  // namespace kel
