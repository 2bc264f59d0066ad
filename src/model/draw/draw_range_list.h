// The index runs of a mesh draw that leave out the parts of hidden source
// models, and the draw of a mesh's level-of-detail index buffer through them.
// The run arrays keep their first entries in place, so the common draw
// allocates nothing. Main thread, GL context current for the draw.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/containers/vector.h"
#include "model/records/draw_batch.h"

namespace kel {

class GlContext;
class MeshGeometry;

// One entry of a visibility list: a source model and whether its parts are hidden.
struct PartVisibility {
    int32_t modelId = 0;
    uint32_t hidden = 0;
};

// Entries sorted by model id ascending; an empty list counts as none.
struct PartVisibilityList {
    const PartVisibility* entries = nullptr;
    size_t count = 0;

    bool Empty() const { return count == 0; }
    // Whether the parts of `modelId` are hidden (lower-bound search).
    bool Hides(int32_t modelId) const;
};

// The count and byte-offset arrays of one multi-draw.
class DrawRangeList {
public:
    static constexpr size_t kInline = 8;

    // Appends `count` indices from index position `first` of `indexType`.
    void Add(uint32_t count, uint32_t first, int32_t indexType);
    void Clear();

    size_t Size() const { return counts.Size(); }

    InlineVector<int32_t, kInline> counts;
    InlineVector<uint64_t, kInline> offsets;
};

// Bytes per index of a GL index type: 4 for unsigned int, 1 for unsigned
// byte, 0 for the unset type -1, 2 for anything else.
uint32_t DrawIndexTypeSize(int32_t indexType);

// The visible runs of LOD `lod` (already clamped) of a mesh whose part spans
// are `spans`: consecutive visible spans make one run, a hidden span closes the
// run before it. With no spans or no list the caller draws the whole buffer.
void BuildVisibleRuns(DrawRangeList& out, const PartSpan* spans, size_t spanCount, uint32_t lod,
                      const PartVisibilityList& visibility, int32_t indexType);

// Draws index buffer min(lod, index list count - 1) of the geometry's bound
// vertex array: whole, or as one multi-draw of its visible runs. Counts the
// draw calls and triangles in the context's statistics.
void DrawMeshRanges(GlContext& context, const MeshGeometry& geometry, uint32_t lod, const PartSpan* spans,
                    size_t spanCount, const PartVisibilityList* visibility);

}  // namespace kel
