// CRC-32 of IEEE 802.3 as zlib computes it (reflected, initial value all ones,
// final complement). Every download is checked with it before anything else:
// on processors with carry-less multiply it folds 64 bytes a step, elsewhere
// it runs table-driven over 8 bytes a step. Both give the same values.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel {

// The CRC-32 of count bytes; 0 for none.
uint32_t Crc32(const void* data, size_t count);

// Continues a CRC over more bytes: Crc32Update(Crc32(a), b) = Crc32(a then b).
uint32_t Crc32Update(uint32_t crc, const void* data, size_t count);

// The ways Crc32Update can run.
enum class Crc32Kernel : uint8_t {
    kTable,  // slicing-by-8 tables, any processor
    kClmul,  // PCLMULQDQ folding, chosen when the processor has it
};

// The kernel Crc32Update runs now.
Crc32Kernel Crc32ActiveKernel();
// True when this processor can run the carry-less multiply kernel.
bool Crc32ClmulSupported();
// Makes Crc32Update run as on a processor without carry-less multiply (true),
// or goes back to what the processor check chose (false). For tests.
void Crc32ForceTable(bool force);
// Runs one given kernel; kClmul needs Crc32ClmulSupported(). For tests.
uint32_t Crc32UpdateWith(Crc32Kernel kernel, uint32_t crc, const void* data, size_t count);

}  // namespace kel
