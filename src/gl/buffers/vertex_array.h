// A vertex layout bound to concrete vertex buffers, and optionally an index
// buffer, inside one GL vertex array object. On a device without vertex array
// objects it only records the references and the context applies them before
// each draw. Holds nothing it owns but the GL name; the layout and buffers
// must outlive it. Main thread, context current.
#pragma once

#include <cstdint>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_layout.h"

namespace kel {

class GlContext;

class VertexArray {
public:
    VertexArray() = default;
    ~VertexArray();
    VertexArray(const VertexArray&) = delete;
    VertexArray& operator=(const VertexArray&) = delete;

    // Makes the GL object where the device has them; true in every case.
    bool Create();
    // Records the layout over `streamCount` buffers (streams 0 and 1) and, with
    // a GL object, the attribute state in it.
    void Setup(const VertexLayout* layout, int32_t streamCount, const VertexBuffer* const* buffers);
    void SetupSingleStream(const VertexLayout* layout, const VertexBuffer* buffer);
    // Makes `buffer` (or none) the array's index buffer, going around the
    // state cache and restoring the cached binding after.
    void AttachIndexBuffer(const IndexBuffer* buffer);
    // The same when `context` may have this array bound already.
    void SetIndexBufferCached(GlContext& context, const IndexBuffer* buffer);
    // Forgets every reference and deletes the GL object; Create makes it again.
    void Release();

    const VertexLayout* layout = nullptr;
    const VertexBuffer* streams[kVertexStreamCount] = {};
    const IndexBuffer* indexBuffer = nullptr;
    uint32_t name = 0;
};

// Enables and points the attributes of `layout` at the stream buffers named in
// `streamNames`, binding GL_ARRAY_BUFFER once per run of one stream's
// elements, and disables every further location up to `maxAttribs`. Works on
// whatever vertex array object is bound.
void PointVertexAttributes(const VertexLayout& layout, const uint32_t streamNames[kVertexStreamCount],
                           int32_t maxAttribs);

}  // namespace kel
