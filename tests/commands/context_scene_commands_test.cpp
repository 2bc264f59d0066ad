// The context scenery and ground-item commands over a right-click menu and
// objects of the test's own: which entries fill slots 1 and 2, and the
// height, screen rectangle and screen point the commands then read.
#include <gtest/gtest.h>

#include <algorithm>

#include "../script/command_fixture.h"
#include "core/math/scene_bounds.h"
#include "scene_draw/scene_node.h"
#include "model/model.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"
#include "ui/mini_menu.h"
#include "world/actors/object_stack.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/scenery_object_file.h"

namespace kel::commands_test {
namespace {

using script_test::CommandBench;
using script_test::Ints;
using script_test::Op;
using script_test::ScriptOutcome;

// Packs a row the way the pick commands read it: param1 carries the id, param2 and param3 the
// tile. The action is kept as a pointer to what FindMenuAction returns, so that object has to
// outlive the row.
MenuEntryRef Entry(int32_t actionId, int32_t id, int32_t tileX, int32_t tileZ) {
    MenuEntryRef e = MenuEntry::Create();
    e->action = &FindMenuAction(actionId);
    e->param1 = id;
    e->param2 = tileX;
    e->param3 = tileZ;
    return e;
}

// Stands in for the client behind the menu. The fixture writes the menu's rows directly, so each
// answer here can be empty: no player, no canvas, no font, a size of 0 by 0.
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

// Leaves the model unset; a test that needs a height assigns one afterwards.
StackEntry Item(int32_t id, int32_t amount) {
    StackEntry e;
    e.id = id;
    e.amount = amount;
    return e;
}

// The node pool is static and shared by the tests in the process, so it is created on the first
// call and reused after that.
SceneNode* NewNode() {
    if (SceneNode::nodePool == nullptr) SceneNode::CreatePools();
    return SceneNode::Create(*SceneNode::nodePool, 8);
}

// A loaded model whose box spans the given corners.
SharedRef<Model> LoadedModel(float lowY, float highY) {
    SharedRef<Model> m = MakeShared<Model>();
    // Starting from the empty box makes the two corners below the whole extent; otherwise earlier
    // bounds could widen it.
    m->bounds = BoundingBox::Empty();
    const float low[3] = {-0.5f, lowY, -0.5f}, high[3] = {0.5f, highY, 0.5f};
    BoundingBox::ExtendByPoint(m->bounds, low);
    BoundingBox::ExtendByPoint(m->bounds, high);
    // The height commands skip a model that is not in this state, whatever its bounds say.
    m->state.store(kModelReady);
    return m;
}

// The tree's tile follows from the placement in SetUp: 50 * 64 + 5 = 3205 and 50 * 64 + 10 = 3210.
// The pile lies one tile further on both axes, so neither lookup can answer for the other.
constexpr int32_t kTreeId = 10, kTreeX = 3205, kTreeZ = 3210, kPileX = 3206, kPileZ = 3211;

// The fixture is itself the context the commands ask for the menu, the world lookups and the
// projection, so a test steers them by changing its members.
struct ContextSceneCommands : ::testing::Test, ComponentCommandContext {
    void SetUp() override {
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        // The client gets a plain pointer while the engine keeps ownership, so the manager must be
        // built first.
        bench.engine.client.scriptManager = bench.engine.manager.get();
        probe = std::make_unique<ScopedScriptHandler>(CommandBench::kProbe, &script_test::TakeOutcome);
        // Registers a raw pointer to this fixture, which TearDown has to clear before the fixture
        // is destroyed.
        SetComponentCommandContext(this);
        // Square 50's tile (5, 10), in a block that starts at its first tile.
        const SharedRef<SceneryObjectPlacement> p =
            SceneryObjectPlacement::Make(0, 5, 10, kTreeId, 10, 0, SceneryObjectTransform{}, 0, 1, 0);
        tree = MakeShared<SceneryObjectEntity>(NewNode(), SharedRef<WorldScene>(), *p, 50, 50, 0, 0);
        // The fixture keeps no pointer of its own to the new node, so the entity is marked as its
        // owner.
        tree->ownsNode = true;
        pile = MakeShared<ObjectStack>(NewNode(), SharedRef<WorldScene>(), nullptr, 0, 0, 0, 0);
        pile->ownsNode = true;
        // A pick looks at entries, and one item is enough for the pile to count. Heights are read
        // from shown, which stays empty here.
        pile->entries.push_back(Item(995, 3));
        // The rows, last added on top.
        menu.entries = {Entry(menu_action::kSceneryOp1, kTreeId, kTreeX, kTreeZ),
                        Entry(menu_action::kSceneryOp1, kTreeId + 1, kTreeX, kTreeZ),
                        Entry(menu_action::kGroundItemOp1, 995, kPileX, kPileZ),
                        Entry(menu_action::kGroundItemOp1, 995, kPileX + 1, kPileZ),
                        Entry(menu_action::kNpcOp1, 12, kTreeX, kTreeZ)};
    }
    void TearDown() override {
        SetComponentCommandContext(nullptr);
        probe.reset();
    }
    InterfaceCache* Interfaces() override { return nullptr; }
    ComponentChangeLog* ChangeLog() override { return nullptr; }
    ComponentEventQueues* Events() override { return nullptr; }
    MiniMenu* Menu() override { return &menu; }
    // Id and tile must both match. The row with kTreeId + 1 names the right tile and still gets
    // null, which makes its pick push 0.
    SharedRef<SceneryObjectEntity> SceneryObjectAt(int32_t id, int32_t x, int32_t z) override {
        return id == kTreeId && x == kTreeX && z == kTreeZ ? tree : SharedRef<SceneryObjectEntity>();
    }
    // Takes no item id, so a pile is found by tile alone; the row at kPileX + 1 misses although
    // its item is the same.
    SharedRef<ObjectStack> GroundItemsAt(int32_t x, int32_t z) override {
        return x == kPileX && z == kPileZ ? pile : SharedRef<ObjectStack>();
    }
    // Identity matrices over a 200 x 100 view: hand-checkable rectangles.
    bool ProjectWorldBox(const BoundingBox& box, ScreenRect& out) override {
        // While the scene is hidden the projection is skipped and out is left unwritten.
        return sceneShown &&
               ScreenProjection::ProjectBox(out, Matrix4::Identity, Matrix4::Identity, 200, 100, box);
    }
    // The rectangle and matrices are written even when the result is false: the case without a
    // scene still expects the corner (10, 20), with depth -1.
    bool SceneProjection(Matrix4& view, Matrix4& viewProjection, int32_t rect[4]) override {
        const int32_t r[4] = {10, 20, 800, 600};
        std::copy(r, r + 4, rect);
        view = viewProjection = Matrix4::Identity;
        return sceneShown;
    }

    CommandBench bench;
    std::unique_ptr<ScopedScriptHandler> probe;
    // Declared before menu, which takes a reference to it on construction and is destroyed first.
    IdleMenuHost menuHost;
    MiniMenu menu{menuHost, nullptr};
    SharedRef<SceneryObjectEntity> tree;
    SharedRef<ObjectStack> pile;
    // Each test gets a fresh fixture and so starts without a scene.
    bool sceneShown = false;
};

// When fails is set the run must end early, and ints is not compared.
struct Case {
    const char* what;
    std::string body;
    std::vector<int32_t> ints;
    bool fails = false;
};

// The cases share one bench, yet each run starts with both slots empty: a case that reads a slot
// has to pick first in its own body, and earlier picks do not help it.
void RunSceneCases(CommandBench& bench, const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ScriptOutcome out = bench.Run(c.body);
        EXPECT_EQ(out.failed, c.fails);
        if (!c.fails) {
            EXPECT_EQ(out.ints, c.ints);
        }
    }
}

// Rows from the last: 0 NPC, 1 and 2 piles, 3 and 4 scenery.
TEST_F(ContextSceneCommands, EntriesFillTheSlotsOnlyWithWhatTheWorldHolds) {
    // Pushes the group and the row, then picks into slot 1, leaving 1 or 0 as the first result.
    // Rows count from the end, so row 4 of 5 is entries[5 - 1 - 4], the first one added.
    const std::string pickTree = Ints({-1, 4}) + Op(1185);
    const std::string pickPile = Ints({-1, 2}) + Op(1313);
    RunSceneCases(
        bench,
        {
            {"the scenery row; its model not loaded", pickTree + Op(579), {1, 0}},
            {"an id the tile does not hold", Ints({-1, 3}) + Op(1185), {0}},
            {"a pile's row is no scenery", Ints({-1, 2}) + Op(1185), {0}},
            {"an NPC's row", Ints({-1, 0}) + Op(1185), {0}},
            {"past the rows", Ints({-1, 5}) + Op(1185), {0}},
            {"no such group", Ints({0, 0}) + Op(1185), {0}},
            {"a failed pick keeps the object", pickTree + Ints({-1, 3}) + Op(1185) + Op(579), {1, 0, 0}},
            {"the pile's row; none of its models loaded", pickPile + Op(1113), {1, 0}},
            {"a tile without a pile", Ints({-1, 1}) + Op(1313), {0}},
            {"a scenery row is no pile", Ints({-1, 4}) + Op(1313), {0}},
            {"past the rows, a pile", Ints({-1, 9}) + Op(1313), {0}},
            {"the pile fills slot 2, not 1", pickPile + Op(579), {}, true},
            {"the object fills slot 1, not 2", pickTree + Op(1113), {}, true},
            {"an empty slot 1 has no rectangle", Op(624), {}, true},
            {"an empty slot 2 has no rectangle", Op(305), {}, true},
            {"an empty slot 1 has no point", Ints({0}) + Op(655), {}, true},
            {"an empty slot 2 has no point", Ints({0}) + Op(380), {}, true},
        });
}

// A pile emptied since the menu was built is no pile to pick.
TEST_F(ContextSceneCommands, AnEmptiedPileIsNotPicked) {
    // GroundItemsAt still returns the pile, so the 0 has to come from the command looking at its
    // entries.
    pile->entries.clear();
    EXPECT_EQ(bench.Run(Ints({-1, 2}) + Op(1313)).ints, std::vector<int32_t>{0});
}

// The stages build on each other: heights without a scene, then projected boxes and points, then
// kept rectangles. Each changes the same tree and pile, so their order matters.
TEST_F(ContextSceneCommands, HeightsRectanglesAndPointsOfThePickedObjects) {
    const std::string pickTree = Ints({-1, 4}) + Op(1185);
    const std::string pickPile = Ints({-1, 2}) + Op(1313);
    tree->model.Assign(LoadedModel(0.0f, 120.0f));
    // Of the pile, only the shown models count, loaded ones only.
    pile->shown = {Item(995, 3), Item(996, 1), Item(997, 1)};
    pile->shown[0].model = LoadedModel(0.0f, 40.0f);
    pile->shown[1].model = LoadedModel(0.0f, 64.0f);
    pile->shown[2].model = LoadedModel(0.0f, 90.0f);
    // At 90 this would be the tallest, but it no longer counts as loaded, so the expected height
    // is 64.
    pile->shown[2].model->state.store(kModelEmpty);
    RunSceneCases(
        bench, {
                   {"the tree's top", pickTree + Op(579), {1, 120}},
                   {"the tallest loaded shown model", pickPile + Op(1113), {1, 64}},
                   {"no scene: the tree has no rectangle", pickTree + Op(624), {1, 0, 0, 0, 0, 0}},
                   {"no scene: the view's corner, depth -1", pickTree + Ints({5}) + Op(655), {1, 10, 20, -1}},
               });
    sceneShown = true;
    // With identity matrices, y 0.5 lands at 50 + 0.5 * 50 = 75 in the 100 high view. The earlier
    // 120 would land at 6050, far outside it.
    tree->model.value->bounds.max[1] = 0.5f;
    // Points use the 800 x 600 view at (10, 20), whose centre is (410, 320). The tree's point at
    // height 1 gives y = 320 - 300 = 20. The pile's centre is 256 along x, so 410 + 256 * 400 =
    // 102810, and its height -1 + 1 = 0 stays on the middle row, 320.
    RunSceneCases(bench,
                  {
                      // Bottom (100, 50), top (100, 75), radius 25.
                      {"the tree's box projected now", pickTree + Op(624), {1, 1, 75, 25, 125, 100}},
                      // A pile is drawn, not projected on demand.
                      {"a pile without a kept rectangle", pickPile + Op(305), {1, 0, 0, 0, 0, 0}},
                      {"the tree at its node, 1 up", pickTree + Ints({1}) + Op(655), {1, 410, 20, 0}},
                      // The node's corner at height -1 while no ground is loaded; the tile's centre.
                      {"the pile's tile centre, 1 up", pickPile + Ints({1}) + Op(380), {1, 102810, 320, 256}},
                  });
    // A rectangle the drawing kept wins over the projection, its corners in any order.
    pile->labelRect = LabelRect{10, 40, 30, 20, 2, 1};
    tree->labelRect = LabelRect{30, 5, 10, 15, 0, 1};
    // The pile's corners sort to (10, 20) and (30, 40), then grow by the fifth value, 2, to 8, 18,
    // 32, 42. The tree's fifth value is 0, so its corners are just sorted.
    RunSceneCases(bench, {
                             {"the pile's kept rectangle", pickPile + Op(305), {1, 1, 8, 18, 32, 42}},
                             {"the tree's kept rectangle", pickTree + Op(624), {1, 1, 10, 5, 30, 15}},
                         });
    // A box upside down is no box to project.
    tree->labelRect.valid = 0;
    // With valid cleared the command goes back to projecting. The top at -1 is below the bottom at
    // 0, so after the pick's 1 come a flag of 0 and four zero coordinates.
    tree->model.value->bounds.max[1] = -1.0f;
    RunSceneCases(bench, {{"an inverted box", pickTree + Op(624), {1, 0, 0, 0, 0, 0}}});
}

}  // namespace
}  // namespace kel::commands_test
