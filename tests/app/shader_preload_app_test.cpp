// The shader preload list in the running client: the start-up asks the
// renderer's program cache for the list (the built-in one on a first start,
// written with this build's stamp), the frame step builds one program of it
// per frame, and the renderer's end stores the programs it used, which the
// next start builds again.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "app/app_test_support.h"
#include "app/myr_app.h"
#include "app/windowed_app_fixture.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/frame_step.h"
#include "render/renderer.h"
#include "shader/held_layouts.h"
#include "shader/shader_program_cache.h"

namespace kel {
namespace {

VertexLayout Layout(std::vector<VertexElement> elements) {
    VertexLayout layout;
    layout.SetElements(elements.data(), static_cast<uint32_t>(elements.size()));
    return layout;
}

using test::HeldLayouts;

// The layouts the built-in list names, as the renderer's drawables register them.
void RegisterLayouts(HeldLayouts& held) {
    held.Add(Layout({{0, "aVertexPosition2D", 1, false, 0, 0},
                                   {0, "aVertexColour", 12, true, 10, 0},
                                   {0, "aTextureUV", 1, false, 5, 0},
                                   {0, "aTextureUVAtlasMin", 14, true, 5, 0},
                                   {0, "aTextureUVAtlasExtents", 14, true, 5, 0}}));
    held.Add(
        Layout({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aVertexColour", 12, true, 10, 0}}));
    held.Add(
        Layout({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aTextureUV", 1, false, 5, 0}}));
    held.Add(Layout({{0, "aVertexPosition2D", 1, false, 0, 0},
                                   {0, "aVertexNormal", 2, false, 3, 0},
                                   {0, "aScatteringViewDirection", 2, false, 14, 0}}));
    held.Add(Layout({{0, "aVertexPosition", 2, false, 0, 0},
                                   {0, "aVertexNormal_FogProportion", 3, false, 3, 0},
                                   {0, "aMaterialSettingsSlotXY_MaterialSettingsSlotXY2", 12, false, 14, 0},
                                   {0, "aMaterialSettingsSlotXY3", 18, false, 14, 0},
                                   {0, "aTextureScale", 12, false, 14, 0},
                                   {0, "aVertexColour", 12, true, 10, 0},
                                   {0, "aTextureWeight", 12, false, 14, 0},
                                   {0, "aMaterialProperties", 12, false, 14, 0}}));
}

using ShaderPreloadAppTest = test::DrawingAppFixture;

TEST_F(ShaderPreloadAppTest, TheStartUpPreloadsTheListOneProgramPerFrame) {
    ASSERT_NE(app->render.renderer, nullptr);
    ShaderProgramCache* cache = app->render.renderer->programs.get();
    ASSERT_NE(cache, nullptr);
    EXPECT_TRUE(cache->HasStorage());
    HeldLayouts layouts;
    RegisterLayouts(layouts);
    // The store answers on a later frame.
    for (int frame = 0; frame < 200 && !cache->preload.loaded; ++frame) app->FrameStep(0.016f);
    ASSERT_TRUE(cache->preload.loaded) << "neither the stored nor the built-in list was accepted";
    const size_t entries = cache->preload.entries.Size();
    ASSERT_GT(entries, 0u);
    const int32_t start = cache->nextPreload;
    app->FrameStep(0.016f);
    EXPECT_EQ(cache->nextPreload, start + (start < static_cast<int32_t>(entries) ? 1 : 0));
    for (size_t frame = 0; frame < entries; ++frame) app->FrameStep(0.016f);
    EXPECT_EQ(cache->nextPreload, static_cast<int32_t>(entries));
    EXPECT_EQ(cache->PreloadPercent(), 100);
    EXPECT_EQ(cache->MapSize(), entries);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ShaderPreloadAppTest, TheNextStartBuildsTheProgramsTheLastRunUsed) {
    ShaderProgramCache* cache = app->render.renderer->programs.get();
    ASSERT_NE(cache, nullptr);
    HeldLayouts layouts;
    RegisterLayouts(layouts);
    // A program the built-in list does not hold, used this frame.
    const ShaderFeatureKey key = FeatureBitsFromIndices({66});
    const VertexLayout colour =
        Layout({{0, "aVertexPosition2D", 1, false, 0, 0}, {0, "aVertexColour", 12, true, 10, 0}});
    SharedRef<CachedProgram> used = cache->GetOrCreate(kProgramGuiColour, nullptr, key, colour, 0, -1);
    used->program.lastUsedSeconds = FrameClock::Instance().elapsed;
    app->FrameStep(0.016f);
    // The renderer's end writes the list; the next start reads it back.
    app.reset();
    app = std::make_unique<MyrApp>(nullptr, &threads);
    ASSERT_TRUE(StartApp()) << app->StartupError();
    app->LeaveTickOnlyMode();
    cache = app->render.renderer->programs.get();
    ASSERT_NE(cache, nullptr);
    HeldLayouts again;
    RegisterLayouts(again);
    for (int frame = 0; frame < 200 && !cache->preload.loaded; ++frame) app->FrameStep(0.016f);
    ASSERT_TRUE(cache->preload.loaded);
    bool found = false;
    for (const PreloadListEntry& entry : cache->preload.entries)
        found = found || (entry.kind == kProgramGuiColour && entry.firstKey == key.words[0] &&
                          entry.secondKey == key.words[1] && entry.word == colour.Hash());
    EXPECT_TRUE(found) << "the stored list of the last run was not the one read";
}

}  // namespace
}  // namespace kel
