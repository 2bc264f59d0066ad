// Vertex, index, uniform and pixel buffers over GpuBuffer, and the read-back
// ring's array.
#include "gl/buffers/typed_buffers.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstring>

namespace kel {

// Fixes one binding target for each use of GpuBuffer and adds the bookkeeping that use needs.
// Index buffers track the lowest and highest vertex their indices name, set in Create and widened
// by UpdateIndices; uniform buffers can compare new bytes with a CPU-side copy and skip the upload
// when they match. GpuBuffer has no destructor of its own, so the destructors here are what delete
// the GL objects, and they make GL calls to do it.
VertexBuffer::~VertexBuffer() {
    GpuBuffer::Delete(GL_ARRAY_BUFFER);
}

bool VertexBuffer::Create(uint32_t bytes, const void* data) {
    return GpuBuffer::Create(GL_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, 0, data);
}

void VertexBuffer::Release() {
    GpuBuffer::Delete(GL_ARRAY_BUFFER);
    capacity = 0;
    mapped = 0;
}

uint32_t IndexTypeSize(int32_t indexType) {
    if (indexType == GL_UNSIGNED_BYTE) return 1;
    if (indexType == GL_UNSIGNED_INT) return 4;
    return 2;
}

uint64_t IndexByteOffset(uint32_t first, int32_t indexType) {
    if (indexType == -1) return 0;
    // Widened before the multiplication, so a large index cannot wrap in 32 bits: index
    // 1,500,000,000 of a 4-byte type gives 6,000,000,000.
    return static_cast<uint64_t>(first) * IndexTypeSize(indexType);
}

// Scans into local bounds and merges them at the end; null or empty input leaves the span as it
// was. An unknown span given 5, 2, 9 becomes 2 to 9; given 4, 12 next, it becomes 2 to 12.
void IndexSpan::Cover(const void* indices, uint32_t count, int32_t indexType) {
    if (indices == nullptr || count == 0) return;
    const auto* bytes = static_cast<const uint8_t*>(indices);
    uint32_t low = UINT32_MAX;
    uint32_t high = 0;
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t v;
        if (indexType == GL_UNSIGNED_BYTE) {
            v = bytes[i];
        } else if (indexType == GL_UNSIGNED_INT) {
            // memcpy reads the index without requiring `indices` to be aligned for its type.
            std::memcpy(&v, bytes + 4 * i, 4);
        } else {
            uint16_t s;
            std::memcpy(&s, bytes + 2 * i, 2);
            v = s;
        }
        low = std::min(low, v);
        high = std::max(high, v);
    }
    if (known) {
        first = std::min(first, low);
        last = std::max(last, high);
    } else {
        first = low;
        last = high;
        known = true;
    }
}

IndexBuffer::~IndexBuffer() {
    GpuBuffer::Delete(GL_ELEMENT_ARRAY_BUFFER);
}

bool IndexBuffer::Create(uint32_t bytes, const void* data, uint32_t type) {
    if (!GpuBuffer::Create(GL_ELEMENT_ARRAY_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, 0, data)) return false;
    indexType = static_cast<int32_t>(type);
    // Whole indices only: a size of 13 with a 2-byte type counts as 6.
    indexCount = size / IndexTypeSize(indexType);
    span = IndexSpan();
    span.Cover(data, indexCount, indexType);
    return true;
}

bool IndexBuffer::UpdateIndices(uint32_t first, uint32_t count, const void* indices) {
    const uint32_t unit = IndexTypeSize(indexType);
    // Index units become bytes here: first 3, count 6 of a 2-byte type writes 12 bytes at offset
    // 6. A failed write returns before the span is touched.
    if (!UpdateRange(GL_ELEMENT_ARRAY_BUFFER, first * unit, count * unit, indices, kUpdateWrite)) return false;
    // Only ever widened: indices overwritten may still be drawn from a copy
    // the caller keeps, and a wider claim is always a true one.
    span.Cover(indices, count, indexType);
    return true;
}

void IndexBuffer::Release() {
    GpuBuffer::Delete(GL_ELEMENT_ARRAY_BUFFER);
    indexType = -1;
    capacity = 0;
    mapped = 0;
    span = IndexSpan();
}

UniformBuffer::~UniformBuffer() {
    GpuBuffer::Delete(GL_UNIFORM_BUFFER);
}

bool UniformBuffer::Create(uint32_t bytes, const void* data, bool keepShadow) {
    shadow = Vector<uint8_t>();
    if (keepShadow) {
        for (uint32_t i = 0; i < bytes; ++i) shadow.PushBack(0);
        if (data != nullptr) std::memcpy(shadow.Data(), data, bytes);
        // The store starts as the shadow says, so a first update equal to it
        // may safely send nothing.
        data = shadow.Data();
    }
    return GpuBuffer::Create(GL_UNIFORM_BUFFER, GL_STATIC_DRAW, GL_DYNAMIC_DRAW, bytes, kGpuBufferDynamic, data);
}

void UniformBuffer::Update(uint32_t n, const void* bytes) {
    if (name == 0) return;
    if (!shadow.Empty()) {
        if (n <= shadow.Size()) {
            // Only the first `n` bytes are compared, so a short update can be skipped whatever the
            // rest of the shadow holds.
            if (std::memcmp(shadow.Data(), bytes, n) == 0) return;
            std::memcpy(shadow.Data(), bytes, n);
        } else {
            // Longer than the shadow: nothing to compare against, and the
            // shadow's own bytes are still the first part of what is sent.
            std::memcpy(shadow.Data(), bytes, shadow.Size());
        }
    }
    UpdateRange(GL_UNIFORM_BUFFER, 0, n, bytes, kUpdateReplace);
}

void UniformBuffer::Release() {
    GpuBuffer::Delete(GL_UNIFORM_BUFFER);
    capacity = 0;
    mapped = 0;
    shadow = Vector<uint8_t>();
}

PixelBuffer::~PixelBuffer() {
    GpuBuffer::Delete(GL_PIXEL_UNPACK_BUFFER);
}

void PixelBuffer::Delete() {
    GpuBuffer::Delete(GL_PIXEL_UNPACK_BUFFER);
}

GpuBufferArray::~GpuBufferArray() {
    Resize(0);
}

void GpuBufferArray::Resize(uint32_t n) {
    if (n == 0) {
        // The records have no destructor, so dropping the vector first would lose the GL names
        // without deleting their buffers.
        for (GpuBuffer& buffer : buffers_) buffer.Delete(GL_PIXEL_PACK_BUFFER);
        buffers_ = Vector<GpuBuffer>();
        return;
    }
    // A filled array is kept because replacing its records would drop live names; going from 3
    // buffers to 5 takes Resize(0) and then Resize(5).
    if (!buffers_.Empty()) return;
    for (uint32_t i = 0; i < n; ++i) buffers_.PushBack(GpuBuffer());
}

}  // namespace kel
