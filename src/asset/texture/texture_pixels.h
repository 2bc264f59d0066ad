// Decoded texture data as the containers deliver it: levels one after the
// other from the largest; cube faces one after the other, each with its chain.
#pragma once

#include <cstdint>
#include <vector>

namespace kel {

struct TexturePixels {
    std::vector<uint8_t> data;
    uint32_t byteSize = 0;
    uint32_t levelCount = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

}  // namespace kel
