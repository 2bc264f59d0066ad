// Sprite file decoding. Offsets count from both ends of the file; the tables at
// the end are read first, then the frames from the start in one pass.
#include "asset/image/sprite_decoder.h"

#include <array>
#include <cstring>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"

namespace kel {
namespace {

// Turns the bytes of one sprite file into a list of images, from either a palette form or a
// direct-colour form. DecodeSprite reads the trailer, whose top bit picks the form and whose other
// 15 bits give the frame count, then hands over to DecodeDirect or DecodePalette. Both compare
// sizes with the file length before reading pixels, and their faults leave through Damaged.
// DecodeSpriteFirstFrame runs the full decode and keeps frame 0.
constexpr uint16_t kDirectColour = 0x8000;
constexpr uint8_t kColumnOrder = 0x01;
constexpr uint8_t kAlphaPlane = 0x02;

// High byte first: 0x01 0x2C gives 300. Nothing is bounds-checked here, so the caller must already
// know that at + 1 lies inside the file.
uint16_t U16At(const uint8_t* data, uint64_t at) {
    return static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
}

// The constant false lets a decoder log, empty the list and fail in one return statement. Clearing
// matters because earlier frames may already be filled.
bool Damaged(ImageList& frames, int32_t spriteId, const char* fault, uint64_t offset) {
    Logger::Instance().Log("sprite %d: damaged file, %s at offset %llu; the sprite is not shown", spriteId,
                           fault, static_cast<unsigned long long>(offset));
    frames.clear();
    return false;
}

bool DecodeDirect(ImageList& frames, const uint8_t* data, uint64_t length, uint32_t count, int32_t spriteId) {
    // DecodeSprite guarantees two bytes, so this read may come before the length test. The list is
    // left untouched, so callers must expect true without new frames.
    if (data[0] != 0) return true;  // a later version: nothing to take from it
    // Six header bytes plus the two-byte trailer; the test also keeps length - 8 below from
    // wrapping.
    if (length < 8) return Damaged(frames, spriteId, "direct-colour header cut short", 0);
    const bool alpha = data[1] == 1;
    const int32_t w = U16At(data, 2);
    const int32_t h = U16At(data, 4);
    if (!ImageSizeAllowed(w, h)) return Damaged(frames, spriteId, "frame size out of bounds", 2);
    const uint64_t pixelCount = static_cast<uint64_t>(w) * h;
    const uint64_t frameBytes = pixelCount * (alpha ? 4 : 3);
    // Two 10 by 10 frames with alpha need 800 bytes, so the file must hold at least 808. Even the
    // largest 16-bit sides and count keep this product under 2^49, so it cannot wrap.
    if (frameBytes * count > length - 8) return Damaged(frames, spriteId, "frames run past the trailer", 6);
    frames.resize(count);
    const uint8_t* in = data + 6;
    for (Image& image : frames) {
        if (!image.Create(w, h)) return Damaged(frames, spriteId, "frame block not allocated", in - data);
        uint8_t* out = image.pixels;
        for (uint64_t i = 0; i < pixelCount; ++i, out += 4, in += 3) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
        // Alpha is a separate plane after the frame's whole colour block. Reading it also moves
        // the input on to the next frame.
        if (alpha)
            for (uint64_t i = 0; i < pixelCount; ++i) image.pixels[i * 4 + 3] = *in++;
    }
    return true;
}

struct FrameTable {
    int32_t left, top, width, height;
};

bool DecodePalette(ImageList& frames, const uint8_t* data, uint64_t length, uint32_t count,
                   int32_t spriteId) {
    // Two trailer bytes, five header bytes and four 16-bit values per frame. With 2 frames in a
    // 100-byte file this is 23, so the header starts at 77 and the arrays at 82; 4 stored colours
    // would put the palette at 65.
    const uint64_t tables = 7 + 8ull * count;
    if (tables > length) return Damaged(frames, spriteId, "frame tables longer than the file", 0);
    const uint64_t header = length - tables;
    const int32_t canvasWidth = U16At(data, header);
    const int32_t canvasHeight = U16At(data, header + 2);
    const uint32_t stored = data[header + 4];
    if (3ull * stored > header) return Damaged(frames, spriteId, "palette longer than the file", header);
    const uint64_t paletteAt = header - 3ull * stored;

    std::array<uint32_t, 256> palette{};
    for (uint32_t i = 0; i < stored; ++i) {
        const uint8_t* c = data + paletteAt + 3 * i;
        uint32_t rgb = static_cast<uint32_t>(c[0]) << 16 | c[1] << 8 | c[2];
        // 0 marks a transparent pixel, so stored black becomes the nearest colour.
        palette[i + 1] = rgb == 0 ? 1 : rgb;
    }
    // Index 0 has no stored colour, hence one entry more than the file holds. The stored count is
    // one byte, so the last index is at most 255 and fits the array.
    const uint32_t entries = stored + 1;

    std::vector<FrameTable> table(count);
    const uint64_t arrays = header + 5;
    for (uint32_t i = 0; i < count; ++i) {
        // The values are grouped by kind, not by frame: with 2 frames the lefts sit at +0 and +2,
        // the tops at +4 and +6, the widths at +8 and +10, the heights at +12 and +14.
        table[i].left = U16At(data, arrays + 2ull * i);
        table[i].top = U16At(data, arrays + 2ull * (count + i));
        table[i].width = U16At(data, arrays + 2ull * (2 * count + i));
        table[i].height = U16At(data, arrays + 2ull * (3 * count + i));
        if (!ImageSizeAllowed(table[i].width, table[i].height))
            return Damaged(frames, spriteId, "frame size out of bounds", arrays + 2ull * (2 * count + i));
    }

    frames.resize(count);
    std::vector<uint8_t> alphaPlane;
    uint64_t at = 0;
    for (uint32_t f = 0; f < count; ++f) {
        const FrameTable& t = table[f];
        const uint64_t pixelCount = static_cast<uint64_t>(t.width) * t.height;
        // The extra 1 is the frame's flags byte. Frame data must end at or before the palette,
        // which bounds the reads below.
        if (at + 1 + pixelCount > paletteAt)
            return Damaged(frames, spriteId, "frame pixels run into the palette", at);
        Image& image = frames[f];
        if (!image.Create(t.width, t.height))
            return Damaged(frames, spriteId, "frame block not allocated", at);
        image.marginLeft = t.left;
        image.marginTop = t.top;
        // What remains of the shared canvas: canvas width 20, frame width 12 and left 3 give 5.
        // The result is signed and turns negative when a frame reaches past the canvas.
        image.marginRight = canvasWidth - t.width - t.left;
        image.marginBottom = canvasHeight - t.height - t.top;
        const uint8_t flags = data[at++];
        const bool columns = (flags & kColumnOrder) != 0;
        const uint8_t* indices = data + at;
        for (uint64_t i = 0; i < pixelCount; ++i) {
            const uint8_t index = indices[i];
            if (index >= entries) return Damaged(frames, spriteId, "palette index past the palette", at + i);
            // For a frame 3 wide and 2 high, i = 3 is x 1, y 1 in column order but x 0, y 1 in row
            // order. An empty frame never enters the loop, so neither division meets a zero.
            const int32_t x =
                columns ? static_cast<int32_t>(i / t.height) : static_cast<int32_t>(i % t.width);
            const int32_t y =
                columns ? static_cast<int32_t>(i % t.height) : static_cast<int32_t>(i / t.width);
            uint8_t* out = image.Pixel(x, y);
            const uint32_t rgb = palette[index];
            if (rgb != 0) {
                out[0] = static_cast<uint8_t>(rgb >> 16);
                out[1] = static_cast<uint8_t>(rgb >> 8);
                out[2] = static_cast<uint8_t>(rgb);
                out[3] = 255;
            }
        }
        at += pixelCount;
        if ((flags & kAlphaPlane) == 0 || pixelCount == 0) continue;
        if (at + pixelCount > paletteAt)
            return Damaged(frames, spriteId, "alpha plane runs into the palette", at);
        alphaPlane.assign(data + at, data + at + pixelCount);
        at += pixelCount;
        bool allOpaque = true;
        for (uint8_t a : alphaPlane) allOpaque = allOpaque && a == 255;
        // An all-opaque plane keeps index 0 transparent; any other plane rules.
        if (allOpaque) continue;
        // This overwrites the alpha of index 0 pixels too, so they can become visible. The plane
        // uses the same row or column order as the indices.
        for (uint64_t i = 0; i < pixelCount; ++i) {
            const int32_t x =
                columns ? static_cast<int32_t>(i / t.height) : static_cast<int32_t>(i % t.width);
            const int32_t y =
                columns ? static_cast<int32_t>(i % t.height) : static_cast<int32_t>(i / t.width);
            image.Pixel(x, y)[3] = alphaPlane[i];
        }
    }
    return true;
}

}  // namespace

bool DecodeSprite(ImageList& frames, ByteBuffer& file, int32_t spriteId) {
    const uint64_t length = file.Length();
    if (length < 2 || file.Data() == nullptr)
        return Damaged(frames, spriteId, "file shorter than its trailer", 0);
    const uint8_t* data = file.Data();
    const uint16_t trailer = U16At(data, length - 2);
    const uint32_t count = trailer & 0x7FFF;
    file.SetPosition(length);
    if (trailer & kDirectColour) return DecodeDirect(frames, data, length, count, spriteId);
    return DecodePalette(frames, data, length, count, spriteId);
}

bool DecodeSpriteFirstFrame(Image& out, ByteBuffer& file, int32_t spriteId) {
    ImageList frames;
    // Cleared before decoding, so a failure does not leave the caller's earlier picture in place.
    out.Clear();
    if (!DecodeSprite(frames, file, spriteId) || frames.empty()) return false;
    out = std::move(frames[0]);
    return true;
}

}  // namespace kel
