// The environment record's stream against bytes typed item by item, its
// rules for disabled groups, and the builder's zone grid.
#include "world/scene/square_environment.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "world/scene/environment_builder.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

using test::Buffer;
using test::Bytes;

// The tests follow an environment record from bytes to the renderer. The small writers append
// big-endian values, Typed strings them into a whole stream, Decode turns that into a
// SquareEnvironment, and ToZoneEnvironment lays the record out in the renderer's fields. The
// builder tests then check which record each zone gets, first through RecordAt and then through
// the table that Select searches by position.
void U8(Bytes& b, uint32_t v) {
    b.push_back(static_cast<uint8_t>(v));
}
// High byte first. The cast in U8 drops the upper bits, so the value needs no masking: 0xFFEC is
// written as FF, EC.
void U16(Bytes& b, uint32_t v) {
    U8(b, v >> 8);
    U8(b, v);
}
void U32(Bytes& b, uint32_t v) {
    U16(b, v >> 16);
    U16(b, v);
}
void F(Bytes& b, float f) {
    U32(b, std::bit_cast<uint32_t>(f));
}

struct Stream {
    uint8_t enabledB = 1, enabledC = 1;
    // Three a values, then three b values. The record takes b unless it is 0 or NaN, and then a,
    // so these give 7, 2, 9.
    float g[6] = {1.0f, 2.0f, 3.0f, 7.0f, 0.0f, 9.0f};
};

Bytes Typed(const Stream& s) {
    Bytes b;
    U32(b, 0x123456);                                              // 1 colour A
    U16(b, 10), U16(b, 0xFFEC), U16(b, 30);                        // 2 direction (10, -20, 30)
    U16(b, 256), U16(b, 512), U16(b, 128);                         // 3 factors
    F(b, 2.5f);                                                    // 4 scale
    U32(b, 0xABCDEF);                                              // 5 colour B
    U16(b, 77);                                                    // 6 value B
    U8(b, s.enabledB);                                             // 7
    F(b, 1), F(b, 2), F(b, 3), F(b, 4);                            // 8
    U8(b, s.enabledC);                                             // 9
    F(b, 5), F(b, 6), F(b, 7), F(b, 8);                            // 10
    // The three vectors stand in the order V3, V1, V2. Their nine values all differ, so a mix-up
    // shows in the checks.
    F(b, 0.1f), F(b, 0.2f), F(b, 0.3f);                            // 11 V3
    F(b, 0.4f), F(b, 0.5f), F(b, 0.6f);                            // 12 V1
    F(b, 0.7f), F(b, 0.8f), F(b, 0.9f);                            // 13 V2
    for (int i = 0; i < 8; ++i) F(b, static_cast<float>(10 + i));  // 14
    U32(b, 0xFF0000);                                              // 15 E1
    U32(b, 0x00FF33);                                              // 16 E2
    U8(b, 2);                                                      // 17 F enabled: only 1 is true
    U8(b, 9);                                                      // 18
    for (int i = 0; i < 5; ++i) F(b, static_cast<float>(20 + i));  // 19
    for (float g : s.g) F(b, g);                                   // 20
    U16(b, 0xFFFE), U16(b, 12);                                    // 21, 22
    U8(b, 1);                                                      // 23
    U16(b, 5), F(b, 0.25f);                                        // 24
    U16(b, 0xFFF0), F(b, 0.75f);                                   // 25
    return b;
}

TEST(SquareEnvironmentTest, ItemsAsTyped) {
    ByteBuffer file = Buffer(Typed(Stream{}));
    SquareEnvironment r;
    SquareEnvironment::Decode(r, file);
    // Every byte must be consumed; an item skipped or read at the wrong width would leave the
    // position elsewhere.
    EXPECT_EQ(file.Position(), file.Length());
    // The 24-bit colour moves up by eight bits and gets 0xFF as its low byte.
    EXPECT_EQ(r.colourA, 0x123456FFu);
    EXPECT_EQ(r.directionA[0], 10.0f);
    // The stream holds -20 here and the record 20, while the first and third components come
    // through unchanged.
    EXPECT_EQ(r.directionA[1], 20.0f);
    EXPECT_EQ(r.directionA[2], 30.0f);
    // The factors are in 256ths: 512 gives 2.0 and 128 gives 0.5.
    EXPECT_EQ(r.factorsA[1], 2.0f);
    EXPECT_EQ(r.factorsA[2], 0.5f);
    EXPECT_EQ(r.scaleA, 2.5f);
    EXPECT_EQ(r.colourB, 0xABCDEFFFu);
    EXPECT_EQ(r.valueB, 77);
    EXPECT_EQ(r.parametersB[0], 1.0f);
    EXPECT_EQ(r.parametersC[3], 8.0f);
    EXPECT_FLOAT_EQ(r.vector3[0], 0.1f);
    EXPECT_FLOAT_EQ(r.vector1[2], 0.6f);
    EXPECT_FLOAT_EQ(r.vector2[1], 0.8f);
    EXPECT_EQ(r.parametersD[7], 17.0f);
    EXPECT_EQ(r.colourE1[0], 1.0f);
    EXPECT_EQ(r.colourE1[1], 0.0f);
    // These colours become floats by dividing each byte by 255: 0x33 is 51, and 51 / 255 is 0.2.
    // The fourth component, not in the stream, is 1.
    EXPECT_FLOAT_EQ(r.colourE2[2], 0.2f);
    EXPECT_EQ(r.colourE2[3], 1.0f);
    EXPECT_FALSE(r.enabledF);
    EXPECT_EQ(r.valueF, 9);
    EXPECT_EQ(r.animatedF[0].value, 20.0f);
    EXPECT_EQ(r.animatedF[2].value, 22.0f);
    EXPECT_EQ(r.animatedF[3].value, 0.0f);  // F4 is not in the stream
    // Five floats fill six entries: entry 3 is passed over, so the last float, 24, lands in entry
    // 5.
    EXPECT_EQ(r.animatedF[5].value, 24.0f);
    // b2 = 0 takes a2.
    EXPECT_EQ(r.valuesG[0], 7.0f);
    EXPECT_EQ(r.valuesG[1], 2.0f);
    EXPECT_EQ(r.valuesG[2], 9.0f);
    EXPECT_EQ(r.idH1, -2);
    EXPECT_EQ(r.idH2, 12);
    EXPECT_TRUE(r.enabledH);
    // The stream carries two pairs, 5 with 0.25 and -16 with 0.75. Only the second reaches the
    // record, at index 0; the other places hold -1 and weight 0.
    EXPECT_EQ(r.ids, (std::array<int32_t, 3>{-16, -1, -1}));
    EXPECT_EQ(r.weights, (std::array<float, 3>{0.75f, 0.0f, 0.0f}));
}

TEST(SquareEnvironmentTest, DisabledGroupsAndNanTakeTheirRules) {
    Stream s;
    s.enabledB = 0;
    s.enabledC = 0;
    s.g[3] = std::numeric_limits<float>::quiet_NaN();
    ByteBuffer file = Buffer(Typed(s));
    SquareEnvironment r;
    SquareEnvironment::Decode(r, file);
    EXPECT_EQ(r.valueB, 0);
    // Disabling the group does not clear all of it: the first parameter becomes the largest finite
    // float, while the second keeps the 2 from the stream.
    EXPECT_EQ(r.parametersB[0], 3.4028235e38f);
    EXPECT_EQ(r.parametersB[1], 2.0f);
    // Here the first parameter becomes 0 instead, and the second again keeps its stream value.
    EXPECT_EQ(r.parametersC[0], 0.0f);
    EXPECT_EQ(r.parametersC[1], 6.0f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(r.vector1[i], 0.0f);
        EXPECT_EQ(r.vector2[i], 0.0f);
    }
    // Vectors 1 and 2 are zeroed when both groups are off, but vector 3 is left as read.
    EXPECT_FLOAT_EQ(r.vector3[2], 0.3f);
    // The first b value is NaN, so the first a value, 1, is taken.
    EXPECT_EQ(r.valuesG[0], 1.0f);
}

TEST(SquareEnvironmentTest, ShortStreamThrowsAndDefaultsHold) {
    Bytes cut = Typed(Stream{});
    // Items 1 to 7 take 27 bytes and three floats of item 8 bring that to 39, so the stream ends
    // one byte into the fourth float.
    cut.resize(40);
    ByteBuffer file = Buffer(cut);
    SquareEnvironment r;
    EXPECT_THROW(SquareEnvironment::Decode(r, file), KelException);
    const SquareEnvironment& d = *DefaultSquareEnvironment();
    EXPECT_EQ(d.colourB, 0xC8C0A8FFu);
    EXPECT_EQ(d.directionA[1], 60.0f);
    EXPECT_EQ(d.animatedF[4].value, 3.0f);
    EXPECT_EQ(d.ids[0], -1);
    EXPECT_TRUE(d.enabledB);
}

TEST(EnvironmentBuilderTest, WithoutCacheTheDefaultsAndEmptyZones) {
    EnvironmentBuilder own(3, 4, SharedRef<SquareZoneMap>());
    // Having no cache is not a failure: the build succeeds and falls back to the default record.
    EXPECT_TRUE(own.Build(nullptr, nullptr));
    // Compares addresses, not contents: the builder must share the one default record, not hold a
    // copy of it.
    EXPECT_EQ(own.own.Get(), DefaultSquareEnvironment().Get());
    EXPECT_EQ(own.RecordAt(0, 100, 100), DefaultSquareEnvironment().Get());

    SharedRef<SquareZoneMap> map = MakeShared<SquareZoneMap>();
    map->sourceSquares.push_back({1, 1});
    SquareZoneMap::Level& rows = map->AppendLevel();
    for (int32_t r = 0; r < 10; ++r) {
        rows.PushBack(SquareZoneMap::Row());
        // The row was pushed just above, so indexing it by r is valid. Each row gets ten default
        // entries.
        for (int32_t c = 0; c < 10; ++c) rows[static_cast<size_t>(r)].PushBack(ZoneMapEntry{});
    }
    EnvironmentBuilder zoned(3, 4, map);
    EXPECT_TRUE(zoned.Build(nullptr, nullptr));
    ASSERT_TRUE(zoned.grid);
    // Only one level was appended to the map, yet a lookup on level 2 still gives the default
    // record, not null.
    EXPECT_EQ(zoned.RecordAt(2, 4096 * 3, 4096 * 5), DefaultSquareEnvironment().Get());
}

TEST(SquareEnvironmentTest, TheRecordReachesTheRenderersFieldsInItsOrder) {
    ByteBuffer file = Buffer(Typed(Stream{}));
    SquareEnvironment r;
    SquareEnvironment::Decode(r, file);
    const ZoneEnvironment z = ToZoneEnvironment(r);
    EXPECT_EQ(z.sunColour, 0x123456FFu);
    EXPECT_EQ(z.sunDirection[1], 20.0f);
    EXPECT_EQ(z.ambientIntensity, 1.0f);
    EXPECT_EQ(z.sunIntensity, 2.0f);
    EXPECT_EQ(z.carriedFloat, 0.5f);
    EXPECT_EQ(z.shadowParameter, 2.5f);
    EXPECT_EQ(z.fogColour, 0xABCDEFFFu);
    EXPECT_EQ(z.fogStartFactor, 77);
    EXPECT_EQ(z.fogDistance, 1.0f);
    EXPECT_EQ(z.fogU, 2.0f);
    EXPECT_EQ(z.fogPower, 3.0f);
    EXPECT_EQ(z.fogR, 4.0f);
    // Stream order V3, V1, V2; the record's outscattering, inscattering, tint.
    EXPECT_FLOAT_EQ(z.outscattering[2], 0.6f);
    EXPECT_FLOAT_EQ(z.inscattering[1], 0.8f);
    EXPECT_FLOAT_EQ(z.tint[0], 0.1f);
    EXPECT_EQ(z.scattering[0], 5.0f);
    EXPECT_EQ(z.volumetric[7], 17.0f);
    EXPECT_EQ(z.volumetricColours[0][0], 1.0f);
    EXPECT_FLOAT_EQ(z.volumetricColours[1][2], 0.2f);
    EXPECT_EQ(z.postFlag, 0);
    EXPECT_EQ(z.postMode, 9u);
    EXPECT_EQ(z.post[1], 21.0f);
    EXPECT_EQ(z.post[3], 0.0f);
    EXPECT_EQ(z.post[5], 24.0f);
    EXPECT_EQ(z.postFlag2, 1);
    EXPECT_EQ(z.exposure[0], 7.0f);
    EXPECT_EQ(z.skyboxModelId, -2);
    EXPECT_EQ(z.environmentTextureId, 12);
    EXPECT_EQ(z.lookups[0], (ZoneEnvironment::Lookup{-16, 0.75f}));
    EXPECT_EQ(z.lookups[2].id, -1);

    // The default record and a default renderer record are the same look.
    const ZoneEnvironment d = ToZoneEnvironment(*DefaultSquareEnvironment());
    // Comparing hashes covers the records as a whole, so a default changed in one of the two types
    // has to be changed in the other too.
    EXPECT_EQ(ZoneEnvironment::Hash(d), ZoneEnvironment::Hash(ZoneEnvironment{}));
}

TEST(EnvironmentBuilderTest, TheTablePutsEachZoneWhereTheViewerFindsIt) {
    EnvironmentBuilder zoned(3, 4, SharedRef<SquareZoneMap>());
    // The null answer is not remembered: once the grid is set, the same call returns a table.
    EXPECT_EQ(zoned.Table(), nullptr) << "not built yet";
    zoned.grid = MakeShared<ZoneEnvironmentGrid>();
    SharedRef<SquareEnvironment> red = MakeShared<SquareEnvironment>();
    red->colourA = 0xFF0000FFu;
    // Gives each cell a record before Table reads the grid; the two red cells are then set on top.
    for (auto& level : zoned.grid->levels)
        for (auto& row : level)
            for (auto& cell : row) cell = DefaultSquareEnvironment();
    // Zone x 2, zone z 5 on level 1, and the same source again at (6, 0).
    zoned.grid->levels[1][2][5] = red;
    zoned.grid->levels[1][6][0] = red;
    const ZoneEnvironmentTable* table = zoned.Table();
    ASSERT_NE(table, nullptr);
    EXPECT_TRUE(table->hasZones);
    // World coordinates in square (3, 4), which is 32768 wide with zones of 4096. x is 98304 +
    // 8192 + 100 = 106596 and z is 131072 + 20480 + 100 = 151652, so the point lies 100 units
    // inside zone (2, 5).
    const float x = 3 * 32768.0f + 2 * 4096 + 100, z = 4 * 32768.0f + 5 * 4096 + 100;
    const SharedRef<ZoneEnvironment>* picked = EnvironmentTransitions::Select(table, x, z, 1);
    ASSERT_NE(picked, nullptr);
    EXPECT_EQ((*picked)->sunColour, 0xFF0000FFu);
    const SharedRef<ZoneEnvironment>* again =
        EnvironmentTransitions::Select(table, 3 * 32768.0f + 6 * 4096, 4 * 32768.0f, 1);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->Get(), picked->Get()) << "one source, one record: crossing between them starts nothing";
    // The same point on level 0 still has the default white sun, so the red record stays on its
    // own level.
    EXPECT_EQ(EnvironmentTransitions::Select(table, x, z, 0)->Get()->sunColour, 0xFFFFFFFFu);
    EXPECT_EQ(zoned.Table(), table) << "made once";

    EnvironmentBuilder own(3, 4, SharedRef<SquareZoneMap>());
    ASSERT_TRUE(own.Build(nullptr, nullptr));
    ASSERT_NE(own.Table(), nullptr);
    // Without a zone map the table carries one record for the whole square in single, and hasZones
    // is false.
    EXPECT_FALSE(own.Table()->hasZones);
    EXPECT_TRUE(own.Table()->single);
}

}  // namespace
}  // namespace kel
