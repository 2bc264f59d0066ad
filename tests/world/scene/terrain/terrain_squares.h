// Squares for the terrain tests, written by the game-data map builder: the
// default world's squares, and a square of every cover shape at every
// rotation with a pond, each decoded with the default world's tile kinds.
#pragma once

#include <gtest/gtest.h>
#include "gamedata/game_data_source.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gamedata/map_square_encoder.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/tile_file_bytes.h"

namespace kel::test {

// The default world's tile kinds (legend.txt): bases 3..6, covers 3..6,
// cover 4 the lake's water; material ids 100 + id for bases, 200 + id for
// covers, so a vertex names the layer it came from.
inline void AddDefaultDefinitions(MapSquareLoadData& data) {
    for (int32_t id : {3, 4, 5, 6}) {
        data.baseDefinitions.push_back(
            std::make_shared<TileGroundDefinition>(TileGroundDefinition{id, 100 + id, 0, 0}));
        data.coverDefinitions.push_back(std::make_shared<TileGroundDefinition>(
            TileGroundDefinition{id, 200 + id, 0x30507000u | static_cast<uint32_t>(id), 0}));
    }
}

inline SharedRef<MapSquareLoadData> LoadDataFor(const kx9peer::Bytes& file, int32_t group) {
    auto data = MakeShared<MapSquareLoadData>();
    data->squareX = group & 0x7F;
    data->squareZ = group >> 7;
    data->files.push_back({group, Buffer(Bytes(file.begin(), file.end()))});
    AddDefaultDefinitions(*data);
    return data;
}

// The default world's terrain files by (x, z).
inline const std::map<std::pair<int32_t, int32_t>, kx9peer::Bytes>& DefaultWorldFiles() {
    static const auto files = [] {
        std::map<std::pair<int32_t, int32_t>, kx9peer::Bytes> out;
        for (auto& [group, bytes] :
             gamedata::EncodeMapSquares(gamedata::ReadMapSources(kel::gamedata::kDefaultDataDir)))
            out[{static_cast<int32_t>(group & 0x7F), static_cast<int32_t>(group >> 7)}] = bytes;
        return out;
    }();
    return files;
}

inline const gamedata::MapSquareSource& DefaultWorldSource(int32_t x, int32_t z) {
    static const auto sources = gamedata::ReadMapSources(kel::gamedata::kDefaultDataDir);
    for (const auto& source : sources)
        if (source.x == x && source.z == z) return source;
    static const gamedata::MapSquareSource none;
    ADD_FAILURE() << "no square " << x << "_" << z;
    return none;
}

// Triangles a tile of the shape makes with both a base and a cover: the
// fans draw one triangle per edge that names a layer.
inline int TrianglesOfShape(int shape) {
    constexpr int kTriangles[12] = {2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 4, 4};
    return shape < 12 ? kTriangles[shape] : 2;  // a shape without a mesher: its base
}

// Square 10_10: rows of every shape 0..11 at every rotation (with base 3 and
// cover 3), a row of shapes 12 and 40 with and without a base, a pond of
// lake water in one corner (depth bytes 1..8) and hills elsewhere.
inline gamedata::MapSquareSource ShapedSquareSource() {
    gamedata::MapSquareSource source;
    source.x = 10;
    source.z = 10;
    std::vector<gamedata::MapTile> tiles(64 * 64);
    for (int x = 0; x < 64; ++x)
        for (int z = 0; z < 64; ++z) {
            gamedata::MapTile& tile = tiles[static_cast<size_t>(x * 64 + z)];
            tile.empty = false;
            tile.height = static_cast<uint8_t>(2 + (x * 7 + z * 3) % 11);
            tile.base = 3;
            tile.baseColour = static_cast<uint16_t>(0x5128 + (x % 4));
            const int shape = (x * 64 + z) % 14;
            if (z < 48) {
                tile.cover = 3;
                tile.shape = static_cast<uint8_t>(shape < 12 ? shape : shape == 12 ? 12 : 40);
                tile.rotation = static_cast<uint8_t>((x / 14 + z) % 4);
                // Some shapeless covers lie over no base.
                if (shape == 13 && x % 2 == 0) tile.base = -1;
            }
            if (x >= 48 && z >= 48) {
                tile.water = true;
                tile.waterHeight = 1;
                tile.height = static_cast<uint8_t>(1 + (x + z) % 8);
                tile.base = 4;
                tile.waterCover = 4;
                tile.cover = -1;
            }
        }
    source.levels[0] = std::move(tiles);
    return source;
}

inline kx9peer::Bytes ShapedSquareFile() {
    auto files = gamedata::EncodeMapSquares({ShapedSquareSource()});
    return files.begin()->second;
}

// Runs a decode job over the load data; the result, or empty when the job failed.
inline SharedRef<MapSquareDecodeResult> Decode(const SharedRef<MapSquareLoadData>& data) {
    auto job = MakeShared<MapSquareDecodeJob>(data);
    if (job->Run(nullptr) != LoadStatus::kReady) return {};
    return AssetRefCast<MapSquareDecodeResult>(job->Result());
}

}  // namespace kel::test
