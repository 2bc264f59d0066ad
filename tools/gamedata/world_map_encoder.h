// The world map's area tables (archive 23): per area a file in group 0
// (names, origin, colour, sections) and one in group 1 (the squares and
// zones that belong to it), both with the area id as file id. Their source
// is <source>/maps/areas.json; the format is at the top of
// world_map_encoder.cpp.
#pragma once

#include <json/json.h>

#include <string>
#include <vector>

#include "gamedata/map_square_encoder.h"

namespace kel::gamedata {

inline constexpr uint32_t kWorldMapArchive = 23;

kx9peer::Bytes EncodeWorldMapArea(const Json::Value& area);
// `squares` stands in for "squares": "all".
kx9peer::Bytes EncodeWorldMapLists(const Json::Value& area, const std::vector<MapSquareSource>& squares);

// Archive 23 from <dir>/maps/areas.json; nothing when the file is absent.
void AddWorldMapGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

}  // namespace kel::gamedata
