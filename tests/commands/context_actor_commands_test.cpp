// The context actor commands over a right-click menu and a world of the
// test's own: which entries fill the run's actor slot, and what the commands
// then read of the actor in it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <tuple>

#include "../script/command_fixture.h"
#include "commands/component_command_context.h"
#include "commands/context_actor_commands.h"
#include "commands/script_command_families.h"
#include "defs/types/var_definitions.h"
#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "ui/mini_menu.h"
#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/camera/camera_view.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/actors/player_table.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::ScriptOutcome;

// Makes a row as the right-click menu holds it: the action tells what kind of actor the row is
// about and param1 is that actor's index. The entry keeps the address of the action, so
// FindMenuAction has to hand out one that outlives it.
MenuEntryRef Entry(int32_t actionId, int32_t index) {
    MenuEntryRef e = MenuEntry::Create();
    e->action = &FindMenuAction(actionId);
    e->param1 = index;
    return e;
}

// The menu's services: none is used by reading its entries.
struct IdleMenuHost final : MiniMenuHost {
    bool QueuePacket(int32_t, const std::vector<uint8_t>&) override { return false; }
    bool LocalPlayer(int32_t&, float[3], int32_t&) override { return false; }
    bool PlayerAt(int32_t, int32_t&, float[3]) override { return false; }
    int32_t Rights() override { return 0; }
    void Teleport(int32_t, int32_t, int32_t) override {}
    void MarkDestination(int32_t, int32_t, int32_t) override {}
    void CanvasSize(int32_t& w, int32_t& h) override { w = h = 0; }
    ComponentCanvas* Canvas() override { return nullptr; }
    int32_t TextFontId() override { return -1; }
    const FontMetrics* FontById(int32_t) override { return nullptr; }
    bool LoggingOut() override { return false; }
};

// Fixture and command context in one: the commands reach the menu, the cameras, the scene
// rectangle and the marked actor through the overrides below, and a test changes the members
// behind them between runs. NPC 12 and player 3 are the actors the world holds.
struct ContextActorCommands : ::testing::Test, ComponentCommandContext {
    void SetUp() override {
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        bench.engine.client.scriptManager = bench.engine.manager.get();
        // Puts TakeOutcome behind the probe opcode until TearDown drops it, which is how a run's
        // stacks come back as a ScriptOutcome.
        probe = std::make_unique<ScopedScriptHandler>(CommandBench::kProbe, &script_test::TakeOutcome);
        SetComponentCommandContext(this);
        actors.npcs.map[12] = std::make_shared<NpcEntity>(nullptr, 12);
        // The slot comes first, as the player hangs in it.
        actors.players.slots[3] = std::make_unique<PlayerSlot>();
        actors.players.slots[3]->player = std::make_shared<PlayerEntity>(nullptr, 3, 0);
        actors.players.slots[3]->player->displayName = "Alice";
        // The rows, last added on top: an NPC, a player, an NPC the world lost.
        menu.entries = {Entry(menu_action::kNpcOp1, 99), Entry(menu_action::kPlayerOp1, 3),
                        Entry(menu_action::kNpcOp1, 12)};
        // Entries of a group are counted from the front, so group 0 has the player at 0 and the
        // NPC at 1.
        auto group = std::make_shared<MenuEntryGroup>();
        group->entries = {Entry(menu_action::kPlayerOp1, 3), Entry(menu_action::kNpcOp1, 12)};
        menu.entryGroups = {group};
        // The top entry is a field of its own and must follow the list. Rows are counted down from
        // the top: row 0 is NPC 12, the last in entries, row 1 the player and row 2 NPC 99.
        menu.topEntry = menu.entries.back();
    }
    // A new entry on top, as the menu's frame step makes it.
    void AddOnTop(const MenuEntryRef& entry) {
        // An addition pushes the others one row down, so after it the NPC that was row 0 is found
        // at row 1.
        menu.entries.push_back(entry);
        menu.topEntry = entry;
    }
    void TearDown() override {
        // The context is a plain pointer to this fixture, so it is withdrawn before the fixture
        // goes.
        SetComponentCommandContext(nullptr);
        probe.reset();
    }
    InterfaceCache* Interfaces() override { return nullptr; }
    ComponentChangeLog* ChangeLog() override { return nullptr; }
    ComponentEventQueues* Events() override { return nullptr; }
    CameraSystem* Cameras() override { return &cameras; }
    MiniMenu* Menu() override { return &menu; }
    bool SceneProjection(Matrix4& view, Matrix4& viewProjection, int32_t rect[4]) override {
        // The rectangle is written before the scene is asked about: with no scene the projecting
        // command still gives its corner, 10 and 20.
        const int32_t r[4] = {10, 20, 800, 600};
        std::copy(r, r + 4, rect);
        if (!sceneShown) return false;
        const CameraFrame frame = cameras.Frame(50.0f, 20000.0f);
        view = frame.matrices.view;
        viewProjection = frame.matrices.viewProjection;
        return frame.valid;
    }
    bool MarkedEntity(int32_t& reference) override {
        // Written in either case; 0 stands for nothing marked, and then the result is false.
        reference = marked;
        return marked != 0;
    }

    CommandBench bench;
    std::unique_ptr<ScopedScriptHandler> probe;
    ActorList actors;
    // Built with the address of actors, as menu is with its host, so both must be declared after
    // what they refer to: members are built in order and destroyed in reverse.
    CameraSystem cameras{nullptr, &actors, nullptr};
    IdleMenuHost menuHost;
    MiniMenu menu{menuHost, nullptr};
    int32_t marked = 0;
    bool sceneShown = false;
};

TEST_F(ContextActorCommands, EntriesFillTheSlotOnlyWithAnActorOfTheirKind) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        bool fails = false;
    };
    // op1132 picks a player and op1016 an NPC from the top entry; op78 picks an NPC by group and
    // entry, with group -1 for the ungrouped rows. A pick pushes 1 or 0, so finding nothing is no
    // failure; what ends the run is reading a slot that is empty or holds the wrong kind of actor.
    const std::vector<Case> cases = {
        {"top entry is an NPC: no player", Op(1132), {0}},
        {"top entry's NPC, then it is no player to name", Op(1016) + Op(1030), {}, true},
        {"top NPC, unmarked", Op(1016) + Op(87), {1, 0}},
        {"row 1 is a player: not an NPC", Ints({-1, 1}) + Op(78), {0}},
        {"row 2 names an NPC the world does not hold", Ints({-1, 2}) + Op(78), {0}},
        {"row 0's NPC", Ints({-1, 0}) + Op(78), {1}},
        {"group 0, entry 1", Ints({0, 1}) + Op(78), {1}},
        {"group 0, entry 0 is a player", Ints({0, 0}) + Op(78), {0}},
        {"no such group", Ints({1, 0}) + Op(78), {0}},
        {"an index past the rows", Ints({-1, 3}) + Op(78), {0}},
        {"an empty slot has no name", Op(1030), {}, true},
        {"an empty slot has no mark", Op(87), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(out.ints, c.ints);
        }
    }
}

TEST_F(ContextActorCommands, ThePlayerOfTheTopEntryItsNameAndMark) {
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    ScriptOutcome out = bench.Run(Op(1132) + Op(1030) + Op(87));
    // The pick's 1, then 0 from op87, as nothing is marked; the name goes to the text stack.
    EXPECT_EQ(out.ints, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(out.values, std::vector<std::string>{"Alice"});
    // The complement of its index marks player 3.
    marked = ~3;
    out = bench.Run(Op(1132) + Op(87));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{1, 1}));
    // Player 3 is ~3 = -4 as a reference, so a positive number such as 13 does not mark it.
    marked = 13;
    out = bench.Run(Op(1016) + Op(1132) + Op(87));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{0, 1, 0}));
    // With the menu open the top entry is not read.
    menu.isOpen = true;
    out = bench.Run(Op(1132) + Op(1016));
    EXPECT_EQ(out.ints, (std::vector<int32_t>{0, 0}));
}

// The slot keeps what it had when a later command finds nothing.
TEST_F(ContextActorCommands, AFailedPickLeavesTheSlotAsItWas) {
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    // Row 0 is now the player, so op78 finds no NPC and pushes 0, yet op1030 still names the
    // player op1132 put in the slot.
    const ScriptOutcome out = bench.Run(Op(1132) + Ints({-1, 0}) + Op(78) + Op(1030));
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.ints, (std::vector<int32_t>{1, 0}));
    EXPECT_EQ(out.values, std::vector<std::string>{"Alice"});
}

// The NPC's own facts; a player or an empty slot ends the run.
TEST_F(ContextActorCommands, TheContextNpcsDefinitionAndItsPairs) {
    NpcEntity& npc = static_cast<NpcEntity&>(*actors.npcs.map[12]);
    // The type id leads to record 456 below, whose variants hang on player variable 5.
    npc.typeId = 456;
    bench.world.Put(9, 456, script_test::Entity("npc", R"({"name": "Guard", "clear107": true,
                                                  "variants": {"varp": 5, "ids": [457, 458]}})"));
    bench.world.Put(9, 457, script_test::Entity("npc", R"({"name": "Guard captain"})"));
    // Pairs 0 and 5 are the two ends of the six; the cases also step one past each end.
    npc.valuePairs[0] = {7, 8};
    npc.valuePairs[5] = {-1, 90};
    // What the NPC keeps of its definition's value 95 (its combat level).
    npc.combatLevel = 42;
    const std::string pick = Ints({-1, 0}) + Op(78);
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        bool fails = false;
    };
    // A row that succeeds begins with the 1 of its pick, so 1, 7, 8, -1, 90 is the pick and then
    // the two pairs, each with its first value pushed first.
    const std::vector<Case> cases = {
        {"its id; its type not loaded here", pick + Op(1377) + Op(923), {1, 456, 0}},
        {"its definition's byte, cleared", pick + Op(1427), {1, 0}},
        {"the value it took from its definition", pick + Op(1211), {1, 42}},
        {"an empty slot has no value", Op(1211), {}, true},
        {"an empty slot has no name", Op(627), {}, true},
        {"the first and the last pair",
         pick + Ints({0}) + Op(1151) + Ints({5}) + Op(1151),
         {1, 7, 8, -1, 90}},
        {"past the six", pick + Ints({6}) + Op(1151), {}, true},
        {"below 0", pick + Ints({-1}) + Op(1151), {}, true},
        {"an empty slot", Op(923), {}, true},
        {"an empty slot has no definition", Op(1427), {}, true},
        {"an empty slot, the index popped", Ints({0}) + Op(1151), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(out.ints, c.ints);
        }
    }
    // The name of the variant the player's variable picks; a variant not
    // loaded leaves the NPC's own.
    struct Named {
        int32_t value;
        const char* name;
    };
    // Value 0 picks the first id, 457, which is loaded as Guard captain. Value 1 picks 458, which
    // this test never puts in the world, so the name falls back to the NPC's own record.
    for (const Named& n : {Named{0, "Guard captain"}, Named{1, "Guard"}}) {
        bench.world.variables.varps[5] = n.value;
        const ScriptOutcome out = bench.Run(pick + Op(627));
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(out.values, std::vector<std::string>{n.name}) << n.value;
    }
    // Puts a player in reach of op1132, to show that a full slot is not enough for these opcodes.
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    for (int op : {1377, 923, 1427, 1211, 627})
        EXPECT_TRUE(bench.Run(Op(1132) + Op(op)).failed) << "a player is no NPC: " << op;
    EXPECT_TRUE(bench.Run(Op(1132) + Ints({0}) + Op(1151)).failed);
}

// Any actor's shown name: a player's with its title, an NPC's own; a
// nameless actor gives the empty text and an empty slot ends the run.
TEST_F(ContextActorCommands, TheDisplayNameOfTheContextActor) {
    PlayerEntity& alice = *actors.players.slots[3]->player;
    alice.titleText = "Sir <name>";
    // Position 4 is where the name's placeholder starts in the title, after three letters and a
    // space.
    alice.titleNamePos = 4;
    actors.npcs.map[12]->displayName = "Guard";
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> values;
        bool fails = false;
    };
    const std::vector<Case> cases = {
        {"a player, titled", Op(1132) + Op(863), {"Sir Alice"}},
        {"an NPC", Ints({-1, 1}) + Op(78) + Op(863), {"Guard"}},
        {"an empty slot", Op(863), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(out.values, c.values);
        }
    }
    // The title is still set, yet it is not shown without a name.
    alice.displayName.clear();
    EXPECT_EQ(bench.Run(Op(1132) + Op(863)).values, std::vector<std::string>{""}) << "a nameless player";
}

// With the name icons on, a player's icons go in front of its shown name in
// slot order, a first frame without its number; off again, the plain name.
TEST_F(ContextActorCommands, NameIconsGoInFrontOfAPlayersDisplayNameWhileOn) {
    PlayerEntity& alice = *actors.players.slots[3]->player;
    // Slots 1 and 3 hold an icon. Slot 2 has a frame, 7, but no sprite and is skipped. Slot 1
    // shows frame 0, so its tag leaves the number out, while slot 3 shows frame 2 and names it.
    alice.headIconSprites = {-1, 40, -1, 41, -1, -1, -1, -1};
    alice.headIconFrames = {-1, 0, 7, 2, -1, -1, -1, -1};
    actors.npcs.map[12]->displayName = "Guard";
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> values;
    };
    const std::vector<Case> cases = {
        {"off by default", Op(1132) + Op(863), {"Alice"}},
        {"on: the icons first", Ints({1}) + Op(1336) + Op(1132) + Op(863), {"<sprite=40><sprite=41,2>Alice"}},
        {"any non-zero turns them on",
         Ints({-5}) + Op(1336) + Op(1132) + Op(863),
         {"<sprite=40><sprite=41,2>Alice"}},
        {"an NPC's name stays plain", Ints({1}) + Op(1336) + Ints({-1, 1}) + Op(78) + Op(863), {"Guard"}},
        {"off again", Ints({1}) + Op(1336) + Ints({0}) + Op(1336) + Op(1132) + Op(863), {"Alice"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch is kept outside the bench and lasts from run to run, so each row starts with
        // it turned off.
        nameIconsOn = false;
        const ScriptOutcome out = bench.Run(c.body);
        ASSERT_FALSE(out.failed);
        EXPECT_EQ(out.values, c.values);
    }
    nameIconsOn = true;
    alice.displayName.clear();
    EXPECT_EQ(bench.Run(Op(1132) + Op(863)).values, std::vector<std::string>{""})
        << "a nameless player gets no icons either";
    alice.displayName = std::string(600, 'a');
    const ScriptOutcome longName = bench.Run(Op(1132) + Op(863));
    ASSERT_EQ(longName.values.size(), 1u);
    // The limit covers the icons too: their tags take 11 and 13 characters, which leaves room for
    // 487 of the 600 letters.
    EXPECT_EQ(longName.values[0].size(), 511u) << "cut to the name buffer";
    EXPECT_EQ(longName.values[0].rfind("<sprite=40><sprite=41,2>a", 0), 0u);
}

// The bench's records, with bit fields of the test's own making.
struct VarbitHost final : ScriptCommandHost {
    // Takes the place of the bench's world as command host for its own lifetime. The destructor
    // puts the world back, so a test that stops early leaves no pointer to a dead host behind.
    explicit VarbitHost(script_test::CommandWorld& w) : world(w) { SetScriptCommandHost(this); }
    ~VarbitHost() override { SetScriptCommandHost(&world); }
    const SharedRef<Definition>* Lookup(ScriptClient& client, int32_t type, int32_t id,
                                        LoadStatus* status) override {
        // Bit fields come from the map; every other type goes on to the world, so both kinds of
        // record can be read in one run.
        if (type != VarpBitDefinition::kType) return world.Lookup(client, type, id, status);
        auto it = varbits.find(id);
        if (status) *status = it == varbits.end() ? LoadStatus::kFailed : LoadStatus::kReady;
        return it == varbits.end() ? nullptr : &it->second;
    }
    script_test::CommandWorld& world;
    std::map<int32_t, SharedRef<Definition>> varbits;
};

// An NPC's own variables by its index: the value the server gave it, the
// variable's default when it gave none, and bit fields of one; the stacks
// take each kind of value, and anything that names nothing ends the run.
TEST_F(ContextActorCommands, AnNpcsVariablesAndTheirBitFieldsByItsIndex) {
    script_test::CommandWorld& w = bench.world;
    // NPC-domain variables: 4 and 5 ints, 6 a long, 7 a text, 8 a vector.
    w.Put(61, 4, {3, 0, 0});
    w.Put(61, 5, {3, 0, 0});
    w.Put(61, 6, {3, 49, 0});
    w.Put(61, 7, {3, 36, 0});
    w.Put(61, 8, {3, 50, 0});
    // Bit fields of variable 4: bits 4..7, bits 28..31 and all 32. The
    // bench has no registry for a bit field to find its variable through
    // while it decodes, so they are made here with the variable in place.
    VarbitHost host(w);
    for (const auto& [id, low, high] : {std::tuple{20, 4, 7}, {21, 28, 31}, {22, 0, 31}}) {
        auto bits = MakeShared<VarpBitDefinition>(nullptr, id);
        // Variable 4 has to be in the world by now, for its definition is taken from there.
        bits->baseVar = *w.Lookup(bench.engine.client, 61, 4, nullptr);
        bits->lowBit = low;
        bits->highBit = high;
        host.varbits[id] = bits;
    }
    NpcEntity& npc = *actors.npcs.map[12];
    // Read it by hex digits: the lowest is bits 0 to 3, so bits 4 to 7 are 5 and bits 28 to 31 are
    // A, which is 10. The top bit is set, so a signed shift would show as a negative number.
    npc.variables[4] = int32_t(0xA1234B5C);
    npc.variables[6] = int64_t(5000000000);
    npc.variables[7] = std::string("grumpy");
    npc.variables[8] = ActorVector{};
    struct Case {
        const char* what;
        std::string body;
        std::vector<int32_t> ints;
        std::vector<int64_t> longs;
        std::vector<std::string> values;
        bool fails = false;
    };
    // The three arguments are the NPC's index, a selector and an id. Selector 1 reads a variable;
    // the rows with 0 and 2 read a bit field. A value lands on the stack of its own type, and the
    // other two must stay empty.
    const std::vector<Case> cases = {
        {"an int", Ints({12, 1, 4}) + Op(92), {int32_t(0xA1234B5C)}, {}, {}},
        {"an int it was never given: the default", Ints({12, 1, 5}) + Op(92), {0}, {}, {}},
        {"a long", Ints({12, 1, 6}) + Op(92), {}, {5000000000}, {}},
        {"a text", Ints({12, 1, 7}) + Op(92), {}, {}, {"grumpy"}},
        {"bits 4 to 7", Ints({12, 0, 20}) + Op(92), {5}, {}, {}},
        {"the top four bits, unsigned", Ints({12, 2, 21}) + Op(92), {10}, {}, {}},
        {"all 32 bits: the shift wraps to an empty mask", Ints({12, 0, 22}) + Op(92), {0}, {}, {}},
        {"a vector has no stack", Ints({12, 1, 8}) + Op(92), {}, {}, {}, true},
        {"no such variable", Ints({12, 1, 9}) + Op(92), {}, {}, {}, true},
        {"no such bit field", Ints({12, 0, 23}) + Op(92), {}, {}, {}, true},
        {"no NPC at that index", Ints({13, 1, 4}) + Op(92), {}, {}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (c.fails) continue;
        EXPECT_EQ(out.ints, c.ints);
        EXPECT_EQ(out.longs, c.longs);
        EXPECT_EQ(out.values, c.values);
    }
}

// The plain camera follows and looks at the run's own actor: the one the
// menu put in its slot, whichever the local player is.
TEST_F(ContextActorCommands, TheCameraFollowsAndLooksAtTheContextActor) {
    Camera& camera = cameras.camera;
    // Kind 1 follows an actor. op1035 works on the look-at that is there and does not replace it,
    // so it must be of that kind already, whereas op942 puts in its own position controller.
    camera.SetLookAtController(1, true);
    camera.SetPositionController(0, true);
    const ActorHandle npc = actors.npcs.map[12];
    ScriptOutcome out = bench.Run(Ints({-1, 0}) + Op(78) + Ints({1, 2, 3, 1}) + Op(942) +
                                  Ints({4, 5, 6, 2048, 4096, 0, 9}) + Op(1035));
    ASSERT_FALSE(out.failed);
    // static_cast does not check the type, so the kind is asserted first.
    ASSERT_EQ(camera.position->kind, 1) << "a fixed eye is replaced by a follow one";
    const auto& eye = static_cast<const EntityFollowPositionController&>(*camera.position);
    EXPECT_EQ(eye.GetEntity(), npc);
    EXPECT_EQ(eye.offset, (Vec3d{1, 2, 3}));
    EXPECT_TRUE(eye.rotateOffset);
    const auto& look = static_cast<const EntityLookAtController&>(*camera.lookAt);
    EXPECT_EQ(look.GetEntity(), npc);
    EXPECT_EQ(look.offset.end, (Vec3d{4, 5, 6}));
    EXPECT_EQ(look.orientation.end, OrientationFromPitchYaw(2048, 4096));
    EXPECT_FALSE(look.rotateWithEntity);
    EXPECT_EQ(look.holdValue, 9);
    // Without an actor in the slot, or with a look-at that does not follow, the run ends.
    EXPECT_TRUE(bench.Run(Ints({1, 2, 3, 1}) + Op(942)).failed);
    // The NPC picked in the first run is gone, as a run starts with an empty slot.
    EXPECT_TRUE(bench.Run(Ints({4, 5, 6, 0, 0, 0, 0}) + Op(1035)).failed);
    // op942 needs a following look-at as well, although it sets the position, so both commands
    // fail now even with the NPC picked.
    camera.SetLookAtController(0, true);
    EXPECT_TRUE(bench.Run(Ints({-1, 0}) + Op(78) + Ints({1, 2, 3, 1}) + Op(942)).failed);
    EXPECT_TRUE(bench.Run(Ints({-1, 0}) + Op(78) + Ints({4, 5, 6, 0, 0, 0, 0}) + Op(1035)).failed);
}

// The actor's overhead height: its movement set's when it names one, else
// the height of the model it shows, 200 while it shows none; an empty slot
// ends the run.
TEST_F(ContextActorCommands, TheContextActorsHeightIsItsOverheadHeight) {
    Actor& npc = *actors.npcs.map[12];
    Actor& player = *actors.players.slots[3]->player;
    // Gives the actor a scene entity showing a model that reaches from bottom to top. With bottom
    // above top the bounds stay empty, as for a model with no extent.
    const auto show = [](Actor& actor, float bottom, float top) {
        actor.display = MakeShared<ActorSceneEntity>(actor, SharedRef<WorldScene>());
        actor.display->instance = MakeShared<Model>();
        actor.display->instance->bounds = BoundingBox::Empty();
        if (bottom <= top) {
            const float low[3] = {-64, bottom, -64}, high[3] = {64, top, 64};
            BoundingBox::ExtendByPoint(actor.display->instance->bounds, low);
            BoundingBox::ExtendByPoint(actor.display->instance->bounds, high);
        }
    };
    // The NPC points at this local from the last row on, which is why the pointer is cleared
    // before the test ends.
    AnimationSetView tall;
    tall.overheadHeight = 150;
    const std::string pickNpc = Ints({-1, 1}) + Op(78), pickPlayer = Op(1132);
    AddOnTop(Entry(menu_action::kPlayerOp1, 3));
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::string body;
        std::vector<int32_t> ints;
    };
    // The height is the top of the model with the fraction cut, 310.7 giving 310, and not its
    // extent: from -20 to 180 it is 180, not 200. The rows run in order on the same actors, so the
    // NPC without a scene entity has to come first.
    const Case cases[] = {
        {"an NPC in no scene", [] {}, pickNpc + Op(1175), {1, 200}},
        {"an NPC showing a model 310.7 tall", [&] { show(npc, 0, 310.7f); }, pickNpc + Op(1175), {1, 310}},
        {"a player showing a model", [&] { show(player, -20, 180); }, pickPlayer + Op(1175), {1, 180}},
        {"a player whose model has no extent yet",
         [&] { show(player, 1, 0); },
         pickPlayer + Op(1175),
         {1, 200}},
        {"an NPC whose movement set stands its texts 150 high",
         [&] {
             show(npc, 0, 310.7f);
             npc.animationSet = &tall;
         },
         pickNpc + Op(1175),
         {1, 150}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_FALSE(out.failed);
        EXPECT_EQ(out.ints, c.ints);
    }
    npc.animationSet = nullptr;
    EXPECT_TRUE(bench.Run(Op(1175)).failed) << "an empty slot";
}

// The game camera stands at (1000, 500, 1000) and looks along +z at
// (1000, 500, 5000); the scene shows in an 800 x 600 rectangle at (10, 20).
TEST_F(ContextActorCommands, TheContextActorProjectsIntoTheViewRectangle) {
    GameCamera& game = cameras.gameCamera;
    game.SetViewportSize(600, 800);
    // Kind 0 makes fixed-point controllers; the casts below depend on it.
    game.SetPositionController(0, true);
    game.SetLookAtController(0, true);
    // The look-at controller places the eye, the position one what it looks at.
    auto& focus = static_cast<FixedPointPositionController&>(*game.position);
    focus.active = true;
    focus.current = {1000, 500, 5000};
    auto& eye = static_cast<FixedPointLookAtController&>(*game.lookAt);
    eye.active = true;
    eye.current = {1000, 500, 1000};
    Actor& npc = *actors.npcs.map[12];
    const std::string pick = Ints({-1, 0}) + Op(78);
    struct Case {
        const char* what;
        bool scene;
        float x, y, z;
        int32_t h;
        std::function<void(int32_t, int32_t, int32_t)> check;
    };
    // The centre of the rectangle is 10 + 800 / 2 = 410 and 20 + 600 / 2 = 320. h is added to the
    // actor's height: 400 + 100 = 500 is level with the eye. Depth is the distance along the view,
    // 5000 - 1000 = 4000.
    const Case cases[] = {
        {"no scene: the rectangle's corner, depth -1", false, 1000, 400, 5000, 100,
         [](int32_t x, int32_t y, int32_t depth) {
             EXPECT_EQ(x, 10);
             EXPECT_EQ(y, 20);
             EXPECT_EQ(depth, -1);
         }},
        {"straight ahead, h lifting it onto the line of sight: the centre", true, 1000, 400, 5000, 100,
         [](int32_t x, int32_t y, int32_t depth) {
             EXPECT_NEAR(x, 410, 1);
             EXPECT_NEAR(y, 320, 1);
             EXPECT_NEAR(depth, 4000, 2);
         }},
        {"higher up: above the centre", true, 1000, 900, 5000, 100,
         [](int32_t x, int32_t y, int32_t depth) {
             EXPECT_NEAR(x, 410, 1);
             // y grows downwards here, so the point at 900 + 100 = 1000, 500 above the eye, has
             // the smaller y.
             EXPECT_LT(y, 320 - 20);
             EXPECT_NEAR(depth, 4000, 2);
         }},
        {"to the side: off the centre in x only", true, 1800, 400, 3000, 100,
         [](int32_t x, int32_t y, int32_t depth) {
             // Either side will do; only the distance from the centre is tested.
             EXPECT_GT(std::abs(x - 410), 50);
             EXPECT_NEAR(y, 320, 1);
             EXPECT_NEAR(depth, 2000, 2);
         }},
        {"behind the eye: depth 1", true, 1000, 400, -3000, 100,
         [](int32_t, int32_t, int32_t depth) { EXPECT_EQ(depth, 1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sceneShown = c.scene;
        npc.position[0] = c.x;
        npc.position[1] = c.y;
        npc.position[2] = c.z;
        const ScriptOutcome out = bench.Run(pick + Ints({c.h}) + Op(1321));
        ASSERT_FALSE(out.failed);
        // The pick's 1 comes before x, y and depth; the count is asserted so that the indexing
        // below stays in range.
        ASSERT_EQ(out.ints.size(), 4u);
        c.check(out.ints[1], out.ints[2], out.ints[3]);
    }
    EXPECT_TRUE(bench.Run(Ints({0}) + Op(1321)).failed) << "an empty slot";
}

// Where the world view last put the actor on the screen (y up from the
// bottom): the kept rectangle ordered and widened by its margin, zeros for an
// actor never drawn; the camera is the one of the test above.
TEST_F(ContextActorCommands, TheContextActorsScreenBoundsAreTheRectangleTheViewKept) {
    GameCamera& game = cameras.gameCamera;
    game.SetViewportSize(600, 800);
    game.SetPositionController(0, true);
    game.SetLookAtController(0, true);
    auto& focus = static_cast<FixedPointPositionController&>(*game.position);
    focus.active = true;
    focus.current = {1000, 500, 5000};
    auto& eye = static_cast<FixedPointLookAtController&>(*game.lookAt);
    eye.active = true;
    eye.current = {1000, 500, 1000};
    Actor& npc = *actors.npcs.map[12];
    // Where the actor is drawn; its own smoothing has no clock here.
    float z = 3000;
    // Makes a new scene entity each time, so no rectangle is carried over from the row before. It
    // reads z when called, so a row that moves the actor must set z first.
    const auto drawn = [&npc, &z]() -> SceneEntity& {
        npc.display = MakeShared<ActorSceneEntity>(npc, SharedRef<WorldScene>());
        SceneNode* node = npc.display->node;
        node->localPosition[0] = 1000;
        node->localPosition[1] = 0;
        node->localPosition[2] = z;
        // The position was written straight into the node, so the subtree is marked for the change
        // to be taken up.
        SceneNode::MarkSubtreeFlags(node, kMarkTurned);
        BoundingBox box = BoundingBox::Empty();
        const float low[3] = {-64, 0, -64}, high[3] = {64, 400, 64};
        BoundingBox::ExtendByPoint(box, low);
        BoundingBox::ExtendByPoint(box, high);
        node->SetLocalBounds(box);
        return *npc.display;
    };
    using Ints5 = std::vector<int32_t>;
    struct Case {
        const char* what;
        std::function<void()> setUp;
        std::function<void(const Ints5&)> check;
    };
    const Case cases[] = {
        {"never drawn", [&] { npc.display.Reset(); },
         [](const Ints5& r) {
             EXPECT_EQ(r, Ints5({0, 0, 0, 0, 0}));
         }},
        {"a kept rectangle, corners either way round, margin 5",
         [&] { drawn().labelRect = {120, 400, 100, 300, 5, 1}; },
         [](const Ints5& r) {
             // Once ordered, x runs from 100 to 120 and y from 300 to 400; the margin of 5 makes
             // that 95, 295, 125, 405, after a 1 for a rectangle that is there.
             EXPECT_EQ(r, Ints5({1, 95, 295, 125, 405}));
         }},
        {"a rectangle the view marked gone", [&] { drawn().labelRect = {120, 400, 100, 300, 5, 0}; },
         [](const Ints5& r) {
             EXPECT_EQ(r, Ints5({0, 0, 0, 0, 0}));
         }},
        {"a box 400 tall straight ahead, below the eye",
         [&] {
             SceneEntity& e = drawn();
             const CameraFrame frame = cameras.Frame(50.0f, 20000.0f);
             ASSERT_TRUE(frame.valid);
             // The view points into frame, so frame must stay alive while the view is used.
             const OnScreenView view{&frame.matrices.projection, &frame.matrices.viewProjection, 800, 600};
             ASSERT_TRUE(e.KeepScreenRect(view));
         },
         [](const Ints5& r) {
             EXPECT_EQ(r[0], 1);
             // Left and right add up to the width of 800, so the box is centred in the view
             // itself: the 10 of the scene rectangle's corner is not added.
             EXPECT_NEAR(r[1] + r[3], 800, 2) << "centred across";
             EXPECT_GT(r[3] - r[1], 0);
             // y is measured from the bottom: half of 600 is the eye's line, and the box ends at
             // 400, below the eye at 500.
             EXPECT_LT(r[4], 300) << "wholly below the line of sight";
             EXPECT_GT(r[4] - r[2], 0);
         }},
        {"a box behind the eye",
         [&] {
             z = -3000;
             SceneEntity& e = drawn();
             const CameraFrame frame = cameras.Frame(50.0f, 20000.0f);
             const OnScreenView view{&frame.matrices.projection, &frame.matrices.viewProjection, 800, 600};
             EXPECT_FALSE(e.KeepScreenRect(view));
         },
         [](const Ints5& r) {
             EXPECT_EQ(r, Ints5({0, 0, 0, 0, 0}));
         }},
    };
    const std::string pick = Ints({-1, 0}) + Op(78);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.setUp();
        const ScriptOutcome out = bench.Run(pick + Op(1176));
        ASSERT_FALSE(out.failed);
        // The pick's 1, then a flag and four edges; the check is given only the last five.
        ASSERT_EQ(out.ints.size(), 6u);
        c.check(Ints5(out.ints.begin() + 1, out.ints.end()));
    }
    npc.display.Reset();
    EXPECT_TRUE(bench.Run(Op(1176)).failed) << "an empty slot";
}

TEST(ContextActorCommandTable, EveryOpcodeHasItsOwnHandler) {
    // There is no fixture and so no script manager here: the table is filled by hand before it is
    // read.
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    // Keyed by handler, so a second opcode with the same handler is not inserted, and the last
    // check reports it by number.
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op :
         {1132, 1016, 78, 1030, 87, 1377, 923, 1151, 1427, 1211, 627, 863, 942, 1035, 1175, 1176, 1336, 92}) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        EXPECT_TRUE(seen.emplace(h, op).second) << op;
    }
}

}  // namespace
}  // namespace kel::commands_test
