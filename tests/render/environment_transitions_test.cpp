// The environment under the viewer on llvmpipe: which zone record a place
// picks, how a record is composed with an override, the ramps it starts in
// the sun, fog and scattering handlers, and the fog and scattering blocks
// the per-frame evaluation uploads, read back from their buffers and
// compared with values worked out here.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "fog_program_cache.h"
#include "gl/frame_step.h"
#include "render/environment_capture_target.h"
#include "render/environment_transitions.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/shader_inputs.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/post_effect_settings.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

namespace ET = EnvironmentTransitions;

// Each zone gets a record of its own, so a test can tell which zone was picked by comparing
// pointers alone. The base is counted in squares of 32768 units, not in units.
ZoneEnvironmentTable ZonedTable(int32_t baseX, int32_t baseZ) {
    ZoneEnvironmentTable table;
    table.baseX = baseX;
    table.baseZ = baseZ;
    table.hasZones = true;
    table.levels.resize(2);
    for (auto& level : table.levels)
        for (auto& zone : level) zone = MakeShared<ZoneEnvironment>();
    return table;
}

TEST(EnvironmentSelection, APlacePicksItsZoneAndNothingOutsideTheSquare) {
    const ZoneEnvironmentTable table = ZonedTable(2, 3);
    // A base of (2, 3) puts the square's corner at x 65536 and z 98304, so a lookup that forgot to
    // subtract the base would miss every zone expected below.
    const float x0 = 2 * 32768.0f, z0 = 3 * 32768.0f;
    struct Case {
        const char* name;
        float x, z;
        int32_t level;
        int column, row;  // -1: nothing
    };
    // A zone is 8 x 512 units wide; the grid wraps modulo 8.
    const Case cases[] = {
        {"first corner", x0, z0, 0, 0, 0},
        {"last unit", x0 + 32767, z0 + 32767, 0, 7, 7},
        {"one further in x", x0 + 32768, z0, 0, -1, -1},
        {"one before in z", x0, z0 - 1, 0, -1, -1},
        {"second zone", x0 + 4096, z0 + 3 * 4096, 1, 1, 3},
        {"no such level", x0, z0, 5, -1, -1},
    };
    // Traced for "second zone": 4096 units past the corner in x is column 1 and 3 x 4096 in z is
    // row 3, so the record is entry 3 * 8 + 1 = 25 of level 1.
    for (const Case& c : cases) {
        // Select hands back a pointer to the table's own reference, and null stands for no record,
        // so the result must be tested before it is dereferenced.
        const SharedRef<ZoneEnvironment>* got = ET::Select(&table, c.x, c.z, c.level);
        if (c.column < 0) {
            EXPECT_EQ(got, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(got, nullptr) << c.name;
        EXPECT_EQ(got->Get(),
                  table.levels[static_cast<size_t>(c.level)][static_cast<size_t>(c.row * 8 + c.column)].Get())
            << c.name;
    }
    // With a single record neither the place nor the level matters: level 3 is asked for here
    // although the table has no levels at all.
    ZoneEnvironmentTable single;
    single.single = MakeShared<ZoneEnvironment>();
    EXPECT_EQ(ET::Select(&single, 100, 100, 3)->Get(), single.single.Get()) << "one record for every place";
    EXPECT_EQ(ET::Select(nullptr, 0, 0, 0), nullptr);
    const ZoneEnvironmentTable none;
    EXPECT_EQ(ET::Select(&none, 0, 0, 0), nullptr) << "a table without records";
}

TEST(EnvironmentValues, TheFogNearPlaneAndTheColourWords) {
    struct Case {
        int32_t k;
        float distance, near;
    };
    // The expected plane is (1 - (4k + 1024) * 6.7367284e-5) * D. For k = 100 the factor is 1 -
    // 1424 * 6.7367284e-5, about 0.904, which puts the plane near 1808 of 2000. For k = -256 the
    // sum 4k + 1024 is zero and the plane lies at the full distance.
    const Case cases[] = {
        {0, 1000.0f, (1.0f - 1024 * 6.7367284e-5f) * 1000.0f},  // about 0.931 x D
        {100, 2000.0f, (1.0f - 1424 * 6.7367284e-5f) * 2000.0f},
        {3455, 1000.0f, 0.0f},  // 4k + 1024 past 14844: behind the eye, held at 0
        {-256, 1000.0f, 1000.0f},
    };
    for (const Case& c : cases) EXPECT_NEAR(ET::FogNear(c.k, c.distance), c.near, 0.01f) << c.k;
    EXPECT_NEAR(ET::FogNear(0, 1000.0f) / 1000.0f, 0.931f, 0.001f);

    // Colour words hold red in the top byte, then green, then blue. 0xFF8000AA gives 1, 128 / 255
    // and 0; the 0xAA at the bottom is set so that reading the wrong byte would show.
    const std::array<float, 3> plain = ET::Unpack(0xFF8000AAu, false);
    EXPECT_FLOAT_EQ(plain[0], 1.0f);
    EXPECT_NEAR(plain[1], 128 / 255.0f, 1e-6f);
    EXPECT_FLOAT_EQ(plain[2], 0.0f) << "the low byte is not a colour";
    // The second argument asks for a power of 2.2 on each channel: 128 / 255 is about 0.502 and
    // comes out near 0.22.
    const std::array<float, 3> gamma = ET::Unpack(0x80808000u, true);
    EXPECT_NEAR(gamma[0], std::pow(128 / 255.0f, 2.2f), 1e-6f);
}

TEST(EnvironmentOverrides, PresentValuesReplaceTheRecordsAndTheRestComeFromDefaults) {
    SharedRef<ZoneEnvironment> r = MakeShared<ZoneEnvironment>();
    // The four values cover different sources after composing: the sun colour has no counterpart
    // in the override, the fog distance has one, the inscattering is cleared by the scattering
    // switch, and the volumetric value falls back to the defaults instead of staying at 7.
    r->sunColour = 0x11223300u;
    r->fogDistance = 900.0f;
    r->inscattering[0] = 0.9f;
    r->volumetric[0] = 7.0f;
    ZoneOverride o;
    // With nothing to change, Compose returns the same object and makes no copy, so pointer
    // equality means that no override was applied.
    EXPECT_EQ(ET::Compose(r, &o).Get(), r.Get()) << "a disabled override leaves the record";
    o.enabled = true;
    o.fogDistance = 400.0f;
    o.scatteringGroup = true;
    // Turning scattering off is expressed through the values: the composed record has its first
    // scattering parameter and its in- and outscattering at zero, whatever the record held.
    o.scatteringEnabled = 0;
    const SharedRef<ZoneEnvironment> c = ET::Compose(r, &o);
    ASSERT_NE(c.Get(), r.Get());
    EXPECT_EQ(c->sunColour, 0x11223300u) << "from the record";
    EXPECT_EQ(c->fogDistance, 400.0f) << "from the override";
    EXPECT_EQ(c->volumetric[0], 0.0f) << "from the defaults";
    EXPECT_EQ(c->scattering[0], 0.0f) << "scattering off zeroes its first parameter";
    EXPECT_EQ(c->inscattering[0], 0.0f);
    EXPECT_EQ(c->outscattering[2], 0.0f);
    // Records are held by shared reference, so composing must work on a copy. Writing into the
    // record would leave the override's values behind for everyone else who holds it.
    EXPECT_EQ(r->fogDistance, 900.0f) << "the record itself is untouched";
}

// A world settings record with the given values present, as the packet
// reader leaves it: each value's group flag set beside it.
struct WorldValue {
    // Index of the value in the arrays of the settings record, 0 to 44. It also selects the group,
    // and nothing checks the range.
    int bit;
    // Both the integer and the floats are stored for every value; which of them counts depends on
    // the bit. Flags, ids and colour words use the integer, while a lookup pair uses the integer
    // as its id and the first float as its weight.
    int32_t integer;
    std::array<float, 3> floats;
};
EnvironmentOverride WorldSettings(std::initializer_list<WorldValue> values, int32_t finalValue) {
    // Group of each of the 45 bits, counted from 1, hence the - 1 where it indexes groupPresent.
    // Bit 21, for example, is in group 6 and sets entry 5.
    static const int kGroupOf[45] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4, 5, 5, 5, 6, 6, 6,
                                     6, 6, 6, 6, 7, 7, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8};
    EnvironmentOverride w;
    for (const WorldValue& v : values) {
        const size_t i = static_cast<size_t>(v.bit);
        w.present[i] = 1;
        w.groupPresent[static_cast<size_t>(kGroupOf[i] - 1)] = 1;
        w.ints[i] = v.integer;
        w.floats[i] = v.floats;
        w.anyValue = true;
    }
    // The final value is stored even when the list is empty, but it does not set anyValue, so a
    // duration on its own does not make an override.
    w.finalValue = finalValue;
    return w;
}

TEST(EnvironmentOverrides, TheServersWorldSettingsLandOnTheirRecordFields) {
    const EnvironmentOverride none = WorldSettings({}, 300);
    EXPECT_FALSE(ET::OverrideFromWorldSettings(none).enabled) << "a record with no value overrides nothing";

    // Bits are spread over all eight groups, with at least one neighbour left out in most of them,
    // so the checks below also show what happens to a value whose group was sent but which was not
    // sent itself.
    const EnvironmentOverride w = WorldSettings({{0, 0x102030FF, {}},
                                                 {4, 0, {0.0f, -1.0f, 0.0f}},
                                                 {7, 96, {}},
                                                 {13, 0, {0.4f}},
                                                 {15, 0xFFFF, {}},
                                                 {16, 12, {}},
                                                 {18, 44, {0.75f}},
                                                 {21, 2, {}},
                                                 {25, 0, {9.0f}},
                                                 {27, 0, {}},
                                                 {33, 0, {0.5f, 0.5f, 0.5f}},
                                                 {36, 0, {0.25f}},
                                                 {42, 0, {77.0f}},
                                                 {44, 0, {0.1f, 0.2f, 0.3f}}},
                                                1500);
    const ZoneOverride o = ET::OverrideFromWorldSettings(w);
    EXPECT_TRUE(o.enabled);
    EXPECT_EQ(o.durationMs, 1500u) << "the final value is the duration";

    SharedRef<ZoneEnvironment> r = MakeShared<ZoneEnvironment>();
    // Two record values that the message leaves out although their groups are present. They end
    // differently: the lookup pair is kept from the record, while the eighth volumetric value
    // becomes the default 40 and not this 5.
    r->volumetric[7] = 5.0f;
    r->lookups[0] = {3, 1.0f};
    const SharedRef<ZoneEnvironment> c = ET::Compose(r, &o);
    EXPECT_EQ(c->sunColour, 0x102030FFu);
    EXPECT_EQ(c->sunDirection[1], -1.0f);
    EXPECT_EQ(c->fogStartFactor, 96);
    EXPECT_EQ(c->exposure[1], 0.4f) << "bit 13 is the second exposure value";
    // 0xFFFF arrives as 65535 in a 32-bit integer and has to be narrowed to a signed 16-bit id to
    // become -1.
    EXPECT_EQ(c->skyboxModelId, -1) << "all ones of a 16-bit id is none";
    EXPECT_EQ(c->environmentTextureId, 12);
    EXPECT_EQ(c->lookups[0].id, 3) << "a pair not sent stays the record's";
    // Bit 17 would be the first lookup pair, so bit 18 fills entry 1: id 44 from the integer,
    // weight 0.75 from the first float.
    EXPECT_EQ(c->lookups[1], (ZoneEnvironment::Lookup{44, 0.75f}));
    EXPECT_EQ(c->postMode, 2u);
    // Bit 22 is the first post parameter, so plain counting would put bit 25 at index 3. The gap
    // moves it to index 4 and leaves index 3 at zero.
    EXPECT_EQ(c->post[4], 9.0f) << "bit 25 is the fifth post parameter: the fourth is never sent";
    EXPECT_EQ(c->post[3], 0.0f);
    EXPECT_EQ(c->scatteringEnabled, 0) << "a flag word other than 1 is off";
    EXPECT_EQ(c->outscattering[0], 0.0f) << "scattering off zeroes what was sent too";
    EXPECT_EQ(c->scattering[0], 0.0f);
    EXPECT_EQ(c->volumetric[1], 0.25f);
    EXPECT_EQ(c->volumetric[7], 40.0f) << "the eighth comes from the defaults, not bit 42";
    EXPECT_EQ(c->volumetricColours[1][2], 0.3f);

    // A value whose group flag is clear counts for nothing.
    ZoneOverride lone;
    // An override built by hand, with values set but without their group flags. Compose must look
    // at the flag before the value, so the mode stays at the default 3 and not 1.
    lone.enabled = true;
    lone.postMode = 1;
    lone.volumetric[0] = 3.0f;
    const SharedRef<ZoneEnvironment> unchanged = ET::Compose(r, &lone);
    EXPECT_EQ(unchanged->postMode, 3u);
    EXPECT_EQ(unchanged->volumetric[0], 0.0f);
}

// The server's post mode is an unsigned 32-bit value with no limit: the
// override takes it as sent and the composed record carries it; only the
// post step, whose HDR program has five operators (0 to 4), draws a mode
// past them with the default record's operator 3.
TEST(EnvironmentOverrides, APostModeIsTakenAsSentAndOnlyThePostStepFallsBack) {
    struct Case {
        uint32_t mode;
        int32_t drawnWith;
    };
    const Case cases[] = {{0, 0}, {4, 4}, {5, 3}, {7, 3}, {0xFFFFFFFFu, 3}};
    for (const Case& c : cases) {
        // The mode travels as a signed integer: 0xFFFFFFFF goes in as -1 and must come back as the
        // same unsigned value. Bit 22 is sent along to show that a mode past the last operator
        // does not cause the rest of its group to be dropped.
        const EnvironmentOverride w =
            WorldSettings({{21, static_cast<int32_t>(c.mode), {}}, {22, 0, {0.5f}}}, 0);
        const ZoneOverride o = ET::OverrideFromWorldSettings(w);
        ASSERT_TRUE(o.postMode.has_value()) << c.mode;
        EXPECT_EQ(*o.postMode, c.mode);
        EXPECT_TRUE(o.post[0].has_value()) << c.mode;
        SharedRef<ZoneEnvironment> r = MakeShared<ZoneEnvironment>();
        const SharedRef<ZoneEnvironment> composed = ET::Compose(r, &o);
        EXPECT_EQ(composed->postMode, c.mode);
        // The range is checked here and not earlier: mode 5 is still 5 in the composed record, and
        // the settings receive operator 3. Mode 4, the last operator, passes unchanged.
        PostEffectSettings post;
        ET::ApplyPost(*composed, post, 0, 1000);
        EXPECT_EQ(post.hdr.toneMapOperator, c.drawnWith) << c.mode;
    }
}

TEST(EnvironmentPost, TheRecordsPostValuesRampIntoTheSettingsInForce) {
    PostEffectSettings post;
    ZoneEnvironment c;
    const float params[6] = {0.02f, 2.0f, 0.6f, 0.1f, 4.0f, 0.25f};
    std::copy(params, params + 6, c.post);
    c.postFlag = 0;
    c.postMode = 1;
    c.postFlag2 = 0;
    c.exposure[0] = 1.35f;
    c.exposure[1] = 0.6f;
    c.exposure[2] = 1.0f;
    // A duration of 0 makes the ramps hold their target at any time, which is why they can be read
    // at 1, before the time of 1000 at which they were applied.
    ET::ApplyPost(c, post, 0, 1000);
    for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(post.exposureRamps[i].At(1), params[i]) << i;
    EXPECT_EQ(post.adaptationOn, 0);
    EXPECT_EQ(post.hdr.toneMapOperator, 1);
    EXPECT_EQ(post.hdr.toneMapping, 1) << "tone mapping stays the renderer's";
    EXPECT_FLOAT_EQ(post.hdr.bloomScaleRamp.At(1), 1.0f) << "b of 0.6 keeps c";

    // Over 2 s from where the ramps stand.
    c.post[1] = 4.0f;
    // The second exposure value decides the bloom scale: at 0.6 the third value, 1.0, is used as
    // it is, and at 0.4 it is raised to 1.1.
    c.exposure[1] = 0.4f;
    // The ramp runs from 5000 to 7000 and starts at the value in force, 2, not at a default. The
    // target is 4, so the middle, 6000, gives 3.
    ET::ApplyPost(c, post, 2000, 5000);
    EXPECT_FLOAT_EQ(post.exposureRamps[1].At(5000), 2.0f);
    EXPECT_FLOAT_EQ(post.exposureRamps[1].At(6000), 3.0f);
    EXPECT_FLOAT_EQ(post.exposureRamps[1].At(7000), 4.0f);
    EXPECT_FLOAT_EQ(post.hdr.bloomScaleRamp.At(7000), 1.1f) << "b below 0.5 raises c to 1.1";
    // The ramps do not write the plain fields themselves; Evaluate copies the value for the given
    // time into them.
    post.Evaluate(7000);
    EXPECT_FLOAT_EQ(post.hdr.bloomScale, 1.1f);
}

TEST(EnvironmentPost, TheLookupListFadesFromTheOneInForce) {
    PostEffectSettings post;
    ZoneEnvironment c;
    c.lookups[0] = {5, 1.0f};
    ET::ApplyPost(c, post, 0, 100);
    EXPECT_EQ(post.hdr.remaps[0].id, 5) << "at once: the list is in force";
    EXPECT_EQ(post.hdr.transitionTo[0].id, 5);

    // Comparing the lists matters because records often change while their lookups do not. A
    // duration of 200 ms or 4000 ms would otherwise restart a fade between equal lists.
    ET::ApplyPost(c, post, 4000, 200);
    EXPECT_EQ(post.hdr.transitionEnd, 0u) << "the same list starts no fade";

    c.lookups[1] = {7, 0.5f};
    // The fade keeps both lists and its time window, 1000 to 5000. The old list is the one in
    // force, so id 5 stands on both sides and id 7 on the new side alone.
    ET::ApplyPost(c, post, 4000, 1000);
    EXPECT_EQ(post.hdr.transitionStart, 1000u);
    EXPECT_EQ(post.hdr.transitionEnd, 5000u);
    EXPECT_EQ(post.hdr.transitionFrom[0].id, 5);
    EXPECT_FALSE(post.hdr.fromEmpty);
    EXPECT_FALSE(post.hdr.toEmpty);
    post.Evaluate(3000);
    // Half way: 5 keeps its whole weight from both sides, 7 comes in at half.
    EXPECT_EQ(post.hdr.remaps[0].id, 5);
    // Weights are summed per id over both sides. At 3000 each side counts half: id 5 gets 1 * 0.5
    // + 1 * 0.5 = 1, and id 7 gets 0.5 * 0.5 = 0.25.
    EXPECT_FLOAT_EQ(post.hdr.remaps[0].weight, 1.0f);
    EXPECT_EQ(post.hdr.remaps[1].id, 7);
    EXPECT_FLOAT_EQ(post.hdr.remaps[1].weight, 0.25f);

    ZoneEnvironment plain;
    ET::ApplyPost(plain, post, 4000, 6000);
    EXPECT_TRUE(post.hdr.toEmpty) << "fading out to the default list";
}

// Opens the renderer with sunlight, distance fog and light scattering switched on, so that the
// handlers the tests reach through the accessors belong to enabled features.
class EnvironmentTransitionsGl : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        for (int bit : {kFeatureSunlightDirectLighting, kFeatureFogDistance, kFeatureLightScattering})
            renderer_->features.Enable(bit);
        // The bits are checked in a second pass, after all switching is done, so a switch that
        // turned another feature off again would stop the test here and not surface later as a
        // wrong value.
        renderer_->features.Disable(7);
        for (int bit : {kFeatureSunlightDirectLighting, kFeatureFogDistance, kFeatureLightScattering})
            ASSERT_TRUE(renderer_->features.Enabled(bit)) << bit;
    }
    RenderFeatureSet& Features() { return renderer_->features; }
    // The handlers belong to the feature set; these references are looked up on each call and show
    // the state that Apply and Evaluate work on.
    DistanceFog& Fog() { return Features().HandlerAs<DistanceFog>(kFeatureFogDistance); }
    SimpleScattering& Scattering() { return Features().HandlerAs<SimpleScattering>(kFeatureLightScattering); }
    Sunlight& Sun() { return Features().HandlerAs<Sunlight>(kFeatureSunlightDirectLighting); }
    template <typename T>
    T ReadBuffer(uint32_t name) {
        // Reads the block straight from the buffer, without binding it. T must have the layout
        // that was uploaded, and the buffer must hold at least its size; if the read fails, the
        // result stays zero.
        T out{};
        glGetNamedBufferSubData(name, 0, sizeof out, &out);
        return out;
    }
};

TEST_F(EnvironmentTransitionsGl, AFirstRecordHoldsAtOnceAndALaterOneRampsOverFiveSeconds) {
    ZoneEnvironmentTable table = ZonedTable(0, 0);
    ZoneEnvironment& first = *table.levels[0][0];
    first.sunColour = 0xFF000000u;  // red
    first.sunDirection[0] = 0.0f;
    first.sunDirection[1] = -2.0f;
    first.sunDirection[2] = 0.0f;
    first.sunIntensity = 2.0f;
    first.ambientIntensity = 0.5f;
    ZoneEnvironment& second = *table.levels[0][1];
    // The second record is a copy apart from its colour, so the ramp between them changes nothing
    // in the sun but red and blue. It is zone 1 of row 0, which starts at x 4096.
    second = first;
    second.sunColour = 0x0000FF00u;  // blue
    EnvironmentState state;
    state.brightnessOffset = 0.25f;

    // The first record has nothing to ramp from and is applied with no delay. The sun is red times
    // the intensity 2, and the ambient intensity is scaled by 1 plus the brightness offset: 1.25 *
    // 0.5 = 0.625.
    ASSERT_TRUE(ET::Update(state, Features(), nullptr, &table, 10, 10, 0, 100000.0f, 1000));
    EXPECT_EQ(state.refreshDelay, 0u);
    EXPECT_TRUE(state.requestAll) << "applied at once: every square is measured now";
    EXPECT_FALSE(state.applyInstantly);
    const Vec3f sun = Sun().params.sunColour.ValueAt(1000);
    EXPECT_FLOAT_EQ(sun.x, 2.0f);
    const Vec3f ambient = Sun().params.ambientColour.ValueAt(1000);
    EXPECT_FLOAT_EQ(ambient.x, 1.25f * 0.5f);
    // The record stores where the light travels, (0, -2, 0). The handler wants the opposite
    // direction at unit length, so y becomes 1.
    const Vec3f dir = Sun().params.direction.ValueAt(1000);
    EXPECT_FLOAT_EQ(dir.y, 1.0f) << "towards the sun, unit length";

    EXPECT_FALSE(ET::Update(state, Features(), nullptr, &table, 20, 20, 0, 100000.0f, 2000))
        << "the same record again";
    // A new zone starts a ramp from 2000 to 7000. At 4500, half way, red has fallen from 2 to 1
    // and blue has risen from 0 to 1. The refresh delay equals the ramp's length.
    ASSERT_TRUE(ET::Update(state, Features(), nullptr, &table, 4096, 10, 0, 100000.0f, 2000));
    EXPECT_EQ(state.refreshDelay, 5000u);
    EXPECT_FALSE(state.requestAll);
    const Vec3f half = Sun().params.sunColour.ValueAt(4500);
    EXPECT_NEAR(half.x, 1.0f, 1e-5f);
    EXPECT_NEAR(half.z, 1.0f, 1e-5f);
    EXPECT_FLOAT_EQ(Sun().params.sunColour.ValueAt(7000).z, 2.0f);

    // The place is still the same, so this flag is the sole reason for the update. It is cleared
    // once used, or every later frame would start the ramps again.
    state.reapply = true;
    EXPECT_TRUE(ET::Update(state, Features(), nullptr, &table, 4096, 10, 0, 100000.0f, 8000))
        << "re-apply asked";
    EXPECT_FALSE(state.reapply);
}

TEST_F(EnvironmentTransitionsGl, TheFogBlockIsEvaluatedFromItsRampsAndBecomesTheBackground) {
    ZoneEnvironment c;
    c.fogColour = 0x204080FFu;
    c.fogStartFactor = 0;
    c.fogDistance = 0.0f;  // none: the limit
    c.fogU = 0.5f;
    c.fogPower = 2.0f;
    c.fogR = 0.25f;
    ET::Apply(c, Features(), nullptr, 0.0f, 20000.0f, 0, 1000);
    // Filled with 9 so that a component Evaluate failed to write would stand out.
    float background[4] = {9, 9, 9, 9};
    ET::Evaluate(Features(), background, 1000);
    const float near = (1.0f - 1024 * 6.7367284e-5f) * 20000.0f, far = 20000.0f;
    // The colour is scaled by fogU, 0.5. The fourth component is the low byte, also scaled, but
    // not divided by 255, so 0xFF gives 127.5. The near plane is about 18620, which makes the
    // sixth and seventh entries 20000 and about 0.433.
    const float expected[8] = {0x20 / 255.0f * 0.5f,
                               0x40 / 255.0f * 0.5f,
                               0x80 / 255.0f * 0.5f,
                               255.0f * 0.5f,
                               1.0f / (far - near),
                               far,
                               std::pow(near / far, 2.0f) * 0.5f,
                               0.25f};
    ASSERT_NE(Fog().Buffer().name, 0u);
    const DistanceFogData got = ReadBuffer<DistanceFogData>(Fog().Buffer().name);
    const float* g = got.fogColour;
    // The values run from below 0.001 to 20000, so the tolerance is relative, with a tiny absolute
    // part for values at zero.
    for (int i = 0; i < 8; ++i) EXPECT_NEAR(g[i], expected[i], std::fabs(expected[i]) * 1e-5f + 1e-9f) << i;
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(background[i], expected[i]);

    // A 4 s ramp to a far fog: half way there at 2 s.
    c.fogDistance = 10000.0f;
    // The ramp starts from the limit that stood in for the missing distance: 20000 to 10000 over
    // 4000 ms from 1000 on, so 15000 at 3000.
    ET::Apply(c, Features(), nullptr, 0.0f, 20000.0f, 4000, 1000);
    ET::EvaluateFog(Fog(), 3000);
    EXPECT_NEAR(Fog().data.fogParams[1], 15000.0f, 0.5f);
}

TEST_F(EnvironmentTransitionsGl, DefaultInscatteringFollowsTheFogAndTheScatteringBlockIsUploaded) {
    ZoneEnvironment c;
    c.fogColour = 0x80402000u;
    std::copy(kScatteringFogDefaults.inscattering, kScatteringFogDefaults.inscattering + 3, c.inscattering);
    // A small offset checks that the comparison with the default has a tolerance. Were it exact,
    // the record's own inscattering would be used and the fog colour ignored.
    c.inscattering[2] += 0.0015f;  // still the default
    const float out[3] = {0.1f, 0.2f, 0.3f}, tint[3] = {0.7f, 0.8f, 0.9f},
                params[4] = {0.002f, 5.0f, 6.0f, 7.0f};
    std::copy(out, out + 3, c.outscattering);
    std::copy(tint, tint + 3, c.tint);
    std::copy(params, params + 4, c.scattering);
    ET::Apply(c, Features(), nullptr, 0.0f, 100000.0f, 0, 500);
    float background[4] = {};
    ET::Evaluate(Features(), background, 500);
    ASSERT_NE(Scattering().Buffer().name, 0u);
    const SimpleScatteringData got = ReadBuffer<SimpleScatteringData>(Scattering().Buffer().name);
    // Inscattering left at the default is replaced by half the fog colour: 128 / 255 * 0.5 is
    // about 0.251 for red.
    EXPECT_NEAR(got.inscatteringAmount[0], 0x80 / 255.0f * 0.5f, 1e-6f);
    EXPECT_NEAR(got.inscatteringAmount[2], 0x20 / 255.0f * 0.5f, 1e-6f);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(got.outscatteringAmount[i], out[i]);
        EXPECT_FLOAT_EQ(got.scatteringTintColour[i], tint[i]);
    }
    EXPECT_FLOAT_EQ(got.scatteringParameters[0], 2.0f) << "the first parameter is sent x 1000";
    for (int i = 1; i < 4; ++i) EXPECT_FLOAT_EQ(got.scatteringParameters[i], params[i]);

    // Away from the default the record's own inscattering counts.
    c.inscattering[0] = 0.9f;
    ET::Apply(c, Features(), nullptr, 0.0f, 100000.0f, 0, 500);
    ET::Evaluate(Features(), background, 500);
    EXPECT_FLOAT_EQ(Scattering().data.inscatteringAmount[0], 0.9f);
}

TEST_F(EnvironmentTransitionsGl, TheVolumetricRampsReachTheirValuesAndDecideWhetherTheFogRuns) {
    FogProgramCache programs(Features(), true);
    Features().Enable(kFeatureVolumetricScattering);
    ASSERT_TRUE(Features().Enabled(kFeatureVolumetricScattering));
    VolumetricFogEffect& fog = Features().HandlerAs<VolumetricFogEffect>(kFeatureVolumetricScattering);
    ZoneEnvironment c;
    // The eight values go to different places: the first five to the scattering array, then one
    // each to mieG, mieGSky and the depth falloff.
    const float v[8] = {2.0f, 3.0f, 4.0f, 0.5f, 0.6f, 0.7f, 0.9f, 30.0f};
    std::copy(v, v + 8, c.volumetric);
    c.volumetricColours[0][0] = 0.8f;
    c.volumetricColours[1][2] = 0.4f;
    ET::Apply(c, Features(), nullptr, 0.0f, 100000.0f, 0, 1000);
    // Set after Apply, which shows that the intensity is multiplied in when the values are read
    // and is not baked into the colour ramp: 0.8 * 2 = 1.6.
    fog.litIntensity = 2.0f;
    const VolumetricFogEffect::Values now = fog.ValuesAt(1000);
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(now.scattering[i], v[i]) << i;
    EXPECT_FLOAT_EQ(now.mieG, 0.7f);
    EXPECT_FLOAT_EQ(now.mieGSky, 0.9f);
    EXPECT_FLOAT_EQ(now.depthFalloff, 30.0f);
    EXPECT_FLOAT_EQ(now.lit[0], 1.6f) << "the lit colour times its intensity";
    EXPECT_FLOAT_EQ(now.unlit[2], 0.4f);

    c.volumetric[0] = 0.0f;
    // From 2 down to 0 between 1000 and 5000, so 1.5 at 2000.
    ET::Apply(c, Features(), nullptr, 0.0f, 100000.0f, 4000, 1000);
    EXPECT_FLOAT_EQ(fog.ValuesAt(2000).scattering[0], 1.5f) << "a quarter of the way down";

    struct Case {
        const char* name;
        bool sun, shadows;
        float p0, p1, p2;
        bool off;
    };
    // The fog runs when sunlight and its shadows are both enabled, the first parameter is not
    // zero, and at least one of the next two is not zero.
    const Case cases[] = {
        {"all there", true, true, 1.0f, 1.0f, 1.0f, false},
        {"no shadows", true, false, 1.0f, 1.0f, 1.0f, true},
        {"no sun", false, true, 1.0f, 1.0f, 1.0f, true},
        {"no density", true, true, 0.0f, 1.0f, 1.0f, true},
        {"one of two left", true, true, 1.0f, 0.0f, 1.0f, false},
        {"neither of two", true, true, 1.0f, 0.0f, 0.0f, true},
    };
    for (const Case& k : cases) {
        // Features keep their state from one case to the next, so both are set explicitly each
        // time, on or off.
        k.sun ? Features().Enable(kFeatureSunlightDirectLighting)
              : Features().Disable(kFeatureSunlightDirectLighting);
        k.shadows ? Features().Enable(kFeatureSunlightShadows) : Features().Disable(kFeatureSunlightShadows);
        // Shadows may refuse to be enabled on this renderer. The first case already asks for them,
        // so the skip comes before any case has been compared.
        if (k.shadows && !Features().Enabled(kFeatureSunlightShadows)) GTEST_SKIP() << "no shadows here";
        // Holding replaces the ramp left by Apply with a constant, so the time of 0 passed to
        // IsOff has no influence.
        fog.parameters[0] = FloatTween::Holding(k.p0);
        fog.parameters[1] = FloatTween::Holding(k.p1);
        fog.parameters[2] = FloatTween::Holding(k.p2);
        EXPECT_EQ(fog.IsOff(Features(), 0), k.off) << k.name;
    }
}

}  // namespace
}  // namespace kel::test
