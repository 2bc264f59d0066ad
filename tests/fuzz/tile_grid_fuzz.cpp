// Level records built from any terrain file: the first byte chooses which
// ground definitions the load data holds, the rest is the file. Parsing,
// building the levels, the roof regions and the height lookups must stay
// inside their grids whatever the file holds.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "core/diag/logger.h"
#include "world/scene/map_square_decode_job.h"
#include "world/scene/map_square_tiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The damaged squares' log lines would drown the fuzzer's own output.
    static FILE* quiet = [] {
        FILE* sink = std::fopen("/dev/null", "w");
        kel::Logger::Instance().SetOutput(sink);
        return sink;
    }();
    (void)quiet;
    if (size == 0) return 0;
    auto load = kel::MakeShared<kel::MapSquareLoadData>();
    uint8_t choice = data[0];
    for (int32_t id = 0; id < 4; ++id) {
        if (choice & (1u << id))
            load->baseDefinitions.push_back(
                std::make_shared<kel::TileGroundDefinition>(kel::TileGroundDefinition{id, id * 10, 0, 0}));
        if (choice & (16u << id))
            load->coverDefinitions.push_back(std::make_shared<kel::TileGroundDefinition>(
                kel::TileGroundDefinition{id, 100 + id, 0x11223344u * static_cast<uint32_t>(id), 0}));
    }
    load->mark = 3;
    kel::MapSquareFile file{12, kel::ByteBuffer(size - 1)};
    if (size > 1) file.bytes.WriteBytes(data + 1, size - 1);
    load->files.push_back(std::move(file));

    kel::MapSquareDecodeJob job;
    job.SetInput(load);
    if (job.Run(nullptr) != kel::LoadStatus::kReady) return 0;
    for (int32_t level = -1; level <= 4; ++level)
        for (int32_t x = 0; x < kel::kTileGridSide; x += 13)
            for (int32_t z = 0; z < kel::kTileGridSide; z += 11) (void)job.RoofCoverLevel(level, x, z);
    if (const auto& level0 = job.Levels()[0]) {
        for (int32_t x = 0; x < 32768; x += 4095)
            for (int32_t z = 0; z < 32768; z += 3071)
                (void)kel::MapSquareDecodeJob::GetSideHeight(*level0->waterSurface, x, z);
    }
    return 0;
}
