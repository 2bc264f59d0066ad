// The look a player's model is built from: the kit's slots, colours and worn
// items, and the hands a sequence holds while its model is built, which the
// appearance configuration maps to slots (hiding the slots each hand covers).
#include <gtest/gtest.h>

#include <memory>

#include "defs/types/models/appearance_configuration.h"
#include "gfx/scene/appearance_model.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

TEST(PlayerLook, SequenceHandsFillTheirSlotsAndHideWhatTheyCover) {
    AppearanceConfiguration config;
    config.mainHandSlot = 3;
    config.offHandSlot = 5;
    config.mainHandHidden = {2, 40};  // 40 is past the slots: ignored
    ActorServices services;
    services.appearance = &config;
    PlayerEntity player(&services, 1, 0);
    auto kit = std::make_shared<AppearanceKit>();
    kit->slotIds.resize(6);
    kit->slotIds[2].kitId = 7;
    kit->slotIds[3].itemId = 11;
    kit->slotIds[5].itemId = 12;
    kit->customisations.resize(6);
    kit->customisations[3] = std::make_shared<AppearanceKit::Customisation>();
    kit->coloursA[0] = 2;
    player.kit = kit;

    struct Case {
        int32_t main, off;
        AppearanceSlot slot2, slot3, slot5;
        bool slot3Customised;
    };
    const Case cases[] = {
        {-1, -1, {7, -1}, {-1, 11}, {-1, 12}, true},      // the look's own
        {20, -1, {-1, -1}, {-1, 20}, {-1, 12}, false},    // a sword in the main hand hides slot 2
        {-1, 65535, {7, -1}, {-1, 11}, {-1, -1}, true},   // the off hand emptied
        {-2, 21, {7, -1}, {-1, 11}, {-1, 21}, true},      // below -1 changes nothing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.main << " " << c.off);
        player.ApplyTemporaryParts(c.main, c.off);
        AppearanceRequest r;
        player.FillLookRequest(r);
        ASSERT_EQ(r.slots.size(), 6u);
        EXPECT_EQ(r.slots[2], c.slot2);
        EXPECT_EQ(r.slots[3], c.slot3);
        EXPECT_EQ(r.slots[5], c.slot5);
        EXPECT_EQ(r.overrides[3] != nullptr, c.slot3Customised);
        EXPECT_EQ(r.coloursA[0], 2);
        player.ClearTemporaryParts();
        AppearanceRequest plain;
        player.FillLookRequest(plain);
        EXPECT_EQ(plain.slots[3], (AppearanceSlot{-1, 11})) << "the hands stayed after the build";
    }
    // Without a configuration there are no hand slots to fill.
    services.appearance = nullptr;
    player.ApplyTemporaryParts(20, 21);
    AppearanceRequest r;
    player.FillLookRequest(r);
    EXPECT_EQ(r.slots[3], (AppearanceSlot{-1, 11}));
    EXPECT_EQ(r.slots[5], (AppearanceSlot{-1, 12}));
}

}  // namespace
}  // namespace kel
