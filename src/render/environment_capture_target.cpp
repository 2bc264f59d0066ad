// The world's panorama capture; see environment_capture_target.h.
#include "render/environment_capture_target.h"

#include <GL/glew.h>

#include <algorithm>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture_format.h"
#include "render/render_feature_set.h"
#include "render/renderer.h"
#include "render/shadow_atlas.h"
#include "render/view_uniform_blocks.h"
#include "shader/post/cube_to_equirect_effect.h"

namespace kel {
namespace {

// Switches the panorama capture on and off and hands its cube to the effect that unrolls it.
// Toggle saves the shadow distance and two feature states, changes them and makes the cube.
// SelectFace then binds one face at a time for drawing, and Publish copies the finished cube to
// the effect and shows it. A second Toggle restores the settings and releases the targets. The
// flag below is shared by the whole program, not kept per capture.
bool resolveTargetPasses = true;

CubeToEquirectEffect* UnrollingEffect(Renderer& renderer) {
    // The cast is unchecked, so the effect found under this identifier has to be of this type;
    // null passes through.
    return static_cast<CubeToEquirectEffect*>(renderer.postChain.FindEffect(kPostEffectCubeToEquirect));
}

}  // namespace

bool ResolveTargetPassesOn() {
    return resolveTargetPasses;
}

void SetResolveTargetPasses(bool on) {
    resolveTargetPasses = on;
}

EnvironmentCaptureTarget::~EnvironmentCaptureTarget() {
    if (on) ShowPanorama(false);
}

void EnvironmentCaptureTarget::Toggle(int32_t viewWidth, int32_t viewHeight) {
    const bool wasOn = on != 0;
    on = wasOn ? 0 : 1;
    // The resolve-target passes take the old value: off while capturing.
    SetResolveTargetPasses(wasOn);
    if (renderer == nullptr) return;
    RenderFeatureSet& features = renderer->features;
    if (on) {
        // Read before it is overwritten, as are the two feature states. Switching off then enables
        // only what was on before.
        savedShadowDistance = ShadowDistance();
        SetShadowDistance(kCaptureShadowDistance);
        refractionWasOn = features.IsEnabled(kFeatureRefraction) ? 1 : 0;
        ssaoWasOn = features.IsEnabled(kFeatureSsao) ? 1 : 0;
        features.Disable(kFeatureRefraction);
        features.Disable(kFeatureSsao);
        // Half the larger side; the height when the two are equal.
        edge = std::max(viewWidth, viewHeight) / 2;
        // A 1920 by 1080 view gives an edge of 960. A view without size leaves the capture on but
        // without targets, and SelectFace and Publish then do nothing.
        if (edge <= 0) return;
        TextureDesc desc;
        desc.width = desc.height = static_cast<uint32_t>(edge);
        desc.format = TextureFormat::RGBA8;
        desc.levels = 1;
        const TextureLevelList* none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        if (!texture.Create(desc, none)) return;
        Texture* colour = &texture;
        // If either attachment fails both targets are released, so HasTargets never reports a cube
        // without depth.
        if (!target.CreateFromTextures(&colour, 1, nullptr, kRenderTargetPersistent) ||
            !target.CreateDepthAttachment(desc.width, desc.height, 24, 0))
            ReleaseTargets();
        return;
    }
    // Back to what the quality level gave, not a fixed distance: the level's
    // own distance differs from quality to quality.
    SetShadowDistance(savedShadowDistance);
    if (refractionWasOn) features.Enable(kFeatureRefraction);
    if (ssaoWasOn) features.Enable(kFeatureSsao);
    ShowPanorama(false);
    ReleaseTargets();
    pendingFaces.clear();
}

bool EnvironmentCaptureTarget::SelectFace(GlContext& context, int32_t face) {
    if (!HasTargets() || face < 0 || face > 5) return false;
    BindRenderTarget(context, &target);
    // Only the colour attachment changes. The six faces share one depth attachment, so depth from
    // the previous face remains until it is cleared.
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                           GL_TEXTURE_CUBE_MAP_POSITIVE_X + static_cast<GLenum>(face), texture.Name(), 0);
    return RenderTarget::CheckComplete();
}

void EnvironmentCaptureTarget::Publish(GlContext& context) {
    if (!HasTargets() || renderer == nullptr) return;
    CubeToEquirectEffect* effect = UnrollingEffect(*renderer);
    if (effect == nullptr) return;
    // The effect keeps a cube of its own: it deletes it with itself.
    if (effect->cubeMap.Name() == 0 || effect->cubeMap.desc.width != texture.desc.width) {
        if (effect->cubeMap.Name() != 0) {
            // The context must forget the name while it is still known. GL may give a deleted name
            // to a new texture, which would then pass for one already bound.
            context.ForgetTexture(effect->cubeMap.Name());
            effect->cubeMap.Destroy();
        }
        const TextureLevelList* none[6] = {nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
        if (!effect->cubeMap.Create(texture.desc, none)) return;
    }
    const auto w = static_cast<GLsizei>(texture.desc.width);
    // A cube map counts as six layers here, so a depth of 6 copies every face in one call.
    glCopyImageSubData(texture.Name(), GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, effect->cubeMap.Name(),
                       GL_TEXTURE_CUBE_MAP, 0, 0, 0, 0, w, w, 6);
    ShowPanorama(true);
}

float EnvironmentCaptureTarget::ShadowDistance() const {
    if (renderer == nullptr) return kShadowDistance;
    auto* shadows =
        dynamic_cast<SunlightShadows*>(renderer->features.handlers[kFeatureSunlightShadows].get());
    // Without an atlas there is no distance in force to read, so the assumed one is returned and
    // saved.
    return shadows != nullptr && shadows->atlas ? shadows->ShadowDistance() : kShadowDistance;
}

void EnvironmentCaptureTarget::SetShadowDistance(float distance) {
    if (renderer == nullptr) return;
    auto* shadows =
        dynamic_cast<SunlightShadows*>(renderer->features.handlers[kFeatureSunlightShadows].get());
    if (shadows == nullptr) return;
    // Both the active and the requested settings are changed; otherwise a request still waiting
    // could bring the old distance back.
    if (shadows->atlas) shadows->atlas->active.shadowDistance = distance;
    if (shadows->requested) shadows->requested->shadowDistance = distance;
}

void EnvironmentCaptureTarget::ReleaseTargets() {
    GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->mainContext && texture.Name() != 0)
        device->mainContext->ForgetTexture(texture.Name());
    target.DeleteGlObjects();
    texture.Destroy();
}

void EnvironmentCaptureTarget::ShowPanorama(bool show) {
    if (renderer != nullptr) renderer->SetPanoramaView(show);
}

}  // namespace kel
