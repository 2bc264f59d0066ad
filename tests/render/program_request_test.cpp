// Program requests on llvmpipe: the cache is asked once per key, a switched
// feature moves the request and back, a failed program is reported once and
// its draws are skipped, and a queued item drawn with a ready program puts
// its colour on screen.
#include "render/program_request.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "asset/texture/texture_atlas.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/gl_test_context.h"
#include "render/draw_execution.h"
#include "render/render_list.h"
#include "render/renderer.h"
#include "render/shader_inputs.h"

namespace kel::test {
namespace {

// Drives ProgramRequest through its frame cycle: SetEffectiveKey works out the key, PreRender
// finds or advances the program for it, and a queued TriangleItem opens a ProgramDrawScope that
// yields the program or null. Some tests let the cache build the program, others plant a record
// built from the texts below, so that success and failure are known beforehand. The outcome is
// read from the cache's size, the count of skipped draws, the log and a pixel of the window. The
// last test leaves the queue out and checks the uniforms and texture bindings of an atlas page.
constexpr const char* kVertex =
    "#version 130\n"
    "in vec2 aVertexPosition2D;\n"
    "void main() { gl_Position = vec4(aVertexPosition2D, 0.0, 1.0); }\n";
constexpr const char* kFragment =
    "#version 130\n"
    "uniform vec4 uColour;\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = uColour; }\n";
// The undeclared name makes the compile fail, and the failure test looks for that same name in the
// log.
constexpr const char* kBrokenFragment =
    "#version 130\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = undefinedThing; }\n";
const char* const kAttributes[] = {"aVertexPosition2D"};

// One full-window triangle in the colour "uColour" of the item's program.
class TriangleItem final : public PooledDrawItem<TriangleItem, 8> {
public:
    // The item borrows all three pointers, so the context, the request and the counter have to
    // outlive its stay in the queue. DrawOnce clears the queue before it returns.
    TriangleItem(GlContext* glContext, const ProgramRequest* programRequest, int* skippedDraws)
        : context(glContext), request(programRequest), skipped(skippedDraws) {}
    void Draw(Renderer&, const RenderList&, int32_t, RenderFeatureSet& features) override {
        // The scope gives null for a request whose program is not ready. The item then counts a
        // skip and touches no GL state.
        ProgramDrawScope scope(*context, *request, features);
        if (scope.Program() == nullptr) {
            ++*skipped;
            return;
        }
        static const UniformName colour("uColour");
        scope.Program()->SetUniform4f(colour, 0.0f, 1.0f, 0.0f, 1.0f);
        // Clockwise, the front face of the pipeline's states.
        const float corners[] = {-1, -1, -1, 3, 3, -1};
        GLuint buffer = 0;
        glGenBuffers(1, &buffer);
        glBindBuffer(GL_ARRAY_BUFFER, buffer);
        glBufferData(GL_ARRAY_BUFFER, sizeof corners, corners, GL_STATIC_DRAW);
        glEnableVertexAttribArray(0);
        glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
        // The corners (-1,-1), (-1,3) and (3,-1) put the long edge on x + y = 2, which passes
        // through the window's corner (1,1). Three vertices therefore cover every pixel, including
        // the one that Pixel reads.
        glDrawArrays(GL_TRIANGLES, 0, 3);
        // The attribute and the buffer binding were set by direct GL calls, so they are undone
        // here rather than left for the next draw.
        glDisableVertexAttribArray(0);
        glBindBuffer(GL_ARRAY_BUFFER, 0);
        glDeleteBuffers(1, &buffer);
    }
    void* GetDrawContext(Renderer&) override { return nullptr; }

    GlContext* context;
    const ProgramRequest* request;
    int* skipped;
};

class ProgramRequestTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(OpenGlTestContext(window_, device_, context_, 32, 32));
        cache_ = std::make_unique<ShaderProgramCache>();
        RenderList::Reset(list_);
        glDisable(GL_DEPTH_TEST);
    }
    void TearDown() override {
        // Order matters: posted post-link tasks are finished while their programs still exist, and
        // the cache goes before the context that its GL programs belong to.
        ProgramRequest::FinishPostLinks();
        cache_.reset();
        if (context_) {
            context_->ReleaseGlObjects();
            context_->ReleasePlatformContext();
        }
        CloseGlTestContext(window_, device_, context_);
    }

    // A record built from the given texts at once, keyed as `request` asks.
    SharedRef<CachedProgram> BuiltRecord(const ProgramRequest& request, const char* fragment) {
        SharedRef<CachedProgram> record = MakeShared<CachedProgram>();
        // PreRender keeps an entry whose key equals the request's effective key. With this key the
        // test's own program stays in place instead of one from the cache.
        record->key = request.effective;
        record->program.CreateFromSource(kVertex, fragment, kAttributes, 1, 0);
        return record;
    }
    // Pushes one triangle, draws the queue's row 3 and clears it.
    void DrawOnce(const ProgramRequest& request) {
        // The item is pushed to row 3 and the draw below covers rows 3 to 3, so exactly this item
        // runs.
        queue_.Push(0, TriangleItem::Make(context_.Get(), &request, &skipped_), nullptr, 3, 3);
        queue_.DrawSubList(renderer_, list_, 3, 3, renderer_.features);
        queue_.Clear();
    }
    std::array<uint8_t, 4> Pixel() const {
        // Zeroed first: a read that fails leaves alpha 0, while both colours the tests expect have
        // alpha 255.
        std::array<uint8_t, 4> p{};
        glReadPixels(16, 16, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        return p;
    }
    void ClearBlack() {
        const float black[4] = {0, 0, 0, 1};
        context_->ClearColour(black);
        // GL applies the depth mask to clears as well, so with writes off the depth clear below
        // would do nothing.
        glDepthMask(GL_TRUE);
        context_->ClearDepthStencil(0, kClearDepth, 1.0f);
    }

    SDL_Window* window_ = nullptr;
    std::unique_ptr<GlDevice> device_;
    SharedRef<GlContext> context_;
    std::unique_ptr<ShaderProgramCache> cache_;
    Renderer renderer_;
    RenderList list_;
    RenderQueue queue_;
    int skipped_ = 0;
};

VertexLayout QuadLayout() {
    const VertexElement elements[] = {{0, "aVertexPosition2D", 1, false, 0, 0},
                                      {0, "aTextureUV", 1, false, 5, 0}};
    VertexLayout layout;
    layout.SetElements(elements, 2);
    return layout;
}

TEST_F(ProgramRequestTest, CacheAskedOncePerKeyAndAFeatureSwitchMovesAndReturns) {
    const VertexLayout layout = QuadLayout();
    ProgramRequest request;
    // Asking for a feature is not enough. The effective key holds 50 only while the renderer has
    // it enabled, so the first key comes out without it.
    request.requested.Set(50);
    request.SetEffectiveKey(renderer_.features);
    for (int i = 0; i < 4; ++i)
        request.PreRender(renderer_.features, *cache_, kProgramTexturedQuad, layout, 3, -1);
    EXPECT_EQ(cache_->MapSize(), 1u);
    // Kept to compare addresses later: switching the feature off again has to lead back to this
    // very record, not to an equal new one.
    const CachedProgram* first = request.entry.Get();
    EXPECT_FALSE(request.entry->key.Has(50));

    renderer_.features.Enable(50);
    request.SetEffectiveKey(renderer_.features);
    request.PreRender(renderer_.features, *cache_, kProgramTexturedQuad, layout, 3, -1);
    EXPECT_EQ(cache_->MapSize(), 2u);
    EXPECT_TRUE(request.effective.Has(50));
    // A key switched after PreRender leaves the request unprepared until the next one.
    renderer_.features.Disable(50);
    request.SetEffectiveKey(renderer_.features);
    EXPECT_FALSE(request.Prepared());

    request.PreRender(renderer_.features, *cache_, kProgramTexturedQuad, layout, 3, -1);
    EXPECT_EQ(cache_->MapSize(), 2u);
    EXPECT_EQ(request.entry.Get(), first);

    // The program becomes usable without any draw waiting for it.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Ends on success, on a failed build, or after 20 seconds, so a broken program does not hold
    // the test up for the whole wait.
    while (!request.Prepared() && !request.entry->Failed() && std::chrono::steady_clock::now() < until) {
        request.PreRender(renderer_.features, *cache_, kProgramTexturedQuad, layout, 3, -1);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(request.Prepared());
}

// The state observer's lambda captures nothing, so it reaches its list through this function. The
// list outlives a test and has to be cleared before use.
std::vector<uint8_t>& SeenStates() {
    static std::vector<uint8_t> states;
    return states;
}

TEST_F(ProgramRequestTest, BackgroundLinkPostsOnePreRenderTaskAndDrawsSkipUntilItIsDone) {
    if (!device_->hasParallelShaderCompile) GTEST_SKIP() << "the driver builds every program at once";
    const VertexLayout layout = QuadLayout();
    ProgramRequest request;
    request.requested.Set(7);
    request.SetEffectiveKey(renderer_.features);
    // The count is static and earlier tests may have raised it, so the checks below compare with
    // this starting value.
    const uint32_t posted = ProgramRequest::PostedPostLinks();
    SeenStates().clear();
    ShaderProgram::stateObserver = [](const ShaderProgram&, uint8_t state) { SeenStates().push_back(state); };
    int drawsWhileUnprepared = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        request.PreRender(renderer_.features, *cache_, kProgramGui, layout, 3, -1);
        // Taken before the draw, since this is the state the draw has to be judged by. In the
        // round where it turns true the loop still draws once, with the ready program, and that
        // draw adds no skip.
        const bool prepared = request.Prepared();
        const int skippedBefore = skipped_;
        DrawOnce(request);
        if (!prepared) {
            ++drawsWhileUnprepared;
            EXPECT_EQ(skipped_, skippedBefore + 1) << "a draw used a program not yet prepared";
        }
    } while (!request.Prepared() && std::chrono::steady_clock::now() < until);
    // Taken off before the ASSERT below, which could leave the test early and keep the observer
    // installed for later tests.
    ShaderProgram::stateObserver = nullptr;
    ASSERT_TRUE(request.Prepared());
    // The link ran in the driver's background and ended in one posted task.
    EXPECT_NE(std::find(SeenStates().begin(), SeenStates().end(), kProgramLinkRunning), SeenStates().end());
    EXPECT_EQ(ProgramRequest::PostedPostLinks(), posted + 1);
    EXPECT_EQ(ProgramRequest::PendingPostLinks(), 0u);
    // One skip for each unprepared round and none besides: five such rounds would leave both
    // counts at 5.
    EXPECT_EQ(skipped_, drawsWhileUnprepared);
    // A further PreRender on a prepared request must not post the task again.
    request.PreRender(renderer_.features, *cache_, kProgramGui, layout, 3, -1);
    EXPECT_EQ(ProgramRequest::PostedPostLinks(), posted + 1);
}

TEST_F(ProgramRequestTest, ItemDrawnWithAReadyProgramShowsItsColour) {
    ProgramRequest request;
    request.entry = BuiltRecord(request, kFragment);
    ClearBlack();
    request.PreRender(renderer_.features, *cache_, kProgramGui, QuadLayout(), 3, -1);
    ASSERT_TRUE(request.Prepared());
    DrawOnce(request);
    EXPECT_EQ(skipped_, 0);
    // The uniform (0, 1, 0, 1) reads back as 0, 255, 0, 255. The clear left green at 0, so this
    // value can only come from the triangle.
    EXPECT_EQ(Pixel(), (std::array<uint8_t, 4>{0, 255, 0, 255}));
}

TEST_F(ProgramRequestTest, FailedProgramIsReportedOnceAndNeverDrawnWith) {
    FILE* log = std::tmpfile();
    ASSERT_NE(log, nullptr);
    Logger::Instance().SetOutput(log);
    ProgramRequest request;
    request.entry = BuiltRecord(request, kBrokenFragment);
    // The record was not made by the cache, so its program type is set by hand.
    request.entry->type = kProgramGui;
    ClearBlack();
    // Three frames tell "once" from "once per frame": the report may appear a single time while
    // the skips reach 3.
    for (int frame = 0; frame < 3; ++frame) {
        request.PreRender(renderer_.features, *cache_, kProgramGui, QuadLayout(), 3, -1);
        DrawOnce(request);
    }
    // The logger has to let go of the temporary file before it is closed. No ASSERT stands between
    // the two SetOutput calls, so a failed check cannot skip this one.
    Logger::Instance().SetOutput(stderr);
    std::rewind(log);
    std::string text;
    char chunk[512];
    while (std::fgets(chunk, sizeof chunk, log) != nullptr) text += chunk;
    std::fclose(log);

    EXPECT_FALSE(request.Prepared());
    EXPECT_EQ(skipped_, 3);
    EXPECT_EQ(Pixel(), (std::array<uint8_t, 4>{0, 0, 0, 255}));
    auto count = [&](const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    EXPECT_EQ(count("did not build; its draws are skipped"), 1u) << text;
    // The build log with what the compiler rejected, once.
    EXPECT_EQ(count("Shader compile failed (fragment shader)"), 1u) << text;
    // This is the wording of Mesa's GLSL compiler, so the check depends on running with that
    // driver.
    EXPECT_NE(text.find("`undefinedThing' undeclared"), std::string::npos) << text;
}

// The output adds up all three uniforms to keep them active. A linker may drop an unused uniform,
// and its location would then be -1.
constexpr const char* kAtlasFragment =
    "#version 130\n"
    "uniform vec4 uAtlasMeta;\n"
    "uniform sampler2D uTextureAtlas;\n"
    "uniform sampler2D uTextureAtlasSettings;\n"
    "out vec4 fragColour;\n"
    "void main() { fragColour = uAtlasMeta + texture(uTextureAtlas, vec2(0.5)) + "
    "texture(uTextureAtlasSettings, "
    "vec2(0.5)); }\n";

TEST_F(ProgramRequestTest, AtlasPageBindsItsTwoTexturesAndMeta) {
    ProgramRequest request;
    request.entry = BuiltRecord(request, kAtlasFragment);
    ShaderProgram& program = request.entry->program;
    ASSERT_TRUE(program.IsReady());
    // The program has to be in use before the page is bound, as plain glUniform calls act on the
    // current program.
    context_->UseProgram(&program);
    AtlasParameters parameters;
    SharedRef<TextureSet> page = MakeShared<TextureSet>();
    page->atlas = MakeShared<TextureAtlas>(parameters, 0, 1, nullptr, false);
    page->atlas->InitLayout();
    page->atlas->Rebuild();
    ASSERT_TRUE(page->atlas->HasGl());
    const GLint meta = glGetUniformLocation(program.programName, "uAtlasMeta");
    auto Meta = [&] {
        std::array<float, 4> v{};
        glGetUniformfv(program.programName, meta, v.data());
        return v;
    };
    auto Sampler = [&](const char* name) {
        // No unit has the number -7, so a failed query cannot pass for unit 0, the value a sampler
        // has after linking.
        GLint unit = -7;
        glGetUniformiv(program.programName, glGetUniformLocation(program.programName, name), &unit);
        return unit;
    };

    // Unit a of -1: nothing bound, no uniform set.
    BindTextureAtlasPage(*context_, program, page.Get(), -1, 2);
    // Linking sets uniforms to zero, so zeros here mean that the call wrote nothing.
    EXPECT_EQ(Meta(), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_EQ(Sampler("uTextureAtlas"), 0);

    BindTextureAtlasPage(*context_, program, page.Get(), 3, 4);
    const float size = static_cast<float>(page->atlas->size);
    // Uncompressed, so the level limit is pair A's first value; the shaders
    // get its last level.
    EXPECT_EQ(Meta(), (std::array<float, 4>{float(parameters.cellsPerRow), float(parameters.cellSize),
                                            1.0f / size, float(parameters.limitA[0] - 1)}));
    // The units are read back from the program instead of taken to be 3 and 4. They must differ,
    // since two samplers on one unit would read the same texture.
    const GLint atlasUnit = Sampler("uTextureAtlas");
    const GLint settingsUnit = Sampler("uTextureAtlasSettings");
    EXPECT_NE(atlasUnit, settingsUnit);
    GLint bound = 0;
    glActiveTexture(GL_TEXTURE0 + atlasUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), page->atlas->atlasTexture_->Name());
    glActiveTexture(GL_TEXTURE0 + settingsUnit);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), page->atlas->settingsTexture_->Name());
    // The glActiveTexture calls above went past the context, so it sets its own active unit again.
    context_->RebindActiveTexture();
    page.Reset();
}

}  // namespace
}  // namespace kel::test
