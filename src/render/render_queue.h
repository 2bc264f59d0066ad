// The draws of one view for one frame: 7 rows (one per scene pass id) of 6
// sub-lists each. Submitters push entries with a sort key laid out for the
// sub-list's sort mode; a pass prepares the keys of its sub-list, sorts it
// ascending and draws it in that order. Items come from fixed pools of their
// kind and go back through DrawItem::Release when the queue is cleared.
// Main thread only: pushes, preparation, drawing and clearing never overlap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

#include "core/math/bounds.h"
#include "core/memory/pooled_ptr.h"
#include "render/render_submitters.h"

namespace kel {

class RenderFeatureSet;
class Renderer;
struct RenderList;

// A queued draw. Its kind belongs to the submitter; the queue reads only the
// box, the flags and the view depth.
class DrawItem {
public:
    virtual ~DrawItem() = default;
    // Destroys the item: back into its kind's pool when it lies there, else deleted.
    virtual void Release() = 0;
    // The GL work of the item for the pass of `row`.
    virtual void Draw(Renderer& renderer, const RenderList& list, int32_t row,
                      RenderFeatureSet& features) = 0;
    // The renderer's draw context of the item's kind.
    virtual void* GetDrawContext(Renderer& renderer) = 0;

    // World-space oriented box of the drawn thing.
    Bounds box{};
    // Copied from the submitter's flags when the item is made (bit 2: never cull).
    uint32_t flags = 0;
    // Distance along the view direction, clamped at 0.
    float viewDepth = 0.0f;
};

// Owning handle of a queued item; gives it up through Release. Moved, never copied.
class DrawItemRef {
public:
    DrawItemRef() = default;
    explicit DrawItemRef(DrawItem* item) : item_(item) {}
    DrawItemRef(DrawItemRef&& other) noexcept : item_(std::exchange(other.item_, nullptr)) {}
    DrawItemRef& operator=(DrawItemRef&& other) noexcept {
        if (this != &other) {
            Reset();
            item_ = std::exchange(other.item_, nullptr);
        }
        return *this;
    }
    DrawItemRef(const DrawItemRef&) = delete;
    DrawItemRef& operator=(const DrawItemRef&) = delete;
    ~DrawItemRef() { Reset(); }

    void Reset() {
        if (item_ != nullptr) std::exchange(item_, nullptr)->Release();
    }
    DrawItem* Get() const { return item_; }
    DrawItem* Take() { return std::exchange(item_, nullptr); }
    DrawItem* operator->() const { return item_; }
    explicit operator bool() const { return item_ != nullptr; }

private:
    DrawItem* item_ = nullptr;
};

struct DrawItemPoolTag {};

// A draw item kind whose objects come from a function-static pool of
// `Capacity` slots and from the heap while the pool is full.
template <typename T, int32_t Capacity>
class PooledDrawItem : public DrawItem {
public:
    using Pool = OwningObjectPool<T, Capacity, DrawItemPoolTag>;

    template <typename... Args>
    static DrawItemRef Make(Args&&... args) {
        void* slot;
        {
            std::lock_guard<std::mutex> lock(Pool::Mutex());
            slot = Pool::Instance().Acquire();
        }
        T* item =
            slot != nullptr ? new (slot) T(std::forward<Args>(args)...) : new T(std::forward<Args>(args)...);
        item->inPool_ = slot != nullptr;
        return DrawItemRef(item);
    }

    void Release() override {
        T* self = static_cast<T*>(this);
        if (!inPool_) {
            delete self;
            return;
        }
        // Past the pool's exit teardown the object went with it.
        if (Pool::Instance().TornDown()) return;
        self->~T();
        std::lock_guard<std::mutex> lock(Pool::Mutex());
        Pool::Instance().Release(self);
    }
    bool InPool() const { return inPool_; }

private:
    bool inPool_ = false;
};

// One queued draw: 24 bytes, moved, never copied.
struct DrawEntry {
    uint64_t sortKey = 0;
    // Owned: given up through DrawItem::Release.
    DrawItem* item = nullptr;
    // Not owned; the queue sets bit 3 of its flags word when the entry is drawn.
    DrawSubmitter* submitter = nullptr;
};

// How a sub-list's keys are laid out; keys sort ascending as unsigned 64-bit.
enum class SortMode : uint32_t {
    NearFirst = 0,
    FarFirst = 1,
    // The program number in bits 40..55 is replaced by the group's average depth.
    GroupedNearFirst = 2,
    GroupedFarFirst = 3,
};

// The key of a draw for a sub-list of `mode`: layer byte in bits 56..63, the
// depth rounded half up, the submitter's order byte and the program number.
// A mode outside 0..3 gives 0.
uint64_t MakeSortKey(uint32_t mode, uint8_t layer, float depth, uint8_t order, uint16_t program);

// Whether an item may be visible to the list; `context` is the test's own.
using VisibilityTest = bool (*)(void* context, const Bounds& box, const RenderList& list);

class RenderQueue {
public:
    static constexpr int32_t kRows = 7;
    static constexpr int32_t kSubLists = 6;

    struct SubList {
        // Bit 0: the keys were prepared since the last Clear.
        uint32_t preparedFlags = 0;
        uint32_t index = 0;
        uint32_t sortMode = 0;
        std::vector<DrawEntry> entries;
    };

    // Sub-list modes 2, 2, 1, 1, 2, 2 in every row.
    RenderQueue();
    // Releases the items still queued, row 6 first and sub-list 5 first.
    ~RenderQueue();
    RenderQueue(const RenderQueue&) = delete;
    RenderQueue& operator=(const RenderQueue&) = delete;

    // Moves the item into a new entry (the caller's handle is left empty).
    // subList < 6 and row < 7 are the caller's duty.
    void Push(uint64_t sortKey, DrawItemRef& item, DrawSubmitter* submitter, int32_t subList, int32_t row);
    void Push(uint64_t sortKey, DrawItemRef&& item, DrawSubmitter* submitter, int32_t subList, int32_t row) {
        Push(sortKey, item, submitter, subList, row);
    }
    // Room for `entries` in every sub-list, so the first frames allocate nothing.
    void Reserve(size_t entries);
    // Releases every item, empties every sub-list (keeping its storage) and
    // clears the prepared flags.
    void Clear();

    SubList& Get(int32_t row, int32_t subList) { return rows_[row][subList]; }
    const SubList& Get(int32_t row, int32_t subList) const { return rows_[row][subList]; }
    uint32_t SortModeOf(int32_t row, int32_t subList) const { return rows_[row][subList].sortMode; }
    void SetSortMode(int32_t row, int32_t subList, SortMode mode) {
        rows_[row][subList].sortMode = static_cast<uint32_t>(mode);
    }

    // Grouped modes only, once between two clears: the program field of every
    // key becomes the average depth of the draws of that program.
    void PrepareSortKeys(int32_t row, int32_t subList);
    // Ascending by key; entries with equal keys come out in no set order.
    void Sort(int32_t row, int32_t subList);
    // Draws the entries in their present order, marking each submitter drawn.
    void DrawSubList(Renderer& renderer, const RenderList& list, int32_t subList, int32_t row,
                     RenderFeatureSet& features);
    // The same, skipping entries that fail the test; a never-cull item is not tested.
    void DrawSubListVisible(Renderer& renderer, const RenderList& list, int32_t subList, int32_t row,
                            RenderFeatureSet& features, VisibilityTest test, void* testContext);
    // A pass's whole draw of one sub-list: prepare, sort, draw (tested when
    // `test` is given).
    void DrawLayer(Renderer& renderer, RenderFeatureSet& features, const RenderList& list, int32_t row,
                   int32_t subList, VisibilityTest test, void* testContext);

    // Keeps the pairs (row's entry i, row 3's entry i) of sub-list s whose row
    // entry passes `keep`, in order, and erases the rest of both. The two
    // sub-lists hold twins in the same order.
    using EntryPredicate = bool (*)(void* context, DrawSubmitter* submitter, DrawItem* item);
    void FilterInStep(int32_t row, int32_t subList, EntryPredicate keep, void* context);
    // Removes from row 3, sub-list s, every entry failing `keep`, in order,
    // releasing the removed items.
    void RemoveFailing(int32_t subList, EntryPredicate keep, void* context);
    // Erases entries from `from` to the end, releasing their items.
    static void EraseTail(std::vector<DrawEntry>& entries, size_t from);

private:
    SubList rows_[kRows][kSubLists];
    // Scratch kept across frames: the grouping sums and the sort buffer.
    std::vector<float> groupDepth_;
    std::vector<uint16_t> groupCount_;
    std::vector<DrawEntry> sortScratch_;
};

}  // namespace kel
