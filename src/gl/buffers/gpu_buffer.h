// The program's record of one GL buffer object and the ways it is written
// after creation (map, update, orphan). The binding target is not stored: each
// operation is given it, binds the buffer, works and leaves the target bound
// to 0. Element-array work goes through a binding point that is not vertex
// array state, so that no operation here detaches an index buffer from the
// vertex array that happens to be bound. Main thread, context current.
#pragma once

#include <cstdint>

namespace kel {

// `GpuBuffer::flags`.
enum GpuBufferFlags : uint32_t {
    kGpuBufferDynamic = 1,  // the dynamic usage hint; eligible for the pixel-buffer pool
    kGpuBufferPinned = 2,   // a pooled buffer that never ages out
};

// Map modes: read, write, read-write, replace (the whole store is discarded),
// write keeping the rest, unsynchronised write.
enum GpuBufferMapMode : int32_t {
    kMapRead = 0,
    kMapWrite = 1,
    kMapReadWrite = 2,
    kMapReplace = 3,
    kMapWriteKeep = 4,
    kMapUnsynchronised = 5,
};

// Update kinds of `GpuBuffer::UpdateRange`; any other value is a plain write.
enum GpuBufferUpdateKind : int32_t {
    kUpdateWrite = 0,
    kUpdateReplace = 1,
    kUpdateUnsynchronised = 2,
};

struct BufferMapping {
    // First mapped byte; null when the mapping could not be made.
    uint8_t* pointer = nullptr;
    // Always false here: a mapping points into GL's own store.
    bool ownsCopy = false;
};

// A plain record, owned by value inside larger objects; all zero is an empty
// buffer. Copying copies the name, not the GL object.
struct GpuBuffer {
    uint32_t size = 0;      // bytes in use; what mapping the whole buffer covers
    uint32_t capacity = 0;  // bytes allocated in GL; the orphaning size
    uint32_t flags = 0;     // GpuBufferFlags
    uint8_t mapped = 0;     // between a successful map and its unmap
    uint32_t name = 0;      // 0: no GL object
    // The immutable-storage flags the store was made with; 0 for a store made
    // with glBufferData, which can be re-specified and written with sub-data.
    uint32_t storageFlags = 0;

    // Makes the GL buffer of `bytes` bytes (immutable storage where the device
    // has it). False only when GL gave no name; the record must be empty.
    bool Create(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, uint32_t bytes, uint32_t flags,
                const void* data);
    // Deletes the GL buffer when GL still knows it; the name becomes 0 either way.
    void Delete(uint32_t target);

    // Maps `length` bytes from `offset` (length 0: to the end of `size`). The
    // pointer is null, with no GL error raised, when the buffer is already
    // mapped, the range is empty or outside the store, the store was made
    // without the access the mode needs, or the driver refuses.
    BufferMapping MapRange(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage, int32_t mode,
                           uint32_t offset, uint32_t length);
    // Ends a mapping; false when nothing was mapped or GL lost the contents.
    bool Unmap(uint32_t target);
    // Writes `length` bytes at `offset`. When a mapping cannot be had the bytes
    // go in with sub-data (or a copy between buffers for an immutable store);
    // false when they could not be written at all.
    bool UpdateRange(uint32_t target, uint32_t offset, uint32_t length, const void* bytes, int32_t kind);
    // Writes `length` bytes from offset 0.
    bool UpdateAll(uint32_t target, uint32_t length, const void* bytes);
    // Gives the driver a fresh store of `capacity` bytes so that a rewrite need
    // not wait for draws still reading the old one. The contents are undefined after.
    bool Orphan(uint32_t target, uint32_t staticUsage, uint32_t dynamicUsage);

    bool Live() const { return name != 0; }
};

// The binding point the operations use for `target`: element-array work moves
// to one that is not part of a vertex array's state.
uint32_t GpuBufferWorkTarget(uint32_t target);

}  // namespace kel
