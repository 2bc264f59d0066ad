// A model drawn by the world view on llvmpipe: a hand-built box mesh with
// vertex colours, a position scale and a tint goes through the model's draw
// submission into the main colour pass and is read back against its golden;
// a wrong vertex scale or tint shows against the same golden. Hidden parts
// and the level of detail change what is drawn. A lit box is checked face
// by face against the light worked out on the CPU, with the sun, the
// irradiance and a point light of the square it stands in.
#include <GL/glew.h>
#include <gtest/gtest.h>
#include "build_paths.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "asset/golden_image.h"
#include "asset/texture/texture_atlas.h"
#include "asset/texture/texture_atlas_set.h"
#include "build_test_support.h"
#include "core/text/byte_buffer.h"
#include "gamedata/animation_encoders.h"
#include "gamedata/game_data_source.h"
#include "gamedata/model_encoder.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "model/anim/animation_state.h"
#include "model/anim_test_support.h"
#include "model/build/model_vertex_layouts.h"
#include "model/draw/model_draw_item.h"
#include "model/draw/model_sky_model.h"
#include "model/model.h"
#include "model_file_fixtures.h"
#include "render/feature_handlers.h"
#include "render/passes/renderer_passes.h"
#include "render/point_light_lookup.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/sky_drawable.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"
#include "render/world_view_gl_fixture.h"

namespace kel::test {
namespace {

constexpr int kWidth = 128;
constexpr int kHeight = 96;

// The model's backdrop: an empty world under a dark sky.
world_view_gl::TestScene EmptyScene() {
    world_view_gl::TestScene scene;
    const float dark[4] = {0.1f, 0.1f, 0.15f, 1.0f};
    std::memcpy(scene.sky, dark, sizeof dark);
    return scene;
}

// What the scene's model entities do each frame: queue the model for the view.
class ModelDrawable final : public RenderDrawable {
public:
    explicit ModelDrawable(Model& m) : model(m) {}
    void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                     RenderFeatureSet& features) override {
        model.SubmitDraws(queue, renderer, list, features, visibility.Empty() ? nullptr : &visibility);
    }
    Model& model;
    PartVisibilityList visibility;
};

// A box of half size 500 around the origin, one colour a face; the faces of
// +x, +y and +z come from source model 7, the others from model 9.
struct BoxBuilder {
    std::vector<PackedPosition> positions;
    std::vector<VertexAttributes> attributes;
    std::vector<uint16_t> indices;

    // With `outward` the faces wind as the game data's models do, so
    // back-face culling leaves the near faces; otherwise
    // the box is seen from inside, as a sky is, and the far ones show.
    void Face(const float n[3], const float u[3], const float v[3], const uint8_t colour[4], float scale,
              bool outward) {
        const uint16_t base = static_cast<uint16_t>(positions.size());
        const float corners[4][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        for (const auto& c : corners) {
            PackedPosition p;
            p.x = static_cast<int16_t>((n[0] + c[0] * u[0] + c[1] * v[0]) * 500.0f / scale);
            p.y = static_cast<int16_t>((n[1] + c[0] * u[1] + c[1] * v[1]) * 500.0f / scale);
            p.z = static_cast<int16_t>((n[2] + c[0] * u[2] + c[1] * v[2]) * 500.0f / scale);
            positions.push_back(p);
            VertexAttributes a;
            for (int i = 0; i < 3; ++i) a.normal[i] = static_cast<int8_t>(n[i] * 127.0f);
            std::memcpy(a.colour, colour, 4);
            attributes.push_back(a);
        }
        const uint16_t quad[6] = {0, 1, 2, 0, 2, 3};
        const uint16_t turned[6] = {0, 2, 1, 0, 3, 2};
        for (uint16_t q : outward ? quad : turned) indices.push_back(static_cast<uint16_t>(base + q));
    }
};

class ModelDrawGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight));
        renderer_ = std::make_unique<Renderer>();
        renderer_->programs = std::make_unique<ShaderProgramCache>();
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
        for (int bit : {65, 67, 68}) renderer_->features.Enable(bit);
        viewport_ = Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
        BuildModel(2.0f);
    }
    void TearDown() override {
        ProgramRequest::FinishPostLinks();
        view_.reset();
        model_.reset();
        passes_.reset();
        target_.Reset();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // The box as one mesh of a ready model, quantised at `scale` units a step.
    void BuildModel(float scale) {
        model_ = std::make_unique<Model>();
        BuildModelInto(*model_, scale, nullptr);
    }
    // With `allFaces`, every face has that colour.
    void BuildModelInto(Model& model, float scale, const uint8_t* allFaces, bool outward = true) {
        model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, uint16_t{1}));
        ModelMesh& mesh = *model.meshes[0];
        MeshGeometry& g = mesh.Geometry();
        BoxBuilder box;
        const float x[3] = {1, 0, 0}, y[3] = {0, 1, 0}, z[3] = {0, 0, 1};
        const float nx[3] = {-1, 0, 0}, ny[3] = {0, -1, 0}, nz[3] = {0, 0, -1};
        const uint8_t red[4] = {220, 40, 40, 255}, green[4] = {40, 200, 60, 255},
                      blue[4] = {50, 70, 230, 255};
        const uint8_t grey[4] = {120, 120, 120, 255};
        auto pick = [&](const uint8_t* c) { return allFaces != nullptr ? allFaces : c; };
        box.Face(x, z, y, pick(red), scale, outward);
        box.Face(y, x, z, pick(green), scale, outward);
        box.Face(z, y, x, pick(blue), scale, outward);
        box.Face(nx, y, z, pick(grey), scale, outward);
        box.Face(ny, z, x, pick(grey), scale, outward);
        box.Face(nz, x, y, pick(grey), scale, outward);
        g.positionScale = scale;
        g.indexListCount = 1;
        g.bounds = BoundingBox::Empty();
        const float lo[3] = {-500, -500, -500}, hi[3] = {500, 500, 500};
        BoundingBox::ExtendByPoint(g.bounds, lo);
        BoundingBox::ExtendByPoint(g.bounds, hi);
        model.bounds = g.bounds;
        ASSERT_TRUE(g.positionBuffer.Create(uint32_t(box.positions.size() * sizeof(PackedPosition)),
                                            box.positions.data()));
        positions_ = box.positions;
        ASSERT_TRUE(g.attributeBuffer.Create(uint32_t(box.attributes.size() * sizeof(VertexAttributes)),
                                             box.attributes.data()));
        ASSERT_TRUE(g.indexBuffers[0].Create(uint32_t(box.indices.size() * 2), box.indices.data(),
                                             GL_UNSIGNED_SHORT));
        g.vertexArray.Create();
        const VertexBuffer* streams[2] = {&g.positionBuffer, &g.attributeBuffer};
        g.vertexArray.Setup(&ModelMeshLayout(), 2, streams);
        // Faces 0 to 2 (18 indices) from model 7, the rest from model 9.
        PartSpan first, second;
        first.modelId = 7;
        second.modelId = 9;
        for (auto& l : first.lods) l = {0, 18};
        for (auto& l : second.lods) l = {18, 36};
        mesh.partSpans.PushBack(first);
        mesh.partSpans.PushBack(second);
        mesh.drawState.passMask = 1u << 3;
        mesh.drawState.requests[3].requested = FeatureBitsFromIndices({65, 67});
        DrawBatch batch;
        batch.sortLayer = 1;
        mesh.drawBatches.PushBack(batch);
        Matrix4 turn;
        // About y by 35 degrees, then x by 30 degrees, placed at the camera's target.
        const float a = 0.61086524f, b = 0.5235988f;
        const float ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
        Matrix4 ry = Matrix4::Identity, rx = Matrix4::Identity;
        ry.m[0] = ca, ry.m[2] = -sa, ry.m[8] = sa, ry.m[10] = ca;
        rx.m[5] = cb, rx.m[6] = sb, rx.m[9] = -sb, rx.m[10] = cb;
        Matrix4Multiply(turn, ry, rx);
        model.matrixA = turn;
        model.matrixA.m[12] = 0.0f;
        model.matrixA.m[13] = 0.0f;
        model.matrixA.m[14] = 1800.0f;
        model.SetState(kModelReady);
    }

    // A camera at the origin looking along +z.
    static ViewProjection Camera() {
        ViewProjection vp;
        Matrix4 view;
        // A unit target is a direction.
        BuildLookAtMatrix(view, Vec3f{0, 0, 0}, Vec3f{0, 0, 1}, Vec3f{0, 1, 0}, 1.0f);
        const float n = 10.0f, f = 10000.0f;
        Matrix4 projection = Matrix4::Zero;
        projection.m[0] = static_cast<float>(kHeight) / static_cast<float>(kWidth);
        projection.m[5] = 1.0f;
        projection.m[10] = (f + n) / (f - n);
        projection.m[11] = 1.0f;
        projection.m[14] = -2.0f * f * n / (f - n);
        ViewProjection::Set(vp, view, projection);
        return vp;
    }

    // Draws the model until its program is built and reads the view back.
    Rgba8Image Draw(ModelDrawable& drawable) {
        view_->AddDrawable(&drawable);
        world_view_gl::TestScene scene = EmptyScene();
        const ViewProjection camera = Camera();
        for (int i = 0; i < 4; ++i) {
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
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, kWidth, kHeight, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
        const size_t stride = size_t(kWidth) * 4;
        for (int yRow = 0; yRow < kHeight; ++yRow)
            std::memcpy(image.pixels.data() + size_t(yRow) * stride,
                        rows.data() + size_t(kHeight - 1 - yRow) * stride, stride);
        for (size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 0xFF;
        return image;
    }

    static std::string GoldenPath(const char* name) {
        std::string path = kel::test_paths::kModelGoldenDir;
        path.append("/").append(name);
        return path;
    }

    // Pixels of `image` outside the tolerance of the golden `name`; with
    // `remake`, MYR_UPDATE_GOLDEN=1 writes it from `image` first.
    static int64_t AgainstGolden(const char* name, const Rgba8Image& image, bool remake = false) {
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

    std::array<uint8_t, 3> At(const Rgba8Image& image, int x, int yTop) {
        const uint8_t* p = image.pixels.data() + (size_t(yTop) * kWidth + size_t(x)) * 4;
        return {p[0], p[1], p[2]};
    }

    static constexpr int64_t kAllowed = kWidth * kHeight / 1000;

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<RendererPasses> passes_;
    std::unique_ptr<WorldView> view_;
    SharedRef<RenderTarget> target_;
    Viewport viewport_;
    std::unique_ptr<Model> model_;
    // The packed positions the last built box was given.
    std::vector<PackedPosition> positions_;
};

TEST_F(ModelDrawGlTest, DrawsATintedBoxAsItsGolden) {
    model_->tint[0] = 1.0f;
    model_->tint[1] = 0.9f;
    model_->tint[2] = 0.2f;
    model_->tint[3] = 0.25f;
    ModelDrawable drawable(*model_);
    const Rgba8Image image = Draw(drawable);
    ASSERT_TRUE(model_->meshes[0]->drawState.requests[3].Prepared());
    EXPECT_LE(AgainstGolden("draw_model_box.png", image, true), kAllowed);

    // The golden guards the tint and the vertex scale.
    model_->tint[3] = 0.0f;
    const int64_t untinted = AgainstGolden("draw_model_box.png", Draw(drawable));
    EXPECT_GT(untinted, kAllowed) << "an untinted box matches the tinted golden";
    model_->tint[3] = 0.25f;
    model_->meshes[0]->Geometry().positionScale = 1.0f;
    const int64_t halfSize = AgainstGolden("draw_model_box.png", Draw(drawable));
    EXPECT_GT(halfSize, kAllowed) << "a box at the wrong vertex scale matches the golden";
}

// Pixels that are not the clear colour.
int64_t Covered(const Rgba8Image& image) {
    int64_t n = 0;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        if (std::abs(int(image.pixels[i]) - 26) > 3 || std::abs(int(image.pixels[i + 2]) - 38) > 3) ++n;
    return n;
}

TEST_F(ModelDrawGlTest, LeavesOutThePartsOfHiddenSourceModels) {
    ModelDrawable drawable(*model_);
    const int64_t whole = Covered(Draw(drawable));
    ASSERT_GT(whole, 500);
    const PartVisibility hideSeven[] = {{7, 1}, {9, 0}};
    drawable.visibility = {hideSeven, 2};
    const int64_t withoutSeven = Covered(Draw(drawable));
    const PartVisibility hideNine[] = {{7, 0}, {9, 1}};
    drawable.visibility = {hideNine, 2};
    const int64_t withoutNine = Covered(Draw(drawable));
    EXPECT_GT(withoutSeven, 0);
    EXPECT_GT(withoutNine, 0);
    EXPECT_LT(withoutSeven, whole);
    EXPECT_LT(withoutNine, whole);
    // The two parts share only their edges.
    EXPECT_NEAR(double(withoutSeven + withoutNine), double(whole), 0.02 * double(whole));
    const PartVisibility hideAll[] = {{7, 1}, {9, 1}};
    drawable.visibility = {hideAll, 2};
    EXPECT_EQ(Covered(Draw(drawable)), 0);
}

TEST_F(ModelDrawGlTest, DrawsAModelBuiltFromItsFile) {
    // The one-triangle mesh of the decoder's fixtures, its vertices moved to
    // a triangle the camera sees whole, its front towards it.
    std::vector<uint8_t> file = model_fixtures::kPlainMesh;
    const int16_t corners[9] = {-400, -300, 0, 400, -300, 0, 0, 400, 0};
    const uint8_t oldFirst[8] = {0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0xFF, 0xFF};  // (1, 2, 3), then -1
    size_t at = 0;
    while (at + 8 <= file.size() && std::memcmp(file.data() + at, oldFirst, 8) != 0) ++at;
    ASSERT_LT(at + 18, file.size());
    std::memcpy(file.data() + at, corners, sizeof corners);
    ByteBuffer bytes(file.size());
    std::memcpy(bytes.Data(), file.data(), file.size());
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    // The buffers are laid out as the renderer's mesh layout says, the
    // programs as the model draws': the two agree.
    ASSERT_EQ(renderer_->worldLayouts.mesh.strides[0], sizeof(PackedPosition));
    ASSERT_EQ(renderer_->worldLayouts.mesh.strides[1], sizeof(VertexAttributes));
    ASSERT_EQ(renderer_->worldLayouts.mesh.Hash(), ModelMeshLayout().Hash());
    auto built = std::make_unique<Model>();
    ASSERT_TRUE(built->Build(*renderer_, bytes));
    ASSERT_EQ(built->State(), kModelReady);
    built->matrixA.m[14] = 1500.0f;
    ModelDrawable drawable(*built);
    const Rgba8Image image = Draw(drawable);
    ASSERT_TRUE(built->meshes[0]->drawState.requests[3].Prepared());
    const int64_t covered = Covered(image);
    // An 800 x 700 triangle 1500 units away: about 25 x 28 pixels, half covered.
    EXPECT_GT(covered, 200);
    EXPECT_LT(covered, 500);
    const std::array<uint8_t, 3> middle = At(image, kWidth / 2, kHeight / 2);
    EXPECT_NE(middle[2], 38) << "the triangle covers the middle";
}

// The mean column of the covered pixels.
double CoveredCentreX(const Rgba8Image& image) {
    double sum = 0.0;
    int64_t n = 0;
    for (int32_t y = 0; y < image.height; ++y)
        for (int32_t x = 0; x < image.width; ++x) {
            const uint8_t* p = image.pixels.data() + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
            if (std::abs(int(p[0]) - 26) > 3 || std::abs(int(p[2]) - 38) > 3) {
                sum += x;
                ++n;
            }
        }
    return n > 0 ? sum / double(n) : -1.0;
}

TEST_F(ModelDrawGlTest, MovesAnAnimatedMeshByItsPose) {
    renderer_->features.Enable(61);
    ModelMesh& mesh = *model_->meshes[0];
    MeshGeometry& g = mesh.Geometry();
    // Every vertex in group 1, which is file label 5 of the frames.
    std::vector<PackedPosition> positions = positions_;
    for (PackedPosition& p : positions) p.vertexGroup = 1;
    ASSERT_TRUE(g.positionBuffer.UpdateAll(
        GL_ARRAY_BUFFER, uint32_t(positions.size() * sizeof(PackedPosition)), positions.data()));
    g.nextVertexGroup = 2;
    g.vertexGroupMap.FindOrInsert(uint16_t{5}).position->value = 1;
    ModelDrawable drawable(*model_);
    const double still = CoveredCentreX(Draw(drawable));
    ASSERT_GT(still, 0.0);
    EXPECT_TRUE(mesh.drawState.requests[3].effective.Has(61)) << "drawn with its bones";

    // A baked frame that moves all 21 bones 600 units along x.
    AnimationState state;
    auto base = testing::MakeBase({kTransformTranslate}, {testing::Labels(21)});
    state.SetLayer(0, 0, 10,
                   testing::Bake(testing::MakeFrame(base, {testing::Entry(0, Vec3f{600, 0, 0})}), 10), {},
                   false, 2, 0, {}, false);
    mesh.animationState = &state;
    mesh.poseRefresh = 1;
    const double moved = CoveredCentreX(Draw(drawable));
    EXPECT_EQ(mesh.poseRefresh, 0) << "the refresh is taken";
    // 600 units at about 1800 are some 16 pixels of this view.
    EXPECT_GT(std::fabs(moved - still), 10.0) << still << " -> " << moved;
    mesh.animationState = nullptr;
}

// The queue entries of one submission, without drawing.
class QueueProbe {
public:
    QueueProbe(Renderer& renderer, std::initializer_list<RenderPass*> passes) : renderer_(renderer) {
        RenderList::Reset(list);
        for (RenderPass* pass : passes) RenderList::Add(list, pass);
    }
    void Submit(Model& model, RenderFeatureSet& features) {
        queue.Clear();
        model.SubmitDraws(queue, renderer_, list, features);
    }
    size_t Total() const {
        size_t n = 0;
        for (int32_t r = 0; r < RenderQueue::kRows; ++r)
            for (int32_t s = 0; s < RenderQueue::kSubLists; ++s) n += queue.Get(r, s).entries.size();
        return n;
    }

    RenderList list;
    RenderQueue queue;

private:
    Renderer& renderer_;
};

TEST_F(ModelDrawGlTest, QueuesEveryDrawnMeshOncePerPassInItsSubList) {
    Model& model = *model_;
    // 17 meshes over the box's geometry; the third is kept on the CPU only.
    for (int i = 1; i < 17; ++i)
        model.meshes.PushBack(MakePooled<ModelMeshPool>(&model, *model.meshes[0], true));
    for (ModelMeshPtr& mesh : model.meshes) mesh->drawState.passMask = 0x1F;
    model.meshes[2]->drawState.renderFlags |= uint64_t{1} << 10;

    QueueProbe beyond(*renderer_, {&passes_->caustics});
    beyond.Submit(model, renderer_->features);
    EXPECT_EQ(beyond.Total(), 0u) << "pass ids above 4 draw no meshes";

    QueueProbe probe(*renderer_, {&passes_->depthNormal, &passes_->mainColour});
    probe.list.camera = Camera();
    probe.Submit(model, renderer_->features);
    EXPECT_EQ(probe.Total(), 32u);
    // No fade: the whole model, in the blended sub-list, far first.
    const std::vector<DrawEntry>& main = probe.queue.Get(3, 2).entries;
    ASSERT_EQ(main.size(), 16u);
    for (size_t i = 0; i < main.size(); ++i) {
        const size_t meshIndex = i < 2 ? i : i + 1;
        EXPECT_EQ(main[i].submitter, model.meshes[meshIndex].Get());
        EXPECT_EQ(main[i].sortKey >> 56, 2u) << "marker bit 57";
        // The first batch's layer 1 times 16, and the list position up to 15.
        EXPECT_EQ((main[i].sortKey >> 16) & 0xFF, 16u | std::min<size_t>(meshIndex, 15)) << meshIndex;
    }
    EXPECT_EQ((probe.queue.Get(2, 2).entries[0].sortKey >> 16) & 0xFF, 1u) << "the depth pass's layer";
    // The depth pass's program, alpha-tested as the whole model is, links.
    for (int i = 0; i < 3 && !model.meshes[0]->drawState.requests[2].Prepared(); ++i) {
        ProgramRequest::FinishPostLinks();
        probe.Submit(model, renderer_->features);
    }
    EXPECT_TRUE(model.meshes[0]->drawState.requests[2].Prepared());
    EXPECT_TRUE(model.meshes[0]->drawState.requests[2].effective.Has(56));

    // Fading meshes are sorted on their own: the opaque sub-list, by program.
    model.lighting.fade = 0.0f;
    probe.Submit(model, renderer_->features);
    EXPECT_EQ(probe.queue.Get(3, 0).entries.size(), 16u);
    EXPECT_EQ(probe.queue.Get(3, 2).entries.size(), 0u);

    // Without LOD updates the slots stay; otherwise a one-level mesh gets 0.
    for (int32_t& slot : model.meshes[0]->lodSlots) slot = 3;
    renderer_->features.Enable(77);
    probe.Submit(model, renderer_->features);
    EXPECT_EQ(model.meshes[0]->lodSlots[0], 3);
    EXPECT_EQ(static_cast<ModelDrawItem*>(probe.queue.Get(3, 0).entries[0].item)->lod, 3);
    renderer_->features.Disable(77);
    probe.Submit(model, renderer_->features);
    EXPECT_EQ(model.meshes[0]->lodSlots[0], 0);
    probe.queue.Clear();
}

// The channel swizzle follows the atlas the mesh samples: on for an ETC2
// atlas, off for an RGBA8 one, while the feature set keeps it off.
TEST_F(ModelDrawGlTest, ATexturedMeshAsksForTheSwizzleOnlyOverAnEtcAtlas) {
    Model& model = *model_;
    ModelMesh& mesh = *model.meshes[0];
    mesh.drawState.passMask = 0x1F;
    mesh.drawState.requests[3].requested = FeatureBitsFromIndices({49, 51, 53, 58, 59, 65, 67});
    renderer_->features.Disable(59);
    QueueProbe probe(*renderer_, {&passes_->mainColour});
    probe.list.camera = Camera();
    for (uint32_t flags : {TextureFlags::Etc2, TextureFlags::Bc3}) {
        SharedRef<TextureSet> set = MakeShared<TextureSet>();
        set->atlas = MakeShared<TextureAtlas>(AtlasParameters{}, 0, 0, nullptr, true);
        set->atlas->flags = flags;
        mesh.drawState.materialEntry = set;
        probe.Submit(model, renderer_->features);
        const ShaderFeatureBits& key = mesh.drawState.requests[3].effective;
        EXPECT_TRUE(key.Has(53)) << flags;
        EXPECT_EQ(key.Has(59), flags == TextureFlags::Etc2) << flags;
    }
    mesh.drawState.materialEntry = SharedRef<TextureSet>();
    probe.Submit(model, renderer_->features);
    EXPECT_FALSE(mesh.drawState.requests[3].effective.Has(59)) << "no texture set";
    probe.queue.Clear();
}

TEST_F(ModelDrawGlTest, QueuesBillboardsForTheDepthAndColourPasses) {
    Model& model = *model_;
    model.meshes.Clear();
    struct Case {
        const AlphaMode* mode;
        size_t depthEntries;
        int32_t colourSubList;
    };
    for (const Case& c :
         {Case{&AlphaMode::Opaque, 1, 0}, Case{&AlphaMode::Cutout, 0, 0}, Case{&AlphaMode::Blend, 0, 2}}) {
        model.billboards.Clear();
        model.billboards.PushBack(MakePooled<BillboardMeshPool>(&model, uint16_t{1}));
        BillboardMesh& billboard = *model.billboards[0];
        billboard.drawState.passMask = 0x1F;
        billboard.drawState.alphaMode = c.mode;
        const float lo[3] = {-10, -10, -10}, hi[3] = {10, 10, 10};
        BoundingBox::ExtendByPoint(billboard.Geometry().bounds, lo);
        BoundingBox::ExtendByPoint(billboard.Geometry().bounds, hi);
        QueueProbe probe(*renderer_, {&passes_->reflection, &passes_->depthNormal, &passes_->mainColour});
        probe.list.camera = Camera();
        probe.Submit(model, renderer_->features);
        EXPECT_EQ(probe.queue.Get(2, 0).entries.size(), c.depthEntries) << c.mode->value;
        ASSERT_EQ(probe.queue.Get(3, c.colourSubList).entries.size(), 1u) << c.mode->value;
        EXPECT_EQ(probe.queue.Get(3, c.colourSubList).entries[0].submitter, &billboard);
        EXPECT_EQ(probe.Total(), c.depthEntries + 1) << "nothing for the reflection pass";
        probe.queue.Clear();
    }
}

// A model file of billboard groups only, one quad a group: {x, y, z, width,
// height, colour, alpha}.
struct QuadSpec {
    float x, y, z, width, height;
    uint16_t colour;
    uint8_t alpha;
};
ByteBuffer BillboardFile(std::initializer_list<QuadSpec> quads) {
    FileBytes f;
    f.U8(0), f.U8(0), f.U8(0);
    f.U16(0);  // meshes
    f.U8(static_cast<uint32_t>(quads.size()));
    f.U8(0), f.U8(0);
    auto f32 = [&f](float v) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        f.U32(bits);
    };
    for (const QuadSpec& q : quads) {
        f.U8(1);   // sort layer
        f.U16(0);  // no material
        f.U16(0);
        f.U16(1);  // quads
        f32(q.x), f32(q.y), f32(q.z), f32(q.width), f32(q.height);
        f.U16(q.colour);
        f.U8(q.alpha);
        f.U16(0xFFFF), f.U16(0xFFFF), f.U16(0xFFFF);
        f.U8(0);
    }
    ByteBuffer bytes(f.bytes.size());
    std::memcpy(bytes.Data(), f.bytes.data(), f.bytes.size());
    return bytes;
}

// The matrix turning by `radians` about y, placed at z.
Matrix4 TurnedAbout(float radians, float z) {
    Matrix4 m = Matrix4::Identity;
    m.m[0] = std::cos(radians), m.m[2] = -std::sin(radians);
    m.m[8] = std::sin(radians), m.m[10] = std::cos(radians);
    m.m[14] = z;
    return m;
}

TEST_F(ModelDrawGlTest, DrawsBillboardsAsQuadsFacingTheCamera) {
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    ModelVertexLayouts::Use(*renderer_);
    // A red quad and a see-through blue one beside it.
    auto built = std::make_unique<Model>();
    ByteBuffer pair =
        BillboardFile({{-300, 0, 0, 300, 225, 0x03C0, 255}, {300, 100, 0, 150, 250, 0xAFC0, 128}});
    ASSERT_TRUE(built->Build(*renderer_, pair));
    ASSERT_EQ(built->State(), kModelReady);
    ASSERT_EQ(built->billboards.Size(), 2u);
    built->matrixA = TurnedAbout(0.0f, 1200.0f);
    ModelDrawable drawable(*built);
    const Rgba8Image image = Draw(drawable);
    ASSERT_TRUE(built->billboards[0]->drawState.requests[3].Prepared());
    EXPECT_LE(AgainstGolden("draw_billboards.png", image, true), kAllowed);
    // The see-through quad lets the clear colour through.
    const std::array<uint8_t, 3> red = At(image, 52, 48), blue = At(image, 76, 44);
    EXPECT_GT(red[0], 150);
    EXPECT_LT(red[2], 60);
    EXPECT_GT(blue[2], 60);
    EXPECT_LT(blue[2], 200) << "half of the blue quad's colour over the clear colour";

    // Turned any way about its centre, a quad shows the same 24 x 18 pixels.
    auto single = std::make_unique<Model>();
    ByteBuffer one = BillboardFile({{0, 0, 0, 300, 225, 0x03C0, 255}});
    ASSERT_TRUE(single->Build(*renderer_, one));
    ModelDrawable alone(*single);
    for (float turn : {0.0f, 1.0471976f, 1.5707964f, 2.6f}) {
        single->matrixA = TurnedAbout(turn, 1200.0f);
        const int64_t covered = Covered(Draw(alone));
        EXPECT_NEAR(static_cast<double>(covered), 24.0 * 18.0, 40.0) << "turned " << turn;
    }
    // A model faded half out draws its quads at half their alpha.
    single->matrixA = TurnedAbout(0.0f, 1200.0f);
    const std::array<uint8_t, 3> whole = At(Draw(alone), 64, 48);
    single->lighting.fade = 0.5f;
    const std::array<uint8_t, 3> faded = At(Draw(alone), 64, 48);
    EXPECT_LT(faded[0], whole[0] - 40) << int(whole[0]) << " -> " << int(faded[0]);
    ModelVertexLayouts::Forget(*renderer_);
}

// A billboard of two quads whose batches came from two source models, as a
// merge leaves them: a visibility list hiding a model leaves its quad out of
// the one multi-draw, and no list draws the whole billboard.
TEST_F(ModelDrawGlTest, LeavesOutTheBillboardPartsOfHiddenSourceModels) {
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    ModelVertexLayouts::Use(*renderer_);
    const kx9peer::Bytes file = gamedata::EncodeModelFile(
        gamedata::ReadModelSource("billboard material=-1 layer=1\n"
                                  "quad -300 0 0 300 225 colour=0x03C0 alpha=255\n"
                                  "quad 300 0 0 300 225 colour=0x03C0 alpha=255\n"));
    ByteBuffer bytes(file.size());
    std::memcpy(bytes.Data(), file.data(), file.size());
    auto built = std::make_unique<Model>();
    ASSERT_TRUE(built->Build(*renderer_, bytes));
    ASSERT_EQ(built->billboards.Size(), 1u);
    BillboardMesh& billboard = *built->billboards[0];
    ASSERT_EQ(billboard.drawBatches.Size(), 1u);
    ASSERT_EQ(billboard.Geometry().indexBuffer.indexCount, 12u);
    DrawBatch second = billboard.drawBatches[0];
    billboard.drawBatches[0].modelId = 7;
    billboard.drawBatches[0].lods[0] = {0, 6};
    second.modelId = 9;
    second.lods[0] = {6, 12};
    billboard.drawBatches.PushBack(second);
    built->matrixA = TurnedAbout(0.0f, 1200.0f);
    ModelDrawable drawable(*built);
    // Covered pixels left and right of the view's middle.
    const auto sides = [](const Rgba8Image& image) {
        Rgba8Image left = image, right = image;
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                Rgba8Image& blank = x < kWidth / 2 ? right : left;
                uint8_t* p = blank.pixels.data() + (size_t(y) * kWidth + size_t(x)) * 4;
                p[0] = 26, p[2] = 38;
            }
        return std::pair<int64_t, int64_t>{Covered(left), Covered(right)};
    };
    const auto [left, right] = sides(Draw(drawable));
    ASSERT_GT(left, 200);
    ASSERT_GT(right, 200);
    struct Case {
        const char* what;
        std::vector<PartVisibility> list;
        bool leftShown, rightShown;
    };
    const Case cases[] = {
        {"the first model hidden", {{7, 1}, {9, 0}}, false, true},
        {"the second model hidden", {{9, 1}}, true, false},
        {"both hidden", {{7, 1}, {9, 1}}, false, false},
        {"neither hidden", {{7, 0}, {8, 1}}, true, true},
    };
    for (const Case& c : cases) {
        drawable.visibility = {c.list.data(), c.list.size()};
        const auto [l, r] = sides(Draw(drawable));
        EXPECT_EQ(l, c.leftShown ? left : 0) << c.what;
        EXPECT_EQ(r, c.rightShown ? right : 0) << c.what;
    }
    ModelVertexLayouts::Forget(*renderer_);
}

// One quad in label-B group 1 whose size follows label 5, as the model
// builder writes it.
const char* kSizedBillboard =
    "billboard material=-1 layer=1\n"
    "quad 0 0 0 150 150 colour=0x03C0 alpha=255 b=1 c=5 p=0\n";

// A billboard's size animates through its size label: the model's animation
// update samples the label's scale into the pose, and the quad drawn at the
// blend's midpoint between scales 1 and 3 covers four times the pixels it
// covers at rest and at the first frame.
TEST_F(ModelDrawGlTest, DrawsABillboardAtItsAnimatedSize) {
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    ModelVertexLayouts::Use(*renderer_);
    renderer_->features.Enable(61);
    renderer_->features.Enable(62);
    const kx9peer::Bytes file = gamedata::EncodeModelFile(gamedata::ReadModelSource(kSizedBillboard));
    ByteBuffer bytes(file.size());
    std::memcpy(bytes.Data(), file.data(), file.size());
    auto built = std::make_unique<Model>();
    ASSERT_TRUE(built->Build(*renderer_, bytes));
    ASSERT_EQ(built->State(), kModelReady);
    ASSERT_EQ(built->billboards.Size(), 1u);
    built->matrixA = TurnedAbout(0.0f, 1200.0f);
    ModelDrawable drawable(*built);
    const int64_t rest = Covered(Draw(drawable));
    EXPECT_TRUE(built->billboards[0]->drawState.requests[3].effective.Has(62)) << "drawn with its labels";
    // 150 x 150 at 1200 units: some 12 x 12 pixels.
    EXPECT_NEAR(static_cast<double>(rest), 144.0, 30.0);

    AnimationState state;
    auto base = testing::MakeBase({kTransformTextureScale}, {{5}});
    const SharedRef<PoseFrame> first =
        testing::Bake(testing::MakeFrame(base, {testing::Entry(0, Vec3f{1, 1, 1})}), 10);
    const SharedRef<PoseFrame> second =
        testing::Bake(testing::MakeFrame(base, {testing::Entry(0, Vec3f{3, 3, 1})}), 20);
    built->AttachAnimationState(&state);
    struct Step {
        const char* what;
        int32_t tick;
        double area;  // over the rest size
    };
    const Step steps[] = {{"at the first frame", 0, 1.0}, {"halfway to the second", 5, 4.0}};
    uint32_t stamp = 1;
    for (const Step& step : steps) {
        state.SetLayer(step.tick, 0, 20, first, second, false, 2, 0, {}, false);
        built->UpdateAnimation(stamp++, 0);
        const int64_t covered = Covered(Draw(drawable));
        EXPECT_NEAR(static_cast<double>(covered) / static_cast<double>(rest), step.area, step.area * 0.2)
            << step.what << ": " << covered << " pixels against " << rest;
    }
    // The same stamp samples nothing new: the pose stays as it was.
    state.SetLayer(0, 0, 20, first, second, false, 2, 0, {}, false);
    built->UpdateAnimation(stamp - 1, 0);
    EXPECT_NEAR(static_cast<double>(Covered(Draw(drawable))) / static_cast<double>(rest), 4.0, 0.8);
    built->ReleaseAnimationState();
    ModelVertexLayouts::Forget(*renderer_);
}

// The covered pixels' box: {width, height}.
std::array<int, 2> CoveredExtent(const Rgba8Image& image) {
    int minX = kWidth, maxX = -1, minY = kHeight, maxY = -1;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            const uint8_t* p = image.pixels.data() + (size_t(y) * kWidth + size_t(x)) * 4;
            if (std::abs(int(p[0]) - 26) <= 3 && std::abs(int(p[2]) - 38) <= 3) continue;
            minX = std::min(minX, x), maxX = std::max(maxX, x);
            minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
    return {maxX - minX + 1, maxY - minY + 1};
}

// A billboard turns by the rotation of its size label's texture entry: a
// quad four times as wide as high stands on end at a quarter turn, and a
// square an eighth turned spans its diagonal, while the area stays.
TEST_F(ModelDrawGlTest, TurnsABillboardByItsAnimatedRotation) {
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    ModelVertexLayouts::Use(*renderer_);
    renderer_->features.Enable(61);
    renderer_->features.Enable(62);
    struct Case {
        const char* what;
        const char* source;
        float turn;
        double widthOverHeight;  // of the covered box
        double widthOverRest;
    };
    const Case cases[] = {
        {"a wide quad at rest", "quad 0 0 0 600 150 colour=0x03C0 alpha=255 b=1 c=5 p=0\n", 0.0f, 4.0, 1.0},
        {"a wide quad a quarter turned", "quad 0 0 0 600 150 colour=0x03C0 alpha=255 b=1 c=5 p=0\n",
         1.5707964f, 0.25, 0.25},
        {"a square an eighth turned", "quad 0 0 0 400 400 colour=0x03C0 alpha=255 b=1 c=5 p=0\n", 0.7853982f,
         1.0, 1.4142136},
    };
    auto base = testing::MakeBase({kTransformTextureRotate}, {{5}});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const kx9peer::Bytes file = gamedata::EncodeModelFile(
            gamedata::ReadModelSource(std::string("billboard material=-1 layer=1\n") + c.source));
        ByteBuffer bytes(file.size());
        std::memcpy(bytes.Data(), file.data(), file.size());
        auto built = std::make_unique<Model>();
        ASSERT_TRUE(built->Build(*renderer_, bytes));
        built->matrixA = TurnedAbout(0.0f, 1200.0f);
        ModelDrawable drawable(*built);
        const Rgba8Image still = Draw(drawable);
        const std::array<int, 2> rest = CoveredExtent(still);

        AnimationState state;
        const SharedRef<PoseFrame> turned =
            testing::Bake(testing::MakeFrame(base, {testing::Entry(0, Vec3f{c.turn, 0, 0})}), 10);
        built->AttachAnimationState(&state);
        state.SetLayer(0, 0, 10, turned, {}, false, 2, 0, {}, false);
        built->UpdateAnimation(1, 0);
        const Rgba8Image image = Draw(drawable);
        const std::array<int, 2> box = CoveredExtent(image);
        EXPECT_NEAR(double(box[0]) / double(box[1]), c.widthOverHeight, c.widthOverHeight * 0.2)
            << box[0] << " x " << box[1] << " pixels, at rest " << rest[0] << " x " << rest[1];
        EXPECT_NEAR(double(box[0]) / double(rest[0]), c.widthOverRest, c.widthOverRest * 0.15);
        EXPECT_NEAR(double(Covered(image)) / double(Covered(still)), 1.0, 0.15) << "the area stays";
        built->ReleaseAnimationState();
    }
    ModelVertexLayouts::Forget(*renderer_);
}

// The default sparkle (model 7) turns as its frame set 7 says, a sixth of
// a turn a frame: the box of its big square, w (|cos| + |sin|) of the turn
// across, grows from frame 0 to an eighth of a turn between frames 1 and 2,
// and the last frame holds its quarter turn, where a square looks as at
// rest, rather than blending back toward frame 0.
TEST_F(ModelDrawGlTest, TurnsTheDefaultSparkleByItsFrames) {
    renderer_->worldLayouts = WorldVertexLayouts::Build();
    ModelVertexLayouts::Use(*renderer_);
    renderer_->features.Enable(61);
    renderer_->features.Enable(62);
    const std::map<uint32_t, kx9peer::Bytes> models = gamedata::ReadModelFiles(gamedata::kDefaultDataDir);
    ASSERT_TRUE(models.count(7));
    ByteBuffer bytes(models.at(7).size());
    std::memcpy(bytes.Data(), models.at(7).data(), models.at(7).size());
    auto built = std::make_unique<Model>();
    ASSERT_TRUE(built->Build(*renderer_, bytes));
    ASSERT_EQ(built->billboards.Size(), 1u);
    // Close, the big square's middle at the view's centre.
    Matrix4 close = TurnedAbout(0.0f, 60.0f);
    close.m[13] = -120.0f;
    built->matrixA = close;
    ModelDrawable drawable(*built);

    const gamedata::AnimationFiles anims = gamedata::ReadAnimationFiles(gamedata::kDefaultDataDir);
    ASSERT_TRUE(anims.bases.count(5));
    ASSERT_TRUE(anims.frameSets.count(7));
    SharedRef<FrameBase> base = MakeShared<FrameBase>();
    testing::Bytes baseFile;
    baseFile.b = anims.bases.at(5);
    ByteBuffer baseBytes = baseFile.Buffer();
    FrameBase::Decode(*base, 5, baseBytes);
    std::vector<SharedRef<PoseFrame>> frames;
    for (const auto& [id, file] : anims.frameSets.at(7)) {
        testing::Bytes f;
        f.b = file;
        ByteBuffer b = f.Buffer();
        SharedRef<AnimationFrame> frame = MakeShared<AnimationFrame>();
        AnimationFrame::Decode(*frame, base, b);
        frames.push_back(testing::Bake(frame, 20 * static_cast<int32_t>(id + 1)));
    }
    ASSERT_EQ(frames.size(), 4u);

    const std::array<int, 2> rest = CoveredExtent(Draw(drawable));
    ASSERT_GT(rest[0], 10) << "the sparkle is too small to measure";
    AnimationState state;
    built->AttachAnimationState(&state);
    struct Step {
        const char* what;
        size_t current;
        int32_t tick;
        double across;  // the box's width over the rest width
    };
    const Step steps[] = {
        {"at frame 0", 0, 0, 1.0},
        {"halfway to frame 1, a twelfth of a turn", 0, 10, 1.2247449},
        {"at frame 1, a sixth", 1, 20, 1.3660254},
        {"halfway to frame 2, an eighth", 1, 30, 1.4142136},
        {"halfway through the held last frame, a quarter", 3, 70, 1.0},
    };
    uint32_t stamp = 1;
    for (const Step& step : steps) {
        const int32_t start = 20 * static_cast<int32_t>(step.current);
        state.SetLayer(step.tick, start, 80, frames[step.current], frames[(step.current + 1) % 4], false, 2,
                       0, {}, false);
        built->UpdateAnimation(stamp++, 0);
        const std::array<int, 2> box = CoveredExtent(Draw(drawable));
        EXPECT_NEAR(double(box[0]) / double(rest[0]), step.across, 0.05)
            << step.what << ": " << box[0] << " pixels across, at rest " << rest[0];
    }
    built->ReleaseAnimationState();
    ModelVertexLayouts::Forget(*renderer_);
}

TEST_F(ModelDrawGlTest, DrawsSkyModelsAndTheirCrossFade) {
    // The box seen from inside as an ordinary model, for the colour it has
    // at the middle.
    model_ = std::make_unique<Model>();
    BuildModelInto(*model_, 2.0f, nullptr, false);
    ModelDrawable drawable(*model_);
    const std::array<uint8_t, 3> plain = At(Draw(drawable), kWidth / 2, kHeight / 2);

    renderer_->features.Enable(25);
    SkyboxDrawable sky;
    SharedRef<Model> box = MakeShared<Model>();
    BuildModelInto(*box, 2.0f, nullptr, false);
    SharedRef<Model> white = MakeShared<Model>();
    const uint8_t whiteColour[4] = {250, 250, 250, 255};
    BuildModelInto(*white, 2.0f, whiteColour, false);
    auto a = MakeShared<ModelSkyModel>(box);
    ASSERT_EQ(a->meshKeys, std::vector<int32_t>{1});
    sky.SetModel(a, 0, 0);
    view_->AddDrawable(&sky);
    world_view_gl::TestScene scene = EmptyScene();
    const ViewProjection camera = Camera();
    auto frame = [&] {
        for (int i = 0; i < 4; ++i) {
            renderer_->features.HandlerAs<ViewTransforms>(65).Set(camera);
            view_->Render(target_.Get(), scene, 0, -1, renderer_->features, camera, viewport_,
                          kWorldViewMain);
            ProgramRequest::FinishPostLinks();
        }
        BindRenderTarget(*context_, target_.Get());
        std::array<uint8_t, 4> p{};
        glReadPixels(kWidth / 2, kHeight / 2 - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    };
    const std::array<uint8_t, 4> alone = frame();
    ASSERT_TRUE(a->model->meshes[0]->drawState.requests[3].Prepared());
    EXPECT_TRUE(a->model->meshes[0]->drawState.requests[3].requested.Has(71)) << "pushed to the far plane";
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(alone[c], plain[c], 3) << "channel " << c;

    // Halfway through a fade to an all-white box: B over A over the clear colour.
    auto b = MakeShared<ModelSkyModel>(white);
    const uint64_t now = FrameClock::Instance().currentMs + 100000;
    FrameClock::Instance().currentMs = now;
    sky.SetModel(b, 1000, now - 500);
    ASSERT_EQ(sky.modelA.Get(), a.Get());
    const std::array<uint8_t, 4> mixed = frame();
    const float clear[3] = {26, 26, 38};
    for (int c = 0; c < 3; ++c) {
        const float expected = 0.5f * 250.0f + 0.25f * float(plain[c]) + 0.25f * clear[c];
        EXPECT_NEAR(mixed[c], expected, 4) << "channel " << c;
    }
    view_->RemoveDrawable(&sky);
}

// The light the model program gives a face, worked out on the CPU: the
// ambient colour (or the irradiance of the face's normal) plus the sun on it.
struct FaceLight {
    const float* irradiance = nullptr;  // 7 x 4, or none
    float ambient[3];
    float sun[3];
    float toSun[3];

    std::array<int, 3> Of(const uint8_t albedo[3], const float n[3]) const {
        float light[3];
        const float lambert = std::max(0.0f, n[0] * toSun[0] + n[1] * toSun[1] + n[2] * toSun[2]);
        for (int c = 0; c < 3; ++c) {
            float a = ambient[c];
            if (irradiance != nullptr) {
                const float* l = irradiance + c * 4;
                const float* q = irradiance + (3 + c) * 4;
                a = l[0] * n[0] + l[1] * n[1] + l[2] * n[2] + l[3] + q[0] * n[0] * n[1] + q[1] * n[1] * n[2] +
                    q[2] * n[2] * n[2] + q[3] * n[2] * n[0] +
                    irradiance[24 + c] * (n[0] * n[0] - n[1] * n[1]);
                a = std::max(a, 0.0f);
            }
            light[c] = a + sun[c] * lambert;
        }
        std::array<int, 3> out{};
        for (int c = 0; c < 3; ++c)
            out[c] = static_cast<int>(std::lround(std::min(1.0f, albedo[c] / 255.0f * light[c]) * 255.0f));
        return out;
    }
};

TEST_F(ModelDrawGlTest, LightsEachFaceByTheSunAndTheIrradianceOfItsNormal) {
    model_ = std::make_unique<Model>();
    BuildModelInto(*model_, 2.0f, nullptr);
    ModelDrawable drawable(*model_);
    ModelMesh& mesh = *model_->meshes[0];
    renderer_->features.Enable(27);
    mesh.drawState.requests[3].requested.Set(27);
    Sunlight& sunlight = renderer_->features.HandlerAs<Sunlight>(27);
    // The light falls down and away from the camera, a little from the left.
    const Vec3f falls{0.3f, -0.8f, 0.52f};
    const Vec3f ambient{0.25f, 0.3f, 0.35f};
    SunlightOverride still(&sunlight, falls, Vec3f{0.9f, 0.8f, 0.6f}, Vec3f{0, 0, 0}, &ambient);
    FaceLight light;
    for (int c = 0; c < 3; ++c) {
        light.ambient[c] = sunlight.data.ambientColour[c];
        light.sun[c] = sunlight.data.sunColour[c];
        light.toSun[c] = sunlight.data.invSunDirection[c];
    }
    // The faces the camera sees, each by its colour, normal and the pixel
    // its centre lands on.
    struct Face {
        float n[3];
        uint8_t albedo[3];
    };
    const Face faces[] = {{{1, 0, 0}, {220, 40, 40}},    {{0, 1, 0}, {40, 200, 60}},
                          {{0, 0, 1}, {50, 70, 230}},    {{-1, 0, 0}, {120, 120, 120}},
                          {{0, -1, 0}, {120, 120, 120}}, {{0, 0, -1}, {120, 120, 120}}};
    const Matrix4& m = model_->matrixA;
    const Matrix4& vp = Camera().viewProjection;
    auto check = [&](const Rgba8Image& image, const char* what) {
        int seen = 0;
        for (const Face& f : faces) {
            float n[3], centre[3];
            for (int r = 0; r < 3; ++r) {
                n[r] = m.m[r] * f.n[0] + m.m[4 + r] * f.n[1] + m.m[8 + r] * f.n[2];
                centre[r] = m.m[12 + r] + 500.0f * n[r];
            }
            if (n[2] > -0.2f) continue;  // turned away, or seen too flat to hit
            ++seen;
            float clip[4];
            for (int r = 0; r < 4; ++r)
                clip[r] =
                    vp.m[r] * centre[0] + vp.m[4 + r] * centre[1] + vp.m[8 + r] * centre[2] + vp.m[12 + r];
            const int x = static_cast<int>((clip[0] / clip[3] + 1.0f) * 0.5f * float(kWidth));
            const int y = static_cast<int>((1.0f - (clip[1] / clip[3] + 1.0f) * 0.5f) * float(kHeight));
            const std::array<uint8_t, 3> got = At(image, x, y);
            const std::array<int, 3> want = light.Of(f.albedo, n);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(int(got[c]), want[c], 2)
                    << what << ": face (" << f.n[0] << ", " << f.n[1] << ", " << f.n[2] << ") channel " << c
                    << " at " << x << ", " << y;
        }
        EXPECT_EQ(seen, 3) << what;
    };
    check(Draw(drawable), "sun and ambient");
    ASSERT_TRUE(mesh.drawState.requests[3].effective.Has(27));

    // The irradiance takes the ambient colour's place: the built-in light,
    // bluer from above than from the side.
    renderer_->features.Enable(19);
    mesh.drawState.requests[3].requested.Set(19);
    light.irradiance = model_->lighting.irradiance.coefficients[0].v;
    check(Draw(drawable), "sun and irradiance");
    ASSERT_TRUE(mesh.drawState.requests[3].effective.Has(19));
}

// The world's answer for one square: every tile names light 1, on every
// level or, with `onlyLevel`, on that level's block of the map alone.
class OneLightEverywhere final : public PointLightLookup {
public:
    explicit OneLightEverywhere(Renderer& renderer, int onlyLevel = -1)
        : binding(&renderer, &renderer.unitPool) {
        std::vector<uint8_t> texels(256 * 128 * 4, 0);
        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 256; ++x) {
                const bool inBlock = x / 64 == (onlyLevel & 1) && y / 64 == (onlyLevel >> 1);
                if (onlyLevel < 0 || inBlock) texels[(size_t(y) * 256 + size_t(x)) * 4] = 1;
            }
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 256, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glBindTexture(GL_TEXTURE_2D, 0);
        binding.indicesMap = BoundTexture{texture, GL_TEXTURE_2D};
        const float limits[4] = {-4096.0f, -4096.0f, 4096.0f, 4096.0f};
        std::memcpy(binding.ownLimits, limits, sizeof limits);
        binding.lightData = light;
        binding.lightDataCount = 8;
    }
    ~OneLightEverywhere() override { glDeleteTextures(1, &texture); }
    PointLightBinding* PointLightsAt(const float position[3]) override {
        asked = Vec3f{position[0], position[1], position[2]};
        return &binding;
    }

    PointLightBinding binding;
    GLuint texture = 0;
    // Between the camera and the box, a little up: position, radius, colour, intensity.
    float light[8] = {0.0f, 200.0f, 900.0f, 2500.0f, 1.0f, 0.6f, 0.3f, 1.0f};
    Vec3f asked{};
};

TEST_F(ModelDrawGlTest, AddsThePointLightsOfTheSquareAtTheModel) {
    model_ = std::make_unique<Model>();
    BuildModelInto(*model_, 2.0f, nullptr);
    ModelDrawable drawable(*model_);
    ModelMesh& mesh = *model_->meshes[0];
    for (int bit : {24, 27}) {
        renderer_->features.Enable(bit);
        mesh.drawState.requests[3].requested.Set(bit);
    }
    Sunlight& sunlight = renderer_->features.HandlerAs<Sunlight>(27);
    const Vec3f ambient{0.2f, 0.2f, 0.2f};
    SunlightOverride still(&sunlight, Vec3f{0.0f, -1.0f, 0.0f}, Vec3f{0, 0, 0}, Vec3f{0, 0, 0}, &ambient);
    const Rgba8Image unlit = Draw(drawable);
    EXPECT_FALSE(mesh.drawState.requests[3].effective.Has(24)) << "no lookup, no point lights";

    OneLightEverywhere lights(*renderer_);
    PointLightLookup::SetCurrent(&lights);
    const Rgba8Image lit = Draw(drawable);
    PointLightLookup::SetCurrent(nullptr);
    EXPECT_TRUE(mesh.drawState.requests[3].effective.Has(24));
    EXPECT_FLOAT_EQ(lights.asked.z, 1800.0f) << "looked up at the model's position";
    // An unset footprint keeps the square's own limits.
    EXPECT_FLOAT_EQ(lights.binding.clampLimits[0], -4096.0f);

    // Each face the camera sees: the ambient share plus the light's, worked
    // out on the CPU at the face's centre.
    struct Face {
        float n[3];
        uint8_t albedo[3];
    };
    const Face faces[] = {{{1, 0, 0}, {220, 40, 40}},    {{0, 1, 0}, {40, 200, 60}},
                          {{0, 0, 1}, {50, 70, 230}},    {{-1, 0, 0}, {120, 120, 120}},
                          {{0, -1, 0}, {120, 120, 120}}, {{0, 0, -1}, {120, 120, 120}}};
    const Matrix4& m = model_->matrixA;
    const Matrix4& vp = Camera().viewProjection;
    int seen = 0;
    for (const Face& f : faces) {
        float n[3], centre[3];
        for (int r = 0; r < 3; ++r) {
            n[r] = m.m[r] * f.n[0] + m.m[4 + r] * f.n[1] + m.m[8 + r] * f.n[2];
            centre[r] = m.m[12 + r] + 500.0f * n[r];
        }
        if (n[2] > -0.2f) continue;
        ++seen;
        float clip[4];
        for (int r = 0; r < 4; ++r)
            clip[r] = vp.m[r] * centre[0] + vp.m[4 + r] * centre[1] + vp.m[8 + r] * centre[2] + vp.m[12 + r];
        const int x = static_cast<int>((clip[0] / clip[3] + 1.0f) * 0.5f * float(kWidth));
        const int y = static_cast<int>((1.0f - (clip[1] / clip[3] + 1.0f) * 0.5f) * float(kHeight));
        float toLight[3];
        for (int r = 0; r < 3; ++r) toLight[r] = lights.light[r] - centre[r];
        const float d =
            std::sqrt(toLight[0] * toLight[0] + toLight[1] * toLight[1] + toLight[2] * toLight[2]);
        const float falloff = std::clamp(1.0f - d / lights.light[3], 0.0f, 1.0f);
        const float lambert = std::max(0.0f, (n[0] * toLight[0] + n[1] * toLight[1] + n[2] * toLight[2]) / d);
        const std::array<uint8_t, 3> before = At(unlit, x, y), after = At(lit, x, y);
        for (int c = 0; c < 3; ++c) {
            const float albedo = f.albedo[c] / 255.0f;
            const float want =
                std::min(1.0f, albedo * (0.2f + lights.light[4 + c] * falloff * falloff * lambert));
            EXPECT_NEAR(int(before[c]), std::lround(albedo * 0.2f * 255.0f), 2) << "unlit channel " << c;
            EXPECT_NEAR(int(after[c]), std::lround(want * 255.0f), 2)
                << "face (" << f.n[0] << ", " << f.n[1] << ", " << f.n[2] << ") channel " << c;
        }
    }
    EXPECT_EQ(seen, 3);
}

// A model takes the lights of the level it stands on: the map's other
// levels name no light over it.
TEST_F(ModelDrawGlTest, TakesThePointLightsOfTheLevelItStandsOn) {
    model_ = std::make_unique<Model>();
    BuildModelInto(*model_, 2.0f, nullptr);
    ModelDrawable drawable(*model_);
    ModelMesh& mesh = *model_->meshes[0];
    for (int bit : {24, 27}) {
        renderer_->features.Enable(bit);
        mesh.drawState.requests[3].requested.Set(bit);
    }
    Sunlight& sunlight = renderer_->features.HandlerAs<Sunlight>(27);
    const Vec3f ambient{0.2f, 0.2f, 0.2f};
    SunlightOverride still(&sunlight, Vec3f{0.0f, -1.0f, 0.0f}, Vec3f{0, 0, 0}, Vec3f{0, 0, 0}, &ambient);
    const Rgba8Image unlit = Draw(drawable);
    auto differing = [](const Rgba8Image& a, const Rgba8Image& b) {
        int64_t n = 0;
        for (size_t i = 0; i < a.pixels.size(); i += 4)
            for (size_t c = 0; c < 3; ++c)
                if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > 2) {
                    ++n;
                    break;
                }
        return n;
    };
    struct Case {
        int32_t modelLevel;
        int lightsOnLevel;
        bool lit;
    };
    const Case cases[] = {{0, 1, false}, {1, 1, true}, {2, 1, false}, {3, 3, true}, {-1, 0, true}};
    for (const Case& c : cases) {
        OneLightEverywhere lights(*renderer_, c.lightsOnLevel);
        PointLightLookup::SetCurrent(&lights);
        model_->lightLimit = c.modelLevel;
        const Rgba8Image image = Draw(drawable);
        PointLightLookup::SetCurrent(nullptr);
        if (c.lit)
            EXPECT_GT(differing(image, unlit), 100)
                << "a model on level " << c.modelLevel << " is not lit by that level's light";
        else
            EXPECT_EQ(differing(image, unlit), 0)
                << "a model on level " << c.modelLevel << " is lit by level " << c.lightsOnLevel;
    }
}

}  // namespace
}  // namespace kel::test
