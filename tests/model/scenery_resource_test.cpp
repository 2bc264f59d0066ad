// A square's scenery resource as the world's loc builder makes it: what a new
// one holds, the poll that fails without a state or a square, the cancel
// that never waits for a job holding the state, and the square's job run on
// the state the builder filled.
#include "model/jobs/scenery_resource.h"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "asset/asset_manager.h"
#include "asset/asset_test_support.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_model_job.h"
#include "scenery_test_support.h"

namespace kel {
namespace {

// Drives real scenery resources with placeholder addresses for the square, the scenery list and
// the renderer. Make creates a resource whose state is still empty, and FillTwoRocks then plays
// the loc builder. From there a test calls Poll or Cancel itself, or submits the resource to an
// AssetManager and runs passes until its state is kAssetDone. The state has to be filled before
// the poll or the submit, because the poll builds the key map from the models it finds there.
class SceneryResourceTest : public ::testing::Test {
protected:
    // A null square stands for the fixture's own record, so a resource without a square cannot be
    // made here; such a test calls SceneryResource::Create directly.
    SharedRef<SceneryResource> Make(int32_t squareX = 0, int32_t squareZ = 0, void* square = nullptr) {
        return SceneryResource::Create(renderer, 16384, square != nullptr ? square : &squareRecord,
                                       &sceneryList, squareX, squareZ);
    }
    // Two rocks of the default data in the state, as the loc builder puts them.
    static void FillTwoRocks(SceneryResourceState& state) {
        // The rocks stand at tiles (1, 1) and (2, 2) with the same loc id, shape and rotation.
        // Their model keys are equal, so the state ends with two instances but one entry in its
        // model table.
        for (uint8_t tile : {1, 2}) {
            SceneryInstance p = test::Placed(5, tile, tile);
            state.instances.push_back(p);
            state.AddModel(p.ModelKey(), test::DefaultSceneryModel(3020));
        }
    }

    // Stand-ins for the world's records: only their addresses are kept.
    int squareRecord = 0;
    int sceneryList = 0;
    int rendererToken = 0;
    // This points at an int, not at a Renderer. It may be compared or passed on, but calling
    // through it would be undefined behaviour.
    Renderer* renderer = reinterpret_cast<Renderer*>(&rendererToken);
};

TEST_F(SceneryResourceTest, ANewResourceHoldsTheSquaresStateAndNothingElse) {
    // The negative z shows that square coordinates keep their sign on the way into the state.
    SharedRef<SceneryResource> r = Make(50, -3);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->TypeCode(), 10);
    EXPECT_EQ(r->Priority(), 16384);
    EXPECT_FALSE(r->Cancelled());
    EXPECT_EQ(r->State(), kAssetCreated);
    EXPECT_EQ(r->Code(), kAssetNoOutcome);
    EXPECT_EQ(r->Ticket(), -1);
    EXPECT_FALSE(r->Input());
    EXPECT_FALSE(r->Result());
    EXPECT_FALSE(r->FinalValue());
    EXPECT_TRUE(r->mergedEntities.empty());
    EXPECT_TRUE(r->standaloneEntities.empty());
    EXPECT_EQ(r->GetRenderer(), renderer);
    EXPECT_EQ(r->MapSquare(), &squareRecord);
    // Both hash tables start as the shared empty table.
    const SceneryKeyMap* tables[] = {&r->KeyMap(), &r->SceneryState()->models};
    for (const SceneryKeyMap* table : tables) {
        EXPECT_EQ(table->Size(), 0u);
        EXPECT_EQ(table->BucketCount(), 1u);
        EXPECT_FLOAT_EQ(table->RehashPolicy().maxLoad, 1.0f);
        EXPECT_FLOAT_EQ(table->RehashPolicy().growth, 2.0f);
        EXPECT_EQ(table->RehashPolicy().nextResize, 0u);
    }
    ASSERT_TRUE(r->SceneryState());
    const SceneryResourceState& state = *r->SceneryState();
    EXPECT_EQ(state.sceneryList, &sceneryList);
    EXPECT_EQ(state.squareX, 50);
    EXPECT_EQ(state.squareZ, -3);
    EXPECT_TRUE(state.instances.empty());
    // The addresses compared are those of the handle inside the resource, not of the state it
    // points at.
    EXPECT_EQ(r->Data(), &r->SceneryState()) << "the accessor answers the state handle";
    EXPECT_TRUE(r->SceneryState()->mutex.try_lock()) << "the state's mutex starts free";
    // Destroying a locked std::mutex is undefined behaviour, so the lock taken by the check is
    // given back before the resource goes.
    r->SceneryState()->mutex.unlock();
}

TEST_F(SceneryResourceTest, ThePollHandsTheStateToTheJobAndIndexesItsModels) {
    SharedRef<SceneryResource> r = Make();
    FillTwoRocks(*r->SceneryState());
    ASSERT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kReady);
    // The job's input is the same state object, not a copy of it.
    EXPECT_EQ(r->Input().Get(), r->SceneryState().Get());
    // The tile does not enter the key, so the first rock's key also finds the model of the second.
    const uint32_t key = test::Placed(5, 1, 1).ModelKey();
    ASSERT_EQ(r->KeyMap().Size(), 1u) << "two rocks, one source model";
    const SceneryKeyMap::Node* entry = r->KeyMap().Find(key);
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->value.model.Get(), r->SceneryState()->Find(key)->model.Get());
}

TEST_F(SceneryResourceTest, WithoutAStateOrASquareTheResourceFailsAndItsJobNeverRuns) {
    struct Case {
        const char* name;
        bool withSquare;
        bool cancelledFirst;  // a cancel with the state free lets the state go
    };
    const Case cases[] = {
        {"no square record", false, false},
        {"state let go", true, true},
    };
    for (const Case& c : cases) {
        SharedRef<SceneryResource> r = Make();
        // Make would replace the null with the fixture's record, so this case has to call Create
        // itself.
        if (!c.withSquare) r = SceneryResource::Create(renderer, 16384, nullptr, &sceneryList, 1, 2);
        if (c.cancelledFirst) {
            // Cancel clears the square as well as the state, so the second case polls with neither
            // of them.
            r->Cancel();
            ASSERT_FALSE(r->SceneryState()) << c.name;
        }
        EXPECT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kFailed) << c.name;
        EXPECT_FALSE(r->Input()) << c.name << ": nothing for a job";
    }
    // Through the manager: failed on the first poll, no result.
    SharedRef<SceneryResource> r = SceneryResource::Create(renderer, 16384, nullptr, &sceneryList, 1, 2);
    AssetManager manager(nullptr, nullptr);
    // The manager gets a handle of its own; r stays valid here so that the outcome can be read
    // afterwards.
    manager.Submit(SharedRef<AssetResource>(r));
    ASSERT_TRUE(testing::PassUntil(manager, [&] { return r->State() == kAssetDone; }));
    // A failed resource reaches kAssetDone just like a finished one, so the code is what tells the
    // two apart.
    EXPECT_EQ(r->Code(), kAssetFailed);
    EXPECT_FALSE(r->Result());
}

TEST_F(SceneryResourceTest, ACancelNeverWaitsForTheStatesMutex) {
    struct Case {
        const char* name;
        bool stateHeld;  // as a running job holds it
    };
    for (const Case& c : {Case{"state free", false}, Case{"state held by a job", true}}) {
        SharedRef<SceneryResource> r = Make();
        FillTwoRocks(*r->SceneryState());
        ASSERT_EQ(r->Poll(nullptr, nullptr), LoadStatus::kReady);
        // This is a copy of the handle, so it keeps the state alive after the resource lets go and
        // lets the checks below look inside it.
        const SharedRef<SceneryResourceState> state = r->SceneryState();
        // The use count goes from 1 to 3 with the two list entries, and has to be back at 1 after
        // the cancel.
        SharedRef<int> entity = MakeShared<int>(7);
        r->mergedEntities.push_back(SharedRef<void>(entity));
        r->standaloneEntities.push_back(SharedRef<void>(entity));
        const size_t mergedRoom = r->mergedEntities.capacity();
        const size_t standaloneRoom = r->standaloneEntities.capacity();
        std::unique_lock<std::mutex> job(state->mutex, std::defer_lock);
        if (c.stateHeld) job.lock();
        // In the held case the lock is released after this call returns, so a Cancel that waited
        // for the mutex would hang the test.
        r->Cancel();
        if (c.stateHeld) job.unlock();
        EXPECT_TRUE(r->Cancelled()) << c.name;
        EXPECT_EQ(r->MapSquare(), nullptr) << c.name;
        EXPECT_EQ(r->KeyMap().Size(), 0u) << c.name;
        EXPECT_EQ(r->KeyMap().BucketCount(), 1u) << c.name << ": the key map's nodes and buckets freed";
        EXPECT_TRUE(r->mergedEntities.empty()) << c.name;
        EXPECT_TRUE(r->standaloneEntities.empty()) << c.name;
        EXPECT_EQ(entity.UseCount(), 1) << c.name << ": both lists let their entities go";
        EXPECT_EQ(r->mergedEntities.capacity(), mergedRoom) << c.name << ": the lists keep their storage";
        EXPECT_EQ(r->standaloneEntities.capacity(), standaloneRoom) << c.name;
        // A job that holds the mutex may be reading the state, so its contents must stay. With the
        // mutex free the contents are cleared too, not just the resource's handle, which shows
        // through the second handle.
        if (c.stateHeld) {
            EXPECT_EQ(r->SceneryState().Get(), state.Get()) << c.name << ": the job keeps the state";
            EXPECT_EQ(state->instances.size(), 2u) << c.name;
            EXPECT_EQ(state->models.Size(), 1u) << c.name;
        } else {
            EXPECT_FALSE(r->SceneryState()) << c.name;
            EXPECT_TRUE(state->instances.empty()) << c.name;
            EXPECT_EQ(state->models.Size(), 0u) << c.name;
        }
        // The mutex is free by now in both cases. This call finds either no state at all or the
        // one that the first cancel had to leave in place.
        r->Cancel();
        EXPECT_TRUE(r->Cancelled()) << c.name << ": cancelling twice is harmless";
    }
}

TEST_F(SceneryResourceTest, TheSquaresJobBuildsFromTheStateTheBuilderFilled) {
    SharedRef<SceneryResource> r = Make();
    FillTwoRocks(*r->SceneryState());
    // This job is made just to check its type; it is not the one handed to the manager.
    SharedRef<AssetJob> job = r->CreateJob();
    EXPECT_NE(dynamic_cast<SceneryModelJob*>(job.Get()), nullptr) << "the square's scenery model job";
    AssetManager manager(nullptr, nullptr);
    manager.Submit(SharedRef<AssetResource>(r));
    ASSERT_TRUE(testing::PassUntil(manager, [&] { return r->State() == kAssetDone; }));
    EXPECT_EQ(r->Code(), kAssetResult);
    ASSERT_TRUE(r->FinalValue());
    // static_cast checks nothing at run time, so it relies on the job type confirmed above and on
    // the code being kAssetResult.
    const auto& result = *static_cast<const SceneryBuildResult*>(r->FinalValue().Get());
    ASSERT_EQ(result.groups.size(), 1u) << "two rocks, one merge group";
    EXPECT_EQ(result.groups[0].members.size(), 2u);
    EXPECT_EQ(result.outputs.size(), 1u);
    EXPECT_TRUE(result.standalone.empty());
}

}  // namespace
}  // namespace kel
