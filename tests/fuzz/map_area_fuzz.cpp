// A map-area file from any bytes: it decodes whole or is refused, never
// reading past its end nor sizing the list past what the bytes can hold.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "core/text/byte_buffer.h"
#include "ui/sprite_texture_cache.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer file(size);
    if (size > 0) file.WriteBytes(data, size);
    file.SetPosition(0);
    std::vector<kel::MapAreaElement> elements;
    if (kel::DecodeMapAreaFile(file, elements) && elements.size() * 7 + 2 > size) std::abort();
    return 0;
}
