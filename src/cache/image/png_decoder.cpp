// PNG decoding through libpng. Errors leave by longjmp, so nothing with a
// destructor lives in the decoding frame: the row table is plain memory.
#include "cache/image/png_decoder.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "core/diag/logger.h"
#include "core/memory/memory_manager.h"
#include "core/text/byte_buffer.h"

namespace kel {
namespace {

struct MemoryReader {
    const uint8_t* data;
    uint64_t length;
    uint64_t position;
};

void ReadFromMemory(png_structp png, png_bytep out, png_size_t n) {
    auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
    if (n > reader->length - reader->position) png_error(png, "image data ends early");
    std::memcpy(out, reader->data + reader->position, n);
    reader->position += n;
}

void OnError(png_structp png, png_const_charp message) {
    Logger::Instance().Log("png: %s", message);
    png_longjmp(png, 1);
}

// Warnings (unknown chunks, odd gamma values) do not stop a picture.
void OnWarning(png_structp, png_const_charp) {}

// Chunks other than the image data are small; a larger one is damage.
constexpr png_alloc_size_t kChunkMax = 8u << 20;

}  // namespace

bool DecodePngRgba(Image& out, ByteBuffer& in) {
    out.Clear();
    MemoryReader reader{in.Data(), in.Length(), in.Position() < in.Length() ? in.Position() : in.Length()};
    if (reader.data == nullptr) return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    png_bytep* volatile rows = nullptr;
    volatile bool ok = false;
    if (info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
        // The client never draws a picture near libpng's own limits.
        png_set_user_limits(png, kImageMaxSide, kImageMaxSide);
        png_set_chunk_malloc_max(png, kChunkMax);
        // Text, profiles and suggested palettes are never used; skipped unread,
        // a damaged length in one of them cannot ask libpng for a huge buffer.
        static const png_byte kSkipped[] = "sPLT\0iCCP\0zTXt\0iTXt\0tEXt\0eXIf\0hIST\0pCAL\0sCAL";
        png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, kSkipped, 9);
        png_set_read_fn(png, &reader, ReadFromMemory);
        png_read_info(png, info);
        const png_uint_32 width = png_get_image_width(png, info);
        const png_uint_32 height = png_get_image_height(png, info);
        const int depth = png_get_bit_depth(png, info);
        const int colourType = png_get_color_type(png, info);
        if (!out.Create(static_cast<int32_t>(width), static_cast<int32_t>(height)))
            png_error(png, "image too large for the client");

        if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
        if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
            png_set_expand(png);
            png_set_gray_to_rgb(png);
        }
        if (depth < 8) png_set_expand(png);
        png_set_strip_16(png);
        if (depth < 8) png_set_packing(png);
        if (png_get_valid(png, info, PNG_INFO_tRNS))
            png_set_tRNS_to_alpha(png);
        else
            png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
        png_set_interlace_handling(png);
        png_read_update_info(png, info);
        if (png_get_rowbytes(png, info) != static_cast<size_t>(width) * 4)
            png_error(png, "rows are not four bytes a pixel after the transformations");

        // Rows are decoded straight into the picture's block.
        rows = static_cast<png_bytep*>(MemAlloc((height != 0 ? height : 1) * sizeof(png_bytep)));
        if (rows == nullptr) png_error(png, "no memory for the row table");
        for (png_uint_32 y = 0; y < height; ++y) rows[y] = out.pixels + static_cast<size_t>(y) * width * 4;
        png_read_image(png, rows);
        png_read_end(png, nullptr);
        ok = true;
    }
    MemFree(rows);
    png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr);
    in.SetPosition(reader.position);
    if (!ok) out.Clear();
    return ok;
}

}  // namespace kel
