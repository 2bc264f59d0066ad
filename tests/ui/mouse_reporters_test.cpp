// The click and movement report packets, byte by byte.
#include "ui/mouse_reporters.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

// One packet as the reporter's sender callback receives it. The opcode arrives apart from the
// payload, so the byte lists below never include it.
struct Sent {
    int32_t opcode;
    std::vector<uint8_t> bytes;
};

TEST(MouseReportersTest, ClicksCarryTheirDeltaButtonAndClampedPosition) {
    std::vector<Sent> sent;
    MouseClickReporter clicks([&](int32_t op, const std::vector<uint8_t>& p) { sent.push_back({op, p}); });
    // With no click waiting the time does not matter; once clicks wait, the reporter is due even
    // at time 0, which is earlier than both of them.
    EXPECT_FALSE(clicks.IsDue(1000));
    clicks.AddClick({10, 20, 5000, 1, 1});
    clicks.AddClick({-5, 70000, 5300, 0, 0});
    EXPECT_TRUE(clicks.IsDue(0));
    clicks.SendNext();
    clicks.SendNext();
    clicks.SendNext();  // nothing left
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 72);
    // The layout is a flag byte, the delta low byte first with 128 added to that low byte, then y
    // and x, each low byte first. With no earlier click the delta is 65535, so FF + 80 wraps to 7F
    // and the high byte stays FF.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{3, 0x7F, 0xFF, 20, 0, 10, 0})) << "the first click";
    // 300 is 0x012C, and 2C + 80 gives AC, then 01. The y of 70000 is clamped to 65535 and the x
    // of -5 to 0.
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0, 0xAC, 0x01, 0xFF, 0xFF, 0, 0})) << "300 ms later";
    EXPECT_EQ(clicks.BatchKind(), 5);
    std::vector<uint8_t> batch;
    clicks.WriteRecordByte(batch, {0, 0, 0, 0, 1});
    EXPECT_EQ(batch, (std::vector<uint8_t>{1}));
}

TEST(MouseReportersTest, MovesCarryThePressBitAndACappedDelta) {
    std::vector<Sent> sent;
    MouseMoveReporter moves([&](int32_t op, const std::vector<uint8_t>& p) { sent.push_back({op, p}); });
    MouseRecord ring[4] = {{300, 200, 1000, 1, 0}, {301, 201, 41000, 0, 0}};
    int32_t read = 0, write = 2;
    moves.AttachRing(ring, &read, &write, 4);
    moves.SendNext();
    // SendNext reads the record at this index and leaves the index alone, so the test must step it
    // to reach the second record.
    read = 1;
    moves.SendNext();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 45);
    // Here y precedes x, high byte first: 300 is 1, 44. The last two bytes hold the press in the
    // top bit and the delta in the other 15, capped at 32767.
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{0, 200, 1, 44, 0xFF, 0xFF}))
        << "a press, no earlier report";
    EXPECT_EQ(sent[1].bytes, (std::vector<uint8_t>{0, 201, 1, 45, 0x7F, 0xFF})) << "40 s later: capped";
    EXPECT_EQ(read, 1) << "the ring's read index is the driver's";
}

TEST(MouseReportersTest, TheRecordRingHandsOutSlotsUntilFull) {
    MouseClickReporter clicks([](int32_t, const std::vector<uint8_t>&) {});
    int handed = 0;
    while (clicks.NextFreeRecord() != nullptr && handed < 500) ++handed;
    EXPECT_EQ(handed, MouseReporter::kRingSlots - 1);
}

// --- the delta-coded paths ---

using Bytes = std::vector<uint8_t>;

// Taking the slot already claims it, so it is filled at once. A failed ASSERT leaves only this
// helper, not the calling test.
void Put(MouseReporter& r, float x, float y, uint64_t t, uint8_t flag = 0) {
    MouseRecord* slot = r.NextFreeRecord();
    ASSERT_NE(slot, nullptr);
    *slot = {x, y, t, 0, flag};
}

// A tick is 20 ms. Two bytes hold a 0 bit, 3 bits of ticks, then dx + 32 and dy + 32 in 6 bits
// each: 3 ticks, +10, -10 gives 3, 42, 22, or 3A 96. Three bytes hold 80 + ticks, dx + 128, dy +
// 128. The absolute form is C0 + ticks, then y and x; the long form widens the ticks to 13 bits
// after three 1 bits.
TEST(MousePathTest, EachMoveTakesTheShortestFormItFits) {
    // After a first sample at (1000, 1000), time 10000: the second one's bytes.
    struct Case {
        const char* what;
        float x, y;
        uint64_t dt;
        // The header is the milliseconds left over from whole ticks, divided by the number of
        // samples, then the remainder: 65 ms is 3 ticks and 5 ms, and 5 over two samples gives 2
        // and 1.
        Bytes header, bytes;
    } cases[] = {
        {"3 ticks, +10 -10", 1010, 990, 60, {0, 0}, {0x3A, 0x96}},
        {"7 ticks, +31 -32: still two bytes", 1031, 968, 140, {0, 0}, {0x7F, 0xC0}},
        {"8 ticks (160 ms) cannot use two bytes", 1001, 1001, 160, {0, 0}, {0x88, 0x81, 0x81}},
        {"+32 across", 1032, 1000, 60, {0, 0}, {0x83, 0xA0, 0x80}},
        {"31 ticks, -128 +127", 872, 1127, 620, {0, 0}, {0x9F, 0x00, 0xFF}},
        {"+200 within 32 ticks: absolute", 1200, 1000, 100, {0, 0}, {0xC5, 0x03, 0xE8, 0x04, 0xB0}},
        {"32 ticks: the long form", 1001, 1000, 640, {0, 0}, {0xE0, 0x20, 0x03, 0xE8, 0x03, 0xE9}},
        {"off the window's left: the marker", -5, 1000, 60, {0, 0}, {0xC3, 0x80, 0x00, 0x00, 0x00}},
        {"past 65534", 70000, 1000, 60, {0, 0}, {0xC3, 0x03, 0xE8, 0xFF, 0xFE}},
        {"5 ms over 3 ticks, shared by two samples", 1000, 1001, 65, {2, 1}, {0x38, 0x21}},
    };
    for (const Case& c : cases) {
        std::vector<Sent> sent;
        MouseMoveReporter moves([&](int32_t op, const Bytes& p) { sent.push_back({op, p}); });
        Put(moves, 1000, 1000, 10000);
        Put(moves, c.x, c.y, 10000 + c.dt);
        moves.SendPath(10000 + c.dt);
        ASSERT_EQ(sent.size(), 1u) << c.what;
        EXPECT_EQ(sent[0].opcode, 97) << c.what;
        Bytes expected = c.header;
        // The first sample has nothing to be a delta from, so it takes the long form with all 13
        // tick bits set, then y and x as 1000 each.
        for (uint8_t b : {0xFF, 0xFF, 0x03, 0xE8, 0x03, 0xE8}) expected.push_back(b);
        expected.insert(expected.end(), c.bytes.begin(), c.bytes.end());
        EXPECT_EQ(sent[0].bytes, expected) << c.what;
    }
}

TEST(MousePathTest, AStillPointerIsLeftOutAndThePathWaitsForAClickOrTwoSeconds) {
    std::vector<Sent> sent;
    MouseClickReporter clicks([&](int32_t op, const Bytes& p) { sent.push_back({op, p}); });
    Put(clicks, 10, 20, 5000, 1);
    Put(clicks, 10, 20, 5010, 0);  // the same point: left out
    Put(clicks, 12, 20, 5040, 0);
    clicks.SendPath(5040);
    ASSERT_EQ(sent.size(), 1u) << "no click waits: the path alone";
    EXPECT_EQ(sent[0].opcode, 5);
    // Each sample ends with its flag byte; 40 ms since the first is 2 ticks.
    EXPECT_EQ(sent[0].bytes, (Bytes{0, 0, 0xFF, 0xFF, 0x00, 0x14, 0x00, 0x0A, 1, 0x28, 0xA0, 0}));

    Put(clicks, 14, 20, 5060);
    clicks.SendPath(5060);
    // 7040 is exactly 2000 ms after the sample at 5040, and the wait ends only beyond that.
    clicks.SendPath(7040);
    EXPECT_EQ(sent.size(), 1u) << "a move within 2000 ms of the last waits";
    clicks.SendPath(7041);
    ASSERT_EQ(sent.size(), 2u) << "2000 ms after the last sample it goes";
    // No absolute sample opens this packet: coding continues from (12, 20) at 5040, so 1 tick and
    // +2 across make 18 A0.
    EXPECT_EQ(sent[1].bytes, (Bytes{0, 0, 0x18, 0xA0, 0}));

    Put(clicks, 16, 20, 7050);
    clicks.AddClick({16, 20, 7050, 0, 0});
    clicks.SendPath(7050);
    ASSERT_EQ(sent.size(), 4u) << "a click sends the path and then itself";
    EXPECT_EQ(sent[2].opcode, 5);
    EXPECT_EQ(sent[3].opcode, 72);
}

TEST(MousePathTest, TheGameViewPathSendsTheClickAtTheClickRingsReadIndex) {
    std::vector<Sent> sent;
    MouseMoveReporter moves([&](int32_t op, const Bytes& p) { sent.push_back({op, p}); });
    MouseRecord ring[4] = {{300, 200, 1000, 2, 0}};
    int32_t read = 0, write = 1;
    moves.AttachRing(ring, &read, &write, 4);
    Put(moves, 300, 200, 1000);
    moves.SendPath(1000);
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 97);
    EXPECT_EQ(sent[1].opcode, 45);
    EXPECT_EQ(sent[1].bytes, (Bytes{0, 200, 1, 44, 0xFF, 0xFF})) << "a right click, none before";
    read = write;
    moves.SendPath(1001);
    EXPECT_EQ(sent.size(), 2u) << "nothing waits: nothing goes";
}

TEST(MousePathTest, AFullPacketEndsBelow256BytesAndDropsTheSampleThatDidNotFit) {
    struct Case {
        bool click;
        size_t restBytes;
    } cases[] = {{false, 60}, {true, 209}};
    for (const Case& c : cases) {
        std::vector<Sent> sent;
        MouseReporter::Sender send = [&](int32_t op, const Bytes& p) { sent.push_back({op, p}); };
        MouseClickReporter clicks(send);
        MouseMoveReporter moves(send);
        // The two reporters are sibling types, so one branch needs the cast to give the
        // conditional a common base reference.
        MouseReporter& r = c.click ? static_cast<MouseReporter&>(clicks) : moves;
        // One pixel right every tick: two bytes a sample, and the flag byte for clicks.
        for (int i = 0; i < 150; ++i) Put(r, static_cast<float>(i), 0, 1000 + 20 * static_cast<uint64_t>(i));
        r.SendPath(5000);
        ASSERT_EQ(sent.size(), 1u);
        // Moves: 2 header bytes, 6 for the first sample and 119 x 2. Clicks: 2, then 7 with the
        // flag byte, and 79 x 3.
        EXPECT_EQ(sent[0].bytes.size(), 246u) << c.click;
        // The rest (29 or 69 samples) goes with the next path, coded from the last
        // sample sent: the dropped one makes it two ticks and two pixels.
        r.SendPath(6000);
        ASSERT_EQ(sent.size(), 2u);
        const Bytes& rest = sent[1].bytes;
        EXPECT_EQ(rest.size(), c.restBytes) << c.click;
        ASSERT_GE(rest.size(), 4u);
        EXPECT_EQ((Bytes{rest[2], rest[3]}), (Bytes{0x28, 0xA0})) << c.click;
    }
}

}  // namespace
}  // namespace kel
