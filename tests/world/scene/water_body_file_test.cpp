// The water body file against records typed from the layout: centres and
// sizes, the rotation from axis and turn, the flow and its turn about y.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>

#include "core/diag/kel_exception.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/water_body_file.h"

namespace kel {
namespace {

using test::Buffer;
using test::Bytes;

// Packs one 28-byte record, high byte first: four tile bytes, two of height, sixteen of floats,
// two of value, two of flow, two of id. Negative arguments go in as two's complement, so a flow of
// -50 is written as 0xCE. The count byte is not part of it; callers put it in front.
Bytes Record(int8_t tx, int8_t tz, int8_t sx, int8_t sz, int16_t height, float ax, float ay, float az, float turn,
             uint16_t value, int8_t fx, int8_t fz, uint16_t id) {
    Bytes b{static_cast<uint8_t>(tx), static_cast<uint8_t>(tz), static_cast<uint8_t>(sx), static_cast<uint8_t>(sz),
            static_cast<uint8_t>(static_cast<uint16_t>(height) >> 8), static_cast<uint8_t>(height)};
    // Each float goes out as its bit pattern, so 1.0 (0x3F800000) becomes 3F 80 00 00.
    for (float f : {ax, ay, az, turn}) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        b.insert(b.end(), {static_cast<uint8_t>(u >> 24), static_cast<uint8_t>(u >> 16), static_cast<uint8_t>(u >> 8),
                           static_cast<uint8_t>(u)});
    }
    b.insert(b.end(), {static_cast<uint8_t>(value >> 8), static_cast<uint8_t>(value), static_cast<uint8_t>(fx),
                       static_cast<uint8_t>(fz), static_cast<uint8_t>(id >> 8), static_cast<uint8_t>(id)});
    return b;
}

// The bytes are spelled out instead of built with Record, so a mistake in that helper's layout
// cannot hide one in the decoder.
TEST(WaterBodyFileTest, RecordTypedByHand) {
    // Tile (10, 20), size (4, 2), height -3, axis (0, 1, 0) turn 0.5, value
    // 0x1234, flow (0, 50), definition 7: 28 bytes after the count.
    const Bytes typed{0x01, 0x0A, 0x14, 0x04, 0x02, 0xFF, 0xFD, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x80, 0x00,
                      0x00, 0x00, 0x00, 0x00, 0x00, 0x3F, 0x00, 0x00, 0x00, 0x12, 0x34, 0x00, 0x32, 0x00, 0x07};
    ByteBuffer file = Buffer(typed);
    std::vector<WaterBodyRecord> records;
    std::vector<uint16_t> ids;
    DecodeWaterBodyFile(file, records, ids, 0);
    ASSERT_EQ(records.size(), 1u);
    const WaterBodyRecord& r = records[0];
    // A tile is 512 units and the centre lies half a tile in: 10 * 512 + 256 = 5376 and 20 * 512 +
    // 256 = 10496. Sizes have no half tile: 4 * 512 = 2048.
    EXPECT_EQ(r.centreX, 5376.0f);
    EXPECT_EQ(r.centreZ, 10496.0f);
    EXPECT_EQ(r.sizeX, 2048);
    EXPECT_EQ(r.sizeZ, 1024);
    EXPECT_EQ(r.height, -3.0f);
    // The turn counts whole revolutions: 0.5 is 180 degrees, whose quaternion about y has y = sin
    // 90 = 1 and w = cos 90 = 0.
    EXPECT_NEAR(r.rotation[1], 1.0f, 1e-6f);
    EXPECT_NEAR(r.rotation[3], 0.0f, 1e-6f);
    EXPECT_EQ(r.value, 0x1234);
    EXPECT_FLOAT_EQ(r.flowZ, 1.0f);
    EXPECT_EQ(r.constant, 150);
    EXPECT_EQ(ids, std::vector<uint16_t>{7});
    // Indices 0, 4 and 8 are the diagonal: a flow along +z is the unturned direction and gives the
    // identity.
    for (int i = 0; i < 9; ++i) EXPECT_NEAR(r.flowRotation[i], i % 4 == 0 ? 1.0f : 0.0f, 1e-6f) << i;
}

TEST(WaterBodyFileTest, FlowTurns) {
    // m0 and m8 both hold the cosine of the turn about y: -1 for flow along -z, 0 for flow along
    // x. A zero flow has no direction and must give the identity.
    struct Case {
        int8_t fx, fz;
        float m0, m8;
    } cases[] = {{0, -50, -1.0f, -1.0f}, {0, 0, 1.0f, 1.0f}, {50, 0, 0.0f, 0.0f}};
    for (const Case& c : cases) {
        Bytes bytes{0x01};
        const Bytes rec = Record(0, 0, 1, 1, 0, 0, 1, 0, 0, 0, c.fx, c.fz, 0);
        bytes.insert(bytes.end(), rec.begin(), rec.end());
        ByteBuffer file = Buffer(bytes);
        std::vector<WaterBodyRecord> records;
        std::vector<uint16_t> ids;
        DecodeWaterBodyFile(file, records, ids, 0);
        ASSERT_EQ(records.size(), 1u);
        EXPECT_NEAR(records[0].flowRotation[0], c.m0, 1e-5f) << int(c.fx) << "," << int(c.fz);
        EXPECT_NEAR(records[0].flowRotation[8], c.m8, 1e-5f) << int(c.fx) << "," << int(c.fz);
        EXPECT_NEAR(records[0].flowRotation[4], 1.0f, 1e-5f);
    }
}

TEST(WaterBodyFileTest, EmptyAndDamagedFiles) {
    ByteBuffer none = Buffer({0x00});
    std::vector<WaterBodyRecord> records;
    std::vector<uint16_t> ids;
    DecodeWaterBodyFile(none, records, ids, 0);
    EXPECT_TRUE(records.empty());
    Bytes two{0x02};
    const Bytes rec = Record(1, 1, 1, 1, 0, 0, 1, 0, 0, 0, 0, 0, 3);
    two.insert(two.end(), rec.begin(), rec.end());
    // The second record stops after 10 of its 28 bytes, inside the axis floats.
    two.insert(two.end(), rec.begin(), rec.begin() + 10);
    ByteBuffer cut = Buffer(two);
    try {
        DecodeWaterBodyFile(cut, records, ids, 6450);
        FAIL() << "no throw";
    } catch (const KelException& e) {
        // Offset 29 is where the cut record starts: the count byte plus the first record's 28. The
        // group number passed in leads the message.
        EXPECT_NE(std::string(e.what()).find("group 6450: water file cut short in the record at offset 29"),
                  std::string::npos)
            << e.what();
    }
    // The first record was whole, yet neither list may keep it after the throw.
    EXPECT_TRUE(records.empty());
    EXPECT_TRUE(ids.empty());
}

}  // namespace
}  // namespace kel
