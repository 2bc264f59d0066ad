// Sequences, sequence masks, movement sets, body kits and spot effects from
// hand-typed bytes: defaults, every opcode, the derived fields and cuts.
#include <gtest/gtest.h>

#include <cmath>

#include "core/memory/shared_block.h"
#include "defs/types/records/animation_set_definition.h"
#include "defs/types/records/body_kit_definition.h"
#include "defs/types/records/sequence_definition.h"
#include "defs/types/records/spot_effect_definition.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::Decoded;
using record_test::ExpectEveryCutFails;

// Opcode 13 sizes the per-frame sound lists, so it must precede the volume and rate opcodes 0x13,
// 0x77, 0x14 and 0x78, which ignore a frame outside those lists. The second opcode of each pair is
// the wide form: 0x77 and 0x78 take a u16 frame index instead of a byte, and 0x70 a u16 count
// instead of the byte after 0x0C.
const Bytes kWholeSequence = {
    0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 0x34, 0x56, 0x00, 0x01, 0x00, 0x12, 0x00, 0x02,  // 2 frames
    0x02, 0x00, 0x01, 0x03, 0x02, 0x05, 0x81, 0x00, 0x05, 0x07, 0x06, 0xFF, 0xFF, 0x07, 0x00, 0x08,
    0x08, 0x09, 0x09, 0x01, 0x0A, 0x01, 0x0B, 0x01,
    0x0C, 0x01, 0x00, 0x05, 0x00, 0x06,                    // secondary frame 6 << 16 | 5
    0x70, 0x00, 0x01, 0x00, 0x07, 0x00, 0x08,              // wide form
    0x0D, 0x00, 0x02, 0x03, 0x01, 0x02, 0x03, 0x00, 0x0A, 0x00, 0x0B, 0x00,  // frame 0: 3 values, frame 1: none
    0x13, 0x00, 0x40, 0x77, 0x00, 0x01, 0x41,              // volumes 64, 65
    0x14, 0x00, 0x00, 0x80, 0x01, 0x00, 0x78, 0x00, 0x01, 0x00, 0x10, 0x00, 0x20,
    0x16, 0x05, 0x17, 0x00, 0x00, 0x18, 0x00, 0x03, 0x19, 0x00, 0x2A,
    0xF9, 0x00, 0x00};

TEST(SequenceDefinition, DefaultsResolveBlendModesToZero) {
    auto s = Decoded<SequenceDefinition>({0x00});
    EXPECT_EQ(s->loopOffset, -1);
    EXPECT_EQ(s->priority, 5);
    EXPECT_EQ(s->loopCount, 99);
    EXPECT_EQ(s->replayMode, 2);
    EXPECT_EQ(s->mainHandPart, -1);
    EXPECT_EQ(s->skeletalAnimationId, -1);
    // Blend modes missing from the file are settled after decoding: 0 without a mask, 2 with a
    // mask that restricts.
    EXPECT_EQ(s->blendModeA, 0);
    EXPECT_EQ(s->blendModeB, 0);
    EXPECT_FALSE(s->frameSounds);
    EXPECT_FALSE(s->mask);
}

TEST(SequenceDefinition, EveryOpcode) {
    auto s = Decoded<SequenceDefinition>(kWholeSequence);
    EXPECT_EQ(s->frameDurations, (std::vector<int32_t>{3, 4}));
    // Frame ids are split in the file: first the low halves of all frames, then the high halves.
    // Frame 0 joins 0x3456 and 0x0012 into 0x123456, whose high half is the 18 here.
    EXPECT_EQ(s->frameIds, (std::vector<uint32_t>{18u << 16 | 0x3456, 2u << 16 | 1}));
    // Derived from the durations: 3 + 4.
    EXPECT_EQ(s->totalDuration, 7);
    EXPECT_EQ(s->loopOffset, 1);
    EXPECT_EQ(s->priority, 7);
    // The part is read unsigned, so 0xFFFF does not turn into the -1 that means unset.
    EXPECT_EQ(s->mainHandPart, 65535);
    EXPECT_EQ(s->offHandPart, 8);
    EXPECT_EQ(s->loopCount, 9);
    EXPECT_EQ(s->blendModeA, 1);  // given, so not resolved
    EXPECT_EQ(s->blendModeB, 1);
    EXPECT_EQ(s->replayMode, 1);
    // The wide opcode 0x70 replaces the list from 0x0C instead of adding to it, so 6 << 16 | 5 is
    // gone.
    EXPECT_EQ(s->secondaryFrameIds, (std::vector<uint32_t>{8u << 16 | 7}));
    ASSERT_TRUE(s->frameSounds);
    const FrameSoundTable& t = *s->frameSounds;
    ASSERT_EQ(t.sounds.size(), 2u);
    // The first sound of a frame takes three bytes and the following ones two: 01 02 03, then 00
    // 0A and 00 0B. A frame with count 0 keeps an empty list, so indexes still match frames.
    EXPECT_EQ(t.sounds[0], (std::vector<uint32_t>{0x010203, 10, 11}));
    EXPECT_TRUE(t.sounds[1].empty());
    EXPECT_EQ(t.volumes, (std::vector<uint8_t>{64, 65}));
    EXPECT_EQ(t.rateMin, (std::vector<int16_t>{128, 16}));
    EXPECT_EQ(t.rateMax, (std::vector<int16_t>{256, 32}));
    EXPECT_EQ(t.soundExtra, 5);
    EXPECT_EQ(s->skeletalAnimationId, 42);
    EXPECT_FALSE(s->mask);  // no mask list to look in
    ASSERT_TRUE(s->Params());
    ExpectEveryCutFails<SequenceDefinition>(kWholeSequence);
}

TEST(SequenceDefinition, SoundIndexesPastTheTableAreIgnored) {
    // Opcode 20 before opcode 13: empty rate lists; an index past them changes nothing.
    auto s = Decoded<SequenceDefinition>({0x14, 0x05, 0x00, 0x01, 0x00, 0x02, 0x13, 0x09, 0x01, 0x00});
    // The table comes into being with the first sound opcode, even when no frame list exists, so a
    // non-null table does not promise any entries.
    ASSERT_TRUE(s->frameSounds);
    EXPECT_TRUE(s->frameSounds->rateMin.empty());
    EXPECT_TRUE(s->frameSounds->volumes.empty());
}

TEST(SequenceDefinition, MaskThatRestrictsResolvesBlendModesToTwo) {
    SequenceDefinition s(nullptr, 1);
    SequenceMaskDefinition* held = nullptr;
    {
        SharedRef<SequenceMaskDefinition> made = MakeShared<SequenceMaskDefinition>(nullptr, 3);
        // made is moved from on the next line, so the raw pointer is taken first. It stays valid
        // because s.mask keeps the object alive.
        held = made.Get();
        s.mask = SharedRef<Definition>(std::move(made));
    }
    ByteBuffer in = record_test::BufferOf({0x02, 0x01, 0x07, 0x00});
    // Part 7 goes into the same object that s.mask holds. This must happen before FinishDecode,
    // which asks the mask whether it restricts.
    ASSERT_EQ(held->Decode(in), LoadStatus::kReady);
    // Called directly because s itself is not read from bytes; its blend modes are still unset and
    // so open to being resolved.
    s.FinishDecode();
    EXPECT_EQ(s.blendModeA, 2);
    EXPECT_EQ(s.blendModeB, 2);
}

TEST(SequenceMaskDefinition, PartsAndWeights) {
    auto d = Decoded<SequenceMaskDefinition>({0x00});
    EXPECT_TRUE(d->parts.empty());
    EXPECT_TRUE(d->weights.empty());
    EXPECT_FALSE(d->Restricts());
    // Mask parts 7 and 399 (a two-byte smart), and 400 past the end; weights base 255 with part 7 at 0.
    const Bytes whole = {0x02, 0x03, 0x07, 0x81, 0x8F, 0x81, 0x90, 0x03, 0xFF, 0x01, 0x07, 0x00, 0x00};
    auto m = Decoded<SequenceMaskDefinition>(whole);
    // Small parts take one byte and larger ones two, with 0x8000 added: 0x818F is 399, the last
    // valid index. 0x8190 is 400, which is consumed but dropped, and the array does not grow for
    // it.
    ASSERT_EQ(m->parts.size(), 400u);
    EXPECT_EQ(m->parts[7], 1);
    EXPECT_EQ(m->parts[399], 1);
    EXPECT_EQ(m->parts[8], 0);
    EXPECT_TRUE(m->hasParts);
    ASSERT_EQ(m->weights.size(), 400u);
    // The base byte fills the whole array first, then the listed parts overwrite their own slots,
    // so part 7 differs from its neighbours.
    EXPECT_FLOAT_EQ(m->weights[0], 1.0f);
    EXPECT_FLOAT_EQ(m->weights[7], 0.0f);
    ExpectEveryCutFails<SequenceMaskDefinition>(whole);
}

TEST(AnimationSetDefinition, EveryOpcode) {
    auto d = Decoded<AnimationSetDefinition>({0x00});
    EXPECT_EQ(d->stand, -1);
    EXPECT_EQ(d->walk, -1);
    EXPECT_EQ(d->extraValue, -1);
    EXPECT_TRUE(d->setFlag);
    Bytes whole = {0x01, 0x00, 0x01, 0x00, 0x02};
    // Opcodes 2-9 and 38-51 each set one big smart: the value is the opcode.
    for (uint8_t op : {2, 3, 4, 5, 6, 7, 8, 9, 38, 39, 40, 41, 42, 43, 44, 46, 47, 48, 49, 50, 51})
        whole.insert(whole.end(), {op, 0x00, op});
    whole.insert(whole.end(), {0x1A, 0xFF, 0x01, 0x1B, 0x01, 0xAA, 0xBB, 0x1C, 0x02, 0x01, 0x02, 0x1D, 0x01,
                               0x1E, 0x01, 0x02, 0x1F, 0x01, 0x20, 0x01, 0x02, 0x21, 0x01, 0x02, 0x22, 0x01,
                               0x23, 0x01, 0x02, 0x24, 0x01, 0x02, 0x25, 0x01, 0x2D, 0x01, 0x00,
                               0x34, 0x02, 0x00, 0x0A, 0x01, 0x00, 0x0B, 0x03, 0x34, 0x01, 0x00, 0x0C, 0x02,
                               0x35, 0x36, 0x02, 0x03, 0x37, 0x01, 0x02, 0x03,
                               0x38, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x00});
    auto s = Decoded<AnimationSetDefinition>(whole);
    EXPECT_EQ(s->stand, 1);
    EXPECT_EQ(s->walk, 2);
    EXPECT_EQ(s->slow, 2);
    EXPECT_EQ(s->slowSideB, 5);
    EXPECT_EQ(s->runSideB, 9);
    EXPECT_EQ(s->turnInPlaceA, 38);
    EXPECT_EQ(s->walkSideB, 42);
    EXPECT_EQ(s->extraAnimB, 44);
    EXPECT_EQ(s->slowTurnA, 46);
    EXPECT_EQ(s->runTurnB, 49);
    EXPECT_EQ(s->walkTurnB, 51);
    // Bytes of these pairs are multiplied by 4 on reading: 255 gives 1020 and 1 gives 4, so the
    // fields need more than a byte. Opcode 0x36 scales the same way, 2 and 3 becoming 8 and 12.
    EXPECT_EQ(s->pairA1, 1020);
    EXPECT_EQ(s->pairA2, 4);
    EXPECT_EQ(s->extraValue, 256);
    EXPECT_EQ(s->idleIds, (std::vector<int32_t>{12}));  // the second list
    EXPECT_EQ(s->idleTotalWeight, 6);                  // 1 + 3, then + 2
    EXPECT_FALSE(s->setFlag);
    EXPECT_EQ(s->pairB1, 8);
    EXPECT_EQ(s->pairB2, 12);
    ExpectEveryCutFails<AnimationSetDefinition>(whole);
}

TEST(AnimationSetDefinition, IdleDrawWalksTheWeights) {
    auto s = Decoded<AnimationSetDefinition>({0x34, 0x02, 0x00, 0x0A, 0x01, 0x00, 0x0B, 0x03, 0x00});
    // With weights 1 and 3 the draws run from 0 to 3. Draw 0 falls in the first weight and gives
    // 10; draws 1 to 3 use up that 1 and land in the second, giving 11. A draw must stay below the
    // total.
    EXPECT_EQ(s->idleTotalWeight, 4);
    EXPECT_EQ(s->IdleFor(0), 10);
    EXPECT_EQ(s->IdleFor(1), 11);
    EXPECT_EQ(s->IdleFor(3), 11);
}

TEST(BodyKitDefinition, EveryOpcodeAndMaskTables) {
    auto d = Decoded<BodyKitDefinition>({0x00});
    EXPECT_EQ(d->bodyPart, -1);
    EXPECT_EQ(d->headModels[4], -1);
    // Models use the id form of two or four bytes: 00 05 is 5 and 80 01 00 00 is 65536. Both swap
    // opcodes store a count and then find and replace in turn.
    const Bytes whole = {0x01, 0x04, 0x02, 0x02, 0x00, 0x05, 0x80, 0x01, 0x00, 0x00, 0x03,
                         0x28, 0x01, 0x00, 0x01, 0x00, 0x02, 0x29, 0x01, 0x00, 0x03, 0x00, 0x04,
                         0x2C, 0x00, 0x05, 0x2D, 0x80, 0x00, 0x3C, 0x00, 0x09, 0x40, 0x7F, 0xFF, 0x00};
    auto k = Decoded<BodyKitDefinition>(whole);
    EXPECT_EQ(k->bodyPart, 4);
    EXPECT_EQ(k->models, (std::vector<int32_t>{5, 65536}));
    EXPECT_TRUE(k->kitFlag);
    EXPECT_EQ(k->recolourFind, (std::vector<uint16_t>{1}));
    EXPECT_EQ(k->recolourReplace, (std::vector<uint16_t>{2}));
    EXPECT_EQ(k->retextureFind, (std::vector<uint16_t>{3}));
    EXPECT_EQ(k->retextureReplace, (std::vector<uint16_t>{4}));
    // Each set bit of the mask gets the next running number and each clear bit below the highest
    // set one gets -1. 0x0005 has bits 0 and 2 set, giving 0, -1, 1.
    EXPECT_EQ(k->recolourSlots, (std::vector<int32_t>{0, -1, 1}));
    // In 0x8000 only bit 15 is set: the table must reach that far, yet the bit is the first one
    // set and so gets 0.
    EXPECT_EQ(k->retextureSlots.size(), 16u);
    EXPECT_EQ(k->retextureSlots[15], 0);
    EXPECT_EQ(k->headModels[0], 9);
    // Opcodes 60 to 64 pick the head model by opcode - 60. Slot 4 was written with 0x7FFF, which
    // reads as -1, while slot 1 was not written at all.
    EXPECT_EQ(k->headModels[4], -1);
    EXPECT_EQ(k->headModels[1], -1);
    ExpectEveryCutFails<BodyKitDefinition>(whole);
    EXPECT_EQ(BodyKitDefinition::MaskTable(1), (std::vector<int32_t>{0}));
    EXPECT_TRUE(BodyKitDefinition::MaskTable(0).empty());
    std::vector<int32_t> all(16);
    for (int i = 0; i < 16; ++i) all[i] = i;
    // With all 16 bits set there are no gaps, so each position maps to itself.
    EXPECT_EQ(BodyKitDefinition::MaskTable(0xFFFF), all);
    // A second opcode 44 rebuilds the table; 0 empties it.
    EXPECT_TRUE(Decoded<BodyKitDefinition>({0x2C, 0x00, 0x05, 0x2C, 0x00, 0x00, 0x00})->recolourSlots.empty());
}

TEST(SpotEffectDefinition, EveryOpcode) {
    auto d = Decoded<SpotEffectDefinition>({0x00});
    EXPECT_EQ(d->model, -1);
    EXPECT_EQ(d->animation, -1);
    EXPECT_EQ(d->lightness, 64);
    EXPECT_TRUE(d->opcode46Flag);
    EXPECT_FALSE(d->Scaled());
    const Bytes whole = {0x01, 0x00, 0x07, 0x02, 0x00, 0x08, 0x04, 0x01, 0x00, 0x05, 0x00, 0x40,
                         0x06, 0x00, 0xB4, 0x07, 0xC0, 0x08, 0x01, 0x09, 0x0A,
                         0x0F, 0x00, 0x05, 0x10, 0x00, 0x00, 0x00, 0x06,
                         0x28, 0x02, 0xA1, 0xA2, 0xB1, 0xB2, 0xC1, 0xC2, 0xD1, 0xD2,
                         0x29, 0x01, 0x00, 0x01, 0x00, 0x02, 0x2C, 0x00, 0x00, 0x2D, 0x00, 0x00, 0x2E, 0x00};
    auto s = Decoded<SpotEffectDefinition>(whole);
    EXPECT_EQ(s->model, 7);
    EXPECT_EQ(s->animation, 8);
    // Scales are stored in 128ths: 0x0100 is 256 / 128 = 2 and 0x0040 is 64 / 128 = 0.5. Both are
    // exact in binary, so plain equality works.
    EXPECT_EQ(s->scaleHorizontal, 2.0f);
    EXPECT_EQ(s->scaleVertical, 0.5f);
    // The file holds degrees and the field radians: 0x00B4 is 180, hence pi, compared with a
    // tolerance because it is rounded.
    EXPECT_FLOAT_EQ(s->rotation, 3.1415927f);
    // Lightness is a signed byte plus 64: 0xC0 is -64 and gives 0. The 0x3F case below gives 63 +
    // 64 = 127.
    EXPECT_EQ(s->lightness, 0);
    EXPECT_TRUE(s->restartOnRepeat);
    EXPECT_EQ(s->overrideKind, 3);
    // Opcodes 9, 15 and 16 all write the override value and the last one wins: 15 stores 5, then
    // 16 stores the four-byte 6.
    EXPECT_EQ(s->overrideValue, 6);
    // Pairs are interleaved as find, replace, find, replace, so A1A2 goes with B1B2 and C1C2 with
    // D1D2.
    EXPECT_EQ(s->recolourFind, (std::vector<uint16_t>{0xA1A2, 0xC1C2}));
    EXPECT_EQ(s->recolourReplace, (std::vector<uint16_t>{0xB1B2, 0xD1D2}));
    EXPECT_EQ(s->retextureFind, (std::vector<uint16_t>{1}));
    EXPECT_FALSE(s->opcode46Flag);
    EXPECT_TRUE(s->Scaled());
    ExpectEveryCutFails<SpotEffectDefinition>(whole);
    EXPECT_EQ(Decoded<SpotEffectDefinition>({0x07, 0x3F, 0x00})->lightness, 127);
    auto o = Decoded<SpotEffectDefinition>({0x09, 0x0F, 0x00, 0x05, 0x00});
    EXPECT_EQ(o->overrideValue, 5);
    // Opcode 9 has no operand and brings its own value, which a later opcode 15 can replace, as
    // the case above shows.
    EXPECT_EQ(Decoded<SpotEffectDefinition>({0x09, 0x00})->overrideValue, 0x2020);
}

}  // namespace
}  // namespace kel
