// What the registry, its loading jobs and its type lists ask of the update
// client: archive indexes, opening an archive on disk, and files of groups.
// Every question is answered at once (ready, not yet, failed); nothing waits.
// The application wires the real update client; tests answer from a table.
#pragma once

#include <cstdint>
#include <memory>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class ArchiveIndex;
class DefinitionArchive;
class Kx9Client;
struct ArchiveDescriptor;

// Main thread only, like the update client behind it.
class DefinitionSource {
public:
    virtual ~DefinitionSource() = default;

    // Whether the master index is held, and the highest archive id it lists.
    virtual bool HasMasterIndex() const = 0;
    virtual uint32_t ArchiveCount() const = 0;
    // Ready once the archive's index is held; asks for it while it is not.
    virtual LoadStatus IndexStatus(uint32_t archive) = 0;
    // The held index; only valid once IndexStatus answered ready.
    virtual const ArchiveIndex& Index(uint32_t archive) const = 0;
    // Drives the disk cache's opening of the archive; true once it is open.
    virtual bool PollArchiveOpen(uint32_t archive) = 0;
    // File `file` of a group; ready with the bytes in `out`, failed when the
    // index does not list it.
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                                   uint8_t priority) = 0;
    // Asks for the whole group to be held in memory.
    virtual LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t priority) = 0;
    // Drops the group's unpacked bytes from the client's memory.
    virtual void ForgetGroup(uint32_t archive, uint32_t group) = 0;
    // The update client itself for the back-ends; null in tests without one.
    virtual Kx9Client* Client() const { return nullptr; }
    virtual const ArchiveDescriptor* Descriptor(uint32_t archive) const = 0;
    // One archive as a type's back-end reaches it; null for an archive the
    // client does not register.
    virtual std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t archive) = 0;
};

}  // namespace kel
