// Scenery object files from outside: any bytes are read into placements or
// refused with the program's exception; a refused file adds nothing, and
// what is read holds only values the layout can give.
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "world/scene/scenery_object_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    kel::ByteBuffer buffer(size);
    if (size > 0) buffer.WriteBytes(data, size);
    buffer.SetPosition(0);
    kel::SceneryPlacementList out;
    try {
        kel::DecodeSceneryObjectFileBytes(buffer, (size & 1) != 0, out, "fuzz input");
    } catch (const kel::KelException&) {
        if (!out.empty()) __builtin_trap();
        return 0;
    }
    for (const auto& p : out) {
        if (p->id < 0 || p->level < 0 || p->level > 3 || p->x < 0 || p->x > 63 || p->z < 0 || p->z > 63 ||
            p->shape > 31 || p->rotation > 3)
            __builtin_trap();
    }
    return 0;
}
