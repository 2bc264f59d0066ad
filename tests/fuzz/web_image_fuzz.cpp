// Web picture bodies: any bytes must decode within the web limits or fail
// with an empty image.
#include <cstddef>
#include <cstdint>

#include "cache/image/image.h"
#include "asset/image/web_image_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::Image image;
    if (kel::DecodeWebImage(data, size, image)) {
        if (image.width <= 0 || image.height <= 0 || image.width > kel::kWebImageMaxSide ||
            image.height > kel::kWebImageMaxSide || image.pixels == nullptr)
            __builtin_trap();
    } else if (image.pixels != nullptr || image.width != 0 || image.height != 0) {
        __builtin_trap();
    }
    return 0;
}
