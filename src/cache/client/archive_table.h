// The archives the client knows: one descriptor per registered archive id,
// built once at start-up before the cache client exists. Consumers hold a
// descriptor and pass it to every cache call; ids run from 0 to 56.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"
#include "core/text/string.h"

namespace kel {

class GlDevice;

// How the worker treats a downloaded group: 3 marks an image-set archive.
enum class ArchiveTransform : uint8_t { k0 = 0, k1 = 1, k2 = 2, k3 = 3, k4 = 4 };

// Main thread only; the disk cache worker reads `id` and `kind`.
struct ArchiveDescriptor {
    uint32_t id = 0;
    uint8_t defaultPriority = 0;  // token 0..3, lower is more urgent
    int32_t param = 99;
    uint8_t enabled = 1;
    uint8_t tableFlag = 0;
    ArchiveTransform transform = ArchiveTransform::k0;
    uint8_t viaHttp = 0;
    uint8_t httpConfirmed = 0;
    uint8_t kind = 1;  // 1: the disk keeps the decoded group, 2: the container as received
    uint8_t prefetch = 1;
    String name;
    uint32_t masterValue1 = 0;
    uint32_t masterValue2 = 0;
};

class ArchiveTable {
public:
    static constexpr uint32_t kArchiveSlots = 57;

    ArchiveTable() = default;
    ~ArchiveTable();
    ArchiveTable(const ArchiveTable&) = delete;
    ArchiveTable& operator=(const ArchiveTable&) = delete;

    // The three registration forms; each stores the new descriptor in `out`
    // and at index `id`, unless an allow-list leaves the id out.
    void Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority, int32_t param, uint8_t tableFlag,
                  ArchiveTransform transform, uint8_t kind);
    void Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority, ArchiveTransform transform,
                  uint8_t viaHttp, uint8_t kind);
    void Register(ArchiveDescriptor*& out, uint32_t id, uint8_t priority, ArchiveTransform transform);

    // The descriptor of `id`, null when it is not registered.
    ArchiveDescriptor* Get(uint32_t id) const { return id < descriptors.Size() ? descriptors[id] : nullptr; }

    int32_t highestId = 0;
    Vector<ArchiveDescriptor*> descriptors;
    // Ids a build may register (a byte per id); empty: all.
    Vector<uint8_t> allowList;

private:
    ArchiveDescriptor* Add(ArchiveDescriptor*& out, uint32_t id);
};

// Builds the table of the 33 known archives; the device decides the default
// priority of the two compressed-texture archives (none: both wait, token 3).
ArchiveTable* RegisterArchives(const GlDevice* device);

}  // namespace kel
