// The caustics handler's three targets on llvmpipe: made from the render
// target pool at their sizes and formats with their samplers, given back on
// -1, and a report of failure when one cannot be made.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include "gl/textures/texture.h"
#include "gl/textures/texture_format.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

class CausticsTargetsTest : public RendererFixture {
protected:
    // A fatal assertion inside Open returns only from Open, so the wrapper is what stops the
    // set-up here. The handler is checked for null because Caustics() hands it out as a reference.
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(initResult_);
        ASSERT_NE(renderer_->features.handlers[kFeatureCaustics], nullptr);
    }
    CausticsEffect& Caustics() { return renderer_->features.HandlerAs<CausticsEffect>(kFeatureCaustics); }
};

TEST_F(CausticsTargetsTest, AnyLevelMakesTheThreeTargetsAndMinusOneGivesThemBack) {
    CausticsEffect& c = Caustics();
    c.SetQuality(2);
    struct Case {
        const char* name;
        // Points at the handler's own reference instead of copying it, so the table adds no owner
        // that would keep a target alive after it is given back.
        const SharedRef<RenderTarget>* target;
        uint32_t size, format;
        GLint filter;
    };
    // The compute target has twice the side of the other two. The integer one needs nearest
    // filtering, since GL treats an integer texture with linear filtering as incomplete.
    const Case cases[] = {
        {"integer", &c.integerTarget, 1024, TextureFormat::R32UI, GL_NEAREST},
        {"float", &c.floatTarget, 1024, TextureFormat::R16F, GL_LINEAR},
        {"compute", &c.computeTarget, 2048, TextureFormat::R8_IMAGE, GL_NEAREST},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(*k.target) << k.name;
        ASSERT_FALSE((*k.target)->colourTextures.Empty()) << k.name;
        const Texture& t = *(*k.target)->colourTextures[0];
        GLint w = 0, h = 0, internal = 0, mag = 0, wrap = 0;
        // These queries take the texture's name, so no texture unit is bound and the context's
        // record of bindings stays true.
        glGetTextureLevelParameteriv(t.Name(), 0, GL_TEXTURE_WIDTH, &w);
        glGetTextureLevelParameteriv(t.Name(), 0, GL_TEXTURE_HEIGHT, &h);
        glGetTextureLevelParameteriv(t.Name(), 0, GL_TEXTURE_INTERNAL_FORMAT, &internal);
        glGetTextureParameteriv(t.Name(), GL_TEXTURE_MAG_FILTER, &mag);
        glGetTextureParameteriv(t.Name(), GL_TEXTURE_WRAP_S, &wrap);
        EXPECT_EQ(static_cast<uint32_t>(w), k.size) << k.name;
        EXPECT_EQ(static_cast<uint32_t>(h), k.size) << k.name;
        EXPECT_EQ(static_cast<GLenum>(internal), TextureFormat::StorageFormatOf(k.format)) << k.name;
        EXPECT_EQ(mag, k.filter) << k.name;
        EXPECT_EQ(wrap, GL_CLAMP_TO_EDGE) << k.name;
    }
    c.SetQuality(-1);
    EXPECT_FALSE(c.integerTarget);
    EXPECT_FALSE(c.floatTarget);
    EXPECT_FALSE(c.computeTarget);
}

TEST_F(CausticsTargetsTest, ATargetThatCannotBeMadeReportsFailure) {
    GLint largest = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
    // Mesa reports the oversized storage as an error; it is the case here.
    StopWatchingGlErrors();
    // Twice the driver's own limit is too large on whatever machine runs this, while 64 fits, so
    // the second size alone causes the failure.
    EXPECT_FALSE(Caustics().CreateTargets(64, largest * 2));
    // glGetError hands back one recorded error a call, so the loop empties them all before the
    // watch is switched on again.
    while (glGetError() != GL_NO_ERROR) {
    }
    WatchGlErrors(CollectGlError, nullptr, GlErrorLog());
    // Runs with the watch back on, and shows that a failed attempt does not stop the handler from
    // making its targets later.
    EXPECT_TRUE(Caustics().CreateTargets(64, 128)) << "a size that fits";
    Caustics().ReleaseTargets();
}

}  // namespace
}  // namespace kel::test
