// The global environment cube map's cross-fade; see environment_cube_blend.h.
#include "render/environment_cube_blend.h"

#include <GL/glew.h>

#include <cstring>

#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/device/uniform_name.h"
#include "gl/textures/texture_format.h"
#include "render/passes/pass_states.h"
#include "render/shader_inputs.h"
#include "shader/shader_program_cache.h"
#include "shader/shader_source.h"

namespace kel {

namespace {

// RenderBlend resolves these four by name in the blend program: one sampler for each end of the
// fade, the face being drawn and the weight between the two.
const UniformName kCubeA("sTextureCubeA", kDataInteger);
const UniformName kCubeB("sTextureCubeB", kDataInteger);
const UniformName kCubemapFace("uCubemapFace", kDataInteger);
const UniformName kLerpValue("uLerpValue", kDataFloat);

}  // namespace

EnvironmentCubeBlend::~EnvironmentCubeBlend() {
    Release();
}

// Starts from Release, so it can be called again on an object that already has its target. Once ok
// is false the later steps are skipped, and a failure ends in a second Release, so HasTarget is
// true only after a complete Create.
bool EnvironmentCubeBlend::Create() {
    Release();
    cubeTexture = std::make_unique<TextureCube>();
    TextureDesc desc;
    desc.width = desc.height = kFaceSize;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    desc.renderTarget = 1;
    // Six null level lists, one per face: no pixels are supplied, which is why cleared is left
    // false at the end and the first Step clears the faces.
    const TextureLevelList* none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    bool ok = cubeTexture->Create(desc, none);
    cubeTarget = std::make_unique<RenderTarget>();
    Texture* colour = cubeTexture.get();
    ok = ok && cubeTarget->CreateFromTextures(&colour, 1, nullptr, kRenderTargetPersistent);
    // The quad covers the target; its texture coordinates pick the face texel.
    const float vertices[4][5] = {{-1, -1, 0, 0, 0}, {1, -1, 0, 1, 0}, {1, 1, 0, 1, 1}, {-1, 1, 0, 0, 1}};
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    ok = ok && quad_.Create(sizeof vertices, vertices) &&
         quadIndices_.Create(sizeof indices, indices, GL_UNSIGNED_SHORT) && quadArray_.Create();
    if (ok) {
        // The same layout is passed to GetOrCreate in RenderBlend; change one and the quad no
        // longer fits the program's inputs.
        quadArray_.SetupSingleStream(&UniformNameTable::Layout(kLayoutEnvironmentMap), &quad_);
        quadArray_.AttachIndexBuffer(&quadIndices_);
    } else {
        Release();
    }
    cleared = false;
    return ok;
}

void EnvironmentCubeBlend::Release() {
    quadArray_.Release();
    quadIndices_.Release();
    quad_.Release();
    if (cubeTarget) cubeTarget->DeleteGlObjects();
    cubeTarget.reset();
    if (cubeTexture) {
        GlDevice* device = GlDevice::Get();
        // GL can hand a deleted name out again, so the main context drops its record of this one
        // before the texture is destroyed.
        if (device != nullptr && device->mainContext) device->mainContext->ForgetTexture(cubeTexture->Name());
        cubeTexture->Destroy();
    }
    cubeTexture.reset();
    cleared = false;
}

void EnvironmentCubeBlend::SelectFace(uint32_t face) {
    // Changes whichever framebuffer is bound, so the cube target must be bound first. GL numbers
    // the six face enums consecutively: face 3 gives the negative y face.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_CUBE_MAP_POSITIVE_X + face,
                           cubeTexture->Name(), 0);
}

void EnvironmentCubeBlend::Clear(GlContext& context) {
    if (!cubeTarget) return;
    GlStateCache* cache = context.stateCache.Get();
    RenderTarget* saved = cache != nullptr ? cache->currentRenderTarget : nullptr;
    ViewportScope viewport(context);
    ScissorScope scissor(context);
    // A scissor rectangle also limits clears, so one left on by the caller would leave part of
    // each face uncleared.
    context.SetScissor(false, 0, 0, 0, 0);
    BindRenderTarget(context, cubeTarget.get());
    context.SetViewport(
        Viewport{0, 0, static_cast<int32_t>(kFaceSize), static_cast<int32_t>(kFaceSize), 0.0f, 1.0f});
    for (uint32_t face = 0; face < 6; ++face) {
        SelectFace(face);
        context.ClearColour(clearColour);
    }
    SelectFace(0);
    cleared = true;
    BindRenderTarget(context, saved);
}

// While a texture loads, repeated calls with an empty handle move the old B to A once, then leave
// A alone and push the window on. When the texture arrives it becomes B and fades in from that A.
// If A is empty no blend frame is drawn, and B shows only once the window ends.
void EnvironmentCubeBlend::Restart(const SharedRef<Texture>& requested, uint64_t now, GlContext& context) {
    if (b) a = b;
    b = requested;
    blendStart = now;
    blendEnd = now + kBlendMs;
    if (!a && !b) Clear(context);
}

void EnvironmentCubeBlend::Step(uint64_t now, const float background[4], ShaderProgramCache* programs,
                                GlContext& context) {
    // The size comes from the member because background is really a pointer here. The copy alone
    // redraws nothing; a new colour reaches the faces at the next Clear.
    std::memcpy(clearColour, background, sizeof clearColour);
    if (!cleared) Clear(context);
    // An end of 0 means no window is open. A Restart at 10000 sets the end to 15000, and the first
    // Step at or after that moves B into A, even if B is empty.
    if (blendEnd != 0 && now >= blendEnd) {
        blendStart = blendEnd = 0;
        a = b;
        b.Reset();
        // Nothing in force: the target shows the background, not whatever
        // blend frame it last held.
        if (!a) Clear(context);
    } else if (Blending() && a && b && programs != nullptr) {
        // Below 1 here, since the branch above took every time from blendEnd on: with a window
        // from 10000 to 15000, 12500 gives 0.5.
        const float t = static_cast<float>(now - blendStart) / static_cast<float>(blendEnd - blendStart);
        RenderBlend(t, *programs, context);
    }
}

void EnvironmentCubeBlend::RenderBlend(float t, ShaderProgramCache& programs, GlContext& context) {
    if (!cubeTarget) return;
    SharedRef<CachedProgram> record =
        programs.GetOrCreate(kProgramCubeMapBlend, nullptr, ShaderFeatureKey(),
                             UniformNameTable::Layout(kLayoutEnvironmentMap), 0, -1);
    ShaderProgram* program = record ? programs.Prepare(record) : nullptr;
    // Without a program this frame's blend is skipped and the faces keep their last image; Step
    // tries again while the window is open.
    if (program == nullptr) return;
    GlStateCache* cache = context.stateCache.Get();
    RenderTarget* saved = cache != nullptr ? cache->currentRenderTarget : nullptr;
    RenderStateScope states(context);
    ViewportScope viewport(context);
    ScissorScope scissor(context);
    context.SetScissor(false, 0, 0, 0, 0);
    context.ApplyDepthStencilState(PassStates::DepthOff());
    context.ApplyBlendState(PassStates::BlendOff());
    RasterState noCull;
    noCull.cullFace = 0;
    context.ApplyRasterState(noCull);
    BindRenderTarget(context, cubeTarget.get());
    context.SetViewport(
        Viewport{0, 0, static_cast<int32_t>(kFaceSize), static_cast<int32_t>(kFaceSize), 0.0f, 1.0f});
    context.UseProgram(program);
    context.BindVertexArray(&quadArray_);
    // Step has checked that both A and B hold a texture; this method reads their names without a
    // test.
    context.BindTextureUnit1(BoundTexture{a->Name(), GL_TEXTURE_CUBE_MAP},
                             program->GetUniformLocation(kCubeA));
    context.BindTextureUnit2(BoundTexture{b->Name(), GL_TEXTURE_CUBE_MAP},
                             program->GetUniformLocation(kCubeB));
    program->SetUniform1f(kLerpValue, t);
    for (uint32_t face = 0; face < 6; ++face) {
        SelectFace(face);
        program->SetUniform1i(kCubemapFace, static_cast<int32_t>(face));
        context.DrawIndexedTriangles(6, GL_UNSIGNED_SHORT);
    }
    SelectFace(0);
    context.ResetVertexArray();
    ++blendsDrawn;
    BindRenderTarget(context, saved);
}

// During a window this is the target even if A or B is empty, so a loading texture is never handed
// out. The name is 0 when there is neither a texture nor a target.
BoundTexture EnvironmentCubeBlend::Bound() const {
    if (overrideTexture.name != 0) return overrideTexture;
    const BoundTexture target{cubeTexture ? cubeTexture->Name() : 0u, GL_TEXTURE_CUBE_MAP};
    if (Blending()) return target;
    if (a) return BoundTexture{a->Name(), GL_TEXTURE_CUBE_MAP};
    return target;
}

void EnvironmentCubeBlend::MappingParameters(float out[4]) const {
    uint32_t levels = 1;
    // Follows the same order as Bound, so that the level count belongs to the texture Bound
    // returns; change the two together.
    if (overrideTexture.name != 0)
        levels = overrideLevels;
    else if (!Blending() && a)
        levels = a->levelCount;
    else if (cubeTexture)
        levels = cubeTexture->levelCount;
    out[0] = static_cast<float>(levels);
    out[1] = 8192.0f;
    out[2] = 0.0f;
    out[3] = 0.0f;
}

}  // namespace kel
