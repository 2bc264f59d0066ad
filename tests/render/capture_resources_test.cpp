// The environment captures' shared GPU objects on llvmpipe, as the renderer's
// start-up makes them: the unit sphere (its poles, rings and triangle fans,
// the index buffer read back), the strip target and the pool of read-backs,
// each a complete 192 x 32 colour target over the strip's depth; and the
// same again after the context is lost and restored.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <set>
#include <utility>
#include <vector>

#include "gl/textures/texture.h"
#include "render/capture_resources.h"
#include "renderer_test_fixture.h"

namespace kel::test {
namespace {

class CaptureResourcesTest : public RendererFixture {
protected:
    CaptureResources& captures() { return *renderer_->captures; }

    // Every pooled read-back a complete strip with its own colour and the
    // strip's depth.
    void ExpectFullPool() {
        CaptureResources& c = captures();
        ASSERT_NE(c.stripTarget, nullptr);
        ASSERT_EQ(c.readbacks.size(), CaptureResources::kPoolCapacity);
        std::set<uint32_t> colours;
        for (const SharedRef<TextureReadback>& r : c.readbacks) {
            ASSERT_TRUE(r);
            EXPECT_EQ(r->slotCount, 1);
            EXPECT_EQ(r->readSlot, 0);
            EXPECT_EQ(r->writeSlot, 0);
            EXPECT_EQ(r->width, 192);
            EXPECT_EQ(r->height, 32);
            ASSERT_FALSE(r->targets.empty());
            const SharedRef<RenderTarget>& t = r->targets[0];
            ASSERT_TRUE(t);
            ASSERT_FALSE(t->colourTextures.Empty());
            colours.insert(t->colourTextures[0]->Name());
            glBindFramebuffer(GL_FRAMEBUFFER, t->framebuffer);
            EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            GLint type = 0, name = 0;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                                  GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
            const RenderTarget& strip = *c.stripTarget;
            const uint32_t depth =
                strip.depthTexture != nullptr ? strip.depthTexture->Name() : strip.depthRenderbuffer;
            EXPECT_NE(type, GL_NONE) << "the strip's depth is attached";
            EXPECT_EQ(static_cast<uint32_t>(name), depth);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        EXPECT_EQ(colours.size(), CaptureResources::kPoolCapacity)
            << "each read-back has a colour of its own";
    }
};

TEST_F(CaptureResourcesTest, TheSphereHasItsPolesRingsAndFans) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(initResult_);
    const CaptureResources& c = captures();
    ASSERT_EQ(c.spherePositions.size(), 422u);
    ASSERT_EQ(c.sphereNormals.size(), 422u);
    ASSERT_EQ(c.sphereIndices.size(), 2520u) << "840 triangles";
    const float pi = std::numbers::pi_v<float>;
    struct Case {
        size_t vertex;
        float x, y, z;
    };
    // Vertex 1 + (r - 1) x 30 + j lies at ring r (angle r x pi / 15 from the
    // top) and segment j (j x 2 pi / 30 round the axis).
    const Case cases[] = {
        {0, 0, 1, 0},
        {421, 0, -1, 0},
        {1, std::sin(pi / 15), std::cos(pi / 15), 0},
        {1 + 8, std::cos(8 * pi / 15) * std::sin(pi / 15), std::cos(pi / 15),
         std::sin(8 * pi / 15) * std::sin(pi / 15)},
        {1 + 6 * 30 + 15, -std::sin(7 * pi / 15), std::cos(7 * pi / 15), 0},
        {420, std::cos(29 * pi / 15) * std::sin(14 * pi / 15), std::cos(14 * pi / 15),
         std::sin(29 * pi / 15) * std::sin(14 * pi / 15)},
    };
    for (const Case& k : cases) {
        const Vec3f& p = c.spherePositions[k.vertex];
        EXPECT_NEAR(p.x, k.x, 1e-5) << k.vertex;
        EXPECT_NEAR(p.y, k.y, 1e-5) << k.vertex;
        EXPECT_NEAR(p.z, k.z, 1e-5) << k.vertex;
        const Vec3f& n = c.sphereNormals[k.vertex];
        EXPECT_NEAR(n.x * n.x + n.y * n.y + n.z * n.z, 1.0f, 1e-5) << k.vertex;
    }
    // The top fan, the first band's two triangles and the bottom fan.
    const std::vector<uint32_t>& i = c.sphereIndices;
    EXPECT_EQ((std::vector<uint32_t>(i.begin(), i.begin() + 3)), (std::vector<uint32_t>{0, 2, 1}));
    EXPECT_EQ((std::vector<uint32_t>(i.begin() + 87, i.begin() + 90)), (std::vector<uint32_t>{0, 1, 30}));
    EXPECT_EQ((std::vector<uint32_t>(i.begin() + 90, i.begin() + 96)),
              (std::vector<uint32_t>{1, 2, 32, 1, 32, 31}));
    EXPECT_EQ((std::vector<uint32_t>(i.end() - 90, i.end() - 87)), (std::vector<uint32_t>{421, 392, 393}));
    for (uint32_t v : i) ASSERT_LT(v, 422u);

    // What the GPU holds is the same list; the vertex store is made empty.
    ASSERT_NE(c.sphereIndexBuffer.name, 0u);
    EXPECT_EQ(c.sphereIndexBuffer.indexType, GL_UNSIGNED_INT);
    std::vector<uint32_t> gpu(2520, 0xFFFFFFFFu);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, c.sphereIndexBuffer.name);
    glGetBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(gpu.size() * 4), gpu.data());
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    EXPECT_EQ(gpu, i);
    ASSERT_NE(c.sphereVertexBuffer.name, 0u);
    GLint bytes = 0;
    glBindBuffer(GL_ARRAY_BUFFER, c.sphereVertexBuffer.name);
    glGetBufferParameteriv(GL_ARRAY_BUFFER, GL_BUFFER_SIZE, &bytes);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    EXPECT_EQ(bytes, 10128);
}

TEST_F(CaptureResourcesTest, ThePoolHoldsItsCapacityBeforeAndAfterALostContext) {
    ASSERT_NO_FATAL_FAILURE(Open());
    ASSERT_TRUE(initResult_);
    ASSERT_NO_FATAL_FAILURE(ExpectFullPool());
    // A read-back from the pool takes what the face strip draws.
    const SharedRef<TextureReadback>& r = captures().readbacks.back();
    BindRenderTarget(*context_, r->targets[0].Get());
    context_->SetViewport(Viewport{0, 0, 192, 32, 0.0f, 1.0f});
    const float colour[4] = {0.0f, 1.0f, 0.0f, 1.0f};
    context_->ClearColour(colour);
    uint8_t rgba[4] = {};
    glReadPixels(191, 31, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    EXPECT_EQ(rgba[1], 255);
    BindRenderTarget(*context_, nullptr);

    device_->NotifyContextEvent(kGlContextLost);
    EXPECT_TRUE(captures().readbacks.empty());
    EXPECT_EQ(captures().stripTarget, nullptr);
    EXPECT_EQ(captures().sphereIndexBuffer.name, 0u);
    EXPECT_EQ(captures().spherePositions.size(), 422u) << "the CPU mesh stays";
    // Emptying it twice is harmless.
    captures().ReleaseGpuResources();
    context_->ResetState(true);
    device_->NotifyContextEvent(kGlContextRestored);
    ASSERT_NO_FATAL_FAILURE(ExpectFullPool());
    EXPECT_NE(captures().sphereIndexBuffer.name, 0u);
}

}  // namespace
}  // namespace kel::test
