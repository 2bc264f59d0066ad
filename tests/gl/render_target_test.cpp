// Render targets and their pool on the real driver: targets are cleared and
// read back with glReadPixels, attachments follow the device's depth
// capabilities, incomplete framebuffers are refused, bound targets are
// discarded at the frame end, and the pool reuses and frees idle targets.
#include <gtest/gtest.h>

#include <vector>

#include "gl/device/gl_api.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "gl/textures/texture.h"
#include "gl_checked_context.h"

namespace kel {
namespace {

using test::GlCheckedContext;

// Tests on a real context compare what GL reports with what the target's fields and the state
// cache say, because the two records can drift apart. Targets are mostly bound through
// BindRenderTarget, which moves the cached binding and GL's binding together and notes a
// non-persistent target for the discard at the frame end. A second fixture derives from the first,
// so pool tests share its teardown and its clear-and-read helper. There a target goes from Acquire
// to a held handle, back through Release, and then either out again or through ReleaseUnused until
// it is freed.
class RenderTargetTest : public GlCheckedContext {
protected:
    // The noted targets are reached through static functions and so belong to no single test.
    // Emptying the set here keeps one test's notes from reaching the next, and unbinding first
    // means no target is current when that happens.
    void BeforeContextGoes() override {
        BindRenderTarget(*context_, nullptr);
        RenderTarget::InvalidateBoundTargets();
    }
    // Clears the target through the cache and reads its first pixel back.
    std::vector<uint8_t> ClearAndRead(RenderTarget& target, int w, int h) {
        BindRenderTarget(*context_, &target);
        glViewport(0, 0, w, h);
        glClearColor(1.0f, 0.0f, 0.5f, 1.0f);
        // GL's initial clear depth is 1, so reading 0.25 back shows that this clear reached the
        // depth buffer.
        glClearDepth(0.25);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        // Four bytes per pixel, so 32 by 16 needs 2048. RGBA rows are a multiple of four bytes
        // long, and GL's default pack alignment therefore adds no padding.
        std::vector<uint8_t> pixels(static_cast<size_t>(w * h * 4));
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        // The target stays bound on return; the first test reads depth from it straight
        // afterwards.
        return pixels;
    }
    // Asks about whichever framebuffer is bound for drawing, so the caller must bind the target
    // first. If GL rejects the query, v keeps its 0, which is also the value of GL_NONE.
    static GLint Attachment(GLenum point, GLenum what) {
        GLint v = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, point, what, &v);
        return v;
    }
};

TEST_F(RenderTargetTest, ColourAndDepthAreDrawnIntoAndReadBack) {
    RenderTarget target;
    ASSERT_TRUE(target.Create(32, 16, TextureFormat::RGBA8, false, false, 24, 0));
    EXPECT_NE(target.framebuffer, 0u);
    // The cache and GL are both asked, since creation has to bind the new framebuffer to attach to
    // it and must leave neither record pointing there.
    EXPECT_EQ(context_->stateCache->currentFramebuffer, 0u) << "creation changed the cached binding";
    // GL never reports -1 as a binding, so a query that wrote nothing cannot pass for the expected
    // 0.
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    ASSERT_EQ(target.colourTextures.Size(), 1u);
    EXPECT_TRUE(target.ownsColour);
    const std::vector<uint8_t> pixels = ClearAndRead(target, 32, 16);
    for (size_t i = 0; i < pixels.size(); i += 4) {
        ASSERT_EQ(pixels[i], 255) << "pixel " << i / 4;
        ASSERT_EQ(pixels[i + 1], 0);
        // 0.5 times 255 is 127.5, which a driver may store as 127 or 128; the other channels are
        // exact at 0 and 1.
        ASSERT_NEAR(pixels[i + 2], 128, 1);
        ASSERT_EQ(pixels[i + 3], 255);
    }
    float depth = 0.0f;
    // Reads from the framebuffer ClearAndRead left bound. A quarter of the 24-bit range is not a
    // whole step, hence a tolerance instead of equality.
    glReadPixels(5, 5, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.25f, 1e-4f);
    // The colour texture holds what the framebuffer showed.
    std::vector<uint8_t> texels(32 * 16 * 4);
    glBindTexture(GL_TEXTURE_2D, target.colourTextures[0]->Name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texels, pixels);
}

TEST_F(RenderTargetTest, DepthOnlyTargetHasNoColourBuffers) {
    RenderTarget target;
    ASSERT_TRUE(target.Create(16, 16, TextureFormat::NONE, false, false, 24, 0));
    EXPECT_TRUE(target.colourTextures.Empty());
    ASSERT_NE(target.depthTexture, nullptr);
    // Adding 0u turns the constant into a plain unsigned value for the comparison.
    EXPECT_EQ(target.depthTexture->desc.format, TextureFormat::DEPTH24 + 0u);
    BindRenderTarget(*context_, &target);
    GLint draw = -1, read = -1;
    // Draw and read buffers are state of the bound framebuffer object. A new object starts with
    // both on GL_COLOR_ATTACHMENT0, so GL_NONE shows that creation switched them off; older
    // desktop GL rules treat a buffer naming an empty attachment as incomplete.
    glGetIntegerv(GL_DRAW_BUFFER, &draw);
    glGetIntegerv(GL_READ_BUFFER, &read);
    EXPECT_EQ(draw, GL_NONE);
    EXPECT_EQ(read, GL_NONE);
    glClearDepth(0.75);
    glClear(GL_DEPTH_BUFFER_BIT);
    float depth = 0.0f;
    glReadPixels(3, 3, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.75f, 1e-4f);
}

TEST_F(RenderTargetTest, DepthAttachmentsFollowTheDeviceCapabilities) {
    // One row of device capabilities and requested bits, with the attachments that must result.
    // Overriding the capability flags lets a single driver walk the texture, packed and separate
    // renderbuffer paths.
    struct Case {
        const char* name;
        bool depthTextures, packed;
        uint32_t depthBits, stencilBits;
        GLint depthType;       // what sits on GL_DEPTH_ATTACHMENT
        GLint stencilType;     // and on GL_STENCIL_ATTACHMENT
        GLint depthRbFormat;   // renderbuffer format, 0 when a texture
        // Compared by object name only in rows that have a stencil attachment; in the 32/0 row it
        // has no effect on the outcome.
        bool sharedStencil;    // the same object on both points
        bool mustComplete;     // separate depth and stencil buffers are the driver's choice
    };
    // Without packed support the depth renderbuffer is GL_DEPTH_COMPONENT16 even when 32 bits are
    // asked for. A packed buffer or texture serves both attachment points with one object.
    const Case cases[] = {
        {"texture 24/8", true, true, 24, 8, GL_TEXTURE, GL_TEXTURE, 0, true, true},
        {"texture 24/0", true, true, 24, 0, GL_TEXTURE, GL_NONE, 0, false, true},
        {"packed renderbuffer 24/8", false, true, 24, 8, GL_RENDERBUFFER, GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, true, true},
        {"plain renderbuffer 32/0", false, false, 32, 0, GL_RENDERBUFFER, GL_NONE, GL_DEPTH_COMPONENT16, true, true},
        {"plain renderbuffers 32/8", false, false, 32, 8, GL_RENDERBUFFER, GL_RENDERBUFFER, GL_DEPTH_COMPONENT16,
         false, false},
    };
    // The loop overwrites both device flags, which the whole fixture's device shares; the saved
    // values go back after the last row.
    const bool savedTextures = device_->hasDepthTextures, savedPacked = device_->hasPackedDepthStencil;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        device_->hasDepthTextures = c.depthTextures;
        device_->hasPackedDepthStencil = c.packed;
        RenderTarget target;
        // The rows call the creation steps directly instead of Create, so the test has to set up
        // the flags, the framebuffer and its binding itself.
        target.flags = 0;
        GLuint fbo = 0;
        glGenFramebuffers(1, &fbo);
        target.framebuffer = fbo;
        // CreateDepthAttachment works on the bound framebuffer, so this has to come first. The raw
        // call leaves the state cache believing that framebuffer 0 is bound.
        glBindFramebuffer(GL_FRAMEBUFFER, fbo);
        ASSERT_TRUE(target.CreateColourTexture(8, 8, TextureFormat::RGBA8, false, false));
        // The colour texture is attached by hand, so that completeness depends on the depth and
        // stencil part under test.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colourTextures[0]->Name(), 0);
        const bool complete = target.CreateDepthAttachment(8, 8, c.depthBits, c.stencilBits);
        // The result must agree with GL's own verdict even in the row where the driver may refuse
        // the combination.
        EXPECT_EQ(complete, glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE);
        if (c.mustComplete) {
            EXPECT_TRUE(complete);
        }
        EXPECT_EQ(Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), c.depthType);
        EXPECT_EQ(Attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE), c.stencilType);
        const GLint depthName = Attachment(GL_DEPTH_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME);
        if (c.stencilType != GL_NONE) {
            // In the packed row both points name one renderbuffer, so true is expected; in the
            // 32/8 row the names differ, so false is.
            EXPECT_EQ(Attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME) == depthName,
                      c.sharedStencil);
        }
        if (c.depthRbFormat != 0) {
            GLint format = 0;
            // Renderbuffer queries read the bound renderbuffer, so it is bound just for this one
            // and released again.
            glBindRenderbuffer(GL_RENDERBUFFER, target.depthRenderbuffer);
            glGetRenderbufferParameteriv(GL_RENDERBUFFER, GL_RENDERBUFFER_INTERNAL_FORMAT, &format);
            glBindRenderbuffer(GL_RENDERBUFFER, 0);
            EXPECT_EQ(format, c.depthRbFormat);
            // A separate stencil buffer exists only where stencil is wanted and not shared: 24/8
            // packed gives true && !true, so none, while 32/8 plain gives true && !false, so one.
            EXPECT_EQ(target.stencilRenderbuffer != 0, c.stencilBits != 0 && !c.sharedStencil);
        } else {
            ASSERT_NE(target.depthTexture, nullptr);
            EXPECT_EQ(target.depthTexture->desc.format,
                      c.stencilBits == 8 ? TextureFormat::DEPTH24_STENCIL8 + 0u : TextureFormat::DEPTH24 + 0u);
        }
        // Puts GL back to 0, which is what the cache has assumed throughout the row.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        // Copied before the deletion, because the field need not keep the name afterwards.
        const uint32_t depthRb = target.depthRenderbuffer;
        target.DeleteGlObjects();
        if (depthRb != 0) {
            EXPECT_FALSE(glIsRenderbuffer(depthRb));
        }
    }
    device_->hasDepthTextures = savedTextures;
    device_->hasPackedDepthStencil = savedPacked;
}

TEST_F(RenderTargetTest, IncompleteFramebuffersAreRefusedAndDeleted) {
    // Without the extension the texture itself could not be made, and the refusal would say
    // nothing about the framebuffer.
    if (!device_->hasDxtCompression) GTEST_SKIP();
    // A compressed colour texture cannot be drawn to.
    RenderTarget target;
    // Refusal has to leave the target as if nothing had been created: no framebuffer name, no
    // colour textures and no ownership flag.
    EXPECT_FALSE(target.CreateColourOnly(16, 16, TextureFormat::DXT1, false, false, 0));
    EXPECT_EQ(target.framebuffer, 0u);
    EXPECT_TRUE(target.colourTextures.Empty());
    EXPECT_FALSE(target.ownsColour);

    Texture2D compressed;
    TextureDesc desc;
    desc.width = desc.height = 16;
    desc.format = TextureFormat::DXT5;
    compressed.CreateStorage(desc);
    Texture* colours[1] = {&compressed};
    RenderTarget borrowed;
    // Here the same kind of failure meets a texture the test owns, so only the framebuffer may be
    // deleted.
    EXPECT_FALSE(borrowed.CreateFromTextures(colours, 1, nullptr, 0));
    EXPECT_EQ(borrowed.framebuffer, 0u);
    EXPECT_NE(compressed.Name(), 0u) << "a borrowed texture is never deleted";
    EXPECT_TRUE(glIsTexture(compressed.Name()));
}

// At namespace scope because the GL entry point is a plain function pointer and has no way to
// carry a recorder object.
std::vector<std::string> gInvalidated;
// Takes the place of the driver's entry, so no contents are really discarded. Each attachment is
// kept as decimal text; GL_COLOR_ATTACHMENT0, for example, becomes "36064".
void GLAPIENTRY RecordInvalidate(GLenum, GLsizei count, const GLenum* attachments) {
    for (GLsizei i = 0; i < count; ++i) gInvalidated.push_back(std::to_string(attachments[i]));
}

TEST_F(RenderTargetTest, FrameEndDiscardsOnlyTargetsBoundThisFrame) {
    // A copy of the whole function table, put back at the end so that later tests call the driver
    // again.
    const GlApi saved = Gl();
    Gl().InvalidateFramebuffer = &RecordInvalidate;
    gInvalidated.clear();
    RenderTarget plain, persistent, other;
    ASSERT_TRUE(plain.Create(8, 8, TextureFormat::RGBA8, false, false, 0, 0));
    // Same shape as the other two, so the persistent flag alone accounts for the different
    // treatment.
    ASSERT_TRUE(persistent.Create(8, 8, TextureFormat::RGBA8, false, false, 0, kRenderTargetPersistent));
    ASSERT_TRUE(other.Create(8, 8, TextureFormat::RGBA8, false, false, 0, 0));
    BindRenderTarget(*context_, &persistent);
    EXPECT_FALSE(RenderTarget::IsNotedBound(&persistent));
    BindRenderTarget(*context_, &other);
    // Bound last on purpose: plain is still current at the frame end, while other is noted but no
    // longer bound, and the two are discarded by different routes.
    BindRenderTarget(*context_, &plain);
    EXPECT_TRUE(RenderTarget::IsNotedBound(&plain));
    EXPECT_TRUE(RenderTarget::IsNotedBound(&other));
    RenderTarget::InvalidateBoundTargets();
    // The still-bound one through its attachments; the other through its
    // texture levels (which GL does not show here).
    EXPECT_EQ(gInvalidated, std::vector<std::string>{std::to_string(GL_COLOR_ATTACHMENT0)});
    EXPECT_FALSE(RenderTarget::IsNotedBound(&plain));
    EXPECT_FALSE(RenderTarget::IsNotedBound(&other));
    gInvalidated.clear();
    RenderTarget::InvalidateBoundTargets();
    EXPECT_TRUE(gInvalidated.empty()) << "the set is emptied at each frame end";
    Gl() = saved;
}

// The blank frames of a new context end their frames as every frame ends:
// what was drawn into a target before them need not be kept.
TEST_F(RenderTargetTest, BlankFramesDiscardTheTargetsBoundBeforeThem) {
    RenderTarget plain;
    ASSERT_TRUE(plain.Create(8, 8, TextureFormat::RGBA8, false, false, 0, 0));
    BindRenderTarget(*context_, &plain);
    ASSERT_TRUE(RenderTarget::IsNotedBound(&plain));
    // With this value PresentBlankFrames leaves the noted targets alone; with 0, set further down,
    // it runs the frame end that empties the set and unbinds the target.
    context_->restoreState = 2;
    context_->PresentBlankFrames();
    EXPECT_TRUE(RenderTarget::IsNotedBound(&plain)) << "a context still being made only swaps";
    context_->restoreState = 0;
    context_->PresentBlankFrames();
    EXPECT_FALSE(RenderTarget::IsNotedBound(&plain));
    EXPECT_EQ(context_->stateCache->currentRenderTarget, nullptr);
}

TEST_F(RenderTargetTest, DeletingTheBoundTargetBindsTheDefaultFramebuffer) {
    RenderTarget target;
    ASSERT_TRUE(target.Create(8, 8, TextureFormat::RGBA8, false, false, 16, 0));
    BindRenderTarget(*context_, &target);
    // The names are saved now because the deletion takes the objects they belong to; afterwards
    // only these copies are used to ask GL.
    const uint32_t fbo = target.framebuffer;
    Texture* colour = target.colourTextures[0];
    const uint32_t colourName = colour->Name();
    target.DeleteGlObjects();
    // GL itself falls back to framebuffer 0 when the bound one is deleted. The cache has to
    // follow, or it would go on naming a framebuffer that no longer exists.
    EXPECT_EQ(context_->stateCache->currentFramebuffer, 0u);
    EXPECT_EQ(context_->stateCache->currentRenderTarget, nullptr);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(colourName));
    // The noted set must drop the target as well, or the next frame end would work on one whose GL
    // objects are gone.
    EXPECT_FALSE(RenderTarget::IsNotedBound(&target));
}

TEST_F(RenderTargetTest, BorrowedAttachmentsAreSwappedAndNeverDeleted) {
    Texture2D a, b, depth;
    TextureDesc colour;
    colour.width = colour.height = 8;
    colour.format = TextureFormat::RGBA8;
    a.CreateStorage(colour);
    b.CreateStorage(colour);
    TextureDesc d = colour;
    d.format = TextureFormat::DEPTH24_STENCIL8;
    depth.CreateStorage(d);
    Texture* colours[1] = {&a};
    RenderTarget target;
    ASSERT_TRUE(target.CreateFromTextures(colours, 1, nullptr, 0));
    EXPECT_TRUE(target.SetColourTexture(&a)) << "already the only attachment";
    EXPECT_TRUE(target.SetColourTexture(&b));
    ASSERT_EQ(target.colourTextures.Size(), 1u);
    EXPECT_EQ(target.colourTextures[0], &b);
    // The texture has a packed format, so this one call must fill the stencil point too, which is
    // checked through the stencil attachment's name below.
    EXPECT_TRUE(target.SetDepthTexture(&depth));
    // Binding is needed because Attachment looks at the current framebuffer and not at a given
    // target.
    BindRenderTarget(*context_, &target);
    EXPECT_EQ(Attachment(GL_COLOR_ATTACHMENT0, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME), static_cast<GLint>(b.Name()));
    EXPECT_EQ(Attachment(GL_STENCIL_ATTACHMENT, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME),
              static_cast<GLint>(depth.Name()));
    BindRenderTarget(*context_, nullptr);
    // None of the three textures was created by the target, so deleting its objects must leave
    // them all alive for their owners.
    target.DeleteGlObjects();
    EXPECT_TRUE(glIsTexture(a.Name()));
    EXPECT_TRUE(glIsTexture(b.Name()));
    EXPECT_TRUE(glIsTexture(depth.Name()));
}

// Supplies texture descriptions for Acquire. Both default to 16 by 16, so requests that leave the
// size out match each other in shape.
class RenderTargetPoolTest : public RenderTargetTest {
protected:
    static TextureDesc Colour(uint32_t w = 16, uint32_t h = 16) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        d.format = TextureFormat::RGBA8;
        return d;
    }
    // With TextureFormat::NONE the description asks for no depth at all; the size is then
    // irrelevant to these tests.
    static TextureDesc Depth(uint32_t format, uint32_t w = 16, uint32_t h = 16) {
        TextureDesc d;
        d.width = w;
        d.height = h;
        d.format = format;
        return d;
    }
};

TEST_F(RenderTargetPoolTest, AnIdleTargetOfTheSameShapeIsHandedOutAgain) {
    RenderTargetPool pool;
    SharedRef<RenderTarget> a, b, c;
    pool.Acquire(a, "FirstRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH24), 0);
    pool.Acquire(b, "SecondRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH24), 0);
    ASSERT_TRUE(a);
    ASSERT_TRUE(b);
    EXPECT_NE(a.Get(), b.Get()) << "a held target is never shared";
    EXPECT_EQ(pool.entries.size(), 2u);
    // Release empties the handle, so the plain pointer is kept to recognise the target when it
    // comes back.
    RenderTarget* first = a.Get();
    pool.Release(a);
    EXPECT_FALSE(a);
    pool.Acquire(c, "ThirdRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH24), 0);
    EXPECT_EQ(c.Get(), first);
    // Still two entries: the third request reused the first entry and did not add one.
    EXPECT_EQ(pool.entries.size(), 2u);
    // The name plays no part in matching; a reused entry takes the name of its latest user.
    EXPECT_TRUE(pool.entries[0].name.EqualsCString("ThirdRT"));

    // Drawn into through the pool's target.
    const std::vector<uint8_t> pixels = ClearAndRead(*c, 16, 16);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[3], 255);

    // Only the flags differ: a new target.
    SharedRef<RenderTarget> p;
    // Released first so that an idle target of the same shape exists. Otherwise a new target would
    // prove only that the old one was held.
    pool.Release(c);
    pool.Acquire(p, "PersistentRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH24),
                 kRenderTargetPersistent);
    ASSERT_TRUE(p);
    EXPECT_NE(p.Get(), first);
    EXPECT_EQ(pool.entries.size(), 3u);
    pool.Release(p);
    pool.Release(b);
}

TEST_F(RenderTargetPoolTest, AReleasedTargetIsFreedByTheThirdEndOfFramePass) {
    RenderTargetPool pool;
    SharedRef<RenderTarget> a;
    pool.Acquire(a, "AgedRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::NONE), 0);
    ASSERT_TRUE(a);
    const uint32_t fbo = a->framebuffer;
    // The texture is taken from the pool's entry, which owns it; the target merely refers to it.
    const uint32_t texture = pool.entries[0].colourTextures[0]->Name();
    pool.ReleaseUnused(false);
    EXPECT_EQ(pool.entries[0].idleFrames, 0) << "a held entry does not age";
    pool.Release(a);
    // Idle passes count 1, then 2, and the third frees the entry. The pass made while the target
    // was held added nothing.
    pool.ReleaseUnused(false);
    pool.ReleaseUnused(false);
    ASSERT_EQ(pool.entries.size(), 1u);
    EXPECT_EQ(pool.entries[0].idleFrames, 2);
    pool.ReleaseUnused(false);
    EXPECT_TRUE(pool.entries.empty());
    EXPECT_FALSE(glIsFramebuffer(fbo));
    EXPECT_FALSE(glIsTexture(texture));
}

TEST_F(RenderTargetPoolTest, AFullPoolRefusesEveryRequest) {
    RenderTargetPool pool;
    std::vector<SharedRef<RenderTarget>> held(RenderTargetPool::kCapacity);
    for (size_t i = 0; i < held.size(); ++i) {
        pool.Acquire(held[i], "FillRT", GL_TEXTURE_2D, Colour(4, 4), 1, Depth(TextureFormat::NONE), 0);
        ASSERT_TRUE(held[i]) << i;
    }
    // Leaves an idle target that matches the next request exactly, yet the number of entries stays
    // at capacity.
    pool.Release(held[5]);
    SharedRef<RenderTarget> refused;
    pool.Acquire(refused, "MoreRT", GL_TEXTURE_2D, Colour(4, 4), 1, Depth(TextureFormat::NONE), 0);
    EXPECT_FALSE(refused) << "a full pool neither searches nor creates";
    // held[5] is already empty at this point, so Release has to accept an empty handle.
    for (auto& h : held) pool.Release(h);
}

TEST_F(RenderTargetPoolTest, DepthOnlyTargetsAndOtherKinds) {
    RenderTargetPool pool;
    SharedRef<RenderTarget> depthOnly;
    // A colour count of 0 makes the target depth-only, whatever the colour description says.
    pool.Acquire(depthOnly, "ShadowRT", GL_TEXTURE_2D, Colour(), 0, Depth(TextureFormat::DEPTH32), 0);
    ASSERT_TRUE(depthOnly);
    EXPECT_TRUE(depthOnly->colourTextures.Empty());
    ASSERT_NE(depthOnly->depthTexture, nullptr);
    EXPECT_FALSE(depthOnly->ownsDepth) << "the pool's entry owns the texture";
    BindRenderTarget(*context_, depthOnly.Get());
    glClearDepth(0.5);
    glClear(GL_DEPTH_BUFFER_BIT);
    float depth = 0.0f;
    glReadPixels(1, 1, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    EXPECT_NEAR(depth, 0.5f, 1e-4f);

    TextureDesc layers = Colour(8, 8);
    // For the array texture this is the number of layers.
    layers.depth = 4;
    SharedRef<RenderTarget> cube, array, multisample;
    pool.Acquire(cube, "CubeRT", GL_TEXTURE_CUBE_MAP, Colour(8, 8), 1, Depth(TextureFormat::NONE), 0);
    pool.Acquire(array, "ArrayRT", GL_TEXTURE_2D_ARRAY, layers, 1, Depth(TextureFormat::NONE), 0);
    TextureDesc ms = Colour(8, 8);
    ms.samples = 4;
    pool.Acquire(multisample, "MsaaRT", GL_TEXTURE_2D_MULTISAMPLE, ms, 1, Depth(TextureFormat::NONE), 0);
    ASSERT_TRUE(cube);
    ASSERT_TRUE(array);
    ASSERT_TRUE(multisample);
    EXPECT_EQ(cube->colourTextures[0]->target, static_cast<uint32_t>(GL_TEXTURE_CUBE_MAP));
    EXPECT_EQ(array->colourTextures[0]->target, static_cast<uint32_t>(GL_TEXTURE_2D_ARRAY));
    EXPECT_EQ(multisample->colourTextures[0]->target, static_cast<uint32_t>(GL_TEXTURE_2D_MULTISAMPLE));
    // The depth-only target is still bound from the read above, so it is unbound before its handle
    // goes back.
    BindRenderTarget(*context_, nullptr);
    // The list holds pointers because an initializer list of handles would copy them: Release
    // would empty the copies while the originals kept their references.
    for (auto* h : {&depthOnly, &cube, &array, &multisample}) pool.Release(*h);
}

TEST_F(RenderTargetPoolTest, AfterContextLossAHeldTargetIsNeverHandedOutAgain) {
    RenderTargetPool pool;
    SharedRef<RenderTarget> held, idle;
    pool.Acquire(held, "HeldRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH16), 0);
    pool.Acquire(idle, "IdleRT", GL_TEXTURE_2D, Colour(8, 8), 1, Depth(TextureFormat::NONE), 0);
    pool.Release(idle);
    pool.OnContextEvent(kGlContextLost);
    ASSERT_EQ(pool.entries.size(), 1u) << "free entries go at once";
    // The holder still has the object, but its framebuffer name is cleared, as names from the lost
    // context mean nothing in a new one.
    EXPECT_EQ(held->framebuffer, 0u);
    RenderTarget* old = held.Get();
    pool.Release(held);
    SharedRef<RenderTarget> again;
    // Name, shape and flags equal the first request, so only the context loss can keep the old
    // target from being chosen.
    pool.Acquire(again, "HeldRT", GL_TEXTURE_2D, Colour(), 1, Depth(TextureFormat::DEPTH16), 0);
    ASSERT_TRUE(again);
    EXPECT_NE(again.Get(), old);
    EXPECT_NE(again->framebuffer, 0u);
    pool.Release(again);
}

}  // namespace
}  // namespace kel
