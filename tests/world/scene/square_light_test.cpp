// The light file, the type table, the noise table, the light entity's
// waveforms and fades, and the zone placement of the light builder, against
// bytes typed from the layout.
#include "world/scene/square_light.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "core/diag/kel_exception.h"
#include "core/math/colour_palette.h"
#include "core/memory/shared_block.h"
#include "gl/frame_step.h"
#include "world/scene/light_entity.h"
#include "world/scene/tile_file_bytes.h"
#include "world/scene/zone_record.h"

namespace kel {
namespace {

using test::Buffer;
using test::Bytes;

// Level 2, allAbove; x 0x1234, z 0x0456, y 0x0010; radius 1 (3 rows);
// colour 0x2160; type byte 0x44 (type 4, phase 2 << 8); value -2.
const Bytes kLight{0x0A, 0x12, 0x34, 0x04, 0x56, 0x00, 0x10, 0x01, 0x00, 0x03,
                   0x01, 0x01, 0x05, 0x09, 0x21, 0x60, 0x44, 0xFF, 0xFE};

Bytes File(std::initializer_list<Bytes> lights) {
    Bytes out{static_cast<uint8_t>(lights.size())};
    for (const Bytes& l : lights) out.insert(out.end(), l.begin(), l.end());
    return out;
}

TEST(SquareLightFileTest, EntryFieldsAsTyped) {
    ByteBuffer file = Buffer(File({kLight}));
    SquareLightList list;
    SquareLightList::Decode(file, list, 7);
    ASSERT_EQ(list.lights.size(), 1u);
    const SquareLight& l = *list.lights[0];
    EXPECT_EQ(l.level, 2);
    EXPECT_TRUE(l.allAbove);
    EXPECT_FALSE(l.allBelow);
    EXPECT_EQ(l.x, 4660.0f);
    EXPECT_EQ(l.z, 1110.0f);
    EXPECT_EQ(l.y, 16.0f);
    EXPECT_EQ(l.radius, 768);
    EXPECT_EQ(l.rows, 3);
    EXPECT_EQ(l.reach, static_cast<int32_t>(std::sqrt(20.0f * 768.0f * 768.0f)));
    // (0, 3) -> length clipped to 3; (1, 1); (5, 9) starts past the row.
    EXPECT_EQ(l.spans, (std::vector<int32_t>{0 << 8 | 3, 1 << 8 | 1, 2 << 8 | 1}));
    EXPECT_EQ(l.colour, HslToRgb(0x2160));
    EXPECT_EQ(l.type, 4);
    EXPECT_EQ(l.wavePhase, 512);
    EXPECT_EQ(l.value, -2);
    EXPECT_EQ(l.waveKind, 4);
    EXPECT_EQ(l.waveSpeed, 2048);
    EXPECT_EQ(l.waveAmplitude, 2048);
    EXPECT_EQ(l.waveBase, 0);
}

TEST(SquareLightFileTest, SpanRuleForThreeTileRadius) {
    struct Case {
        uint8_t start, length;
        int32_t span;
    } cases[] = {{9, 5, 6 << 8 | 1}, {2, 9, 2 << 8 | 5}, {9, 0, 6 << 8 | 0}, {0, 7, 0 << 8 | 7}};
    for (const Case& c : cases) {
        Bytes light{0x00, 0, 0, 0, 0, 0, 0, 0x03};
        for (int r = 0; r < 7; ++r) light.insert(light.end(), {c.start, c.length});
        light.insert(light.end(), {0, 0, 0x00, 0, 0});
        ByteBuffer file = Buffer(File({light}));
        SquareLightList list;
        SquareLightList::Decode(file, list, 0);
        ASSERT_EQ(list.lights.size(), 1u);
        EXPECT_EQ(list.lights[0]->spans[0], c.span) << int(c.start) << " " << int(c.length);
    }
}

TEST(SquareLightFileTest, DuplicatesWideLightsAndTypeThirtyOne) {
    // Radius 11: 23 rows, dropped, and the next entry still read in step.
    Bytes wide{0x01, 0, 1, 0, 1, 0, 1, 11};
    for (int r = 0; r < 23; ++r) wide.insert(wide.end(), {0, 1});
    wide.insert(wide.end(), {0, 0, 0x00, 0, 0});
    // Type 31 reads a wave definition id: two bytes more.
    const Bytes wave{0x00, 0, 2, 0, 2, 0, 2, 0, 0, 1, 0, 0, 0x3F, 0, 7, 0x01, 0x2C};
    ByteBuffer file = Buffer(File({kLight, wide, kLight, wave}));
    SquareLightList list;
    SquareLightList::Decode(file, list, 0);
    ASSERT_EQ(list.lights.size(), 2u);
    EXPECT_EQ(list.lights[0]->x, 4660.0f);
    const SquareLight& w = *list.lights[1];
    EXPECT_EQ(w.type, 31);
    EXPECT_EQ(w.waveDefinitionId, 300);
    EXPECT_EQ(w.waveKind, -1);
    EXPECT_EQ(w.waveSpeed, -1);
    EXPECT_EQ(w.value, 7);
    EXPECT_EQ(file.Position(), file.Length());
}

TEST(SquareLightFileTest, EmptyAndDamagedFiles) {
    ByteBuffer none = Buffer({0x00});
    SquareLightList list;
    SquareLightList::Decode(none, list, 0);
    EXPECT_TRUE(list.lights.empty());
    // Cut inside the second light's footprint: throws naming the group and
    // where the light starts; nothing of the file is kept.
    Bytes cut = File({kLight, kLight});
    cut.resize(1 + kLight.size() + 10);
    ByteBuffer damaged = Buffer(cut);
    try {
        SquareLightList::Decode(damaged, list, 6450);
        FAIL() << "no throw";
    } catch (const KelException& e) {
        EXPECT_NE(std::string(e.what()).find("group 6450: light file cut short in the light at offset 20"),
                  std::string::npos)
            << e.what();
    }
    EXPECT_TRUE(list.lights.empty());
}

TEST(SquareLightFileTest, LevelSixKeepsItsLevelAndLightsTheTopBlock) {
    Bytes high = kLight;
    high[0] = 0x06;
    ByteBuffer file = Buffer(File({high}));
    SquareLightList list;
    SquareLightList::Decode(file, list, 0);
    ASSERT_EQ(list.lights.size(), 1u);
    EXPECT_EQ(list.lights[0]->level, 6);
    EXPECT_EQ(list.lights[0]->FirstLitLevel(), 3);
    EXPECT_EQ(list.lights[0]->LastLitLevel(), 3);
    list.lights[0]->allBelow = true;
    EXPECT_EQ(list.lights[0]->FirstLitLevel(), 0);
}

TEST(LightNoiseTableTest, RepeatsEvery256Entries) {
    LightNoiseTable::Ensure();
    const double* t = LightNoiseTable::Get();
    EXPECT_NEAR(t[0], 0.45872, 1e-12);
    EXPECT_DOUBLE_EQ(t[256], t[0]);
    EXPECT_DOUBLE_EQ(t[300], t[44]);
    const double v = 0.5;
    EXPECT_NEAR(t[128], (v - (6 * std::pow(v, 5) - 15 * std::pow(v, 4) + 10 * std::pow(v, 3)) + 0.91744) / 2,
                1e-12);
}

SharedRef<LightEntity> Entity(int32_t kind, int32_t speed, int32_t amplitude, int32_t base, int32_t phase) {
    SharedRef<SquareLight> record = MakeSquareLight();
    record->waveKind = kind;
    record->waveSpeed = speed;
    record->waveAmplitude = amplitude;
    record->waveBase = base;
    record->wavePhase = phase;
    record->colour = 0x804020;
    return MakeShared<LightEntity>(nullptr, SharedRef<WorldScene>(), record, 0, nullptr);
}

TEST(LightEntityTest, WaveformsAtChosenPhases) {
    // speed 50 makes phase = time + wavePhase (mod 2048).
    struct Case {
        int32_t kind, time;
        float factor;
    } cases[] = {
        {0, 10, 1.0f},
        {4, 100, 0.0f},
        {4, 1100, 1.0f},
        {5, 1, 2.0f / 2048},
        {5, 1023, 2046.0f / 2048},
        {5, 1024, 1.0f},
        {5, 2047, 2.0f / 2048},
        {2, 512, 0.25f},
        {1, 512, 1.0f},
        {6, 700, 1.0f},
    };
    for (const Case& c : cases) {
        SharedRef<LightEntity> light = Entity(c.kind, 50, 2048, 0, 0);
        light->UpdateAt(0, c.time);
        EXPECT_FLOAT_EQ(light->intensityFactor, c.factor) << c.kind << " @" << c.time;
    }
    // Kind 4 at speed 2048 flips every half cycle of 50 ms.
    SharedRef<LightEntity> blink = Entity(4, 2048, 2048, 0, 0);
    blink->UpdateAt(0, 10);
    const float first = blink->intensityFactor;
    blink->UpdateAt(0, 35);
    EXPECT_NE(blink->intensityFactor, first);
}

TEST(LightEntityTest, OutputColourScalesAndFadesReachTarget) {
    SharedRef<LightEntity> light = Entity(0, 2048, 2048, 0, 0);
    light->currentIntensity = light->targetIntensity = 0.5f;
    light->UpdateAt(0, 5);
    EXPECT_EQ(light->outputColour, 0x402010u);
    light->startColour = light->currentColour;
    light->targetColour = 0x000000;
    light->colourStartTime = 10;
    light->colourEndTime = 110;
    light->UpdateAt(0, 60);
    EXPECT_EQ(light->currentColour, 0x402010u);
    light->UpdateAt(0, 200);
    EXPECT_EQ(light->currentColour, 0u);
    EXPECT_EQ(light->outputColour, 0u);
    // The same time twice does nothing more.
    light->targetColour = 0xFFFFFF;
    light->UpdateAt(0, 200);
    EXPECT_EQ(light->currentColour, 0u);
}

// Through the frame update: a frame at the same frame-clock time lights the
// same whatever hour the machine's steady clock reads, also past the 24.8
// days after which its milliseconds leave 32 bits.
TEST(LightEntityTest, TheFrameUpdateRunsOnTheFrameClocksOwnTime) {
    FrameClock& clock = FrameClock::Instance();
    const FrameClock saved = clock;
    constexpr uint64_t kMs = 1'000'000;
    // Kind 4 at speed 50: on while (time mod 2048) is 1024 or more; 100 s in
    // it is 1696, on. Started 1024 ms apart, the steady clock's own count is
    // off in one frame and on in the other.
    const uint64_t starts[] = {5'000'000 * kMs, 5'001'024 * kMs, (uint64_t{1} << 31) * kMs};
    for (uint64_t start : starts) {
        clock = FrameClock{};
        clock.Update(start);
        clock.Update(start + 100'000 * kMs);
        EXPECT_EQ(LightEntity::ClockTime(clock), 100'000) << start;
        SharedRef<LightEntity> light = Entity(4, 50, 2048, 0, 0);
        light->Update(nullptr, 0, 0, Matrix4::Identity);
        EXPECT_EQ(light->lastUpdateTime, 100'000) << start;
        EXPECT_FLOAT_EQ(light->intensityFactor, 1.0f) << start;
    }
    clock = FrameClock{};
    EXPECT_EQ(LightEntity::ClockTime(clock), 0) << "before the first frame";
    clock = saved;
}

TEST(SquareLightsTest, ZoneRotationMovesLightsIntoPlace) {
    struct Case {
        uint8_t rotation;
        float x, z;
    } cases[] = {{0, 4095, 0}, {1, 0, 0}, {2, 0, 4095}, {3, 4095, 4095}};
    for (const Case& c : cases) {
        SharedRef<SquareZoneMap> map = MakeShared<SquareZoneMap>();
        map->sourceSquares.push_back({7, 9});
        for (int32_t level = 0; level < 4; ++level) {
            SquareZoneMap::Level& rows = map->AppendLevel();
            for (int32_t r = 0; r < 10; ++r) {
                rows.PushBack(SquareZoneMap::Row());
                for (int32_t col = 0; col < 10; ++col) rows[static_cast<size_t>(r)].PushBack(ZoneMapEntry{});
            }
        }
        // Zone (1, 1) of level 0 copies zone (2, 3) of the source square.
        ZoneMapEntry e;
        e.level = 0;
        e.zoneX = 7 * 8 + 2;
        e.zoneZ = 9 * 8 + 3;
        e.rotation = c.rotation;
        map->levels[0][1][1] = e;
        SquareLights builder(0, 0, map);
        builder.lists.assign(1, SquareLightList{});
        builder.loaded.assign(1, 1);
        SharedRef<SquareLight> light = MakeSquareLight();
        light->level = 0;
        light->x = 2 * 4096 + 4095;
        light->z = 3 * 4096;
        light->type = 2;
        SharedRef<SquareLight> other = MakeSquareLight();
        *other = *light;
        other->level = 1;  // a zone of another level contributes nothing
        builder.lists[0].lights = {light, other};
        ASSERT_TRUE(SquareLights::Build(builder, nullptr, nullptr, nullptr));
        ASSERT_EQ(builder.output.size(), 1u) << int(c.rotation);
        EXPECT_EQ(builder.output[0]->x, c.x) << int(c.rotation);
        EXPECT_EQ(builder.output[0]->z, c.z) << int(c.rotation);
        EXPECT_EQ(builder.output[0]->waveKind, 1);
        EXPECT_EQ(builder.output[0]->waveSpeed, 2048);
    }
}

}  // namespace
}  // namespace kel
