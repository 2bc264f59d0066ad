// Material and texture definition files from the cache: any bytes must
// decode within the file or fail cleanly, and a decoded file's modes must
// index their enumerations. The first byte chooses a material file (bit 0
// clear) or a texture definition.
#include <cstddef>
#include <cstdint>
#include <string>

#include "asset/texture/definition_tables.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    std::string why;
    if ((data[0] & 1) == 0) {
        kel::MaterialFileRecord m;
        if (!kel::DecodeMaterialFile(data + 1, size - 1, m, &why)) {
            if (why.empty()) __builtin_trap();
            return 0;
        }
        if (m.modeD >= 3 || m.modeG >= 4 || m.modeH >= 2 || m.modeJ1 >= 4 || m.modeJ2 >= 4) __builtin_trap();
        if (m.size < 0 || m.size > 1024) __builtin_trap();
        return 0;
    }
    kel::TextureDefinition d;
    if (!kel::DecodeTextureDefinition(data + 1, size - 1, d, &why)) {
        if (d.loaded || why.empty()) __builtin_trap();
        return 0;
    }
    if (!d.loaded || d.width < 1 || d.width > 65536 || d.height < 1 || d.height > 65536 || d.modeA >= 4 ||
        d.modeB >= 4)
        __builtin_trap();
    return 0;
}
