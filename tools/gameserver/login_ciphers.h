// The loopback server's own ISAAC and XTEA, written apart from the client's
// so that each side checks the other.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kel::gameserver {

class LoginIsaac {
public:
    explicit LoginIsaac(const uint32_t seed[4]);
    uint32_t Next();

private:
    void Refill();
    uint32_t rsl_[256] = {};
    uint32_t mem_[256] = {};
    uint32_t a_ = 0, b_ = 0, c_ = 0;
    int left_ = 0;
};

void LoginXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);
void LoginXteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]);

}  // namespace kel::gameserver
