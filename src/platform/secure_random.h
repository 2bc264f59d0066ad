// Unpredictable 32-bit words for the login: one ISAAC generator per thread,
// seeded on the thread's first draw from four reads of the random device.
// Per thread, so no lock; the generator goes when its thread ends.
#pragma once

#include <cstdint>

namespace kel {

// The calling thread's next word.
uint32_t NextThreadSecureRandom();

// The seed source a thread's generator reads: 4 bytes into `word`, false when
// fewer came. Tests replace it; null restores the random device.
using SecureSeedReader = bool (*)(uint32_t& word);
void SetSecureSeedReader(SecureSeedReader reader);

}  // namespace kel
