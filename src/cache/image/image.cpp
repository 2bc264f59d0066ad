// The RGBA image's storage and its bordered copy.
#include "cache/image/image.h"

#include <cstring>
#include <utility>

#include "core/memory/memory_manager.h"

namespace kel {

// Keeps one heap block in step with its size and margins. Create checks the size, then allocates;
// copying, moving and bordering build on it or on Clear, so a failed step ends as an empty image.
// The size test divides the pixel limit by the width: 16777216 / 4096 = 4096, so 4096 rows of that
// width pass and 4097 do not.
bool ImageSizeAllowed(int64_t width, int64_t height) {
    if (width < 0 || height < 0) return false;
    // Divided rather than multiplied, so that no pair of sides can overflow.
    return width == 0 || static_cast<uint64_t>(height) <= kImageMaxBytes / 4 / static_cast<uint64_t>(width);
}

Image::Image(const Image& other) {
    *this = other;
}

// Create frees the old block first, so a failed allocation leaves this image empty rather than
// with its former picture. The self test matters for the same reason: Create would free the
// source.
Image& Image::operator=(const Image& other) {
    if (this == &other) return *this;
    if (!Create(other.width, other.height)) return *this;
    marginLeft = other.marginLeft;
    marginTop = other.marginTop;
    marginRight = other.marginRight;
    marginBottom = other.marginBottom;
    if (pixels != nullptr) std::memcpy(pixels, other.pixels, ByteCount());
    return *this;
}

Image::Image(Image&& other) noexcept {
    *this = std::move(other);
}

// The source is left empty with null pixels, so its destructor has no second claim on the block.
Image& Image::operator=(Image&& other) noexcept {
    if (this == &other) return *this;
    Clear();
    width = std::exchange(other.width, 0);
    height = std::exchange(other.height, 0);
    marginLeft = std::exchange(other.marginLeft, 0);
    marginTop = std::exchange(other.marginTop, 0);
    marginRight = std::exchange(other.marginRight, 0);
    marginBottom = std::exchange(other.marginBottom, 0);
    pixels = std::exchange(other.pixels, nullptr);
    return *this;
}

Image::~Image() {
    MemFree(pixels);
}

void Image::Clear() {
    MemFree(pixels);
    pixels = nullptr;
    width = height = 0;
    marginLeft = marginTop = marginRight = marginBottom = 0;
}

bool Image::Create(int32_t w, int32_t h) {
    Clear();
    if (!ImageSizeAllowed(w, h)) return false;
    size_t bytes = static_cast<size_t>(w) * h * 4;
    if (bytes != 0) {
        // The program's allocator, like every other block; zeroed by hand,
        // as the transparent border relies on it.
        pixels = static_cast<uint8_t*>(MemAlloc(bytes));
        if (pixels == nullptr) return false;
        std::memset(pixels, 0, bytes);
    }
    // Set only once the block is had, so a failure leaves 0 x 0 with null pixels.
    width = w;
    height = h;
    return true;
}

// The result must fit the limit as well: 4096 x 4096 is allowed, but its 4098 x 4098 copy is not,
// and an empty image comes back. A source of no pixels gives only transparent texels.
Image Image::AddBorder(const Image& source, bool transparent) {
    Image out;
    const int32_t w = source.width;
    const int32_t h = source.height;
    if (!out.Create(w + 2, h + 2)) return Image();
    out.marginLeft = source.marginLeft;
    out.marginTop = source.marginTop;
    out.marginRight = source.marginRight;
    out.marginBottom = source.marginBottom;
    for (int32_t y = 0; y < h; ++y)
        std::memcpy(out.Pixel(1, y + 1), source.Pixel(0, y), static_cast<size_t>(w) * 4);
    // The block is zeroed, so a transparent border is already there.
    if (transparent || w == 0 || h == 0) return out;
    std::memcpy(out.Pixel(1, 0), out.Pixel(1, 1), static_cast<size_t>(w) * 4);
    std::memcpy(out.Pixel(1, h + 1), out.Pixel(1, h), static_cast<size_t>(w) * 4);
    for (int32_t y = 1; y <= h; ++y) {
        std::memcpy(out.Pixel(0, y), out.Pixel(1, y), 4);
        std::memcpy(out.Pixel(w + 1, y), out.Pixel(w, y), 4);
    }
    // Corners repeat the nearest source pixel; a 1 x 1 source fills all nine texels alike.
    std::memcpy(out.Pixel(0, 0), out.Pixel(1, 1), 4);
    std::memcpy(out.Pixel(w + 1, 0), out.Pixel(w, 1), 4);
    std::memcpy(out.Pixel(0, h + 1), out.Pixel(1, h), 4);
    std::memcpy(out.Pixel(w + 1, h + 1), out.Pixel(w, h), 4);
    return out;
}

}  // namespace kel
