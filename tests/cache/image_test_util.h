// Small helpers of the image tests: a buffer over bytes, and a pixel compare
// that names the first texel that differs.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "cache/image/image.h"
#include "core/text/byte_buffer.h"

namespace kel::testing {

inline ByteBuffer BufferOf(const std::vector<uint8_t>& bytes) {
    ByteBuffer out(bytes.size());
    if (!bytes.empty()) std::memcpy(out.Data(), bytes.data(), bytes.size());
    return out;
}

inline std::vector<uint8_t> PixelsOf(const Image& image) {
    if (image.pixels == nullptr) return {};
    return std::vector<uint8_t>(image.pixels, image.pixels + image.ByteCount());
}

// Expected and actual RGBA blocks of width w; the first differing texel is named.
inline ::testing::AssertionResult SamePixels(const std::vector<uint8_t>& expected,
                                             const std::vector<uint8_t>& actual, int32_t w) {
    if (expected.size() != actual.size())
        return ::testing::AssertionFailure()
               << "byte count: expected " << expected.size() << ", got " << actual.size();
    for (size_t i = 0; i < expected.size(); i += 4) {
        if (std::memcmp(&expected[i], &actual[i], 4) == 0) continue;
        char text[160];
        std::snprintf(text, sizeof text, "texel (%d, %d): expected %02x%02x%02x%02x, got %02x%02x%02x%02x",
                      static_cast<int>(i / 4 % w), static_cast<int>(i / 4 / w), expected[i], expected[i + 1],
                      expected[i + 2], expected[i + 3], actual[i], actual[i + 1], actual[i + 2],
                      actual[i + 3]);
        return ::testing::AssertionFailure() << text;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace kel::testing
