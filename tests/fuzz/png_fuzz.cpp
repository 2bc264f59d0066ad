// PNG bytes from the cache or the web: any bytes must decode or fail with an
// empty image, never past the size limits.
#include <cstddef>
#include <cstdint>

#include "cache/image/png_decoder.h"
#include "core/text/byte_buffer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer file(size);
    if (size) __builtin_memcpy(file.Data(), data, size);
    kel::Image image;
    if (kel::DecodePngRgba(image, file)) {
        if (!kel::ImageSizeAllowed(image.width, image.height)) __builtin_trap();
    } else if (image.pixels != nullptr || image.width != 0 || image.height != 0) {
        __builtin_trap();
    }
    if (file.Position() > size) __builtin_trap();
    return 0;
}
