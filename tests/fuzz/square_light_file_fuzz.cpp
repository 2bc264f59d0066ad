// Square light files from outside: the reader over any bytes. A damaged file
// must throw and leave the list as it was, never read past its end; every
// light kept has the footprint its radius gives.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/square_light_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    kel::SquareLightList list;
    try {
        kel::SquareLightList::Decode(buffer, list, 1);
    } catch (const kel::KelException&) {
        if (!list.lights.empty()) __builtin_trap();
    }
    for (const auto& light : list.lights) {
        if (light->rows != 2 * ((light->radius - 256) / 512) + 1) __builtin_trap();
        if (static_cast<int32_t>(light->spans.size()) != light->rows) __builtin_trap();
        if (light->FirstLitLevel() < 0 || light->LastLitLevel() > 3) __builtin_trap();
    }
    return 0;
}
