// Player and NPC update blocks against bytes typed from the block layouts
// and the server's code tables (update_block_writer.cpp).
#include "gameserver/update_blocks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

// The default figure "Al": body kits 3..9 in slots 8, 11, 4, 6, 9, 7, 10;
// slot 1 is never sent.
const Bytes kAlAppearance = {
    0x00, 0x00,                                            // flags, display mode
    0x00, 0x00, 0x00, 0x01, 0x05, 0x00, 0x01, 0x06,        // slots 0, 2, 3, 4 (torso), 5, 6 (arms)
    0x01, 0x08, 0x01, 0x03, 0x01, 0x07, 0x01, 0x09, 0x01, 0x04,  // slots 7 (legs), 8 (head), 9, 10, 11
    0x00, 0x00,                                            // no customised item
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // colours
    0x00, 0x03,                                            // animation set 3
    'A', 'l', 0x00, 0x03, 0x03, 0xFF, 0x00};               // name, levels, no ambient sound

TEST(Appearance, DefaultFigureAsTyped) { EXPECT_EQ(EncodeAppearance(DefaultFigure("Al", 0)), kAlAppearance); }

TEST(Appearance, FlagsTitleSizeSkillAndNpcForm) {
    Appearance look = DefaultFigure("B", 1);
    look.size = 8;
    look.titleId = 200;
    look.skillLevel = 0xFFFE;
    Bytes b = EncodeAppearance(look);
    // body type 1, size bits 7 << 3, title 0x40, skill form 0x04; the title as a two-byte smart.
    EXPECT_EQ((Bytes{b[0], b[1], b[2], b[3]}), (Bytes{0x7D, 0x80, 0xC8, 0x00}));
    // The skill form: level 3, then the u16 skill level, then no ambient sound.
    EXPECT_EQ((Bytes(b.end() - 4, b.end())), (Bytes{0x03, 0xFF, 0xFE, 0x00}));

    Appearance form;
    form.name = "C";
    form.npcFormId = 0x8000;
    form.npcFormTeam = 5;
    b = EncodeAppearance(form);
    // Slot 0 = 0xFFFF, the NPC id as a four-byte big smart, the team; no mask.
    EXPECT_EQ((Bytes(b.begin(), b.begin() + 9)), (Bytes{0x00, 0x00, 0xFF, 0xFF, 0x80, 0x00, 0x80, 0x00, 0x05}));
    EXPECT_EQ(b.size(), 9u + 20 + 2 + 2 + 1 + 2 + 1);
}

TEST(PlayerBlock, AppearanceGoesAsACodedRun) {
    PlayerBlock block;
    block.appearance = DefaultFigure("Al", 0);
    Bytes expected = {0x04, static_cast<uint8_t>(128 - kAlAppearance.size())};  // length: code 3
    expected.insert(expected.end(), kAlAppearance.rbegin(), kAlAppearance.rend());  // run: code 1, reversed
    EXPECT_EQ(block.Encode(), expected);
}

TEST(PlayerBlock, FieldsFollowTheClientsTestOrder) {
    PlayerBlock block;
    block.facing = 0x1000;
    block.spotEffects[0] = SpotEffectField{0, 64, 5, 2, true};
    block.animation = AnimationField{{3, -1, 4, -1}, 0};
    block.target = TargetField{5, true};
    EXPECT_EQ(block.Encode(), (Bytes{0x93,                                            // mask
                                     0x80, 0x85,                                      // target: player 5
                                     0x00, 0x03, 0x7F, 0xFF, 0x00, 0x04, 0x7F, 0xFF, 0x80,  // animation
                                     0x00, 0x80, 0x05, 0x00, 0x10, 0x00, 0xFE,        // spot effect slot 0
                                     0x80, 0x10}));                                   // facing
}

TEST(PlayerBlock, ThreeByteMask) {
    PlayerBlock block;
    block.statusFlag = true;
    block.overheadText = "hi";
    EXPECT_EQ(block.Encode(), (Bytes{0x40, 0x12, 0x01, 'h', 'i', 0x00, 0xFF}));
    PlayerBlock one;
    one.target = TargetField{};
    EXPECT_EQ(one.Encode(), (Bytes{0x01, 0xFF, 0x7F}));  // no target, code 2: FF, FF + 128
}

TEST(PlayerBlock, HitsAndBarsPutTheCursorBack) {
    PlayerBlock block;
    HitsAndBars h;
    h.hits.push_back({1, 10, -1, -1, 0, false});
    h.hits.push_back({0, 7, -1, -1, 0, true});
    h.bars.push_back({2, 0, 0, 50, 0});
    h.bars.push_back({3, 0x7FFF, 0, 0, 0});
    block.hits = h;
    EXPECT_EQ(block.Encode(), (Bytes{0x20, 0x82,                    // two marks, code 1
                                     0x01, 0x0A, 0x00,              // type 1, value 10, no delay
                                     0xFF, 0xFE, 0x79, 0x00,        // value only, code 3 at C
                                     0xFE,                          // two bars, code 2 at C + 1
                                     0x02, 0x00, 0x00, 0x32,        // bar 2, duration 0: one value
                                     0x03, 0xFF, 0xFF}));           // bar 3 removed
}

TEST(NpcBlock, TypeFacePointAndName) {
    NpcBlock block;
    block.typeChange = 4;
    block.facePoint = std::make_pair(3232, 3240);
    block.displayName = "Bo";
    EXPECT_EQ(block.Encode(), (Bytes{0x13, 0x02, 0x01, 0x00, 0x04, 0xC1, 0x19, 0x19, 0xD1, 'B', 'o', 0x00}));
}

TEST(NpcBlock, FourByteMask) {
    NpcBlock block;
    block.flag = true;
    block.animationSet = 3;
    EXPECT_EQ(block.Encode(), (Bytes{0x02, 0x0A, 0x10, 0x20, 0x03, 0x00, 0x81}));
    NpcBlock one;
    one.overheadText = "";
    EXPECT_EQ(one.Encode(), (Bytes{0x04, 0x00}));
}

TEST(NpcBlock, CustomisationAndIndexedValuesTakeTheirCodes) {
    NpcBlock head;
    NpcCustomisation c;
    c.models = std::vector<int32_t>{100, -1};
    c.recolours = std::vector<int32_t>{0x1234};
    head.headCustomisation = c;
    EXPECT_EQ(head.Encode(), (Bytes{0x02, 0x02, 0x08, 0xFA, 0x00, 0x00, 0x82, 0x00, 0x64, 0x7F, 0xFF, 0xB4, 0x12}));
    NpcBlock removed;
    removed.bodyCustomisation = NpcCustomisation{true, {}, {}, {}};
    EXPECT_EQ(removed.Encode(), (Bytes{0x02, 0x04, 0x81}));  // flags 1, code 1; nothing more

    NpcBlock values;
    values.indexedValues = std::vector<std::array<int32_t, 3>>{{1, 0x01020304, 0x050607}, {2, 0, 0}};
    EXPECT_EQ(values.Encode(), (Bytes{0x02, 0x02, 0x04, 0x02,                         // count
                                      0x81, 0x03, 0x04, 0x01, 0x02, 0x06, 0x05, 0x07,  // entry 1
                                      0x82, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}));  // entry 2: codes again
}

TEST(NpcBlock, HeadIconFrames) {
    NpcBlock block;
    std::array<std::pair<int32_t, int32_t>, 8> icons;
    icons.fill({-1, -1});
    icons[0] = {40, -1};
    icons[2] = {41, 200};
    block.headIcons = icons;
    // Flags 0b101 with code 2; frame -1 as the byte 0, frame 200 as two bytes.
    EXPECT_EQ(block.Encode(), (Bytes{0x02, 0x02, 0x02, 0xFB, 0x00, 0x28, 0x00, 0x00, 0x29, 0x80, 0xC9}));
}

}  // namespace
}  // namespace gameserver
