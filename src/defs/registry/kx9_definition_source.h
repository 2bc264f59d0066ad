// The registry's view of the real update client.
#pragma once

#include "defs/registry/definition_source.h"

namespace kel {

// Adapts the update client and the archive table to the DefinitionSource interface, so registry
// code can ask by archive number without handling descriptors itself.
class ArchiveTable;

// Main thread only. Holds neither the client nor the table.
class Kx9DefinitionSource final : public DefinitionSource {
public:
    // Both are kept as references, so the client and the table must outlive this object.
    Kx9DefinitionSource(Kx9Client& client, ArchiveTable& table) : client_(client), table_(table) {}

    bool HasMasterIndex() const override;
    uint32_t ArchiveCount() const override;
    LoadStatus IndexStatus(uint32_t archive) override;
    const ArchiveIndex& Index(uint32_t archive) const override;
    bool PollArchiveOpen(uint32_t archive) override;
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group, uint32_t file,
                           uint8_t priority) override;
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group, uint8_t priority) override;
    void ForgetGroup(uint32_t archive, uint32_t group) override;
    // Const here does not reach through the reference: the caller gets a client it can change.
    Kx9Client* Client() const override { return &client_; }
    const ArchiveDescriptor* Descriptor(uint32_t archive) const override;
    // The caller owns the result, which is null for an archive the table lacks.
    std::unique_ptr<DefinitionArchive> MakeArchive(uint32_t archive) override;

private:
    Kx9Client& client_;
    ArchiveTable& table_;
};

}  // namespace kel
