// The two static vertex buffers every full-screen pass draws from: a strip of
// four corners with texture coordinates (20-byte vertices), and the same with
// four more floats of 1.0 per corner (36-byte vertices) for layouts that carry
// an extra vector. A category-1 GL resource: it lets go of its buffers with
// the context and makes them again with a new one. Main thread.
#pragma once

#include "gl/buffers/typed_buffers.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class GlContext;

class FullScreenQuad : public GlResource {
public:
    static constexpr uint32_t kPositionsUvBytes = 80;
    static constexpr uint32_t kPositionsUvExtraBytes = 144;

    // Registers with the device and makes both buffers at once.
    FullScreenQuad();
    ~FullScreenQuad() override;

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    void CreateBuffers();
    void DeleteBuffers();

    VertexBuffer positionsUv;
    VertexBuffer positionsUvExtra;
};

// Draws the 20-byte quad as a strip; the caller has made current a program
// whose attributes are set up for it.
void DrawFullscreenQuad(FullScreenQuad& quad, GlContext& context);

struct VertexLayout;
// The layout of `positionsUv`'s 20-byte vertices ("aPos", "aTexCoord"), for
// the passes that draw the quad with programs of the program cache.
const VertexLayout& QuadPositionsUvLayout();

}  // namespace kel
