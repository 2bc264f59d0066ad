// The main-thread finish of a square's scenery on a real GL context: the
// merged model of the default rocks and the standalone tree copy reach the
// ready state with their buffers made, and the merged model's texture set
// is gathered from its members' sets.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <thread>

#include "build_test_support.h"
#include "model/build/model_vertex_layouts.h"
#include "model/jobs/scenery_build_result.h"
#include "model/jobs/scenery_finish.h"
#include "model/jobs/scenery_model_job.h"
#include "model/jobs/scenery_resource_state.h"
#include "render/renderer_test_fixture.h"
#include "scenery_test_support.h"

namespace kel::test {
namespace {

class SceneryFinishGlTest : public RendererFixture {
protected:
    void SetUp() override {
        // A fatal assertion inside a helper returns only from that helper. The wrapper stops the
        // setup here too, before the renderer is dereferenced below.
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        ModelVertexLayouts::Use(*renderer_);
    }
    void TearDown() override {
        // The layouts are given up first because this call still dereferences the renderer, which
        // the base class's teardown comes after.
        ModelVertexLayouts::Forget(*renderer_);
        RendererFixture::TearDown();
    }

    // Only the decode runs on the worker. The thread is joined before the status and result are
    // read, so neither needs a lock, and the caller then runs the finish on the test's own thread,
    // where the renderer was opened.
    SharedRef<SceneryBuildResult> Run(const SharedRef<SceneryResourceState>& request) {
        SharedRef<AssetJob> job = MakeSceneryModelDecodeJob();
        job->SetInput(SharedRef<void>(request));
        LoadStatus status = LoadStatus::kNotYet;
        std::thread worker([&] { status = job->Run(nullptr); });
        worker.join();
        EXPECT_EQ(status, LoadStatus::kReady);
        return AssetRefCast<SceneryBuildResult>(job->Result());
    }
};

// A key of -1 makes a keyless set. No atlas is attached, so a test that needs one has to set it on
// the result.
SharedRef<TextureSet> SetOf(int32_t key, std::initializer_list<int32_t> materials) {
    SharedRef<TextureSet> set = MakeShared<TextureSet>();
    set->atlasId = key;
    for (int32_t m : materials) set->requests.push_back(MaterialRequest{m});
    return set;
}

TEST_F(SceneryFinishGlTest, MakesTheMergedAndStandaloneModelsReady) {
    SharedRef<Model> rock = DefaultSceneryModel(3020);
    SharedRef<Model> trunk = DefaultSceneryModel(3000);
    ASSERT_TRUE(rock && trunk);
    // The trunk gets a set, though one without key or materials, while the rock gets none. This
    // lets the two finishes below be told apart.
    trunk->materialList.PushBack(SetOf(-1, {}));
    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    SceneryInstance a = Placed(20, 1, 1);
    SceneryInstance b = Placed(20, 3, 1, 2);
    SceneryInstance tree = Placed(1, 5, 5);
    // An animated object is kept out of merging, so the two rocks make the single output and the
    // tree becomes the single standalone copy.
    tree.animated = 1;
    request->instances = {a, b, tree};
    request->AddModel(a.ModelKey(), rock);
    request->AddModel(b.ModelKey(), rock);
    request->AddModel(tree.ModelKey(), trunk);
    SharedRef<SceneryBuildResult> result = Run(request);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->outputs.size(), 1u);
    ASSERT_EQ(result->standalone.size(), 1u);

    SceneryGroupOutput& out = result->outputs[0];
    // The request's models are passed along because the texture sets are taken from the members'
    // source models, which the decode does not hand over in the merged model.
    SceneryFinish::FinishMergedModel(out, request->models);
    const Model& merged = *out.model;
    EXPECT_EQ(merged.State(), kModelReady);
    ASSERT_EQ(merged.materialList.Size(), 1u) << "one slot, empty: the rock has no texture set";
    EXPECT_FALSE(merged.materialList[0]);
    const MeshGeometry& g = merged.meshes[0]->Geometry();
    EXPECT_NE(g.vertexArray.name, 0u);
    // Both rocks' triangles are in the one index buffer.
    GLint size = 0;
    glGetNamedBufferParameteriv(g.indexBuffers[0].name, GL_BUFFER_SIZE, &size);
    // Each index takes two bytes, and the rock is placed twice, so the buffer holds twice the
    // source's index list.
    EXPECT_EQ(static_cast<size_t>(size),
              2 * rock->meshes[0]->Geometry().indexLists[0].Size() * sizeof(uint16_t));

    SceneryStandalonePlacement& s = result->standalone[0];
    SceneryFinish::FinishStandaloneModel(s, request->models);
    EXPECT_EQ(s.model->State(), kModelReady);
    ASSERT_EQ(s.model->materialList.Size(), 1u);
    // Comparing the pointers shows that the copy shares the source's set and does not hold an
    // equal duplicate.
    EXPECT_EQ(s.model->materialList[0].Get(), trunk->materialList[0].Get()) << "the source's sets";
    EXPECT_NE(s.model->meshes[0]->Geometry().vertexArray.name, 0u);
}

TEST_F(SceneryFinishGlTest, GathersTheMergedTextureSetFromItsMembers) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, std::vector<int32_t>>> sets;  // per member: key, materials
        int32_t key;
        std::vector<int32_t> materials;
    };
    // Each row lists the members' sets in placement order, then the key and materials expected on
    // the merged set. In the second row the keyless set yields to key 5, so material 3 comes
    // through; in the third, key 5 is already held and material 2 is left out.
    const std::vector<Case> cases = {
        {"the first set is taken as it is", {{5, {1, 2}}}, 5, {1, 2}},
        {"a keyless first set takes the next key", {{-1, {}}, {5, {3}}}, 5, {3}},
        {"a keyless later set adds nothing", {{5, {1}}, {-1, {2}}}, 5, {1}},
        // Without an atlas page nothing can be added to the set.
        {"one key without a page adds nothing", {{5, {1}}, {5, {2}}}, 5, {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
        for (size_t i = 0; i < c.sets.size(); ++i) {
            SharedRef<Model> model = ModelPool::Acquire();
            AddMesh(*model, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {0, 1, 2});
            // The set is made without materials and filled below, because a vector cannot be
            // turned into the initializer list that the helper takes.
            model->materialList.PushBack(SetOf(c.sets[i].first, {}));
            for (int32_t m : c.sets[i].second) model->materialList[0]->requests.push_back(MaterialRequest{m});
            // Each member has an id of its own, so its model gets its own entry in the request and
            // does not share the first one's.
            SceneryInstance p = Placed(60 + static_cast<int32_t>(i), 0, 0);
            request->instances.push_back(p);
            request->AddModel(p.ModelKey(), model);
        }
        SharedRef<SceneryBuildResult> result = Run(request);
        ASSERT_TRUE(result);
        // All members have to land in one group, keyless ones included, since the set is gathered
        // only from the members of the same output.
        ASSERT_EQ(result->outputs.size(), 1u);
        SceneryFinish::FinishMergedModel(result->outputs[0], request->models);
        const Model& merged = *result->outputs[0].model;
        ASSERT_EQ(merged.materialList.Size(), 1u);
        ASSERT_TRUE(merged.materialList[0]);
        EXPECT_EQ(merged.materialList[0]->atlasId, c.key);
        std::vector<int32_t> got;
        for (const MaterialRequest& r : merged.materialList[0]->requests) got.push_back(r.materialId);
        // The lists are compared in order, so a material that is added twice or in another
        // position fails as well.
        EXPECT_EQ(got, c.materials);
    }
}

// A first member's set found ready before the merge widened it with another
// member's materials must be asked again: the minimap keeps what it draws.
TEST_F(SceneryFinishGlTest, AWidenedSetIsAskedAgainWhetherItsTexturesAreIn) {
    AtlasParameters parameters;
    // The page is made with the same key, 5, as the members' sets. With a page attached, materials
    // can be added to the merged set, unlike in the cases of the previous test.
    SharedRef<TextureAtlas> page = MakeShared<TextureAtlas>(parameters, 5, 1, nullptr, false);
    MaterialRequest ore{2};
    // Texture 40 links this material to the pending upload entered below; it is what the merged
    // set has to wait for.
    ore.textures[0] = 40;
    SharedRef<SceneryResourceState> request = MakePooledShared<SceneryResourceStatePool>();
    const std::vector<std::vector<MaterialRequest>> members = {{MaterialRequest{1}}, {ore}};
    for (size_t i = 0; i < members.size(); ++i) {
        SharedRef<Model> model = ModelPool::Acquire();
        AddMesh(*model, {{0, 0, 0}, {100, 0, 0}, {0, 100, 0}}, {0, 1, 2});
        SharedRef<TextureSet> set = SetOf(5, {});
        set->atlas = page;
        set->requests = members[i];
        // Only the first member's set is already marked ready. Its mark is true for material 1
        // alone and must not carry over to the pair.
        set->ready = i == 0 ? 1 : 0;
        model->materialList.PushBack(set);
        SceneryInstance p = Placed(70 + static_cast<int32_t>(i), 0, 0);
        request->instances.push_back(p);
        request->AddModel(p.ModelKey(), model);
    }
    // The entry's presence is enough to count as pending, though its value is 0. It is put in
    // before the finish, so the texture is outstanding when the sets are joined.
    page->pendingUploads[40] = 0;
    SharedRef<SceneryBuildResult> result = Run(request);
    ASSERT_TRUE(result);
    ASSERT_EQ(result->outputs.size(), 1u);
    SceneryFinish::FinishMergedModel(result->outputs[0], request->models);
    Model& merged = *result->outputs[0].model;
    ASSERT_EQ(merged.materialList.Size(), 1u);
    ASSERT_TRUE(merged.materialList[0]);
    // Two requests show that the ore was added; without this the readiness checks below could pass
    // or fail for the wrong reason.
    EXPECT_EQ(merged.materialList[0]->requests.size(), 2u);
    EXPECT_FALSE(merged.AreMaterialsReady()) << "the ore's texture is still on its way";
    page->pendingUploads.clear();
    // Nothing but the pending entry has changed since the last call, so the answer is worked out
    // afresh and the earlier no is not kept.
    EXPECT_TRUE(merged.AreMaterialsReady());
}

}  // namespace
}  // namespace kel::test
