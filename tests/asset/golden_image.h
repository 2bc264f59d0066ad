// Golden screenshots: the window's pixels read back, written as PNG and
// compared per channel with a tolerance. MYR_UPDATE_GOLDEN=1 rewrites the
// golden files from this machine's drawing instead of comparing.
#pragma once

#include <GL/glew.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "cache/image/image.h"
#include "cache/image/png_decoder.h"
#include "core/text/byte_buffer.h"

namespace kel::test {

struct Rgba8Image {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint8_t> pixels;  // top row first
};

// What runs around every read of the window: a fixture that draws its
// world small between reads draws it again at its full size first, and small
// after.
struct WindowReadHooks {
    std::function<void()> before;
    std::function<void()> after;
};
inline WindowReadHooks& WindowReads() {
    static WindowReadHooks hooks;
    return hooks;
}

// The back buffer as the frame left it (Mesa keeps it across the swap), top
// row first.
inline Rgba8Image ReadWindow(int32_t width, int32_t height) {
    if (WindowReads().before) WindowReads().before();
    Rgba8Image out{width, height, std::vector<uint8_t>(size_t(width) * size_t(height) * 4)};
    std::vector<uint8_t> rows(out.pixels.size());
    glFinish();
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    const size_t stride = size_t(width) * 4;
    for (int32_t y = 0; y < height; ++y)
        std::copy_n(rows.begin() + std::ptrdiff_t(size_t(height - 1 - y) * stride), stride,
                    out.pixels.begin() + std::ptrdiff_t(size_t(y) * stride));
    // The window has no alpha to speak of.
    for (size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 0xFF;
    if (WindowReads().after) WindowReads().after();
    return out;
}

// The w x h part of `image` whose top left pixel is (x, y); the part must lie
// inside the image.
inline Rgba8Image CropImage(const Rgba8Image& image, int32_t x, int32_t y, int32_t w, int32_t h) {
    Rgba8Image out{w, h, std::vector<uint8_t>(size_t(w) * size_t(h) * 4)};
    for (int32_t row = 0; row < h; ++row)
        std::copy_n(
            image.pixels.begin() + std::ptrdiff_t((size_t(y + row) * size_t(image.width) + size_t(x)) * 4),
            size_t(w) * 4, out.pixels.begin() + std::ptrdiff_t(size_t(row) * size_t(w) * 4));
    return out;
}

inline void PngChunk(std::string& out, const char* type, const std::string& data) {
    auto be32 = [&out](uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(char(v >> s & 0xFF));
    };
    be32(uint32_t(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

inline bool WritePng(const std::string& path, const Rgba8Image& image) {
    std::string raw;
    const size_t stride = size_t(image.width) * 4;
    for (int32_t y = 0; y < image.height; ++y) {
        raw.push_back('\0');
        raw.append(reinterpret_cast<const char*>(image.pixels.data()) + size_t(y) * stride, stride);
    }
    uLongf packedSize = compressBound(uLong(raw.size()));
    std::string packed(packedSize, '\0');
    if (compress(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                 reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size())) != Z_OK)
        return false;
    packed.resize(packedSize);
    std::string header;
    for (uint32_t v : {uint32_t(image.width), uint32_t(image.height)})
        for (int s = 24; s >= 0; s -= 8) header.push_back(char(v >> s & 0xFF));
    header += std::string("\x08\x06\x00\x00\x00", 5);
    std::string png = "\x89PNG\r\n\x1a\n";
    PngChunk(png, "IHDR", header);
    PngChunk(png, "IDAT", packed);
    PngChunk(png, "IEND", "");
    std::ofstream file(path, std::ios::binary);
    file << png;
    return bool(file);
}

inline bool ReadPng(const std::string& path, Rgba8Image& out) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) std::copy(bytes.begin(), bytes.end(), buffer.Data());
    Image image;
    if (!DecodePngRgba(image, buffer)) return false;
    out.width = image.width;
    out.height = image.height;
    out.pixels.assign(image.pixels, image.pixels + size_t(image.width) * size_t(image.height) * 4);
    return true;
}

// How many pixels differ from the golden in any channel by more than
// `tolerance`; -1 when the sizes differ.
inline int64_t PixelsOutside(const Rgba8Image& a, const Rgba8Image& b, int tolerance) {
    if (a.width != b.width || a.height != b.height) return -1;
    int64_t outside = 0;
    for (size_t i = 0; i < a.pixels.size(); i += 4)
        for (size_t c = 0; c < 3; ++c)
            if (std::abs(int(a.pixels[i + c]) - int(b.pixels[i + c])) > tolerance) {
                ++outside;
                break;
            }
    return outside;
}

// The largest channel difference of two pixels holding 5-6-5 colour read back
// as 8 bits, in steps of that colour (8 of red or blue, 4 of green).
inline int Rgb565StepsApart(const uint8_t* a, const uint8_t* b) {
    int steps = 0;
    for (int c = 0; c < 3; ++c) {
        const int levels = c == 1 ? 63 : 31;
        steps = std::max(steps, std::abs((a[c] * levels + 127) / 255 - (b[c] * levels + 127) / 255));
    }
    return steps;
}

inline bool UpdatingGoldens() {
    const char* update = std::getenv("MYR_UPDATE_GOLDEN");
    return update != nullptr && std::string(update) == "1";
}

// Where a frame that missed its golden is kept: in `folder` (the test temp
// folder), under `name` with this process's id before the extension, so
// that test programs run side by side do not write over each other's.
inline std::string MismatchPath(const std::string& folder, const std::string& name) {
    const size_t dot = name.rfind('.');
    const std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
    const std::string extension = dot == std::string::npos ? std::string() : name.substr(dot);
    return folder + stem + "." + std::to_string(getpid()) + extension;
}

}  // namespace kel::test
