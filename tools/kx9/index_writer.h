// Writers of the kx9 index formats: the archive index (format 7 with its
// revision), the server's chunked layout of a multi-file group, and the master
// index with its RSA signature over the Whirlpool digest of its entry table.
#pragma once

#include <openssl/evp.h>

#include <string>
#include <vector>

#include "kx9/peer_digests.h"

namespace kel::kx9peer {

// Index flags: which optional tables follow the group ids.
enum IndexFlags : uint8_t { kIndexNames = 1, kIndexDigests = 2, kIndexSizes = 4, kIndexExtra = 8 };

struct IndexGroup {
    uint32_t id = 0;
    int32_t nameHash = 0;
    uint32_t crc = 0;
    Digest digest{};
    int32_t version = 0;
    std::vector<uint32_t> fileIds;  // ascending
    uint32_t unpackedSize = 0;      // first size value (flag 4)
    uint32_t packedSize = 0;        // second size value (flag 4)
    uint32_t extra = 0;             // flag 8
};

// h = h * 31 + c over the bytes as signed chars, in 32-bit arithmetic.
int32_t NameHash(const std::string& name);

// A u16 below 0x8000, else a u32 with its top bit set.
void PutCompact(Bytes& out, uint32_t v);

// Groups must be sorted by id; file ids ascending within each group.
Bytes EncodeArchiveIndex(int32_t revision, uint8_t flags, const std::vector<IndexGroup>& groups);

// Each file cut into `chunks` slices (1 to 255), slices of one chunk for every
// file in turn, then the signed delta table and the chunk count.
Bytes EncodeServerGroup(const std::vector<Bytes>& files, uint32_t chunks);

struct MasterEntry {
    uint32_t crc = 0;
    uint32_t version = 0;
    uint32_t value1 = 0;
    uint32_t value2 = 0;
    Digest digest{};
};

// A stored container: count, 80-byte entries, then s = (lead, digest)^d mod n
// written at the modulus's width. The client checks `lead` against the byte
// its key names (10 unless configured); a zero lead gives a signature that
// decrypts to 64 bytes.
inline constexpr uint8_t kMasterLeadByte = 10;
Bytes EncodeMasterIndex(const std::vector<MasterEntry>& entries, EVP_PKEY* key,
                        uint8_t lead = kMasterLeadByte);

// RSA keys for signing: owned by the caller (EVP_PKEY_free).
EVP_PKEY* GenerateRsaKey(int bits);
EVP_PKEY* LoadRsaPrivateKey(const std::string& pemPath);
void SaveRsaPrivateKey(EVP_PKEY* key, const std::string& pemPath);
// The public modulus as upper-case hexadecimal digits, as the client configures it.
std::string RsaModulusHex(EVP_PKEY* key);

}  // namespace kel::kx9peer
