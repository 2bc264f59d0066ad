// A small world on llvmpipe for the world view's tests: a scene of a sky
// colour, optional skybox references and water surfaces, a camera looking
// straight down, and a GL context with a renderer, its passes and a world
// view drawing into a small target.
#pragma once

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "gl/device/gl_context.h"
#include "gl/gl_test_context.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture_format.h"
#include "render/passes/renderer_passes.h"
#include "render/program_request.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/view_uniform_blocks.h"
#include "render/world_view.h"

namespace kel::test::world_view_gl {

// The 4:3 shape matters: DownCamera divides these two for its x scale, and pixel reads must stay
// inside 128 by 96.
inline constexpr int kWidth = 128;
inline constexpr int kHeight = 96;
inline constexpr float kCentre = 16383.0f;

// The world as the view sees it: a sky colour, optional skybox references, no squares.
class TestScene final : public WorldViewSource {
public:
    // Ignores the frustums and the filter and hands over every entity with a null second member,
    // so no culling happens here. The count is never reset by the scene; a test compares it across
    // frames.
    void GatherEntities(GatheredEntities& out, int32_t, const Frustum&, int32_t, int32_t, const EntityFilter&,
                        const Frustum*) override {
        ++gathers;
        for (RenderEntity* e : entities) out.push_back({e, nullptr});
    }
    bool HasSkyboxReference(int32_t index) const override { return index == 0 && skybox; }
    void SkyColour(float out[4]) const override { std::memcpy(out, sky, sizeof sky); }
    float SkyBrightnessOffset() const override { return offset; }
    float CameraDistanceFactor() const override { return 0.0f; }
    void BaseSquare(int32_t& x, int32_t& z) const override { x = z = 0; }
    // The grid follows `water`: with none it is 0 by 0, and with two columns it is 2 by 1.
    int32_t GridColumns() const override { return static_cast<int32_t>(water.size()); }
    int32_t GridRows() const override { return water.empty() ? 0 : 1; }
    SquareLightView SquareAt(int32_t, int32_t) const override { return {}; }
    std::vector<VisibleLight>* VisibleLights(uint32_t) override { return nullptr; }
    int32_t HighestDrawnLevel() const override { return 3; }
    void* Root() override { return this; }
    // Appends to `out` without clearing it, so surfaces from several squares can gather in one
    // list. The result speaks for this square alone, and the range check must come before the
    // index.
    bool WaterSurfacesAt(int32_t column, int32_t row, std::vector<WaterSurfaceView>& out) override {
        if (row != 0 || column < 0 || column >= GridColumns()) return false;
        const auto& here = water[static_cast<size_t>(column)];
        out.insert(out.end(), here.begin(), here.end());
        return !here.empty();
    }

    // One row of squares; each column holds its squares' water surfaces.
    std::vector<std::vector<WaterSurfaceView>> water;
    bool skybox = false;
    float sky[4] = {0.2f, 0.4f, 0.6f, 1.0f};
    // Added to the colour channels: red 0.2 plus 0.1 is 0.3, which reads back as about 77 of 255.
    float offset = 0.0f;
    std::vector<RenderEntity*> entities;
    int gathers = 0;
};

// A camera 3000 units above the middle of the square, looking straight down.
inline ViewProjection DownCamera(float f = 10000.0f) {
    ViewProjection vp;
    Matrix4 view;
    // The up vector is +z because the view runs along -y; a y up would be parallel to it and leave
    // no sideways axis.
    BuildLookAtMatrix(view, Vec3f{kCentre, 3000, kCentre}, Vec3f{kCentre, 0, kCentre}, Vec3f{0, 0, 1}, 0.0f);
    const float n = 10.0f;
    Matrix4 projection = Matrix4::Zero;
    // With a y scale of 1, the view at depth 3000 reaches 3000 up and down and 3000 / 0.75 = 4000
    // to each side, so a ground patch of half size 4000 fills the picture.
    projection.m[0] = static_cast<float>(kHeight) / static_cast<float>(kWidth);
    projection.m[5] = 1.0f;
    // With w = z, depth n lands on -1 and depth f on +1 after the divide. Moving f changes the
    // depth mapping but not what fits across the picture.
    projection.m[10] = (f + n) / (f - n);
    projection.m[11] = 1.0f;
    projection.m[14] = -2.0f * f * n / (f - n);
    ViewProjection::Set(vp, view, projection);
    return vp;
}

// GoogleTest makes a new fixture for each test, so features and targets start afresh there, but
// they carry over between frames within one test.
class WorldViewGlFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, kWidth, kHeight));
        renderer_ = std::make_unique<Renderer>();
        renderer_->programs = std::make_unique<ShaderProgramCache>();
        // The passes hold raw pointers into the renderer, so it must be made before them and
        // outlive them.
        passes_ = std::make_unique<RendererPasses>(renderer_->targetPool.get(), &renderer_->postChain);
        view_ = std::make_unique<WorldView>(renderer_.get());
        view_->passes = passes_.get();
        target_ = MakeTarget("View", kWidth, kHeight);
        features().Enable(65);
        features().Enable(67);
        viewport_ = Viewport{0, 0, kWidth, kHeight, 0.0f, 1.0f};
    }
    void TearDown() override {
        // Pending links are finished while the programs and the context still exist. After that,
        // users go before what they use: view, passes, targets, renderer, then the context.
        ProgramRequest::FinishPostLinks();
        view_.reset();
        passes_.reset();
        target_.Reset();
        renderer_->gbufferNormalDepth.Reset();
        renderer_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    RenderFeatureSet& features() { return renderer_->features; }

    SharedRef<RenderTarget> MakeTarget(const char* name, uint32_t w, uint32_t h) {
        TextureDesc colour;
        colour.width = w;
        colour.height = h;
        colour.format = TextureFormat::RGBA8;
        // Depth copies the colour description so that both attachments keep the same size.
        TextureDesc depth = colour;
        depth.format = TextureFormat::DEPTH24_STENCIL8;
        SharedRef<RenderTarget> t;
        renderer_->targetPool->Acquire(t, name, GL_TEXTURE_2D, colour, 1, depth, kRenderTargetPersistent);
        return t;
    }

    // Draws one main view (the block takes the camera first).
    void Frame(TestScene& scene, const ViewProjection& camera, uint32_t mode = kWorldViewMain) {
        if (features().Enabled(65)) features().HandlerAs<ViewTransforms>(65).Set(camera);
        view_->Render(target_.Get(), scene, 0, -1, features(), camera, viewport_, mode);
        // Programs asked for in this frame can be ready for a later one, so tests draw several
        // frames before they read pixels.
        ProgramRequest::FinishPostLinks();
    }
    // Draws until the programs are built, at most `frames` times.
    void FramesUntilBuilt(TestScene& scene, const ViewProjection& camera, int frames) {
        // Runs the full count with no early exit, so a recorder of draw calls sees those of every
        // frame.
        for (int i = 0; i < frames; ++i) Frame(scene, camera);
    }

    std::array<uint8_t, 4> Pixel(int x, int y) {
        // A frame may leave another target bound, so this binds the view's own. Rows count from
        // the bottom, as GL has them.
        BindRenderTarget(*context_, target_.Get());
        std::array<uint8_t, 4> p{};
        glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<Renderer> renderer_;
    std::unique_ptr<RendererPasses> passes_;
    std::unique_ptr<WorldView> view_;
    // Frame draws into this and Pixel reads it, so a test may swap in its own target. One built on
    // a test's local texture must be reset before that texture is destroyed.
    SharedRef<RenderTarget> target_;
    Viewport viewport_;
};

}  // namespace kel::test::world_view_gl
