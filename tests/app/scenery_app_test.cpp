// The default world's village through the application: after the login the
// middle square's scenery files are read, its objects defined, placed on
// the ground and given their models, and the game view draws them. The
// village by day is compared with a golden screenshot made on this Mesa
// (MYR_UPDATE_GOLDEN=1 remakes it), and so is the hill east of it, its
// objects fitted to the slope; a server change that removes a tree and adds
// a fence outlives a rebuild of the square's scenery. The turning sign's
// turn plays on its own model and sounds its frame sound at the sign. Each
// square's merged scenery comes through scenery resources of its own, which
// go when the square goes.
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "asset/asset_manager.h"
#include "asset/asset_resource.h"
#include "asset/golden_image.h"
#include "asset/texture/texture_atlas_set.h"
#include "audio/audio_system.h"
#include "core/memory/weak_ref.h"
#include "defs/types/models/model_build_service.h"
#include "gameserver/zone_packets.h"
#include "gl/frame_step.h"
#include "model/anim/animation_player.h"
#include "model/jobs/scenery_resource.h"
#include "model/model.h"
#include "model/records/mesh_geometry.h"
#include "render/feature_handlers.h"
#include "render/pending_draw_contexts.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/terrain_drawable.h"
#include "render/world_view.h"
#include "scene_draw/scene_node.h"
#include "scene_draw/water_body_drawable.h"
#include "world/actors/camera/camera_system.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/map_square_flag_list.h"
#include "world/scene/scenery_animation_set.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/terrain/map_square_grid.h"
#include "world/scene/terrain/terrain_data.h"
#include "world/scene/water_body_entity.h"
#include "world/scene/water_body_set.h"
#include "world/scene/world_scene.h"

namespace kel {
namespace {

constexpr int kWidth = 1280;
constexpr int kHeight = 720;
constexpr int32_t kVillageSquare = 50;
constexpr int kPointLighting = 24;
// The turning sign's own animation and the fast spin the server may start.
constexpr int32_t kSignTurn = 6;
constexpr int32_t kSignSpin = 7;

// A finished model's mesh vertices as the model space floats they were
// packed from, mesh after mesh.
std::vector<Vec3f> Vertices(const Model& m) {
    std::vector<Vec3f> out;
    for (const auto& mesh : m.meshes) {
        const MeshGeometry& g = mesh->Geometry();
        for (uint64_t i = 0; i < g.packedCount; ++i) {
            const PackedPosition& p = g.packedPositions[i];
            out.push_back(Vec3f{p.x * g.positionScale, p.y * g.positionScale, p.z * g.positionScale});
        }
    }
    return out;
}

std::string Int(int32_t v) {
    return "    PushConstant int " + std::to_string(v) + "\n";
}

// Pixels of the two frames whose largest channel difference is over `tolerance`.
// The window with the game interface's minimap (160 square at 1100, 290)
// painted black.
test::Rgba8Image WithoutMinimap(test::Rgba8Image image) {
    for (int y = 290; y < 290 + 160; ++y)
        for (int x = 1100; x < 1100 + 160; ++x)
            std::fill_n(
                image.pixels.begin() + std::ptrdiff_t((size_t(y) * size_t(image.width) + size_t(x)) * 4), 3,
                uint8_t{0});
    return image;
}

int64_t PixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    int64_t n = 0;
    for (size_t i = 0; i + 3 < a.pixels.size() && i + 3 < b.pixels.size(); i += 4) {
        int d = 0;
        for (size_t c = 0; c < 3; ++c) d = std::max(d, std::abs(int{a.pixels[i + c]} - int{b.pixels[i + c]}));
        if (d > tolerance) ++n;
    }
    return n;
}

// Pixels apart as the window shows them: the world view's by more than
// `tolerance`, the minimap's, drawn from 5-6-5 colour, by more than one step
// of it (what the minimap blends over its ground comes out a step either way
// as the order of its drawing goes).
int64_t ShownPixelsApart(const test::Rgba8Image& a, const test::Rgba8Image& b, int tolerance) {
    int64_t n = PixelsApart(WithoutMinimap(a), WithoutMinimap(b), tolerance);
    for (int y = 290; y < 290 + 160; ++y)
        for (int x = 1100; x < 1100 + 160; ++x) {
            const size_t i = (size_t(y) * size_t(a.width) + size_t(x)) * 4;
            if (test::Rgb565StepsApart(&a.pixels[i], &b.pixels[i]) > 1) ++n;
        }
    return n;
}

// The application's model maker with its builds held back on request: while
// held it takes no build, so that a model asked for then is not made.
class HeldModelBuilds final : public ModelBuildService {
public:
    explicit HeldModelBuilds(ModelBuildService* inner) : inner_(inner) {
        SceneryChunk::SetModelBuildService(this);
    }
    ~HeldModelBuilds() override { SceneryChunk::SetModelBuildService(inner_); }
    bool ModelsEnabled() const override { return inner_->ModelsEnabled(); }
    bool CanSubmit(int32_t priority) const override {
        if (held) ++refused;
        return !held && inner_->CanSubmit(priority);
    }
    ModelBuild Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                      std::vector<SharedRef<ByteBuffer>>& partFiles,
                      const std::vector<int32_t>& partModelIds) override {
        return inner_->Create(priority, targetLevel, mergeMeshes, partFiles, partModelIds);
    }
    void Submit(ModelBuild& build) override { inner_->Submit(build); }
    bool FinishComposite(Model& model) override { return inner_->FinishComposite(model); }
    SharedRef<Model> BuildNow(ModelBuildParams& params) override { return inner_->BuildNow(params); }

    bool held = true;
    mutable int64_t refused = 0;

private:
    ModelBuildService* inner_;
};

class SceneryApp : public test::WorldLoopback {
public:
    SceneryApp() { fullRenderSize_ = true; }

protected:
    // In the village with its light settled, as a test that reads the
    // window needs; unlit for one that reads no pixel (a read fails).
    void EnterWorld() { Enter(true); }
    void EnterWorldUnlit() { Enter(false); }
    void Enter(bool lit) {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && VillageStands(); })) << Describe() << "\n"
                                                                                << Village() << "\n"
                                                                                << LogText();
        if (lit)
            ASSERT_NO_FATAL_FAILURE(SettleCamera());
        else
            ASSERT_NO_FATAL_FAILURE(SettleCameraUnlit());
    }
    MapSquare* Square(int32_t x = kVillageSquare, int32_t z = kVillageSquare) const {
        return Scene()->GetSquareCell(x, z).square.Get();
    }
    std::vector<SceneryObjectEntity*> Objects(int32_t x = kVillageSquare, int32_t z = kVillageSquare) const {
        std::vector<SceneryObjectEntity*> out;
        if (MapSquare* s = Square(x, z))
            for (auto& row : s->sceneryChunks)
                for (SceneryChunk* c : row)
                    if (c != nullptr) {
                        for (auto& e : c->sceneryObjects) out.push_back(e.Get());
                        for (auto& e : c->addedSceneryObjects) out.push_back(e.Get());
                    }
        return out;
    }
    std::vector<SceneryChunk*> Chunks(int32_t x = kVillageSquare, int32_t z = kVillageSquare) const {
        std::vector<SceneryChunk*> out;
        if (MapSquare* s = Square(x, z))
            for (auto& row : s->sceneryChunks)
                for (SceneryChunk* c : row)
                    if (c != nullptr) out.push_back(c);
        return out;
    }
    bool VillageStands() const { return Stands(kVillageSquare, kVillageSquare); }
    // Every object of the square its block's band shows placed and drawable,
    // and its blocks' merged models made.
    bool Stands(int32_t x, int32_t z) const {
        if (Objects(x, z).empty()) return false;
        for (SceneryChunk* c : Chunks(x, z)) {
            for (auto& e : c->sceneryObjects)
                if (c->ObjectShown(*e) && (!e->settled || (!e->hidden && !e->IsReadyToDraw()))) return false;
            for (auto& e : c->addedSceneryObjects)
                if (!e->settled || (!e->hidden && !e->IsReadyToDraw())) return false;
        }
        // The still objects are drawn from their block's merged models.
        for (SceneryChunk* c : Chunks(x, z))
            if (!c->MergesSettled()) return false;
        return true;
    }
    // The objects drawn from a merged model, and how many objects the
    // chunks' merged models say they hold.
    std::pair<size_t, size_t> MergedCounts() const {
        size_t flagged = 0, held = 0;
        for (SceneryObjectEntity* e : Objects()) flagged += e->merged;
        for (SceneryChunk* c : Chunks())
            for (auto& m : c->Batches()) held += m->MemberCount();
        return {flagged, held};
    }
    // The records the chunks' batches leave out of their draws.
    size_t RemovedRecords() const {
        size_t n = 0;
        for (SceneryChunk* c : Chunks())
            for (auto& b : c->Batches())
                for (const MapSquareFlagList::Element& e : b->MainList().Elements())
                    n += (e.flags & MapSquareFlagList::kRemoved) != 0;
        return n;
    }
    std::vector<const SceneryBatchEntity*> Batches() const {
        std::vector<const SceneryBatchEntity*> out;
        for (SceneryChunk* c : Chunks())
            for (auto& b : c->Batches()) out.push_back(b.Get());
        return out;
    }
    std::string Village() const {
        std::string out = "objects:";
        for (SceneryObjectEntity* e : Objects())
            out += " " + std::to_string(e->sceneryObjectId) + (e->settled ? "s" : "") +
                   (e->IsReadyToDraw() ? "r" : "") + (e->merged ? "m" : "");
        return out;
    }
    SceneryObjectEntity* At(int32_t id, int32_t x, int32_t z, int32_t squareX = kVillageSquare,
                            int32_t squareZ = kVillageSquare) const {
        for (SceneryObjectEntity* e : Objects(squareX, squareZ))
            if (e->sceneryObjectId == id && e->tileX == squareX * 64 + x && e->tileZ == squareZ * 64 + z)
                return e;
        return nullptr;
    }
};

TEST_F(SceneryApp, TheVillageStandsInTheWorldAsTheGoldenShows) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const auto objects = Objects();
    // The village's source: 2 houses, a chimney, a sign, 5 fences, 3 rocks,
    // 4 trees and the platform.
    EXPECT_EQ(objects.size(), 17u) << Village();
    SceneryObjectEntity* house = At(4, 40, 38);
    ASSERT_NE(house, nullptr);
    ASSERT_TRUE(house->model.value);
    EXPECT_GT(house->model.value->meshes.Size(), 0u);
    const float* p = house->node->GetWorldPosition();
    // A 3 x 2 house at tile (40, 38) stands over the middle of its footprint.
    EXPECT_FLOAT_EQ(p[0], static_cast<float>((kVillageSquare * 64 + 40) * 512 + 768));
    EXPECT_FLOAT_EQ(p[2], static_cast<float>((kVillageSquare * 64 + 38) * 512 + 512));
    SceneryObjectEntity* turned = At(4, 44, 42);
    ASSERT_NE(turned, nullptr);
    EXPECT_FLOAT_EQ(turned->node->GetWorldPosition()[0],
                    static_cast<float>((kVillageSquare * 64 + 44) * 512 + 512 + 100))
        << "turned once its footprint is 2 x 3, moved by its transform";
    // Every still object merges with its block's others, on any level; the
    // chimney's smoke follows its own model and the sign poses its own, so
    // they keep their own draws. A merged object stands in the scene as its
    // batch's lightweight entity, its own node out of the scene tree.
    size_t flagged = 0;
    for (SceneryObjectEntity* e : objects) {
        const bool still = e->particles == nullptr && e->model.value &&
                           e->model.value->pointEmitters.Empty() && e->model.value->triangleEmitters.Empty();
        flagged += e->merged;
        if (!still || e->Animated()) {
            EXPECT_FALSE(e->merged) << "object " << e->sceneryObjectId << " merged";
        }
        if (e->standIn == nullptr) continue;
        EXPECT_TRUE(e->merged);
        EXPECT_EQ(e->standIn->GetSceneryObjectId(), e->sceneryObjectId);
        EXPECT_EQ(e->standIn->tileX, e->tileX);
        EXPECT_EQ(e->standIn->tileZ, e->tileZ);
        EXPECT_EQ(e->standIn->Level(), e->Level());
        EXPECT_EQ(e->standIn->Kind(), kEntityBatchedSceneryObject);
        ASSERT_NE(e->standIn->node, nullptr);
        EXPECT_NE(e->standIn->node->parent, nullptr) << "a stand-in hangs under its batch";
        // Its batch plays its sounds, so nothing keeps it in the tree.
        EXPECT_EQ(e->node->parent, nullptr) << "object " << e->sceneryObjectId << " still in the scene tree";
    }
    size_t standIns = 0;
    for (SceneryObjectEntity* e : objects) standIns += e->standIn != nullptr;
    EXPECT_GE(standIns, 10u) << Village();
    EXPECT_GE(flagged, 10u) << Village();
    EXPECT_EQ(MergedCounts().second, flagged);
    for (SceneryChunk* c : Chunks())
        for (auto& m : c->Batches()) {
            ASSERT_TRUE(m->IsReadyToDraw());
            // Each batch of a merged model names the object it came from.
            for (const auto& mesh : m->GetModel()->meshes)
                for (const DrawBatch& b : mesh->drawBatches) EXPECT_NE(b.modelId & (1u << 23), 0u);
        }
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("village_day_1280x720.png", "village_day_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// A model whose textures have not reached the atlas yet is left out of the
// picture, not drawn black: the village at its start position with its
// merged models' textures pending shows the ground and the actors, and
// once they are in it is the village by day again.
TEST_F(SceneryApp, TheVillagesModelsWaitForTheirTexturesAsTheGoldensShow) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    std::vector<Model*> held;
    for (SceneryChunk* c : Chunks())
        for (auto& b : c->Batches()) {
            ASSERT_TRUE(b->IsReadyToDraw());
            Model* model = b->GetModel().Get();
            // A set on no atlas: its textures never count as uploaded.
            model->materialList.PushBack(MakeShared<TextureSet>());
            held.push_back(model);
            EXPECT_FALSE(b->IsReadyToDraw()) << "a batch drawn before its textures";
        }
    ASSERT_GE(held.size(), 1u);
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("village_textures_pending_1280x720.png",
                                                    "village_textures_pending_actual.png", kWidth, kHeight));
    for (Model* model : held) model->materialList.PopBack();
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("village_day_1280x720.png", "village_day_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(SceneryApp, AServerChangeOutlivesARebuildOfTheSquaresScenery) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldScene& scene = *Scene();
    ASSERT_NE(At(1, 31, 40), nullptr);
    // Remove the shore's second tree; add a fence by the yard.
    ASSERT_TRUE(ApplySceneryChange(scene, SceneryObjectChange::Create(4, -1, -1, 0, kVillageSquare * 64 + 31,
                                                                      kVillageSquare * 64 + 40, 10, 0, {})));
    ASSERT_TRUE(ApplySceneryChange(scene, SceneryObjectChange::Create(2, 6, -1, 0, kVillageSquare * 64 + 44,
                                                                      kVillageSquare * 64 + 36, 0, 0, {})));
    EXPECT_TRUE(At(1, 31, 40)->hidden);
    EXPECT_FALSE(At(1, 31, 40)->merged) << "a removed tree leaves its merged model at once";
    ASSERT_TRUE(RunUntil([&] { return At(6, 44, 36) != nullptr && At(6, 44, 36)->IsReadyToDraw(); }));
    EXPECT_FALSE(At(1, 31, 40)->IsReadyToDraw()) << "a removed tree is not drawn";
    // The objects left standing merge again without it.
    ASSERT_TRUE(RunUntil([&] { return VillageStands() && MergedCounts().first > 0; })) << Village();
    EXPECT_FALSE(At(1, 31, 40)->merged);
    EXPECT_EQ(MergedCounts().first, MergedCounts().second);
    // The golden: the shore without its second tree, the new fence by the yard.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("village_changed_1280x720.png",
                                                    "village_changed_actual.png", kWidth, kHeight));
    // The fence's new post is too small for the whole window's tolerance.
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden(
        "village_changed_fence.png", "village_changed_fence_actual.png", kWidth, kHeight, 880, 300, 140, 60));

    // The square's scenery released and built again from its files.
    Square()->ReleaseSceneryChunks();
    Square()->currentBand = kNoDetailBand;
    scene.forceRefresh = 1;
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && VillageStands(); })) << Village();
    ASSERT_NE(At(1, 31, 40), nullptr);
    EXPECT_TRUE(At(1, 31, 40)->hidden) << "the removal is applied again";
    ASSERT_NE(At(6, 44, 36), nullptr) << "so is the fence";
    EXPECT_TRUE(At(6, 44, 36)->IsReadyToDraw());
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
    // Built again, the village looks as the change left it.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("village_changed_1280x720.png",
                                                    "village_changed_rebuilt_actual.png", kWidth, kHeight));
    ASSERT_NO_FATAL_FAILURE(CompareRegionWithGolden("village_changed_fence.png",
                                                    "village_changed_fence_rebuilt_actual.png", kWidth,
                                                    kHeight, 880, 300, 140, 60));
}

// The server takes away the large rock by the yard, which is drawn from its
// block's batch, then puts it back: the batch stands throughout, its record
// of the rock left out of the draws and then drawn again, so the village
// looks as before.
TEST_F(SceneryApp, AMergedObjectTakenAwayLeavesItsBatchsDrawsAndComesBackIntoThem) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    WorldScene& scene = *Scene();
    SceneryObjectEntity* rock = At(5, 39, 40);
    ASSERT_NE(rock, nullptr);
    ASSERT_TRUE(rock->merged) << Village();
    const auto batches = Batches();
    ASSERT_FALSE(batches.empty());
    // Each frame drawn once the sky's light has settled, the chimney's smoke
    // held where a golden holds it.
    auto shot = [&] {
        EXPECT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
        const bool pinned = PinParticles();
        RedrawAtFixedClock();
        if (pinned) app->render.renderer->particles->held = false;
        return test::ReadWindow(kWidth, kHeight);
    };
    const test::Rgba8Image before = shot();

    const int32_t x = kVillageSquare * 64 + 39, z = kVillageSquare * 64 + 40;
    ASSERT_TRUE(ApplySceneryChange(scene, SceneryObjectChange::Create(4, -1, -1, 0, x, z, 10, 0, {})));
    EXPECT_TRUE(rock->hidden);
    EXPECT_EQ(RemovedRecords(), 1u) << "the rock is left out of its batch at once";
    const test::Rgba8Image away = shot();
    EXPECT_EQ(Batches(), batches) << "nothing is built again for a removal";
    EXPECT_TRUE(rock->merged);
    EXPECT_GT(PixelsApart(before, away, 8), 100) << "the rock is still drawn";

    ASSERT_TRUE(ApplySceneryChange(scene, SceneryObjectChange::Create(2, 5, -1, 0, x, z, 10, 0, {})));
    EXPECT_FALSE(rock->hidden);
    ASSERT_TRUE(RunUntil([&] { return rock->settled && RemovedRecords() == 0; })) << Village();
    const test::Rgba8Image back = shot();
    EXPECT_EQ(Batches(), batches);
    EXPECT_LT(ShownPixelsApart(before, back, 2), 20) << "the rock came back other than it was";
}

// A resource that waits for ever: it holds a place in the asset manager's
// pending list until it is cancelled.
class WaitingResource final : public AssetResource {
public:
    explicit WaitingResource(int32_t priority) : AssetResource(0, priority) {}
    LoadStatus Poll(Kx9Client*, DefinitionRegistry*) override { return LoadStatus::kNotYet; }
    SharedRef<AssetJob> CreateJob() override { return {}; }
    SharedRef<void> Finish(const SharedRef<void>&) override { return {}; }
    const void* Data() const override { return this; }
};

// A block's merge build still queued when a full asset manager gives its
// room to more urgent work is dropped by the manager and never ends: the
// block makes it again and its objects merge once more.
TEST_F(SceneryApp, AMergeBuildTheAssetManagerDropsIsMadeAgain) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    WorldScene& scene = *Scene();
    ASSERT_NE(scene.assets, nullptr);
    AssetManager& assets = *scene.assets;
    SceneryChunk* chunk = nullptr;
    int32_t k = 0;
    for (SceneryChunk* c : Chunks())
        for (int32_t d = 0; d < SceneryChunk::kDetailClasses; ++d)
            if (chunk == nullptr && !c->Batches(d).empty()) {
                chunk = c;
                k = d;
            }
    ASSERT_NE(chunk, nullptr) << Village();
    const size_t batches = chunk->Batches(k).size();
    chunk->Unmerge();
    // One step of the block between frames: the build is queued, not yet dispatched.
    chunk->Update(SceneryChunk::ModelBuilds(), &scene.grid);
    ASSERT_TRUE(chunk->MergeBuild(k)) << "no merge build was queued";
    const SharedRef<AssetResource> build = chunk->MergeBuild(k);
    const int64_t limit = assets.PendingLimit();
    assets.SetPendingLimit(static_cast<int64_t>(assets.PendingCount()));
    std::vector<SharedRef<AssetResource>> urgent;
    while (!build->Cancelled() && urgent.size() < 64) {
        urgent.push_back(SharedRef<AssetResource>(MakeShared<WaitingResource>(1 << 30)));
        assets.Submit(urgent.back());
    }
    assets.SetPendingLimit(limit);
    for (const SharedRef<AssetResource>& r : urgent) r->Cancel();
    ASSERT_TRUE(build->Cancelled()) << "the merge build was not dropped";
    ASSERT_TRUE(RunUntil([&] {
        return chunk->ClassMergeStep(k) == SceneryChunk::kMergeSettled && chunk->Batches(k).size() == batches;
    })) << "the block's merge never settled again: step "
        << int{chunk->ClassMergeStep(k)} << ", " << chunk->Batches(k).size() << " batches";
    EXPECT_NE(chunk->MergeBuild(k).Get(), build.Get());
    // The finished build records the block's area again, so that the
    // server's pending scenery changes go over the merged scenery; the
    // client tick empties the list before the next world update.
    const int32_t tileX = chunk->squareX * 64 + chunk->tileX0, tileZ = chunk->squareZ * 64 + chunk->tileZ0;
    const auto recorded =
        std::find_if(scene.newAreas.begin(), scene.newAreas.end(), [&](const NewAreaRect& r) {
            return r.tileX == tileX && r.tileZ == tileZ && r.spanX == chunk->tileX1 - chunk->tileX0 &&
                   r.spanZ == chunk->tileZ1 - chunk->tileZ0;
        });
    EXPECT_NE(recorded, scene.newAreas.end()) << scene.newAreas.size() << " areas recorded";
}

// The server puts a rock where the shore's second tree stands (ZoneLocAdd,
// typed field by field by the loopback server). While the rock's model is
// held back the tree stays, drawn as before, and the rock is not drawn; once
// the model is built the rock takes the tree's place.
TEST_F(SceneryApp, AServersObjectReplacesTheOldOneOnlyOnceItsModelIsBuilt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    SceneryObjectEntity* tree = At(1, 31, 40);
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(tree->IsReadyToDraw());
    HeldModelBuilds builds(SceneryChunk::ModelBuilds());
    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    // Tile (31, 40) of the square is tile (7, 0) of the zone at (3224, 3240).
    const int32_t treeX = kVillageSquare * 64 + 31, treeZ = kVillageSquare * 64 + 40;
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, treeX & ~7, treeZ & ~7};
    ASSERT_TRUE(session->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
    ::gameserver::SceneryAdd rock;
    rock.id = 5;
    rock.shape = 10;
    rock.dx = static_cast<uint8_t>(treeX & 7);
    rock.dz = static_cast<uint8_t>(treeZ & 7);
    ASSERT_TRUE(session->SendPacket(::gameserver::kSceneryAddOpcode, ::gameserver::SceneryAddFields(rock)));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    // The rock is asked for its model some frames running, and refused.
    ASSERT_TRUE(RunUntil([&] { return At(5, 31, 40) != nullptr && builds.refused >= 10; }))
        << Village() << "\n"
        << LogText();
    SceneryObjectEntity* added = At(5, 31, 40);
    EXPECT_FALSE(added->model.value) << "no model while the builds are held";
    EXPECT_FALSE(added->IsReadyToDraw());
    EXPECT_TRUE(added->pendingChange) << "it has not taken the tree's place";
    ASSERT_EQ(At(1, 31, 40), tree);
    EXPECT_FALSE(tree->hidden) << "the tree went before the rock could be drawn";
    EXPECT_TRUE(tree->IsReadyToDraw());

    builds.held = false;
    ASSERT_TRUE(RunUntil([&] { return added->IsReadyToDraw(); })) << Village() << "\n" << LogText();
    EXPECT_FALSE(added->pendingChange);
    EXPECT_TRUE(tree->hidden) << "the rock stands, and the tree is gone";
    EXPECT_FALSE(tree->IsReadyToDraw());
    EXPECT_FALSE(tree->merged);
    // The square's other objects merge again without the tree.
    ASSERT_TRUE(RunUntil([&] { return VillageStands(); })) << Village();
}

// The hill on the north edge of square 51_50: its oak trees (contour mode 1)
// are lifted vertex by vertex by the ground under them less their stand
// height, its hillside fence (mode 2) only in its lower half, and a tree on
// the flat foot of the hill stands as the village's trees do, unfitted. The
// golden shows the two oaks from close by: unfitted, their crowns and roots
// stand a few dozen units off where the slope puts them.
TEST_F(SceneryApp, ObjectsOnTheHillFollowItsSlope) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    constexpr int32_t kHill = 51;
    auto ready = [&](SceneryObjectEntity* e) { return e != nullptr && e->settled && e->IsReadyToDraw(); };
    ASSERT_TRUE(RunUntil([&] {
        return ready(At(1, 26, 3, kHill)) && ready(At(1, 30, 20, kHill)) && ready(At(8, 28, 9, kHill));
    })) << Describe()
        << "\nhill " << (Square(kHill, kVillageSquare) != nullptr ? "built" : "missing") << ", "
        << Objects(kHill, kVillageSquare).size() << " objects";
    SceneryObjectEntity* slope = At(1, 26, 3, kHill);
    SceneryObjectEntity* foot = At(1, 30, 20, kHill);
    SceneryObjectEntity* village = At(1, 47, 35);  // the same model, on level grass
    ASSERT_NE(village, nullptr);
    EXPECT_EQ(slope->isFlat, 0);
    EXPECT_EQ(foot->isFlat, 1);
    EXPECT_EQ(village->isFlat, 1);
    const std::vector<Vec3f> made = Vertices(*village->model.value);
    ASSERT_FALSE(made.empty());
    {
        const std::vector<Vec3f> unfitted = Vertices(*foot->model.value);
        ASSERT_EQ(unfitted.size(), made.size());
        for (size_t i = 0; i < made.size(); ++i) ASSERT_NEAR(unfitted[i].y, made[i].y, 1.0f) << i;
    }
    const std::vector<Vec3f> fitted = Vertices(*slope->model.value);
    ASSERT_EQ(fitted.size(), made.size());
    const MapSquareGrid& grid = Scene()->grid;
    const float* at = slope->node->GetWorldPosition();
    int32_t compared = 0, lifted = 0;
    for (size_t i = 0; i < made.size(); ++i) {
        const Vec3f& v = made[i];
        // Within the footprint and its border the samples are the ground's own.
        if (std::abs(v.x) > 1000.0f || std::abs(v.z) > 1000.0f) continue;
        int32_t ground = 0;
        ASSERT_EQ(grid.GetGroundHeight(ground, 0, static_cast<int32_t>(at[0] + v.x),
                                       static_cast<int32_t>(at[2] + v.z), true, 0),
                  LoadStatus::kReady);
        EXPECT_NEAR(fitted[i].y - v.y, static_cast<float>(ground - slope->standHeight), 3.0f)
            << "vertex " << i << " at (" << v.x << ", " << v.z << ")";
        ++compared;
        if (std::abs(fitted[i].y - v.y) > 8.0f) ++lifted;
    }
    EXPECT_GT(compared, 20);
    EXPECT_GT(lifted, 0) << "the slope moves the vertices";

    // The fence: its foot follows the ground, its top half stays.
    SceneryObjectEntity* fence = At(8, 28, 9, kHill);
    SceneryObjectEntity* straight = At(6, 40, 36);
    ASSERT_NE(straight, nullptr);
    EXPECT_EQ(fence->isFlat, 0);
    const std::vector<Vec3f> post = Vertices(*straight->model.value);
    const std::vector<Vec3f> foot8 = Vertices(*fence->model.value);
    ASSERT_EQ(post.size(), foot8.size());
    float low = 1e30f, high = -1e30f;
    for (const Vec3f& v : post) low = std::min(low, v.y), high = std::max(high, v.y);
    const float* fenceAt = fence->node->GetWorldPosition();
    int32_t feet = 0, tops = 0;
    for (size_t i = 0; i < post.size(); ++i) {
        if (post[i].y >= low + 0.5f * (high - low) + 2.0f) {
            EXPECT_NEAR(foot8[i].y, post[i].y, 1.5f) << "the top half stays, vertex " << i;
            ++tops;
        } else if (post[i].y <= low + 1.0f) {
            int32_t ground = 0;
            grid.GetGroundHeight(ground, 0, static_cast<int32_t>(fenceAt[0] + post[i].x),
                                 static_cast<int32_t>(fenceAt[2] + post[i].z), true, 0);
            EXPECT_NEAR(foot8[i].y - post[i].y, static_cast<float>(ground - fence->standHeight), 3.0f)
                << "the foot follows the ground, vertex " << i;
            ++feet;
        }
    }
    EXPECT_GT(tops, 0);
    EXPECT_GT(feet, 0);

    // The view moved close to the oaks on the slope, facing up it, as a
    // script's camera commands place it: near enough that the few dozen
    // units the fitting moves their crowns and roots show.
    const int32_t facedTile = (kHill * 64 + 25) << 14 | (kVillageSquare * 64 + 4);
    // Twice as far back and as high as the view's 45 degrees need to hold
    // the crowns, the roots and the fence at once.
    const int32_t viewTile = (kHill * 64 + 17) << 14 | (kVillageSquare * 64 + 12);
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 905,
                                            Int(facedTile) + Int(0) + Int(0) + Int(100) + "    op676\n" +
                                                Int(viewTile) + Int(500) + Int(0) + Int(100) +
                                                "    op166\n"));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && Stands(kHill, kVillageSquare); })) << Village() << "\n"
                                                                                          << Describe();
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("hill_slope_1280x720.png", "hill_slope_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

// The rock on the hill's foot is small (detail class 0), and its block lies
// in the second band from the start tile: the block places and draws its
// trees and not the rock, whose merged models hold only the larger class.
// With every block at the nearest band the rock stands too.
TEST_F(SceneryApp, AFarBlockShowsItsLargerObjectsAndTheNearestBandItsSmallOnes) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    constexpr int32_t kHill = 51;
    ASSERT_TRUE(RunUntil([&] { return Stands(kHill, kVillageSquare); })) << Village();
    SceneryObjectEntity* rock = At(5, 20, 30, kHill);
    SceneryObjectEntity* tree = At(1, 30, 20, kHill);
    ASSERT_NE(rock, nullptr);
    ASSERT_NE(tree, nullptr);
    SceneryChunk* block = FindSceneryChunk(*Scene(), rock->tileX, rock->tileZ);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(int{block->currentBand}, 1) << "48 tiles from the start tile";
    EXPECT_EQ(int{rock->detailClass}, 0);
    EXPECT_EQ(int{tree->detailClass}, 2) << "a 2 x 2 object in the open";
    EXPECT_FALSE(rock->settled);
    EXPECT_FALSE(rock->IsReadyToDraw());
    EXPECT_EQ(rock->node->parent, nullptr) << "out of the scene tree";
    EXPECT_TRUE(tree->IsReadyToDraw());
    EXPECT_TRUE(block->Batches(0).empty());
    // Every block at the nearest band: the rock is placed and drawn, and
    // its block merges its class.
    WorldScene& scene = *Scene();
    scene.fixedDetail = 0;
    scene.forceRefresh = 1;
    ASSERT_TRUE(RunUntil([&] { return block->currentBand == 0 && rock->IsReadyToDraw(); })) << Village();
    EXPECT_NE(rock->node->parent, nullptr);
    ASSERT_TRUE(RunUntil([&] { return Stands(kHill, kVillageSquare); })) << Village();
    EXPECT_TRUE(tree->IsReadyToDraw());
}

// The pond in the south-west corner holds the terrain's own water, made
// with the registry's default water definition (id 0 of type 76): its
// colour 0xFFFFFF (op 6), foam scale 32 / 32 (op 18) and depth 16 / 32
// (op 19), wave period 21 (op 21) and the waves of its third and fourth
// texture slots (ops 3 and 30).
TEST_F(SceneryApp, ThePondsWaterTakesTheDefaultWaterDefinition) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    MapSquare* square = Square(49, 49);
    ASSERT_NE(square, nullptr);
    TerrainData* terrain = square->SettledTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->waterDrawable) << "the pond's tiles hold water";
    EXPECT_GT(terrain->waterDrawable->TriangleCount(), 0u);
    const WaterDrawableParams& water = terrain->waterDrawable->params;
    EXPECT_EQ(water.colour, 0xFFFFFFu);
    EXPECT_EQ(water.foamScale, 1.0f);
    EXPECT_EQ(water.foamDepth, 0.5f);
    EXPECT_EQ(water.wavePeriod, 21);
    EXPECT_TRUE(water.animated[0]);
    EXPECT_TRUE(water.animated[1]);

    // The view over the pond, as a script's camera commands place it: the
    // water drawn in the definition's colour with its foam.
    constexpr int32_t kPondTile = 49 * 64 + 3;
    const int32_t facedTile = kPondTile << 14 | kPondTile;
    const int32_t viewTile = (kPondTile + 6) << 14 | (kPondTile + 6);
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 905,
                                            Int(facedTile) + Int(0) + Int(0) + Int(100) + "    op676\n" +
                                                Int(viewTile) + Int(500) + Int(0) + Int(100) +
                                                "    op166\n"));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe();
    RedrawAtFixedClock();
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("pond_water_1280x720.png", "pond_water_actual.png", kWidth, kHeight));
    if (test::UpdatingGoldens()) GTEST_SKIP() << "golden written";
}

TEST_F(SceneryApp, TheLakeDrawsAsWater) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    MapSquare* square = Square();
    ASSERT_NE(square, nullptr);
    TerrainData* terrain = square->SettledTerrain();
    ASSERT_NE(terrain, nullptr);
    EXPECT_TRUE(!terrain->waterDrawable || terrain->waterDrawable->TriangleCount() == 0)
        << "the lake's tiles hold no water of the terrain's";
    // The lake is the square's water body.
    ASSERT_TRUE(RunUntil([&] { return square->waterBodies != nullptr && square->waterBodies->done != 0; }));
    ASSERT_EQ(square->waterBodies->entities.size(), 1u);
    WaterBodyDrawable& lake = *square->waterBodies->entities[0]->drawable;
    EXPECT_EQ(lake.fade, 0.0f) << "a water body is shown whole from the start";
    Renderer& renderer = *Scene()->renderer;
    auto* water = static_cast<WaterDrawContext*>(renderer.drawContexts[int(DrawContextKind::Water)].get());
    ASSERT_NE(water, nullptr);
    water->draws = 0;
    for (int i = 0; i < 3; ++i) StepFrame();
    EXPECT_GE(water->draws, 3u) << "the lake draws in every frame";
    EXPECT_TRUE(lake.HasGpuData());
    // With reflections on, the world view mirrors the nearest water: the
    // lake's surface, 48 over its bed.
    RenderFeatureSet& features = *Scene()->renderer->featureSet;
    const bool reflecting = features.Enabled(kFeatureReflection);
    features.Enable(kFeatureReflection);
    const bool switchedOn = features.Enabled(kFeatureReflection);
    for (int i = 0; i < 3; ++i) StepFrame();
    if (!reflecting) features.Disable(kFeatureReflection);
    ASSERT_TRUE(switchedOn) << "reflecting was " << reflecting;
    const WorldView& view = Scene()->worldView;
    EXPECT_TRUE(view.waterInView);
    EXPECT_GT(view.waterSquaresSeen, 0);
    EXPECT_TRUE(view.reflection.heightKnown);
    EXPECT_EQ(view.waterHeight, 48);
    EXPECT_EQ(static_cast<float>(view.waterHeight), lake.WorldBox().max[1]);
    EXPECT_FLOAT_EQ(view.reflectionClipPlane[3], -static_cast<float>(view.waterHeight));
    // The golden of the village (its lake on the right) holds the water.
}

TEST_F(SceneryApp, TheSquaresLightsLightTheGroundAroundThem) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The frames in between settle what the three shots compare.
    KeepFullSize();
    // The chimney's smoke stays still, so the frames differ by the light alone.
    app->render.renderer->particles->held = true;
    MapSquare* square = Square();
    ASSERT_NE(square, nullptr);
    TerrainData* terrain = square->SettledTerrain();
    ASSERT_NE(terrain, nullptr);
    ASSERT_TRUE(terrain->pointLights) << "the terrain binds the square's index map";
    EXPECT_NE(terrain->pointLights->indicesMap.name, 0u);
    // The source's three lights, eight floats each as the shaders read them.
    EXPECT_EQ(terrain->pointLights->lightDataCount, 24);
    ASSERT_FALSE(terrain->drawables.empty());
    EXPECT_EQ(terrain->drawables[0]->pointLights, terrain->pointLights.get());
    // Each frame is drawn again at the fixed clock: the minimap and the lake's
    // ripples move with real time, which a slow machine stretches.
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    RedrawAtFixedClock();
    const test::Rgba8Image lit = test::ReadWindow(kWidth, kHeight);

    RenderFeatureSet& features = *Scene()->renderer->featureSet;
    ASSERT_TRUE(features.Enabled(kPointLighting));
    features.Disable(kPointLighting);
    for (int i = 0; i < 10; ++i) StepFrame();
    RedrawAtFixedClock();
    const test::Rgba8Image unlit = test::ReadWindow(kWidth, kHeight);
    features.Enable(kPointLighting);
    // The environment's cube maps, which the sky box shows, catch up over
    // a few dozen frames.
    for (int i = 0; i < 40; ++i) StepFrame();
    ASSERT_TRUE(RunUntil([&] { return EnvironmentSettled(); }));
    RedrawAtFixedClock();
    const test::Rgba8Image again = test::ReadWindow(kWidth, kHeight);
    // The lights by the path and the house brighten a patch of ground each.
    EXPECT_GT(PixelsApart(lit, unlit, 8), 1000) << "without point lights the ground around them is darker";
    // The minimap draws a square again when its ground is rebuilt, which the
    // switch does, and keeps the picture of the light it was drawn in: the
    // comparison is the world view's.
    EXPECT_LT(PixelsApart(WithoutMinimap(lit), WithoutMinimap(again), 2), 200)
        << "and with them again it is as it was";
}

// The turning sign south of the start tile: its definition's one animation
// (a quarter turn every 25 ticks) plays on its own copy of its model, out of
// its block's merged model. The goldens show its board at two fixed clocks,
// 5 and 30 ticks into the turn. Then the server's animation packet, typed
// byte by byte, starts the fast spin over the turn.
TEST_F(SceneryApp, TheSignTurnsAsTheGoldensShowAndTheServersPacketSpinsIt) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    SceneryObjectEntity* sign = At(9, 36, 20);
    ASSERT_NE(sign, nullptr) << Village();
    auto shows = [&](const ModelSlot& slot, int32_t id) {
        const SceneryAnimationSet* set = sign->animation.get();
        return set != nullptr && slot.animationId == id && slot.instance &&
               slot.instance->Player() != nullptr && set->ShownModel() &&
               set->ShownModel().Get() == set->instance.Get() && sign->DrawnModel() == set->instance.Get();
    };
    ASSERT_TRUE(RunUntil([&] { return sign->animation && shows(sign->animation->base.current, kSignTurn); }))
        << Village() << "\n"
        << LogText();
    SceneryAnimationSet& set = *sign->animation;
    EXPECT_FALSE(sign->merged) << "an animated object poses its own model";
    EXPECT_NE(set.instance.Get(), sign->model.value.Get());
    for (const ModelMeshPtr& mesh : set.instance->meshes) EXPECT_EQ(mesh->animationState, &set.State());
    EXPECT_EQ(set.action.current.animationId, -1) << "one animation plays on the base channel alone";

    // The view three tiles south of the sign and high above it, facing its
    // board.
    const int32_t signX = kVillageSquare * 64 + 36, signZ = kVillageSquare * 64 + 20;
    const int32_t facedTile = signX << 14 | signZ;
    const int32_t viewTile = signX << 14 | (signZ - 3);
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 905,
                                            Int(facedTile) + Int(100) + Int(0) + Int(100) + "    op676\n" +
                                                Int(viewTile) + Int(700) + Int(0) + Int(100) +
                                                "    op166\n"));
    ASSERT_NO_FATAL_FAILURE(SettleCamera());
    ASSERT_TRUE(RunUntil([&] { return WindowBuilt() && VillageStands(); })) << Village();
    // The turn `ticks` in at the next frame, the one the shot draws.
    clock.Hold();
    auto pin = [&](int32_t ticks) {
        // The tick of the frame that runs next, on the held clock.
        clock.now += 20'000'000;
        const auto next = static_cast<int32_t>(clock.now / 1'000'000 / 20);
        for (ModelSlot* slot : {&set.base.current, &set.action.current})
            if (slot->instance && slot->instance->Player() != nullptr)
                slot->instance->Player()->Restart(next - ticks, 0);
        app->FrameStep(0.016f);
        RedrawAtFixedClock();
    };
    // Each frame read as its golden took it, the smoke pinned.
    pin(5);
    ASSERT_NO_FATAL_FAILURE(CompareWindowWithGolden("sign_turn_early_1280x720.png",
                                                    "sign_turn_early_actual.png", kWidth, kHeight));
    const test::Rgba8Image early = test::ReadWindow(kWidth, kHeight);
    pin(30);
    ASSERT_NO_FATAL_FAILURE(
        CompareWindowWithGolden("sign_turn_late_1280x720.png", "sign_turn_late_actual.png", kWidth, kHeight));
    const test::Rgba8Image late = test::ReadWindow(kWidth, kHeight);
    EXPECT_GT(PixelsApart(early, late, 8), 2000) << "the board has turned";
    clock.Release();

    // ZoneLocAnimation for the sign's zone: sequence 7 as uint32le, shape 10
    // rotation 0 (0x28) + 128, tile (4, 4) of the zone as 128 - 0x44, value 0 as 128.
    std::shared_ptr<::gameserver::GameSession> session;
    for (const auto& s : game_->Sessions())
        if (!s->Lobby()) session = s;
    ASSERT_TRUE(session);
    const CameraSystem& camera = app->world.camera;
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, signX & ~7, signZ & ~7};
    ASSERT_TRUE(session->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
    ASSERT_TRUE(session->SendPacket(::gameserver::kSceneryAnimationOpcode,
                                    {0x07, 0x00, 0x00, 0x00, 0xA8, 0x3C, 0x80}));
    ASSERT_TRUE(session->SendPacket(::gameserver::kServerCycleEndOpcode, {}));
    ASSERT_TRUE(RunUntil([&] { return shows(set.action.current, kSignSpin); })) << LogText();
    EXPECT_EQ(sign->animation.get(), &set) << "the same set takes the server's animation";
    EXPECT_EQ(sign->animationOverride[0], -1) << "the override is spent";
    EXPECT_EQ(set.base.current.animationId, kSignTurn) << "the turn stays under the spin";
    clock.Hold();
    pin(6);
    EXPECT_GT(PixelsApart(early, test::ReadWindow(kWidth, kHeight), 8), 2000) << "the spin poses the board";
    clock.Release();
    if (test::UpdatingGoldens()) GTEST_SKIP() << "goldens written";
}

// The sign's turn carries a frame sound on its first frame (sound 1 once,
// heard within 20 tiles, the start tile 13 tiles off among them): each
// turn starts it at the sign, in one of the sign's own sound slots.
TEST_F(SceneryApp, TheSignsTurnPlaysItsFrameSoundAtTheSign) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    ASSERT_NE(app->sound.audioSystem, nullptr);
    SceneryObjectEntity* sign = At(9, 36, 20);
    ASSERT_NE(sign, nullptr) << Village();
    ASSERT_TRUE(RunUntil([&] {
        return sign->animation && sign->animation->base.current.animationId == kSignTurn &&
               sign->animation->base.current.instance;
    })) << LogText();
    // The turn again from its first frame at the next frame.
    const int32_t tick = static_cast<int32_t>(FrameClock::Instance().currentMs / 20);
    if (AnimationPlayer* player = sign->animation->base.current.instance->Player()) player->Restart(tick, 0);
    SoundVoice* voice = nullptr;
    ASSERT_TRUE(RunUntil([&] { return (voice = sign->FindSoundById(1)) != nullptr; }))
        << "no frame sound at the sign\n"
        << LogText();
    EXPECT_EQ(voice->owner, static_cast<SoundEmitter*>(sign));
    EXPECT_EQ(voice->outerRadius, 20.0f * 512) << "heard within its 20 tiles";
    EXPECT_EQ(voice->positionMode, 0) << "placed at the sign";
    const float* at = sign->node->GetWorldPosition();
    EXPECT_EQ(voice->x, at[0]);
    EXPECT_EQ(voice->z, at[2]);
}

// Each block's still objects are merged through a scenery resource of its
// own square, which the block keeps, holding the batches made from it, for
// as long as they stand; when the square goes its resources go with it and
// another square's stay.
TEST_F(SceneryApp, EachSquaresSceneryComesThroughItsOwnResourcesAndGoesWithTheSquare) {
    ASSERT_NO_FATAL_FAILURE(EnterWorldUnlit());
    constexpr int32_t kHill = 51;
    // The hill's near blocks merge too once the village stands.
    ASSERT_TRUE(RunUntil([&] {
        for (SceneryChunk* c : Chunks(kHill, kVillageSquare))
            if (!c->Batches().empty()) return true;
        return false;
    })) << Describe();
    WorldScene& scene = *Scene();
    auto resourcesOf = [&](int32_t squareX) {
        std::vector<WeakRef<SceneryResource>> out;
        for (SceneryChunk* c : Chunks(squareX, kVillageSquare))
            for (int32_t k = 0; k < SceneryChunk::kDetailClasses; ++k) {
                if (c->Batches(k).empty()) continue;
                const SharedRef<SceneryResource>& r = c->Scenery(k);
                EXPECT_TRUE(r) << "square " << squareX << ": a block's batches stand without their resource";
                if (!r) continue;
                EXPECT_EQ(r->TypeCode(), 10);
                EXPECT_EQ(r->State(), kAssetDone);
                EXPECT_EQ(r->Code(), kAssetResult);
                EXPECT_EQ(r->GetRenderer(), scene.renderer);
                EXPECT_EQ(r->MapSquare(), c) << "the block stands for its square's record";
                EXPECT_GT(r->KeyMap().Size(), 0u) << "the finish read the source models from it";
                EXPECT_TRUE(r->standaloneEntities.empty()) << "standalone objects keep their own entities";
                if (const SceneryResourceState* state = r->SceneryState().Get()) {
                    EXPECT_EQ(state->squareX, squareX);
                    EXPECT_EQ(state->squareZ, kVillageSquare);
                    EXPECT_EQ(state->sceneryList, &c->placements);
                } else {
                    ADD_FAILURE() << "square " << squareX << ": a finished resource without its state";
                }
                EXPECT_EQ(r->mergedEntities.size(), c->Batches(k).size());
                for (size_t i = 0; i < r->mergedEntities.size() && i < c->Batches(k).size(); ++i)
                    EXPECT_EQ(r->mergedEntities[i].Get(), static_cast<void*>(c->Batches(k)[i].Get()));
                out.push_back(WeakRef<SceneryResource>(r));
            }
        return out;
    };
    const std::vector<WeakRef<SceneryResource>> village = resourcesOf(kVillageSquare);
    const std::vector<WeakRef<SceneryResource>> hill = resourcesOf(kHill);
    ASSERT_FALSE(village.empty()) << Village();
    ASSERT_FALSE(hill.empty()) << "no block of the hill merged";
    for (const WeakRef<SceneryResource>& v : village)
        for (const WeakRef<SceneryResource>& h : hill) EXPECT_NE(v.Lock().Get(), h.Lock().Get());

    scene.ReleaseSquare(scene.GetSquareCell(kVillageSquare, kVillageSquare));
    for (const WeakRef<SceneryResource>& v : village)
        EXPECT_FALSE(v.Lock()) << "a village resource outlived it";
    for (const WeakRef<SceneryResource>& h : hill)
        EXPECT_TRUE(h.Lock()) << "the hill's went with the village";
}

}  // namespace
}  // namespace kel
