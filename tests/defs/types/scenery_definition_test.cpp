// Scenery records from hand-typed bytes: defaults, every opcode, cut records,
// the derived values, weighted model shares and the variant choice.
#include "defs/types/scenery_definition.h"

#include "record_fixture.h"

namespace kel {
namespace {

using types_test::Bytes;
using types_test::DecodeAlone;
using types_test::FakeVariables;
using types_test::RecordFixture;

// The fixture decodes through a real list with the world flag set, so these are the defaults as
// seen after every step that follows decoding.
TEST(SceneryDefinition, AnEmptyRecordHasItsDefaults) {
    RecordFixture f(6, {{0, {0}}});
    SceneryDefinition* s = f.Get<SceneryDefinition>(0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->options.Size(), 6u);
    // The last of the six options is preset, so it does not count as an option of the record's
    // own: interactivity stays 0 below.
    EXPECT_EQ(s->options[5], "Examine");
    EXPECT_EQ(s->accessMode, 2);
    EXPECT_EQ(s->interactionFlag, 1);
    EXPECT_EQ(s->interactivity, 0) << "no shape 10, no options";
    EXPECT_EQ(s->flag188, 0);
    EXPECT_EQ(s->value75, 1) << "derived from access mode 2";
    EXPECT_EQ(s->value28, 64);
    EXPECT_EQ(s->ambient, 64);
    EXPECT_EQ(s->byte196, 5);
    EXPECT_EQ(s->value186, 1);
    EXPECT_EQ(s->value14, 1);
    EXPECT_FLOAT_EQ(s->scale[2], 1.0f);
    EXPECT_TRUE(s->weightedModels.Empty());
    EXPECT_FALSE(s->ExtensionHandle());
    // -1 leaves the choice of variant to the variable; an index set here overrides it.
    EXPECT_EQ(s->fixedVariant, -1);
}

// Opcodes are in decimal, each followed by its operands. Several share a field, so their order
// decides what the test sees: 150 rewrites the option of 30, 79 the byte of 78, and 95 the mode
// set by 81, 93 and 94. Moving an entry can change an expected value.
const Bytes kEveryOpcode = {
    1, 2, 10, 1, 0x00, 0x05, 22, 2, 0x00, 0x06, 0x80, 0x01, 0x00, 0x00,  // shape 10: [5]; shape 22: [6, 65536]
    2, 'O', 'a', 'k', 0,
    14, 2, 15, 3, 18, 19, 1, 21, 22,
    27, 28, 5, 29, 0xFE,
    30, 'C', 0, 34, 'E', 0,
    39, 0x01,
    40, 1, 0, 1, 0, 2, 41, 1, 0, 3, 0, 4, 42, 1, 7,
    44, 0x00, 0x03, 45, 0x00, 0x01,
    62,
    65, 0x01, 0x00, 67, 0x00, 0x40,
    69, 1, 70, 0xFF, 0xFF, 71, 0x00, 0x02, 72, 0x00, 0x03,
    73, 74, 75, 0,
    77, 0x00, 0x07, 0xFF, 0xFF, 0x01, 0x00, 0x0A, 0x7F, 0xFF,  // varpbit 7: [10, -1, -1]
    78, 0x00, 0x09, 4,
    79, 0x00, 0x01, 0x00, 0x02, 5, 2, 0x00, 0x0B, 0x00, 0x0C,
    81, 2, 82, 88, 89, 91,
    93, 0x01, 0x00, 94, 95, 0xFF, 0xF0,
    97, 98, 101, 6, 102, 0x00, 0x0D, 104, 7, 105,
    106, 2, 0x00, 0x0E, 1, 0x00, 0x0F, 3,      // weights 1 and 3
    107, 0x00, 0x10,
    150, 'g', 0,
    160, 1, 0x00, 0x11,
    163, 1, 2, 3, 4,
    164, 0xFF, 0xFF, 166, 0x00, 0x09,
    167, 0x00, 0x12,
    170, 0x40, 171, 0x41,
    173, 0x00, 0x13, 0x00, 0x14,
    178, 8, 179,
    186, 9, 188, 189,
    190, 0x00, 0x15, 195, 0x00, 0x16,
    196, 10, 197, 11, 198, 199, 200,
    201, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,
    249, 1, 1, 0, 0, 2, 'x', 0,
    250, 12, 251, 1, 252, 0x00, 0x01, 0x00, 0x02, 0x03, 0xE8,
    253, 13, 254, 2, 255, 0x00, 0x03, 0x00, 0x04, 0x01, 0xF4,
    0};

TEST(SceneryDefinition, EveryOpcodeStoresItsField) {
    LoadStatus status;
    // Decoded without a list, so no world flag reaches the record: opcode 91 marks it as gated,
    // yet it keeps its options and lists.
    auto s = DecodeAlone<SceneryDefinition>(kEveryOpcode, &status);
    ASSERT_EQ(status, LoadStatus::kReady) << Definition::DecodeError();
    EXPECT_EQ(s->shapes, (std::vector<uint8_t>{10, 22}));
    // Model ids come in two widths: 00 06 is 6, and the set top bit of 80 01 00 00 announces four
    // bytes, 65536.
    EXPECT_EQ(s->modelLists[1], (std::vector<int32_t>{6, 65536}));
    EXPECT_EQ(s->name, "Oak");
    EXPECT_EQ(s->value14, 2);
    EXPECT_EQ(s->value15, 3);
    EXPECT_EQ(s->interactivity, 1);
    EXPECT_EQ(s->flag22, 1);
    // The operand is multiplied by 4: 5 gives 20.
    EXPECT_EQ(s->value28, 20);
    // A signed byte added to the base of 64: 0xFE is -2, which gives 62.
    EXPECT_EQ(s->ambient, 62);
    // Opcodes 30 and 150 both write option 0, and the later "g" replaces "C".
    EXPECT_EQ(s->options[0], "g");
    EXPECT_EQ(s->options[4], "E");
    EXPECT_EQ(s->value39, 5);
    EXPECT_EQ(s->recolourReplace, (std::vector<uint16_t>{2}));
    EXPECT_EQ(s->retextureFind, (std::vector<uint16_t>{3}));
    EXPECT_EQ(s->recolourPalette, (std::vector<uint8_t>{7}));
    // Opcodes 44 and 45 carry bit masks that become lists of the set bits: 3 has bits 0 and 1, and
    // 1 has bit 0.
    EXPECT_EQ(s->recolourSlots, (std::vector<int32_t>{0, 1}));
    EXPECT_EQ(s->retextureSlots, (std::vector<int32_t>{0}));
    EXPECT_EQ(s->flag62, 1);
    // Scales are in 128ths: 256 gives 2.0 and 64 gives 0.5. The middle one has no opcode in this
    // record and keeps its default of 1.0.
    EXPECT_FLOAT_EQ(s->scale[0], 2.0f);
    EXPECT_FLOAT_EQ(s->scale[1], 1.0f);
    EXPECT_FLOAT_EQ(s->scale[2], 0.5f);
    EXPECT_EQ(s->flag69, 1);
    // Offsets are signed and multiplied by 4, and the middle axis also changes sign: -1, 2 and 3
    // become -4, -8 and 12.
    EXPECT_FLOAT_EQ(s->offset[0], -4.0f);
    EXPECT_FLOAT_EQ(s->offset[1], -8.0f);
    EXPECT_FLOAT_EQ(s->offset[2], 12.0f);
    EXPECT_EQ(s->flag73, 1);
    EXPECT_EQ(s->accessMode, 0) << "opcode 74 clears it after decoding";
    EXPECT_EQ(s->interactionFlag, 1);
    EXPECT_EQ(s->value75, 0);
    // In opcode 77 an id of 0xFFFF means that no such variable is used, so the varpbit 7 alone
    // selects here.
    EXPECT_EQ(s->variantVarpbit, 7);
    EXPECT_EQ(s->variantVarp, -1);
    // The count byte is the last index, so 1 announces two entries: 10 and 0x7FFF, which reads as
    // -1. The final -1 is the default, added because opcode 77 carries none.
    EXPECT_EQ(s->variants, (std::vector<int32_t>{10, -1, -1}));
    ASSERT_TRUE(s->ExtensionHandle());
    const SceneryExtension& e = *s->ExtensionHandle();
    EXPECT_EQ(e.value78, 9);
    EXPECT_EQ(e.byte78, 5) << "opcode 79 writes it too";
    EXPECT_EQ(e.values79[0], 1);
    EXPECT_EQ(e.values79[1], 2);
    EXPECT_EQ(e.list79, (std::vector<int32_t>{11, 12}));
    // Four mode opcodes ran; the last, 95, leaves mode 5 and the signed value 0xFFF0 = -16.
    EXPECT_EQ(s->mode, 5);
    EXPECT_EQ(s->modeValue, -16);
    EXPECT_EQ(s->flag82, 1);
    EXPECT_EQ(s->flag88, 0);
    EXPECT_EQ(s->flag89, 0);
    EXPECT_EQ(s->gated, 1);
    EXPECT_EQ(s->flag97 + s->flag98 + s->flag105, 3);
    EXPECT_EQ(s->byte101, 6);
    EXPECT_EQ(s->value102, 13);
    EXPECT_EQ(e.value104, 7);
    ASSERT_EQ(s->weightedModels.Size(), 2u);
    EXPECT_EQ(s->weightedModels[0].id, 14);
    // Weights become shares of 65535, rounded down: 1 of 4 is 16383 and 3 of 4 is 49151.
    EXPECT_EQ(s->weightedModels[0].weight, 16383);
    EXPECT_EQ(s->weightedModels[1].weight, 49151);
    EXPECT_EQ(s->value107, 16);
    EXPECT_EQ(s->list160, (std::vector<int32_t>{17}));
    EXPECT_EQ(s->tint[3], 4);
    EXPECT_FLOAT_EQ(s->triple164[0], -1.0f);
    EXPECT_FLOAT_EQ(s->triple164[2], 9.0f);
    EXPECT_EQ(s->value167, 18);
    EXPECT_EQ(e.values173[0], 19);
    EXPECT_EQ(e.values173[1], 20);
    EXPECT_EQ(e.value178, 8);
    EXPECT_EQ(e.flag179, 1);
    EXPECT_EQ(s->value186, 9);
    EXPECT_EQ(s->flag188, 1);
    EXPECT_EQ(s->flag189, 1);
    // Opcodes 190 to 195 each fill one of six slots. The first use creates all six as -1, so the
    // slots that no opcode names stay -1.
    EXPECT_EQ(s->values190, (std::vector<int32_t>{21, -1, -1, -1, -1, 22}));
    EXPECT_EQ(s->byte196, 10);
    EXPECT_EQ(s->byte197, 11);
    EXPECT_EQ(s->flag198, 1);
    EXPECT_EQ(s->flag199, 0);
    EXPECT_EQ(s->flag200, 1);
    ASSERT_TRUE(s->box);
    // Each operand byte is 64 above its value, so the six read as 1 to 6. The middle axis changes
    // sign as it does for the offset, which turns the lower bound 2 into the upper bound -2.
    EXPECT_FLOAT_EQ(s->box->max[1], -2.0f);
    ASSERT_TRUE(s->Params());
    EXPECT_NE(s->Params()->Find(2), nullptr);
    EXPECT_EQ(e.value250, 12);
    EXPECT_EQ(e.flag251, 1);
    EXPECT_FLOAT_EQ(e.triple252[0], 1.0f);
    // The third number of this triple is in thousandths, unlike the first two: 0x03E8 = 1000 gives
    // 1.0.
    EXPECT_FLOAT_EQ(e.triple252[2], 1.0f);
    EXPECT_EQ(e.value253, 13);
    // The operand was 2, and the flag stays 0: not every nonzero byte sets it.
    EXPECT_EQ(e.flag254, 0);
    EXPECT_FLOAT_EQ(e.triple255[1], 4.0f);
    EXPECT_FLOAT_EQ(e.triple255[2], 0.5f);
}

TEST(SceneryDefinition, ModeOpcodesSetModeAndValue) {
    struct Case {
        Bytes bytes;
        int32_t mode, value;
    };
    // Opcode 81 multiplies its byte by 256, so 3 gives 768. Opcodes 93 and 162 share mode 3 and
    // differ in operand width, two bytes against four: 00 01 00 00 is 65536.
    for (const Case& c : {Case{{21, 0}, 1, 0}, Case{{81, 3, 0}, 2, 768}, Case{{93, 0, 9, 0}, 3, 9},
                          Case{{162, 0, 1, 0, 0, 0}, 3, 65536}, Case{{94, 0}, 4, 0}}) {
        auto s = DecodeAlone<SceneryDefinition>(c.bytes);
        EXPECT_EQ(s->mode, c.mode);
        EXPECT_EQ(s->modeValue, c.value);
    }
}

TEST(SceneryDefinition, ACutRecordFailsAtEveryOperand) {
    types_test::ExpectEveryCutFails<SceneryDefinition>(kEveryOpcode);
}

TEST(SceneryDefinition, DerivedValuesFollowShapesOptionsAndAccess) {
    // One shape 10 with no models is enough to make the record interactive.
    EXPECT_EQ(DecodeAlone<SceneryDefinition>({1, 1, 10, 0, 0})->interactivity, 1);
    // Shape 0 without options does not, and a value186 of 1, the same as the default, leaves
    // flag188 clear.
    auto plain = DecodeAlone<SceneryDefinition>({1, 1, 0, 0, 186, 1, 0});
    EXPECT_EQ(plain->interactivity, 0);
    EXPECT_EQ(plain->flag188, 0);
    // Flag188 can be set without opcode 188: a value186 of 0 raises it.
    EXPECT_EQ(DecodeAlone<SceneryDefinition>({186, 0, 0})->flag188, 1);
    EXPECT_EQ(DecodeAlone<SceneryDefinition>({17, 0})->value75, 0);
    // An option of the record's own also makes it interactive, with no shape at all.
    EXPECT_EQ(DecodeAlone<SceneryDefinition>({32, 'x', 0, 0})->interactivity, 1);
}

TEST(SceneryDefinition, WeightedModelsGuardTheirDivision) {
    // Weights summing to 0 share the range evenly.
    auto zero = DecodeAlone<SceneryDefinition>({106, 2, 0, 1, 0, 0, 2, 0, 0});
    ASSERT_EQ(zero->weightedModels.Size(), 2u);
    // Dividing by the sum would divide by zero here, so each of the two entries gets 65535 / 2 =
    // 32767.
    EXPECT_EQ(zero->weightedModels[0].weight, 32767);
    EXPECT_EQ(zero->weightedModels[1].weight, 32767);
    // 0x7FFF reads as -1, no model, and must not leave an entry that holds an invalid id.
    EXPECT_TRUE(DecodeAlone<SceneryDefinition>({24, 0x7F, 0xFF, 0})->weightedModels.Empty());
    auto one = DecodeAlone<SceneryDefinition>({24, 0, 3, 0});
    ASSERT_EQ(one->weightedModels.Size(), 1u);
    // Opcode 24 names a single model and gives it the fixed weight 100, which is not scaled to
    // 65535.
    EXPECT_EQ(one->weightedModels[0].weight, 100);
    // A second, longer list keeps the first size and writes only what fits.
    auto twice = DecodeAlone<SceneryDefinition>({24, 0, 3, 106, 2, 0, 4, 1, 0, 5, 1, 0});
    ASSERT_EQ(twice->weightedModels.Size(), 1u);
    EXPECT_EQ(twice->weightedModels[0].id, 4);
    // The share is taken over the entries that were kept: 1 of 1 gives 65535, where counting the
    // dropped entry would give 32767.
    EXPECT_EQ(twice->weightedModels[0].weight, 65535);
}

TEST(SceneryDefinition, GatingEmptiesTheOptionsWhenTheWorldFlagIsClear) {
    // Opcode 91 gates the record; option "a" and a one-entry list 160 give the gating something to
    // remove.
    const Bytes gated = {91, 30, 'a', 0, 160, 1, 0, 1, 0};
    RecordFixture off(6, {{1, gated}}, 0);
    SceneryDefinition* s = off.Get<SceneryDefinition>(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->options[0], "");
    // The preset option goes too, so a gated record offers nothing.
    EXPECT_EQ(s->options[5], "");
    EXPECT_TRUE(s->list160.empty());
    RecordFixture on(6, {{1, gated}}, 1);
    EXPECT_EQ(on.Get<SceneryDefinition>(1)->options[5], "Examine");
}

TEST(SceneryDefinition, TheVariantComesFromTheVariableOrTheDefault) {
    // Varp 2 over [20, -1, 21] with default -1 (opcode 77), and [20, 21] then default 22 (opcode 92).
    RecordFixture f(6, {{1, {77, 0xFF, 0xFF, 0, 2, 2, 0, 20, 0x7F, 0xFF, 0, 21, 0}},
                        {2, {92, 0xFF, 0xFF, 0, 2, 0, 22, 1, 0, 20, 0, 21, 0}},
                        {20, {0}}, {21, {0}}, {22, {0}}});
    // Both records are fetched from the list, as a variant is looked up there by id; files 20 to
    // 22 exist so that a chosen id can be decoded.
    SceneryDefinition* one = f.Get<SceneryDefinition>(1);
    SceneryDefinition* two = f.Get<SceneryDefinition>(2);
    ASSERT_NE(one, nullptr);
    ASSERT_NE(two, nullptr);
    SharedRef<Definition> out;
    EXPECT_EQ(one->ResolveVariant(out, nullptr), LoadStatus::kReady);
    EXPECT_EQ(out->Id(), 21) << "no store: the last entry before the -1 default";
    FakeVariables vars;
    vars.varps[2] = 1;
    // Index 1 holds -1, which names no record. The handle still held record 21 from the call
    // above, so finding it empty shows that a failure clears it.
    EXPECT_EQ(one->ResolveVariant(out, &vars), LoadStatus::kFailed);
    EXPECT_FALSE(out);
    // 9 lies past the last entry and selects the default: -1 for the first record, which fails,
    // and 22 for the second.
    vars.varps[2] = 9;
    EXPECT_EQ(one->ResolveVariant(out, &vars), LoadStatus::kFailed) << "the -1 default with a store";
    EXPECT_EQ(two->ResolveVariant(out, &vars), LoadStatus::kReady);
    EXPECT_EQ(out->Id(), 22);
    vars.varps[2] = 0;
    EXPECT_EQ(two->ResolveVariant(out, &vars), LoadStatus::kReady);
    EXPECT_EQ(out->Id(), 20);
    // Varp 2 is still 0 and would choose 20, so getting 21 can come only from the fixed index.
    two->fixedVariant = 1;
    EXPECT_EQ(two->ResolveVariant(out, &vars), LoadStatus::kReady);
    EXPECT_EQ(out->Id(), 21) << "the fixed index wins over the variable";
    SceneryDefinition* plain = f.Get<SceneryDefinition>(20);
    // A record without variants resolves to itself, so callers need no separate case for it.
    EXPECT_EQ(plain->ResolveVariant(out, &vars), LoadStatus::kReady);
    EXPECT_EQ(out.Get(), plain);
}

TEST(SceneryDefinition, AVariantChainThatLoopsIsCut) {
    // The count byte 0 announces one entry, id 1, so this record is its own variant when varp 0 is
    // 0.
    RecordFixture f(6, {{1, {77, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0}}});
    FakeVariables vars;
    vars.varps[0] = 0;
    SharedRef<Definition> out;
    SceneryDefinition* s = f.Get<SceneryDefinition>(1);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->ResolveVariantChain(out, &vars), LoadStatus::kReady) << "a record naming itself ends the chain";
    EXPECT_EQ(out.Get(), s);
    // Records 1 and 2 name each other. Following them would not end, so the chain gives up with a
    // failure instead of returning either one.
    RecordFixture g(6, {{1, {77, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0}}, {2, {77, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0}}});
    EXPECT_EQ(g.Get<SceneryDefinition>(1)->ResolveVariantChain(out, &vars), LoadStatus::kFailed);
}

TEST(SceneryDefinition, AReusedExtensionSlotStartsFromTheDefaults) {
    for (int round = 0; round < 3; ++round) {
        auto set = DecodeAlone<SceneryDefinition>({173, 0, 1, 0, 2, 104, 9, 0});
        EXPECT_EQ(set->ExtensionHandle()->values173[1], 2);
        // The first record has to be freed before the next decode, so that its extension slot can
        // be handed out again with 2 and 9 still in it.
        set.reset();
        // Opcode 179 is there to make the record allocate an extension; an empty record has none
        // to look at.
        auto fresh = DecodeAlone<SceneryDefinition>({179, 0});
        EXPECT_EQ(fresh->ExtensionHandle()->values173[1], 256);
        EXPECT_EQ(fresh->ExtensionHandle()->value104, 255);
    }
}

// The option list keeps six texts inline; a resize drops what lies past the
// new size and every entry it adds starts empty, inline or beyond.
TEST(SceneryOptionVector, ResizeDropsAndAddsEmptyEntries) {
    SceneryOptionVector v;
    v.Resize(6);
    for (size_t i = 0; i < 6; ++i) v[i] = "option " + std::to_string(i);
    // Drops options 3 to 5, whose inline places still exist. After growing again they must read as
    // empty and not bring back the old texts.
    v.Resize(3);
    EXPECT_EQ(v.Size(), 3u);
    // Eight goes past the six inline texts, so this growth covers both kinds of storage.
    v.Resize(8);
    ASSERT_EQ(v.Size(), 8u);
    const std::vector<std::string> expected = {"option 0", "option 1", "option 2", "", "", "", "", ""};
    for (size_t i = 0; i < 8; ++i) EXPECT_EQ(v[i], expected[i]) << i;
    v[7] = "eighth";
    // Entry 7 lies beyond the inline texts; dropping it and adding it again must lose "eighth"
    // there as well.
    v.Resize(7);
    v.Resize(8);
    EXPECT_EQ(v[7], "");
}

}  // namespace
}  // namespace kel
