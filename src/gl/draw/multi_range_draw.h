// Drawing the visible parts of a mesh split into consecutive index ranges, one
// per model part: neighbouring visible ranges merge into runs and every run
// goes out in one glMultiDrawElements. The caller has bound the mesh's vertex
// array and index buffer; offsets are relative to that element buffer.
#pragma once

#include <cstddef>
#include <cstdint>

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

// A part's first index and end at one level of detail.
struct IndexBounds {
    uint32_t first = 0;
    uint32_t end = 0;
};

// One part's indices at each level of detail.
struct IndexRangeLod {
    int32_t key = 0;
    IndexBounds lods[kMeshLodLevels];
};

// Range records read where their owner keeps them, whatever its record type,
// so that a draw copies none: record i starts `stride` bytes after record
// i - 1, its signed key `keyAt` bytes in and its first index and end (two
// 32-bit words) `boundsAt` bytes in. With levels of detail the pairs of
// levels 0 to 4 follow one another from there.
struct IndexRangeRecords {
    const void* base = nullptr;
    uint32_t count = 0;
    uint32_t stride = 0;
    uint32_t keyAt = 0;
    uint32_t boundsAt = 0;
};
IndexRangeRecords RangeRecordsOf(const IndexRange* ranges, uint32_t count);
IndexRangeRecords RangeRecordsOf(const IndexRangeLod* ranges, uint32_t count);

struct HiddenKey {
    int32_t key = 0;
    uint32_t flag = 0;
};

// Keys sorted ascending; a part is hidden when its key is here with a
// non-zero flag. The entries stay their owner's.
struct HiddenKeyList {
    const HiddenKey* entries = nullptr;
    size_t count = 0;

    bool Empty() const { return count == 0; }
    bool Hides(int32_t key) const;
};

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

// The runs of the visible ranges at `level` (0 for one index buffer).
void BuildIndexRuns(const IndexRangeRecords& ranges, int32_t level, const HiddenKeyList* hidden,
                    int32_t indexType, IndexRunList& runs);

void DrawVisibleRanges(const RangedMesh& mesh, GlContext& context, const IndexRangeRecords& ranges,
                       const HiddenKeyList* hidden);
// Uses level min(level, level count - 1).
void DrawVisibleRangesLod(GlContext& context, const LodMesh& mesh, int32_t level,
                          const IndexRangeRecords& ranges, const HiddenKeyList* hidden);

}  // namespace kel
