// Image, the program's common in-memory picture: 8-bit RGBA rows from the top,
// with the four margins that place it on the canvas it was drawn on. Every
// image that comes from data or the web is held to the size limits below
// before its block is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

// One picture's block may take at most kImageMaxBytes, whatever its shape: a
// sprite names each side in 16 bits, so its sides alone hold nothing back.
// The PNG reader hands libpng the longest side that fits the same block.
constexpr uint64_t kImageMaxBytes = 64ull << 20;
constexpr int32_t kImageMaxSide = static_cast<int32_t>(kImageMaxBytes / 4);

class Image {
public:
    Image() = default;
    Image(const Image& other);
    Image& operator=(const Image& other);
    Image(Image&& other) noexcept;
    Image& operator=(Image&& other) noexcept;
    ~Image();

    // A zeroed block of width x height pixels with the margins cleared; false
    // when the size is out of bounds or the block cannot be had. An image of no
    // pixels succeeds without a block.
    bool Create(int32_t width, int32_t height);
    // Frees the block and clears the size and margins.
    void Clear();

    // A copy two texels wider and higher: edges replicated, or transparent.
    static Image AddBorder(const Image& source, bool transparent);

    uint8_t* Pixel(int32_t x, int32_t y) { return pixels + (static_cast<size_t>(y) * width + x) * 4; }
    const uint8_t* Pixel(int32_t x, int32_t y) const {
        return pixels + (static_cast<size_t>(y) * width + x) * 4;
    }
    size_t ByteCount() const { return static_cast<size_t>(width) * height * 4; }

    int32_t width = 0;
    int32_t height = 0;
    int32_t marginLeft = 0;
    int32_t marginTop = 0;
    int32_t marginRight = 0;
    int32_t marginBottom = 0;
    uint8_t* pixels = nullptr;
};

// True when a picture of this size may be allocated.
bool ImageSizeAllowed(int64_t width, int64_t height);

using ImageList = std::vector<Image>;

}  // namespace kel
