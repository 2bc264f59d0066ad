// The render queue: pushes, clears, the grouped key preparation, the sort
// and the drawing of sub-lists.
#include "render/render_queue.h"

#include <algorithm>
#include <cassert>
#include <cstring>

namespace kel {
namespace {

constexpr uint32_t kPrepared = 1u;
// Keys sort ascending. Sub-lists 2 and 3 start in mode 1, farthest first without grouping; the
// others start in mode 2, grouped by program and nearest first.
constexpr uint32_t kDefaultModes[RenderQueue::kSubLists] = {2, 2, 1, 1, 2, 2};
// In the grouped modes the program number fills bits 40 to 55, under the layer byte and above the
// 32 depth bits.
constexpr int kProgramShift = 40;
constexpr uint64_t kProgramField = uint64_t{0xFFFF} << kProgramShift;

// Depth rounded half up, or none when the draw is at or behind the eye.
bool RoundedDepth(float depth, uint32_t& out) {
    // Written as a negated test so that a NaN depth is turned away too.
    if (!(depth > 0.0f)) return false;
    const float rounded = depth + 0.5f;
    // Converting a float beyond the 32-bit range is undefined, so large depths are clamped first.
    // 2.4 becomes 2 and 2.5 becomes 3.
    out = rounded >= 4294967295.0f ? 0xFFFFFFFFu : static_cast<uint32_t>(rounded);
    return true;
}

// Below this an insertion sort beats the eight counting passes.
constexpr size_t kRadixThreshold = 64;

void InsertionSort(DrawEntry* first, DrawEntry* last) {
    for (DrawEntry* i = first + 1; i < last; ++i) {
        const DrawEntry moving = *i;
        DrawEntry* j = i;
        // The strict comparison leaves equal keys in push order, as the radix sort does, so the
        // result doesn't depend on which sort ran.
        while (j > first && (j - 1)->sortKey > moving.sortKey) {
            *j = *(j - 1);
            --j;
        }
        *j = moving;
    }
}

// Least-significant-digit radix sort on the key bytes, skipping every byte
// that all keys share (the layer byte and most of the depth usually are).
void RadixSort(std::vector<DrawEntry>& entries, std::vector<DrawEntry>& scratch) {
    const size_t n = entries.size();
    uint64_t allOr = 0;
    uint64_t allAnd = ~uint64_t{0};
    for (const DrawEntry& e : entries) {
        allOr |= e.sortKey;
        allAnd &= e.sortKey;
    }
    // A bit survives only if some keys have it and others don't. Keys 0x0105 and 0x0107 leave
    // 0x0002, so only the lowest byte gets a pass.
    const uint64_t varying = allOr ^ allAnd;
    if (varying == 0) return;
    if (scratch.size() < n) scratch.resize(n);
    DrawEntry* from = entries.data();
    DrawEntry* to = scratch.data();
    for (int shift = 0; shift < 64; shift += 8) {
        if (((varying >> shift) & 0xFF) == 0) continue;
        uint32_t counts[256] = {};
        for (size_t i = 0; i < n; ++i) ++counts[(from[i].sortKey >> shift) & 0xFF];
        uint32_t sum = 0;
        // Turns the counts into the first output slot of each byte value: counts 2, 0, 3 become 0,
        // 2, 2.
        for (uint32_t& c : counts) {
            const uint32_t here = c;
            c = sum;
            sum += here;
        }
        // Walking forwards keeps entries with the same byte in order; without that, a pass would
        // undo the work done on the lower bytes.
        for (size_t i = 0; i < n; ++i) to[counts[(from[i].sortKey >> shift) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    // After an odd number of passes the result lies in the scratch array. Pointers left there are
    // stale copies that own nothing and must not be released.
    if (from != entries.data()) std::memcpy(entries.data(), from, n * sizeof(DrawEntry));
}

void ReleaseItems(std::vector<DrawEntry>& entries, size_t from) {
    for (size_t i = from; i < entries.size(); ++i) {
        if (entries[i].item != nullptr) entries[i].item->Release();
        // Nulled so that a later release of the same slot can't drop the reference twice.
        entries[i].item = nullptr;
    }
}

}  // namespace

// Builds a key whose ascending order is the draw order, with the layer always in the top byte for
// modes 0 to 3. In mode 2, layer 1, program 5, depth 10 and order 0 give 0x0100050000000AFF:
// layer, program, depth, inverted order. A draw at or behind the eye counts as nearest, so it
// comes first in the near-first modes and last in the far-first ones.
uint64_t MakeSortKey(uint32_t mode, uint8_t layer, float depth, uint8_t order, uint16_t program) {
    uint32_t d = 0;
    const bool ahead = RoundedDepth(depth, d);
    const uint64_t top = uint64_t{layer} << 56;
    switch (mode) {
        case 0:
            return top | (uint64_t{ahead ? d : 0u} << 24) | (uint64_t{255u - order} << 16) | program;
        case 1:
            // Inverting the depth puts far draws first: depth 100 gives 0xFFFFFF9B, which sorts
            // before 0xFFFFFFF5 for depth 10.
            return top | (uint64_t{ahead ? 0xFFFFFFFFu - d : 0xFFFFFFFFu} << 24) | (uint64_t{order} << 16) |
                   program;
        case 2:
            return top | (uint64_t{program} << kProgramShift) | (uint64_t{ahead ? d : 0u} << 8) |
                   (255u - order);
        case 3:
            return top | (uint64_t{program} << kProgramShift) |
                   (uint64_t{ahead ? 0xFFFFFFFFu - d : 0xFFFFFFFFu} << 8) | order;
        default:
            // Any other mode gives equal keys, which leaves the draws in push order.
            return 0;
    }
}

RenderQueue::RenderQueue() {
    for (auto& row : rows_)
        for (int32_t s = 0; s < kSubLists; ++s) {
            row[s].index = static_cast<uint32_t>(s);
            row[s].sortMode = kDefaultModes[s];
        }
}

RenderQueue::~RenderQueue() {
    // The entries hold raw pointers, so destroying the vectors alone would leave the items'
    // references unreleased.
    for (int32_t r = kRows - 1; r >= 0; --r)
        for (int32_t s = kSubLists - 1; s >= 0; --s) ReleaseItems(rows_[r][s].entries, 0);
}

void RenderQueue::Push(uint64_t sortKey, DrawItemRef& item, DrawSubmitter* submitter, int32_t subList,
                       int32_t row) {
    assert(row >= 0 && row < kRows && subList >= 0 && subList < kSubLists);
    std::vector<DrawEntry>& entries = rows_[row][subList].entries;
    // Room is made before the reference is taken out of `item`. Once the capacity is there
    // push_back can't throw, so the reference can't be lost between the two owners.
    if (entries.size() == entries.capacity()) {
        try {
            entries.reserve(entries.empty() ? 1 : 2 * entries.size());
        } catch (...) {
            // On failure the item is let go before the exception leaves, so the caller's reference
            // is spent whether or not the push succeeds.
            item.Reset();
            throw;
        }
    }
    entries.push_back(DrawEntry{sortKey, item.Take(), submitter});
}

void RenderQueue::Reserve(size_t entries) {
    for (auto& row : rows_)
        for (SubList& sub : row) sub.entries.reserve(entries);
}

void RenderQueue::Clear() {
    for (auto& row : rows_)
        for (SubList& sub : row) {
            ReleaseItems(sub.entries, 0);
            // Clearing a vector keeps its capacity, so a refill of similar size doesn't allocate.
            sub.entries.clear();
            // Without this the next fill's keys would count as prepared and keep their raw program
            // numbers.
            sub.preparedFlags = 0;
        }
}

void RenderQueue::PrepareSortKeys(int32_t row, int32_t subList) {
    SubList& sub = rows_[row][subList];
    // Runs once per fill, after the last push: it replaces the program number with a depth, and a
    // second run would take those depths for program numbers.
    if ((sub.sortMode != 2 && sub.sortMode != 3) || sub.preparedFlags != 0) return;
    const bool farFirst = sub.sortMode == 3;
    // The arrays span the program numbers present (at most the 65,536 a key holds).
    uint32_t groups = 0;
    // One slot for each number up to the highest present, so programs 3 and 7 need eight slots,
    // six of them empty.
    for (const DrawEntry& e : sub.entries)
        groups = std::max(groups, static_cast<uint32_t>((e.sortKey & kProgramField) >> kProgramShift) + 1);
    groupDepth_.assign(groups, 0.0f);
    groupCount_.assign(groups, 0);
    for (const DrawEntry& e : sub.entries) {
        const uint32_t g = static_cast<uint32_t>((e.sortKey & kProgramField) >> kProgramShift);
        // A null item adds no depth but still counts, which pulls its group's average towards
        // zero.
        groupDepth_[g] += e.item != nullptr ? e.item->viewDepth : 0.0f;
        ++groupCount_[g];
    }
    for (uint32_t g = 0; g < groups; ++g)
        if (groupCount_[g] != 0) groupDepth_[g] /= static_cast<float>(groupCount_[g]);
    for (DrawEntry& e : sub.entries) {
        const float a = groupDepth_[(e.sortKey & kProgramField) >> kProgramShift];
        uint64_t field;
        if (a > 0.0f) {
            // An average of 12.6 becomes 13, or 65522 when far groups go first. Programs that
            // round to the same value share a field, and their draws then mix by depth.
            const uint64_t v = static_cast<uint64_t>(a + 0.5f) & 0xFFFF;
            field = farFirst ? 0xFFFF - v : v;
        } else {
            field = farFirst ? 0xFFFF : 0;
        }
        e.sortKey = (e.sortKey & ~kProgramField) | (field << kProgramShift);
    }
    sub.preparedFlags |= kPrepared;
}

// Orders by the keys as they stand, so grouped sub-lists need PrepareSortKeys first.
void RenderQueue::Sort(int32_t row, int32_t subList) {
    std::vector<DrawEntry>& entries = rows_[row][subList].entries;
    if (entries.size() < 2) return;
    if (entries.size() < kRadixThreshold)
        InsertionSort(entries.data(), entries.data() + entries.size());
    else
        RadixSort(entries, sortScratch_);
}

void RenderQueue::DrawSubList(Renderer& renderer, const RenderList& list, int32_t subList, int32_t row,
                              RenderFeatureSet& features) {
    std::vector<DrawEntry>& entries = rows_[row][subList].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        DrawEntry& e = entries[i];
        if (e.submitter != nullptr) e.submitter->submitterFlags |= kSubmitterDrawn;
        if (e.item != nullptr) e.item->Draw(renderer, list, row, features);
    }
}

void RenderQueue::DrawSubListVisible(Renderer& renderer, const RenderList& list, int32_t subList, int32_t row,
                                     RenderFeatureSet& features, VisibilityTest test, void* testContext) {
    std::vector<DrawEntry>& entries = rows_[row][subList].entries;
    for (size_t i = 0; i < entries.size(); ++i) {
        DrawEntry& e = entries[i];
        if (e.item == nullptr) continue;
        // An item flagged as never culled skips the test. A culled one is passed over before its
        // submitter is marked as drawn.
        if ((e.item->flags & kSubmitterNeverCull) == 0 && !test(testContext, e.item->box, list)) continue;
        if (e.submitter != nullptr) e.submitter->submitterFlags |= kSubmitterDrawn;
        e.item->Draw(renderer, list, row, features);
    }
}

void RenderQueue::DrawLayer(Renderer& renderer, RenderFeatureSet& features, const RenderList& list,
                            int32_t row, int32_t subList, VisibilityTest test, void* testContext) {
    // Preparation changes the keys and so has to come before the sort.
    PrepareSortKeys(row, subList);
    Sort(row, subList);
    if (test != nullptr)
        DrawSubListVisible(renderer, list, subList, row, features, test, testContext);
    else
        DrawSubList(renderer, list, subList, row, features);
}

void RenderQueue::FilterInStep(int32_t row, int32_t subList, EntryPredicate keep, void* context) {
    // Pairs are matched by index alone, so this must run before either list is sorted. `row` must
    // not be 3, since both names would then mean one list and a rejected item would be released
    // twice.
    std::vector<DrawEntry>& mine = rows_[row][subList].entries;
    std::vector<DrawEntry>& twins = rows_[3][subList].entries;
    // Every submitter of this row's sub-lists 0 and 1 pushes its row-3 twin in the same order.
    assert(mine.size() == twins.size());
    const size_t n = std::min(mine.size(), twins.size());
    size_t kept = 0;
    for (size_t i = 0; i < n; ++i) {
        if (!keep(context, mine[i].submitter, mine[i].item)) {
            // Released now; the slot is overwritten by a later kept pair or erased with the tail.
            if (mine[i].item != nullptr) mine[i].item->Release();
            if (twins[i].item != nullptr) twins[i].item->Release();
            mine[i].item = twins[i].item = nullptr;
            continue;
        }
        if (kept != i) {
            // A kept pair slides down over the rejected ones: with B rejected from A, B, C, C
            // moves to slot 1. The old slot is nulled because the copy now owns the reference and
            // EraseTail releases whatever the tail still holds.
            mine[kept] = mine[i];
            twins[kept] = twins[i];
            mine[i].item = twins[i].item = nullptr;
        }
        ++kept;
    }
    EraseTail(mine, kept);
    EraseTail(twins, kept);
}

// Filters row 3 on its own and keeps the order of what remains. Its indices may no longer match
// the other rows afterwards, so a FilterInStep on the same sub-list has to come first.
void RenderQueue::RemoveFailing(int32_t subList, EntryPredicate keep, void* context) {
    std::vector<DrawEntry>& entries = rows_[3][subList].entries;
    size_t kept = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (!keep(context, entries[i].submitter, entries[i].item)) {
            if (entries[i].item != nullptr) entries[i].item->Release();
            entries[i].item = nullptr;
            continue;
        }
        if (kept != i) {
            entries[kept] = entries[i];
            entries[i].item = nullptr;
        }
        ++kept;
    }
    EraseTail(entries, kept);
}

void RenderQueue::EraseTail(std::vector<DrawEntry>& entries, size_t from) {
    if (from >= entries.size()) return;
    // Released before the resize, which would drop the raw pointers without giving up their
    // references.
    ReleaseItems(entries, from);
    entries.resize(from);
}

}  // namespace kel
