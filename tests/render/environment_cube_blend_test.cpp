// The global environment cube map's cross-fade on llvmpipe: the blend's
// window and its ending, a texture still loading, a new texture cutting a
// running blend, the override, and the six faces of the cube target read back
// as the mix of the same faces of the two cube textures.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "gl/textures/texture_format.h"
#include "render/environment_cube_blend.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

using Rgba = std::array<uint8_t, 4>;

class EnvironmentCubeBlendTest : public RendererFixture {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open());
        ASSERT_TRUE(blend_.Create());
    }
    void TearDown() override {
        blend_.Release();
        blend_.a.Reset();
        blend_.b.Reset();
        cubes_.clear();
        RendererFixture::TearDown();
    }
    // A 4 x 4 cube whose face f is `colour(f)` all over.
    template <typename F>
    SharedRef<Texture> Cube(F colour) {
        std::vector<std::vector<uint8_t>> faces(6);
        TextureLevelList lists[6];
        const TextureLevelList* pointers[6];
        for (uint32_t f = 0; f < 6; ++f) {
            const Rgba c = colour(f);
            for (int i = 0; i < 16; ++i) faces[f].insert(faces[f].end(), c.begin(), c.end());
            lists[f].Add(faces[f].data());
            pointers[f] = &lists[f];
        }
        SharedRef<TextureCube> cube = MakeShared<TextureCube>();
        TextureDesc desc;
        desc.width = desc.height = 4;
        desc.format = TextureFormat::RGBA8;
        desc.levels = 1;
        EXPECT_TRUE(cube->Create(desc, pointers));
        cubes_.push_back(cube);
        return SharedRef<Texture>(cube);
    }
    // The centre texel of face f of the blend's cube target.
    Rgba TargetFace(uint32_t f) {
        Rgba p{};
        GLuint fb = 0;
        glGenFramebuffers(1, &fb);
        glBindFramebuffer(GL_FRAMEBUFFER, fb);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + f,
                               blend_.cubeTexture->Name(), 0);
        glReadPixels(64, 64, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &fb);
        context_->BindDefaultFramebuffer();
        return p;
    }
    void Step(uint64_t now) { blend_.Step(now, kGrey, renderer_->programs.get(), *context_); }
    GLuint TargetName() const { return blend_.cubeTexture->Name(); }

    static constexpr float kGrey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    EnvironmentCubeBlend blend_;
    std::vector<SharedRef<TextureCube>> cubes_;
};

TEST_F(EnvironmentCubeBlendTest, AWindowWaitsForItsTextureThenEndsWithItInForce) {
    Step(1000);
    EXPECT_TRUE(blend_.cleared);
    EXPECT_EQ(blend_.Bound().name, TargetName()) << "nothing in force: the cleared target";
    for (uint32_t f = 0; f < 6; ++f) EXPECT_NEAR(TargetFace(f)[0], 128, 1) << "face " << f;

    // Still loading: the window keeps starting again; the target shows.
    blend_.Restart(SharedRef<Texture>(), 1000, *context_);
    Step(2000);
    blend_.Restart(SharedRef<Texture>(), 2000, *context_);
    EXPECT_EQ(blend_.blendEnd, 7000u);
    const SharedRef<Texture> red = Cube([](uint32_t) { return Rgba{255, 0, 0, 255}; });
    blend_.Restart(red, 3000, *context_);
    Step(5000);
    EXPECT_TRUE(blend_.Blending());
    EXPECT_EQ(blend_.blendsDrawn, 0) << "without an A nothing is blended";
    EXPECT_EQ(blend_.Bound().name, TargetName());
    Step(8000);
    EXPECT_FALSE(blend_.Blending());
    EXPECT_EQ(blend_.a.Get(), red.Get());
    EXPECT_FALSE(blend_.b);
    EXPECT_EQ(blend_.Bound().name, red->Name()) << "the texture itself once the blend ended";
}

// A window toward no texture ends with nothing in force: the target then
// shows the background, not the blend frame it held.
TEST_F(EnvironmentCubeBlendTest, AWindowTowardNothingEndsOnTheClearedTarget) {
    const SharedRef<Texture> red = Cube([](uint32_t) { return Rgba{255, 0, 0, 255}; });
    const SharedRef<Texture> blue = Cube([](uint32_t) { return Rgba{0, 0, 255, 255}; });
    blend_.Restart(red, 0, *context_);
    Step(5000);
    blend_.Restart(blue, 10000, *context_);
    Step(11250);
    ASSERT_EQ(blend_.blendsDrawn, 1);
    blend_.Restart(SharedRef<Texture>(), 12000, *context_);
    Step(13000);
    EXPECT_EQ(blend_.Bound().name, TargetName());
    EXPECT_NEAR(TargetFace(0)[0], 191, 2) << "while it waits, the last blend frame shows";
    Step(17000);
    EXPECT_FALSE(blend_.Blending());
    EXPECT_FALSE(blend_.a);
    EXPECT_EQ(blend_.Bound().name, TargetName());
    for (uint32_t f = 0; f < 6; ++f) {
        const Rgba got = TargetFace(f);
        EXPECT_NEAR(got[0], 128, 1) << "face " << f;
        EXPECT_NEAR(got[2], 128, 1) << "face " << f;
    }
}

TEST_F(EnvironmentCubeBlendTest, EachFaceOfTheTargetIsTheMixOfTheSameFaces) {
    // A's faces differ, so a face drawn from the wrong direction shows.
    const SharedRef<Texture> a = Cube([](uint32_t f) {
        return Rgba{static_cast<uint8_t>(40 * f), static_cast<uint8_t>(255 - 40 * f), 0, 255};
    });
    const SharedRef<Texture> b = Cube([](uint32_t) { return Rgba{0, 0, 255, 255}; });
    blend_.Restart(a, 0, *context_);
    Step(5000);
    ASSERT_EQ(blend_.a.Get(), a.Get());
    blend_.Restart(b, 10000, *context_);
    EXPECT_EQ(blend_.a.Get(), a.Get()) << "a B that never came leaves A as it was";
    Step(11250);
    EXPECT_EQ(blend_.blendsDrawn, 1);
    EXPECT_EQ(blend_.Bound().name, TargetName());
    for (uint32_t f = 0; f < 6; ++f) {
        const Rgba got = TargetFace(f);
        const float t = 0.25f;
        EXPECT_NEAR(got[0], 40.0f * f * (1 - t), 1.5f) << "face " << f;
        EXPECT_NEAR(got[1], (255.0f - 40.0f * f) * (1 - t), 1.5f) << "face " << f;
        EXPECT_NEAR(got[2], 255.0f * t, 1.5f) << "face " << f;
        EXPECT_EQ(got[3], 255) << "face " << f;
    }

    // A new texture cuts the blend: the old B is the new A.
    const SharedRef<Texture> green = Cube([](uint32_t) { return Rgba{0, 255, 0, 255}; });
    blend_.Restart(green, 12000, *context_);
    EXPECT_EQ(blend_.a.Get(), b.Get());
    EXPECT_EQ(blend_.blendStart, 12000u);
    EXPECT_EQ(blend_.blendEnd, 17000u);
    // The override hides both, yet the blend is still drawn.
    blend_.overrideTexture = BoundTexture{a->Name(), GL_TEXTURE_CUBE_MAP};
    Step(13000);
    EXPECT_EQ(blend_.Bound().name, a->Name());
    EXPECT_EQ(blend_.blendsDrawn, 2);
    blend_.overrideTexture = BoundTexture{0, GL_TEXTURE_CUBE_MAP};
    // At the end exactly the blend ends.
    Step(17000);
    EXPECT_FALSE(blend_.Blending());
    EXPECT_EQ(blend_.Bound().name, green->Name());
    float params[4];
    blend_.MappingParameters(params);
    EXPECT_EQ(params[0], 1.0f);
    EXPECT_EQ(params[1], 8192.0f);
}

}  // namespace
}  // namespace kel::test
