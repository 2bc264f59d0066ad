// The face ranges of a mesh: a draw batch (a run of triangles drawn with one
// material), the per-source-model part spans and the model's group centres.
#pragma once

#include <cstddef>
#include <cstdint>

#include "gl/draw/multi_range_draw.h"

namespace kel {

// Index or vertex positions first <= i < end.
struct BatchSpan {
    uint32_t first = 0;
    uint32_t end = 0;
};

struct DrawBatch {
    static constexpr int32_t kLodCount = 5;
    static constexpr uint16_t kDefaultTint = 64;

    int32_t modelId = -1;
    uint8_t sortLayer = 0;
    int32_t materialId = -1;        // -1: none
    int32_t secondMaterialId = -1;  // billboards only; -1: none
    uint16_t tint = kDefaultTint;
    BatchSpan lods[kLodCount];  // spans of index lists 0 to 4
    BatchSpan vertices;
};

// Room for a mesh's batches given the model's mesh count: enough for a
// model merged into few meshes, held low because every mesh of a file with
// thousands of meshes would otherwise reserve thousands of batches.
constexpr size_t ReservedBatches(uint32_t meshCount) {
    return meshCount < 16 ? meshCount : 16;
}

// A run of consecutive batches from one source model, as index spans.
struct PartSpan {
    int32_t modelId = -1;
    BatchSpan lods[DrawBatch::kLodCount];
};

// The batches and part spans as the multi-range draws read them, in place:
// the model id is the key, and the index spans are the bounds of levels 0 to 4
// (a billboard's one index buffer is level 0).
static_assert(sizeof(BatchSpan) == sizeof(IndexBounds) &&
                  offsetof(BatchSpan, end) == offsetof(IndexBounds, end),
              "the draws read a span as the bounds of one level");
inline IndexRangeRecords DrawBatchRecords(const DrawBatch* batches, size_t count) {
    return {batches, static_cast<uint32_t>(count), sizeof(DrawBatch), offsetof(DrawBatch, modelId),
            offsetof(DrawBatch, lods)};
}
inline IndexRangeRecords PartSpanRecords(const PartSpan* spans, size_t count) {
    return {spans, static_cast<uint32_t>(count), sizeof(PartSpan), offsetof(PartSpan, modelId),
            offsetof(PartSpan, lods)};
}

// A bone point of the model, read by the animation code.
struct GroupCentre {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int32_t count = 0;
};

}  // namespace kel
