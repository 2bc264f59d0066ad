// The water body records of a square and the resolution of their water
// definitions. Reading file 8 comes with the water bodies; until then a square
// has no records of its own and its terrain's water takes the default.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "cache/load_status.h"

namespace kel {

class DefinitionRegistry;
class Kx9Client;
class WaterDefinition;

// The number of water parameters a record copies from its definition.
constexpr int32_t kWaterParameters = 33;

struct WaterBodyRecord {
    float centreX = 0.0f, height = 0.0f, centreZ = 0.0f;
    int32_t sizeX = 0, sizeZ = 0;
    float rotation[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    float flowRotation[9] = {1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    int32_t value = 0;
    float flowX = 0.0f, flowZ = 0.0f;
    int32_t constant = 150;
    std::array<uint32_t, kWaterParameters> parameters{};
    // Set once the definition's parameters (or the default's) are in.
    bool resolved = false;
    // The definition named here never resolved; the default water stands in.
    bool defaultWater = false;
};

// Answers a water definition id: ready with its parameters, not yet while it
// loads, failed when the registry has none of that id.
using WaterDefinitionLookup =
    std::function<LoadStatus(int32_t id, std::array<uint32_t, kWaterParameters>& parameters)>;

class WaterBodyList {
public:
    // Not built yet: file 8 is not read, so a square has no records of its
    // own; true (done) always.
    static bool Load(std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids, Kx9Client* cache,
                     int32_t squareX, int32_t squareZ);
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
};

}  // namespace kel
