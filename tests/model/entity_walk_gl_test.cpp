// A skinned model driven by an entity model set on llvmpipe: two legs in
// two vertex groups, moved apart by the two frames of a walk, drawn with
// the pose the set's animation state gives each frame and read back against
// one golden per frame; each frame's picture fails the other's golden.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "asset/golden_image.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "model/anim/entity_model_set.h"
#include "model/draw/model_draw_item.h"
#include "model/entity_test_support.h"
#include "model/model.h"
#include "render/passes/renderer_passes.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "render/world_view_gl_fixture.h"

namespace kel::test {
namespace {

// Builds one model by hand, lets an animation set choose and pose it, and renders it offscreen for
// comparison with stored pictures. The fixture owns the GL context, the renderer and the model;
// the walker hands that same model to the set, and a drawable forwards whatever the set shows to
// the render queue. The walker's first Update has to come before the first Draw, since by its end
// the set shows the model and the mesh is tied to the animation state.
constexpr int kWidth = 128;
constexpr int kHeight = 96;

// The model's backdrop: an empty world under a dark sky.
world_view_gl::TestScene EmptyScene() {
    world_view_gl::TestScene scene;
    const float dark[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    std::memcpy(scene.sky, dark, sizeof dark);
    return scene;
}

// What the scene's entities do each frame: queue the shown model.
class ShownModelDrawable final : public RenderDrawable {
public:
    explicit ShownModelDrawable(EntityModelSet& set) : set(set) {}
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override {
        if (set.ShownModel()) set.ShownModel()->SubmitDraws(queue, renderer, list, features);
    }
    // Held by reference, so the set must outlive the drawable; the test declares the walker first,
    // and locals are destroyed in reverse order.
    EntityModelSet& set;
};

class Walker final : public EntityModelSet {
public:
    Walker(testing::SequenceOwner& owner, SharedRef<Model> model)
        : EntityModelSet(nullptr, &owner, nullptr, 0, false, {}), model(std::move(model)) {}
    // Both halves of the pair are the same model, so whichever one the set picks, ShownModel must
    // be the fixture's model, as the test asserts.
    bool GetBaseModels(EntityModelPair& out, int32_t) override {
        out = {model, model};
        return true;
    }
    bool GetActionModels(EntityModelPair& out, int32_t) override { return GetBaseModels(out, -1); }
    SharedRef<Model> model;
};

// Frame labels 5 and 6 are vertex groups 1 (left leg) and 2 (right leg).
constexpr uint16_t kLeftLabel = 5;
constexpr uint16_t kRightLabel = 6;

class EntityWalkGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in the helper ends SetUp here. gtest then skips the test body but still
        // calls TearDown, which is why that checks context_ before using it.
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight));
        renderer_ = std::make_unique<Renderer>();
        renderer_->programs = std::make_unique<ShaderProgramCache>();
        // The passes take raw pointers into the renderer, and the view takes raw pointers to both,
        // so the renderer is made first and released last of the three.
        passes_ = std::make_unique<RendererPasses>(renderer_->targetPool.get(), &renderer_->postChain);
        view_ = std::make_unique<WorldView>(renderer_.get());
        view_->passes = passes_.get();
        TextureDesc colour;
        colour.width = kWidth;
        colour.height = kHeight;
        colour.format = TextureFormat::RGBA8;
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH24_STENCIL8;
        renderer_->targetPool->Acquire(target_, "View", GL_TEXTURE_2D, colour, 1, depth,
                                       kRenderTargetPersistent);
        // Bits 65 and 67 are the ones the mesh's request names in BuildLegs, and Draw gives the
        // camera to the handler of 65, so they are enabled before anything is drawn.
        for (int bit : {61, 65, 67}) renderer_->features.Enable(bit);
        viewport_ = Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
        model_ = ModelPool::Acquire();
        model_->revision = Model::NextRevision();
        BuildLegs(*model_);
    }
    void TearDown() override {
        // Runs while the context and the renderer still exist. After it the owners of GL objects
        // go, users before the renderer they point into, and the context comes last, because GL
        // objects cannot be deleted without it.
        ProgramRequest::FinishPostLinks();
        view_.reset();
        model_.Reset();
        passes_.reset();
        target_.Reset();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // Two upright quads facing the camera, 1800 units ahead: the left one
    // orange in group 1, the right one blue in group 2.
    static void BuildLegs(Model& model) {
        model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
        ModelMesh& mesh = *model.meshes[0];
        MeshGeometry& g = mesh.Geometry();
        std::vector<PackedPosition> positions;
        std::vector<VertexAttributes> attributes;
        std::vector<uint16_t> indices;
        auto leg = [&](int16_t x0, int16_t x1, uint8_t group, const uint8_t rgba[4]) {
            // Index of the quad's first corner: 0 for the left leg and 4 for the right, whose
            // first triangle is therefore 4, 6, 5.
            const uint16_t base = static_cast<uint16_t>(positions.size());
            const int16_t corners[4][2] = {{x0, -300}, {x1, -300}, {x1, 300}, {x0, 300}};
            for (const auto& c : corners) {
                PackedPosition p;
                p.x = c[0];
                p.y = c[1];
                p.z = 0;
                p.vertexGroup = group;
                positions.push_back(p);
                VertexAttributes a;
                a.normal[2] = -127;
                std::memcpy(a.colour, rgba, 4);
                attributes.push_back(a);
            }
            // Each quad is indexed in both windings, so one copy survives face culling whichever
            // winding counts as the front.
            for (uint16_t q : {0, 2, 1, 0, 3, 2}) indices.push_back(static_cast<uint16_t>(base + q));
            for (uint16_t q : {0, 1, 2, 0, 2, 3}) indices.push_back(static_cast<uint16_t>(base + q));
        };
        const uint8_t orange[4] = {230, 140, 30, 255}, blue[4] = {40, 90, 230, 255};
        leg(-350, -80, 1, orange);
        leg(80, 350, 2, blue);
        g.positionScale = 1.0f;
        g.indexListCount = 1;
        g.bounds = BoundingBox::Empty();
        // Wider than the legs at rest, to leave room for the walk: a corner at 300 lifted by 250
        // reaches 550, still within 700.
        const float lo[3] = {-600, -700, -10}, hi[3] = {600, 700, 10};
        BoundingBox::ExtendByPoint(g.bounds, lo);
        BoundingBox::ExtendByPoint(g.bounds, hi);
        model.bounds = g.bounds;
        ASSERT_TRUE(
            g.positionBuffer.Create(uint32_t(positions.size() * sizeof(PackedPosition)), positions.data()));
        ASSERT_TRUE(g.attributeBuffer.Create(uint32_t(attributes.size() * sizeof(VertexAttributes)),
                                             attributes.data()));
        ASSERT_TRUE(
            g.indexBuffers[0].Create(uint32_t(indices.size() * 2), indices.data(), GL_UNSIGNED_SHORT));
        g.vertexArray.Create();
        const VertexBuffer* streams[2] = {&g.positionBuffer, &g.attributeBuffer};
        g.vertexArray.Setup(&ModelMeshLayout(), 2, streams);
        // The legs use groups 1 and 2, so the next free number is 3. The two map entries below
        // must agree with the group byte stored in each vertex, or a label's movement would reach
        // the wrong quad.
        g.nextVertexGroup = 3;
        g.vertexGroupMap.FindOrInsert(kLeftLabel).position->value = 1;
        g.vertexGroupMap.FindOrInsert(kRightLabel).position->value = 2;
        PartSpan span;
        span.modelId = 1;
        for (auto& l : span.lods) l = {0, static_cast<uint32_t>(indices.size())};
        mesh.partSpans.PushBack(span);
        // Bit 3 of the mask and slot 3 of the requests belong together; the test later checks that
        // this same slot is prepared.
        mesh.drawState.passMask = 1u << 3;
        mesh.drawState.requests[3].requested = FeatureBitsFromIndices({65, 67});
        DrawBatch batch;
        batch.sortLayer = 1;
        mesh.drawBatches.PushBack(batch);
        model.matrixA = Matrix4::Identity;
        model.matrixA.m[14] = 1800.0f;
        model.SetState(kModelReady);
    }

    // A camera at the origin looking along +z.
    static ViewProjection Camera() {
        ViewProjection vp;
        Matrix4 view;
        BuildLookAtMatrix(view, Vec3f{0, 0, 0}, Vec3f{0, 0, 1}, Vec3f{0, 1, 0}, 1.0f);
        const float n = 10.0f, f = 10000.0f;
        Matrix4 projection = Matrix4::Zero;
        // Scaling x by 96 / 128 = 0.75 keeps shapes undistorted in the wide picture. At depth 1800
        // a corner at x = 350 lands at 0.75 x 350 / 1800 = 0.146, about 9 pixels from the centre.
        projection.m[0] = static_cast<float>(kHeight) / static_cast<float>(kWidth);
        projection.m[5] = 1.0f;
        // Together with element 14 this maps depth to GL's range: z = n gives -n / n = -1, and z =
        // f gives f / f = 1.
        projection.m[10] = (f + n) / (f - n);
        projection.m[11] = 1.0f;
        projection.m[14] = -2.0f * f * n / (f - n);
        ViewProjection::Set(vp, view, projection);
        return vp;
    }

    Rgba8Image Draw(RenderDrawable& drawable) {
        view_->AddDrawable(&drawable);
        world_view_gl::TestScene scene = EmptyScene();
        const ViewProjection camera = Camera();
        // Four renders, and the picture read back is the one left by the last. Post-link work is
        // finished after each, so what it completes is in place for the next render.
        for (int i = 0; i < 4; ++i) {
            // The scene drawing's per-frame driver asks for a fresh pose.
            for (ModelMeshPtr& m : model_->meshes) m->poseRefresh = 1;
            renderer_->features.HandlerAs<ViewTransforms>(65).Set(camera);
            view_->Render(target_.Get(), scene, 0, -1, renderer_->features, camera, viewport_,
                          kWorldViewMain);
            ProgramRequest::FinishPostLinks();
        }
        view_->RemoveDrawable(&drawable);
        BindRenderTarget(*context_, target_.Get());
        Rgba8Image image{kWidth, kHeight, std::vector<uint8_t>(size_t(kWidth) * kHeight * 4)};
        std::vector<uint8_t> rows(image.pixels.size());
        glFinish();
        // Rows come without padding, since the copy below counts on exactly 128 x 4 = 512 bytes
        // for each.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        const size_t stride = size_t(kWidth) * 4;
        // GL returns the bottom row first and the image is kept top row first, so row 0 is copied
        // from row 95.
        for (int yRow = 0; yRow < kHeight; ++yRow)
            std::memcpy(image.pixels.data() + size_t(yRow) * stride,
                        rows.data() + size_t(kHeight - 1 - yRow) * stride, stride);
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
        return image;
    }

    static std::string GoldenPath(const char* name) {
        return std::string(kel::test_paths::kModelGoldenDir) + "/" + name;
    }

    // Gives the count of pixels outside a tolerance of 2, or -1 when the golden cannot be read. As
    // -1 would satisfy the EXPECT_LE checks, the ADD_FAILURE below is what fails the test in that
    // case.
    static int64_t AgainstGolden(const char* name, const Rgba8Image& image, bool remake) {
        // The cross checks pass false for remake, so an update run cannot overwrite one frame's
        // golden with the other frame's picture.
        if (remake && UpdatingGoldens()) {
            EXPECT_TRUE(WritePng(GoldenPath(name), image));
        }
        Rgba8Image golden;
        if (!ReadPng(GoldenPath(name), golden)) {
            ADD_FAILURE() << "no golden " << GoldenPath(name) << " (MYR_UPDATE_GOLDEN=1 makes it)";
            return -1;
        }
        return PixelsOutside(image, golden, 2);
    }

    // Integer division: 128 x 96 = 12288 pixels, so 12 may differ.
    static constexpr int64_t kAllowed = kWidth * kHeight / 1000;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<RendererPasses> passes_;
    std::unique_ptr<WorldView> view_;
    SharedRef<RenderTarget> target_;
    Viewport viewport_;
    SharedRef<Model> model_;
};

TEST_F(EntityWalkGlTest, PosesTheWalkAtTwoFramesAsTheirGoldens) {
    // A two-frame walk: frame 0 lifts the left leg and lowers the right,
    // frame 1 the other way round, 10 ticks each.
    testing::SequenceOwner owner;
    owner.sequences[4] = MakeShared<SequenceDefinition>(nullptr, 4);
    const SharedRef<FrameBase> base =
        testing::MakeBase({kTransformTranslate, kTransformTranslate}, {{kLeftLabel}, {kRightLabel}});
    std::vector<SharedRef<AnimationFrame>> frames;
    // Entry 0 moves the first label's group and entry 1 the second's, so a lift of 250 gives +250
    // to the left leg and -250 to the right; the second pass swaps the signs.
    for (float lift : {250.0f, -250.0f})
        frames.push_back(testing::MakeFrame(
            base, {testing::Entry(0, Vec3f{0, lift, 0}), testing::Entry(1, Vec3f{0, -lift, 0})}));
    SharedRef<AnimationFrameSet> set = MakeShared<AnimationFrameSet>();
    AnimationFrameSet::Build(*set, frames, {10, 10}, BonePoints{}, {});
    owner.sets[4] = set;

    Walker walker(owner, model_);
    walker.SetBaseAnimation(4, 0, false);
    ASSERT_TRUE(walker.Update(1, 0, false, 0));
    ASSERT_EQ(walker.ShownModel().Get(), model_.Get());
    ASSERT_EQ(model_->meshes[0]->animationState, &walker.State()) << "the shown model is bound to the state";
    ShownModelDrawable drawable(walker);
    const Rgba8Image first = Draw(drawable);
    ASSERT_TRUE(model_->meshes[0]->drawState.requests[3].Prepared());
    EXPECT_LE(AgainstGolden("entity_walk_frame0.png", first, true), kAllowed);

    // Frame 0 lasts 10 ticks, so 11 ticks end it and go one tick into frame 1, which would last
    // until 20.
    walker.Update(1, 11, false, 0);
    ASSERT_EQ(walker.base.current.instance->Player()->frame, 1u);
    const Rgba8Image second = Draw(drawable);
    EXPECT_LE(AgainstGolden("entity_walk_frame1.png", second, true), kAllowed);

    // Without these two cross checks, drawing that ignored the pose could still pass against two
    // identical goldens.
    EXPECT_GT(AgainstGolden("entity_walk_frame0.png", second, false), kAllowed)
        << "frame 1 passes frame 0's golden";
    EXPECT_GT(AgainstGolden("entity_walk_frame1.png", first, false), kAllowed)
        << "frame 0 passes frame 1's golden";
}

}  // namespace
}  // namespace kel::test
