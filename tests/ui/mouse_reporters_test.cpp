// The click and movement report packets, byte by byte.
#include "ui/mouse_reporters.h"

#include <gtest/gtest.h>

#include <vector>

namespace kel {
namespace {

struct Sent {
    int32_t opcode;
    std::vector<uint8_t> bytes;
};

TEST(MouseReportersTest, ClicksCarryTheirDeltaButtonAndClampedPosition) {
    std::vector<Sent> sent;
    MouseClickReporter clicks([&](int32_t op, const std::vector<uint8_t>& p) { sent.push_back({op, p}); });
    EXPECT_FALSE(clicks.IsDue(1000));
    clicks.AddClick({10, 20, 5000, 1, 1});
    clicks.AddClick({-5, 70000, 5300, 0, 0});
    EXPECT_TRUE(clicks.IsDue(0));
    clicks.SendNext();
    clicks.SendNext();
    clicks.SendNext();  // nothing left
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 72);
    EXPECT_EQ(sent[0].bytes, (std::vector<uint8_t>{3, 0x7F, 0xFF, 20, 0, 10, 0})) << "the first click";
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
    read = 1;
    moves.SendNext();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 45);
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

}  // namespace
}  // namespace kel
