// The values a definition keeps for every opcode its file leaves out: each
// class made the way the back-ends make it (its pool, or the thread block
// pools) from a file of just the closing 0, in a slot that another object of
// the class held and had decoded before (with MYR_POOL_PASSTHROUGH every
// object is a heap block of its own).
#include <gtest/gtest.h>

#include "defs/registry/pools/definition_pool.h"
#include "defs/types/param_definition.h"
#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/db_definitions.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/small_definitions.h"
#include "defs/types/records/spot_effect_definition.h"
#include "defs/types/records/world_area_definition.h"
#include "defs/types/type1_definition.h"
#include "defs/types/var_definitions.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::BufferOf;

// Makes one T with id 7 from its pool, decodes `bytes` into it and runs FinishDecode, in that
// order. EmptyAfter calls this twice to get a used slot back, and the tests that do not check slot
// reuse call it directly with a file of just the closing 0.
template <typename T>
SharedRef<Definition> MadeFrom(const Bytes& bytes) {
    SharedRef<Definition> d = DefinitionPool<T>::Allocate(nullptr, 7);
    EXPECT_TRUE(d);
    // EXPECT_TRUE records a failure and carries on, and the fatal ASSERT forms cannot be used in a
    // function that returns a value. This return keeps the Decode call below from going through an
    // empty handle.
    if (!d) return d;
    ByteBuffer in = BufferOf(bytes);
    // A decode that is not kReady is reported here together with its error text, but the object is
    // still finished and returned, so the caller's field checks run as well.
    EXPECT_EQ(d->Decode(in), LoadStatus::kReady) << Definition::DecodeError();
    d->FinishDecode();
    return d;
}

// A definition of a file with only its closing 0, made after another object
// of the class decoded `earlier` and was let go, so that a pool hands the
// same slot out again.
template <typename T>
SharedRef<Definition> EmptyAfter(const Bytes& earlier) {
    SharedRef<Definition> first = MadeFrom<T>(earlier);
    // Kept for its address alone. After the Reset below, the pointer is compared with the new
    // block and not followed. The comparison is compiled out under MYR_POOL_PASSTHROUGH, which
    // would leave the variable unused.
    [[maybe_unused]] const ControlBlock* slot = first.Block();
    // The first object has to go before the second is made. While `first` still held its slot, the
    // pool would have to hand out a different one, and the empty record would not meet the values
    // left by `earlier`.
    first.Reset();
    SharedRef<Definition> again = MadeFrom<T>({0x00});
#if !MYR_POOL_PASSTHROUGH
    // The slot given back last is the next one handed out.
    EXPECT_EQ(again.Block(), slot) << "the empty record is not in the earlier one's slot";
#endif
    return again;
}

// The reference points into the object that `d` keeps alive, so it must not outlive the handle.
// That is why the tests name their handle before they call As. The handle has to hold a T.
template <typename T>
const T& As(const SharedRef<Definition>& d) {
    return *DefinitionAs<T>(d);
}

// refId -1, scale 1.0 and the two true flags are not zero, so clearing the slot's memory would not
// be enough to pass: the defaults have to be set for each new object. 1.0f is an exact float
// value, so EXPECT_EQ is enough.
TEST(ClassDefaults, Type1) {
    const SharedRef<Definition> h = EmptyAfter<Type1Definition>({0x02, 0x00, 0x05, 0x03, 0x01, 0x00, 0x04, 0x00});
    const auto& d = As<Type1Definition>(h);
    EXPECT_EQ(d.legacyValue, 0);
    EXPECT_EQ(d.refId, -1);
    EXPECT_EQ(d.scale, 1.0f);
    EXPECT_TRUE(d.primaryFlag);
    EXPECT_TRUE(d.secondaryFlag);
}

// The lists matter most here. If the slot kept its old vectors, or a decode appended to what was
// left in them, the empty record would show models or recolour pairs of the earlier one.
TEST(ClassDefaults, BodyKit) {
    const SharedRef<Definition> h =
        EmptyAfter<BodyKitDefinition>({0x01, 0x03, 0x03, 0x3C, 0x00, 0x09, 0x02, 0x01, 0x00, 0x04, 0x00});
    const auto& d = As<BodyKitDefinition>(h);
    EXPECT_EQ(d.bodyPart, -1);
    // The whole array is compared, so one entry left at another value fails even when the other
    // four are -1.
    EXPECT_EQ(d.headModels, (std::array<int32_t, 5>{-1, -1, -1, -1, -1}));
    EXPECT_FALSE(d.kitFlag);
    EXPECT_TRUE(d.models.empty());
    EXPECT_TRUE(d.recolourFind.empty() && d.recolourReplace.empty());
    EXPECT_TRUE(d.retextureFind.empty() && d.retextureReplace.empty());
    EXPECT_TRUE(d.recolourSlots.empty() && d.retextureSlots.empty());
}

// Uses MadeFrom alone, so this checks the defaults without a slot that was used before.
TEST(ClassDefaults, Inventory) {
    const SharedRef<Definition> h = MadeFrom<InventoryDefinition>({0x00});
    const auto& d = As<InventoryDefinition>(h);
    EXPECT_EQ(d.size, 0);
    EXPECT_EQ(d.stockCount, 0);
    EXPECT_EQ(d.StockOf(0), 0);
    // With no stock, a lookup by the largest 16-bit id must answer 0 just as id 0 does, so callers
    // need not check stockCount before they ask.
    EXPECT_EQ(d.StockOf(0xFFFF), 0);
}

// gated is compared with the number 1, and its default is on. A record with only the closing 0
// therefore differs from zeroed memory in this one field of the three checked.
TEST(ClassDefaults, Param) {
    const SharedRef<Definition> h = EmptyAfter<ParamDefinition>({0x02, 0x00, 0x00, 0x00, 0x09, 0x04, 0x00});
    const auto& d = As<ParamDefinition>(h);
    EXPECT_EQ(d.defaultInt, 0);
    EXPECT_EQ(d.defaultString.Length(), 0u);
    EXPECT_EQ(d.gated, 1);
}

// Mixes defaults that zeroed memory would give (rotation, overrideKind, restartOnRepeat) with ones
// it would not: both scales are 1.0, lightness is 64, animation is -1 and opcode46Flag is true.
// The earlier file has 0x2E, which is 46, just before its closing 0, and the flag must still read
// true for the next object.
TEST(ClassDefaults, SpotEffect) {
    const SharedRef<Definition> h =
        EmptyAfter<SpotEffectDefinition>({0x02, 0x00, 0x05, 0x04, 0x01, 0x00, 0x07, 0x10, 0x0A, 0x2E, 0x00});
    const auto& d = As<SpotEffectDefinition>(h);
    EXPECT_EQ(d.animation, -1);
    EXPECT_EQ(d.scaleHorizontal, 1.0f);
    EXPECT_EQ(d.scaleVertical, 1.0f);
    EXPECT_EQ(d.rotation, 0.0f);
    EXPECT_EQ(d.lightness, 64);
    EXPECT_FALSE(d.restartOnRepeat);
    EXPECT_TRUE(d.opcode46Flag);
    EXPECT_EQ(d.overrideKind, 0);
    EXPECT_TRUE(d.recolourFind.empty() && d.retextureFind.empty());
}

// Of the five single numbers, opcode4Value is the one that starts at 0. The other four start at
// -1, so a change that gives them all one default fails here.
TEST(ClassDefaults, Environment) {
    const SharedRef<Definition> h = EmptyAfter<EnvironmentDefinition>({0x01, 0x00, 0x02, 0x03, 0x04, 0x04, 0x05, 0x00});
    const auto& d = As<EnvironmentDefinition>(h);
    EXPECT_EQ(d.opcode1Value, -1);
    EXPECT_TRUE(d.opcode2Values.empty());
    EXPECT_EQ(d.opcode3Value, -1);
    EXPECT_EQ(d.opcode4Value, 0);
    EXPECT_EQ(d.model, -1);
    EXPECT_EQ(d.secondModel, -1);
}

// speed and amplitude start at 2048 while waveform and base start at 0. An object that skipped its
// initial values and kept the slot's contents, or had them zeroed, would miss the 2048s.
TEST(ClassDefaults, LightPattern) {
    const SharedRef<Definition> h =
        EmptyAfter<LightPatternDefinition>({0x01, 0x02, 0x02, 0x00, 0x10, 0x03, 0x00, 0x20, 0x04, 0x00, 0x30, 0x00});
    const auto& d = As<LightPatternDefinition>(h);
    EXPECT_EQ(d.waveform, 0);
    EXPECT_EQ(d.speed, 2048);
    EXPECT_EQ(d.amplitude, 2048);
    EXPECT_EQ(d.base, 0);
}

TEST(ClassDefaults, AnimationSet) {
    const SharedRef<Definition> h =
        EmptyAfter<AnimationSetDefinition>({0x01, 0x00, 0x01, 0x00, 0x02, 0x35, 0x1A, 0x01, 0x02, 0x00});
    const auto& d = As<AnimationSetDefinition>(h);
    // Opcode 1's two values, then one value for each of opcodes 2-9 and 38-51.
    const int32_t none[] = {d.stand,       d.walk,        d.slow,        d.slowBack,   d.slowSideA,
                            d.slowSideB,   d.run,         d.runBack,     d.runSideA,   d.runSideB,
                            d.turnInPlaceA, d.turnInPlaceB, d.walkBack,  d.walkSideA,  d.walkSideB,
                            d.extraAnimA,  d.extraAnimB,  d.extraValue,  d.slowTurnA,  d.slowTurnB,
                            d.runTurnA,    d.runTurnB,    d.walkTurnA,   d.walkTurnB};
    // The index in the message is the place in the array above, from 0 to 23, and not an opcode.
    // The array has 24 values: two for opcode 1, eight for opcodes 2-9 and fourteen for 38-51. A
    // new animation field has to be added there to be checked.
    for (size_t i = 0; i < std::size(none); ++i) EXPECT_EQ(none[i], -1) << "value " << i;
    // The two pairs start at 0, unlike the animations above, so they cannot join the `none` array.
    EXPECT_EQ(d.pairA1, 0);
    EXPECT_EQ(d.pairA2, 0);
    EXPECT_EQ(d.pairB1, 0);
    EXPECT_EQ(d.pairB2, 0);
    EXPECT_TRUE(d.setFlag);
    EXPECT_TRUE(d.idleIds.empty() && d.idleWeights.empty());
    // The total has to agree with the empty weight list. A sum carried over from an earlier object
    // would no longer match the weights held.
    EXPECT_EQ(d.idleTotalWeight, 0);
}

// All three defaults here are zero or false, so it is the earlier record in the slot that gives
// this test its force: a value left behind would show.
TEST(ClassDefaults, MapMarker) {
    const SharedRef<Definition> h = EmptyAfter<MapMarkerDefinition>({0x03, 0x05, 0x00});
    const auto& d = As<MapMarkerDefinition>(h);
    EXPECT_EQ(d.rgb, 0);
    EXPECT_FALSE(d.sizeToScenery);
    EXPECT_FALSE(d.flag5);
}

// The row and the table are separate objects, each made once with no earlier one. An empty file
// must leave both of a table's containers and both of a row's with nothing in them.
TEST(ClassDefaults, DbTableAndRow) {
    const SharedRef<Definition> table = MadeFrom<DbTableDefinition>({0x00});
    EXPECT_TRUE(As<DbTableDefinition>(table).columns.Empty());
    EXPECT_TRUE(As<DbTableDefinition>(table).defaults.Empty());
    const SharedRef<Definition> row = MadeFrom<DbRowDefinition>({0x00});
    EXPECT_TRUE(As<DbRowDefinition>(row).values.Empty());
    EXPECT_TRUE(As<DbRowDefinition>(row).columnTypes.Empty());
}

TEST(ClassDefaults, ActorLabel) {
    const SharedRef<Definition> h = EmptyAfter<ActorLabelDefinition>(
        {0x01, 0x00, 0x01, 0x02, 0x01, 0x02, 0x03, 0x09, 0x00, 0x09, 0x0B, 0x0C, 0x05, 0x13, 0x00, 0x04, 0x00});
    const auto& d = As<ActorLabelDefinition>(h);
    EXPECT_EQ(d.sprite1, -1);
    // The default colour is 16777215, or 0xFFFFFF, so the number alone cannot tell a label with no
    // colour from one that was given exactly that value. hasColour carries the difference.
    EXPECT_FALSE(d.hasColour);
    EXPECT_EQ(d.colour, 16777215u);
    // The four sprites share one check, so a failure shows the wrong value but not which sprite
    // had it.
    for (int32_t s : {d.sprite3, d.sprite4, d.sprite5, d.sprite6}) EXPECT_EQ(s, -1);
    EXPECT_EQ(d.offset7, 0);
    EXPECT_TRUE(d.text.empty());
    EXPECT_EQ(d.setting9, 70);
    EXPECT_EQ(d.offset10, 0);
    EXPECT_EQ(d.setting14, -1);
    EXPECT_EQ(d.setting12, -1);
    EXPECT_EQ(d.offset13, 0);
    EXPECT_EQ(d.offset16a, 0);
    EXPECT_EQ(d.offset16b, 0);
    EXPECT_EQ(d.variantBit, -1);
    // Both variant sources start at -1 and the list below is empty, so an empty record has neither
    // a selector nor anything to select.
    EXPECT_EQ(d.variantVar, -1);
    EXPECT_TRUE(d.variants.empty());
    EXPECT_EQ(d.setting19, 1);
    EXPECT_EQ(d.setting20, 1);
}

// Defaults differ between neighbouring fields: order and setting3 are 255, setting5 is 70,
// setting11 and the sprites are -1. None of the values checked here is 0, so a zeroed object would
// fail every line.
TEST(ClassDefaults, ActorOverlay) {
    const SharedRef<Definition> h =
        EmptyAfter<ActorOverlayDefinition>({0x02, 0x01, 0x03, 0x02, 0x04, 0x05, 0x00, 0x01, 0x07, 0x00, 0x03, 0x00});
    const auto& d = As<ActorOverlayDefinition>(h);
    EXPECT_EQ(d.order, 255);
    EXPECT_EQ(d.setting3, 255);
    EXPECT_EQ(d.setting11, -1);
    EXPECT_EQ(d.setting5, 70);
    for (int32_t s : {d.spriteA, d.spriteB, d.spriteC, d.spriteD, d.spriteE, d.spriteF}) EXPECT_EQ(s, -1);
    EXPECT_EQ(d.constantOne, 1);
}

TEST(ClassDefaults, VarBitSequenceMaskWorldAreaAndParamSet) {
    // The handle here is a temporary. It lives until the end of the full expression, which is long
    // enough because baseVar is read inside that same expression. A reference kept for the next
    // line would dangle, so the checks that need several fields name their handle.
    EXPECT_FALSE(As<VarpBitDefinition>(MadeFrom<VarpBitDefinition>({0x00})).baseVar);
    const SharedRef<Definition> mask = MadeFrom<SequenceMaskDefinition>({0x00});
    EXPECT_TRUE(As<SequenceMaskDefinition>(mask).parts.empty());
    EXPECT_TRUE(As<SequenceMaskDefinition>(mask).weights.empty());
    // Restricts must be false when both lists are empty: a mask that names no parts holds nothing
    // back.
    EXPECT_FALSE(As<SequenceMaskDefinition>(mask).Restricts());
    const SharedRef<Definition> area = MadeFrom<WorldAreaDefinition>({0x00});
    EXPECT_EQ(As<WorldAreaDefinition>(area).key, 0u);
    EXPECT_TRUE(As<WorldAreaDefinition>(area).tileValues.empty());
    EXPECT_TRUE(As<WorldAreaDefinition>(area).tileLinks.empty());
    EXPECT_TRUE(As<WorldAreaDefinition>(area).mapSquares.empty());
    // Params is reached through the base Definition handle, so no As cast is needed.
    EXPECT_FALSE(MadeFrom<ParamSetDefinition>({0x00})->Params());
}

}  // namespace
}  // namespace kel
