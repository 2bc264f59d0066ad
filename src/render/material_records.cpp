// Converting a decoded material file into the renderer's material record.
// The plain layout names up to two textures by flag; the second layout names
// its three textures and their sizes outright.
#include "render/material_records.h"

#include <algorithm>

#include "asset/texture/definition_tables.h"

namespace kel {

MaterialRecord MaterialRecord::FromDefinition(int32_t index, const MaterialFileRecord& d) {
    MaterialRecord r;
    r.defined = true;
    r.materialId = index;
    r.textureId = index;
    r.explicitTextures = d.format != 0 ? 1 : 0;
    if (r.explicitTextures) {
        for (int i = 0; i < 3; ++i) {
            r.explicitIds[i] = d.idN[i];
            r.explicitSizes[i] = d.sizeN[i] > 0 ? static_cast<uint32_t>(d.sizeN[i]) : 0u;
        }
    } else {
        r.textureSize = d.size > 0 ? static_cast<uint32_t>(d.size) : 0u;
        r.textureAFlag = d.flagA[0] ? 1 : 0;
        r.textureAId = d.idA1;
        r.textureBFlag = d.flagA[1] ? 1 : 0;
        r.textureBId = d.idA2;
        r.switch4 = d.flagA[3] ? 1 : 0;
    }
    r.switch1 = d.flagF0 ? 1 : 0;
    r.switch2 = d.flagB1 ? 1 : 0;
    r.switch3 = static_cast<uint8_t>(d.c3);
    r.switch5 = d.flagC4 ? 1 : 0;
    r.switch6 = d.flagF1 ? 1 : 0;
    r.switch7 = d.flagF2 ? 1 : 0;
    r.switch8 = d.flagC7 ? 1 : 0;
    // Mode D names the blend outright; mode H entry 1 is a cut-out at H1.
    r.alphaMode = d.modeD != 0 ? d.modeD : d.modeH == 1 ? 1 : 0;
    r.alphaCutoff = static_cast<uint8_t>(std::min<uint32_t>(d.h1, 255));
    r.reflectionAmount = d.valueF3;
    r.materialValue = d.valueB1;
    r.refractiveIndex = d.valueF4;
    r.passFilter = d.c5 <= 2 ? static_cast<uint8_t>(d.c5) : 0;
    r.billboardWords[0] = d.c1;
    r.billboardWords[1] = d.c2;
    r.tintWeight = d.c8;
    r.brightnessBoost = d.c9;
    r.tintFactor = d.valueN4;
    return r;
}

}  // namespace kel
