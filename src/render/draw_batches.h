// The draw-batch record that carries a drawable's per-pass program requests,
// and the renderer-owned objects with GPU resources that queued draws lean
// on: the half-screen square target, the height-grid texture and the ring of
// streamed vertex buffers.
// Main thread only, with the GL context current for every GL operation.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "asset/texture/texture_atlas_set.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"
#include "render/pass_draw_states.h"

namespace kel {

// A shared marker of a batch's alpha or blend mode; batches compare the
// pointers, never the values.
struct BatchModeMarker {
    int32_t mode;
};
const BatchModeMarker& NoAlphaTestMarker();
const BatchModeMarker& DefaultBlendMarker();

class DrawBatch : public PassDrawStates {
public:
    DrawBatch() = default;
    // Its own references go first, then the requests' records, pass 6 first.
    ~DrawBatch() override;

    const BatchModeMarker* alphaMode = &NoAlphaTestMarker();
    const BatchModeMarker* blendMode = &DefaultBlendMarker();
    uint8_t alphaValue = 0;
    // Two copies of the default material colour and two scale pairs.
    float materialColour[2][4] = {{1, 1, 1, 1}, {1, 1, 1, 1}};
    float scale[2][2] = {{1.0f, 1.0f}, {1.0f, 1.0f}};
    float unitValue = 1.0f;
    float pair[2] = {0.0f, -1.0f};
    // The texture atlas page the batch samples.
    SharedRef<TextureSet> atlasPage;
};

// A square colour target with a depth attachment, of side max(width,
// height) / 2 of the window, made only while enabled.
class HalfScreenTarget final : public GlResource {
public:
    HalfScreenTarget(int32_t windowWidth, int32_t windowHeight);
    ~HalfScreenTarget() override;

    static int32_t SideFor(int32_t windowWidth, int32_t windowHeight);
    // Drops the textures and the framebuffer, then makes them again at the
    // window's size when enabled; true when made (or nothing asked).
    bool Recreate();
    void Release();
    void SetEnabled(bool on);

    void ReleaseGlObjects() override { Release(); }
    void OnContextEvent(int32_t code) override;
    void OnBackBufferResized(const BackBufferEvent& event) override;

    bool enabled = false;
    int32_t side = 0;
    int32_t windowWidth;
    int32_t windowHeight;
    Texture2D colour;
    Texture2D depth;
    RenderTarget target;
};

// The occlusion height grid as a float texture: each value x goes up as 4 * sqrt(x).
class HeightGridTexture {
public:
    // The renderer's global occlusion switch; nothing is uploaded while it is off.
    static bool& OcclusionEnabled();

    // Copies the grid, converts it and uploads it into `texture` (made at the
    // grid's size on first use); false when nothing was uploaded.
    bool Upload();

    int32_t width = 0;
    int32_t height = 0;
    std::vector<float> grid;
    uint32_t format = TextureFormat::R32F;
    Texture2D texture;
};

}  // namespace kel
