// The look a player's model is built from: the kit's slots, colours and worn
// items, and the hands a sequence holds while its model is built, which the
// appearance configuration maps to slots (hiding the slots each hand covers)
// and which are put back after.
#include <gtest/gtest.h>

#include <memory>

#include "defs/registry/records/startup_records.h"
#include "defs/types/models/appearance_configuration.h"
#include "scene_draw/appearance_model.h"
#include "world/actors/player_entity.h"
#include "world/actors/update/player_appearance.h"

namespace kel {
namespace {

TEST(PlayerLook, SequenceHandsFillTheirSlotsAndHideWhatTheyCover) {
    AppearanceConfiguration config;
    config.mainHandSlot = 3;
    config.offHandSlot = 5;
    config.mainHandHidden = {0, 2, 40};  // 40 is past the slots: ignored
    ActorServices services;
    services.appearance = &config;
    PlayerEntity player(&services, 1, 0);
    auto kit = std::make_shared<AppearanceKit>();
    kit->slotIds.resize(6);
    kit->slotIds[0].kitId = 7;
    kit->slotIds[2].itemId = 13;
    kit->slotIds[3].itemId = 11;
    kit->slotIds[5].itemId = 12;
    kit->customisations.resize(6);
    kit->customisations[3] = std::make_shared<AppearanceKit::Customisation>();
    kit->coloursA[0] = 2;
    player.kit = kit;
    auto slot = [&](size_t i) { return player.appearanceModel->Request().slots[i]; };

    struct Case {
        int32_t main, off;
        AppearanceSlot slot2, slot3, slot5;
        bool slot3Customised;
    };
    const Case cases[] = {
        {-1, -1, {-1, 13}, {-1, 11}, {-1, 12}, true},     // the look's own
        {20, -1, {-1, -1}, {-1, 20}, {-1, 12}, false},    // a sword in the main hand hides slot 2
        {-1, 65535, {-1, 13}, {-1, 11}, {-1, -1}, true},  // the off hand emptied
        {-2, 21, {-1, 13}, {-1, 11}, {-1, 21}, true},     // below -1 changes nothing
        {11, -1, {-1, -1}, {-1, 11}, {-1, 12}, false},    // the item it holds, shown as it is
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.main << " " << c.off);
        player.ApplyTemporaryParts(c.main, c.off);
        ASSERT_NE(player.appearanceModel, nullptr);
        const AppearanceRequest r = player.appearanceModel->Request();
        ASSERT_EQ(r.slots.size(), 6u);
        EXPECT_EQ(r.slots[0], (AppearanceSlot{7, -1})) << "a kit's slot has no item to hide";
        EXPECT_EQ(r.slots[2], c.slot2);
        EXPECT_EQ(r.slots[3], c.slot3);
        EXPECT_EQ(r.slots[5], c.slot5);
        EXPECT_EQ(r.overrides.size() > 3 && r.overrides[3] != nullptr, c.slot3Customised);
        EXPECT_EQ(r.coloursA[0], 2);
        player.ClearTemporaryParts();
        const AppearanceRequest plain = player.appearanceModel->Request();
        EXPECT_EQ(plain.slots[2], (AppearanceSlot{-1, 13})) << "the hidden slot came back";
        EXPECT_EQ(plain.slots[3], (AppearanceSlot{-1, 11})) << "the hands stayed after the build";
        ASSERT_GT(plain.overrides.size(), 3u);
        EXPECT_NE(plain.overrides[3], nullptr) << "with the look's own override";
        EXPECT_EQ(plain.slots[5], (AppearanceSlot{-1, 12}));
    }
    // Two sequences one after the other restore the look from before the first.
    player.ApplyTemporaryParts(20, -2);
    player.ApplyTemporaryParts(30, -2);
    EXPECT_EQ(slot(3), (AppearanceSlot{-1, 30}));
    player.ClearTemporaryParts();
    EXPECT_EQ(slot(3), (AppearanceSlot{-1, 11}));
    EXPECT_EQ(slot(2), (AppearanceSlot{-1, 13}));
    // A new kit during a sequence: the new look, its hands applied afresh.
    player.ApplyTemporaryParts(20, -2);
    auto next = std::make_shared<AppearanceKit>(*kit);
    next->slotIds[2].itemId = 14;
    player.kit = next;
    ++player.appearanceStamp;
    player.ApplyTemporaryParts(20, -2);
    EXPECT_EQ(slot(2), (AppearanceSlot{-1, -1}));
    player.ClearTemporaryParts();
    EXPECT_EQ(slot(2), (AppearanceSlot{-1, 14})) << "not the old look's";
    // A main hand that hides the off hand's slot, with the off hand emptied
    // too: both put back give the look as it was.
    config.mainHandHidden = {5};
    player.ApplyTemporaryParts(20, 65535);
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, -1}));
    player.ClearTemporaryParts();
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, 12})) << "the off hand's item";
    EXPECT_EQ(slot(3), (AppearanceSlot{-1, 11}));
    player.ApplyTemporaryParts(20, 65535);
    player.ApplyTemporaryParts(-1, -1);
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, 12})) << "cleared by -1 alike";
    // No main-hand slot configured: the main hand is never set, the off hand
    // still is, and the restore after puts it back.
    config.mainHandSlot = -1;
    player.ApplyTemporaryParts(20, 21);
    EXPECT_EQ(slot(3), (AppearanceSlot{-1, 11}));
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, 21}));
    EXPECT_FALSE(player.appearanceModel->composer.mainHand.active);
    player.ClearTemporaryParts();
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, 12}));
    EXPECT_FALSE(player.appearanceModel->composer.offHand.active);
    config.mainHandSlot = 3;
    // Without a configuration there are no hand slots to fill.
    services.appearance = nullptr;
    player.ApplyTemporaryParts(20, 21);
    EXPECT_EQ(slot(3), (AppearanceSlot{-1, 11}));
    EXPECT_EQ(slot(5), (AppearanceSlot{-1, 12}));
}

// The kit configuration of the start-up records: record 6's slot table
// decides which slots an appearance block carries, and each choice slot's
// first palette in record 3 bounds the colour bytes.
TEST(PlayerLook, TheStartupRecordsBoundTheSlotsAndTheColourChoices) {
    StartupRecord3 swaps;
    swaps.table7.resize(10);
    swaps.table7[0].lists[0] = {1, 2, 3, 4};
    swaps.table7[1].lists[0] = {5, 6};
    swaps.table7[1].lists[1] = {7, 8, 9, 10, 11};  // a later palette does not widen the choices
    StartupRecord6 slots;
    slots.kinds = {0, 1, 2};
    const PlayerKitConfig kit = ReadPlayerKitConfig(swaps, slots);
    EXPECT_EQ(kit.slotKinds, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(kit.paletteLengthsA, (std::vector<int32_t>{4, 2, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(kit.paletteLengthsB.empty());

    ActorServices services;
    services.kitConfig = &kit;
    // flags, display mode; slot 0 empty, slot 1 not sent, slot 2 kit 4
    // (0x0104); no customisations; ten colour bytes of each table; no
    // animation set; the name, levels and no ambient sound.
    std::vector<uint8_t> block = {0x00, 0x00, 0x00, 0x01, 0x04, 0x00, 0x00};
    for (uint8_t v : {3, 2, 1, 0, 0, 0, 0, 0, 0, 0}) block.push_back(v);
    for (uint8_t v : {1, 0, 0, 0, 0, 0, 0, 0, 0, 0}) block.push_back(v);
    for (uint8_t v : {0xFF, 0xFF, 0x61, 0x00, 0x03, 0x03, 0xFF, 0x00}) block.push_back(v);
    PlayerAppearance look(block, false, 0);
    look.Decode(&services);
    ASSERT_TRUE(look.kit);
    ASSERT_EQ(look.kit->slotIds.size(), 3u);
    EXPECT_EQ(look.kit->slotIds[2].kitId, 4);
    EXPECT_EQ(look.kit->coloursA[0], 3);
    EXPECT_EQ(look.kit->coloursA[1], 0) << "choice 2 of a slot with two choices";
    EXPECT_EQ(look.kit->coloursA[2], 0) << "a slot with no palette";
    EXPECT_EQ(look.kit->coloursB[0], 0) << "no texture table";
    EXPECT_EQ(look.name, "a");
}

}  // namespace
}  // namespace kel
