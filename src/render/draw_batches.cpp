// Draw batches and the renderer-owned objects queued draws rely on.
#include "render/draw_batches.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>

namespace kel {

// This marker and the default blend one hold the same value but are distinct objects, so only
// their addresses tell them apart. Each is made on first use and lives until the program ends.
const BatchModeMarker& NoAlphaTestMarker() {
    static const BatchModeMarker marker{0};
    return marker;
}

const BatchModeMarker& DefaultBlendMarker() {
    static const BatchModeMarker marker{0};
    return marker;
}

DrawBatch::~DrawBatch() {
    atlasPage.Reset();
}

// --- the half-screen target --------------------------------------------------

HalfScreenTarget::HalfScreenTarget(int32_t width, int32_t height)
    : GlResource(1), side(SideFor(width, height)), windowWidth(width), windowHeight(height) {}

HalfScreenTarget::~HalfScreenTarget() {
    Release();
}

int32_t HalfScreenTarget::SideFor(int32_t width, int32_t height) {
    // The target is a square of half the longer edge: 1920 by 1080 gives 960. A window one pixel
    // across gives 0, for which Recreate makes nothing.
    return std::max(width, height) / 2;
}

void HalfScreenTarget::Release() {
    // The framebuffer goes before the textures attached to it, and the target's references to the
    // two member textures are dropped before those are destroyed.
    target.DeleteGlObjects();
    target.colourTextures.Clear();
    target.depthTexture = nullptr;
    colour.Destroy();
    depth.Destroy();
}

bool HalfScreenTarget::Recreate() {
    Release();
    side = SideFor(windowWidth, windowHeight);
    // Having nothing to build counts as success, so true does not promise a live target.
    if (!enabled || side <= 0) return true;
    TextureDesc desc;
    desc.width = desc.height = static_cast<uint32_t>(side);
    desc.format = TextureFormat::R11F_G11F_B10F;
    desc.renderTarget = 1;
    TextureDesc depthDesc = desc;
    depthDesc.format = TextureFormat::DEPTH32;
    Texture* colours[] = {&colour};
    const bool made = colour.Create(desc, nullptr, 0) && depth.Create(depthDesc, nullptr, 0) &&
                      target.CreateFromTextures(colours, 1, &depth, 0);
    if (!made) Release();
    return made;
}

void HalfScreenTarget::SetEnabled(bool on) {
    if (enabled == on) return;
    enabled = on;
    // Serves both directions: Recreate releases first, then stops there when disabled.
    Recreate();
}

void HalfScreenTarget::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        Release();
    else if (code == kGlContextRestored)
        Recreate();
}

void HalfScreenTarget::OnBackBufferResized(const BackBufferEvent& event) {
    windowWidth = event.width;
    windowHeight = event.height;
    // A resize that keeps the longer edge, such as 1920 by 1080 to 1920 by 1200, keeps the target.
    // A missing framebuffer brings another attempt even at the same side.
    if (SideFor(windowWidth, windowHeight) != side || !target.framebuffer) Recreate();
}

// --- the height grid ---------------------------------------------------------

bool& HeightGridTexture::OcclusionEnabled() {
    static bool enabled = true;
    return enabled;
}

bool HeightGridTexture::Upload() {
    if (!OcclusionEnabled() || width <= 0 || height <= 0 || grid.size() < size_t(width) * size_t(height))
        return false;
    // Working on a copy keeps the curve from being applied twice when the same grid is uploaded
    // again.
    std::vector<float> converted(grid.begin(),
                                 grid.begin() + static_cast<std::ptrdiff_t>(size_t(width) * size_t(height)));
    // The shader compares against this curve of the heights, not the heights.
    for (float& x : converted) x = x > 0.0f ? 4.0f * std::sqrt(x) : 0.0f;
    // Storage is remade only when size or format changes; the upload below fills it in either
    // case.
    if (texture.desc.width != uint32_t(width) || texture.desc.height != uint32_t(height) ||
        texture.desc.format != format) {
        TextureDesc desc;
        desc.width = uint32_t(width);
        desc.height = uint32_t(height);
        desc.format = format;
        texture.Destroy();
        if (!texture.Create(desc, nullptr, 0)) return false;
    }
    texture.UpdateSubImage(0, 0, 0, uint32_t(width), uint32_t(height), format, converted.data());
    return true;
}

}  // namespace kel
