// The water body records of a square (file 8 of group z << 7 | x in archive
// 5) and the resolution of their water definitions. A square without the
// file has no records of its own and its terrain's water takes the default.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "cache/load_status.h"
#include "world/scene/water_body_file.h"

namespace kel {

struct ArchiveDescriptor;
class DefinitionRegistry;
class Kx9Client;

class WaterDefinition;
struct WaterDrawableParams;

// Answers a water definition id: ready with its parameters, not yet while it
// loads, failed when the registry has none of that id.
using WaterDefinitionLookup =
    std::function<LoadStatus(int32_t id, std::array<uint32_t, kWaterParameters>& parameters)>;

class WaterBodyList {
public:
    // Fetches and reads file 8 of the square (the archive the terrain files
    // come from): false while it loads; true when read, missing or damaged (a
    // damaged file logs a line and gives no records).
    static bool Load(std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client* cache,
                     int32_t squareX, int32_t squareZ);
    static bool Load(std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client* cache,
                     const ArchiveDescriptor* archive, int32_t squareX, int32_t squareZ);
    // Appends one record with the default water's parameters; false when the
    // default is not available.
    static bool AddDefault(std::vector<WaterBodyRecord>& records, const WaterDefinitionLookup& lookup);
    // Copies each record's definition into it. Complete when every record has
    // its parameters: a definition the registry answers failed for takes the
    // default water's (the square must not wait for it for ever). False while
    // a definition or the default is still loading.
    static bool Resolve(std::vector<WaterBodyRecord>& records, const std::vector<uint16_t>& ids,
                        const WaterDefinitionLookup& lookup);
    // The lookup through the registry: water definitions (type 76) and the
    // registry's default one for id -1.
    static WaterDefinitionLookup RegistryLookup(DefinitionRegistry* registry);
    // What a water drawable takes of a definition's parameters.
    static WaterDrawableParams DrawableParams(const std::array<uint32_t, kWaterParameters>& parameters);
};

}  // namespace kel
