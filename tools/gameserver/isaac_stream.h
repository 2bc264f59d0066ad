// The server's own ISAAC word stream (32-bit words, 256-word state, seeded with
// the flag set), written apart from the client's so the two check each other.
#pragma once

#include <cstdint>

namespace gameserver {

class IsaacStream {
public:
    explicit IsaacStream(const uint32_t seed[4]);
    uint32_t Next();

private:
    void Generate();

    uint32_t rsl_[256] = {};
    uint32_t mem_[256] = {};
    uint32_t a_ = 0, b_ = 0, c_ = 0;
    uint32_t left_ = 0;
};

}  // namespace gameserver
