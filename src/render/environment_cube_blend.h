// The global environment cube map the reflective materials sample: the cube
// texture in force (A), the one fading in (B), and the 128 x 128 cube target
// the five-second cross-fade from A to B is drawn into, face by face, while it
// runs. A texture still loading keeps the window restarting; the shaders see
// the target meanwhile. Main GL thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/device/gl_context.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

class ShaderProgramCache;

class EnvironmentCubeBlend {
public:
    static constexpr uint32_t kFaceSize = 128;
    static constexpr uint64_t kBlendMs = 5000;

    EnvironmentCubeBlend() = default;
    ~EnvironmentCubeBlend();
    EnvironmentCubeBlend(const EnvironmentCubeBlend&) = delete;
    EnvironmentCubeBlend& operator=(const EnvironmentCubeBlend&) = delete;

    // The cube target and the full-target quad; the target is cleared the
    // first time it is used.
    bool Create();
    void Release();
    bool HasTarget() const { return cubeTarget != nullptr; }

    // A new texture was asked for (empty while it loads): a B already there
    // becomes A, `requested` is the new B and the window starts again at
    // `now`. With neither A nor B the target is cleared.
    void Restart(const SharedRef<Texture>& requested, uint64_t now, GlContext& context);
    // The frame's step at `now` with the scene's background colour: the
    // first clear, the end of a finished blend or one more blended frame.
    void Step(uint64_t now, const float background[4], ShaderProgramCache* programs, GlContext& context);
    // Every face cleared to the clear colour.
    void Clear(GlContext& context);

    bool Blending() const { return blendStart < blendEnd; }
    // What the shaders sample: the override, else the target while a blend
    // runs, else A, else the target.
    BoundTexture Bound() const;
    // The mip-level count of the bound texture, then 8192, 0, 0.
    void MappingParameters(float out[4]) const;

    SharedRef<Texture> a;
    SharedRef<Texture> b;
    uint64_t blendStart = 0;
    uint64_t blendEnd = 0;
    bool cleared = false;
    float clearColour[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    BoundTexture overrideTexture{0, 0x8513};
    uint32_t overrideLevels = 1;
    std::unique_ptr<TextureCube> cubeTexture;
    std::unique_ptr<RenderTarget> cubeTarget;
    int32_t blendsDrawn = 0;

private:
    void RenderBlend(float t, ShaderProgramCache& programs, GlContext& context);
    // Attaches face `face` (0 to 5) of the cube texture as the target's colour.
    void SelectFace(uint32_t face);

    VertexBuffer quad_;
    IndexBuffer quadIndices_;
    VertexArray quadArray_;
};

}  // namespace kel
