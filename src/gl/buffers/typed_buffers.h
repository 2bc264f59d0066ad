// The thin records built on GpuBuffer, one per use: vertex, index, uniform and
// pixel buffers, and the counted array of the read-back ring. Each knows its
// binding target, so its owner never names one. They own their GL object:
// destroying or releasing one deletes it. Main thread, context current.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "gl/buffers/gpu_buffer.h"

namespace kel {

struct VertexBuffer : GpuBuffer {
    VertexBuffer() = default;
    ~VertexBuffer();
    VertexBuffer(const VertexBuffer&) = delete;
    VertexBuffer& operator=(const VertexBuffer&) = delete;

    // A static GL_ARRAY_BUFFER of `bytes` bytes.
    bool Create(uint32_t bytes, const void* data);
    void Release();
};

// The lowest and highest vertex an index buffer refers to; what a ranged
// draw may claim. Unknown when the indices were never seen on this side.
struct IndexSpan {
    uint32_t first = 0;
    uint32_t last = 0;
    bool known = false;

    // Widens the span over `count` indices of `indexType` at `indices`.
    void Cover(const void* indices, uint32_t count, int32_t indexType);
};

struct IndexBuffer : GpuBuffer {
    IndexBuffer() = default;
    ~IndexBuffer();
    IndexBuffer(const IndexBuffer&) = delete;
    IndexBuffer& operator=(const IndexBuffer&) = delete;

    // A static GL_ELEMENT_ARRAY_BUFFER; on success the type, the count derived
    // from the size and, when `data` is given, the span of vertices it refers to.
    bool Create(uint32_t bytes, const void* data, uint32_t type);
    // Writes `count` indices from index `first`, keeping the span true.
    bool UpdateIndices(uint32_t first, uint32_t count, const void* indices);
    void Release();

    int32_t indexType = -1;
    uint32_t indexCount = 0;
    IndexSpan span;
};

// Bytes per index of a GL index type; 2 for anything but the byte and int types.
uint32_t IndexTypeSize(int32_t indexType);
// Byte offset of index `first`: 0 for an unset type (-1).
uint64_t IndexByteOffset(uint32_t first, int32_t indexType);

struct UniformBuffer : GpuBuffer {
    UniformBuffer() = default;
    ~UniformBuffer();
    UniformBuffer(const UniformBuffer&) = delete;
    UniformBuffer& operator=(const UniformBuffer&) = delete;

    // A dynamic GL_UNIFORM_BUFFER. With `keepShadow` the buffer starts zeroed
    // and remembers what was last sent, so unchanged contents cost no GL call.
    bool Create(uint32_t bytes, const void* data, bool keepShadow);
    // Sends the first `n` bytes unless they equal the shadow copy. Ignored
    // without a GL name.
    void Update(uint32_t n, const void* bytes);
    void Release();

    Vector<uint8_t> shadow;  // empty: no shadow
};

struct PixelBuffer : GpuBuffer {
    PixelBuffer() = default;
    ~PixelBuffer();
    PixelBuffer(const PixelBuffer&) = delete;
    PixelBuffer& operator=(const PixelBuffer&) = delete;

    void Delete();
};

// The read-back ring's buffers (GL_PIXEL_PACK_BUFFER).
class GpuBufferArray {
public:
    GpuBufferArray() = default;
    ~GpuBufferArray();
    GpuBufferArray(const GpuBufferArray&) = delete;
    GpuBufferArray& operator=(const GpuBufferArray&) = delete;

    // From empty, n > 0 makes n empty records; 0 deletes every buffer and
    // frees the array. Another count over a filled array changes nothing.
    void Resize(uint32_t n);

    uint32_t Count() const { return static_cast<uint32_t>(buffers_.Size()); }
    GpuBuffer& operator[](uint32_t i) { return buffers_[i]; }

private:
    Vector<GpuBuffer> buffers_;
};

}  // namespace kel
