// The scenery of map squares: a readable list of placed objects per square
// in, the square's two scenery object files (archive 5, group z << 7 | x,
// file 0 the objects, file 1 those under water) out. Written from the file
// layout alone, apart from the client's decoder.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kSceneryListFile = 0;
inline constexpr uint32_t kUnderwaterSceneryFile = 1;

// One placed object of a square.
struct SceneryPlacementSource {
    int32_t id = 0;
    uint8_t level = 0;
    uint8_t x = 0;  // tile inside the square
    uint8_t z = 0;
    uint8_t shape = 10;
    uint8_t rotation = 0;
    bool underwater = false;
    // The transform block, written only when some part is set.
    bool hasRotation = false;
    int16_t rotationWords[4] = {0, 0, 0, 0};  // as the file holds them
    bool hasTranslation[3] = {false, false, false};
    int16_t translation[3] = {0, 0, 0};  // world units; y as placed (the file holds it negated)
    bool uniformScale = false;
    bool hasScale[3] = {false, false, false};
    int16_t scale[3] = {128, 128, 128};  // 1/128ths
};

// One scenery object file of the placements given (all of one file).
kx9peer::Bytes EncodeSceneryFile(std::vector<SceneryPlacementSource> placements);

// Reads one square's text (format at the top of scenery_file_encoder.cpp).
std::vector<SceneryPlacementSource> ReadScenerySource(const std::string& text);

struct ScenerySquareSource {
    int32_t x = 0;
    int32_t z = 0;
    std::vector<SceneryPlacementSource> placements;
};
// Every square of <dir>/maps/scenery (<x>_<z>.txt). Nothing when the folder is absent.
std::vector<ScenerySquareSource> ReadScenerySources(const std::string& dir);
// Files 0 and 1 of each square into archive 5.
void AddSceneryGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);
// The fuzz seeds of the scenery file target: <out>/scenery_file/<x>_<z>_<file>.
void WriteScenerySeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata
