// The water body records of a map square's water file (file 8 of group
// z << 7 | x in archive 5): centre, size, rotation and flow of each, with
// the water parameters their definitions later fill in.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kel {

class ByteBuffer;

constexpr int32_t kMapSquareWaterFile = 8;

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

// Appends the file's records and their definition ids; the flow is turned
// against the reference direction (x, z). Throws KelException naming the
// group and offset when the bytes end early; nothing is appended then.
void DecodeWaterBodyFile(ByteBuffer& file, std::vector<WaterBodyRecord>& records, std::vector<uint16_t>& ids,
                         int32_t group, float referenceX = 0.0f, float referenceZ = 1.0f);

}  // namespace kel
