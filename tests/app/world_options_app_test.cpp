// The options of the default world through the application against the
// loopback game server's own world, chosen with real pointer events: Examine
// brings the thing's text into the chat box, Talk-to walks the player beside
// the NPC and opens the dialogue until its close row is clicked, Take walks
// to a ground item and moves it into the inventory the server opens, Drop
// lays it on the player's tile again, and Follow walks after Rambler. The
// open dialogue and inventory are compared with goldens made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes them).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/menu_app_fixture.h"
#include "gameserver/server_world.h"
#include "net/chat_history.h"
#include "net/item_containers.h"
#include "net/local_player_state.h"
#include "net/social_packets.h"
#include "ui/interface_manager.h"
#include "ui/sub_interfaces.h"
#include "ui/text_component.h"
#include "world/actors/ground_item_store.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// A component id packs the interface into the upper 16 bits and the component into the lower 16.
// The shift binds tighter than the or, so 13 << 16 | 19 is 851968 + 19 = 851987, which Middle
// prints back as 13:19.
constexpr int32_t kNewestLine = 13 << 16 | 19;
// Both hosts are components of interface 13. The dialogue shown in the first has ids under 14, the
// inventory in the second ids under 15, so a row is addressed by its own id and placed through its
// host's.
constexpr int32_t kDialogueHost = 13 << 16 | 28, kInventoryHost = 13 << 16 | 29;
constexpr int32_t kInventoryTitle = 15 << 16 | 11;

// The helpers read the client's state straight from app, while the tests reach the server's own
// world through world_->With. Client state follows the server with a delay, so the tests poll
// these helpers inside RunUntil instead of reading them once.
class WorldOptionsApp : public MenuAppFixture {
protected:
    struct PathTile {
        int32_t x = 0, z = 0;
    };
    // The server's world with its items lying about.
    static gs::WorldOptions WithItems() {
        gs::WorldOptions options;
        options.startItems = true;
        return options;
    }
    // The first NPC on the screen, where, and its name; null for none.
    std::shared_ptr<NpcEntity> NpcInView(int& x, int& y, std::string& name) {
        int32_t index = -1;
        if (!NpcOnScreen(index, x, y)) return nullptr;
        std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
        // The name stays empty while the NPC has no type, and the caller then has no menu entry to
        // look for.
        name = npc && npc->Type() ? npc->Type()->name : "";
        return npc;
    }
    ChatHistory& History() { return *app->connection.chatHistory; }
    std::string NewestText() {
        // An empty history gives a placeholder instead of a null dereference, so this can be
        // polled before the first message arrives.
        const ChatMessage* m = History().Find(History().NewestId());
        return m ? m->text : "<no line>";
    }
    // Null means either that no such component is loaded or that it is not a text component. Polls
    // on a sub-interface's rows test for null first, because the rows may not exist yet when its
    // host is already linked.
    TextComponent* Text(int32_t id) { return dynamic_cast<TextComponent*>(Manager().FindComponent(id).get()); }
    InterfaceManager& Manager() { return *app->interfaces.interfaceManager; }
    bool Open(int32_t host) {
        const SubInterfaceRef& link = app->interfaces.subInterfaces->Find(host);
        // A link that is still present but closing counts as closed, so waiting for !Open does not
        // depend on when the link is removed.
        return link && link->state != SubInterface::kClosing;
    }
    // The middle of a component of an open sub-interface, in window pixels.
    void Middle(int32_t host, int32_t id, int& x, int& y) {
        // A failed ASSERT returns from this helper alone and leaves x and y as they were, which is
        // why callers wrap it in ASSERT_NO_FATAL_FAILURE.
        const ComponentRef& parent = Manager().FindComponent(host);
        const ComponentRef& c = Manager().FindComponent(id);
        ASSERT_TRUE(parent && c) << "no component " << (id >> 16) << ":" << (id & 0xFFFF);
        // The component's position is relative to its host, so the two are added. A host at 100
        // with a row at 20 that is 60 wide gives 100 + 20 + 30 = 150.
        x = parent->computedX + c->computedX + c->computedWidth / 2;
        y = parent->computedY + c->computedY + c->computedHeight / 2;
    }
    // A left click on a component row: its top entry, the row's op, runs.
    void ClickRow(int32_t host, int32_t id) {
        int x = 0, y = 0;
        ASSERT_NO_FATAL_FAILURE(Middle(host, id, x, y));
        ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
        // The menu's entry for a left click follows from the pointer's new position, so it has to
        // be there before its action is read and the click is sent.
        ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr; }));
        EXPECT_EQ(Menu().leftClickEntry->action->id, menu_action::kComponentOp) << Entries();
        Click(x, y, SDL_BUTTON_LEFT);
    }
    // Where a start item lies on the screen.
    bool ItemOnScreen(const gs::LyingItem& item, int& x, int& y) {
        // A tile is 512 units wide and 256 more reaches its middle: tile 3 gives 3 * 512 + 256 =
        // 1792.
        const float gx = static_cast<float>(item.tile.x * 512 + 256), gz = static_cast<float>(item.tile.z * 512 + 256);
        int32_t h = 0;
        // The height is used only if the look-up succeeded; an unknown ground height and a point
        // off the screen both give false.
        return app->world.actors.services.groundHeight(Local()->level, gx, gz, h) &&
               OnScreen(gx, static_cast<float>(h), gz, x, y);
    }
    PathTile ClientTile(const Actor& actor) {
        // Shifting by 9 divides by 512, the reverse of the scaling in ItemOnScreen: 1792 >> 9 is
        // tile 3 again.
        return {static_cast<int32_t>(actor.position[0]) >> 9, static_cast<int32_t>(actor.position[2]) >> 9};
    }
    // The larger of the two axis differences, so a diagonal neighbour is at distance 1, like a
    // straight one, and 0 means the same tile.
    static int32_t Distance(PathTile a, PathTile b) { return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z)); }
};

TEST_F(WorldOptionsApp, ExamineBringsTheNpcsAndTheItemsTextIntoTheChatBox) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit(WithItems()));
    int x = 0, y = 0;
    std::string name;
    const std::shared_ptr<NpcEntity> npc = NpcInView(x, y, name);
    ASSERT_TRUE(npc);
    // The expected text below is chosen between these two names, so any other NPC must stop the
    // test here.
    ASSERT_TRUE(name == "Villager" || name == "Farmer") << name;
    EXPECT_EQ(ChooseFromMenu(x, y, "Examine", name), 1003) << "the sixth NPC option";
    const std::string said =
        name == "Villager" ? "A villager of Lakeside, out for a stroll." : "A farmer, tanned from the fields by the lake.";
    ASSERT_TRUE(RunUntil([&] { return NewestText() == said; })) << NewestText();
    EXPECT_EQ(History().Find(History().NewestId())->type, 0) << "a game message";
    // The history and the chat box's newest line are separate state, so the line is waited for on
    // its own.
    ASSERT_TRUE(RunUntil([&] { return Text(kNewestLine)->text == said; })) << Text(kNewestLine)->text;

    // The lambda returns the item by value, so the copy stays usable after the call and after the
    // server's list changes.
    const gs::LyingItem sword = world_->With([](gs::ServerWorld& w) { return w.Lying()[0]; });
    ASSERT_EQ(sword.id, gs::kStartSword);
    // The client must have the item on its own tile before the menu can offer an option for it.
    ASSERT_TRUE(RunUntil([&] { return app->world.groundItems.Find(Local()->level, sword.tile.x, sword.tile.z); }));
    ASSERT_TRUE(ItemOnScreen(sword, x, y));
    EXPECT_EQ(ChooseFromMenu(x, y, "Examine", "Bronze sword"), 1004) << "the sixth ground option";
    ASSERT_TRUE(RunUntil([&] { return Text(kNewestLine)->text == "A short sword of bronze."; }))
        << Text(kNewestLine)->text;
    EXPECT_FALSE(Open(kDialogueHost));
}

TEST_F(WorldOptionsApp, TalkToWalksBesideTheNpcAndOpensItsDialogueUntilItsCloseRowIsClicked) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld(WithItems()));
    int x = 0, y = 0;
    std::string name;
    const std::shared_ptr<NpcEntity> npc = NpcInView(x, y, name);
    ASSERT_TRUE(npc);
    EXPECT_EQ(ChooseFromMenu(x, y, "Talk-to", name), 9) << "the first NPC option";
    // The walk takes game cycles, so up to 30 are run, stopping as soon as the dialogue is open.
    for (int cycle = 0; cycle < 30 && !Open(kDialogueHost); ++cycle) ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_TRUE(RunUntil([&] { return Open(kDialogueHost); })) << "the dialogue opened";
    EXPECT_EQ(app->interfaces.subInterfaces->Find(kDialogueHost)->interfaceId, 14);
    // Exactly 1 also rules out the player standing on the NPC's own tile.
    EXPECT_EQ(Distance(ClientTile(*Local()), ClientTile(*npc)), 1) << "the player stands beside the NPC";
    ASSERT_TRUE(RunUntil([&] { return Text(14 << 16 | 3) && !Text(14 << 16 | 3)->text.empty(); }));
    EXPECT_EQ(Text(14 << 16 | 2)->text, name);
    EXPECT_EQ(Text(14 << 16 | 3)->text, name == "Villager" ? "Good day! The water is calm by the east shore today."
                                                           : "The crops want rain, but the lake keeps them green.");
    ASSERT_NO_FATAL_FAILURE(Golden("options_dialogue"));
    // Skipping returns from the test, so a run that remakes goldens does not reach the closing
    // steps.
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";

    ASSERT_NO_FATAL_FAILURE(ClickRow(kDialogueHost, 14 << 16 | 4));
    ASSERT_TRUE(RunUntil([&] { return !Open(kDialogueHost); })) << "the close row closes it";
    // The server's side is checked too: the close must have reached it, not just hidden the
    // dialogue in the client.
    EXPECT_FALSE(world_->With([](gs::ServerWorld& w) { return w.DialogueOpen(); }));
}

TEST_F(WorldOptionsApp, TakeMovesTheItemIntoTheInventoryAndDropLaysItOnThePlayersTile) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld(WithItems()));
    const gs::LyingItem sword = world_->With([](gs::ServerWorld& w) { return w.Lying()[0]; });
    const int32_t level = Local()->level;
    ASSERT_TRUE(RunUntil([&] { return app->world.groundItems.Find(level, sword.tile.x, sword.tile.z); }));
    for (int i = 0; i < 20; ++i) StepFrame();
    int x = 0, y = 0;
    ASSERT_TRUE(ItemOnScreen(sword, x, y));
    EXPECT_EQ(ChooseFromMenu(x, y, "Take", "Bronze sword"), 20) << "the third ground option";
    ASSERT_NO_FATAL_FAILURE(Cycles(4));
    ASSERT_TRUE(RunUntil([&] { return Open(kInventoryHost); })) << "the inventory opened";
    EXPECT_EQ(app->world.groundItems.Find(level, sword.tile.x, sword.tile.z), nullptr) << "gone from its tile";
    EXPECT_EQ(ClientTile(*Local()).x, sword.tile.x);
    EXPECT_EQ(ClientTile(*Local()).z, sword.tile.z);
    const ItemContainer* held = app->world.playerState->containers.Find(gs::kInventoryContainer, 0);
    ASSERT_NE(held, nullptr);
    ASSERT_FALSE(held->slots.empty());
    EXPECT_EQ(held->slots[0].itemId, gs::kStartSword);
    EXPECT_EQ(held->slots[0].count, 1);
    ASSERT_TRUE(RunUntil([&] { return Text(15 << 16 | 3) && Text(15 << 16 | 3)->GetObjectId() == gs::kStartSword; }));
    // The row draws the item's name once its definition is in.
    std::string shown;
    ASSERT_TRUE(RunUntil([&] { return Text(15 << 16 | 3)->TextToDraw(shown); }));
    EXPECT_EQ(shown, "Bronze sword");
    // The title's inventory hook heard the server's packet 6 for container 93.
    ASSERT_TRUE(RunUntil([&] { return Text(kInventoryTitle)->text == "Inventory (1)"; })) << Text(kInventoryTitle)->text;
    ASSERT_NO_FATAL_FAILURE(Golden("options_inventory"));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";

    // Drop, the row's op: the sword lies where the player stands.
    ASSERT_NO_FATAL_FAILURE(ClickRow(kInventoryHost, 15 << 16 | 3));
    // The player was found on the sword's old tile after Take and has not been sent elsewhere, so
    // the drop is expected on that same tile.
    ASSERT_TRUE(RunUntil([&] { return app->world.groundItems.Find(level, sword.tile.x, sword.tile.z) != nullptr; }));
    ASSERT_TRUE(RunUntil([&] { return Text(15 << 16 | 3)->GetObjectId() == -1; })) << "the row is empty";
    // The emptied slot stays in the container with item id -1, so slot 0 can still be read.
    EXPECT_EQ(app->world.playerState->containers.Find(gs::kInventoryContainer, 0)->slots[0].itemId, -1);
    ASSERT_TRUE(RunUntil([&] { return Text(kInventoryTitle)->text == "Inventory (0)"; })) << Text(kInventoryTitle)->text;
    ASSERT_NO_FATAL_FAILURE(ClickRow(kInventoryHost, 15 << 16 | 2));
    ASSERT_TRUE(RunUntil([&] { return !Open(kInventoryHost); })) << "its close row closes it";
}

TEST_F(WorldOptionsApp, FollowWalksThePlayerAfterRambler) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit(WithItems()));
    ActorList& actors = app->world.actors;
    // The player options are filled in while the test runs; index 1 must hold Follow before the
    // menu is opened on a player.
    ASSERT_TRUE(RunUntil([&] { return (*app->connection.playerOptions)[1].text == "Follow"; }));
    std::shared_ptr<PlayerEntity> rambler;
    for (int32_t i : actors.players.localList)
        if (auto p = actors.players.Player(i); p && p->GetDisplayName() == "Rambler") rambler = p;
    ASSERT_TRUE(rambler);
    int x = 0, y = 0;
    for (int cycle = 0; cycle < 40; ++cycle) {
        const BoundingBox& box = rambler->display->instance->bounds;
        // The aim is the middle of the model's height, not its feet: bounds from -200 to 0 would
        // add -100 to the position.
        if (OnScreen(rambler->position[0], rambler->position[1] + (box.min[1] + box.max[1]) * 0.5f,
                     rambler->position[2], x, y))
            break;
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        // Clearing both after a miss keeps coordinates left by a failed attempt from passing the
        // check after the loop.
        x = y = 0;
    }
    ASSERT_NE(x, 0) << "Rambler never in view";
    EXPECT_EQ(ChooseFromMenu(x, y, "Follow", "Rambler"), 45) << "the second player option";
    ASSERT_TRUE(RunUntil([&] { return !Received(62).empty(); }));
    const PathTile start = ClientTile(*Local());
    ASSERT_NO_FATAL_FAILURE(Cycles(16));
    EXPECT_LE(Distance(ClientTile(*Local()), ClientTile(*rambler)), 2) << "on Rambler's heels";
    // Nearness alone would also hold if Rambler happened to stand close by, so the player must
    // have moved more than two tiles as well.
    EXPECT_GT(Distance(ClientTile(*Local()), start), 2) << "the player walked";
    for (int cycle = 0; cycle < 4; ++cycle) {
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
        EXPECT_LE(Distance(ClientTile(*Local()), ClientTile(*rambler)), 2) << "and stays there";
    }
}

}  // namespace
}  // namespace kel
