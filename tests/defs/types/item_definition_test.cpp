// Item records from hand-typed bytes: defaults, every opcode, cut records,
// count variants, the four links with their guards, and gating.
#include "defs/types/item_definition.h"

#include "record_fixture.h"

namespace kel {
namespace {

using types_test::Bytes;
using types_test::DecodeAlone;
using types_test::ListOf;
using types_test::RecordFixture;

TEST(ItemDefinition, AnEmptyRecordHasItsDefaults) {
    RecordFixture f(10, {{0, {0}}});
    ItemDefinition* item = f.Get<ItemDefinition>(0);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->modelId, -1);
    EXPECT_EQ(item->cost, 1);
    EXPECT_EQ(item->spriteZoom, 2000);
    // There are six ground slots, but opcodes 30 to 34 reach slots 0 to 4, so "Examine" in slot 5
    // is not something these opcodes replace.
    EXPECT_EQ(item->GroundOption(2), "Take");
    EXPECT_EQ(item->GroundOption(5), "Examine");
    EXPECT_EQ(item->InventoryOption(4), "Drop");
    EXPECT_EQ(item->InventoryOption(0), "");
    EXPECT_EQ(item->flag15, 1) << "set before the opcodes are read";
    EXPECT_EQ(item->flag156, 1);
    EXPECT_EQ(item->flag168, 1);
    // The value meaning "none" differs between fields: the model and the id sets use -1, while
    // this one and the link ids stay at 0xFFFF. A check written for one kind would miss the other.
    EXPECT_EQ(item->value94, 0xFFFF);
    EXPECT_EQ(item->byte13, 0xFF);
    EXPECT_EQ(item->idSet1[0], -1);
    EXPECT_EQ(item->idSet2[4], -1);
    EXPECT_EQ(item->notedTemplate, 0xFFFF);
    EXPECT_EQ(item->splitCount, 0);
    EXPECT_EQ(item->hasScale, 0);
    EXPECT_FALSE(item->countVariantIds);
    EXPECT_FALSE(item->countVariantAmounts);
    EXPECT_FALSE(item->optionValuesA);
    EXPECT_FALSE(item->optionValuesB);
    EXPECT_FALSE(item->Params());
    // Asking for an option value is allowed while no list exists, and it gives the same -1 as an
    // unset entry.
    EXPECT_EQ(item->OptionValueB(1), -1);
}

// Operands are stored high byte first. Some are changed on the way in: scales are divided by 128
// (0x0100 = 256 gives 2.0), offsets are signed bytes times 4 (0xFF gives -4, 0x80 gives -512), and
// opcode 114 turns 2 into 10. Ids of opcodes 24 and 26 take four bytes when the high bit is set,
// which is then dropped (0x80010000 gives 65536), and otherwise two, where 0x7FFF means -1.
const Bytes kEveryOpcode = {
    1, 0x12, 0x34,                        // model 0x1234
    2, 'A', 'x', 'e', 0,                  // name
    4, 0x03, 0xE8,                        // zoom 1000
    5, 0x01, 0x00,                        // angle A 256
    6, 0x07, 0xFF,                        // angle B 2047
    7, 0xFF, 0xFE,                        // offset A -2
    8, 0x00, 0x05,                        // offset B 5
    11,                                   // stackable
    12, 0x00, 0x01, 0x00, 0x00,           // cost 65536
    13, 7, 14, 8, 15, 16,                 // bytes 13, 14; flag 15 cleared; gated
    23, 0x00, 0x0A, 24, 0x80, 0x01, 0x00, 0x00,  // id set 1: 10, 65536
    25, 0x00, 0x0B, 26, 0x7F, 0xFF,       // id set 2: 11, -1
    27, 9,
    30, 'a', 0, 34, 'e', 0,               // ground options 1 and 5
    35, 'f', 0, 39, 'j', 0,               // inventory options 1 and 5
    40, 2, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04,  // recolours (1,2) (3,4)
    41, 1, 0x00, 0x05, 0x00, 0x06,        // retexture (5,6)
    42, 2, 0xAA, 0xBB,                    // palette
    43, 0x00, 0x00, 0x01, 0x00,           // value 256
    44, 0x80, 0x01,                       // recolour slots: 16 entries
    45, 0x00, 0x0B,                       // retexture slots: 0, 1, 0xFF, 2
    65,
    78, 0x00, 0x0C, 79, 0x00, 0x0D, 90, 0x00, 0x0E, 91, 0x00, 0x0F, 92, 0x00, 0x10, 93, 0x00, 0x11,
    94, 0x00, 0x2A,                       // 42
    95, 0x00, 0x20,                       // angle C 32
    96, 0,                                // byte 96
    100, 0x00, 0x64, 0x00, 0x0A,          // variant 0: id 100 at 10
    109, 0x01, 0x2C, 0x00, 0x05,          // variant 9: id 300 at 5
    111, 0x01, 0x00,                      // scale y 2.0
    113, 0xFB,                            // ambient -5
    114, 0x02,                            // 10
    115, 3,
    125, 0x01, 0xFF, 0x02,                // offset 1: 4, -4, 8
    126, 0x00, 0x00, 0x80,                // offset 2: 0, 0, -512
    132, 2, 0x00, 0x01, 0xFF, 0xFF,       // extra ids 1, 65535
    134, 4,
    142, 0x00, 0x07, 146, 0x00, 0x08,     // option values A 0 and 4
    150, 0x00, 0x09, 154, 0x00, 0x0A,     // option values B 0 and 4
    156, 157, 163, 0x00, 0x03,
    164, 'h', 'a', 'l', 'f', 0,
    167, 168,
    249, 2, 0, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x63,  // param 5 = 99
            1, 0x01, 0x00, 0x00, 'h', 'i', 0,             // param 65536 = "hi"
    0};

// Texts and lists share the record's block: long texts move it to the heap
// and every text and list read back whole, the list's defaults among them;
// a text that is not plain ASCII is converted on its way in.
TEST(ItemDefinition, TextsThatOutgrowTheRecordKeepEveryByte) {
    const std::string longName(200, 'n'), longOption(120, 'o');
    // The recolour list comes before the long name, so it is already stored when the texts outgrow
    // the block and has to survive the move. The name opcode 2 ends this first piece, and its text
    // is added next.
    Bytes bytes = {40, 2, 0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x04, 2};
    bytes.insert(bytes.end(), longName.begin(), longName.end());
    // The zero ends the name. Opcode 30 gets the byte 0xDC and a 'b', and opcode 31 is left open
    // for the long option appended below.
    bytes.insert(bytes.end(), {0, 30, 0xDC, 'b', 0, 31});
    bytes.insert(bytes.end(), longOption.begin(), longOption.end());
    bytes.insert(bytes.end(), {0, 35, 'x', 0, 164, 'h', 'a', 'l', 'f', 0, 0});
    RecordFixture f(10, {{0, bytes}});
    ItemDefinition* item = f.Get<ItemDefinition>(0);
    ASSERT_NE(item, nullptr) << Definition::DecodeError();
    EXPECT_EQ(item->Name(), longName);
    // 0xDC becomes the two UTF-8 bytes C3 9C. The literal is split because a 'b' directly after
    // \x9C would be read as another hex digit.
    EXPECT_EQ(item->GroundOption(0), "\xC3\x9C" "b");
    EXPECT_EQ(item->GroundOption(1), longOption);
    EXPECT_EQ(item->GroundOption(2), "Take");
    EXPECT_EQ(item->GroundOption(5), "Examine");
    EXPECT_EQ(item->InventoryOption(0), "x");
    EXPECT_EQ(item->InventoryOption(4), "Drop");
    EXPECT_EQ(item->SplitName(), "half");
    // A record stores pairs, find and replace in turn, while the item keeps two lists: (1, 2) and
    // (3, 4) become {1, 3} and {2, 4}.
    EXPECT_EQ(ListOf(item->RecolourFind()), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(ListOf(item->RecolourReplace()), (std::vector<uint16_t>{2, 4}));
}

TEST(ItemDefinition, EveryOpcodeStoresItsField) {
    LoadStatus status;
    // The record sets the gated flag, yet decoding it on its own keeps byte 115, the extra ids and
    // the options; the stripping shows up in the tests that go through a fixture with the world
    // flag clear.
    auto item = DecodeAlone<ItemDefinition>(kEveryOpcode, &status);
    ASSERT_EQ(status, LoadStatus::kReady) << Definition::DecodeError();
    EXPECT_EQ(item->modelId, 0x1234);
    EXPECT_EQ(item->Name(), "Axe");
    EXPECT_EQ(item->spriteZoom, 1000);
    EXPECT_EQ(item->spriteAngleA, 256);
    EXPECT_EQ(item->spriteAngleB, 2047);
    EXPECT_EQ(item->spriteOffsetA, -2);
    EXPECT_EQ(item->spriteOffsetB, 5);
    EXPECT_EQ(item->stackMode, 1);
    EXPECT_EQ(item->cost, 65536);
    EXPECT_EQ(item->byte13, 7);
    EXPECT_EQ(item->byte14, 8);
    EXPECT_EQ(item->flag15, 0);
    EXPECT_EQ(item->gated, 1);
    // The two sets are filled by alternating opcodes: 23, 24, 78, 90 and 92 go to the first set in
    // that order, and 25, 26, 79, 91 and 93 to the second. Swapping two of them would show here,
    // since the operands of the last six run from 12 to 17.
    EXPECT_EQ(item->idSet1, (std::array<int32_t, 5>{10, 65536, 12, 14, 16}));
    EXPECT_EQ(item->idSet2, (std::array<int32_t, 5>{11, -1, 13, 15, 17}));
    EXPECT_EQ(item->byte27, 9);
    EXPECT_EQ(item->GroundOption(0), "a");
    EXPECT_EQ(item->GroundOption(4), "e");
    EXPECT_EQ(item->InventoryOption(0), "f");
    EXPECT_EQ(item->InventoryOption(4), "j");
    EXPECT_EQ(ListOf(item->RecolourFind()), (std::vector<uint16_t>{1, 3}));
    EXPECT_EQ(ListOf(item->RecolourReplace()), (std::vector<uint16_t>{2, 4}));
    EXPECT_EQ(ListOf(item->RetextureFind()), (std::vector<uint16_t>{5}));
    EXPECT_EQ(ListOf(item->RetextureReplace()), (std::vector<uint16_t>{6}));
    EXPECT_EQ(ListOf(item->RecolourPalette()), (std::vector<uint8_t>{0xAA, 0xBB}));
    EXPECT_EQ(item->flag43, 1);
    EXPECT_EQ(item->value43, 256);
    // The operand is a bit mask. The list is as long as the highest set bit plus one, set bits are
    // numbered from 0 upwards and clear ones hold 0xFF. 0x8001 gives 16 entries with 0 at index 0
    // and 1 at index 15; 0x000B (bits 0, 1 and 3) gives 0, 1, 0xFF, 2.
    ASSERT_EQ(item->RecolourSlots().size(), 16u);
    EXPECT_EQ(item->RecolourSlots()[0], 0);
    EXPECT_EQ(item->RecolourSlots()[1], 0xFF);
    EXPECT_EQ(item->RecolourSlots()[15], 1);
    EXPECT_EQ(ListOf(item->RetextureSlots()), (std::vector<uint8_t>{0, 1, 0xFF, 2}));
    EXPECT_EQ(item->flag65, 1);
    EXPECT_EQ(item->value94, 42);
    EXPECT_EQ(item->spriteAngleC, 32);
    // Opcodes 100 to 109 address ten slots, and the arrays come into being together. Slots the
    // record skips, such as 5, have amount 0.
    ASSERT_TRUE(item->countVariantIds && item->countVariantAmounts);
    EXPECT_EQ((*item->countVariantIds)[0], 100);
    EXPECT_EQ((*item->countVariantAmounts)[0], 10);
    EXPECT_EQ((*item->countVariantIds)[9], 300);
    EXPECT_EQ((*item->countVariantAmounts)[5], 0);
    EXPECT_EQ(item->hasScale, 1);
    // Opcode 111 sets the y scale alone; x keeps 1.0, so a single scale opcode does not zero the
    // other axes.
    EXPECT_FLOAT_EQ(item->scale[0], 1.0f);
    EXPECT_FLOAT_EQ(item->scale[1], 2.0f);
    EXPECT_EQ(item->ambient, -5);
    EXPECT_EQ(item->value114, 10);
    EXPECT_EQ(item->byte115, 3);
    EXPECT_FLOAT_EQ(item->offset1[1], -4.0f);
    EXPECT_FLOAT_EQ(item->offset1[2], 8.0f);
    EXPECT_FLOAT_EQ(item->offset2[2], -512.0f);
    // 0xFFFF stays 65535 in this list, unlike in the split count, where it becomes -1.
    EXPECT_EQ(ListOf(item->ExtraIds()), (std::vector<int32_t>{1, 65535}));
    EXPECT_EQ(item->byte134, 4);
    ASSERT_TRUE(item->optionValuesA);
    // Opcodes 142 and 146 write entries 0 and 4 of six; creating the list fills the rest with -1.
    EXPECT_EQ(*item->optionValuesA, (std::array<int32_t, 6>{7, -1, -1, -1, 8, -1}));
    // The accessor counts from 1: opcode 150 stores entry 0, which is read back as option 1, and
    // 154 is read as option 5. Option 6 was never set.
    EXPECT_EQ(item->OptionValueB(1), 9);
    EXPECT_EQ(item->OptionValueB(5), 10);
    EXPECT_EQ(item->OptionValueB(6), -1);
    EXPECT_EQ(item->flag156, 0);
    EXPECT_EQ(item->flag157, 1);
    EXPECT_EQ(item->splitCount, 3);
    EXPECT_EQ(item->SplitName(), "half");
    EXPECT_EQ(item->flag167, 1);
    EXPECT_EQ(item->flag168, 0);
    ASSERT_TRUE(item->Params());
    const AnyValue* five = item->Params()->Find(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(five->AsInt(), 99);
    ASSERT_NE(item->Params()->Find(65536), nullptr);
    EXPECT_EQ(item->Params()->Size(), 2u);
}

TEST(ItemDefinition, LinkAndStackOpcodesStoreTheirIds) {
    // The ids are checked as plain stored numbers; no items 1 to 8 exist for them to resolve to.
    // Every id differs, so two exchanged fields would be noticed.
    auto item = DecodeAlone<ItemDefinition>({97, 0, 1, 98, 0, 2, 121, 0, 3, 122, 0, 4, 139, 0, 5, 140, 0, 6,
                                             161, 0, 7, 162, 0, 8, 165, 110, 0, 64, 0});
    EXPECT_EQ(item->notedLinked, 1);
    EXPECT_EQ(item->notedTemplate, 2);
    EXPECT_EQ(item->firstDiscardLinked, 3);
    EXPECT_EQ(item->firstDiscardTemplate, 4);
    EXPECT_EQ(item->secondDiscardLinked, 5);
    EXPECT_EQ(item->secondDiscardTemplate, 6);
    EXPECT_EQ(item->splitLinked, 7);
    EXPECT_EQ(item->splitTemplate, 8);
    EXPECT_EQ(item->stackMode, 2);
    // 64 / 128 = 0.5, for the x axis alone.
    EXPECT_FLOAT_EQ(item->scale[0], 0.5f);
    EXPECT_FLOAT_EQ(item->scale[2], 1.0f);
}

TEST(ItemDefinition, ByteNinetySixClearsTheFlagAfterDecoding) {
    // A nonzero operand clears flag 15 although the record has no opcode 15; a zero operand leaves
    // it at its default of 1.
    EXPECT_EQ(DecodeAlone<ItemDefinition>({96, 1, 0})->flag15, 0);
    EXPECT_EQ(DecodeAlone<ItemDefinition>({96, 0, 0})->flag15, 1);
}

TEST(ItemDefinition, ACutRecordFailsAtEveryOperand) {
    types_test::ExpectEveryCutFails<ItemDefinition>(kEveryOpcode);
}

TEST(ItemDefinition, ACountPastTheBytesFailsBeforeSizing) {
    LoadStatus status;
    // 200 pairs of four bytes would need 800 bytes, and five are left. The error text must name
    // the recolours, which shows that the count itself was turned down and not some later read.
    DecodeAlone<ItemDefinition>({40, 200, 0, 1, 0, 2, 0}, &status);
    EXPECT_EQ(status, LoadStatus::kFailed);
    EXPECT_NE(std::string(Definition::DecodeError()).find("recolours"), std::string::npos) << Definition::DecodeError();
}

TEST(ItemDefinition, ARepeatedSlotMapKeepsItsFirstSizeAndWritesNoFurther) {
    // 0x0003 sizes the map to 2; 0x8001 would need 16 entries.
    auto item = DecodeAlone<ItemDefinition>({44, 0x00, 0x03, 44, 0x80, 0x01, 45, 0x00, 0x01, 45, 0x00, 0x06, 0});
    EXPECT_EQ(ListOf(item->RecolourSlots()), (std::vector<uint8_t>{0, 0xFF}));
    EXPECT_EQ(ListOf(item->RetextureSlots()), (std::vector<uint8_t>{0xFF})) << "entry 0 of the second map";
    // A mask of 0 frees it; the next one sizes it again.
    auto again = DecodeAlone<ItemDefinition>({44, 0x00, 0x03, 44, 0, 0, 44, 0x00, 0x04, 0});
    EXPECT_EQ(ListOf(again->RecolourSlots()), (std::vector<uint8_t>{0xFF, 0xFF, 0}));
}

TEST(ItemDefinition, ParametersKeepTheFirstValueOfAKey) {
    // Key 7 comes twice, with 1 and then 2. The first stays and the second adds no entry, the
    // reverse of an enumeration, where the last value of a repeated key wins.
    auto item = DecodeAlone<ItemDefinition>(
        {249, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0, 0, 0, 7, 0, 0, 0, 2, 0});
    ASSERT_TRUE(item->Params());
    EXPECT_EQ(item->Params()->Size(), 1u);
    EXPECT_EQ(item->Params()->Entries()[0].value.AsInt(), 1);
}

TEST(ItemDefinition, TheLastQualifyingCountVariantWins) {
    // Amounts 10, 0, 5 for ids 100, 200, 300.
    const Bytes base = {100, 0, 100, 0, 10, 101, 0, 200, 0, 0, 102, 1, 0x2C, 0, 5, 0};
    RecordFixture f(10, {{1, base}, {100, {2, 'c', 0, 0}}, {300, {2, 'e', 0, 0}}});
    ItemDefinition* item = f.Get<ItemDefinition>(1);
    ASSERT_NE(item, nullptr);
    // Both 10 and 5 are reached by 12. The slots are taken in order and a later match replaces an
    // earlier one, so id 300 wins over id 100 although 10 is the nearer threshold. Records with
    // rising amounts therefore give the highest one reached.
    const ItemDefinition* shown = item->GetCountVariant(12);
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->Id(), 300);
    EXPECT_EQ(item->GetCountVariant(1), item);
    EXPECT_EQ(item->GetCountVariant(0), item);
    // Id 200 has amount 0, which 4 would reach if zero counted as a threshold; the item itself
    // comes back instead.
    EXPECT_EQ(item->GetCountVariant(4), item) << "no threshold reached";
    EXPECT_EQ(item->GetCountVariant(7)->Id(), 300);
}

TEST(ItemDefinition, ANotedItemTakesNameAndCostFromItsLinkAndLooksFromItsTemplate) {
    // Item 1 is the linked item with name and cost, item 2 the template with model 77 and zoom 9,
    // and item 3 holds nothing but the two link opcodes. None of them has a stack opcode, so the
    // stack mode of 1 comes from the link.
    RecordFixture f(10, {{1, {2, 'O', 'r', 'e', 0, 12, 0, 0, 0, 50, 0}},
                         {2, {1, 0, 77, 4, 0, 9, 0}},
                         {3, {97, 0, 1, 98, 0, 2, 0}}});
    ItemDefinition* noted = f.Get<ItemDefinition>(3);
    ASSERT_NE(noted, nullptr);
    EXPECT_EQ(noted->Name(), "Ore");
    EXPECT_EQ(noted->cost, 50);
    EXPECT_EQ(noted->modelId, 77);
    EXPECT_EQ(noted->spriteZoom, 9);
    EXPECT_EQ(noted->stackMode, 1);
}

TEST(ItemDefinition, ALinkCopiesTheColourListsOfItsKind) {
    // Item 1 (linked) and item 2 (template) have their own recolours,
    // retextures and palettes; the linking record has longer lists of its own.
    const Bytes linked = {40, 1, 0, 3, 0, 4, 41, 1, 0, 7, 0, 8, 42, 1, 5, 0};
    const Bytes templ = {40, 2, 0, 1, 0, 2, 0, 9, 0, 10, 42, 2, 6, 6, 0};
    // This record has three recolours and two retextures, more than either source, so entries left
    // behind by a copy would show. It has no closing zero yet because the link opcodes are
    // appended first.
    const Bytes own = {40, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 41, 2, 0, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        Bytes link;  // the opcodes naming item 1 and item 2
        std::vector<uint16_t> find, replace, retextureFind;
        std::vector<uint8_t> palette;
    };
    const Case cases[] = {
        {{97, 0, 1, 98, 0, 2}, {1, 9}, {2, 10}, {}, {6, 6}},  // noted: the template's
        {{161, 0, 1, 162, 0, 2}, {3}, {4}, {7}, {5}},         // split: the linked item's
        {{121, 0, 1, 122, 0, 2}, {3}, {4}, {7}, {5}},         // first discard
    };
    for (const Case& c : cases) {
        Bytes third = own;
        third.insert(third.end(), c.link.begin(), c.link.end());
        third.push_back(0);
        RecordFixture f(10, {{1, linked}, {2, templ}, {3, third}});
        const ItemDefinition* item = f.Get<ItemDefinition>(3);
        // The braces turn the byte into an int, since a uint8_t would be streamed as a character
        // and not as the opcode number.
        ASSERT_NE(item, nullptr) << "link opcode " << int{c.link[0]};
        EXPECT_EQ(ListOf(item->RecolourFind()), c.find) << "link opcode " << int{c.link[0]};
        EXPECT_EQ(ListOf(item->RecolourReplace()), c.replace) << "link opcode " << int{c.link[0]};
        EXPECT_EQ(ListOf(item->RetextureFind()), c.retextureFind) << "link opcode " << int{c.link[0]};
        EXPECT_EQ(ListOf(item->RecolourPalette()), c.palette) << "link opcode " << int{c.link[0]};
        // The copies are the record's own: the sources keep theirs.
        EXPECT_EQ(ListOf(f.Get<ItemDefinition>(2)->RecolourFind()), (std::vector<uint16_t>{1, 9}));
        EXPECT_EQ(ListOf(f.Get<ItemDefinition>(1)->RecolourFind()), (std::vector<uint16_t>{3}));
    }
}

TEST(ItemDefinition, ASplitLinkDividesTheLinkedCostByItsSplitCount) {
    struct Case {
        Bytes linkedCost;   // opcode 12 of the linked item
        Bytes linkedCount;  // opcode 163 of the linked item, if any
        int32_t cost;
    };
    // The costs are written as raw bytes: 0xFFFFFFF9 is -7, and -7 / 2 gives -3. INT32_MIN / -1
    // has no int32_t result and would be undefined as a plain signed division, so it needs its own
    // handling, as does a count of 0, which must not reach the division.
    const Case cases[] = {
        {{0, 0, 0, 90}, {163, 0, 3}, 30},
        {{0, 0, 0, 100}, {163, 0xFF, 0xFF}, -100},  // 0xFFFF counts as -1
        {{0, 0, 0, 7}, {163, 0, 2}, 3},             // signed division cuts toward 0
        {{0xFF, 0xFF, 0xFF, 0xF9}, {163, 0, 2}, -3},
        {{0x80, 0, 0, 0}, {163, 0xFF, 0xFF}, INT32_MIN},  // wraps, never traps
        {{0, 0, 0, 90}, {}, 90},  // no count: the whole cost
        {{0, 0, 0, 90}, {163, 0, 0}, 90},
    };
    for (const Case& c : cases) {
        Bytes linked = {12};
        linked.insert(linked.end(), c.linkedCost.begin(), c.linkedCost.end());
        linked.insert(linked.end(), c.linkedCount.begin(), c.linkedCount.end());
        linked.push_back(0);
        // Item 2 is an empty template. Item 3 takes its cost from item 1 but its name from its own
        // opcode 164; the two option texts come from the link.
        RecordFixture f(10, {{1, linked}, {2, {0}}, {3, {161, 0, 1, 162, 0, 2, 164, 'b', 'i', 't', 0, 0}}});
        ItemDefinition* split = f.Get<ItemDefinition>(3);
        ASSERT_NE(split, nullptr);
        EXPECT_EQ(split->cost, c.cost) << "expected " << c.cost;
        EXPECT_EQ(split->Name(), "bit");
        EXPECT_EQ(split->InventoryOption(0), "Combine");
        EXPECT_EQ(split->InventoryOption(4), "Drop");
    }
}

TEST(ItemDefinition, LinkTextsFollowTheListsLanguage) {
    struct Case {
        uint32_t language;
        const char *combine, *drop, *discard;
    };
    // Language 4 has no texts, so both slots become empty; the "Drop" an item starts with does not
    // show through there.
    const Case cases[] = {
        {0, "Combine", "Drop", "Discard"},
        {1, "Kombinieren", "Fallen lassen", "Ablegen"},
        {2, "Combiner", "Poser", "Jeter"},
        {3, "Combinar", "Largar", "Descartar"},
        {4, "", "", ""},
        {6, "Combinar", "Dejar", "Descartar"},
    };
    for (const Case& c : cases) {
        // Item 3 is a split link and item 4 a first discard link to the same two empty items, so
        // any text found can come from the link alone. The 1 is the world flag, the last argument
        // the language.
        RecordFixture f(10, {{1, {0}}, {2, {0}}, {3, {161, 0, 1, 162, 0, 2, 0}}, {4, {121, 0, 1, 122, 0, 2, 0}}}, 1,
                        c.language);
        ItemDefinition* split = f.Get<ItemDefinition>(3);
        ItemDefinition* discard = f.Get<ItemDefinition>(4);
        ASSERT_TRUE(split && discard) << "language " << c.language;
        EXPECT_EQ(split->InventoryOption(0), c.combine) << "language " << c.language;
        EXPECT_EQ(split->InventoryOption(4), c.drop) << "language " << c.language;
        EXPECT_EQ(discard->InventoryOption(4), c.discard) << "language " << c.language;
    }
}

TEST(ItemDefinition, ADiscardLinkSharesTheLinkedParameters) {
    RecordFixture f(10, {{1, {35, 'U', 's', 'e', 0, 249, 1, 0, 0, 0, 9, 0, 0, 0, 4, 0}},
                         {2, {0}},
                         {3, {121, 0, 1, 122, 0, 2, 12, 0, 0, 0, 7, 0}}});
    ItemDefinition* d = f.Get<ItemDefinition>(3);
    ItemDefinition* linked = f.Get<ItemDefinition>(1);
    ASSERT_NE(d, nullptr);
    ASSERT_NE(linked, nullptr);
    // The record's own cost of 7 is overwritten with 0 by the link.
    EXPECT_EQ(d->cost, 0);
    EXPECT_EQ(d->InventoryOption(0), "Use");
    EXPECT_EQ(d->InventoryOption(4), "Discard");
    // Both items refer to one parameter object, so a change made through either would be seen by
    // both.
    EXPECT_EQ(d->Params().Get(), linked->Params().Get());
    // No record here has opcode 168 and the default is 1, so it is the discard link that clears
    // the flag.
    EXPECT_EQ(d->flag168, 0);
}

TEST(ItemDefinition, LinksThatLoopBackFailInsteadOfRecursing) {
    // 1 is noted from 2 and 2 from 1; 3 links to itself.
    RecordFixture f(10, {{1, {97, 0, 2, 98, 0, 2, 0}}, {2, {97, 0, 1, 98, 0, 1, 0}}, {3, {97, 0, 3, 98, 0, 3, 0}}});
    // Loading 1 asks for 2, which asks for 1 again while it is still loading. The whole load then
    // fails and gives null, where following the links would never end.
    EXPECT_EQ(f.Get<ItemDefinition>(1), nullptr);
    ItemDefinition* self = f.Get<ItemDefinition>(3);
    ASSERT_NE(self, nullptr) << "a link to itself is left out";
    // A noted link would have set the stack mode to 1; the untouched 0 shows that the link was
    // skipped and the record kept as it stands.
    EXPECT_EQ(self->stackMode, 0);
}

TEST(ItemDefinition, GatedContentIsStrippedWhenTheWorldFlagIsClear) {
    // Opcode 16 marks the record as gated; the rest gives it a byte 115, flag 65, an inventory
    // option and one extra id, so there is something to strip from each.
    const Bytes gated = {16, 115, 5, 65, 35, 'x', 0, 132, 1, 0, 1, 0};
    RecordFixture off(10, {{1, gated}}, 0);
    ItemDefinition* item = off.Get<ItemDefinition>(1);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->byte115, 0);
    EXPECT_EQ(item->flag65, 0);
    EXPECT_TRUE(item->ExtraIds().empty());
    EXPECT_EQ(item->InventoryOption(0), "");
    // Stripping puts the options back to their defaults rather than emptying them: slot 0 loses
    // its "x" while slot 4 reads "Drop".
    EXPECT_EQ(item->InventoryOption(4), "Drop");
    // The record has neither opcode 15 nor 96, so the cleared flag is an effect of the stripping.
    EXPECT_EQ(item->flag15, 0);
    RecordFixture on(10, {{1, gated}}, 1);
    EXPECT_EQ(on.Get<ItemDefinition>(1)->byte115, 5);
}

TEST(ItemDefinition, AReusedSlotStartsFromTheDefaults) {
    for (int round = 0; round < 3; ++round) {
        // Item 1 sets a model, a cost and a slot map, all of which the empty item 2 must not show
        // if it is given the same storage.
        RecordFixture f(10, {{1, {1, 0, 9, 12, 0, 0, 0, 5, 44, 0, 7, 0}}, {2, {0}}});
        ItemDefinition* set = f.Get<ItemDefinition>(1);
        ASSERT_NE(set, nullptr);
        EXPECT_EQ(set->cost, 5);
        // Clearing the list makes its slots free for the next load. The pointer to item 1 is not
        // used after this, since the item may be gone.
        f.list->Clear();
        ItemDefinition* fresh = f.Get<ItemDefinition>(2);
        ASSERT_NE(fresh, nullptr);
        EXPECT_EQ(fresh->modelId, -1);
        EXPECT_EQ(fresh->cost, 1);
        // The mask 0x0007 gave item 1 a list of three entries, so an empty list here means that
        // lists are reset along with the plain fields.
        EXPECT_TRUE(fresh->RecolourSlots().empty());
    }
}

}  // namespace
}  // namespace kel
