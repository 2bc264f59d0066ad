// The cascade-selection pass (id 11): the four cascades' slice boxes drawn
// into the red channel of the bound target, cascade k with (4 - k) / 4,
// cascade 0 last.
#pragma once

#include "core/math/matrix4.h"
#include "core/memory/shared_ref.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_state_cache.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "render/passes/render_pass.h"

namespace kel {

class ShadowCascadePass;

class CascadeDebugPass : public RenderPass {
public:
    static constexpr uint32_t kIndexCount = 144;
    static constexpr uint32_t kVertexCount = 32;

    CascadeDebugPass();
    ~CascadeDebugPass() override;
    void Execute(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                 RenderQueue& queue) override;

    // The four box transforms times the camera's view-projection, cascade 3
    // first (null cascades give empty boxes).
    static void BoxMatrices(const ShadowCascadePass* const cascades[4], const Matrix4& viewProjection,
                            Matrix4 out[4]);

    void CreateGeometry();
    void ReleaseGpuObjects();
    void OnDeviceEvent(int32_t kind);
    // The box indices and the 16-byte corner vertices (x, y, z, box number).
    static void BoxIndices(uint16_t out[kIndexCount]);
    static void BoxVertices(uint8_t out[kVertexCount * 16]);

    class DeviceLink : public GlResource {
    public:
        explicit DeviceLink(CascadeDebugPass& pass) : GlResource(1), pass_(pass) {}
        void ReleaseGlObjects() override { pass_.ReleaseGpuObjects(); }
        void OnContextEvent(int32_t code) override { pass_.OnDeviceEvent(code); }

    private:
        CascadeDebugPass& pass_;
    } device{*this};
    // Depth test on, writes off, GL_GREATER.
    DepthStencilState depthState;
    // Off, colour mask 1.
    BlendState blend;
    VertexLayout layout;
    VertexArray vertexArray;
    VertexBuffer vertices;
    IndexBuffer indices;
    SharedRef<RenderTarget> inputs[2];
};

}  // namespace kel
