// Drawing the visible parts of a mesh split into consecutive index ranges, one
// per model part: neighbouring visible ranges merge into runs and every run
// goes out in one glMultiDrawElements. The caller has bound the mesh's vertex
// array and index buffer; offsets are relative to that element buffer.
#pragma once

#include <cstdint>

#include "core/containers/vector.h"

namespace kel {

class GlContext;
struct IndexBuffer;

constexpr int kMeshLodLevels = 5;

// One part's indices: [first, end) of the mesh's index buffer.
struct IndexRange {
    int32_t key = 0;
    uint32_t first = 0;
    uint32_t end = 0;
};

// One part's indices at each level of detail.
struct IndexRangeLod {
    int32_t key = 0;
    uint32_t first[kMeshLodLevels] = {};
    uint32_t end[kMeshLodLevels] = {};
};

// Sorted by key; a part is hidden when its key is here with a non-zero flag.
struct HiddenKey {
    int32_t key = 0;
    uint32_t flag = 0;
};
using HiddenKeyList = Vector<HiddenKey>;

// A mesh with one index buffer: its index type and the bytes of index data.
struct RangedMesh {
    int32_t indexType = -1;
    uint32_t indexBytes = 0;
};

// A mesh with one index buffer per level of detail.
struct LodMesh {
    int32_t levelCount = 0;
    const IndexBuffer* levels[kMeshLodLevels] = {};
};

// Run counts and byte offsets for one draw; the first 300 runs need no heap.
class IndexRunList {
public:
    static constexpr uint32_t kInlineRuns = 300;

    IndexRunList() = default;
    ~IndexRunList();
    IndexRunList(const IndexRunList&) = delete;
    IndexRunList& operator=(const IndexRunList&) = delete;

    void Append(int32_t count, uint32_t firstIndex, int32_t indexType);

    uint32_t Size() const { return size_; }
    const int32_t* Counts() const { return counts_; }
    const uint64_t* Offsets() const { return offsets_; }
    bool OnHeap() const { return counts_ != countRoom_; }

private:
    void Grow();

    int32_t countRoom_[kInlineRuns];
    uint64_t offsetRoom_[kInlineRuns];
    int32_t* counts_ = countRoom_;
    uint64_t* offsets_ = offsetRoom_;
    uint32_t size_ = 0;
    uint32_t capacity_ = kInlineRuns;
};

// The runs of the visible ranges, `first`/`end` taken from `level` for the
// level-of-detail form (level -1 reads IndexRange records).
void BuildIndexRuns(const IndexRange* ranges, uint32_t rangeCount, const HiddenKeyList* hidden, int32_t indexType,
                    IndexRunList& runs);
void BuildIndexRuns(const IndexRangeLod* ranges, uint32_t rangeCount, int32_t level, const HiddenKeyList* hidden,
                    int32_t indexType, IndexRunList& runs);

void DrawVisibleRanges(const RangedMesh& mesh, GlContext& context, const IndexRange* ranges, uint32_t rangeCount,
                       const HiddenKeyList* hidden);
// Uses level min(level, level count - 1).
void DrawVisibleRangesLod(GlContext& context, const LodMesh& mesh, int32_t level, const IndexRangeLod* ranges,
                          uint32_t rangeCount, const HiddenKeyList* hidden);

}  // namespace kel
