// The draw priority every player and NPC gives the scene step each frame:
// what each request flag, the NPC type's draw-order bytes, the size, a due
// bar and the hidden marks add, and the keys that stand above every sum.
#include <gtest/gtest.h>

#include <array>
#include <memory>

#include "model/model.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"

namespace kel {
namespace {

// A bar whose first entry starts at `startTick`.
void PutBar(Actor& actor, uint32_t startTick) {
    // Replaces any lists the actor had. Of the two bar groups only the first gets an entry.
    actor.overlayLists = std::make_unique<ActorOverlayLists>();
    BarEntry entry;
    entry.definitionId = 1;
    entry.startTick = startTick;
    actor.overlayLists->barGroups = {{entry}, {}};
}

TEST(NpcDrawPriority, AddsEachPartOfTheKey) {
    struct Case {
        const char* what;
        int32_t size;
        // Adds 128 for mode 0, 64 for mode 1 and nothing for the other modes tried, 2 and 7. The
        // plain row is 1 + 16 + 128 + 256 + 1 = 402.
        int32_t mode;
        // A set first byte turns the 256 into 1024 (402 - 256 + 1024 = 1170), whatever the second
        // holds. The second alone removes the 256, leaving 146. The third halves the mode's share:
        // 128 to 64 in mode 0, 64 to 32 in mode 1.
        std::array<uint8_t, 3> drawOrder;
        // A mark adds 2048. Being the target also adds 2048 but loses the closing 1, hence 2449
        // against 2450, and 4497 for both. Hidden loses the leading 1, giving 401.
        bool marked, target, localPlayer, hidden;
        // A bar that starts at tick 3, the tick asked about, adds 2; one that starts at tick 4 is
        // not due and adds nothing.
        int32_t barStart;  // -1: no bar
        int16_t expected;
    };
    // Tick 3 throughout. 1 (shown) + (5 - size) * 4 + the mode's share + 256
    // (neither of the first two bytes) + 1 for the plain size-1 NPC.
    const Case cases[] = {
        {"plain", 1, 0, {0, 0, 0}, false, false, false, false, -1, 402},
        {"marked by a target marker", 1, 0, {0, 0, 0}, true, false, false, false, -1, 2450},
        {"the local player's target", 1, 0, {0, 0, 0}, false, true, false, false, -1, 2449},
        {"marked and targeted", 1, 0, {0, 0, 0}, true, true, false, false, -1, 4497},
        {"the local-player flag means nothing to an NPC",
         1,
         0,
         {0, 0, 0},
         false,
         false,
         true,
         false,
         -1,
         402},
        {"hidden", 1, 0, {0, 0, 0}, false, false, false, true, -1, 401},
        {"a bar starting now", 1, 0, {0, 0, 0}, false, false, false, false, 3, 404},
        {"a bar still to start", 1, 0, {0, 0, 0}, false, false, false, false, 4, 402},
        {"size 2", 2, 0, {0, 0, 0}, false, false, false, false, -1, 398},
        {"size 4", 4, 0, {0, 0, 0}, false, false, false, false, -1, 390},
        {"size 5 adds nothing for its size", 5, 0, {0, 0, 0}, false, false, false, false, -1, 386},
        {"mode 0 with the third byte", 1, 0, {0, 0, 1}, false, false, false, false, -1, 338},
        {"mode 1", 1, 1, {0, 0, 0}, false, false, false, false, -1, 338},
        {"mode 1 with the third byte", 1, 1, {0, 0, 1}, false, false, false, false, -1, 306},
        {"another mode", 1, 2, {0, 0, 0}, false, false, false, false, -1, 274},
        {"another mode with the third byte", 1, 7, {0, 0, 1}, false, false, false, false, -1, 274},
        {"the first byte", 1, 0, {1, 0, 0}, false, false, false, false, -1, 1170},
        {"the first byte over the second", 1, 0, {1, 1, 0}, false, false, false, false, -1, 1170},
        {"the second byte alone", 1, 0, {0, 1, 0}, false, false, false, false, -1, 146},
    };
    for (const Case& c : cases) {
        NpcTypeView type;
        type.size = c.size;
        type.drawOrder = c.drawOrder;
        ActorServices services;
        // Only id 9 has a type, and the lambda holds it by reference. Type and services are
        // declared before the NPC so that they outlive it.
        services.npcType = [&](int32_t id) { return id == 9 ? &type : nullptr; };
        NpcEntity npc(&services, 3);
        npc.SetNpcType(9);
        npc.hidden = c.hidden;
        // The sentinel is tested before the cast, because -1 as uint32_t would become a huge start
        // tick.
        if (c.barStart >= 0) PutBar(npc, static_cast<uint32_t>(c.barStart));
        DrawOrderRequest request;
        request.mode = c.mode;
        request.marked = c.marked;
        request.target = c.target;
        request.localPlayer = c.localPlayer;
        // Held markers count for players only.
        request.markersHeld = 3;
        EXPECT_EQ(npc.GetDrawPriority(3, request), c.expected) << c.what;
    }
}

// Until its type is known an NPC keeps the key it had while a model is
// shown, and is not drawn without one.
TEST(NpcDrawPriority, WithoutItsTypeKeepsItsKeyOnlyWhileAModelIsShown) {
    ActorServices services;
    // No id has a type, so the NPC's type stays unknown even after SetNpcType.
    services.npcType = [](int32_t) { return static_cast<const NpcTypeView*>(nullptr); };
    NpcEntity npc(&services, 3);
    npc.SetNpcType(9);
    // The key from an earlier frame. With no type to compute from, 402 can only come back from
    // this field.
    npc.crowdingPriority = 402;
    EXPECT_EQ(npc.GetDrawPriority(3, DrawOrderRequest{}), -1);
    npc.display = MakeShared<ActorSceneEntity>(npc, SharedRef<WorldScene>());
    EXPECT_EQ(npc.GetDrawPriority(3, DrawOrderRequest{}), -1) << "an entity with no model yet";
    // The model is the one thing that changes between the last -1 and the kept 402; a scene entity
    // alone is not enough.
    npc.display->instance = MakeShared<Model>();
    EXPECT_EQ(npc.GetDrawPriority(3, DrawOrderRequest{}), 402);
    npc.display->LoseActor();
}

// Display mode 1 is decided first and gives -1, then the local player gets the top key, and only
// the remaining players are summed.
TEST(PlayerDrawPriority, AddsEachPartOfTheKey) {
    struct Case {
        const char* what;
        // The size term has no floor: size 6 gives (5 - 6) * 4 = -4, which is 20 below size 1, so
        // 286.
        int32_t size;
        // Here mode 0 is the low one: it adds 32 where mode 1 adds 128, so the plain 306 becomes
        // 402.
        int32_t mode;
        // Each marker adds 2048: one gives 306 + 2048 = 2354, eight give 306 + 16384 = 16690.
        int32_t markersHeld;
        // A nonzero value or flag puts 256 in place of the mode's share, so 306 - 32 + 256 = 530
        // in mode 0 and in mode 3 alike.
        int32_t statusValue;
        uint8_t statusFlag;
        bool target, localPlayer, marked, hidden;
        int32_t displayMode;
        int32_t barStart;
        // 0x7fff is the largest int16_t, so no sum can pass the local player's key, which holds
        // even when that player is hidden.
        int16_t expected;
    };
    // 1 (shown) + (5 - size) * 4 + 256 + 32 (mode 0, no status) + 1.
    const Case cases[] = {
        {"plain", 1, 0, 0, 0, 0, false, false, false, false, 0, -1, 306},
        {"one marker held", 1, 0, 1, 0, 0, false, false, false, false, 0, -1, 2354},
        {"every marker held", 1, 0, 8, 0, 0, false, false, false, false, 0, -1, 16690},
        {"the marked flag is an NPC's", 1, 0, 0, 0, 0, false, false, true, false, 0, -1, 306},
        {"another mode", 1, 1, 0, 0, 0, false, false, false, false, 0, -1, 402},
        {"a status value", 1, 0, 0, 5, 0, false, false, false, false, 0, -1, 530},
        {"a status flag, any mode", 1, 3, 0, 0, 1, false, false, false, false, 0, -1, 530},
        {"the local player's target", 1, 0, 0, 0, 0, true, false, false, false, 0, -1, 2353},
        {"hidden", 1, 0, 0, 0, 0, false, false, false, true, 0, -1, 305},
        {"a bar starting now", 1, 0, 0, 0, 0, false, false, false, false, 0, 3, 308},
        {"size 2", 2, 0, 0, 0, 0, false, false, false, false, 0, -1, 302},
        {"size 6 takes off", 6, 0, 0, 0, 0, false, false, false, false, 0, -1, 286},
        {"display mode 2 is shown", 1, 0, 0, 0, 0, false, false, false, false, 2, -1, 306},
        {"the local player", 1, 0, 8, 5, 1, true, true, false, true, 0, 3, 0x7fff},
        {"display mode 1, even the local player", 1, 0, 8, 0, 0, true, true, false, false, 1, -1, -1},
    };
    for (const Case& c : cases) {
        // No services are needed: unlike an NPC, whose size comes from its type, the player
        // carries its size and status itself.
        PlayerEntity player(nullptr, 4, 0);
        player.size = c.size;
        player.statusValue = c.statusValue;
        player.statusFlag = c.statusFlag;
        player.displayMode = c.displayMode;
        player.hidden = c.hidden;
        if (c.barStart >= 0) PutBar(player, static_cast<uint32_t>(c.barStart));
        DrawOrderRequest request;
        request.mode = c.mode;
        request.markersHeld = c.markersHeld;
        request.target = c.target;
        request.localPlayer = c.localPlayer;
        request.marked = c.marked;
        EXPECT_EQ(player.GetDrawPriority(3, request), c.expected) << c.what;
    }
}

}  // namespace
}  // namespace kel
