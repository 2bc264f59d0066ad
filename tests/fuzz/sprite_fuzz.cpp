// Sprite files from the cache: any bytes must decode or fail cleanly, and a
// decoded frame's block must match its size.
#include <cstddef>
#include <cstdint>

#include "asset/image/sprite_decoder.h"
#include "core/text/byte_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer file(size);
    if (size) __builtin_memcpy(file.Data(), data, size);
    kel::ImageList frames;
    if (kel::DecodeSprite(frames, file)) {
        for (const kel::Image& f : frames)
            if ((f.pixels == nullptr) != (f.ByteCount() == 0) || !kel::ImageSizeAllowed(f.width, f.height))
                __builtin_trap();
    } else if (!frames.empty()) {
        __builtin_trap();
    }
    return 0;
}
