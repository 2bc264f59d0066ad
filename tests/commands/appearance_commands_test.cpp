// The local player's appearance edits: kit parts choose their slot, and an
// edit that changes nothing keeps the built look.
#include <gtest/gtest.h>

#include "commands/appearance_commands.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

// Edits a player's appearance kit and checks what each edit reports and leaves behind. The player
// starts with twelve default slots, so slots 0 to 11 can be edited. The setters return false for
// an index out of range, and tell through changed whether an accepted edit altered anything.
std::unique_ptr<PlayerEntity> WithKit() {
    auto p = std::make_unique<PlayerEntity>(nullptr, 1, 0);
    p->kit = std::make_shared<AppearanceKit>();
    p->kit->slotIds.assign(12, {});
    return p;
}

TEST(LocalPlayerAppearanceCommands, KitPartsChooseTheirSlot) {
    // Parts can share a slot, as 2 and 9 do; the parts just past either end of 0..15 give -1.
    EXPECT_EQ(KitPartSlot(2), 4);
    EXPECT_EQ(KitPartSlot(9), 4);
    EXPECT_EQ(KitPartSlot(0), 8);
    EXPECT_EQ(KitPartSlot(15), 0);
    EXPECT_EQ(KitPartSlot(16), -1);
    EXPECT_EQ(KitPartSlot(-1), -1);
}

TEST(LocalPlayerAppearanceCommands, OnlyARealChangeDropsTheLook) {
    const std::unique_ptr<PlayerEntity> owned = WithKit();
    PlayerEntity& p = *owned;
    // A second owner keeps the first kit alive for the check below, once p.kit points to another.
    const std::shared_ptr<AppearanceKit> original = p.kit;
    bool changed = false;
    ASSERT_TRUE(SetAppearanceKit(p, 4, 12, changed));
    EXPECT_TRUE(changed);
    // Taken after the first edit, so the repeated one must leave it as it is.
    const uint32_t stamp = p.displayStamp;
    ASSERT_TRUE(SetAppearanceKit(p, 4, 12, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(p.displayStamp, stamp);
    EXPECT_EQ(original->slotIds[4].kitId, -1) << "the record the look came from is not edited";

    ASSERT_TRUE(SetAppearanceWorn(p, 3, -1, changed));
    EXPECT_FALSE(changed) << "nothing worn, nothing to take off";
    ASSERT_TRUE(SetAppearanceColour(p, false, 2, 0x100, changed));
    EXPECT_FALSE(changed) << "the low byte 0 is already stored";
    ASSERT_TRUE(SetAppearanceColour(p, true, 2, 7, changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(p.kit->coloursB[2], 7);
    EXPECT_FALSE(SetAppearanceWorn(p, 12, 5, changed)) << "no slot 12";
    EXPECT_FALSE(SetAppearanceColour(p, false, 10, 5, changed));
}

}  // namespace
}  // namespace kel
