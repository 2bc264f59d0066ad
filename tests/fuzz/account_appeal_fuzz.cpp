// The account appeal's reply with any bytes under any key: a refusal word is
// recognised only whole, and the page text never holds a zero nor more than
// three UTF-8 bytes for each reply byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "web/account_appeal_reply.h"

// Input: the four key words (16 bytes, big-endian), then the reply.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 16) return 0;
    uint32_t key[4];
    for (int i = 0; i < 4; ++i)
        key[i] = uint32_t(data[4 * i]) << 24 | uint32_t(data[4 * i + 1]) << 16 |
                 uint32_t(data[4 * i + 2]) << 8 | data[4 * i + 3];
    std::vector<uint8_t> reply(data + 16, data + size);
    const int32_t refusal = kel::AppealRefusal(reply.data(), reply.size());
    if (refusal != 0 && refusal != 3 && refusal != 4 && refusal != 6 && refusal != 7) __builtin_trap();
    if (refusal == 7 && (reply.size() != 5 || std::memcmp(reply.data(), "WRONG", 5) != 0)) __builtin_trap();
    const std::string page = kel::DecodeAppealPage(reply.data(), reply.size(), key);
    if (page.find('\0') != std::string::npos) __builtin_trap();
    if (page.size() > 3 * reply.size()) __builtin_trap();
    return 0;
}
