// The passes that draw one full-screen quad (ids 8, 9, 12): a layout of
// "aVertexPosition" and "aTextureUV" over a four-corner strip, and a matrix
// some of them send as their projection. Main thread.
#pragma once

#include "core/math/matrix4.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/resources/gl_resource.h"
#include "render/passes/render_pass.h"

namespace kel {

class ShaderProgram;

class ScreenPass : public RenderPass {
public:
    explicit ScreenPass(int32_t id);
    ~ScreenPass() override;

    void BuildLayout();
    // Binds the quad's stream for `program` and draws the strip, then puts
    // the default states back.
    void FinishQuad(GlContext& context, ShaderProgram& program);

    VertexLayout layout;
    // The four corners: position (x, y) then texture (u, v), made on use so
    // that a lost context only costs a new buffer.
    class QuadBuffer : public GlResource {
    public:
        QuadBuffer() : GlResource(1) {}
        void ReleaseGlObjects() override { buffer.Release(); }
        void OnContextEvent(int32_t code) override {
            if (code == kGlContextLost) buffer.Release();
        }
        bool Ensure();
        VertexBuffer buffer;
    } quad;
    Matrix4 customProjection = Matrix4::Identity;
};

}  // namespace kel
