// Model files of a game-data set: a readable text mesh per model
// (<source>/models/<id>-<name>.txt) in, file 0 of group <id> of the model
// archive out. Model files are little-endian but for their texture
// coordinates; the text format is described at the top of model_encoder.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "kx9/data_builder.h"

namespace kel::gamedata {

inline constexpr uint32_t kModelArchive = 47;

// Format flag bits of a mesh record.
inline constexpr uint32_t kMeshFaceColours = 0x01;
inline constexpr uint32_t kMeshFaceAlpha = 0x02;
inline constexpr uint32_t kMeshFaceLabels = 0x04;
inline constexpr uint32_t kMeshVertexLabels = 0x08;
inline constexpr uint32_t kMeshNotDrawn = 0x10;

inline constexpr uint16_t kNoLabel = 0xFFFF;

struct ModelVertex {
    int16_t x = 0, y = 0, z = 0;
    int8_t nx = 0, ny = 0, nz = 0;
    std::array<uint8_t, 4> tangent{0x7F, 0, 0, 0x7F};
    float u = 0, v = 0;
    uint16_t label = kNoLabel;
};

// One triangle of the full-detail list with its per-face values.
struct ModelFace {
    uint16_t a = 0, b = 0, c = 0;
    uint16_t colour = 0;
    uint8_t alpha = 0xFF;
    uint16_t label = kNoLabel;
};

struct ModelMeshSource {
    uint32_t flags = 0;  // written as they stand: each stream is present when its bit is set
    uint8_t layer = 0;
    int32_t material = -1;  // -1 for none
    std::vector<ModelFace> faces;
    std::vector<std::vector<uint16_t>> coarserLists;  // index lists 1.. (at most 4)
    std::vector<ModelVertex> vertices;
};

struct BillboardQuad {
    float x = 0, y = 0, z = 0, width = 0, height = 0;
    uint16_t colour = 0;
    uint8_t alpha = 0xFF;
    uint16_t labelA = kNoLabel, labelB = kNoLabel, labelC = kNoLabel;
    uint8_t parameter = 0;
};

struct BillboardGroupSource {
    uint8_t layer = 0;
    int32_t material = -1;
    int32_t secondMaterial = -1;
    std::vector<BillboardQuad> quads;
};

struct EmitterPoint {
    float x = 0, y = 0, z = 0;
    int16_t label = -1;
};

// A triangle emitter has three points, a point emitter one.
struct EmitterSource {
    uint16_t id = 0;
    std::vector<EmitterPoint> points;
};

struct ModelSource {
    std::array<uint8_t, 3> header{0, 0, 0};
    std::vector<ModelMeshSource> meshes;
    std::vector<BillboardGroupSource> billboards;
    std::vector<EmitterSource> triangleEmitters;
    std::vector<EmitterSource> pointEmitters;
};

// IEEE 754 binary16 of a float, rounded to nearest even.
uint16_t HalfFloat(float value);

// The model file. Throws SourceError for a count or value the layout cannot hold.
kx9peer::Bytes EncodeModelFile(const ModelSource& model);

// Reads one model's text; vertex normals not given are made from the faces.
ModelSource ReadModelSource(const std::string& text);

// Every <dir>/models/<id>-<name>.txt, encoded, by model id. Nothing when the
// folder is absent.
std::map<uint32_t, kx9peer::Bytes> ReadModelFiles(const std::string& dir);
void AddModelGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives);

// The fuzz seeds of the model file target: each default model file as it
// stands, in <out>/model_file/<id>.
void WriteModelSeeds(const std::string& dir, const std::string& out);

}  // namespace kel::gamedata
