// Whirlpool, the 512-bit hash of ISO/IEC 10118-3 (its final form), with which
// the master index, archive indexes and groups are checked. Bytes go in by
// Update in any slices; Final pads with the bit length and gives the digest.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// One hash in progress. No lock: one thread at a time.
class Whirlpool {
public:
    static constexpr size_t kDigestSize = 64;

    Whirlpool() { Reset(); }

    void Reset();
    void Update(const void* data, size_t count);
    // Writes the 64-byte digest; the object must be Reset before it hashes again.
    void Final(uint8_t digest[kDigestSize]);

    // The digest of count bytes in one call.
    static void Digest(const void* data, size_t count, uint8_t digest[kDigestSize]);

private:
    void ProcessBlock(const uint8_t* block);

    uint64_t hash_[8];
    uint8_t buffer_[64];
    size_t buffered_;
    // Message length in bytes; 2^64 bytes is far beyond anything hashed here,
    // and the 256-bit length field is written from it in bits.
    uint64_t length_;
};

// The ways the block function can run; all give the same digests.
enum class WhirlpoolKernel : uint8_t {
    kPortable,  // table lookups, any processor
    kX86Table,  // the same tables in x86-64 assembly, the outputs in registers
    kAvx512,    // the state in one AVX-512 register
};

// The kernel in use, as the processor check chose it unless forced.
WhirlpoolKernel WhirlpoolActiveKernel();
bool WhirlpoolKernelSupported(WhirlpoolKernel kernel);
// Runs every hash on `kernel` when this processor supports it. For tests.
void WhirlpoolForceKernel(WhirlpoolKernel kernel);
// Back to what the processor check chose.
void WhirlpoolUseCheckedKernel();

}  // namespace kel
