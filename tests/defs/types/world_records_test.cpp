// Chat phrases and groups, world areas, lighting, light patterns,
// environments, actor overlays and labels from hand-typed bytes.
#include <gtest/gtest.h>

#include <map>

#include "defs/types/records/actor_overlay_definitions.h"
#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/records/lighting_definitions.h"
#include "defs/types/records/world_area_definition.h"
#include "record_test_support.h"

namespace kel {
namespace {

using record_test::Bytes;
using record_test::Decoded;
using record_test::ExpectEveryCutFails;
using Parts = std::vector<std::string>;

// A run of markers makes one cut, so "a<<b" gives two parts and not an empty one between them. A
// marker at either end still leaves an empty part there, which is why "<" alone gives two. Only
// the empty text gives no parts.
TEST(ChatPhraseDefinition, TextIsCutAtRunsOfTheMarker) {
    const std::vector<std::pair<std::string, Parts>> cases = {
        {"hello", {"hello"}},
        {"I have < coins", {"I have ", " coins"}},
        {"<", {"", ""}},
        {"a<<b", {"a", "b"}},
        {"<a<", {"", "a", ""}},
        {"", {}},
    };
    for (const auto& [text, parts] : cases) EXPECT_EQ(ChatPhraseDefinition::CutText(text), parts) << text;
}

TEST(ChatPhraseDefinition, EveryOpcode) {
    auto d = Decoded<ChatPhraseDefinition>({0x00});
    EXPECT_TRUE(d->textParts.empty());
    EXPECT_TRUE(d->phraseFlag);
    EXPECT_EQ(d->JoinedText(), "");
    // Opcode 2 has a count byte and then 16-bit ids. Opcode 3 has a count of parts, but no count
    // of options: kind 6 is followed by two 16-bit values (10 and 11) and kind 1 by none. The
    // decoder must know the number for each kind, or every later byte is read out of step. Opcode
    // 4 has no payload and clears the flag.
    const Bytes whole = {0x01, 'a', '<', 'b', '<', 'c', 0x00, 0x02, 0x02, 0x00, 0x03, 0x00, 0x04,
                         0x03, 0x02, 0x00, 0x06, 0x00, 0x0A, 0x00, 0x0B, 0x00, 0x01, 0x04, 0x00};
    auto p = Decoded<ChatPhraseDefinition>(whole);
    EXPECT_EQ(p->textParts, (Parts{"a", "b", "c"}));
    EXPECT_EQ(p->JoinedText(), "a...b...c");
    EXPECT_EQ(p->linkedIds, (std::vector<int32_t>{3, 4}));
    EXPECT_EQ(p->dynamicPartKinds, (std::vector<int32_t>{6, 1}));
    EXPECT_EQ(p->partOptions, (std::vector<std::vector<int32_t>>{{10, 11}, {}}));
    EXPECT_FALSE(p->phraseFlag);
    ExpectEveryCutFails<ChatPhraseDefinition>(whole);
    // A record of the second archive moves its links to client ids.
    auto high = Decoded<ChatPhraseDefinition>({0x02, 0x01, 0x00, 0x03, 0x00}, 0x8001);
    EXPECT_EQ(high->linkedIds, (std::vector<int32_t>{0x8003}));
    // The shift begins above 0x8000: record 0x8001 turns link 3 into 0x8003, while record 0x8000
    // keeps it as 3.
    EXPECT_EQ(Decoded<ChatPhraseDefinition>({0x02, 0x01, 0x00, 0x03, 0x00}, 0x8000)->linkedIds[0], 3);
}

TEST(ChatPhraseGroupDefinition, EveryOpcode) {
    auto d = Decoded<ChatPhraseGroupDefinition>({0x00});
    EXPECT_FALSE(d->groupFlag);
    // Each entry is a 16-bit id and one key byte, so 0x00 0x07 0x41 is id 7 with key 65, the
    // letter A. Opcode 4 sets the flag here, where in a phrase it clears one.
    const Bytes whole = {0x01, 'G', 0x00, 0x02, 0x01, 0x00, 0x07, 0x41, 0x03, 0x01, 0x00, 0x02, 0x05, 0x04, 0x00};
    auto g = Decoded<ChatPhraseGroupDefinition>(whole);
    EXPECT_EQ(g->text, "G");
    EXPECT_EQ(g->groupEntries, (std::vector<ChatPhraseGroupEntry>{{7, 65}}));
    EXPECT_EQ(g->phraseEntries, (std::vector<ChatPhraseGroupEntry>{{2, 5}}));
    EXPECT_TRUE(g->groupFlag);
    ExpectEveryCutFails<ChatPhraseGroupDefinition>(whole);
    // The same bytes under a high record id: the ids in both lists gain 0x8000, 7 becoming 0x8007
    // and 2 becoming 0x8002.
    auto high = Decoded<ChatPhraseGroupDefinition>(whole, 0x8002);
    EXPECT_EQ(high->groupEntries[0].id, 0x8007);
    EXPECT_EQ(high->phraseEntries[0].id, 0x8002);
}

TEST(WorldAreaDefinition, LinksTilesAndSquares) {
    auto d = Decoded<WorldAreaDefinition>({0x00});
    EXPECT_EQ(d->key, 0u);
    EXPECT_TRUE(d->mapSquares.empty());
    // Level 1, x 3200, z 3264 twice as a link destination, then as a tile.
    const Bytes whole = {0x02, 0x01, 0x02, 0x03, 0x03, 0x13, 0x20, 0x0C, 0xC0, 0x00, 0x00, 0x00, 0x01,
                         0x03, 0x13, 0x20, 0x0C, 0xC0, 0xFF, 0xFF, 0xFF, 0xFF,
                         0x04, 0x13, 0x20, 0x0C, 0xC1, 0x00, 0x00, 0x00, 0x09, 0x00};
    auto a = Decoded<WorldAreaDefinition>(whole);
    // Opcode 2 holds three bytes, high byte first: 0x010203 is 66051.
    EXPECT_EQ(a->key, 66051u);
    ASSERT_EQ(a->tileLinks.size(), 1u);
    // The packed coordinate 0x13200CC0 has the level in the top bits, x in the 14 bits above the
    // lowest 14, and z in those lowest 14: 1, 0xC80 = 3200 and 0xCC0 = 3264. Both links have this
    // key, so the map keeps one entry and the later link replaces the earlier.
    EXPECT_EQ(a->tileLinks.begin()->first, (CoordGrid{1, 3200, 3264}));
    EXPECT_EQ(a->tileLinks.begin()->second.level, -1);  // the second source: packed -1
    EXPECT_EQ(a->tileValues.at(CoordGrid{1, 3200, 3265}), 9);
    // A map square is 64 tiles wide: 3200 / 64 = 50 and 3264 / 64 = 51. Tile 3265 falls in the
    // same square, and the set holds it once.
    EXPECT_EQ(a->mapSquares, (std::set<std::pair<int32_t, int32_t>>{{50, 51}}));
    ExpectEveryCutFails<WorldAreaDefinition>(whole);
}

TEST(LightingDefinition, DefaultsAndEveryOpcode) {
    auto d = Decoded<LightingDefinition>({0x00});
    EXPECT_EQ(d->setting1, -1);
    EXPECT_FLOAT_EQ(d->setting5, 0.7f);
    EXPECT_EQ(d->setting6, 0xFFFFFFu);
    EXPECT_EQ(d->setting12, 0x5168CCDDu);
    EXPECT_EQ(d->setting15, 0xFFFFFF03u);
    EXPECT_EQ(d->setting27, 800);
    Bytes whole;
    // u16 settings take the opcode as value; the /256 ones 0x0080 (0.5).
    for (uint8_t op : {1, 3, 8, 9, 11, 13, 14, 16, 17, 21, 22, 27, 29, 30}) whole.insert(whole.end(), {op, 0x00, op});
    for (uint8_t op : {2, 4, 5, 10, 20, 25}) whole.insert(whole.end(), {op, 0x00, 0x80});
    // The opcodes with payloads of their own shape. They come after higher opcodes such as 30, so
    // the decoder may not rely on rising order. The closing zero ends the record and must stay the
    // last byte appended.
    whole.insert(whole.end(), {0x06, 0x01, 0x02, 0x03, 0x07, 0x00, 0x01, 0x00, 0x02, 0x0C, 0x01, 0x02, 0x03, 0x04,
                               0x0F, 0x05, 0x06, 0x07, 0x08, 0x12, 0x20, 0x13, 0x10, 0x17, 0x07, 0x18, 0x32,
                               0x1A, 0x01, 0x00, 0x00, 0x80, 0x00, 0x40, 0x1C, 0xFF, 0xFE, 0x00});
    auto l = Decoded<LightingDefinition>(whole);
    EXPECT_EQ(l->setting1, 1);
    EXPECT_EQ(l->setting30, 30);
    EXPECT_EQ(l->setting22, 22);
    EXPECT_FLOAT_EQ(l->setting2, 0.5f);
    EXPECT_FLOAT_EQ(l->setting25, 0.5f);
    EXPECT_EQ(l->setting6, 0x010203u);
    EXPECT_EQ(l->setting7a, 1);
    EXPECT_EQ(l->setting7b, 2);
    EXPECT_EQ(l->setting12, 0x01020304u);
    EXPECT_EQ(l->setting15, 0x05060708u);
    // Opcodes 18 and 19 hold one byte in steps of 1/32: 0x20 is 32 / 32 = 1.0 and 0x10 is 16 / 32
    // = 0.5.
    EXPECT_FLOAT_EQ(l->setting18, 1.0f);
    EXPECT_FLOAT_EQ(l->setting19, 0.5f);
    EXPECT_FLOAT_EQ(l->setting23, 7.0f);
    // A byte in hundredths: 0x32 is 50, so 0.5. Opcode 23 just before it takes its byte unscaled.
    EXPECT_FLOAT_EQ(l->setting24, 0.5f);
    // Opcode 26 holds three 16-bit values divided by 256: 256, 128 and 64 give 1.0, 0.5 and 0.25.
    EXPECT_FLOAT_EQ(l->setting26a, 1.0f);
    EXPECT_FLOAT_EQ(l->setting26b, 0.5f);
    EXPECT_FLOAT_EQ(l->setting26c, 0.25f);
    EXPECT_EQ(l->setting28, -2);
    ExpectEveryCutFails<LightingDefinition>(whole);
}

TEST(LightPatternDefinition, OpcodesWaveformsAndTheUnfinishedRecord) {
    auto d = Decoded<LightPatternDefinition>({0x00});
    EXPECT_EQ(d->amplitude, 2048);
    EXPECT_EQ(d->speed, 2048);
    const Bytes whole = {0x01, 0x05, 0x02, 0x01, 0x00, 0x03, 0x04, 0x00, 0x04, 0xFF, 0x00, 0x00};
    auto p = Decoded<LightPatternDefinition>(whole);
    EXPECT_EQ(p->waveform, 5);
    EXPECT_EQ(p->speed, 256);
    EXPECT_EQ(p->amplitude, 1024);
    EXPECT_EQ(p->base, -256);
    // The argument is a place in a cycle of 2048, and waveform 5 rises to the middle and falls
    // again: 500 gives 500 * 2 = 1000, and 1500 gives (2048 - 1500) * 2 = 1096. The base of -256
    // and the amplitude of 1024 have no part in this level.
    EXPECT_EQ(p->LevelAt(1500, nullptr), 1096);
    EXPECT_EQ(p->LevelAt(500, nullptr), 1000);
    ExpectEveryCutFails<LightPatternDefinition>(whole);
    LightPatternDefinition flat(nullptr, 1);
    flat.base = 1024;
    flat.amplitude = 1024;
    EXPECT_FLOAT_EQ(flat.IntensityAt(0, nullptr), 1.0f);
    LightPatternDefinition other(nullptr, 1);
    // Decode is called directly because its status is what counts: a record with opcode 5 answers
    // kNotYet.
    ByteBuffer in = record_test::BufferOf({0x05, 0x00});
    EXPECT_EQ(other.Decode(in), LoadStatus::kNotYet);
}

TEST(EnvironmentDefinition, EveryOpcode) {
    auto d = Decoded<EnvironmentDefinition>({0x00});
    EXPECT_EQ(d->opcode1Value, -1);
    EXPECT_EQ(d->opcode3Value, -1);
    EXPECT_EQ(d->model, -1);
    // The two models show both sizes of one number format. With the top bit clear it takes two
    // bytes, 0x0005 = 5; with it set it takes four and the bit is dropped, 0x80000006 = 6.
    const Bytes whole = {0x01, 0x00, 0x01, 0x02, 0x02, 0xFF, 0xFF, 0x00, 0x02, 0x03, 0x03, 0x04, 0x04,
                         0x05, 0x00, 0x05, 0x06, 0x80, 0x00, 0x00, 0x06, 0x00};
    auto e = Decoded<EnvironmentDefinition>(whole);
    EXPECT_EQ(e->opcode1Value, 1);
    EXPECT_EQ(e->opcode2Values, (std::vector<int16_t>{-1, 2}));
    EXPECT_EQ(e->opcode3Value, 3);
    EXPECT_EQ(e->opcode4Value, 4);
    EXPECT_EQ(e->model, 5);
    EXPECT_EQ(e->secondModel, 6);
    ExpectEveryCutFails<EnvironmentDefinition>(whole);
}

TEST(ActorOverlayDefinition, EveryOpcode) {
    auto d = Decoded<ActorOverlayDefinition>({0x00});
    EXPECT_EQ(d->order, 255);
    EXPECT_EQ(d->setting5, 70);
    EXPECT_EQ(d->setting11, -1);
    // The values of opcodes 1 and 6 are not compared, but their two bytes must be consumed for the
    // opcodes after them to line up.
    Bytes whole = {0x01, 0x00, 0x00, 0x02, 0x03, 0x03, 0x04, 0x05, 0x00, 0x05, 0x06, 0x00, 0x00};
    for (uint8_t op : {7, 8, 9, 10, 12, 13}) whole.insert(whole.end(), {op, 0x00, op});
    // Opcode 4 has no payload and writes the same field as opcode 11, so the later of the two
    // wins. In the other order setting11 would end as 11.
    whole.insert(whole.end(), {0x0B, 0x00, 0x0B, 0x04, 0x00});
    auto o = Decoded<ActorOverlayDefinition>(whole);
    EXPECT_EQ(o->order, 3);
    EXPECT_EQ(o->setting3, 4);
    EXPECT_EQ(o->setting5, 5);
    EXPECT_EQ(o->spriteA, 7);
    EXPECT_EQ(o->spriteD, 10);
    EXPECT_EQ(o->spriteF, 13);
    EXPECT_EQ(o->setting11, 0);  // opcode 4 after opcode 11
    ExpectEveryCutFails<ActorOverlayDefinition>(whole);
}

TEST(ActorLabelDefinition, EveryOpcode) {
    auto d = Decoded<ActorLabelDefinition>({0x00});
    EXPECT_FALSE(d->hasColour);
    EXPECT_EQ(d->colour, 0xFFFFFFu);
    EXPECT_EQ(d->setting9, 70);
    EXPECT_EQ(d->setting19, 1);
    EXPECT_FALSE(d->IsVariant());
    Bytes whole;
    for (uint8_t op : {1, 3, 4, 5, 6}) whole.insert(whole.end(), {op, 0x00, op});
    // The text of opcode 8 has a zero byte before it and a zero after it. The offsets are signed
    // 16-bit values, so 0xFFF9 is -7.
    whole.insert(whole.end(), {0x02, 0x10, 0x20, 0x30, 0x07, 0xFF, 0xF9, 0x08, 0x00, 'A', 'B', 0x00,
                               0x09, 0x00, 0x09, 0x0A, 0x00, 0x0A, 0x0C, 0x0C, 0x0D, 0xFF, 0xFF,
                               0x0E, 0x00, 0x0E, 0x10, 0x00, 0x01, 0xFF, 0xFE,
                               0x11, 0xFF, 0xFF, 0x00, 0x05, 0x01, 0x00, 0x0A, 0x00, 0x0B,
                               0x13, 0x00, 0x13, 0x14, 0xFF, 0xEC, 0x00});
    auto l = Decoded<ActorLabelDefinition>(whole);
    EXPECT_EQ(l->sprite1, 1);
    EXPECT_EQ(l->sprite6, 6);
    EXPECT_TRUE(l->hasColour);
    EXPECT_EQ(l->colour, 0x102030u);
    EXPECT_EQ(l->offset7, -7);
    EXPECT_EQ(l->text, "AB");
    EXPECT_EQ(l->setting9, 9);
    EXPECT_EQ(l->offset10, 10);
    EXPECT_EQ(l->setting12, 12);
    EXPECT_EQ(l->offset13, -1);
    EXPECT_EQ(l->setting14, 14);
    EXPECT_EQ(l->offset16a, 1);
    EXPECT_EQ(l->offset16b, -2);
    EXPECT_EQ(l->variantBit, -1);
    EXPECT_EQ(l->variantVar, 5);
    // The byte before the ids is the last index and not the count: 0x01 means two ids. Opcode 17
    // has no default of its own, so -1 is added as the last entry.
    EXPECT_EQ(l->variants, (std::vector<int32_t>{10, 11, -1}));
    EXPECT_EQ(l->setting19, 19);
    EXPECT_EQ(l->setting20, -20);
    ExpectEveryCutFails<ActorLabelDefinition>(whole);
    EXPECT_EQ(Decoded<ActorLabelDefinition>({0x08, 0x00, 0x00, 0x00})->text, "");
    // A leading byte other than zero means that no text follows, so the next zero already ends the
    // record.
    EXPECT_EQ(Decoded<ActorLabelDefinition>({0x08, 0x05, 0x00})->text, "");
    // Opcode 11 has no payload and sets setting14 to 0, over the 3 that opcode 14 gave.
    EXPECT_EQ(Decoded<ActorLabelDefinition>({0x0E, 0x00, 0x03, 0x0B, 0x00})->setting14, 0);
}

TEST(ActorLabelDefinition, VariantsResolveThroughTheirVariable) {
    // Opcode 17 with ids 10, 11 on variable 5; opcode 18 the same with default 12.
    auto plain = Decoded<ActorLabelDefinition>({0x11, 0xFF, 0xFF, 0x00, 0x05, 0x01, 0x00, 0x0A, 0x00, 0x0B, 0x00});
    // Opcode 18 puts its default, 0x000C = 12, between the variable and the last index.
    auto withDefault =
        Decoded<ActorLabelDefinition>({0x12, 0xFF, 0xFF, 0x00, 0x05, 0x00, 0x0C, 0x01, 0x00, 0x0A, 0x00, 0x0B, 0x00});
    EXPECT_EQ(plain->VariantFor(1), 11);
    // Indexes 0 and 1 pick an id. Anything past them or below zero takes the last entry, which is
    // the default.
    EXPECT_EQ(plain->VariantFor(2), -1);
    EXPECT_EQ(plain->VariantFor(-5), -1);
    EXPECT_EQ(withDefault->VariantFor(7), 12);

    std::map<int32_t, std::unique_ptr<ActorLabelDefinition>> labels;
    labels[10] = Decoded<ActorLabelDefinition>({0x09, 0x00, 0x01, 0x00}, 10);
    labels[11] = Decoded<ActorLabelDefinition>({0x09, 0x00, 0x02, 0x00}, 11);
    // The map is captured by reference, so labels 20 to 22, added further down, are found too. It
    // owns the records, and a missing id gives null.
    auto lookup = [&](int32_t id) -> const ActorLabelDefinition* {
        auto it = labels.find(id);
        return it == labels.end() ? nullptr : it->second.get();
    };
    int64_t value = 1;
    bool known = true;
    // Each bit reads as 0, so a record that picks by a bit gets its first id.
    auto bit = [](int32_t) { return int64_t{0}; };
    auto var = [&](int32_t, bool& found) {
        found = known;
        return value;
    };
    EXPECT_EQ(plain->Resolve(bit, var, lookup), labels[11].get());
    value = 0;
    EXPECT_EQ(plain->Resolve(bit, var, lookup), labels[10].get());
    value = 4;
    // Value 4 is past the two ids, so the default -1 is looked up and no label has that id.
    EXPECT_EQ(plain->Resolve(bit, var, lookup), nullptr);
    known = false;  // an unknown variable takes the default
    EXPECT_EQ(withDefault->Resolve(bit, var, lookup), nullptr);  // label 12 is not loaded
    // The picked record is shown as it is: a variant record that it names is
    // not resolved again, so one that names itself gives itself.
    labels[20] = Decoded<ActorLabelDefinition>({0x11, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x14, 0x00}, 20);
    // Bit 1 is set and the variable is -1, so the bit decides and the unknown variable has no
    // effect. Index 0 gives id 20, and the single lookup ends there without looping.
    EXPECT_EQ(labels[20]->Resolve(bit, var, lookup), labels[20].get());
    labels[21] = Decoded<ActorLabelDefinition>({0x11, 0x00, 0x01, 0xFF, 0xFF, 0x00, 0x00, 0x0B, 0x00}, 21);
    labels[22] = Decoded<ActorLabelDefinition>({0x11, 0x00, 0x02, 0xFF, 0xFF, 0x00, 0x00, 0x15, 0x00}, 22);
    EXPECT_EQ(labels[22]->Resolve(bit, var, lookup), labels[21].get()) << "label 21, not the 11 it names";
}

}  // namespace
}  // namespace kel
