// Particle systems on the CPU: the archive's two formats against bytes typed
// by hand, the type tables built from them, emitters refreshed by identity,
// the fixed-step update at a fixed seed (positions and colours over steps),
// the pool, the update spread over the thread pool repeating itself, the
// vertex stream's buffers on llvmpipe read back, and the sun bits the
// particles ask for beside the volumetric fog.
#include "scene_draw/particle_system.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <vector>

#include "core/diag/kel_exception.h"
#include "core/threads/thread_pool.h"
#include "gamedata/game_data_source.h"
#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "model/draw/model_draw_item.h"
#include "model/records/model_emitter.h"
#include "render/feature_handlers.h"
#include "render/material_records.h"
#include "render/particles/particle_vertex_stream.h"
#include "render/passes/renderer_passes.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/renderer_test_fixture.h"
#include "shader/shader_program_cache.h"

namespace kel {
namespace {

constexpr float kPi = std::numbers::pi_v<float>;

// EXPECT is used because the function returns a value, and gtest's ASSERT macros need a void
// function. A decode that fails is reported against the calling test, which then goes on with
// whatever the definition holds.
ParticleEmitterDefinition Decoded(const std::vector<uint8_t>& bytes) {
    ParticleEmitterDefinition d;
    EXPECT_TRUE(DecodeParticleEmitterDefinition(bytes, d));
    return d;
}

// A whole turn is 2048 units, so 512 gives 512 / 2048 * 2 pi = pi / 2. The results lie in the
// half-open range above -pi up to pi: -1024 comes out as +pi, and 2048 wraps round to 0.
TEST(ParticleDefinitionsTest, SignedAnglesTurnIn2048Units) {
    const struct {
        int16_t units;
        float radians;
    } cases[] = {{512, kPi / 2}, {-512, -kPi / 2}, {1024, kPi}, {-1024, kPi}, {2048, 0.0f}, {0, 0.0f}};
    for (const auto& c : cases) EXPECT_NEAR(DecodeParticleSignedAngle(c.units), c.radians, 1e-5f) << c.units;
}

TEST(ParticleDefinitionsTest, EmitterOpcodesAsTypedByHand) {
    // A record is a run of opcode bytes, each followed by its own payload, and a 0 opcode ends it.
    // Numbers are big-endian: 0x02, 0x00 is 512 and 0x00, 0x10, 0x00, 0x00 is 1048576. Opcode 25
    // carries a count byte first, here 2, then that many 16-bit ids.
    const ParticleEmitterDefinition d = Decoded({
        1,  0x02, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00,  // angles 512, 1024, 256, 0
        3,  0x00, 0x10, 0x00, 0x00, 0x00, 0x20, 0x00, 0x00,  // speed 1048576, 2097152
        5,  0x00, 0x07,                                      // size 7 and 7
        31, 0x00, 0x09, 0x00, 0x0B,                          // then 9 and 11
        7,  0x00, 0x0A, 0x00, 0x05,                          // lifetime (10, 5): ordered
        17, 0xAB, 0xCD,                                      // read and dropped
        6,  0xFF, 0x11, 0x22, 0x33, 0x80, 0x44, 0x55, 0x66,  // two ARGB colours
        24,                                                  // not correlated
        18, 0x00, 0x01, 0x02, 0x03,                          // final colour
        12, 0xFE,                                            // lower level -2
        13, 0x01,                                            // upper level 1
        25, 0x02, 0x00, 0x03, 0x00, 0x04,                    // effectors 3, 4
        35, 0x01, 0xFE, 0x00, 0x02, 0x00,                    // rotation -512, 512
        29, 0x00, 0x01, 0x00,                                // spin 256 both
        0,
    });
    EXPECT_NEAR(d.angleAMin, kPi / 2, 1e-5f);
    EXPECT_NEAR(d.angleAMax, kPi, 1e-5f);
    // The two ends of a range are put in order when stored, so later code can take min <= max for
    // granted. The lifetime below is ordered in the same way.
    EXPECT_EQ(d.angleBMin, 0.0f) << "(256, 0) is stored as (0, 256)";
    EXPECT_NEAR(d.angleBMax, kPi / 4, 1e-5f);
    EXPECT_EQ(d.speedMin, 1048576);
    EXPECT_EQ(d.speedMax, 2097152);
    EXPECT_EQ(d.sizeMin, 9) << "a later opcode 31 overrides opcode 5";
    EXPECT_EQ(d.sizeMax, 11);
    EXPECT_EQ(d.lifetimeMin, 5) << "(10, 5) is stored as (5, 10)";
    EXPECT_EQ(d.lifetimeMax, 10);
    EXPECT_EQ(d.colourA, 0xFF112233u);
    EXPECT_EQ(d.colourB, 0x80445566u);
    EXPECT_FALSE(d.correlatedColour);
    EXPECT_EQ(d.finalColour, 0x00010203);
    // The level byte is signed: 0xFE reads as -2, not 254.
    EXPECT_EQ(d.lowerLevel, -2);
    EXPECT_EQ(d.upperLevel, 1);
    EXPECT_EQ(d.effectorsA, (std::vector<uint32_t>{3, 4}));
    // Opcode 35 reads signed 16-bit values: 0xFE00 is -512 units, a quarter turn backwards.
    EXPECT_NEAR(d.rotationMin, -kPi / 2, 1e-5f);
    EXPECT_NEAR(d.rotationMax, kPi / 2, 1e-5f);
    EXPECT_NEAR(d.spinMin, kPi / 4, 1e-5f);
    EXPECT_EQ(d.spinMin, d.spinMax);
    // No opcode in this record sets the target speed or the colour time, so both must keep the
    // values of a fresh definition: -1 for no target, and 100 percent.
    EXPECT_EQ(d.targetSpeed, -1) << "defaults stay";
    EXPECT_EQ(d.colourTime, 100);
}

TEST(ParticleDefinitionsTest, EffectorOpcodesAsTypedByHand) {
    ParticleEffectorDefinition d;
    ASSERT_TRUE(DecodeParticleEffectorDefinition(
        std::vector<uint8_t>{1,    0x01, 0x00,                                      // cone 256 units
                             3,    0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00,  // x 256, y 512
                             0xFF, 0xFF, 0xFF, 0x00,                                // z -256
                             4,    0x01, 0x00, 0x00, 0x00, 0x04, 8,    10,   0},
        d));
    // The effector scales differ from the emitter's 2048 units a turn. 256 units give 0.78578 here
    // against pi / 4 = 0.78540 there, and the tolerance of 1e-6 on the cone angle is tight enough
    // to tell the two apart.
    const float k = 0.0015894572f;
    EXPECT_NEAR(d.coneAngle, 256 * 0.0030694604f, 1e-6f);
    EXPECT_FLOAT_EQ(d.direction[0], 256 * k);
    // The payload holds y = +512, which is stored as about -0.814, while x and z keep their signs.
    // Tests that fill in a definition directly, past the decoder, therefore give y with the sign
    // it has after this turn.
    EXPECT_FLOAT_EQ(d.direction[1], -(512 * k)) << "y is negated";
    EXPECT_FLOAT_EQ(d.direction[2], -256 * k);
    EXPECT_EQ(d.falloff, 1);
    EXPECT_EQ(d.factor, 4u);
    EXPECT_EQ(d.mode, 1);
    EXPECT_EQ(d.kind, 0);
    EXPECT_TRUE(d.invert);
}

TEST(ParticleDefinitionsTest, CutShortPayloadsAreErrorsAndAMissingEndIsNoDefinition) {
    ParticleEmitterDefinition d;
    // The decoder tells two failures apart. A payload that runs past the end of the bytes throws:
    // opcode 3 needs eight bytes and finds three. A record whose payloads are complete but which
    // has no closing 0 returns false, as does an empty one.
    EXPECT_THROW(DecodeParticleEmitterDefinition(std::vector<uint8_t>{3, 0, 0, 0}, d), KelException);
    EXPECT_THROW(DecodeParticleEmitterDefinition(std::vector<uint8_t>{9, 3, 0, 1}, d), KelException);
    ParticleEffectorDefinition e;
    EXPECT_THROW(DecodeParticleEffectorDefinition(std::vector<uint8_t>{4, 1, 0}, e), KelException);
    EXPECT_FALSE(DecodeParticleEmitterDefinition(std::vector<uint8_t>{2, 7, 24}, d));
    EXPECT_FALSE(DecodeParticleEmitterDefinition(std::vector<uint8_t>{}, d));
}

TEST(ParticleDefinitionsTest, TheDefaultDataHasTheChimneySmokeAndItsWind) {
    // The pointer and references taken below point into this vector, so it has to live as long as
    // they are used.
    const std::vector<kx9peer::SourceArchive> data = gamedata::DefaultGameData();
    const kx9peer::SourceArchive* particles = nullptr;
    for (const auto& a : data)
        if (a.id == ParticleDefinitions::kArchive) particles = &a;
    ASSERT_NE(particles, nullptr);
    ASSERT_EQ(particles->groups.size(), 2u);
    // Group 0 holds the emitters and group 1 the effectors, both keyed by file number. The smoke's
    // global force 0 is thus file 0 of group 1, the wind decoded at the end of the test.
    const kx9peer::Bytes& smoke = particles->groups[0].files.at(0);
    ParticleEmitterDefinition d;
    ASSERT_TRUE(DecodeParticleEmitterDefinition(smoke, d));
    // Lifetimes count fiftieths of a second, so 150 means that smoke lasts at least 3 s.
    EXPECT_EQ(d.lifetimeMin, 150);
    EXPECT_EQ(d.colourA, 0xC8787470u);
    EXPECT_EQ(d.globalForces, (std::vector<uint32_t>{0}));
    ParticleEffectorDefinition wind;
    ASSERT_TRUE(DecodeParticleEffectorDefinition(particles->groups[1].files.at(0), wind));
    EXPECT_GT(wind.direction[0], 0.0f);
}

// --- type tables -------------------------------------------------------------

ParticleEmitterDefinition Smoke() {
    // The base definition for the tests below, in stored units. Lifetimes of 50 to 100 become 1 to
    // 2 s, and size 10 becomes 40. The fade times are percentages of the longest lifetime, so 100
    // stretches the fade over 2 s, and a particle that dies after 1 s is then only half faded.
    ParticleEmitterDefinition d;
    d.lifetimeMin = 50;
    d.lifetimeMax = 100;
    d.rateMin = d.rateMax = 64;        // 50 a second
    d.speedMin = d.speedMax = 524288;  // 100 units a second
    d.sizeMin = d.sizeMax = 10;
    // Definitions hold colours as ARGB, while the type tables and particles hold them as RGBA.
    // This red, 0xFFFF0000, becomes 0xFF0000FF there.
    d.colourA = d.colourB = 0xFFFF0000u;  // opaque red
    d.finalColour = 0x000000FF;           // transparent blue
    d.colourTime = 100;
    d.alphaTime = 100;
    return d;
}

// Builds a manager from definitions given in memory, without an archive. The default effector list
// has one plain entry, so that effector type 0 exists and type 1 does not.
std::unique_ptr<ParticleManager> MakeManager(std::vector<ParticleEmitterDefinition> emitters,
                                             std::vector<ParticleEffectorDefinition> effectors = {
                                                 ParticleEffectorDefinition{}}) {
    auto m = std::make_unique<ParticleManager>(0, 1);
    m->emitterDefinitions = std::move(emitters);
    m->effectorDefinitions = std::move(effectors);
    m->RebuildEmitterTypes();
    m->RebuildEffectorTypes();
    // This has to come last: both rebuilds read the definition arrays, and the systems made
    // afterwards work from the type tables alone.
    m->FreeDefinitionArrays();
    return m;
}

TEST(ParticleTypeTablesTest, UnitsBecomeSecondsAndRates) {
    ParticleEmitterDefinition d = Smoke();
    d.colourTime = 50;
    ParticleManager m(0, 1);
    m.emitterDefinitions = {d};
    m.RebuildEmitterTypes();
    const ParticleEmitterType& t = m.emitterTypes[0];
    EXPECT_FLOAT_EQ(t.lifetimeMin, 1.0f);
    EXPECT_FLOAT_EQ(t.lifetimeMax, 2.0f);
    EXPECT_FLOAT_EQ(t.colourFadeEndAge, 1.0f) << "50 percent of 2 s";
    EXPECT_FLOAT_EQ(t.rateMin, 50.0f);
    EXPECT_FLOAT_EQ(t.speedMin, 100.0f);
    // FLT_MIN, the smallest normal positive float, marks a value that is not set. Code that tests
    // for it must compare with FLT_MIN and not with 0.
    EXPECT_EQ(t.targetSpeed, FLT_MIN) << "no target given";
    // Sizes are scaled by four, so 10 becomes 40. The bounds check in the stepping test relies on
    // that number.
    EXPECT_FLOAT_EQ(t.sizeMin, 40.0f);
    EXPECT_EQ(t.startColour1, 0xFF0000FFu);
    EXPECT_FLOAT_EQ(t.colourRate[0], -255.0f);
    EXPECT_FLOAT_EQ(t.colourRate[2], 255.0f) << "0 to 255 in the 1 s colour time";
    // The alpha fade has its own time, still 100 percent of 2 s, so it runs at -255 / 2 = -127.5 a
    // second while the colour is done after 1 s.
    EXPECT_FLOAT_EQ(t.alphaRate, -127.5f);
}

TEST(ParticleTypeTablesTest, EqualSpeedsAndTargetKeepAccelerationOff) {
    ParticleEmitterDefinition d = Smoke();
    d.targetSpeed = d.speedMin;
    ParticleManager m(0, 1);
    m.emitterDefinitions = {d};
    m.RebuildEmitterTypes();
    // A target equal to the one possible speed leaves nothing to accelerate towards. Both fields
    // then carry the unset mark, the same as when no target is given at all.
    EXPECT_EQ(m.emitterTypes[0].targetSpeed, FLT_MIN);
    EXPECT_EQ(m.emitterTypes[0].acceleration, FLT_MIN);
}

TEST(ParticleTypeTablesTest, ColoursWithoutAlphaBecomeOpaqueAndUncorrelatedChannelsOrdered) {
    ParticleEmitterDefinition d = Smoke();
    d.colourA = 0x00FF0000u;  // red, alpha 0
    d.colourB = 0x0000FF00u;  // green, alpha 0
    d.alphaTime = 0;
    d.correlatedColour = false;
    ParticleManager m(0, 1);
    m.emitterDefinitions = {d};
    m.RebuildEmitterTypes();
    const ParticleEmitterType& t = m.emitterTypes[0];
    // When both start alphas are 0 they are raised to 255: 0x00FF0000 in ARGB becomes 0xFF0000FF
    // in RGBA.
    EXPECT_EQ(t.startColour1, 0xFF0000FFu);
    EXPECT_EQ(t.startColour2, 0x00FF00FFu);
    // Uncorrelated colours draw each channel from its own range, so the ends are ordered channel
    // by channel and not colour by colour. Red runs from 255 down to 0 and has to be swapped,
    // while green already runs upwards.
    EXPECT_EQ(t.channelMin[0], 0) << "red ran 255 to 0: swapped";
    EXPECT_EQ(t.channelMax[0], 255);
    // With two start colours a single rate serves them both, taken from their mean: red starts at
    // (255 + 0) / 2 = 127.5 and reaches 0 in 2 s, which is -63.75 a second.
    EXPECT_FLOAT_EQ(t.colourRate[0], (0.0f - 127.5f) / 2.0f) << "from the mean of the two";
}

TEST(ParticleTypeTablesTest, StartColoursEqualToTheFinalColourAsStoredFadeToTransparentBlack) {
    ParticleEmitterDefinition d = Smoke();  // lifetime at most 2 s, colour and alpha times 100 %
    d.colourA = d.colourB = 0xC0808080u;
    d.finalColour = static_cast<int32_t>(0xC0808080u);
    auto m = MakeManager({d});
    const ParticleEmitterType& t = m->emitterTypes[0];
    // The comparison is made on the colours as stored. When start and final colours match, the
    // final colour is replaced by 0, and the rates are then worked out towards that, which gives a
    // fade to nothing in place of no change.
    EXPECT_EQ(t.finalColour, 0u);
    EXPECT_FLOAT_EQ(t.colourFadeEndAge, 2.0f);
    // From the mean start value 128 (alpha 192) to 0 over 2 s.
    EXPECT_FLOAT_EQ(t.colourRate[0], -64.0f);
    EXPECT_FLOAT_EQ(t.colourRate[2], -64.0f);
    EXPECT_FLOAT_EQ(t.alphaRate, -96.0f);
    ParticleSystem system(m.get());
    const float a[3] = {0, 100, 0}, b[3] = {0, 100, 10}, c[3] = {10, 100, 0};
    int point = 0;
    ASSERT_TRUE(system.AddEmitter(&point, 0, 0, a, b, c, false, false));
    ParticleRandom random(1);
    system.Update(1.5f, random);
    ASSERT_FALSE(system.emitters[0].particles.empty());
    for (const Particle& p : system.emitters[0].particles) {
        const auto red = static_cast<int>(p.packedColour >> 24);
        // The packed byte is cut down to a whole number, so it can lie up to one below the exact
        // value; the tolerance of 1 covers that. At an age of 1 s, for example, red is near 64.
        EXPECT_NEAR(red, 128.0f - 64.0f * p.age, 1.0f) << p.age;
    }
}

TEST(ParticleTypeTablesTest, StartColoursEqualToTheFinalOnlyAfterTheAlphaRuleGetNoFade) {
    ParticleEmitterDefinition d = Smoke();
    // Both start alphas 0 become 255; the final colour is the same opaque grey.
    d.colourA = d.colourB = 0x00808080u;
    d.finalColour = static_cast<int32_t>(0xFF808080u);
    auto m = MakeManager({d});
    const ParticleEmitterType& t = m->emitterTypes[0];
    // The final colour is cleared here as well, but the rates keep the unset mark, so the
    // particles hold their grey. The difference from the test above is that the stored values
    // 0x00808080 and 0xFF808080 are not equal until the alpha rule has run.
    EXPECT_EQ(t.finalColour, 0u);
    EXPECT_EQ(t.colourRate[0], FLT_MIN);
    EXPECT_EQ(t.alphaRate, FLT_MIN);
}

TEST(ParticleTypeTablesTest, EffectorRangeStrengthAndFactor) {
    ParticleEffectorDefinition linear;
    linear.falloff = 1;
    linear.direction[1] = 2.0f;
    linear.factor = 4;
    // Copied before the changes below, so both effectors share the direction (0, 2, 0) and with it
    // a strength of 2 before inversion.
    ParticleEffectorDefinition unset = linear;
    unset.factor = 0;
    unset.falloff = 2;
    unset.invert = true;
    auto m = MakeManager({Smoke()}, {linear, unset});
    EXPECT_FLOAT_EQ(m->effectorTypes[0].strength, 2.0f);
    EXPECT_FLOAT_EQ(m->effectorTypes[0].range, 16.0f);
    EXPECT_FLOAT_EQ(m->effectorTypes[1].falloffFactor, 1.0f) << "factor 0 is taken as 1";
    EXPECT_FLOAT_EQ(m->effectorTypes[1].range, 16.0f);
    // Inversion turns the sign of the strength only, so that the effector pulls where it would
    // push. The range has to be worked out from the positive strength first, or it would come from
    // -2.
    EXPECT_FLOAT_EQ(m->effectorTypes[1].strength, -2.0f) << "inverted after the range";
}

// --- systems and the update ----------------------------------------------------

struct Fixture {
    explicit Fixture(std::vector<ParticleEmitterDefinition> defs = {Smoke()})
        : owned(MakeManager(std::move(defs))) {}
    // Has to be declared before the reference below, because members are initialised in the order
    // of their declaration and the reference binds to what this points at. Tests declare their
    // systems after the fixture, so the systems are destroyed before the manager they use.
    std::unique_ptr<ParticleManager> owned;
    ParticleManager& manager = *owned;
};

// A right triangle lying flat at height 100 with legs of 10 along x and z. In this order of
// corners (B - A) x (C - A) is (0, 100, 0), pointing up; swapping two corners would turn the
// normal down.
const float kA[3] = {0, 100, 0}, kB[3] = {0, 100, 10}, kC[3] = {10, 100, 0};

TEST(ParticleSystemTest, TypeNumbersOutsideTheTablesAreRefused) {
    Fixture f;
    ParticleSystem system(&f.manager);
    int p1 = 0, p2 = 0;
    EXPECT_FALSE(system.AddEmitter(&p1, 1, 1, kA, kB, kC, false, false)) << "one emitter type only";
    EXPECT_FALSE(system.AddEmitter(&p1, 0xFFFFu, 1, kA, kB, kC, false, false));
    // A refused type must leave nothing behind: an entry added before the check would have no
    // valid type to update from.
    EXPECT_TRUE(system.emitters.empty());
    const float rotation[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_FALSE(system.AddEffector(&p2, 1, kA, rotation));
    EXPECT_TRUE(system.AddEffector(&p2, 0, kA, rotation));
}

// An emitter holds its model point while it lives, so a point the model lets
// go of cannot be freed and its address taken by another model's point; the
// emitter dropped after 50 updates without a refresh lets go of it too.
TEST(ParticleSystemTest, AnEmitterKeepsItsPointUntilItIsDropped) {
    Fixture f;
    ParticleSystem system(&f.manager);
    const EmitterPoint corners[3] = {{0, 100, 0, -1}, {0, 100, 10, -1}, {10, 100, 0, -1}};
    SharedRef<ModelEmitter> point = ModelEmitter::CreateTriangle(0, corners);
    ASSERT_TRUE(point);
    const float world[3][3] = {{0, 100, 0}, {0, 100, 10}, {10, 100, 0}};
    // Going through the base reference picks the overload that takes a counted reference to the
    // model's point. The other tests pass a bare address, which serves as an identity and is not
    // owned.
    ParticleEmitterSystem& side = system;
    ASSERT_TRUE(side.AddEmitter(point, world, 0, false));
    // The second call meets the emitter that the first one made. It must refresh that emitter
    // without taking a second reference, otherwise the use count below would be 3.
    ASSERT_TRUE(side.AddEmitter(point, world, 0, false));
    ASSERT_EQ(system.emitters.size(), 1u);
    EXPECT_EQ(system.emitters[0].point, point.Get());
    EXPECT_EQ(point.UseCount(), 2) << "one reference for the model, one for its emitter";
    ParticleRandom random(5);
    // The refresh was at update 0, so after 50 updates the emitter is exactly 50 behind and stays.
    // The update after the loop makes it 51 behind, and it is dropped.
    for (int i = 0; i < 50; ++i) system.Update(0.02f, random);
    ASSERT_EQ(system.emitters.size(), 1u) << "50 updates behind is still refreshed";
    system.Update(0.02f, random);
    EXPECT_TRUE(system.emitters.empty());
    EXPECT_EQ(point.UseCount(), 1) << "the dropped emitter let go of its point";
}

// Each component of an effector's direction is a column of the owner's
// rotation (nine floats, row by row) dotted with its type's direction.
TEST(ParticleSystemTest, AnEffectorsDirectionIsTurnedByTheOwnersRotation) {
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    const float identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    ASSERT_TRUE(system.AddEffector(&point, 0, kA, identity));
    ASSERT_EQ(system.effectors.size(), 1u);
    ParticleEffectorType type;
    type.direction[0] = 1.0f;
    type.direction[1] = 2.0f;
    type.direction[2] = 3.0f;
    // Puts a type with a known direction in place of the table's. The next AddEffector for the
    // same point works out the direction again from this type and the new rotation.
    system.effectors[0].type = &type;
    // Rows (0, 1, 0), (-1, 0, 0), (0, 0, 1): columns (0, -1, 0), (1, 0, 0), (0, 0, 1).
    const float quarterTurn[9] = {0, 1, 0, -1, 0, 0, 0, 0, 1};
    ASSERT_TRUE(system.AddEffector(&point, 0, kB, quarterTurn));
    ASSERT_EQ(system.effectors.size(), 1u) << "the same point is the same effector";
    const ParticleEffector& e = system.effectors[0];
    // Column 0, (0, -1, 0), dotted with (1, 2, 3) gives -2, column 1 gives 1 and column 2 gives 3.
    // Using the rows by mistake would give (2, -1, 3), so this rotation tells the two orders
    // apart.
    EXPECT_FLOAT_EQ(e.direction[0], -2.0f);
    EXPECT_FLOAT_EQ(e.direction[1], 1.0f);
    EXPECT_FLOAT_EQ(e.direction[2], 3.0f);
    EXPECT_FLOAT_EQ(e.position[2], kB[2]);
}

TEST(ParticleSystemTest, APointIsOneEmitterAndItsCornersMoveIt) {
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    ASSERT_TRUE(system.AddEmitter(&point, 0, 7, kA, kB, kC, false, false));
    // Identity is the point's address and not its corners or key, so the same address again
    // updates the emitter already there. Passing the same corners must not mark it as moved, which
    // the check after the first update confirms.
    ASSERT_TRUE(system.AddEmitter(&point, 0, 7, kA, kB, kC, false, false));
    ASSERT_EQ(system.emitters.size(), 1u);
    EXPECT_EQ(system.EmitterKey(0), 7);
    ParticleRandom random(3);
    system.Update(0.02f, random);
    EXPECT_FALSE(system.emitters[0].moved);
    const float moved[3] = {30, 100, 0};
    system.AddEmitter(&point, 0, 7, moved, kB, kC, false, false);
    // The flag is set at once by the refresh, while the centre is checked after the next update.
    // The mean of the x corners is then (30 + 0 + 10) / 3 = 40 / 3.
    EXPECT_TRUE(system.emitters[0].moved);
    system.Update(0.02f, random);
    EXPECT_FLOAT_EQ(system.emitters[0].centre[0], 40.0f / 3.0f);
    // Three equal corners never spawn.
    int single = 0;
    system.AddEmitter(&single, 0, 8, kA, kA, kA, false, false);
    // At 50 particles a second, an ordinary triangle would have shed about 50 in this one second,
    // so an empty list shows that the spawning was held back.
    system.Update(1.0f, random);
    EXPECT_TRUE(system.emitters[1].singlePoint);
    EXPECT_TRUE(system.emitters[1].particles.empty());
}

TEST(ParticleSystemTest, AnEmitterNotRefreshedFor50UpdatesGoes) {
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    ParticleRandom random(1);
    system.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);
    // The age of an emitter is counted in updates and not in seconds. Steps of 0.001 s keep the
    // whole run near 0.06 s, so no time limit could be what removes it.
    for (int i = 0; i < 10; ++i) system.Update(0.001f, random);
    system.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);  // refreshed at update 10
    for (int i = 10; i < 60; ++i) system.Update(0.001f, random);
    ASSERT_EQ(system.emitters.size(), 1u) << "still there after update 60";
    // The last refresh was at update 10: update 60 is 50 behind and keeps the emitter, update 61
    // is 51 behind and removes it.
    system.Update(0.001f, random);
    EXPECT_TRUE(system.emitters.empty()) << "removed at update 61";
}

TEST(ParticleSystemTest, StepsPositionsAndColoursAtAFixedSeed) {
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    system.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);
    // The up-facing triangle sheds straight up (no direction cone) at 100
    // units a second; red fades to transparent blue over the 2 s lifetime.
    ParticleEmitter& e = system.emitters[0];
    // Starting from zero makes the spawn times exact: 50 a second times 0.02 s adds one whole
    // particle in each of the two full steps, and the last 0.005 s adds a quarter, which is not
    // enough for a third.
    e.spawnAccumulator = 0.0f;
    ParticleRandom random(42);
    system.Update(0.045f, random);  // steps of 0.02, 0.02 and 0.005
    ASSERT_EQ(e.particles.size(), 2u) << "one a step of 0.02 s at 50 a second";
    for (const Particle& p : e.particles) {
        EXPECT_FLOAT_EQ(p.direction[1], 1.0f);
        // Born in the second or first step, aged 0.025 or 0.045 since.
        const float age = p.age;
        // A particle also ages in the step it is born in. The first has 0.02 + 0.02 + 0.005 =
        // 0.045 s behind it and the second 0.02 + 0.005 = 0.025 s.
        EXPECT_TRUE(std::abs(age - 0.025f) < 1e-5f || std::abs(age - 0.045f) < 1e-5f) << age;
        EXPECT_NEAR(p.position[1], 100.0f + 100.0f * age, 1e-3f);
        EXPECT_GE(p.position[0], 0.0f);
        // The slanted edge runs from (10, 0) to (0, 10) in x and z, so a point inside has x + z of
        // at most 10. The particles move straight up, so their x and z are still those of their
        // birth.
        EXPECT_LE(p.position[0] + p.position[2], 10.0f + 1e-4f) << "inside the triangle";
        EXPECT_NEAR(p.colour[0], 255.0f - 127.5f * age, 1e-3f);
        EXPECT_NEAR(p.colour[2], 127.5f * age, 1e-3f);
        EXPECT_EQ(p.packedColour >> 24, static_cast<uint32_t>(p.colour[0]));
    }
    EXPECT_EQ(system.particleCount, 2u);
    // The older particle has risen 100 * 0.045 = 4.5, and its size of 40 is added in full, not
    // halved.
    EXPECT_NEAR(system.bounds.max[1], 100.0f + 4.5f + 40.0f, 1e-3f) << "the box holds position + size";
    // The same seed and frames give the same particles.
    Fixture g;
    // A separate system with its own manager and random source. Reusing the address of the same
    // point does no harm, since identity counts within one system.
    ParticleSystem again(&g.manager);
    again.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);
    again.emitters[0].spawnAccumulator = 0.0f;
    ParticleRandom same(42);
    again.Update(0.045f, same);
    ASSERT_EQ(again.emitters[0].particles.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(std::memcmp(again.emitters[0].particles[i].position, e.particles[i].position, 12), 0);
    // A particle dies in the step its age reaches its lifetime.
    system.Update(2.0f, random);
    for (const Particle& p : e.particles) EXPECT_LT(p.age, p.lifetime);
}

TEST(ParticleSystemTest, TheSpawnCapLetsOneMoreThrough) {
    ParticleEmitterDefinition d = Smoke();
    // 10000 is 200 s, so no particle dies during the test and the count can only grow.
    d.lifetimeMin = d.lifetimeMax = 10000;
    d.rateMin = d.rateMax = 65535;  // 51,199 a second: 1,023 a step
    Fixture f({d});
    ParticleSystem system(&f.manager);
    int point = 0;
    system.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);
    ParticleRandom random(5);
    // Three steps would shed about 3,071 particles, enough to run into the cap. The expected cap +
    // 1 means that spawning stops once the count has passed the cap, not when it reaches it; a
    // buffer sized from the cap needs room for that extra one.
    for (int i = 0; i < 3; ++i) system.Update(0.02f, random);
    EXPECT_EQ(system.emitters[0].particles.size(), ParticleEmitter::kSpawnCap + 1);
}

TEST(ParticleSystemTest, GlobalForcesBendTheSmoke) {
    ParticleEmitterDefinition d = Smoke();
    // The force is named by its index in the effector table and needs no AddEffector call: entry 0
    // is the wind handed to the manager below.
    d.globalForces = {0};
    ParticleEffectorDefinition wind;
    wind.direction[0] = 1.0f;
    auto m = MakeManager({d}, {wind});
    ParticleSystem system(m.get());
    int point = 0;
    system.AddEmitter(&point, 0, 0, kA, kB, kC, false, false);
    ParticleRandom random(9);
    system.Update(0.5f, random);
    for (const Particle& p : system.emitters[0].particles)
        EXPECT_NEAR(p.direction[0], p.age, 0.021f) << "one unit a second along x";
}

// The emitters' texture ids become one texture set: one entry per record
// taken, an id without its own record standing on the default one, and each
// emitter's slot the set's code for its id (0 for -1 and for an id the set
// does not hold). Two emitters of one id share the slot.
TEST(ParticleSystemTest, TheEmittersTexturesShareOneSet) {
    Fixture f({Smoke(), Smoke(), Smoke(), Smoke()});
    const int32_t ids[4] = {5, -1, 6, 9};
    // Texture ids are set on the finished type tables, because the definition arrays are already
    // freed by then.
    for (int i = 0; i < 4; ++i) f.manager.emitterTypes[static_cast<size_t>(i)].textureId = ids[i];
    MaterialRecordTable materials;
    // Ids 0 to 7 are inside the table. 5 and 6 get records of their own, while -1 and 9 lie
    // outside it on either side and must not be used as an index.
    materials.records.resize(8);
    for (int32_t id : {5, 6}) {
        MaterialRecord& r = materials.records[static_cast<size_t>(id)];
        r.defined = true;
        r.materialId = id;
        r.textureAFlag = 1;
        r.textureAId = 100 + id;
        r.textureSize = 64;
    }
    materials.defaultRecord.defined = true;
    materials.defaultRecord.materialId = 0;
    ParticleSystem system(&f.manager);
    int points[5] = {};
    // Types 0, 1, 2, 0 and 3 carry the ids 5, -1, 6, 5 and 9. Five emitters thus need three
    // entries, in the order of first use: record 5, the default one, record 6. The second 5 and
    // the 9 add nothing new.
    const uint32_t types[5] = {0, 1, 2, 0, 3};
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(system.AddEmitter(&points[i], types[i], i, kA, kB, kC, false, false));
    EXPECT_TRUE(system.emittersChanged);

    TextureAtlasSet atlases(nullptr);
    system.RequestTextureSet(materials, atlases);
    ASSERT_TRUE(system.textures);
    ASSERT_TRUE(system.textures->atlas);
    ASSERT_EQ(system.textures->requests.size(), 3u) << "records 5 and 6 and the default one";
    EXPECT_EQ(system.textures->requests[0].materialId, 5);
    EXPECT_EQ(system.textures->requests[0].textures[0], 105);
    EXPECT_EQ(system.textures->requests[1].materialId, 0) << "type 1's id -1 takes the default record";
    EXPECT_EQ(system.textures->requests[2].materialId, 6);
    uint32_t five = 0, six = 0;
    ASSERT_TRUE(system.textures->atlas->SlotCode(5, five));
    ASSERT_TRUE(system.textures->atlas->SlotCode(6, six));
    // A code of 0 means no texture of its own, so a real entry must never get it, not even the
    // first in the set.
    EXPECT_NE(five, 0u);
    EXPECT_NE(five, six);
    const uint32_t want[5] = {five, 0, six, five, 0};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(system.emitters[static_cast<size_t>(i)].textureSlot, want[i]) << i;

    // Without records of their own and without a default one nothing is
    // taken; the set of one empty entry stands in and every slot is 0.
    MaterialRecordTable none;
    system.RequestTextureSet(none, atlases);
    ASSERT_TRUE(system.textures);
    // A set is made even when no record can be taken, so drawing has a texture set to work with;
    // the emitters' old slots must be cleared to 0, because their codes belonged to the set just
    // replaced.
    EXPECT_EQ(system.textures->requests.size(), 1u);
    for (const ParticleEmitter& e : system.emitters) EXPECT_EQ(e.textureSlot, 0u);
}

TEST(ParticleQuadTest, FourVerticesOf32Bytes) {
    Particle p;
    p.position[0] = 1.0f;
    p.position[1] = 2.0f;
    p.position[2] = 3.0f;
    p.size = 10.0f;
    p.rotation = 0.0f;
    p.packedColour = 0x11223344u;
    uint8_t out[128];
    WriteParticleQuad(p, 0x0102, out);
    // Corner angles in 256 units a turn: 160, 224, 32 and 96 are 225, 315, 45 and 135 degrees. The
    // first corner is therefore the lower left one, and the others follow a quarter turn apart.
    const uint8_t bases[4] = {160, 224, 32, 96};
    const uint16_t corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int v = 0; v < 4; ++v) {
        const uint8_t* o = out + v * 32;
        float f[5];
        std::memcpy(f, o, 20);
        EXPECT_EQ(f[0], 1.0f);
        EXPECT_EQ(f[2], 3.0f);
        // The value is the distance from the centre to a corner. With size 10 it is 14.14, which
        // at 45 degrees puts the corner at (10, 10), so the size is half the quad's width.
        EXPECT_FLOAT_EQ(f[3], 10.0f * 1.4142135f);
        EXPECT_EQ(f[3], f[4]);
        EXPECT_EQ(o[20], 0x11);
        EXPECT_EQ(o[23], 0x44) << "colour bytes R, G, B, A";
        // The slot is a 16-bit number with its low byte first, and the angle byte follows it
        // directly at offset 26.
        EXPECT_EQ(o[24], 0x02);
        EXPECT_EQ(o[25], 0x01);
        EXPECT_EQ(o[26], bases[v]);
        uint16_t uv[2];
        std::memcpy(uv, o + 28, 4);
        EXPECT_EQ(uv[0], corners[v][0]);
        EXPECT_EQ(uv[1], corners[v][1]);
    }
    p.rotation = kPi / 2;  // a quarter turn is 64 units
    WriteParticleQuad(p, 0, out);
    // The particle's turn is added to each corner's own angle in a single byte. Past 255 the byte
    // wraps, which is a whole turn: a corner at 224 turned by 64 belongs at 288 - 256 = 32.
    EXPECT_EQ(out[26], static_cast<uint8_t>(160 + 64));
}

TEST(ParticleSystemPoolTest, SixtyFourSlotsThenTheHeap) {
    ParticleManager m(0, 1);
    ParticleSystemPool& pool = ParticleSystemPool::Instance();
    // The pool is shared by the whole process, so the counts below hold only if earlier tests gave
    // their slots back. This test must do the same before it ends.
    ASSERT_EQ(pool.UsedSlots(), 0u);
    const size_t before = 0;
    std::vector<ParticleSystem*> systems;
    for (size_t i = 0; i < ParticleSystemPool::kSlots + 1; ++i) systems.push_back(pool.AcquireFor(&m));
    EXPECT_EQ(pool.UsedSlots(), ParticleSystemPool::kSlots);
    // Systems from the pool and the one from the heap are listed alike by the manager, so an
    // update reaches both kinds.
    EXPECT_EQ(m.systems.size(), ParticleSystemPool::kSlots + 1);
    pool.ReleaseSystem(systems.back());  // the heap one
    EXPECT_EQ(pool.UsedSlots(), ParticleSystemPool::kSlots);
    pool.ReleaseSystem(systems[before + 3]);  // one in the middle of the list
    EXPECT_EQ(pool.UsedSlots(), ParticleSystemPool::kSlots - 1);
    // The freed slot has to be found again: had this system gone to the heap, the count would stay
    // one short of kSlots.
    systems[before + 3] = pool.AcquireFor(&m);
    EXPECT_EQ(pool.UsedSlots(), ParticleSystemPool::kSlots);
    // The heap system at the end of the vector is already released, so the loop stops before it.
    for (size_t i = before; i < ParticleSystemPool::kSlots; ++i) pool.ReleaseSystem(systems[i]);
    EXPECT_EQ(pool.UsedSlots(), 0u);
    EXPECT_TRUE(m.systems.empty()) << "every system left the manager's list";
}

// --- the update on the thread pool ----------------------------------------------

struct World {
    explicit World(int32_t jobs, ThreadPool* pool) : owned(MakeManager({Smoke()})) {
        manager.jobCount = jobs;
        manager.pool = pool;
        // Set after the job count and the pool and before any update. Two worlds built with the
        // same values here start from the same random state, on which the comparison of runs
        // rests.
        manager.SetSeed(1234);
        for (int i = 0; i < 24; ++i) {
            systems.push_back(std::make_unique<ParticleSystem>(&manager));
            const float a[3] = {i * 100.0f, 100, 0}, b[3] = {i * 100.0f, 100, 10},
                        c[3] = {i * 100.0f + 10, 100, 0};
            systems.back()->AddEmitter(&points[i], 0, 0, a, b, c, false, false);
        }
    }
    // Refreshes each emitter before every update, as a model drawn each frame would. Without it a
    // run of more than 50 frames would lose its emitters.
    void Frames(int n) {
        for (int i = 0; i < n; ++i) {
            for (size_t s = 0; s < systems.size(); ++s) {
                const float a[3] = {s * 100.0f, 100, 0}, b[3] = {s * 100.0f, 100, 10},
                            c[3] = {s * 100.0f + 10, 100, 0};
                systems[s]->AddEmitter(&points[s], 0, 0, a, b, c, false, false);
            }
            manager.UpdateAll(0.033);
        }
    }
    std::unique_ptr<ParticleManager> owned;
    ParticleManager& manager = *owned;
    int points[24] = {};
    // Declared last and so destroyed first: the systems hold a pointer to the manager, and their
    // emitters are known by addresses in the points array.
    std::vector<std::unique_ptr<ParticleSystem>> systems;
};

TEST(ParticleUpdateThreadsTest, TasksOnThePoolRepeatARun) {
    ThreadPool pool(4);
    // Both worlds split 24 systems over four jobs on one pool. Which thread takes which job can
    // differ from run to run, so equal results require that the random numbers do not depend on
    // the thread or on the order in which jobs finish.
    World first(4, &pool), second(4, &pool);
    first.Frames(30);
    second.Frames(30);
    size_t total = 0;
    for (size_t s = 0; s < first.systems.size(); ++s) {
        const auto& x = first.systems[s]->emitters[0].particles;
        const auto& y = second.systems[s]->emitters[0].particles;
        ASSERT_EQ(x.size(), y.size()) << "system " << s;
        for (size_t i = 0; i < x.size(); ++i) {
            // The three floats are compared byte for byte, since even a rounding difference would
            // show that the order of work had leaked into the result.
            EXPECT_EQ(std::memcmp(x[i].position, y[i].position, 12), 0)
                << "system " << s << " particle " << i;
            EXPECT_EQ(x[i].packedColour, y[i].packedColour);
        }
        total += x.size();
        EXPECT_EQ(first.systems[s]->particleCount, x.size());
    }
    // 30 frames of 0.033 s make 0.99 s, about 49 particles a system at 50 a second, and none is
    // old enough to die yet. More than 20 each leaves a wide margin and makes sure that the loops
    // above compared something.
    EXPECT_GT(total, 24u * 20u);
}

TEST(ParticleUpdateThreadsTest, TheLastRangeTakesTheRemainder) {
    ThreadPool pool(2);
    World w(5, &pool);  // 24 systems in ranges of 4, the caller takes the last 8
    w.Frames(3);
    for (const auto& s : w.systems) {
        // Three frames must give exactly three updates. A lower count would mean that the
        // remainder was left out, a higher one that two ranges overlapped.
        EXPECT_EQ(s->emitters[0].updateCounter, 3u);
        EXPECT_GT(s->particleCount, 0u);
    }
}

// --- the vertex stream on llvmpipe -------------------------------------------

class ParticleStreamGl : public test::RendererFixture {
protected:
    // Usable only after Open() has made the renderer. The cast is unchecked and relies on the
    // Particles slot of the draw contexts holding this type of stream.
    ParticleVertexStream& Stream() {
        return *static_cast<ParticleVertexStream*>(
            renderer_->drawContexts[int(DrawContextKind::Particles)].get());
    }
    static std::vector<uint8_t> ReadBack(GLenum target, uint32_t name, uint32_t offset, uint32_t bytes) {
        std::vector<uint8_t> out(bytes);
        // For GL_ELEMENT_ARRAY_BUFFER this changes the binding kept by the vertex array that is
        // bound at the time, and the function leaves it at 0. A draw from that vertex array would
        // need its index buffer bound again.
        glBindBuffer(target, name);
        glGetBufferSubData(target, offset, bytes, out.data());
        glBindBuffer(target, 0);
        return out;
    }
};

TEST_F(ParticleStreamGl, TheStartUpMakesTheRingAndTheQuadIndices) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ParticleVertexStream& s = Stream();
    ASSERT_TRUE(s.Live());
    EXPECT_EQ(s.layout.strides[0], 32u) << "position, size, colour, slot and angle, corner";
    ASSERT_EQ(s.ring.buffers.size(), 3u);
    for (const auto& b : s.ring.buffers) {
        // 65532 vertices are 16383 quads of four. The highest vertex number, 65531, fits the
        // 16-bit indices.
        EXPECT_EQ(b->capacity, 65532u * 32u);
        // Rewritten every frame: the dynamic usage, as the ring makes them.
        EXPECT_EQ(b->flags & kGpuBufferDynamic, static_cast<uint32_t>(kGpuBufferDynamic));
        GLint usage = 0, storage = 0, immutable = 0;
        glGetNamedBufferParameteriv(b->name, GL_BUFFER_USAGE, &usage);
        glGetNamedBufferParameteriv(b->name, GL_BUFFER_STORAGE_FLAGS, &storage);
        glGetNamedBufferParameteriv(b->name, GL_BUFFER_IMMUTABLE_STORAGE, &immutable);
        // Buffers with immutable storage have no meaningful usage hint; what lets glBufferSubData
        // rewrite them is the dynamic storage bit. Ordinary buffers are judged by their usage, so
        // the test holds whichever way they were made.
        if (immutable)
            EXPECT_NE(storage & GL_DYNAMIC_STORAGE_BIT, 0);
        else
            EXPECT_EQ(usage, GL_DYNAMIC_DRAW);
    }
    // Six indices for each of the 16383 quads that fit a ring buffer.
    EXPECT_EQ(s.indexBuffer.indexCount, 98298u);
    EXPECT_EQ(s.indexBuffer.indexType, GL_UNSIGNED_SHORT);
    const std::vector<uint8_t> bytes = ReadBack(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer.name, 0, 24);
    uint16_t first[12];
    std::memcpy(first, bytes.data(), 24);
    // A quad is the two triangles (2, 1, 0) and (3, 2, 0), sharing the edge from 0 to 2. The next
    // quad has the same pattern with 4 added.
    const uint16_t expected[12] = {2, 1, 0, 3, 2, 0, 6, 5, 4, 7, 6, 4};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(first[i], expected[i]) << i;
    const std::vector<uint8_t> last =
        ReadBack(GL_ELEMENT_ARRAY_BUFFER, s.indexBuffer.name, (98298 - 6) * 2, 12);
    uint16_t tail[6];
    std::memcpy(tail, last.data(), 12);
    EXPECT_EQ(tail[2], 4 * 16382) << "the last quad's first vertex";
}

TEST_F(ParticleStreamGl, QuadsWrittenReadBackAndTheRingMovesOn) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ParticleVertexStream& s = Stream();
    Particle p;
    p.position[1] = 700.0f;
    p.size = 50.0f;
    p.packedColour = 0x80706050u;
    std::vector<uint8_t> quads(2 * 128);
    WriteParticleQuad(p, 0, quads.data());
    p.position[0] = 5.0f;
    WriteParticleQuad(p, 0x0203, quads.data() + 128);
    // Reserve counts in quads, not in vertices or bytes, and returns the first quad's place in the
    // current buffer. Write takes that same number.
    const int32_t at = s.Reserve(2);
    ASSERT_EQ(at, 0);
    ASSERT_TRUE(s.Write(static_cast<uint32_t>(at), quads.data(), 2));
    EXPECT_EQ(ReadBack(GL_ARRAY_BUFFER, s.ring.buffers[0]->name, 0, 256), quads);
    EXPECT_EQ(s.Reserve(3), 2) << "the next batch follows";
    // Five quads are in use by now, and 5 + 16383 is more than the buffer holds. A batch has to
    // lie in one piece, so it starts from 0.
    EXPECT_EQ(s.Reserve(16383), 0) << "a batch that does not fit starts again at 0";
    // One quad more than a whole buffer can never fit. The -1 has to be checked before the result
    // is cast to unsigned for Write.
    EXPECT_EQ(s.Reserve(16384), -1);
    s.Advance();
    EXPECT_EQ(s.ring.index, 1);
    EXPECT_EQ(s.vertexArrayA.streams[0], s.ring.buffers[1].get()) << "the draws read the new buffer";
    EXPECT_EQ(s.Reserve(1), 0);
    // The ring has three buffers, so from index 1 two more steps lead through 2 back to 0.
    s.Advance();
    s.Advance();
    EXPECT_EQ(s.ring.index, 0);
}

TEST_F(ParticleStreamGl, ALostAndRestoredDeviceGivesAFreshSet) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ParticleVertexStream& s = Stream();
    // Event 0 tells the stream that the device is lost and event 1 that it is back.
    s.OnContextEvent(0);
    EXPECT_FALSE(s.Live());
    EXPECT_EQ(FindVertexLayout(s.layout.Hash()), nullptr) << "the layout leaves the table with the stream";
    EXPECT_TRUE(s.ring.buffers.empty());
    // -1 marks an index buffer that is not made. A release with nothing to free must leave it at
    // that value.
    EXPECT_EQ(s.indexBuffer.indexType, -1);
    s.ReleaseGpuResources();  // again, with nothing made
    EXPECT_EQ(s.indexBuffer.indexType, -1);
    s.OnContextEvent(1);
    ASSERT_TRUE(s.Live());
    EXPECT_EQ(s.ring.buffers.size(), 3u);
    EXPECT_EQ(s.indexBuffer.indexCount, 98298u);
    EXPECT_NE(s.vertexArrayA.name, 0u);
    EXPECT_NE(FindVertexLayout(s.layout.Hash()), nullptr);
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// Particles are drawn after the volumetric fog, so while the fog draws they
// ask for the sun and its shadows themselves; with the fog off (no density)
// the sun follows the light scattering and the shadows stay out.
class ParticleFogGl : public test::RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(64, 48));
        // The caches are made after Open() has brought up a GL context, and the program cache
        // comes after the shader caches it takes its shaders from.
        vertexShaders_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentShaders_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        ShaderObjectCache::SetInstances(vertexShaders_.get(), fragmentShaders_.get());
        programs_ = std::make_unique<ProgramCache>();
        previous_ = ProgramCache::Install(programs_.get());
    }
    void TearDown() override {
        // The parts go in the reverse order of SetUp, the renderer first while the caches it draws
        // with still exist. The shared pointers are reset before the objects behind them are
        // destroyed, so none of them is left dangling.
        renderer_.reset();
        ProgramCache::Install(previous_);
        programs_.reset();
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentShaders_.reset();
        vertexShaders_.reset();
        test::RendererFixture::TearDown();
    }
    std::unique_ptr<ShaderObjectCache> vertexShaders_;
    std::unique_ptr<ShaderObjectCache> fragmentShaders_;
    std::unique_ptr<ProgramCache> programs_;
    ProgramCache* previous_ = nullptr;
};

TEST_F(ParticleFogGl, ParticlesAfterTheFogAskForTheSunAndItsShadows) {
    RenderFeatureSet& features = renderer_->features;
    for (int bit : {kFeatureSunlightDirectLighting, kFeatureSunlightShadows, kFeatureViewportLookupScale,
                    kFeatureVolumetricScattering})
        features.Enable(bit);
    ASSERT_TRUE(features.Enabled(kFeatureVolumetricScattering));
    auto& fog = features.HandlerAs<VolumetricFogEffect>(kFeatureVolumetricScattering);
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    ASSERT_TRUE(system.AddEmitter(&point, 0, 7, kA, kB, kC, false, false));
    RenderList list;
    RenderList::Reset(list);
    Matrix4 view;
    // The camera stands 500 units back and looks straight at (0, 100, 0), the place where each
    // case puts its particle.
    BuildLookAtMatrix(view, Vec3f{0, 100, -500}, Vec3f{0, 100, 0}, Vec3f{0, 1, 0}, 0.0f);
    ViewProjection::Set(list.camera, view, Matrix4::Identity);
    RenderList::Add(list, &renderer_->passes->mainColour);
    struct Case {
        const char* what;
        float density;
        bool scattering;
        bool sun, shadows;
    };
    // The volumetric feature stays enabled in all three cases, so what tells them apart is the
    // density. In the first the light scattering is off, which shows that the fog alone brings in
    // the sun.
    const Case cases[] = {
        {"the fog draws", 100.0f, false, true, true},
        {"no density, no scattering", 0.0f, false, false, false},
        {"no density, light scattering", 0.0f, true, true, false},
    };
    for (const Case& c : cases) {
        const float values[8] = {c.density, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 40.0f};
        for (int i = 0; i < 8; ++i) fog.parameters[i] = FloatTween::Holding(values[i]);
        features.SetFeature(kFeatureLightScattering, c.scattering);
        // One particle is put in by hand with no update run, so there is something to draw and no
        // random number is involved.
        system.emitters[0].particles.assign(1, Particle{});
        Particle& p = system.emitters[0].particles[0];
        p.position[1] = 100.0f;
        p.size = 10.0f;
        p.lifetime = 10.0f;
        RenderQueue queue;
        system.SubmitDraws(queue, *renderer_, list, features);
        const ShaderFeatureBits& requested = system.programs.ForPass(3).requested;
        EXPECT_EQ(requested.Has(kFeatureSunlightDirectLighting), c.sun) << c.what;
        EXPECT_EQ(requested.Has(kFeatureSunlightShadows), c.shadows) << c.what;
    }
}

// HDR scaling follows the renderer's one switch, as the models' draws do.
TEST_F(ParticleFogGl, HdrScalingFollowsTheModelsSwitch) {
    RenderFeatureSet& features = renderer_->features;
    features.Enable(kFeatureHdrScale);
    ASSERT_TRUE(features.Enabled(kFeatureHdrScale));
    Fixture f;
    ParticleSystem system(&f.manager);
    int point = 0;
    ASSERT_TRUE(system.AddEmitter(&point, 0, 7, kA, kB, kC, false, false));
    RenderList list;
    RenderList::Reset(list);
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0, 100, -500}, Vec3f{0, 100, 0}, Vec3f{0, 1, 0}, 0.0f);
    ViewProjection::Set(list.camera, view, Matrix4::Identity);
    RenderList::Add(list, &renderer_->passes->mainColour);
    bool& hdr = ModelDrawSettings::Instance().hdrScale;
    // The switch is shared by the whole process, so its old value is kept and put back at the end.
    // The check in the loop is an EXPECT: a failing ASSERT would return before the restore and
    // leave later tests with a changed setting.
    const bool was = hdr;
    for (const bool on : {false, true}) {
        hdr = on;
        system.emitters[0].particles.assign(1, Particle{});
        Particle& p = system.emitters[0].particles[0];
        p.position[1] = 100.0f;
        p.size = 10.0f;
        p.lifetime = 10.0f;
        RenderQueue queue;
        system.SubmitDraws(queue, *renderer_, list, features);
        // The renderer's HDR feature is enabled in both rounds, so the switch alone decides. The
        // same system draws with it off and then on, so the programs picked in the first round
        // must not be kept for the second.
        EXPECT_EQ(system.programs.ForPass(3).effective.Has(kFeatureHdrScale), on) << on;
    }
    hdr = was;
}

}  // namespace
}  // namespace kel
