// The player acts on the world through the application against the loopback
// servers, with real pointer events: a left click on open ground walks
// there (the server records the walk and answers with the route, and the
// click and the path before it are reported), a right
// click on an NPC, a tree or a ground item opens the menu with its options,
// and choosing one sends that option's packet. The open menu is compared
// with a golden made on this Mesa (MYR_UPDATE_GOLDEN=1 remakes it).
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "app/assembled_script.h"
#include "app/client_session.h"
#include "app/key_events.h"
#include "app/menu_app_fixture.h"
#include "app/menu_wiring.h"
#include "app/pointer_events.h"
#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/param_map.h"
#include "defs/registry/records/startup_record3.h"
#include "defs/types/scenery_definition.h"
#include "gameserver/social_packets.h"
#include "gameserver/state_packets.h"
#include "model/model.h"
#include "net/social_packets.h"
#include "platform/input_event_dispatch.h"
#include "render/passes/renderer_passes.h"
#include "render/passes/shadow_cascade_pass.h"
#include "render/render_list.h"
#include "render/render_queue.h"
#include "render/renderer.h"
#include "scene_draw/scene_node.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "ui/game_view_entries.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "ui/special/minimap.h"
#include "ui/text_component.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/ground_markers.h"
#include "world/actors/npc_entity.h"
#include "world/actors/object_stack.h"
#include "world/actors/picking.h"
#include "world/actors/player_entity.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"
#include "world/scene/world_state.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;

// What the probe opcode found on the int stack.
std::vector<int32_t>& Taken() {
    static std::vector<int32_t> taken;
    return taken;
}
ScriptStatus* TakeStacks(ScriptClient&, ScriptState& state) {
    Taken().clear();
    for (uint32_t i = 0; i < state.intStack.Depth(); ++i) Taken().push_back(state.intStack.At(i));
    return ScriptStatus::Next;
}
// A slot no command of the client uses yet.
constexpr uint16_t kProbe = 905;
std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}
std::string Op(int opcode) {
    return "    op" + std::to_string(opcode) + "\n";
}
constexpr int kHeight = 720;

class MenuApp : public MenuAppFixture {
protected:
    // Rambler, and where the middle of him stands once he is in view: he
    // walks up and down the path, so cycles pass until he is.
    void RamblerInView(std::shared_ptr<PlayerEntity>& rambler, int& x, int& y) {
        ActorList& actors = app->world.actors;
        for (int32_t i : actors.players.localList)
            if (auto p = actors.players.Player(i); p && p->GetDisplayName() == "Rambler") rambler = p;
        ASSERT_TRUE(rambler);
        std::string seen;
        for (int cycle = 0; cycle < 40; ++cycle) {
            x = y = 0;
            if (rambler->display && rambler->display->instance) {
                const BoundingBox& box = rambler->display->instance->bounds;
                if (OnScreen(rambler->position[0], rambler->position[1] + (box.min[1] + box.max[1]) * 0.5f,
                             rambler->position[2], x, y))
                    return;
            }
            seen += " (" + std::to_string(static_cast<int32_t>(rambler->position[0]) >> 9) + ", " +
                    std::to_string(static_cast<int32_t>(rambler->position[2]) >> 9) + ")";
            ASSERT_NO_FATAL_FAILURE(Cycles(1));
        }
        FAIL() << "Rambler never in view:" << seen;
    }
};

TEST_F(MenuApp, ALeftClickOnTheGroundWalksThePlayerThere) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    GroundPoint ground;
    ASSERT_NO_FATAL_FAILURE(PointAtGroundEastOfPlayer(ground));
    const int32_t targetX = ground.tileX, tileZ = ground.tileZ;
    const float gx = ground.x, gz = ground.z;
    const int32_t h = ground.height;
    const int x = ground.windowX, y = ground.windowY;
    EXPECT_EQ(Menu().leftClickEntry->action->id, menu_action::kWalkHere) << Entries();
    Click(x, y, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !Received(33).empty(); })) << Entries();
    const std::vector<uint8_t> walk = Received(33).front();
    ASSERT_EQ(walk.size(), 5u);
    EXPECT_EQ(walk[0] | walk[1] << 8, targetX);
    EXPECT_EQ(walk[2], 128) << "no modifier held";
    EXPECT_EQ(((walk[3] - 128) & 0xFF) | walk[4] << 8, tileZ);
    EXPECT_FALSE(Menu().isOpen) << "a left click walks without a menu";
    EXPECT_EQ(app->interfaces.menuHost->destinationX, targetX * 512);
    // The spot keeps a ground marker, over the clicked tile's ground.
    const GroundMarkerList& marks = app->world.actors.groundMarkers;
    ASSERT_EQ(marks.markers.size(), 1u);
    EXPECT_EQ(marks.markers[0]->node[0], gx);
    EXPECT_EQ(marks.markers[0]->node[2], gz);
    EXPECT_EQ(marks.markers[0]->node[1], static_cast<float>(h) + marks.markers[0]->baseHeight);
    // The server walks the route one tile a cycle.
    ASSERT_NO_FATAL_FAILURE(Cycles(4));
    EXPECT_EQ(world_->With([](::gameserver::ServerWorld& w) { return w.Local().at.x; }), targetX);
    EXPECT_EQ(static_cast<int32_t>(Local()->position[0]) >> 9, targetX);
    EXPECT_EQ(static_cast<int32_t>(Local()->position[2]) >> 9, tileZ);
    // The click was reported for the window and for the game view, each
    // after the path that led to it.
    ASSERT_FALSE(Received(5).empty()) << "no window path";
    ASSERT_FALSE(Received(97).empty()) << "no game view path";
    ASSERT_FALSE(Received(72).empty()) << "no click report";
    const std::vector<uint8_t> click = Received(72).back();
    ASSERT_EQ(click.size(), 7u);
    EXPECT_EQ(click[0], 0) << "the left button, no flag";
    EXPECT_EQ(click[3] | click[4] << 8, y);
    EXPECT_EQ(click[5] | click[6] << 8, x);
    ASSERT_FALSE(Received(45).empty()) << "no game view click report";
    const std::vector<uint8_t> move = Received(45).back();
    ASSERT_EQ(move.size(), 6u);
    EXPECT_EQ(move[0] << 8 | move[1], y);
    EXPECT_EQ(move[2] << 8 | move[3], x);
}

// The game's final reply gives the loopback player rights 1: the menu reads
// them from the login record, and with control and shift held a click on
// the ground runs the console's "tele" for the tile instead of the walk.
TEST_F(MenuApp, WithRightsAControlShiftClickTeleportsInsteadOfWalking) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_TRUE(app->connection.loginRecord.received);
    EXPECT_EQ(app->interfaces.menuHost->Rights(), 1);
    std::shared_ptr<PlayerEntity> local = Local();
    ASSERT_TRUE(local);
    GroundPoint ground;
    ASSERT_NO_FATAL_FAILURE(PointAtGroundEastOfPlayer(ground));
    const int32_t tileX = ground.tileX - 3, tileZ = ground.tileZ;
    const int x = ground.windowX, y = ground.windowY;
    const auto key = [&](uint32_t type, SDL_Keycode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.key.keysym.sym = code;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        test::DispatchPendingEvents(*app);
    };
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN, SDLK_LSHIFT));
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN, SDLK_LCTRL));
    StepFrame();
    Click(x, y, SDL_BUTTON_LEFT);
    // The console's line reaches the server as a generated command (84).
    ASSERT_TRUE(RunUntil([&] { return !Received(84).empty(); })) << Entries();
    const std::vector<uint8_t> line = Received(84).front();
    const std::string expected = "tele " + std::to_string(local->level) + "," +
                                 std::to_string((tileX + 3) >> 6) + "," + std::to_string(tileZ >> 6) + "," +
                                 std::to_string((tileX + 3) & 63) + "," + std::to_string(tileZ & 63);
    ASSERT_GE(line.size(), 3u);
    EXPECT_EQ(line[0], 1) << "generated";
    EXPECT_EQ(std::string(line.begin() + 2, line.end() - 1), expected);
    EXPECT_TRUE(Received(33).empty()) << "no walk";
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP, SDLK_LSHIFT));
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP, SDLK_LCTRL));
}

// The player's left-click-opens setting (the variable of client code 5, as
// the tick hands it on): a left click on an NPC, with its options, Walk
// here, Examine and Cancel under the pointer, opens the menu and sends
// nothing; with the setting off the same click talks to the NPC at once.
TEST_F(MenuApp, WithTheLeftClickSettingOnALeftClickOpensTheMenu) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    int32_t index = -1;
    int x = 0, y = 0;
    ASSERT_TRUE(NpcOnScreen(index, x, y));
    ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
    ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr && Menu().entries.size() >= 3; }))
        << Entries();
    app->interfaces.session->variableFlags.menu = true;
    Click(x, y, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return Menu().isOpen || !Received(51).empty(); })) << Entries();
    EXPECT_TRUE(Menu().isOpen) << Entries();
    EXPECT_TRUE(Received(51).empty()) << "nothing chosen yet";
    // The pointer leaving the box closes it.
    ASSERT_NO_FATAL_FAILURE(MoveTo(x < kWidth / 2 ? kWidth - 20 : 20, 20));
    ASSERT_TRUE(RunUntil([&] { return !Menu().isOpen; }));

    app->interfaces.session->variableFlags.menu = false;
    ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
    ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr; })) << Entries();
    Click(x, y, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !Received(51).empty(); })) << Entries();
    EXPECT_FALSE(Menu().isOpen);
}

// A script holds the click marker on its first frame (a frame lasts longer
// than the test); a left click on open ground walks there, and once
// everyone rests the walk's half of the marker, the configured sprite's,
// still stands where the click was, over the world.
TEST_F(MenuApp, TheClickMarkerAScriptSetsUpStandsWhereTheWalkWasClicked) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_EQ(Menu().clickMarker.defaultSprite, 36) << "the configured marker";
    test::RunScript(
        *app, 920,
        "    PushConstant int 36\n    PushConstant int 100000\n    PushConstant int 0\n    op410\n");
    EXPECT_EQ(Menu().clickMarker.overrideSprite, -1) << "the configured sprite is no override";
    EXPECT_EQ(Menu().clickMarker.frameDuration, 100000);
    GroundPoint ground;
    ASSERT_NO_FATAL_FAILURE(PointAtGroundEastOfPlayer(ground));
    const int x = ground.windowX, y = ground.windowY;
    Click(x, y, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !Received(33).empty(); })) << Entries();
    ASSERT_NO_FATAL_FAILURE(Cycles(4));
    EXPECT_EQ(Menu().clickCrossState, 1) << "a walk's marker";
    EXPECT_EQ(Menu().clickCrossX, x);
    EXPECT_EQ(Menu().clickCrossY, y);
    // The marker's own square of the window: over the whole window its few
    // pixels would fit in the allowed outliers.
    CompareRegionWithGolden("menu_walk_marker.png", "menu_walk_marker_actual.png", kWidth, kHeight, x - 24,
                            y - 24, 48, 48);
}

TEST_F(MenuApp, ARightClickOnAnNpcOffersItsOptionsAndTheChoiceSendsItsIndex) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    int chosen = 0;
    for (int32_t index : app->world.actors.npcs.localList) {
        std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
        ASSERT_TRUE(npc && npc->display);
        const BoundingBox& box = npc->display->instance->bounds;
        int x = 0, y = 0;
        if (!OnScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f, npc->position[2],
                      x, y))
            continue;
        const std::string name = npc->Type() ? npc->Type()->name : "";
        // The first NPC's menu is the golden.
        std::string offered;
        const int32_t id =
            ChooseFromMenu(x, y, "Talk-to", name, chosen == 0 ? "menu_npc" : nullptr, &offered);
        ASSERT_EQ(id, menu_action::kNpcOp1);
        // The oak trees stand far behind the Farmer, above him on the
        // screen: a click on his body is not on them.
        if (name == "Farmer") {
            EXPECT_EQ(offered.find("Oak tree"), std::string::npos) << offered;
        }
        ASSERT_TRUE(RunUntil([&] { return static_cast<int>(Received(51).size()) > chosen; }));
        const std::vector<uint8_t> packet = Received(51)[static_cast<size_t>(chosen)];
        ASSERT_EQ(packet.size(), 3u);
        EXPECT_EQ(packet[0], 128);
        EXPECT_EQ(packet[1] << 8 | packet[2], index) << "the NPC's index";
        // The destination is the NPC's own tile.
        EXPECT_EQ(app->interfaces.menuHost->destinationX,
                  (static_cast<int32_t>(npc->position[0]) >> 9) * 512);
        EXPECT_EQ(app->interfaces.menuHost->destinationZ,
                  (static_cast<int32_t>(npc->position[2]) >> 9) * 512);
        if (++chosen == 2) break;
    }
    EXPECT_GE(chosen, 1) << "an NPC on the screen";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The server names the entity it marks for the player (its record's value
// C): a script that takes the NPC under the pointer for its context actor
// reads it unmarked at first (the reference starts at -1, player 0), marked
// once the server names it (its index + 1), and unmarked again when the
// server names the player (the complement of its index).
TEST_F(MenuApp, TheEntityTheServerMarksIsTheOneAScriptReadsAsMarked) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    // The NPC of the top entry and whether it is marked; empty without one.
    const auto read = [&] {
        Taken() = {};
        test::RunScript(*app, 925, Op(1016) + Op(87) + Op(kProbe));
        return Taken();
    };
    for (int32_t index : app->world.actors.npcs.localList) {
        std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
        ASSERT_TRUE(npc && npc->display);
        const BoundingBox& box = npc->display->instance->bounds;
        int x = 0, y = 0;
        if (!OnScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f, npc->position[2],
                      x, y))
            continue;
        MoveTo(x, y);
        ASSERT_TRUE(RunUntil([&] { return read() == std::vector<int32_t>{1, 0}; })) << "NPC " << index;
        ASSERT_TRUE(world_->Send(150, ::gameserver::LocalPlayerValueC(static_cast<int16_t>(index + 1))));
        ASSERT_TRUE(RunUntil([&] { return read() == std::vector<int32_t>{1, 1}; })) << "NPC " << index;
        EXPECT_EQ(app->world.localPlayer.markedEntity, index + 1);
        const int32_t player = app->world.actors.players.localIndex;
        ASSERT_TRUE(world_->Send(150, ::gameserver::LocalPlayerValueC(static_cast<int16_t>(~player))));
        ASSERT_TRUE(RunUntil([&] { return app->world.localPlayer.markedEntity == ~player; }));
        EXPECT_EQ(read(), (std::vector<int32_t>{1, 0}));
        return;
    }
    FAIL() << "no NPC on the screen";
}

// A script's look: the box is framed by its sprites (header ends and centre,
// sides, bottom and corners), filled with its colours and written in its
// own font, with the bar and the hover colour on the row under the pointer.
TEST_F(MenuApp, AScriptsMenuLookFramesTheBoxWithItsSpritesAndWritesInItsFont) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    test::RunScript(*app, 923,
                    Int(0x2a1d10) + Int(0) + Int(0x806030) + Int(96) + Int(38) + Int(37) + Int(40) + Int(39) +
                        Int(41) + Int(0xf0d890) + Int(0xffffff) + Int(1) + Op(1397));
    ASSERT_EQ(Menu().activeLook, Menu().skinnedLook.get());
    for (int32_t index : app->world.actors.npcs.localList) {
        std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
        ASSERT_TRUE(npc && npc->display);
        const BoundingBox& box = npc->display->instance->bounds;
        int x = 0, y = 0;
        if (!OnScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f, npc->position[2],
                      x, y))
            continue;
        MoveTo(x, y);
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
        const SkinnedMenuLook& look = *Menu().skinnedLook;
        EXPECT_EQ(look.fontId, 1);
        EXPECT_EQ(Menu().HeaderHeight(), look.upperHeight + 6) << "the bold font's header";
        const int32_t n = static_cast<int32_t>(Menu().entries.size());
        const int32_t top = Menu().RowTop(Menu().mainBox[1], n, n - 1);
        const int* b = Menu().mainBox;
        ASSERT_NO_FATAL_FAILURE(MoveTo(b[0] + 12, top + Menu().RowHeight() / 2));
        for (int i = 0; i < 3; ++i) StepFrame();
        EXPECT_TRUE(look.headerSide.Loaded() && look.headerCentre.Loaded() && look.side.Loaded() &&
                    look.bottom.Loaded() && look.corner.Loaded())
            << "the frame's sprites";
        // The header and the body with the bottom piece (4 high) under it.
        // The header's top row and the row where it meets the body are left
        // out: the pieces' edge texels are sampled half from the atlas's
        // clear border, so the world that moves behind them shows there.
        const int32_t header = Menu().HeaderHeight();
        CompareRegionWithGolden("menu_skinned_header.png", "menu_skinned_header_actual.png", kWidth, kHeight,
                                b[0], b[1] + 1, b[2], header - 1);
        CompareRegionWithGolden("menu_skinned.png", "menu_skinned_actual.png", kWidth, kHeight, b[0],
                                b[1] + header + 1, b[2], b[3] - header + 3);
        return;
    }
    FAIL() << "no NPC on the screen";
}

// The input flags scripts read are the held shift, alt and control keys.
TEST_F(MenuApp, ScriptsReadTheHeldModifierKeysAsTheInputFlags) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    const auto key = [&](uint32_t type, SDL_Keycode code) {
        SDL_Event e{};
        e.type = type;
        e.key.windowID = SDL_GetWindowID(app->Window()->sdlWindow);
        e.key.keysym.sym = code;
        e.key.keysym.scancode = SDL_GetScancodeFromKey(code);
        e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 1) << SDL_GetError();
        test::DispatchPendingEvents(*app);
    };
    const auto flags = [&] {
        Taken() = {};
        test::RunScript(*app, 924, Op(45) + Op(786) + Op(903) + Op(kProbe));
        return Taken();
    };
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN, SDLK_LSHIFT));
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN, SDLK_LCTRL));
    StepFrame();
    EXPECT_EQ(flags(), (std::vector<int32_t>{1, 0, 1})) << "shift and control";
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP, SDLK_LSHIFT));
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP, SDLK_LCTRL));
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYDOWN, SDLK_LALT));
    StepFrame();
    EXPECT_EQ(flags(), (std::vector<int32_t>{0, 1, 0})) << "alt alone";
    ASSERT_NO_FATAL_FAILURE(key(SDL_KEYUP, SDLK_LALT));
}

TEST_F(MenuApp, ARightClickOnATreeOffersItsOptionsAndTheChoiceSendsTheObjectAndTile) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    int x = 0, y = 0;
    SceneryObjectEntity* tree = TreeOnScreen(x, y);
    ASSERT_NE(tree, nullptr) << "an oak tree on the screen";
    // The menu tests the bindings of the definitions' start-up record 7.
    const StartupRecord7* bindings = app->data.definitionRegistry->startupRecords.record7.get();
    ASSERT_NE(bindings, nullptr);
    EXPECT_EQ(Menu().bindings.open, bindings->binding3.get());
    EXPECT_EQ(Menu().bindings.alternate, bindings->heldKeys5.get());
    const int32_t id = ChooseFromMenu(x, y, "Chop down", "Oak tree");
    ASSERT_EQ(id, menu_action::kSceneryOp1);
    ASSERT_TRUE(RunUntil([&] { return !Received(12).empty(); }));
    const std::vector<uint8_t> p = Received(12).front();
    ASSERT_EQ(p.size(), 9u);
    EXPECT_EQ(p[0], 0);
    // The scenery id in bytes 1, 0, 3, 2; x big-endian; z big-endian with its low byte + 128.
    const uint32_t sid = static_cast<uint32_t>(p[2] | p[1] << 8 | p[4] << 16 | p[3] << 24);
    EXPECT_EQ(sid, static_cast<uint32_t>(tree->sceneryObjectId));
    EXPECT_EQ(p[5] << 8 | p[6], tree->tileX);
    EXPECT_EQ(p[7] << 8 | ((p[8] - 128) & 0xFF), tree->tileZ);
}

// An object drawn from its block's batch stands in the scene as the batch's
// stand-in: the click finds it through that, and the menu names it.
TEST_F(MenuApp, AMergedObjectIsPickedThroughItsStandIn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    int x = 0, y = 0;
    SceneryObjectEntity* found = nullptr;
    std::string option, seen;
    auto look = [&] {
        seen.clear();
        for (const StreamingEntry& e : Scene()->streaming) {
            MapSquare* square = Scene()->GetSquareCell(e.x, e.z).square.Get();
            if (!square) continue;
            for (auto& row : square->sceneryChunks)
                for (SceneryChunk* chunk : row) {
                    if (chunk == nullptr) continue;
                    for (auto& object : chunk->sceneryObjects) {
                        SceneryObjectEntity* s = object.Get();
                        if (!s || s->standIn == nullptr || !s->Shown() || s->Shown()->name.empty() ||
                            s->HasSounds())
                            continue;
                        seen += " " + s->Shown()->name;
                        const float* p = s->node->GetWorldPosition();
                        const BoundingBox& b = s->model.value->bounds;
                        if (!OnScreen(p[0], p[1] + (b.min[1] + b.max[1]) * 0.5f, p[2], x, y)) continue;
                        for (size_t i = 0; i < s->Shown()->options.Size() && option.empty(); ++i)
                            option = s->Shown()->options[i];
                        if (option.empty()) continue;
                        found = s;
                        return true;
                    }
                }
        }
        return false;
    };
    for (int frames = 0; frames < 600 && !look(); ++frames) StepFrame();
    ASSERT_NE(found, nullptr) << "no merged object with options on the screen; merged:" << seen;
    ASSERT_EQ(found->node->parent, nullptr) << "the merged object is still in the scene tree";
    ASSERT_NE(found->standIn->node->parent, nullptr);
    // The menu offers the object's option only when the pick found it.
    EXPECT_NE(ChooseFromMenu(x, y, option, found->Shown()->name), -1);
}

TEST_F(MenuApp, ARightClickOnAGroundItemOffersItsOptionsAndTheChoiceSendsItAndItsTile) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    std::shared_ptr<PlayerEntity> local = Local();
    const int32_t tileX = (static_cast<int32_t>(local->position[0]) >> 9) - 3;
    const int32_t tileZ = static_cast<int32_t>(local->position[2]) >> 9;
    constexpr int32_t kAxe = 1;
    ASSERT_TRUE(world_->Send(world_->With([&](::gameserver::ServerWorld& w) {
        return w.GroundItem({tileX, tileZ}, kAxe, 1, true);
    })));
    ASSERT_TRUE(RunUntil([&] { return app->world.groundItems.Find(local->level, tileX, tileZ) != nullptr; }));
    for (int i = 0; i < 20; ++i) StepFrame();
    // The pile is picked by what is drawn of it, not by its tile: the
    // pointer goes on the axe itself, at the middle of its largest triangle
    // on the screen (it lies turned at random about the tile's centre).
    const ObjectStack* pile = app->world.groundItems.Find(local->level, tileX, tileZ);
    ASSERT_TRUE(pile != nullptr && !pile->shown.empty() && pile->shown.front().model);
    const StackEntry& axe = pile->shown.front();
    int x = -1, y = -1;
    int64_t best = 0;
    for (const PickMesh& part : PickMeshesOf(*axe.model)) {
        if (part.skip || part.vertices == nullptr || part.indices == nullptr) continue;
        for (uint32_t i = 0; i + 2 < part.indexCount; i += 3) {
            float world[3][3];
            int sx[3], sy[3];
            bool seen = true;
            for (int k = 0; k < 3; ++k) {
                const PackedPosition& v = part.vertices[part.indices[i + k]];
                const float p[3] = {v.x * part.scale, v.y * part.scale, v.z * part.scale};
                for (int r = 0; r < 3; ++r)
                    world[k][r] = axe.placement[r] * p[0] + axe.placement[4 + r] * p[1] +
                                  axe.placement[8 + r] * p[2] + axe.placement[12 + r];
                seen = seen && OnScreen(world[k][0], world[k][1], world[k][2], sx[k], sy[k]);
            }
            const int64_t area =
                std::abs(int64_t{sx[1] - sx[0]} * (sy[2] - sy[0]) - int64_t{sx[2] - sx[0]} * (sy[1] - sy[0]));
            int cx = 0, cy = 0;
            if (!seen || area <= best ||
                !OnScreen((world[0][0] + world[1][0] + world[2][0]) / 3.0f,
                          (world[0][1] + world[1][1] + world[2][1]) / 3.0f,
                          (world[0][2] + world[1][2] + world[2][2]) / 3.0f, cx, cy))
                continue;
            best = area;
            x = cx;
            y = cy;
        }
    }
    ASSERT_GT(best, 8) << "the axe shows no triangle on the screen";
    // With a selection that takes ground items, the axe offers it first, its
    // name set off by a space after its colour, and its own options still.
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    ASSERT_TRUE(lantern);
    ASSERT_EQ(ChooseFromMenu(lantern->computedX + 20, lantern->computedY + 20, "Use", "Lantern"),
              menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    manager.targetMode.flags |= 0x01;
    MoveTo(x, y);
    Click(x, y, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
    const std::string offered = Entries();
    EXPECT_NE(offered.find("[Use|Lantern<col=ffffff> -> <col=ff9040> Bronze axe|17]"), std::string::npos)
        << offered;
    EXPECT_NE(offered.find("[Take|<col=ff9040>Bronze axe|"), std::string::npos) << offered;
    Menu().Close(false);
    manager.CancelTargetMode();
    const int32_t id = ChooseFromMenu(x, y, "Take", "Bronze axe");
    ASSERT_EQ(id, 20) << "the third ground option";
    ASSERT_TRUE(RunUntil([&] { return !Received(26).empty(); }));
    const std::vector<uint8_t> p = Received(26).front();
    ASSERT_EQ(p.size(), 7u);
    EXPECT_EQ(p[0] << 8 | p[1], kAxe);
    EXPECT_EQ(p[2] << 8 | ((p[3] - 128) & 0xFF), tileZ);
    EXPECT_EQ(p[4] << 8 | ((p[5] - 128) & 0xFF), tileX);
    EXPECT_EQ(p[6], 254) << "chosen from the open box";
}

// A shield and a sword the server drops on one tile lie on its ground: each
// at the tile's centre, a little above the ground, the shield drawn over the
// grass there; the pile is listed visible and a script that picks it from
// the menu reads its models' height.
TEST_F(MenuApp, GroundItemsTheServerDropsLieDrawnAtTheirTilesCentre) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The pile's screen circle is in the world view's pixels, the window's
    // at the full size.
    KeepFullSize();
    std::shared_ptr<PlayerEntity> local = Local();
    const int32_t tileX = (static_cast<int32_t>(local->position[0]) >> 9) + 2;
    const int32_t tileZ = (static_cast<int32_t>(local->position[2]) >> 9) + 1;
    constexpr int32_t kSword = 4, kShield = 5;
    for (int32_t item : {kSword, kShield})
        ASSERT_TRUE(world_->Send(world_->With([&](::gameserver::ServerWorld& w) {
            return w.GroundItem({tileX, tileZ}, item, 1, true);
        })));
    const ObjectStack* pile = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        pile = app->world.groundItems.Find(local->level, tileX, tileZ);
        return pile != nullptr && pile->shown.size() == 2 && pile->IsVisible();
    })) << LogText();
    ASSERT_NO_FATAL_FAILURE(Cycles(2));
    const float gx = static_cast<float>(tileX * 512 + 256), gz = static_cast<float>(tileZ * 512 + 256);
    int32_t h = 0;
    ASSERT_TRUE(app->world.actors.services.groundHeight(local->level, gx, gz, h));
    for (const StackEntry& e : pile->shown) {
        EXPECT_EQ(e.placement[12], gx) << e.id;
        EXPECT_EQ(e.placement[13], static_cast<float>(h) + 15.0f) << e.id;
        EXPECT_EQ(e.placement[14], gz) << e.id;
    }
    int x = 0, y = 0;
    ASSERT_TRUE(OnScreen(gx, static_cast<float>(h), gz, x, y));
    // The pile and the player are on the viewer's level and on screen: both
    // were listed visible, the pile's circle around the ground it lies on.
    const std::vector<SharedRef<SceneEntity>>& visible =
        app->world.worldState->ActiveScene()->visibleEntities.items;
    auto listed = [&](const SceneEntity* e) {
        return std::any_of(visible.begin(), visible.end(),
                           [e](const SharedRef<SceneEntity>& v) { return v.Get() == e; });
    };
    EXPECT_TRUE(listed(pile));
    EXPECT_TRUE(listed(local->display.Get()));
    const ScreenCircle& circle = pile->screenCircle;
    ASSERT_TRUE(circle.valid);
    EXPECT_GT(circle.radius, 2);
    EXPECT_LT(circle.radius, 80);
    EXPECT_LE(std::abs(circle.x - x), circle.radius);
    EXPECT_LE(std::abs(kHeight - circle.y - y), circle.radius) << "y counts up from the bottom";
    // A pile is drawn for the eye alone: it casts no shadow and no water shows it.
    const auto queued = [&](RenderPass& pass) {
        RenderList list;
        RenderList::Reset(list);
        RenderList::Add(list, &pass);
        RenderQueue queue;
        const_cast<ObjectStack*>(pile)->SubmitDraws(queue, *app->render.renderer, nullptr, list, nullptr);
        size_t n = 0;
        for (int32_t row = 0; row < RenderQueue::kRows; ++row)
            for (int32_t sub = 0; sub < RenderQueue::kSubLists; ++sub)
                n += queue.Get(row, sub).entries.size();
        return n;
    };
    RendererPasses& passes = *app->render.renderer->passes;
    ShadowCascadePass cascade(0, nullptr);
    EXPECT_GT(queued(passes.mainColour), 0u);
    EXPECT_EQ(queued(passes.reflection), 0u) << "the pile shows in the water";
    EXPECT_EQ(queued(cascade), 0u) << "the pile casts a shadow";
    // Cut to the pile and the ground east of it: the player's shadow west of
    // it moves with the player's idle pose.
    CompareRegionWithGolden("ground_item_pile.png", "ground_item_pile_actual.png", kWidth, kHeight, x - 16,
                            y - 40, 56, 80);
    // Picked through the open menu's row, the pile's height is its tallest
    // shown model's top.
    MoveTo(x, y);
    Click(x, y, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
    ScopedScriptHandler probe(kProbe, &TakeStacks);
    std::vector<int32_t> picked;
    for (int32_t row = 0; row < static_cast<int32_t>(Menu().entries.size()) && picked.empty(); ++row) {
        test::RunScript(*app, 921, Int(-1) + Int(row) + Op(1313) + Op(kProbe));
        if (Taken() == std::vector<int32_t>{1}) {
            test::RunScript(*app, 922, Int(-1) + Int(row) + Op(1313) + Op(1113) + Op(kProbe));
            picked = Taken();
        }
    }
    float top = 0;
    for (const StackEntry& e : pile->shown) top = std::max(top, e.model->bounds.max[1]);
    EXPECT_GT(top, 0.0f);
    EXPECT_EQ(picked, (std::vector<int32_t>{1, static_cast<int32_t>(top)})) << Entries();
}

// A sword the server drops on the grass sloping down to the lake's north
// shore (tile 12, 20 of the middle square: its west corners a step above
// the others) lies along the slope rather than flat at its centre's height:
// its placement's up row leans east, down the slope, its position stays
// over the centre, and a close view shows it as the golden does.
TEST_F(MenuApp, AGroundItemOnASlopeLiesAlongItAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    std::shared_ptr<PlayerEntity> local = Local();
    const int32_t tileX = test::kMiddleSquare * 64 + 12, tileZ = test::kMiddleSquare * 64 + 20;
    constexpr int32_t kSword = 4;
    ASSERT_TRUE(world_->Send(world_->With([&](::gameserver::ServerWorld& w) {
        return w.GroundItem({tileX, tileZ}, kSword, 1, true);
    })));
    const ObjectStack* pile = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        pile = app->world.groundItems.Find(local->level, tileX, tileZ);
        return pile != nullptr && pile->IsVisible();
    })) << LogText();
    const float gx = static_cast<float>(tileX * 512 + 256), gz = static_cast<float>(tileZ * 512 + 256);
    int32_t h = 0;
    ASSERT_TRUE(app->world.actors.services.groundHeight(local->level, gx, gz, h));
    ASSERT_EQ(pile->shown.size(), 1u);
    const StackEntry& sword = pile->shown[0];
    EXPECT_EQ(sword.placement[12], gx);
    EXPECT_EQ(sword.placement[13], static_cast<float>(h) + 15.0f);
    EXPECT_EQ(sword.placement[14], gz);
    const float* up = sword.placement + 4;
    EXPECT_NEAR(up[0] * up[0] + up[1] * up[1] + up[2] * up[2], 1.0f, 1e-4f);
    EXPECT_GT(up[0], 0.05f) << "the sword lies flat: up " << up[0] << ", " << up[1] << ", " << up[2];
    EXPECT_LT(up[1], 0.999f);

    // The view close by, looking at the pile from the north-east.
    const int32_t facedTile = tileX << 14 | tileZ;
    const int32_t viewTile = (tileX + 3) << 14 | (tileZ + 3);
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 905,
                                            Int(facedTile) + Int(0) + Int(0) + Int(100) + "    op676\n" +
                                                Int(viewTile) + Int(250) + Int(0) + Int(100) +
                                                "    op166\n"));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    RedrawAtFixedClock();
    int x = 0, y = 0;
    ASSERT_TRUE(OnScreen(gx, static_cast<float>(h), gz, x, y));
    CompareRegionWithGolden("ground_item_slope.png", "ground_item_slope_actual.png", kWidth, kHeight,
                            std::clamp(x - 80, 0, kWidth - 160), std::clamp(y - 80, 0, kHeight - 160), 160,
                            160);
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The game interface's lantern (ops "Light" and "Inspect", the button
// "Pack", a use verb) and its satchel, which takes targets, in the window's
// bottom right corner: a right click offers the lantern's entries, an op
// chosen from the box goes to the server, and the lantern used on the
// satchel sends the use-on packet. Both are opaque, so the ground under
// them offers nothing.
TEST_F(MenuApp, AComponentsOpsAndItsUseOnAnotherReachTheServer) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    const ComponentRef satchel = manager.FindComponent(13 << 16 | 18);
    ASSERT_TRUE(lantern && satchel);
    const int lx = lantern->computedX + 20, ly = lantern->computedY + 20;
    const int sx = satchel->computedX + 20, sy = satchel->computedY + 20;
    ASSERT_EQ(lx, kWidth - 8 - 64 + 20) << "kept to the corner";
    ASSERT_EQ(ly, kHeight - 8 - 40 + 20);

    std::string offered;
    ASSERT_EQ(ChooseFromMenu(lx, ly, "Inspect", "Lantern", nullptr, &offered), menu_action::kComponentOp);
    // The buttons hide the world under them: no "Walk here" on either.
    EXPECT_EQ(offered, "[Cancel||1006][Use|Lantern|25][Inspect|Lantern|57][Light|Lantern|57][Pack||30]");
    ASSERT_TRUE(RunUntil([&] { return !Received(68).empty(); })) << "op 2's packet";
    // Object -1 (+128), child -1, then the packed id 13 << 16 | 17.
    EXPECT_EQ(Received(68).front(), (std::vector<uint8_t>{127, 255, 255, 255, 0, 13, 0, 17}));
    EXPECT_TRUE(Received(111).empty()) << "only the op chosen";

    ASSERT_NO_FATAL_FAILURE(MoveTo(sx, sy));
    EXPECT_TRUE(RunUntil([&] { return Entries() == "[Cancel||1006]"; })) << "on the satchel: " << Entries();

    ASSERT_EQ(ChooseFromMenu(lx, ly, "Use", "Lantern"), menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    EXPECT_EQ(manager.targetMode.sourceId, 13 << 16 | 17);
    std::string targets;
    ASSERT_EQ(ChooseFromMenu(sx, sy, "Use", "Satchel", nullptr, &targets), menu_action::kUseOnComponent)
        << targets;
    EXPECT_NE(targets.find("[Use|Lantern<col=ffffff> -> Satchel|58]"), std::string::npos) << targets;
    ASSERT_TRUE(RunUntil([&] { return !Received(58).empty(); })) << "the use-on packet";
    // Source id BE, source object LE, target child BE, target id in 1032
    // order, source child BE, the target's object.
    EXPECT_EQ(Received(58).front(),
              (std::vector<uint8_t>{0, 13, 0, 17, 255, 255, 255, 255, 0, 18, 0, 13, 255, 255, 255, 255}));
    EXPECT_FALSE(manager.targetMode.active) << "a chosen target ends the mode";

    // A plain left click runs the top entry: the lantern's button answers.
    MoveTo(lx, ly);
    ASSERT_TRUE(RunUntil([&] { return Menu().leftClickEntry != nullptr; }));
    EXPECT_EQ(Menu().leftClickEntry->action->id, menu_action::kContinueComponent) << Entries();
    Click(lx, ly, SDL_BUTTON_LEFT);
    ASSERT_TRUE(RunUntil([&] { return !Received(98).empty(); })) << Entries();
    EXPECT_EQ(Received(98).front(), (std::vector<uint8_t>{255, 127, 0, 13, 0, 17}));
    EXPECT_FALSE(Menu().isOpen);
}

// The minimap stands over the game view and is opaque: a right click on it
// offers nothing of the ground beneath, neither the world's walk entry nor,
// in target mode for tiles, the world's use on that ground; its own walk or
// use is the click's, on the tile it shows. Beside it the world's entries
// are back.
TEST_F(MenuApp, TheMinimapHidesTheGroundUnderItFromTheMenu) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef minimap = manager.FindComponent(13 << 16 | 10);
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    ASSERT_TRUE(minimap && lantern);
    auto* component = dynamic_cast<MinimapComponent*>(minimap.get());
    ASSERT_NE(component, nullptr);
    ASSERT_TRUE(RunUntil([&] { return component->renderer != nullptr; })) << "the minimap never drew";
    // The world's walk and use on a tile carry mode 0, the minimap's 1.
    auto fromWorld = [&](int32_t action) {
        int n = 0;
        for (const MenuEntryRef& e : Menu().entries)
            if (e->action->id == action && e->param1 == 0) ++n;
        return n;
    };
    // The menu a right click at the point opens, then put away.
    auto offer = [&](int x, int y, auto&& check) {
        ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << "no menu at " << x << ", " << y;
        check();
        test::PressKey(*app, SDLK_ESCAPE);
        ASSERT_TRUE(RunUntil([&] { return !Menu().isOpen; }));
    };
    const int mx = minimap->computedX + minimap->computedWidth / 2 + 12;
    const int my = minimap->computedY + minimap->computedHeight / 2;
    // Left of the minimap, over the grass.
    const int wx = minimap->computedX - 40, wy = my;

    offer(mx, my,
          [&] { EXPECT_EQ(Entries(), "[Cancel||1006]") << "the ground under the minimap offers its walk"; });
    offer(wx, wy, [&] { EXPECT_EQ(fromWorld(menu_action::kWalkHere), 1) << "beside it: " << Entries(); });

    ASSERT_EQ(ChooseFromMenu(lantern->computedX + 20, lantern->computedY + 20, "Use", "Lantern"),
              menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    ASSERT_NE(manager.targetMode.flags & 0x40, 0) << "the lantern takes no tiles";
    offer(mx, my, [&] {
        EXPECT_EQ(fromWorld(menu_action::kUseOnTile), 0)
            << "the ground under the minimap offers its use: " << Entries();
    });
    ASSERT_TRUE(manager.targetMode.active);
    offer(wx, wy, [&] { EXPECT_EQ(fromWorld(menu_action::kUseOnTile), 1) << "beside it: " << Entries(); });
    manager.CancelTargetMode();
}

// The lantern's "Use" starts target mode for NPCs, players and tiles too: a
// right click on an NPC offers the lantern on it (and on the tile under it)
// in place of the NPC's own options, and the choice sends the use-on-NPC
// packet with the NPC's index and the lantern as its source.
TEST_F(MenuApp, InTargetModeARightClickOnAnNpcOffersTheSelectionOnIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    ASSERT_TRUE(lantern);
    ASSERT_EQ(ChooseFromMenu(lantern->computedX + 20, lantern->computedY + 20, "Use", "Lantern"),
              menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    int32_t index = -1;
    int x = 0, y = 0;
    ASSERT_TRUE(NpcOnScreen(index, x, y));
    const std::string name = app->world.actors.npcs.Find(index)->Type()->name;
    std::string offered;
    ASSERT_EQ(ChooseFromMenu(x, y, "Use", "Lantern<col=ffffff> -> <col=ffff00>" + name, "menu_npc_target",
                             &offered),
              menu_action::kUseOnNpc)
        << offered;
    EXPECT_EQ(offered.find("Talk-to"), std::string::npos) << "no own options in target mode: " << offered;
    EXPECT_NE(offered.find("[Use|Lantern<col=ffffff> -> |59]"), std::string::npos) << "the tile: " << offered;
    ASSERT_TRUE(RunUntil([&] { return !Received(113).empty(); })) << "the use-on-NPC packet";
    const std::vector<uint8_t> use = Received(113).front();
    ASSERT_EQ(use.size(), 11u);
    EXPECT_EQ(use[0] << 8 | ((use[1] - 128) & 0xFF), index) << "the NPC's index";
    EXPECT_EQ(use[4] | use[5] << 8 | use[6] << 16 | use[7] << 24, 13 << 16 | 17) << "the lantern";
    EXPECT_FALSE(manager.targetMode.active);
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// With a selected parameter, the selection is offered on an NPC only while
// its definition holds a value of its own for that parameter, one other
// than the parameter's default (parameter 2: an int, 100 by default).
TEST_F(MenuApp, InTargetModeASelectedParameterOffersTheSelectionOnlyOnWhatHoldsAValueOfItsOwn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    ASSERT_TRUE(lantern);
    ASSERT_EQ(ChooseFromMenu(lantern->computedX + 20, lantern->computedY + 20, "Use", "Lantern"),
              menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    manager.targetMode.parameter = 2;
    int32_t index = -1;
    int x = 0, y = 0;
    ASSERT_TRUE(NpcOnScreen(index, x, y));
    const std::shared_ptr<NpcEntity> npc = app->world.actors.npcs.Find(index);
    const SharedRef<Definition>* handle = app->data.definitionRegistry->GetNpcDefinition(npc->typeId);
    ASSERT_TRUE(handle && handle->Get());
    SharedRef<ParamMap>& params = handle->Get()->MutableParams();
    const SharedRef<ParamMap> kept = params;
    const std::string use = "[Use|Lantern<col=ffffff> -> <col=ffff00>" + npc->Type()->name;
    const struct {
        const char* what;
        bool hasValue;
        int32_t value;
        bool offered;
    } cases[] = {
        {"no value of its own", false, 0, false},
        {"its own value equal to the default", true, 100, false},
        {"a value of its own", true, 150, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        params = MakeShared<ParamMap>();
        if (c.hasValue) {
            AnyValue value;
            value.AssignInt(c.value);
            params->Insert(2, value);
        }
        // The villagers wander between the cases: the NPC is clicked where it stands now.
        const BoundingBox& box = npc->display->instance->bounds;
        ASSERT_TRUE(OnScreen(npc->position[0], npc->position[1] + (box.min[1] + box.max[1]) * 0.5f,
                             npc->position[2], x, y));
        MoveTo(x, y);
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
        const std::string offered = Entries();
        EXPECT_EQ(offered.find(use) != std::string::npos, c.offered) << offered;
        EXPECT_EQ(offered.find("Talk-to"), std::string::npos) << "no own options in target mode: " << offered;
        Menu().Close(false);
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
    }
    params = kept;
}

// A target mode whose source component has gone is left by the next pick of
// the ground, which then offers what lies there as it would outside it.
TEST_F(MenuApp, ATargetModeWhoseComponentHasGoneIsLeftAtTheNextPick) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef lantern = manager.FindComponent(13 << 16 | 17);
    ASSERT_TRUE(lantern);
    ASSERT_EQ(ChooseFromMenu(lantern->computedX + 20, lantern->computedY + 20, "Use", "Lantern"),
              menu_action::kSelectComponent);
    ASSERT_TRUE(manager.targetMode.active);
    // A component its interface does not have.
    manager.targetMode.sourceId = 13 << 16 | 999;
    int32_t index = -1;
    int x = 0, y = 0;
    ASSERT_TRUE(NpcOnScreen(index, x, y));
    MoveTo(x, y);
    Click(x, y, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
    EXPECT_FALSE(manager.targetMode.active);
    const std::string offered = Entries();
    EXPECT_EQ(offered.find("Lantern"), std::string::npos) << offered;
    EXPECT_NE(offered.find("[Talk-to|"), std::string::npos) << "the NPC's own options: " << offered;
    Menu().Close(false);
}

// Only what the last frame drew is picked: with its draw list emptied, the
// oak tree under the pointer offers nothing until a frame draws it again.
TEST_F(MenuApp, OnlyWhatTheLastFrameDrewIsPicked) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    int x = 0, y = 0;
    ASSERT_NE(TreeOnScreen(x, y), nullptr);
    MoveTo(x, y);
    WorldScene* scene = app->world.worldState->ActiveScene();
    ASSERT_NE(scene, nullptr);
    // The game view's own step, as its component runs it on a full reset.
    const auto pick = [&] {
        Menu().Reset(true);
        const SceneRect& r = app->scene.viewRect;
        FileGameViewEntries(*app, r.x, r.y, r.width, r.height, true);
        return Entries();
    };
    EXPECT_NE(pick().find("Oak tree"), std::string::npos) << "drawn";
    scene->worldView.ClearDrawLists();
    EXPECT_EQ(pick().find("Oak tree"), std::string::npos) << "not drawn";
    StepFrame();
    EXPECT_NE(pick().find("Oak tree"), std::string::npos) << "drawn again";
}

// The start-up record's menu flag (on in the default data) opens even a
// menu of "Cancel" alone, as over the sky; with it off such a menu stays
// shut.
TEST_F(MenuApp, TheStartUpRecordsFlagOpensAMenuOfOneEntry) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    StartupRecord3* record = app->data.definitionRegistry->startupRecords.record3.get();
    ASSERT_NE(record, nullptr);
    // The sky at the top of the view: no ground, nothing to pick.
    const int x = 640, y = 20;
    for (const bool flag : {true, false}) {
        SCOPED_TRACE(flag);
        record->flag4 = flag;
        MoveTo(x, y);
        ASSERT_EQ(Menu().entries.size(), 1u) << "only Cancel over the sky: " << Entries();
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_NO_FATAL_FAILURE(Cycles(2));
        EXPECT_EQ(Menu().isOpen, flag) << Entries();
        Menu().Close(false);
        ASSERT_NO_FATAL_FAILURE(Cycles(1));
    }
    record->flag4 = true;
}

// The options the server gives players are offered on Rambler with his name
// and level; "Report" is filed under the others, and the choice sends that
// option's packet with his index.
TEST_F(MenuApp, ARightClickOnAnotherPlayerOffersTheServersPlayerOptions) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(RunUntil([&] { return (*app->connection.playerOptions)[2].text == "Trade with"; }));
    std::shared_ptr<PlayerEntity> rambler;
    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(RamblerInView(rambler, x, y));
    std::string offered;
    ASSERT_EQ(ChooseFromMenu(x, y, "Trade with", "Rambler", "menu_player", &offered), 46) << offered;
    const std::string level = " (level: " + std::to_string(rambler->combatLevel) + ")";
    for (const char* option : {"Follow|<col=ffffff>Rambler", "Trade with|<col=ffffff>Rambler"})
        EXPECT_NE(offered.find(std::string(option)), std::string::npos) << option << " in " << offered;
    const std::string tag = LevelColourTag(Local()->combatLevel - rambler->combatLevel);
    EXPECT_NE(offered.find("[Report|<col=ffffff>Rambler" + tag + level + "|2050]"), std::string::npos)
        << offered;
    // The low entry stands under the others, above "Cancel".
    EXPECT_LT(offered.find("Report"), offered.find("Follow")) << offered;
    ASSERT_TRUE(RunUntil([&] { return !Received(76).empty(); })) << "option 3's packet";
    const std::vector<uint8_t> trade = Received(76).front();
    ASSERT_EQ(trade.size(), 3u);
    EXPECT_EQ(trade[0], 128) << "no modifier held";
    EXPECT_EQ(trade[1] << 8 | ((trade[2] - 128) & 0xFF), rambler->GetIndex()) << "his index";
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// "Attack" on another player is a plain entry until the server flags him;
// from then on it is filed with the low entries, under the others.
TEST_F(MenuApp, AnAttackOnAPlayerTheServerFlagsIsFiledUnderTheOthers) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_TRUE(
        World()->Send(::gameserver::kSetPlayerOption, ::gameserver::SetPlayerOption(false, "Attack", 1, -1)));
    ASSERT_TRUE(RunUntil([&] {
        return (*app->connection.playerOptions)[0].text == "Attack" &&
               (*app->connection.playerOptions)[2].text == "Trade with";
    }));
    std::shared_ptr<PlayerEntity> rambler;
    int x = 0, y = 0;
    // The action an "Attack" entry on him carries, and whether it stands
    // under "Follow" (the entries are filed bottom first).
    const auto attack = [&](int32_t& action, bool& under) {
        ASSERT_NO_FATAL_FAILURE(RamblerInView(rambler, x, y));
        ASSERT_EQ(rambler->teamId, 0) << "no team decides";
        ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
        const std::string offered = Entries();
        const size_t at = offered.find("[Attack|<col=ffffff>Rambler");
        ASSERT_NE(at, std::string::npos) << offered;
        const size_t bar = offered.find(']', at);
        action = std::stoi(offered.substr(offered.rfind('|', bar) + 1));
        under = at < offered.find("[Follow|");
        Menu().Close(false);
    };
    // He stands still from here on, where both menus find him.
    ASSERT_NO_FATAL_FAILURE(RamblerInView(rambler, x, y));
    const int32_t index = rambler->GetIndex();
    ASSERT_TRUE(World()->With([&](::gameserver::ServerWorld& w) { return w.HoldPlayer(index, true); }));
    ASSERT_NO_FATAL_FAILURE(Cycles(3));
    int32_t action = 0;
    bool under = false;
    ASSERT_NO_FATAL_FAILURE(attack(action, under));
    EXPECT_EQ(action, 44) << "option 1 at normal priority";
    EXPECT_FALSE(under);
    World()->With([](::gameserver::ServerWorld& w) { w.FlagSecondPlayer(true); });
    ASSERT_NO_FATAL_FAILURE(Cycles(1));
    ASSERT_NE(rambler->statusFlag, 0) << "the next cycle's block flags him";
    ASSERT_NO_FATAL_FAILURE(attack(action, under));
    EXPECT_EQ(action, 2044) << "option 1 of the low class";
    EXPECT_TRUE(under);
}

// Rambler in the Guard's form (an NPC of level 12): his entries name the
// Guard in the NPC's yellow with its level, and the walk entry names no one.
TEST_F(MenuApp, APlayerInAnNpcsFormIsOfferedUnderTheNpcsNameAndLevel) {
    ::gameserver::WorldOptions options;
    options.secondNpcForm = 1;
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit(options));
    ASSERT_TRUE(RunUntil([&] { return (*app->connection.playerOptions)[2].text == "Trade with"; }));
    std::shared_ptr<PlayerEntity> rambler;
    int x = 0, y = 0;
    ASSERT_NO_FATAL_FAILURE(RamblerInView(rambler, x, y));
    ASSERT_EQ(rambler->npcFormId, 1);
    ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
    Click(x, y, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
    const std::string offered = Entries();
    const std::string guard =
        "<col=ffff00>Guard" + std::string(LevelColourTag(Local()->combatLevel - 12)) + " (level: 12)";
    for (const std::string option : {"[Follow|", "[Trade with|", "[Report|"})
        EXPECT_NE(offered.find(option + guard + "|"), std::string::npos)
            << option << guard << " in " << offered;
    EXPECT_EQ(offered.find("Rambler"), std::string::npos) << offered;
    for (const MenuEntryRef& e : Menu().entries)
        if (e->action->id == menu_action::kWalkHere) {
            EXPECT_EQ(e->extraText, "") << "the walk names no one";
        }
    Menu().Close(false);
}

// A script takes the menu over: a right click on an NPC draws no box of the
// menu's own but runs the game data's menu script, which lists the rows it
// was given in its panel at the click; the script reads those rows a tick
// later still, and the close hides the panel.
TEST_F(MenuApp, AScriptDrawnMenuIsTheGameDatasPanelOfTheRowsShown) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    test::RunScript(*app, 921, "    PushConstant int 1\n    op822\n");
    ASSERT_TRUE(Menu().scriptDrawn);
    int32_t index = -1;
    int x = 0, y = 0;
    ASSERT_TRUE(NpcOnScreen(index, x, y));
    MoveTo(x, y);
    Click(x, y, SDL_BUTTON_RIGHT);
    ASSERT_TRUE(RunUntil([&] { return Menu().scriptMenuActive; })) << Entries();
    EXPECT_FALSE(Menu().isOpen);
    InterfaceManager& manager = *app->interfaces.interfaceManager;
    const ComponentRef rows = manager.FindComponent(13 << 16 | 26);
    ASSERT_TRUE(rows);
    ASSERT_TRUE(RunUntil([&] { return !rows->hidden; }));
    const MenuEntryRef top = Menu().GetDisplayedEntry(-1, 0);
    ASSERT_TRUE(top);
    EXPECT_EQ(top->optionText, "Talk-to");
    EXPECT_NE(static_cast<TextComponentBase*>(rows.get())->text.find("Talk-to"), std::string::npos);
    EXPECT_EQ(rows->computedX, x + 4) << "the panel stands at the click";
    for (int i = 0; i < 5; ++i) StepFrame();
    EXPECT_EQ(Menu().GetDisplayedEntry(-1, 0), top) << "the rows it was shown, ticks later";
    Golden("menu_script_drawn");
    test::RunScript(*app, 922, "    op878\n");
    EXPECT_FALSE(Menu().scriptMenuActive);
    EXPECT_TRUE(rows->hidden) << "the close hid the panel";
    EXPECT_TRUE(Menu().scriptEntrySnapshot.empty());
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

}  // namespace
}  // namespace kel

namespace kel {
namespace {

// The minimap keeps to the right edge at every window size, and a menu
// opened at the bottom edge stands wholly inside the window; Escape puts it
// away. Each is compared, cut to the component or the box, at 1280 x 720
// and 960 x 540.
TEST_F(MenuApp, TheMinimapAndAMenuAtTheBottomEdgeStayInsideTheWindowAtEachSize) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    constexpr int32_t kMinimap = 13 << 16 | 10;
    struct Size {
        int w, h;
    };
    for (const Size size : {Size{1280, 720}, Size{960, 540}}) {
        const std::string suffix = std::to_string(size.w) + "x" + std::to_string(size.h);
        SCOPED_TRACE(suffix);
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(size.w, size.h));
        ASSERT_TRUE(RunUntil([&] { return app->interfaces.interfaceManager->canvasWidth == size.w; }));
        ASSERT_NO_FATAL_FAILURE(Cycles(1));

        // 20 units in from the right edge, as laid out from the far edge.
        const ComponentRef& minimap = app->interfaces.interfaceManager->FindComponent(kMinimap);
        ASSERT_TRUE(minimap);
        EXPECT_EQ(minimap->computedX + minimap->computedWidth, size.w - 20);
        ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden(
            "minimap_" + suffix + ".png", "minimap_" + suffix + "_actual.png", size.w, size.h,
            minimap->computedX, minimap->computedY, minimap->computedWidth, minimap->computedHeight));

        // Right of the chat box, left of the bottom-right panels, at the last row.
        const int x = size.w / 2 + 60, y = size.h - 3;
        ASSERT_NO_FATAL_FAILURE(MoveTo(x, y));
        Click(x, y, SDL_BUTTON_RIGHT);
        ASSERT_TRUE(RunUntil([&] { return Menu().isOpen; })) << Entries();
        const int32_t* box = Menu().mainBox;
        EXPECT_EQ(box[1] + box[3], size.h) << "the box rests on the bottom edge";
        EXPECT_EQ(box[0], x - box[2] / 2) << "centred on the pointer";
        for (int i = 0; i < 3; ++i) StepFrame();
        ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden("menu_bottom_" + suffix + ".png",
                                                        "menu_bottom_" + suffix + "_actual.png", size.w,
                                                        size.h, box[0], box[1], box[2], box[3]));
        test::PressKey(*app, SDLK_ESCAPE);
        // The key is read at the next tick.
        for (int i = 0; i < 10 && Menu().isOpen; ++i) StepFrame();
        ASSERT_FALSE(Menu().isOpen) << "Escape leaves the box open";
    }
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

}  // namespace
}  // namespace kel
