// Requirement records and the five short record types, decoded from bytes
// typed from their opcode tables: defaults, every opcode, cut records, the
// repeated list opcodes that must stay inside their arrays, and pool reuse.
#include <gtest/gtest.h>

#include "defs/types/records/requirement_definition.h"
#include "defs/types/records/small_definitions.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::Decoded;
using record_test::ExpectEveryCutFails;

// Every requirement opcode once, in table order.
const Bytes kWholeRequirement = {
    0x01, 0x00, 'A', 0x00,                                      // text 1 "A"
    0x02, 0x01,                                                 // text 2 empty (flag byte)
    0x03, 0x01, 0x00, 0x05, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x64,  // var 5, second 7, threshold 100
    0x04, 0x01, 0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02,  // bit 9 >= 2
    0x05, 0x12, 0x34, 0x06, 0x07, 0x07, 0x08, 0x08, 0x09, 0x09,
    0x0A, 0x01, 0x10, 0x00, 0x40, 0x02,                         // level 1, x 1, z 2
    0x0C, 0x20, 0x00, 0x80, 0x03,                               // level 2, x 2, z 3
    0x0D, 0x02, 0x00, 0x0B, 0x00, 0x0C,
    0x0E, 0x01, 0x03, 0x04,
    0x0F, 0x00, 0x0F,
    0x11, 0x80, 0x01, 0x00, 0x00,                               // big smart 65536
    0x12, 0x01, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x03, 'v', 0x00,
    0x13, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x06, 0x00,
    0xF9, 0x01, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x63,  // param 42 = 99
    0x00};

// A record of opcode 0 alone shows the values that stand when an opcode is absent; -1 marks an
// unset number or id.
TEST(RequirementDefinition, DefaultsAndTextCopy) {
    auto r = Decoded<RequirementDefinition>({0x00});
    EXPECT_EQ(r->value5, -1);
    EXPECT_EQ(r->id17, -1);
    EXPECT_EQ(r->coordinate.level, -1);
    EXPECT_TRUE(r->coordinates.empty());
    EXPECT_TRUE(r->varThresholds.Empty());
    EXPECT_FALSE(r->Params());
    auto t = Decoded<RequirementDefinition>({0x01, 0x00, 'A', 0x00, 0x00});
    EXPECT_EQ(t->text1, "A");
    // Without opcode 2 the second text takes the first one's value.
    EXPECT_EQ(t->text2, "A");
}

// Decoded also checks that reading stopped at the last byte, so an operand read at the wrong width
// shows up even where no field is compared.
TEST(RequirementDefinition, EveryOpcode) {
    auto r = Decoded<RequirementDefinition>(kWholeRequirement);
    EXPECT_EQ(r->text1, "A");
    EXPECT_EQ(r->text2, "A");  // opcode 2 gave an empty text
    ASSERT_EQ(r->varThresholds.Size(), 1u);
    EXPECT_EQ(r->varThresholds[0].first, 5);
    EXPECT_EQ(r->varThresholds[0].second, 7);
    // A threshold entry is a two-byte id followed by two four-byte numbers, high byte first: 00
    // 05, then 7, then 0x64 = 100.
    EXPECT_EQ(r->varThresholds[0].third, 100);
    EXPECT_EQ(r->varpbitThresholds[0].first, 9);
    EXPECT_EQ(r->value5, 0x1234);
    EXPECT_EQ(r->value6, 7);
    EXPECT_EQ(r->value7, 8);
    // Opcode 8 has no operand. The bytes 06 07 07 08 08 09 09 split into 6 = 7, 7 = 8, a bare 8
    // and 9 = 9, so one operand too many would shift everything after it.
    EXPECT_EQ(r->flag8, 1);
    EXPECT_EQ(r->value9, 9);
    ASSERT_EQ(r->coordinates.size(), 1u);
    // A coordinate is packed into four bytes, with level from bit 28, x from bit 14 and z below:
    // 0x10004002 gives 1, 1, 2. Opcode 10 carries a count before its coordinates, opcode 12 a
    // single one without a count.
    EXPECT_EQ(r->coordinates[0], (CoordGrid{1, 1, 2}));
    EXPECT_EQ(r->coordinate, (CoordGrid{2, 2, 3}));
    EXPECT_EQ(r->prerequisites, (std::vector<uint16_t>{11, 12}));
    EXPECT_EQ(r->pairs[0].first, 3);
    EXPECT_EQ(r->pairs[0].second, 4);
    EXPECT_EQ(r->value15, 15);
    // The set top bit of 80 01 00 00 selects the four-byte form; without that bit the value is
    // 0x00010000 = 65536.
    EXPECT_EQ(r->id17, 65536);
    // Conditions hold a four-byte id, min and max and then a text, here 1, 2, 3 and "v".
    EXPECT_EQ(r->varConditions[0].id, 1);
    EXPECT_EQ(r->varConditions[0].max, 3);
    EXPECT_EQ(r->varConditions[0].text, "v");
    EXPECT_EQ(r->varpbitConditions[0].min, 5);
    EXPECT_EQ(r->varpbitConditions[0].text, "");
    ASSERT_TRUE(r->Params());
    // The parameter is a type byte 0 for a number, a three-byte key 00 00 2A = 42 and a four-byte
    // value 0x63 = 99.
    EXPECT_EQ(r->Params()->Find(42)->AsInt(), 99);
    // Threshold 100 on variable 5.
    EXPECT_FALSE(r->AnyThresholdReached([](bool bit, int32_t id) { return bit || id != 5 ? 0 : 99; }));
    // Reaching the threshold exactly is enough: 99 fell short of 100 and 100 passes. The callback
    // gets true for a varpbit id and false for a varp id.
    EXPECT_TRUE(r->AnyThresholdReached([](bool bit, int32_t id) { return bit || id != 5 ? 0 : 100; }));
    // One reached entry in either list suffices: varpbit 9 is at its threshold of 2 while variable
    // 5 reads 0.
    EXPECT_TRUE(r->AnyThresholdReached([](bool bit, int32_t id) { return bit && id == 9 ? 2 : 0; }));
}

// A prefix that stops neatly between two opcodes has to fail too, because a record ends on opcode
// 0 and not on the end of its bytes. The longest prefix tried lacks the last two bytes.
TEST(RequirementDefinition, EveryCutFails) {
    ExpectEveryCutFails<RequirementDefinition>(kWholeRequirement);
}

TEST(RequirementDefinition, RepeatedListOpcodeStaysInsideItsArray) {
    // Opcode 14 sizes the pairs to 1; a second one with 3 reads all three
    // pairs but keeps only what fits.
    auto r = Decoded<RequirementDefinition>({
        0x0E, 0x01, 0x01, 0x02,                                      // pairs sized 1
        0x0E, 0x03, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A,              // three pairs read
        0x03, 0x01, 0x00, 0x01, 0, 0, 0, 0, 0, 0, 0, 0,              // thresholds sized 1
        0x03, 0x02, 0x00, 0x02, 0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0, 0, 0, 0, 0, 0, 0, 0,
        0x00});
    ASSERT_EQ(r->pairs.Size(), 1u);
    // The second opcode writes from slot 0 again, so its first pair replaces the 1, 2 stored
    // earlier. The pairs that do not fit are still read, or the next opcode would be taken from
    // the middle of them.
    EXPECT_EQ(r->pairs[0].first, 5);
    ASSERT_EQ(r->varThresholds.Size(), 1u);
    // Of the entries for ids 2 and 3, the first overwrites slot 0 and the second finds no slot.
    EXPECT_EQ(r->varThresholds[0].first, 2);
}

TEST(RequirementDefinition, CountPastTheBytesFailsBeforeSizing) {
    auto r = std::make_unique<RequirementDefinition>(nullptr, 1);
    // The count says 255 conditions with two bytes left, while one takes at least 13: three
    // four-byte numbers and a terminator. The count is refused before the array gets a size, so a
    // bad record cannot cause a large allocation.
    ByteBuffer in = record_test::BufferOf({0x12, 0xFF, 0x00, 0x00});
    EXPECT_EQ(r->Decode(in), LoadStatus::kFailed);
    EXPECT_TRUE(r->varConditions.Empty());
}

TEST(RequirementDefinition, ReusedPoolSlotStartsFromDefaults) {
    {
        // The inner scope matters: a must release its slot before b is allocated, or b would get
        // another slot and the test would say nothing about reuse.
        SharedRef<Definition> a = DefinitionPool<RequirementDefinition>::Allocate(nullptr, 1);
        ByteBuffer in = record_test::BufferOf({0x05, 0x00, 0x07, 0x08, 0x00});
        ASSERT_EQ(a->Decode(in), LoadStatus::kReady);
        ASSERT_EQ(DefinitionAs<RequirementDefinition>(a)->value5, 7);
    }
    SharedRef<Definition> b = DefinitionPool<RequirementDefinition>::Allocate(nullptr, 2);
    // The first user left 7 and a set flag behind; neither may show through.
    EXPECT_EQ(DefinitionAs<RequirementDefinition>(b)->value5, -1);
    EXPECT_EQ(DefinitionAs<RequirementDefinition>(b)->flag8, 0);
}

// Opcodes 2 and 3 both give a texture, in that order. Opcodes 10 and 12 have no operand, while 21
// takes one byte: 14 00 15 is opcode 20 with 0x15, and 15 01 is opcode 21 with 1.
const Bytes kWholeFloor = {0x01, 0x80, 0x80, 0x80, 0x02, 0xFF, 0x03, 0x00, 0x05, 0x07, 0xFF, 0x00, 0xFF,
                           0x09, 0x01, 0x00, 0x0A, 0x0B, 0x03, 0x0C, 0x0D, 0x12, 0x34, 0x56, 0x0E, 0x02,
                           0x10, 0x11, 0x14, 0x00, 0x15, 0x15, 0x01, 0x16, 0x00, 0x16, 0x00};

TEST(FloorDefinition, DefaultsAndEveryOpcode) {
    auto d = Decoded<FloorDefinition>({0x00});
    EXPECT_EQ(d->colour, 0u);
    EXPECT_EQ(d->texture, -1);
    EXPECT_EQ(d->textureScale, 1.0f);
    EXPECT_EQ(d->setting11, 8);
    EXPECT_TRUE(d->flag10);
    EXPECT_EQ(d->setting14, 64);
    EXPECT_EQ(d->setting16, 255);
    EXPECT_EQ(d->setting20, 63);
    EXPECT_EQ(d->setting22, 64);
    auto f = Decoded<FloorDefinition>(kWholeFloor);
    EXPECT_EQ(f->colour & 0xFF, 0xFFu);  // a palette colour with alpha 255
    EXPECT_EQ(f->colour, QuantizeRgbToHslPalette(0x808080));
    EXPECT_EQ(f->texture, 5);            // opcode 3 after opcode 2
    EXPECT_EQ(f->blendColour, 0u);       // magenta is no colour
    // The scale operand counts in 128ths: 0x0100 = 256 gives 2.0.
    EXPECT_EQ(f->textureScale, 2.0f);
    // This flag is set by default and opcode 10 clears it, the reverse of flag12.
    EXPECT_FALSE(f->flag10);
    EXPECT_EQ(f->setting11, 3);
    EXPECT_TRUE(f->flag12);
    EXPECT_EQ(f->rgb, 0x123456);
    // Stored scaled, not as read: the operand 2 becomes 8.
    EXPECT_EQ(f->setting14, 8);
    EXPECT_EQ(f->setting16, 0x11);
    EXPECT_EQ(f->setting20, 0x15);
    EXPECT_TRUE(f->flag21);
    EXPECT_EQ(f->setting22, 0x16);
    ExpectEveryCutFails<FloorDefinition>(kWholeFloor);
}

TEST(FloorDefinition, TextureFormsAndOperandlessOpcodes) {
    // The two-byte form uses 0xFFFF for no texture.
    EXPECT_EQ(Decoded<FloorDefinition>({0x03, 0xFF, 0xFF, 0x00})->texture, -1);
    // In the one-byte form 0xFF is an ordinary id, 255, and not a mark for none.
    EXPECT_EQ(Decoded<FloorDefinition>({0x02, 0xFF, 0x00})->texture, 255);
    // If opcode 4 took an operand it would swallow the 09, and the 00 after it would end the
    // record early and fail the position check. 0x0080 = 128 gives a scale of 1.0.
    EXPECT_EQ(Decoded<FloorDefinition>({0x04, 0x09, 0x00, 0x80, 0x00})->textureScale, 1.0f);
}

TEST(InventoryDefinition, StockKeepsTheLastAmountOfAKey) {
    const Bytes whole = {0x02, 0x00, 0x1C, 0x04, 0x02, 0x00, 0x05, 0x00, 0x0A, 0x00, 0x05, 0x00, 0x14, 0x00};
    auto d = Decoded<InventoryDefinition>({0x00});
    EXPECT_EQ(d->size, 0);
    // A key that was not stocked reads as 0 instead of failing.
    EXPECT_EQ(d->StockOf(5), 0);
    auto r = Decoded<InventoryDefinition>(whole);
    EXPECT_EQ(r->size, 28);
    // The count is the number of entries read, not of distinct keys: key 5 comes twice, with 10
    // and then 0x14 = 20, so the count is 2 but the table holds one key.
    EXPECT_EQ(r->stockCount, 2);
    EXPECT_EQ(r->stock.Size(), 1u);
    EXPECT_EQ(r->StockOf(5), 20);
    ExpectEveryCutFails<InventoryDefinition>(whole);
}

TEST(ParamSetDefinition, HoldsOnlyItsParameters) {
    // The first byte is an opcode without an operand. Type byte 1 marks a text, here key 7 with
    // "hi", and type byte 0 a number, here key 3 with 4.
    const Bytes whole = {0x01, 0xF9, 0x02, 0x01, 0x00, 0x00, 0x07, 'h', 'i', 0x00, 0x00, 0x00, 0x00, 0x03, 0x00,
                         0x00, 0x00, 0x04, 0x00};
    // A record without parameters has no table at all, so Params() must be tested before use.
    EXPECT_FALSE(Decoded<ParamSetDefinition>({0x00})->Params());
    auto r = Decoded<ParamSetDefinition>(whole);
    ASSERT_TRUE(r->Params());
    EXPECT_EQ(std::string(r->Params()->Find(7)->AsString().CStr()), "hi");
    EXPECT_EQ(r->Params()->Find(3)->AsInt(), 4);
    ExpectEveryCutFails<ParamSetDefinition>(whole);
}

TEST(CursorAndMapMarker, EveryOpcode) {
    auto c = Decoded<CursorDefinition>({0x00});
    EXPECT_EQ(c->sprite, -1);
    const Bytes cursor = {0x01, 0x00, 0x2A, 0x02, 0x03, 0x04, 0x00};
    c = Decoded<CursorDefinition>(cursor);
    EXPECT_EQ(c->sprite, 42);
    EXPECT_EQ(c->hotspotX, 3);
    EXPECT_EQ(c->hotspotY, 4);
    ExpectEveryCutFails<CursorDefinition>(cursor);

    EXPECT_EQ(Decoded<MapMarkerDefinition>({0x00})->sprite, -1);
    const Bytes marker = {0x01, 0x00, 0x09, 0x02, 0x01, 0x02, 0x03, 0x03, 0x05, 0x00};
    auto m = Decoded<MapMarkerDefinition>(marker);
    EXPECT_EQ(m->sprite, 9);
    EXPECT_EQ(m->rgb, 0x010203);
    EXPECT_TRUE(m->sizeToScenery);
    EXPECT_TRUE(m->flag5);
    // Opcode 4 discards the sprite 9 read before it and leaves the same -1 as a marker that names
    // none.
    EXPECT_EQ(Decoded<MapMarkerDefinition>({0x01, 0x00, 0x09, 0x04, 0x00})->sprite, -1);
    ExpectEveryCutFails<MapMarkerDefinition>(marker);
}

}  // namespace
}  // namespace kel
