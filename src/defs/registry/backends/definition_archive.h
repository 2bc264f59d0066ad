// A type's archive as its back-end reaches it: the index and its status, the
// disk cache's open scan, whole groups taken out of the group cache, and
// single files. Kx9Archive is the update client's; the registry makes one per
// type beside the type's list.
#pragma once

#include <cstdint>

#include "cache/client/archive_index.h"
#include "cache/client/archive_table.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class Kx9Client;

// Main thread only.
class DefinitionArchive {
public:
    virtual ~DefinitionArchive() = default;

    virtual const ArchiveDescriptor& Descriptor() const = 0;
    // Not yet until the update client holds the archive's index.
    virtual LoadStatus IndexStatus() = 0;
    // The archive's index; valid while IndexStatus is ready.
    virtual const ArchiveIndex& Index() const = 0;
    // True once the disk cache has scanned the archive's file.
    virtual bool PollOpen() = 0;
    // The unpacked group, taken out of the group cache so the caller holds
    // the only copy; not yet while it is on its way (a request is queued),
    // failed when the index does not list it.
    virtual LoadStatus TakeGroup(SharedRef<ByteBuffer>& out, uint32_t group, uint8_t priority) = 0;
    // One file's bytes; failed when the index lacks the file.
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file, uint8_t priority,
                                   bool urgent) = 0;
};

// The update client's archive. Holds neither the client nor the descriptor.
class Kx9Archive final : public DefinitionArchive {
public:
    Kx9Archive(Kx9Client& client, const ArchiveDescriptor& descriptor) : client_(client), descriptor_(descriptor) {}

    const ArchiveDescriptor& Descriptor() const override { return descriptor_; }
    LoadStatus IndexStatus() override;
    const ArchiveIndex& Index() const override;
    bool PollOpen() override;
    LoadStatus TakeGroup(SharedRef<ByteBuffer>& out, uint32_t group, uint8_t priority) override;
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file, uint8_t priority,
                           bool urgent) override;

private:
    Kx9Client& client_;
    const ArchiveDescriptor& descriptor_;
};

}  // namespace kel
