// Writes kx9 containers: a type byte, the packed length, the unpacked length
// for packed types, then the packed bytes (stored, bzip2, gzip member, or LZMA
// as its 5 property bytes and raw data). Also the disk cache's "ZLB" blob.
#pragma once

#include "kx9/wire_bytes.h"

namespace kel::kx9peer {

enum class ContainerType : uint8_t { Stored = 0, Bzip2 = 1, Gzip = 2, Lzma = 3 };

Bytes EncodeContainer(ContainerType type, const Bytes& data);

// "ZLB" 0x01, the unpacked length, one zlib stream as compress() writes it.
Bytes EncodeZlbBlob(const Bytes& data);

}  // namespace kel::kx9peer
