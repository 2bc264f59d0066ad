// Where the texture cache fetches its container files: a group of a cache
// archive, file 0. The update client is the real one; tests give files held
// in memory.
#pragma once

#include <cstdint>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"

namespace kel {

class ArchiveTable;
class Kx9Client;

class TextureGroupSource {
public:
    virtual ~TextureGroupSource() = default;
    // Whether the group is in the disk cache; asks for it when not.
    virtual LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group) = 0;
    // File 0 of a group that is present, without waiting.
    virtual LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group) = 0;
};

// Main thread only; holds neither the client nor the table.
class Kx9TextureSource final : public TextureGroupSource {
public:
    Kx9TextureSource(Kx9Client& client, ArchiveTable& table) : client_(client), table_(table) {}
    LoadStatus EnsureGroupLoaded(uint32_t archive, uint32_t group) override;
    LoadStatus RequestFile(SharedRef<ByteBuffer>& out, uint32_t archive, uint32_t group) override;

private:
    Kx9Client& client_;
    ArchiveTable& table_;
};

}  // namespace kel
