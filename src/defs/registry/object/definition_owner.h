// What a definition and its back-end ask of the type list that owns them: the
// id split, the type's counts, the file request and the three hooks. The
// registry's type list implements it; back-ends and definitions see nothing
// else of the list.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class Definition;
struct ArchiveDescriptor;

// Main thread only, like the registry that holds the list.
class DefinitionOwner {
public:
    virtual ~DefinitionOwner() = default;

    // The type's id and the low id bits that select the file within a group
    // (0: every definition is a file of the group numbered like the type).
    virtual int32_t TypeId() const = 0;
    virtual int32_t Bits() const = 0;
    // File slots over all groups of the type, and its number of groups.
    virtual int32_t FileTotal() const = 0;
    virtual int32_t GroupCount() const = 0;

    // The file of definition `id`: ready fills `out` with its bytes, failed
    // means the archive cannot give it.
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, const ArchiveDescriptor& archive, int32_t id,
                                   uint8_t priority, bool urgent) = 0;
    // The last word on a new definition before it is handed out.
    virtual LoadStatus AcceptDefinition(SharedRef<Definition>& definition) {
        (void)definition;
        return LoadStatus::kReady;
    }
    // Once, when a whole-type back-end has settled every id of the type.
    virtual void OnAllDefinitionsLoaded() {}

    uint32_t GroupOf(int32_t id) const {
        const int32_t bits = Bits();
        return bits == 0 ? static_cast<uint32_t>(TypeId()) : static_cast<uint32_t>(id) >> (bits & 31);
    }
    uint32_t FileOf(int32_t id) const {
        const int32_t bits = Bits();
        return bits == 0 ? static_cast<uint32_t>(id) : static_cast<uint32_t>(id) & ((1u << (bits & 31)) - 1);
    }
};

}  // namespace kel
