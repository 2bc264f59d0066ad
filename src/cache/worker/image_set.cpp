// Image-set conversion over libpng. Each level decodes straight into its place
// in the output, so a set costs one allocation and no copy; a level's place is
// fixed by the first image's size and level count.
#include "cache/worker/image_set.h"

#include <png.h>

#include <csetjmp>

#include <cassert>
#include <cstring>
#include <utility>

namespace kel {
namespace {

// libpng reports failures by a long jump back into the reader; nothing it
// prints would reach a person, so warnings and errors stay silent.
void PngFailed(png_structp png, png_const_charp) {
    png_longjmp(png, 1);
}
void PngWarning(png_structp, png_const_charp) {}

struct PngSource {
    const uint8_t* bytes;
    size_t count;
    size_t at;
};

void ReadPngSource(png_structp png, png_bytep out, size_t count) {
    auto* source = static_cast<PngSource*>(png_get_io_ptr(png));
    if (count > source->count - source->at) png_error(png, "PNG data ends early");
    std::memcpy(out, source->bytes + source->at, count);
    source->at += count;
}

// One PNG in memory: the header first, so its size is known before any pixel
// memory is taken, then the pixels into a place the caller gives. Every colour
// type becomes 8-bit RGBA as stored, without gamma or colour conversion:
// levels are texture data, not pictures to be shown as they were meant.
class PngRgbaReader {
public:
    PngRgbaReader() = default;
    ~PngRgbaReader() {
        if (png_ != nullptr) png_destroy_read_struct(&png_, &info_, nullptr);
    }
    PngRgbaReader(const PngRgbaReader&) = delete;
    PngRgbaReader& operator=(const PngRgbaReader&) = delete;

    bool Begin(const uint8_t* bytes, size_t count) {
        source_ = PngSource{bytes, count, 0};
        png_ = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, PngFailed, PngWarning);
        if (png_ == nullptr) return false;
        info_ = png_create_info_struct(png_);
        if (info_ == nullptr) return false;
        if (setjmp(png_jmpbuf(png_))) return false;
        png_set_read_fn(png_, &source_, ReadPngSource);
        png_read_info(png_, info_);
        const png_byte colour = png_get_color_type(png_, info_);
        png_set_expand(png_);
        png_set_strip_16(png_);
        if (colour == PNG_COLOR_TYPE_GRAY || colour == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png_);
        if ((colour & PNG_COLOR_MASK_ALPHA) == 0 && !png_get_valid(png_, info_, PNG_INFO_tRNS))
            png_set_add_alpha(png_, 0xFF, PNG_FILLER_AFTER);
        passes_ = png_set_interlace_handling(png_);
        png_read_update_info(png_, info_);
        width_ = png_get_image_width(png_, info_);
        height_ = png_get_image_height(png_, info_);
        return png_get_rowbytes(png_, info_) == static_cast<uint64_t>(width_) * 4;
    }
    uint32_t Width() const { return width_; }
    uint32_t Height() const { return height_; }
    uint64_t PixelBytes() const { return static_cast<uint64_t>(width_) * height_ * 4; }
    // Rows top to bottom, 4 bytes a pixel, PixelBytes() in all.
    bool Finish(uint8_t* pixels) {
        if (setjmp(png_jmpbuf(png_))) return false;
        // An interlaced image passes over every row several times.
        for (int pass = 0; pass < passes_; ++pass)
            for (uint32_t y = 0; y < height_; ++y)
                png_read_row(png_, pixels + static_cast<uint64_t>(y) * width_ * 4, nullptr);
        return true;
    }

private:
    png_structp png_ = nullptr;
    png_infop info_ = nullptr;
    PngSource source_{};
    int passes_ = 1;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
};

// Bytes of levels 0..levels-1 of a width by height image, each level halved.
uint64_t ChainSize(uint64_t width, uint64_t height, uint32_t levels) {
    uint64_t size = 0;
    for (uint32_t k = 0; k < levels && k < 64; ++k) size += (width >> k) * (height >> k) * 4;
    return size;
}

}  // namespace

bool DecodeImageSet(ByteBuffer& buffer) {
    ByteBuffer output;
    const bool complete = DecodeImageSet(output, buffer);
    buffer = std::move(output);
    return complete;
}

bool DecodeImageSet(ByteBuffer& out, const ByteBuffer& set) {
    assert(&out != &set);
    const uint8_t* in = set.Data();
    const uint64_t inLength = set.Length();
    ByteBuffer output;
    // Whatever stops the conversion, out takes the output made so far.
    auto finish = [&](bool complete) {
        output.SetPosition(0);
        out = std::move(output);
        return complete;
    };
    if (inLength == 0) return finish(false);
    const uint32_t images = in[0];
    if (images == 0) return finish(true);

    uint64_t at = 1;
    uint32_t levels0 = 0;
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t chain = 0;
    uint64_t writeAt = 9;
    for (uint32_t i = 0; i < images; ++i) {
        if (at >= inLength) return finish(false);
        const uint32_t levels = in[at++];
        if (i == 0 ? levels == 0 : levels != levels0) return finish(false);
        for (uint32_t k = 0; k < levels; ++k) {
            if (inLength - at < 4) return finish(false);
            const int32_t n = static_cast<int32_t>(static_cast<uint32_t>(in[at]) << 24 |
                                                   static_cast<uint32_t>(in[at + 1]) << 16 |
                                                   static_cast<uint32_t>(in[at + 2]) << 8 | in[at + 3]);
            at += 4;
            if (n < 0 || static_cast<uint64_t>(n) > inLength - at) return finish(false);
            PngRgbaReader png;
            if (!png.Begin(in + at, static_cast<size_t>(n))) return finish(false);
            at += static_cast<uint64_t>(n);
            if (png.PixelBytes() > kMaxImageSetBytes) return finish(false);
            if (k == 0) {
                const uint64_t imageChain = ChainSize(png.Width(), png.Height(), levels);
                if (i == 0) {
                    const uint64_t total = images * imageChain + 9;
                    if (total > kMaxImageSetBytes) return finish(false);
                    output.Resize(total);
                    std::memset(output.Data(), 0, total);
                    output.WriteU8(static_cast<uint8_t>(levels));
                    output.WriteU32(png.Width());
                    output.WriteU32(png.Height());
                    levels0 = levels;
                    width = png.Width();
                    height = png.Height();
                    chain = imageChain;
                } else if (imageChain != chain) {
                    return finish(false);
                }
            }
            // Each level fills exactly its place, so later levels and images
            // stay where a reader of the output looks for them.
            const uint64_t place = (width >> k) * (height >> k) * 4;
            if (png.PixelBytes() != place) return finish(false);
            if (!png.Finish(output.Data() + writeAt)) {
                // The output exists only once the first PNG has decoded.
                if (i == 0 && k == 0)
                    output = ByteBuffer();
                else
                    std::memset(output.Data() + writeAt, 0, place);
                return finish(false);
            }
            writeAt += place;
        }
    }
    return finish(true);
}

}  // namespace kel
