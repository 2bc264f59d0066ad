// IsaacCipher, Bob Jenkins' ISAAC generator with 32-bit words and a 256-word
// state, initialised with the seed flag set. Each game link codes its opcode
// bytes with two of them; the login flow draws seeds from one of its own.
// One owner, one thread: it holds no lock.
#pragma once

#include <cstdint>

namespace kel {

struct IsaacCipher {
    uint32_t count = 0;  // results not yet handed out
    uint32_t results[256] = {};
    uint32_t memory[256] = {};
    uint32_t a = 0;
    uint32_t b = 0;
    uint32_t c = 0;

    // Seeds the state from four words (the rest of the seed is zero), runs the
    // first generation and makes its 256 results available.
    void Init(const uint32_t seed[4]);
    // One generation: 256 new results.
    void Generate();
    // The next value: each batch is handed out from its last result down to its first.
    uint32_t Next() {
        if (count == 0) {
            Generate();
            count = 256;
        }
        return results[--count];
    }
    // The value Next will return, without taking it.
    uint32_t Peek() {
        if (count == 0) {
            Generate();
            count = 256;
        }
        return results[count - 1];
    }
};

}  // namespace kel
