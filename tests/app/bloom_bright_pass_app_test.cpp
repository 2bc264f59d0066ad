// The bloom bright pass on the real driver in the running client (its
// program cache and full-screen quad): a small HDR scene through the filter,
// read back as floats against the same sums done here; the program is built
// once per tone-mapping variant and found again in the cache. A KHR_debug
// callback turns every GL error into a failure.
#include <GL/glew.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/app_test_support.h"
#include "app/windowed_app_fixture.h"
#include "app/myr_app.h"
#include "core/threads/thread_registry.h"
#include "gl/device/gl_context.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "shader/post/bloom_bright_pass.h"

namespace kel {
namespace {

// Each test draws from a fresh 4 by 4 scene texture and a one-texel luminance texture into a float
// target of the scene's size, all made once the client has started. Draw fills the target and
// ReadTarget reads it back, so output pixel i can be compared with scene texel i. GL messages
// gather in one static list that SetUp empties and TearDown turns into failures, so a test with
// the right pixels still fails on a GL error.
constexpr uint32_t kSize = 4;

class BrightPassTest : public test::WindowedAppFixture {
protected:
    void SetUp() override {
        WindowedAppFixture::SetUp();
        if (IsSkipped()) return;
        ASSERT_TRUE(StartApp()) << app->StartupError();
        context_ = app->MainContext();
        ASSERT_NE(context_, nullptr);
        ASSERT_NE(app->render.fullScreenQuad, nullptr);
        // The list is static and outlives a test, so messages left by an earlier one would be
        // charged to this one.
        Errors().clear();
        // Synchronous output makes the driver call back inside the faulty GL call on the calling
        // thread, so the list needs no lock.
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(&OnDebugMessage, nullptr);
        glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, GL_TRUE);
        // Start-up may have left error flags set; they are drained here so that the check in
        // TearDown sees only the test's own.
        while (glGetError() != GL_NO_ERROR) {
        }
        pass_.quad = app->render.fullScreenQuad.get();
        // -1 equals none of the variants drawn here (0, 2 and 3), so the first Draw can't take the
        // pass for already set up.
        pass_.currentVariant = -1;

        // The scene: texels from dark to bright, some past 1.
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            // Red climbs from 0 to 3.75 while blue falls from 4 to 0.25, so both ends of the scene
            // have a channel over the exposure limit.
            const float v = 0.25f * static_cast<float>(i);
            scene_.insert(scene_.end(), {v, v * 0.5f, 4.0f - v, 1.0f});
        }
        ASSERT_TRUE(MakeFloatTexture(sceneTex_, kSize, scene_.data()));
        const float luminance[4] = {averageLuminance_, 0.0f, 0.0f, 1.0f};
        ASSERT_TRUE(MakeFloatTexture(luminanceTex_, 1, luminance));
        ASSERT_TRUE(target_.CreateColourOnly(kSize, kSize, TextureFormat::RGBA32F, false, false, 0));
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when there may be no application or
        // context to clean up.
        if (app && context_) {
            const GLenum error = glGetError();
            EXPECT_EQ(error, static_cast<GLenum>(GL_NO_ERROR)) << "GL error 0x" << std::hex << error;
            for (const std::string& e : Errors()) ADD_FAILURE() << "GL debug: " << e;
            glDebugMessageCallback(nullptr, nullptr);
            // The GL objects go while the context still exists; the members' own destructors run
            // only after the base fixture's TearDown.
            target_.DeleteGlObjects();
            sceneTex_.Destroy();
            luminanceTex_.Destroy();
            pass_.program.Reset();
        }
        WindowedAppFixture::TearDown();
    }
    static std::vector<std::string>& Errors() {
        static std::vector<std::string> errors;
        return errors;
    }
    static void GLAPIENTRY OnDebugMessage(GLenum, GLenum type, GLuint, GLenum severity, GLsizei,
                                          const GLchar* message, const void*) {
        if (type == GL_DEBUG_TYPE_ERROR || severity == GL_DEBUG_SEVERITY_HIGH) Errors().emplace_back(message);
    }
    // The texels must hold size * size * 4 floats. The 32-bit float format keeps values past 1 as
    // they are.
    static bool MakeFloatTexture(Texture2D& texture, uint32_t size, const float* texels) {
        TextureDesc desc;
        desc.width = desc.height = size;
        desc.format = TextureFormat::RGBA32F;
        desc.levels = 1;
        if (!texture.CreateStorage(desc)) return false;
        texture.UpdateSubImage(0, 0, 0, size, size, TextureFormat::RGBA32F, texels);
        return true;
    }
    void Draw(int32_t variant, float threshold, int32_t packing = 0) {
        pass_.Draw(*context_, target_, sceneTex_, luminanceTex_, variant, threshold, ramp_, packing);
    }
    std::vector<float> ReadTarget() {
        std::vector<float> out(kSize * kSize * 4);
        BindRenderTarget(*context_, &target_);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_FLOAT, out.data());
        return out;
    }

    GlContext* context_ = nullptr;
    BloomBrightPass pass_;
    std::vector<float> scene_;
    float averageLuminance_ = 0.5f;
    Texture2D sceneTex_;
    Texture2D luminanceTex_;
    RenderTarget target_;
    ExposureRamp ramp_{1000, 1.0f, 3000, 3.0f};
};

TEST_F(BrightPassTest, KeepsTheTexelsOverTheThresholdBelowTheExposureLimit) {
    FrameClock::Instance().currentMs = 2000;  // halfway up the ramp: limit 2
    const float threshold = 0.75f;
    Draw(0, threshold);
    ShaderProgram* program = pass_.program.Get();
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(program->IsReady()) << program->failureLog.CStr();
    Draw(0, threshold);
    EXPECT_EQ(pass_.program.Get(), program) << "the same variant builds nothing";

    // For a scene texel this comes to about 0.498 * v + 0.2885: texel 3 (v = 0.75) gives 0.66 and
    // stays under the 0.75 threshold, texel 4 (v = 1) gives 0.79 and passes.
    auto luminance = [](const float* c) {
        return std::max(c[0] * 0.2125f + c[1] * 0.7154f + c[2] * 0.0721f + 0.0001f, 0.0001f);
    };
    auto check = [&](float limit, const char* when) {
        const std::vector<float> out = ReadTarget();
        for (uint32_t i = 0; i < kSize * kSize; ++i) {
            const bool bright = luminance(&scene_[4 * i]) > threshold;
            for (int c = 0; c < 3; ++c) {
                // The limit caps each channel by itself: at limit 2, texel 4 goes from (1, 0.5, 3)
                // to (1, 0.5, 2). A texel under the threshold turns black but keeps alpha 1.
                const float expected = bright ? std::clamp(scene_[4 * i + c], 0.0f, limit) : 0.0f;
                EXPECT_NEAR(out[4 * i + c], expected, 1e-4f) << when << " texel " << i << " channel " << c;
            }
            EXPECT_EQ(out[4 * i + 3], 1.0f);
        }
    };
    check(2.0f, "halfway");
    // Later on the ramp the limit is 3.
    FrameClock::Instance().currentMs = 5000;
    // The check only reads what the target holds, so the new clock value shows up only after
    // another draw.
    Draw(0, threshold);
    check(3.0f, "after the ramp");
}

TEST_F(BrightPassTest, EachVariantHasItsProgramAndAReturnFindsItInTheCache) {
    Draw(2, 0.5f);
    // Holding a reference keeps the first program alive, so a later program can't reuse its
    // address and pass for it in the pointer comparisons below.
    SharedRef<ShaderProgram> first = pass_.program;
    ASSERT_TRUE(first.Get()->IsReady()) << first.Get()->failureLog.CStr();
    EXPECT_EQ(pass_.currentVariant, 2);
    Draw(3, 0.5f);
    EXPECT_NE(pass_.program.Get(), first.Get());
    EXPECT_EQ(pass_.currentVariant, 3);
    Draw(2, 0.5f);
    EXPECT_EQ(pass_.program.Get(), first.Get()) << "the old variant's program stayed in the cache";
    // A new packing mode alone keeps the program.
    Draw(2, 0.5f, 2);
    EXPECT_EQ(pass_.program.Get(), first.Get());
    // The luminance texture sits on unit 2 whatever the program does with it.
    EXPECT_EQ(context_->stateCache->boundTextures[2], luminanceTex_.Name());
    EXPECT_EQ(context_->stateCache->boundTextures[1], sceneTex_.Name());
}

}  // namespace
}  // namespace kel
