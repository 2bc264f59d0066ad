// NPC records from hand-typed bytes: defaults, every opcode, cut records,
// the part offset guard and the variant choice with its chain bound.
#include "defs/types/npc_definition.h"

#include "record_fixture.h"

namespace kel {
namespace {

using types_test::Bytes;
using types_test::DecodeAlone;
using types_test::FakeVariables;
using types_test::ListOf;
using types_test::RecordFixture;

// Record 0 holds only the zero byte that ends a record, so the values checked here are the ones a
// definition has when no opcode has touched it.
TEST(NpcDefinition, AnEmptyRecordHasItsDefaults) {
    RecordFixture f(9, {{0, {0}}});
    NpcDefinition* npc = f.Get<NpcDefinition>(0);
    ASSERT_NE(npc, nullptr);
    EXPECT_EQ(npc->Option(5), "Examine");
    EXPECT_EQ(npc->Option(0), "");
    EXPECT_FLOAT_EQ(npc->scale[1], 1.0f);
    EXPECT_EQ(npc->ambient, 64);
    EXPECT_EQ(npc->value103, 32);
    EXPECT_EQ(npc->value140, 255);
    EXPECT_EQ(npc->values164, (std::array<int32_t, 2>{256, 256}));
    EXPECT_EQ(npc->token128, 1);
    EXPECT_FLOAT_EQ(npc->value125, 3.1415927f);
    EXPECT_EQ(npc->value12, 1);
    EXPECT_EQ(npc->variantVarp, -1);
    EXPECT_EQ(npc->flag178, 1);
    EXPECT_EQ(npc->ids134, (std::array<int32_t, 4>{-1, -1, -1, -1}));
    EXPECT_FALSE(npc->box);
    EXPECT_FALSE(npc->values170);
    EXPECT_EQ(npc->flag158, 0) << "decided after decoding: the list has no home game record";
}

// One record shared by two tests: one checks the decoded fields, the other cuts it short. Each
// opcode is followed by its operands, multi-byte numbers have the high byte first, and the final 0
// ends the record. Some opcodes, such as 93, 99 and 141, have no operands and act by being
// present. A byte changed here needs the matching expectation changed in
// EveryOpcodeStoresItsField.
const Bytes kEveryOpcode = {
    1, 2, 0x00, 0x05, 0x80, 0x01, 0x00, 0x00,  // models 5, 65536
    2, 'G', 'u', 'y', 0,
    12, 3,
    30, 'T', 0, 34, 'Z', 0,
    39, 0xFE,                                   // -10
    40, 1, 0x00, 0x01, 0x00, 0x02,
    41, 1, 0x00, 0x03, 0x00, 0x04,
    42, 1, 0x09,
    44, 0x00, 0x05,                             // 0, -1, 1
    45, 0x00, 0x02,                             // -1, 0
    60, 1, 0x00, 0x07,
    93, 95, 0x00, 0x21,
    97, 0x01, 0x00,                             // x and z 2.0
    98, 0x00, 0x40,                             // y 0.5
    99, 100, 0x06,                              // ambient 70
    102, 0x05, 0x00, 0x08, 0x00, 0x00, 0x09, 0x03,  // icons (8, -1), -, (9, 2)
    103, 0x00, 0x10,
    107, 109, 111,
    113, 0x00, 0x01, 0x00, 0x02, 114, 0xAA, 0xBB,
    119, 4,
    121, 1, 1, 0x01, 0x02, 0xFF,                // part 1: (1, 2, -1)
    123, 0x00, 0x11, 125, 0x02, 127, 0x00, 0x12, 128, 3,
    134, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 6,
    137, 0x00, 0x13, 138, 0x00, 0x14, 139, 0x00, 0x15, 140, 7,
    141, 142, 0x00, 0x16, 143,
    150, 'g', 0,
    155, 1, 2, 3, 4,
    158,
    160, 2, 0x00, 0x01, 0xFF, 0xFF,
    163, 8, 164, 0x00, 0x01, 0x00, 0x02, 165, 9, 168, 10, 169,
    170, 0x00, 0x17, 175, 0xFF, 0xFF,
    178,
    179, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46,    // signed smarts 1..6
    180, 2, 181, 0x00, 0x18, 11, 182,
    249, 1, 0, 0, 0, 1, 0, 0, 0, 5,
    0};

TEST(NpcDefinition, EveryOpcodeStoresItsField) {
    LoadStatus status;
    auto npc = DecodeAlone<NpcDefinition>(kEveryOpcode, &status);
    // Stops here on a failed decode and prints the decoder's error, since the field checks below
    // would say nothing useful about a half-read record.
    ASSERT_EQ(status, LoadStatus::kReady) << Definition::DecodeError();
    // Model ids come in two widths. 0x00 0x05 is a plain two-byte 5, while the set top bit in 0x80
    // 0x01 0x00 0x00 marks a four-byte id, which gives 65536 once that bit is removed.
    EXPECT_EQ(ListOf(npc->Models()), (std::vector<int32_t>{5, 65536}));
    EXPECT_EQ(npc->Name(), "Guy");
    EXPECT_EQ(npc->value12, 3);
    EXPECT_EQ(npc->Option(4), "Z");
    // The operand is a signed byte multiplied by five: 0xFE is -2, which is stored as -10.
    EXPECT_EQ(npc->value39, -10);
    EXPECT_EQ(ListOf(npc->RecolourFind()), (std::vector<uint16_t>{1}));
    EXPECT_EQ(ListOf(npc->RetextureReplace()), (std::vector<uint16_t>{4}));
    EXPECT_EQ(ListOf(npc->RecolourPalette()), (std::vector<uint8_t>{9}));
    // The operand is a bit mask. A set bit takes the next index in turn and a clear bit below the
    // highest set one gives -1, so 0x0005 (bits 0 and 2) becomes 0, -1, 1. Opcode 45 works alike:
    // 0x0002 becomes -1, 0.
    EXPECT_EQ(ListOf(npc->RecolourSlots()), (std::vector<int32_t>{0, -1, 1}));
    EXPECT_EQ(ListOf(npc->RetextureSlots()), (std::vector<int32_t>{-1, 0}));
    EXPECT_EQ(ListOf(npc->HeadModels()), (std::vector<int32_t>{7}));
    EXPECT_EQ(npc->flag93, 0);
    EXPECT_EQ(npc->value95, 0x21);
    // Scales are stored in units of 1/128: 0x0100 is 256 and gives 2.0 for both x and z, 0x0040 is
    // 64 and gives 0.5 for y.
    EXPECT_FLOAT_EQ(npc->scale[0], 2.0f);
    EXPECT_FLOAT_EQ(npc->scale[1], 0.5f);
    EXPECT_FLOAT_EQ(npc->scale[2], 2.0f);
    EXPECT_EQ(npc->flag99, 1);
    // The operand is added to the default of 64, so 6 gives 70.
    EXPECT_EQ(npc->ambient, 70);
    // Mask 0x05 supplies icons 0 and 2 only, and the skipped slot 1 reads -1 in both lists.
    // Indices are stored one higher than their value, so a stored 0 means -1 and a stored 3 means
    // 2.
    EXPECT_EQ(ListOf(npc->IconIds()), (std::vector<int32_t>{8, -1, 9}));
    EXPECT_EQ(ListOf(npc->IconIndices()), (std::vector<int32_t>{-1, -1, 2}));
    EXPECT_EQ(npc->value103, 16);
    EXPECT_EQ(npc->flag107 + npc->flag109 + npc->flag111, 0);
    EXPECT_EQ(npc->value119, 4);
    // The list is sized by the two models, not by the single offset in the record, and the offset
    // lands at the part number it names.
    ASSERT_EQ(npc->PartOffsets().size(), 2u);
    EXPECT_FLOAT_EQ(npc->PartOffsets()[1].x, 1.0f);
    EXPECT_FLOAT_EQ(npc->PartOffsets()[1].z, -1.0f);
    EXPECT_EQ(npc->overheadHeight, 0x11);
    EXPECT_FLOAT_EQ(npc->value125, 2.0f);
    EXPECT_EQ(npc->value127, 0x12);
    EXPECT_EQ(npc->token128, 3);
    // 0xFFFF reads as -1 for these ids. Compare List160 below, where the same two bytes stay
    // 65535.
    EXPECT_EQ(npc->ids134, (std::array<int32_t, 4>{1, -1, -1, -1}));
    EXPECT_EQ(npc->byte134, 6);
    EXPECT_EQ(npc->flag134, 1);
    EXPECT_EQ(npc->value137, 0x13);
    EXPECT_EQ(npc->value138, 0x14);
    EXPECT_EQ(npc->headMarkerId, 0x15);
    EXPECT_EQ(npc->value140, 7);
    EXPECT_EQ(npc->flag141, 1);
    EXPECT_EQ(npc->value142, 0x16);
    EXPECT_EQ(npc->flag143, 1);
    // Opcode 30 first set this option to "T"; the later opcode 150 replaces it.
    EXPECT_EQ(npc->Option(0), "g") << "no list: option texts of 150 to 154 are kept";
    EXPECT_EQ(npc->tint, (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(npc->flag158, 1);
    EXPECT_EQ(ListOf(npc->List160()), (std::vector<int32_t>{1, 65535}));
    EXPECT_EQ(npc->value163, 8);
    EXPECT_EQ(npc->values164, (std::array<int32_t, 2>{1, 2}));
    EXPECT_EQ(npc->value165, 9);
    EXPECT_EQ(npc->value168, 10);
    EXPECT_EQ(npc->flag169, 0);
    ASSERT_TRUE(npc->values170);
    // Opcodes 170 and 175 fill slots 0 and 5, where 0xFFFF stays 65535. The record has no opcode
    // 171, yet slot 1 holds 0x13, the value given by opcode 137. Untouched slots are -1.
    EXPECT_EQ(*npc->values170, (std::array<int32_t, 6>{0x17, 0x13, -1, -1, -1, 65535}));
    // This flag starts at 1, so the bare opcode clears it rather than setting it.
    EXPECT_EQ(npc->flag178, 0);
    ASSERT_TRUE(npc->box);
    // The six bytes are one-byte signed smarts, 0x41 - 64 = 1 up to 6, read as one corner and then
    // the other. The y axis is negated, which reverses its order, so raw 2 and 5 swap ends to
    // become min -5 and max -2.
    EXPECT_FLOAT_EQ(npc->box->min[0], 1.0f);
    EXPECT_FLOAT_EQ(npc->box->min[1], -5.0f);
    EXPECT_FLOAT_EQ(npc->box->min[2], 3.0f);
    EXPECT_FLOAT_EQ(npc->box->max[0], 4.0f);
    EXPECT_FLOAT_EQ(npc->box->max[1], -2.0f);
    EXPECT_FLOAT_EQ(npc->box->max[2], 6.0f);
    // The stored value is multiplied by 20, so 2 becomes 40.
    EXPECT_EQ(npc->value180, 40);
    EXPECT_EQ(npc->value181a, 0x18);
    EXPECT_EQ(npc->value181b, 11);
    EXPECT_EQ(npc->flag182, 1);
    ASSERT_TRUE(npc->Params());
    // The parameter block is a count, then a type byte (0 here, for an integer), a three-byte key
    // and a four-byte value: key 1, value 5.
    EXPECT_EQ(npc->Params()->Find(1)->AsInt(), 5);
}

TEST(NpcDefinition, ACutRecordFailsAtEveryOperand) {
    types_test::ExpectEveryCutFails<NpcDefinition>(kEveryOpcode);
}

TEST(NpcDefinition, VariantListsEndWithTheirDefault) {
    // The count is one less than the number of entries, so 0 still means one id. Opcode 106
    // carries no default and gets -1 appended. The variable ids come first, varpbit then varp,
    // with 0xFFFF meaning -1.
    auto plain = DecodeAlone<NpcDefinition>({106, 0xFF, 0xFF, 0x00, 0x02, 0, 0x00, 0x09, 0});
    EXPECT_EQ(ListOf(plain->Variants()), (std::vector<int32_t>{9, -1}));
    EXPECT_EQ(plain->variantVarpbit, -1);
    EXPECT_EQ(plain->variantVarp, 2);
    // Opcode 118 puts its own default before the count. The last -1 is that default, while the one
    // before it is a real list entry that was stored as 0xFFFF.
    auto fallback = DecodeAlone<NpcDefinition>({118, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0x00, 0x03, 0xFF, 0xFF, 0});
    EXPECT_EQ(ListOf(fallback->Variants()), (std::vector<int32_t>{3, -1, -1}));
    // A smart count of 30000 with four bytes behind it fails before sizing anything.
    LoadStatus status;
    // 0xF5 0x30 is a two-byte smart: 0xF530 - 0x8000 = 30000.
    DecodeAlone<NpcDefinition>({106, 0, 1, 0, 2, 0xF5, 0x30, 0, 1, 0, 2, 0}, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
}

TEST(NpcDefinition, ListsPastTheRecordsOwnRoomKeepEveryEntry) {
    // Three models, then 100 recolours and 60 models: more than the record
    // holds inside itself, so earlier lists move with the block.
    Bytes bytes = {1, 3, 0, 1, 0, 2, 0, 3, 60, 1, 0, 9};
    bytes.insert(bytes.end(), {40, 100});
    for (uint16_t i = 0; i < 100; ++i)
        bytes.insert(bytes.end(), {0, static_cast<uint8_t>(i), 1, static_cast<uint8_t>(i)});
    // Mask 0x8001 has only bits 0 and 15 set, giving the widest slot list: 16 entries, with index
    // 0 first, index 1 last and -1 between.
    bytes.insert(bytes.end(), {44, 0x80, 0x01});
    // Opcode 1 appears a second time with a longer list. The later list must replace the three
    // models entirely without disturbing the recolours stored in between.
    bytes.insert(bytes.end(), {1, 60});
    for (uint16_t i = 0; i < 60; ++i) bytes.insert(bytes.end(), {0, static_cast<uint8_t>(100 + i)});
    bytes.insert(bytes.end(), {60, 2, 0, 7, 0, 8, 0});
    auto npc = DecodeAlone<NpcDefinition>(bytes);
    // The sizes are asserted before the loops, because indexing a shorter list would read past its
    // end.
    ASSERT_EQ(npc->Models().size(), 60u);
    for (size_t i = 0; i < 60; ++i)
        EXPECT_EQ(npc->Models()[i], static_cast<int32_t>(100 + i)) << "model " << i;
    ASSERT_EQ(npc->RecolourFind().size(), 100u);
    ASSERT_EQ(npc->RecolourReplace().size(), 100u);
    for (size_t i = 0; i < 100; ++i) {
        EXPECT_EQ(npc->RecolourFind()[i], i) << "recolour " << i;
        EXPECT_EQ(npc->RecolourReplace()[i], 0x100 + i) << "recolour " << i;
    }
    std::vector<int32_t> slots(16, -1);
    slots[0] = 0, slots[15] = 1;
    EXPECT_EQ(ListOf(npc->RecolourSlots()), slots);
    EXPECT_EQ(ListOf(npc->HeadModels()), (std::vector<int32_t>{7, 8}))
        << "a longer list in place of a shorter one";

    // Twenty models leave room for the icon ids but not for their indices.
    Bytes icons = {1, 20};
    for (uint8_t i = 0; i < 20; ++i) icons.insert(icons.end(), {0, i});
    icons.insert(icons.end(), {102, 0xFF});
    // The stored index is i + 2 and loses one on decoding, hence the expected 1 to 8.
    for (uint8_t i = 0; i < 8; ++i)
        icons.insert(icons.end(), {0, static_cast<uint8_t>(30 + i), static_cast<uint8_t>(i + 2)});
    icons.push_back(0);
    auto iconic = DecodeAlone<NpcDefinition>(icons);
    EXPECT_EQ(ListOf(iconic->IconIds()), (std::vector<int32_t>{30, 31, 32, 33, 34, 35, 36, 37}));
    EXPECT_EQ(ListOf(iconic->IconIndices()), (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(iconic->Models().size(), 20u);
}

// An offset is kept only if its part number is below the model count known at that point, so
// opcode 1 has to precede 121. In the second record part 1 is out of range for a single model. Its
// three bytes are still consumed, which is why the following entry for part 0 is read correctly as
// 3, 0, 0.
TEST(NpcDefinition, PartOffsetsPastTheModelsAreDropped) {
    auto before = DecodeAlone<NpcDefinition>({121, 1, 0, 1, 1, 1, 0});
    EXPECT_TRUE(before->PartOffsets().empty()) << "no models yet";
    auto past = DecodeAlone<NpcDefinition>({1, 1, 0, 5, 121, 2, 1, 9, 9, 9, 0, 3, 0, 0, 0});
    ASSERT_EQ(past->PartOffsets().size(), 1u);
    EXPECT_FLOAT_EQ(past->PartOffsets()[0].x, 3.0f);
}

// With the flag clear, opcode 151 still reads its text but leaves option 1 empty, wiping even the
// "c" that opcode 31 had put there. Option 0 has no gated opcode in this record and keeps "b".
TEST(NpcDefinition, GatedOptionsStayEmptyWhenTheWorldFlagIsClear) {
    RecordFixture off(9, {{1, {30, 'b', 0, 31, 'c', 0, 151, 'a', 0, 0}}}, 0);
    RecordFixture on(9, {{1, {151, 'a', 0, 0}}}, 1);
    EXPECT_EQ(off.Get<NpcDefinition>(1)->Option(0), "b");
    EXPECT_EQ(off.Get<NpcDefinition>(1)->Option(1), "");
    EXPECT_EQ(on.Get<NpcDefinition>(1)->Option(1), "a");
}

TEST(NpcDefinition, TheVariableChoosesTheVariant) {
    // Varp 4 picks among 10, 11 and the default 12.
    RecordFixture f(9, {{1, {118, 0xFF, 0xFF, 0, 4, 0, 12, 1, 0, 10, 0, 11, 0}},
                        {10, {2, 'a', 0, 0}}, {11, {0}}, {12, {2, 'c', 0, 0}}});
    NpcDefinition* npc = f.Get<NpcDefinition>(1);
    ASSERT_NE(npc, nullptr);
    FakeVariables vars;
    struct Case {
        int32_t value;
        bool set;
        int32_t id;
    };
    // Values 0 and 1 index the list directly. A value past its end, a negative one and a variable
    // with no value all fall back to the default, 12.
    for (const Case& c : {Case{0, true, 10}, Case{1, true, 11}, Case{2, true, 12}, Case{-1, true, 12},
                          Case{0, false, 12}}) {
        // Clearing first keeps the previous case's value from leaking into the unset case.
        vars.varps.clear();
        if (c.set) vars.varps[4] = c.value;
        SharedRef<Definition> out;
        // Starts out true so that the check below proves the call resets it.
        bool none = true;
        npc->ResolveVariant(out, none, &vars);
        ASSERT_TRUE(out) << "value " << c.value;
        EXPECT_FALSE(none);
        EXPECT_EQ(out->Id(), c.id) << "value " << c.value;
    }
    SharedRef<Definition> self;
    bool none = false;
    // Without a variable source there is nothing to choose by, so the definition resolves to
    // itself.
    npc->ResolveVariant(self, none, nullptr);
    EXPECT_EQ(self.Get(), npc);
}

// Varpbit 3 is 0 and selects the first entry, stored as 0xFFFF. That is a deliberate "nothing
// here", reported through the none flag with an empty result, and not a failed lookup.
TEST(NpcDefinition, AMinusOneVariantIsNone) {
    RecordFixture f(9, {{1, {106, 0, 3, 0xFF, 0xFF, 1, 0xFF, 0xFF, 0, 2, 0}}, {2, {0}}});
    FakeVariables vars;
    vars.varpbits[3] = 0;
    SharedRef<Definition> out;
    bool none = false;
    f.Get<NpcDefinition>(1)->ResolveVariant(out, none, &vars);
    EXPECT_TRUE(none);
    EXPECT_FALSE(out);
}

TEST(NpcDefinition, AVariantChainThatLoopsIsCut) {
    // 1 and 2 each resolve to the other through varp 0.
    RecordFixture f(9, {{1, {106, 0xFF, 0xFF, 0, 0, 0, 0, 2, 0}}, {2, {106, 0xFF, 0xFF, 0, 0, 0, 0, 1, 0}},
                        {3, {106, 0xFF, 0xFF, 0, 0, 0, 0, 4, 0}}, {4, {0}}});
    FakeVariables vars;
    vars.varps[0] = 0;
    SharedRef<Definition> out;
    bool none = false;
    // Each single step succeeds here, so only the limit on chain length can end the walk. It must
    // return false and leave no half-resolved definition in out.
    EXPECT_FALSE(f.Get<NpcDefinition>(1)->ResolveVariantChain(out, none, &vars));
    EXPECT_FALSE(out);
    // The chain from 3 stops at 4, which has no variants of its own, showing that the limit does
    // not reject an ordinary chain.
    ASSERT_TRUE(f.Get<NpcDefinition>(3)->ResolveVariantChain(out, none, &vars));
    ASSERT_TRUE(out);
    EXPECT_EQ(out->Id(), 4);
}

}  // namespace
}  // namespace kel
