// The scenery change list against a scenery that records what it is asked:
// when a pending change applies, waits or is dropped, what it remembers,
// what a rebuilt area applies again, and the area rectangle; and the object
// stacks' value order and shown entries.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "world/actors/camera/camera_system.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/object_stack.h"
#include "world/actors/zone_change_list.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

// A scenery of zones by (level, x >> 3, z >> 3) and objects by place.
class RecordingScenery final : public ZoneSceneryTarget {
public:
    ZoneSceneryState ZoneAt(int32_t level, int32_t x, int32_t z) override {
        auto it = zones.find({level, x >> 3, z >> 3});
        return it == zones.end() ? ZoneSceneryState{} : it->second;
    }
    FoundSceneryObject FindSceneryObject(const SceneryObjectChange& c) override {
        auto it = objects.find(c.Key());
        return it == objects.end() ? FoundSceneryObject{} : it->second;
    }
    void AddSceneryObject(const SceneryObjectChange& c) override { calls.push_back("add " + Where(c)); }
    void HideSceneryObject(const SceneryObjectChange& c) override { calls.push_back("hide " + Where(c)); }
    void RemoveAddedSceneryObjects(const SceneryObjectChange& c) override {
        calls.push_back("remove " + Where(c));
    }
    void AnimateSceneryObject(const SceneryObjectChange& c) override {
        calls.push_back("animate " + Where(c));
    }
    void ClearZone(int32_t level, int32_t x, int32_t z) override {
        calls.push_back("clear " + std::to_string(level) + "," + std::to_string(x) + "," + std::to_string(z));
    }
    static std::string Where(const SceneryObjectChange& c) {
        return std::to_string(c.id) + "@" + std::to_string(c.x) + "," + std::to_string(c.z);
    }
    void Open(int32_t level, int32_t x, int32_t z, ZoneSceneryState state = {true, false, false}) {
        zones[{level, x >> 3, z >> 3}] = state;
    }

    std::map<std::tuple<int32_t, int32_t, int32_t>, ZoneSceneryState> zones;
    std::map<uint64_t, FoundSceneryObject> objects;
    std::vector<std::string> calls;
};

class ZoneChangeListTest : public ::testing::Test {
protected:
    void SetUp() override {
        list.target = &scenery;
        list.UpdateArea(0, 0, 256);
    }
    SharedRef<SceneryObjectChange> Change(int32_t kind, int32_t x, int32_t z, int32_t id, uint8_t shape = 10,
                                          uint8_t rotation = 0) {
        SharedRef<SceneryObjectChange> c =
            SceneryObjectChange::Create(kind, -1, -1, 0, x, z, shape, rotation);
        c->id = id;
        return c;
    }

    RecordingScenery scenery;
    ZoneChangeList list;
};

TEST_F(ZoneChangeListTest, AChangeWaitsForItsZoneInsideTheAreaAndIsDroppedOutsideIt) {
    list.Add(Change(kSceneryChangeAdd, 10, 10, 5));
    list.Add(Change(kSceneryChangeAdd, 300, 10, 6));  // outside the rectangle
    list.Update();
    EXPECT_TRUE(scenery.calls.empty());
    ASSERT_EQ(list.pending.size(), 1u);
    EXPECT_EQ(list.droppedCount, 1u);
    list.Update();
    EXPECT_EQ(list.pending.size(), 1u) << "no zone yet: it stays";
    scenery.Open(0, 10, 10);
    list.Update();
    EXPECT_EQ(scenery.calls, std::vector<std::string>{"add 5@10,10"});
    EXPECT_TRUE(list.pending.empty());
    EXPECT_EQ(list.applied.size(), 1u);
}

TEST_F(ZoneChangeListTest, EachKindAppliesItsOwnWay) {
    scenery.Open(0, 0, 0);
    list.Add(Change(kSceneryChangeAnimate, 1, 1, -1));
    list.Add(Change(kSceneryChangeRemove, 2, 2, -1));
    list.Add(Change(kSceneryChangeClear, 3, 3, -1));
    list.Add(Change(kSceneryChangeAdd, 4, 4, 9));
    list.Update();
    EXPECT_EQ(scenery.calls, (std::vector<std::string>{"animate -1@1,1", "remove -1@2,2", "hide -1@2,2",
                                                       "remove -1@3,3", "add 9@4,4"}));
    // The animation and the clear leave nothing to apply again.
    EXPECT_EQ(list.applied.size(), 2u);
}

TEST_F(ZoneChangeListTest, ALaterChangeAtAPlaceReplacesTheRememberedOne) {
    scenery.Open(0, 0, 0);
    SharedRef<SceneryObjectChange> first = Change(kSceneryChangeAdd, 4, 4, 9);
    list.Add(first);
    list.Update();
    list.Add(Change(kSceneryChangeAdd, 4, 4, 10, 10, 2));
    list.Update();
    ASSERT_EQ(list.applied.size(), 1u);
    EXPECT_EQ(list.applied.begin()->second->id, 10);
    EXPECT_EQ(first->level, -1) << "the replaced change was reset";
    EXPECT_EQ(first->id, -1);
}

TEST_F(ZoneChangeListTest, ARebuiltAreaGetsItsRememberedChangesAgain) {
    scenery.Open(0, 40, 40);
    scenery.Open(0, 100, 100);
    list.Add(Change(kSceneryChangeAdd, 40, 40, 9));
    list.Add(Change(kSceneryChangeRemove, 100, 100, -1));
    list.Update();
    scenery.calls.clear();
    list.Reapply({{32, 32, 8, 8}});
    EXPECT_EQ(scenery.calls, std::vector<std::string>{"add 9@40,40"});
    scenery.calls.clear();
    list.Reapply({});
    EXPECT_TRUE(scenery.calls.empty()) << "the mark is used once";
    // A zone that is building and has a rebuild queued tries again next tick.
    scenery.Open(0, 100, 100, {true, true, true});
    scenery.objects[Change(kSceneryChangeRemove, 100, 100, -1)->Key()] = {true, 7, 10, 0, false};
    list.Reapply({{96, 96, 8, 8}});
    EXPECT_TRUE(scenery.calls.empty());
    scenery.Open(0, 100, 100);
    list.Reapply({});
    EXPECT_EQ(scenery.calls, (std::vector<std::string>{"remove -1@100,100", "hide -1@100,100"}));
}

// CanApply while the zone builds, by kind and by what the zone holds.
TEST_F(ZoneChangeListTest, ABuildingZoneTakesOnlyWhatCannotGoWrong) {
    const ZoneSceneryState building{true, true, false};
    struct Case {
        int32_t kind;
        uint8_t shape;
        int found;  // 0 none, 1 found loading, 2 found loaded
        bool clearWaiting;
        bool expected;
    } cases[] = {
        {kSceneryChangeAnimate, 10, 2, false, false}, {kSceneryChangeClear, 10, 1, false, true},
        {kSceneryChangeAdd, 10, 1, false, false},     {kSceneryChangeAdd, 10, 2, false, true},
        {kSceneryChangeClear, 10, 0, false, false},   {kSceneryChangeAdd, 10, 0, false, true},
        {kSceneryChangeRemove, 10, 0, false, true},   {kSceneryChangeAdd, 5, 0, false, false},
        {kSceneryChangeAdd, 10, 0, true, false},      {kSceneryChangeAdd, 0, 0, true, true},
    };
    for (const Case& c : cases) {
        scenery.objects.clear();
        list.pending.clear();
        SharedRef<SceneryObjectChange> change = Change(c.kind, 1, 1, 3, c.shape);
        if (c.found) scenery.objects[change->Key()] = {true, 3, c.shape, 0, c.found == 2};
        // A clear of a ground object waits at the same tile.
        if (c.clearWaiting) list.pending.push_back(Change(kSceneryChangeClear, 1, 1, -1, 11));
        EXPECT_EQ(list.CanApply(building, *change), c.expected) << c.kind << " shape " << int(c.shape);
        EXPECT_TRUE(list.CanApply({true, false, false}, *change));
    }
}

TEST_F(ZoneChangeListTest, TheAreaFollowsTheSceneAndGrowsInRegionKindSeven) {
    scenery.Open(0, 8, 8);
    list.Add(Change(kSceneryChangeAdd, 8, 8, 1));
    list.Update();
    list.UpdateArea(128, 128, 256);
    EXPECT_EQ((std::vector<int32_t>{list.xMin, list.xMax, list.zMin, list.zMax}),
              (std::vector<int32_t>{128, 384, 128, 384}));
    list.regionKind = 7;
    list.UpdateArea(0, 0, 256);
    EXPECT_EQ((std::vector<int32_t>{list.xMin, list.xMax, list.zMin, list.zMax}),
              (std::vector<int32_t>{0, 384, 0, 384}));
    // Eviction reads the camera's area; without one it keeps the rectangle.
    list.regionKind = 3;
    list.xMin = list.zMin = 100;
    list.EvictOutsideArea();
    EXPECT_TRUE(list.applied.empty());
}

TEST_F(ZoneChangeListTest, ABoxClearTakesItsLevelsInclusiveAndItsTilesUpToTheFarEdge) {
    struct Place {
        int32_t level, x, z;
        bool cleared;
    } places[] = {
        {0, 63, 0, true},   {0, 64, 0, false}, {3, 10, 10, true}, {4, 10, 10, false},
        {0, 10, 64, false}, {2, 0, 0, true},   {1, 63, 63, true},
    };
    std::vector<SharedRef<SceneryObjectChange>> changes;
    for (const Place& p : places) {
        scenery.Open(p.level, p.x, p.z);
        SharedRef<SceneryObjectChange> c =
            SceneryObjectChange::Create(kSceneryChangeAdd, 7, -1, p.level, p.x, p.z, 10, 0);
        changes.push_back(c);
        list.Add(c);
    }
    list.Update();
    ASSERT_EQ(list.applied.size(), std::size(places));
    list.ClearBox({0, 0, 0}, {3, 64, 64});
    std::vector<std::tuple<int32_t, int32_t, int32_t>> left;
    for (const auto& [key, change] : list.applied) left.emplace_back(change->level, change->x, change->z);
    EXPECT_EQ(left,
              (std::vector<std::tuple<int32_t, int32_t, int32_t>>{{0, 10, 64}, {0, 64, 0}, {4, 10, 10}}));
    for (size_t i = 0; i < std::size(places); ++i)
        EXPECT_EQ(changes[i]->id == -1, places[i].cleared)
            << places[i].level << " " << places[i].x << "," << places[i].z << ": a cleared change is reset";
}

TEST_F(ZoneChangeListTest, AStateChangeForgetsEverything) {
    scenery.Open(0, 8, 8);
    list.Add(Change(kSceneryChangeAdd, 8, 8, 1));
    list.Update();
    list.OnStateChanged(30, 35);
    EXPECT_TRUE(list.applied.empty());
    EXPECT_EQ((std::vector<int32_t>{list.xMin, list.xMax, list.zMin, list.zMax}),
              (std::vector<int32_t>(4, 0)));
}

// The waiting changes have bounds, in all and on one tile, and a change
// past them is refused and leaves the rest as they were.
TEST_F(ZoneChangeListTest, WaitingChangesHaveBoundsInAllAndOnATile) {
    list.target = nullptr;  // no scene: nothing drains
    for (size_t i = 0; i < ZoneChangeList::kMaxPendingOnTile; ++i)
        ASSERT_TRUE(list.Add(Change(kSceneryChangeAnimate, 5, 5, -1))) << i;
    EXPECT_FALSE(list.Add(Change(kSceneryChangeAnimate, 5, 5, -1))) << "the tile is full";
    EXPECT_TRUE(list.Add(Change(kSceneryChangeAnimate, 5, 6, -1))) << "the tile beside it is not";
    for (int32_t i = 0; list.pending.size() < ZoneChangeList::kMaxPending; ++i)
        ASSERT_TRUE(list.Add(Change(kSceneryChangeAdd, 10 + i % 200, 10 + i / 200, 3)));
    EXPECT_FALSE(list.Add(Change(kSceneryChangeAdd, 250, 250, 3))) << "the list is full";
    EXPECT_EQ(list.pending.size(), ZoneChangeList::kMaxPending);
    // A zone clear makes room again.
    list.DropInZone(0, 0, 0);
    EXPECT_EQ(list.pending.size(), ZoneChangeList::kMaxPending - ZoneChangeList::kMaxPendingOnTile - 1);
    EXPECT_TRUE(list.Add(Change(kSceneryChangeAdd, 250, 250, 3)));
}

// Adds, clears and zone clears take their changes out of the middle: what
// is left keeps its arrival order, and every change waiting is found at its
// tile, through many takes and the compactions between them.
TEST_F(ZoneChangeListTest, ChangesTakenOutOfTheMiddleLeaveTheRestInOrder) {
    list.target = nullptr;
    for (int32_t round = 0; round < 300; ++round) {
        const int32_t x = 16 + round % 40, z = 16 + round / 40;
        list.Add(Change(kSceneryChangeRemove, x, z, round));
        list.Add(Change(kSceneryChangeAnimate, x, z, round, 22));  // another place on the tile
        if (round % 3 == 0) {
            list.Add(Change(kSceneryChangeAdd, x, z, 1000 + round));  // takes the removal
        } else if (round % 3 == 1) {
            const SharedRef<SceneryObjectChange> clear = Change(kSceneryChangeClear, x, z, -1);
            list.DropAtPlace(*clear);  // takes the removal
            list.Add(clear);
        }
        // Changes that come and go at a tile of their own, more than all
        // that wait: the list closes its gaps on the way.
        for (int k = 0; k < 5; ++k) {
            list.Add(Change(kSceneryChangeRemove, 60, 60, -5));
            list.DropAtPlace(*Change(kSceneryChangeClear, 60, 60, -1));
        }
    }
    list.DropInZone(0, 16, 16);  // tiles 16..23 of every row used
    std::vector<int32_t> want;
    for (int32_t round = 0; round < 300; ++round) {
        if (round % 40 < 8) continue;
        if (round % 3 == 2) want.push_back(round);  // the removal nothing took
        want.push_back(round);                      // the animation
        if (round % 3 == 0) want.push_back(1000 + round);
        if (round % 3 == 1) want.push_back(-1);
    }
    std::vector<int32_t> ids;
    for (const SharedRef<SceneryObjectChange>& c : list.pending) ids.push_back(c->id);
    EXPECT_EQ(ids, want);
    size_t found = 0;
    for (int32_t x = 0; x < 64; ++x)
        for (int32_t z = 0; z < 64; ++z) found += list.pending.OnTile(0, x, z).size();
    EXPECT_EQ(found, list.pending.size());
}

// The object stacks' order: values by id, stackable ones times the amount + 1.
class ObjectStackTest : public ::testing::Test {
protected:
    void SetUp() override {
        store.UpdateArea(0, 0, 256);
        store.itemValues = [](int32_t id) -> std::optional<StackItemValue> {
            switch (id) {
                case 5:
                    return StackItemValue{100, false};
                case 7:
                    return StackItemValue{50, false};
                case 9:
                    return StackItemValue{10, false};
                case 20:
                    return StackItemValue{10, true};
                default:
                    return std::nullopt;
            }
        };
    }
    std::vector<int32_t> Ids(const std::vector<StackEntry>& entries) {
        std::vector<int32_t> ids;
        for (const StackEntry& e : entries) ids.push_back(e.id);
        return ids;
    }
    GroundItemStore store;
};

TEST_F(ObjectStackTest, TheStackShowsTheMostValuableOfEachIdUpToThree) {
    struct Case {
        std::vector<int32_t> added;
        std::vector<int32_t> sorted, shown;
    } cases[] = {
        {{9, 5, 7, 5}, {5, 5, 7, 9}, {5, 7, 9}},
        {{5, 5, 5}, {5, 5, 5}, {5}},
        {{9, 33, 5}, {33, 5, 9}, {33, 5, 9}},  // no definition goes first
        {{7, 5}, {5, 7}, {5, 7}},
    };
    for (const Case& c : cases) {
        store.Clear();
        for (int32_t id : c.added) store.Add(0, 3, 4, id, 1);
        ObjectStack* stack = store.Find(0, 3, 4);
        ASSERT_NE(stack, nullptr);
        EXPECT_EQ(Ids(stack->entries), c.sorted);
        EXPECT_EQ(Ids(stack->shown), c.shown);
        EXPECT_FLOAT_EQ(stack->placedHeight, -1.0f);
    }
}

// A pile takes each object at its place in the value order, as a sort of
// the whole pile would put it, up to its bound; a count change and a
// removal keep it in order too.
TEST_F(ObjectStackTest, AnAddGoesToItsPlaceUpToThePilesBound) {
    const int32_t ids[] = {9, 33, 5, 20, 7, 5, 20, 9, 41};
    const int32_t amounts[] = {1, 1, 1, 8, 1, 1, 1, 1, 1};
    for (size_t i = 0; i < std::size(ids); ++i)
        EXPECT_EQ(store.Add(0, 6, 6, ids[i], amounts[i]), GroundItemStore::Added::kAdded);
    ObjectStack* stack = store.Find(0, 6, 6);
    ASSERT_NE(stack, nullptr);
    // 33 and 41 have no definition and go first in their order; 20 x 8 is
    // worth 90, 20 x 1 is worth 20.
    EXPECT_EQ(Ids(stack->entries), (std::vector<int32_t>{33, 41, 5, 5, 20, 7, 20, 9, 9}));
    EXPECT_EQ(Ids(stack->shown), (std::vector<int32_t>{33, 41, 9}));
    std::vector<StackEntry> sorted = stack->entries;
    stack->Sort();
    EXPECT_EQ(Ids(stack->entries), Ids(sorted)) << "a full sort agrees";

    EXPECT_EQ(store.ChangeCount(0, 6, 6, 20, 1, 20), 1);  // 20 x 20 is worth 210
    EXPECT_EQ(Ids(stack->entries), (std::vector<int32_t>{33, 41, 20, 5, 5, 20, 7, 9, 9}));
    EXPECT_TRUE(store.Remove(0, 6, 6, 41));
    EXPECT_EQ(Ids(stack->entries), (std::vector<int32_t>{33, 20, 5, 5, 20, 7, 9, 9}));
    EXPECT_EQ(Ids(stack->shown), (std::vector<int32_t>{33, 20, 9}));

    while (stack->entries.size() < ObjectStack::kMaxEntries)
        ASSERT_EQ(store.Add(0, 6, 6, 7, 1), GroundItemStore::Added::kAdded);
    EXPECT_EQ(store.Add(0, 6, 6, 5, 1), GroundItemStore::Added::kStackFull);
    EXPECT_EQ(stack->entries.size(), ObjectStack::kMaxEntries);
    EXPECT_EQ(store.Add(0, 6, 7, 5, 1), GroundItemStore::Added::kAdded) << "the next tile has its own pile";
}

TEST_F(ObjectStackTest, TheStoreKeepsABoundedNumberOfPiles) {
    store.UpdateArea(0, 0, 256);
    for (int32_t i = 0; store.Count() < GroundItemStore::kMaxStacks; ++i)
        ASSERT_EQ(store.Add(i / 65536, i % 256, i / 256 % 256, 5, 1), GroundItemStore::Added::kAdded);
    EXPECT_EQ(store.Add(3, 255, 255, 5, 1), GroundItemStore::Added::kStoreFull);
    EXPECT_EQ(store.Find(3, 255, 255), nullptr);
    EXPECT_EQ(store.Add(0, 0, 0, 7, 1), GroundItemStore::Added::kAdded)
        << "a pile it keeps still takes objects";
    EXPECT_EQ(store.Add(0, 300, 0, 7, 1), GroundItemStore::Added::kOutsideArea);
    store.DropInZone(0, 0, 0);
    EXPECT_EQ(store.Count(), GroundItemStore::kMaxStacks - 64);
    EXPECT_EQ(store.Find(0, 7, 7), nullptr);
    EXPECT_NE(store.Find(0, 8, 0), nullptr);
    EXPECT_NE(store.Find(0, 0, 8), nullptr);
}

TEST_F(ObjectStackTest, AStackableObjectIsWorthItsAmount) {
    store.Add(0, 1, 1, 20, 1);
    store.Add(0, 1, 1, 20, 5);
    ObjectStack* stack = store.Find(0, 1, 1);
    ASSERT_NE(stack, nullptr);
    ASSERT_EQ(stack->entries.size(), 2u);
    EXPECT_EQ(stack->entries[0].amount, 5) << "60 sorts before 20";
    EXPECT_EQ(stack->entries[1].amount, 1);
    EXPECT_EQ(stack->entries[0].displayMode, 2);
    // The creation record puts the node at the tile's corner.
    EXPECT_EQ((std::vector<int32_t>{stack->tileLevel, stack->tileX, stack->tileZ}),
              (std::vector<int32_t>{0, 512, 512}));
}

TEST_F(ObjectStackTest, EvictionDropsTheStacksOutsideTheArea) {
    store.Add(0, 10, 10, 5, 1);
    store.Add(0, 200, 200, 5, 1);
    store.UpdateArea(0, 0, 100);
    store.Add(0, 150, 10, 5, 1);  // outside: not kept
    EXPECT_EQ(store.Count(), 2u);
    CameraSystem camera;
    camera.sceneBaseX = camera.sceneBaseZ = 0;
    camera.sceneSize = 100;
    store.camera = &camera;
    store.EvictOutsideArea();
    EXPECT_EQ(store.Count(), 1u);
    EXPECT_NE(store.Find(0, 10, 10), nullptr);
}

// Only the view's level joins, a full list stays full, and a pile no one
// holds any more joins nothing.
TEST_F(ObjectStackTest, APileJoinsTheVisibleListOnTheViewsLevelWhileThereIsRoom) {
    store.Add(0, 1, 1, 5, 1);
    store.Add(1, 2, 2, 5, 1);
    store.Add(0, 3, 3, 5, 1);
    VisibleEntities visible(2);
    OnScreenView view;
    view.level = 0;
    view.visible = &visible;
    for (ObjectStack* s : {store.Find(1, 2, 2), store.Find(0, 1, 1), store.Find(0, 3, 3)}) {
        ASSERT_NE(s, nullptr);
        s->JoinVisibleList(view);
    }
    ASSERT_EQ(visible.items.size(), 2u);
    EXPECT_EQ(visible.items[0].Get(), store.Find(0, 1, 1));
    EXPECT_EQ(visible.items[1].Get(), store.Find(0, 3, 3));
    store.Find(1, 2, 2)->JoinVisibleList(view);
    EXPECT_EQ(visible.items.size(), 2u) << "full: the list never grows";

    visible.items.clear();
    WeakRef<SceneEntity> gone = store.Find(0, 1, 1)->selfRef;
    ASSERT_TRUE(store.Remove(0, 1, 1, 5));
    EXPECT_FALSE(gone.Lock()) << "the store held the last reference";
}

}  // namespace
}  // namespace kel
