// The vetting and decoding of a web picture's body: a PNG no larger than the
// web limits, checked in its header before libpng allocates anything.
#pragma once

#include <cstdint>

namespace kel {

class Image;

// Web pictures larger than this are refused before they are decoded.
constexpr int32_t kWebImageMaxSide = 2048;
constexpr uint64_t kWebImageMaxBytes = 4ull << 20;

// Checks the PNG signature and the header's width and height against the web
// limits, then decodes; false, with `out` empty, on any fault.
bool DecodeWebImage(const uint8_t* bytes, uint64_t size, Image& out);

}  // namespace kel
