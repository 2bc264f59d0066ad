// The default world's squares as the map builder writes them (the text maps
// of the repository's game data), decoded into level records: what the
// ground tests measure against the map source.
#pragma once

#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <array>
#include <map>
#include <memory>

#include "gamedata/map_square_encoder.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/tile_file_bytes.h"

namespace kel::test {

using SquareLevels = std::array<std::shared_ptr<LevelRecord>, kMapSquareLevels>;

// Decodes one terrain file; empty levels when it fails to parse.
inline SquareLevels DecodeTerrainFile(const Bytes& file, int32_t group = 0) {
    auto data = MakeShared<MapSquareLoadData>();
    data->files.push_back({group, Buffer(file)});
    MapSquareDecodeJob job(data);
    if (!job.Parse()) return {};
    job.BuildLevels();
    return job.Levels();
}

// Every square of the default world by (x, z), built and decoded once.
inline const std::map<std::pair<int32_t, int32_t>, SquareLevels>& DefaultWorldLevels() {
    static const auto levels = [] {
        std::map<std::pair<int32_t, int32_t>, SquareLevels> out;
        const auto sources = gamedata::ReadMapSources(kel::gamedata::kDefaultDataDir);
        for (const auto& [group, bytes] : gamedata::EncodeMapSquares(sources)) {
            const int32_t x = static_cast<int32_t>(group & 0x7F);
            const int32_t z = static_cast<int32_t>(group >> 7);
            out[{x, z}] = DecodeTerrainFile(Bytes(bytes.begin(), bytes.end()), static_cast<int32_t>(group));
        }
        return out;
    }();
    return levels;
}

}  // namespace kel::test
