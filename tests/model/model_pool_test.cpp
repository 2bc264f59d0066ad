// The model pools: full pools fall back to the heap, released parts give
// their slots back, and shared records live as long as their last holder.
// The slot checks need the real pools and are left out under
// MYR_POOL_PASSTHROUGH, where every object is a heap block.
#include <gtest/gtest.h>

#include <vector>

#include "model/model.h"

namespace kel {
namespace {

#if !MYR_POOL_PASSTHROUGH
bool InPool(const ObjectPool& pool, const void* block) {
    auto* begin = static_cast<const unsigned char*>(pool.SlotAddress(0));
    // The address of the slot at Capacity() is one past the last slot, so the range is half open
    // and only compared, never read.
    auto* end = static_cast<const unsigned char*>(pool.SlotAddress(pool.Capacity()));
    auto* p = static_cast<const unsigned char*>(block);
    return p >= begin && p < end;
}

TEST(ModelPools, EveryPoolHasItsCapacity) {
    EXPECT_EQ(ModelSlotPool::Instance().Capacity(), 3072);
    EXPECT_EQ(ModelMeshPool::Instance().Capacity(), 10240);
    EXPECT_EQ(BillboardMeshPool::Instance().Capacity(), 640);
    // There are more geometry slots than mesh slots, so meshes that overflow onto the heap can
    // still take their geometry from its pool.
    EXPECT_EQ(MeshGeometryPool::Instance().Capacity(), 15360);
    EXPECT_EQ(BillboardGeometryPool::Instance().Capacity(), 512);
    EXPECT_EQ(ModelEmitterPool::Instance().Capacity(), 768);
}

TEST(ModelPools, TheModelBeyondThePoolComesFromTheHeap) {
    ObjectPool& pool = ModelSlotPool::Instance();
    // The counts below are exact, so a pooled model left alive elsewhere would move the point
    // where the pool runs out.
    ASSERT_EQ(pool.Count(), 0) << "no pooled model should be alive between tests";
    std::vector<SharedRef<Model>> models;
    // One more than the 3072 slots: index 3071 takes the last slot and index 3072 is the first to
    // come from the heap.
    for (int i = 0; i < 3073; ++i) models.push_back(ModelPool::Acquire());
    EXPECT_EQ(pool.Count(), 3072);
    EXPECT_TRUE(InPool(pool, models[3071].Block()));
    EXPECT_FALSE(InPool(pool, models[3072].Block()));
    models[3072].Reset();
    EXPECT_EQ(pool.Count(), 3072) << "a heap model is freed, not given to the pool";

    // The slot given back is the next one handed out.
    ControlBlock* freed = models[7].Block();
    models[7].Reset();
    EXPECT_EQ(pool.Count(), 3071);
    SharedRef<Model> next = ModelPool::Acquire();
    EXPECT_EQ(next.Block(), freed);
    models.clear();
    // This handle holds the reused slot and is not in the vector, so it needs its own reset before
    // the pool can count 0.
    next.Reset();
    EXPECT_EQ(pool.Count(), 0);
}

TEST(ModelPools, AHeapMeshNeverTouchesTheMeshPool) {
    ObjectPool& pool = ModelMeshPool::Instance();
    ASSERT_EQ(pool.Count(), 0);
    // A plain local model, so no model slot is used. It is declared before the meshes and so
    // outlives them.
    Model model;
    std::vector<ModelMeshPtr> meshes;
    for (int i = 0; i < 10241; ++i) meshes.push_back(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
    EXPECT_EQ(pool.Count(), 10240);
    // The 10,241 meshes took 10,241 geometry records, all from their pool.
    EXPECT_EQ(MeshGeometryPool::Instance().Count(), 10241);
    EXPECT_TRUE(meshes.back().FromHeap());
    EXPECT_FALSE(InPool(pool, meshes.back().Get()));
    EXPECT_TRUE(InPool(pool, meshes.front().Get()));
    // Releasing the heap mesh must leave the count at 10240; giving it to the pool would take the
    // count below the meshes still alive.
    meshes.back().Reset();
    EXPECT_EQ(pool.Count(), 10240);
    meshes.clear();
    EXPECT_EQ(pool.Count(), 0);
    // The heap mesh's geometry came from the geometry pool and has to return there, although the
    // mesh itself did not.
    EXPECT_EQ(MeshGeometryPool::Instance().Count(), 0);
}

TEST(ModelPools, AModelGivesEveryPartBackToItsPool) {
    {
        // The handle is the model's only holder, so leaving this block destroys the model and with
        // it every part counted here.
        SharedRef<Model> model = ModelPool::Acquire();
        model->meshes.PushBack(MakePooled<ModelMeshPool>(model.Get(), uint16_t{2}));
        model->meshes.PushBack(MakePooled<ModelMeshPool>(model.Get(), uint16_t{2}));
        model->billboards.PushBack(MakePooled<BillboardMeshPool>(model.Get(), uint16_t{1}));
        model->pointEmitters.PushBack(ModelEmitter::CreatePoint(1, EmitterPoint{}));
        EXPECT_EQ(ModelMeshPool::Instance().Count(), 2);
        // Each mesh brings its own geometry record, taken when the mesh is made, so two meshes
        // count 2 in both pools.
        EXPECT_EQ(MeshGeometryPool::Instance().Count(), 2);
        EXPECT_EQ(BillboardMeshPool::Instance().Count(), 1);
        EXPECT_EQ(BillboardGeometryPool::Instance().Count(), 1);
        EXPECT_EQ(ModelEmitterPool::Instance().Count(), 1);
    }
    EXPECT_EQ(ModelSlotPool::Instance().Count(), 0);
    EXPECT_EQ(ModelMeshPool::Instance().Count(), 0);
    EXPECT_EQ(MeshGeometryPool::Instance().Count(), 0);
    EXPECT_EQ(BillboardMeshPool::Instance().Count(), 0);
    EXPECT_EQ(BillboardGeometryPool::Instance().Count(), 0);
    EXPECT_EQ(ModelEmitterPool::Instance().Count(), 0);
}
#endif

// Uses holder counts and no slot counts, so it holds with real pools and with heap blocks alike.
TEST(ModelPools, SharedRecordsLiveUntilTheirLastHolder) {
    SharedRef<Model> source = ModelPool::Acquire();
    ASSERT_TRUE(source);
    source->meshes.PushBack(MakePooled<ModelMeshPool>(source.Get(), uint16_t{1}));
    source->meshes[0]->Geometry().positions.PushBack(GeometryVertex{1, 2, 3, 0, 0});
    source->meshes[0]->Geometry().attributes.PushBack(VertexAttributes{});
    source->pointEmitters.PushBack(ModelEmitter::CreatePoint(4, EmitterPoint{0, 0, 5, 0}));

    SharedRef<Model> copy = ModelPool::AcquireCopy(*source, 2);
    ASSERT_TRUE(copy);
    // The copy has its own mesh but shares the geometry record, which now has two holders.
    EXPECT_EQ(copy->meshes[0]->geometry.UseCount(), 2);
    SharedRef<ModelEmitter> kept = source->pointEmitters[0];
    source.Reset();
    // The source is gone and the copy is the last holder, so the record and its vertices must
    // still be there.
    EXPECT_EQ(copy->meshes[0]->geometry.UseCount(), 1);
    EXPECT_EQ(copy->meshes[0]->Geometry().positions[0].z, 3.0f);
    copy.Reset();
    // With both models released this handle alone keeps the emitter alive, and its point can still
    // be read.
    EXPECT_EQ(kept.UseCount(), 1);
    EXPECT_EQ(kept->points[0].z, 5.0f);
}

}  // namespace
}  // namespace kel
