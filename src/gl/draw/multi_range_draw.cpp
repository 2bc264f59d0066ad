// Run building over the hidden-key list and the one multi-draw per mesh.
#include "gl/draw/multi_range_draw.h"

#include <GL/glew.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "core/memory/memory_manager.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"

namespace kel {

// Turns consecutive index ranges and a sorted list of hidden keys into two parallel arrays, run
// counts and byte offsets, and passes both to GL in one call. The draw functions take that path
// only with a hidden list and at least one range; otherwise they draw the whole index buffer. Runs
// collect in an IndexRunList, which starts on its inline arrays and moves to the heap when they
// are full. Record layouts are described by offsets, so one run builder serves both single-level
// and multi-level ranges.
static_assert(sizeof(uint64_t) == sizeof(const void*), "run offsets are handed to GL as pointers");

IndexRunList::~IndexRunList() {
    if (counts_ != countRoom_) MemFree(counts_);
    if (offsets_ != offsetRoom_) MemFree(offsets_);
}

// Doubles the room, from 300 runs to 600 the first time. Both blocks are allocated before any
// member changes, so a failed allocation throws with the list still intact.
void IndexRunList::Grow() {
    const uint32_t grown = capacity_ * 2;
    auto* counts = static_cast<int32_t*>(MemAlloc(sizeof(int32_t) * grown));
    auto* offsets = static_cast<uint64_t*>(MemAlloc(sizeof(uint64_t) * grown));
    if (counts == nullptr || offsets == nullptr) {
        MemFree(counts);
        MemFree(offsets);
        throw std::bad_alloc();
    }
    std::memcpy(counts, counts_, sizeof(int32_t) * size_);
    std::memcpy(offsets, offsets_, sizeof(uint64_t) * size_);
    // The inline arrays belong to the object itself, so only blocks from an earlier Grow are
    // freed.
    if (counts_ != countRoom_) MemFree(counts_);
    if (offsets_ != offsetRoom_) MemFree(offsets_);
    counts_ = counts;
    offsets_ = offsets;
    capacity_ = grown;
}

void IndexRunList::Append(int32_t count, uint32_t firstIndex, int32_t indexType) {
    if (size_ == capacity_) Grow();
    counts_[size_] = count;
    offsets_[size_] = IndexByteOffset(firstIndex, indexType);
    ++size_;
}

IndexRangeRecords RangeRecordsOf(const IndexRange* ranges, uint32_t count) {
    return {ranges, count, sizeof(IndexRange), offsetof(IndexRange, key), offsetof(IndexRange, first)};
}

// `boundsAt` points at level 0 of `lods`; BuildIndexRuns adds the offset of the level it wants.
IndexRangeRecords RangeRecordsOf(const IndexRangeLod* ranges, uint32_t count) {
    return {ranges, count, sizeof(IndexRangeLod), offsetof(IndexRangeLod, key),
            offsetof(IndexRangeLod, lods)};
}

// A binary search, so unsorted entries would give wrong answers. Of entries with the same key only
// the first is looked at, and an entry with flag 0 leaves its part visible.
bool HiddenKeyList::Hides(int32_t key) const {
    const HiddenKey* end = entries + count;
    const HiddenKey* at =
        std::lower_bound(entries, end, key, [](const HiddenKey& h, int32_t k) { return h.key < k; });
    return at != end && at->key == key && at->flag != 0;
}

namespace {

// Record i's key, and its first index and end at `level`.
struct RecordReader {
    const unsigned char* base;
    uint32_t stride, keyAt, boundsAt;

    int32_t Key(uint32_t i) const {
        int32_t key;
        // Copied bytewise because the record's real type and alignment are the owner's and unknown
        // here.
        std::memcpy(&key, base + size_t{i} * stride + keyAt, sizeof key);
        return key;
    }
    IndexBounds Bounds(uint32_t i) const {
        IndexBounds bounds;
        std::memcpy(&bounds, base + size_t{i} * stride + boundsAt, sizeof bounds);
        return bounds;
    }
};

void MultiDraw(GlContext& context, const IndexRunList& runs, int32_t indexType) {
    Gl().MultiDrawElements(GL_TRIANGLES, runs.Counts(), static_cast<GLenum>(indexType),
                           reinterpret_cast<const void* const*>(runs.Offsets()), static_cast<GLsizei>(runs.Size()));
    // One draw call is counted however many runs it carries; the triangles are summed over the
    // runs.
    context.drawCalls += 1;
    for (uint32_t i = 0; i < runs.Size(); ++i) context.triangles += runs.Counts()[i] / 3;
}

}  // namespace

// Needs ranges that start at index 0 and follow one another without gaps, since a run's length is
// taken from its start to the next hidden range. With [0,6), [6,12), [12,18) and the middle one
// hidden, it appends count 6 at index 0, then count 6 at index 12.
void BuildIndexRuns(const IndexRangeRecords& ranges, int32_t level, const HiddenKeyList* hidden,
                    int32_t indexType, IndexRunList& runs) {
    const RecordReader read{static_cast<const unsigned char*>(ranges.base), ranges.stride, ranges.keyAt,
                            ranges.boundsAt + static_cast<uint32_t>(level) * uint32_t{sizeof(IndexBounds)}};
    uint32_t runStart = 0;
    uint32_t pending = 0;
    for (uint32_t i = 0; i < ranges.count; ++i) {
        const IndexBounds bounds = read.Bounds(i);
        if (hidden != nullptr && hidden->Hides(read.Key(i))) {
            // With nothing pending the run is empty, so neighbouring hidden ranges add no
            // zero-length runs.
            if (pending > 0) runs.Append(static_cast<int32_t>(bounds.first - runStart), runStart, indexType);
            runStart = bounds.end;
            pending = 0;
        } else if (i + 1 == ranges.count) {
            // The last visible range closes the open run and includes itself, so `pending` needs
            // no check.
            runs.Append(static_cast<int32_t>(bounds.end - runStart), runStart, indexType);
        } else {
            ++pending;
        }
    }
}

void DrawVisibleRanges(const RangedMesh& mesh, GlContext& context, const IndexRangeRecords& ranges,
                       const HiddenKeyList* hidden) {
    IndexRunList runs;
    if (hidden != nullptr && ranges.count > 0) {
        BuildIndexRuns(ranges, 0, hidden, mesh.indexType, runs);
    } else {
        // The whole mesh in one run, counted in indices of its own type.
        runs.Append(static_cast<int32_t>(mesh.indexBytes / IndexTypeSize(mesh.indexType)), 0, mesh.indexType);
    }
    MultiDraw(context, runs, mesh.indexType);
}

void DrawVisibleRangesLod(GlContext& context, const LodMesh& mesh, int32_t level,
                          const IndexRangeRecords& ranges, const HiddenKeyList* hidden) {
    if (mesh.levelCount <= 0) return;
    // Level 7 of a mesh with 3 levels becomes 2 and a negative level becomes 0. The count is also
    // capped at the size of `levels`, which keeps the index inside the array.
    level = std::clamp(level, 0, std::min(mesh.levelCount, kMeshLodLevels) - 1);
    const IndexBuffer* buffer = mesh.levels[level];
    if (buffer == nullptr) return;
    if (hidden != nullptr && ranges.count > 0) {
        IndexRunList runs;
        BuildIndexRuns(ranges, level, hidden, buffer->indexType, runs);
        // With every part hidden there are no runs, and neither a GL call nor a counted draw call
        // is made.
        if (runs.Size() > 0) MultiDraw(context, runs, buffer->indexType);
        return;
    }
    if (buffer->indexCount != 0)
        context.DrawIndexedTriangles(static_cast<int32_t>(buffer->indexCount), static_cast<uint32_t>(buffer->indexType),
                                     &buffer->span);
}

}  // namespace kel
