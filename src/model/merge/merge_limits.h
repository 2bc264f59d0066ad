// The limits a merged mesh keeps. Meshes are drawn with 16-bit indices and
// their groups feed fixed uniform arrays of the model shaders (56 bone
// matrices, 32 label deltas, 10 billboard label transforms); every group
// count includes the reserved index 0.
#pragma once

#include <cstdint>

namespace kel {

constexpr uint32_t kMergeMaxIndices = 65535;  // index list 0 of a mesh, the index list of a billboard
// A merged mesh's vertex numbers are rebased by the destination's vertex
// count and stored in 16 bits: past this count they would wrap and point at
// the wrong vertices, so such merges are refused.
constexpr uint32_t kMergeMaxVertices = 65535;
constexpr uint32_t kMergeMaxVertexGroups = 56;
constexpr uint32_t kMergeMaxFaceGroups = 32;
constexpr uint32_t kMergeMaxLabelB = 56;
constexpr uint32_t kMergeMaxLabelA = 32;
constexpr uint32_t kMergeMaxLabelC = 10;

}  // namespace kel
