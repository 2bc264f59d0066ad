// The light, environment and water files of the map squares (files 7, 6
// and 8 of group z << 7 | x in archive 5) from a readable source,
// <source>/maps/square_lighting.json. Written from the files' layouts alone,
// apart from the client's decoders.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <json/json.h>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kEnvironmentFile = 6;
inline constexpr uint32_t kLightFile = 7;
inline constexpr uint32_t kWaterFile = 8;

// A light: level 0..7, flags, position in fine units inside the square,
// radius in tiles (0..10), footprint rows (start, length) of 2R + 1 rows
// (all full when not given), a 16-bit HSL colour, type 0..31 with the
// phase's top three bits, a value, and a wave definition for type 31.
kx9peer::Bytes EncodeLightFile(const Json::Value& lights);
// A water body: tile, size in tiles, height, axis and turn, value, flow
// bytes and the water definition id.
kx9peer::Bytes EncodeWaterFile(const Json::Value& bodies);
// An environment record: every item of the stream, each taking its layout
// default when the source leaves it out.
kx9peer::Bytes EncodeEnvironmentFile(const Json::Value& environment);

// The files of every square the source names, keyed by group, then file.
std::map<uint32_t, std::map<uint32_t, kx9peer::Bytes>> EncodeSquareLighting(const Json::Value& root);
void AddSquareLightingGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);
// Seeds of the light, environment and water file targets.
void WriteSquareLightingSeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata
