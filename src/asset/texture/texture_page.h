// TexturePage, one square RGBA8 page texture of the texture manager, with the
// slots of the images placed in it and the free rectangles still open. A page
// holds its entries and each placed entry holds its page; the manager breaks
// that ring when it resets or drops its pages.
#pragma once

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "core/memory/shared_ref.h"
#include "gl/textures/texture.h"

namespace kel {

// Where one image sits in its page.
struct TextureSlot {
    int32_t border = 0;
    int32_t margins[4] = {};  // left, top, right, bottom, as the sprite gives them
    int32_t ownerValue = 0;
    int32_t x = 0, y = 0, width = 0, height = 0;  // page texels, border included
    float u = 0, v = 0, du = 0, dv = 0;
    int32_t imageWidth = 0, imageHeight = 0;  // before the border
};

struct PageRect {
    int32_t x = 0, y = 0, width = 0, height = 0;
};

// Main thread only.
class TexturePage {
public:
    static constexpr int32_t kInitialSlots = 256;

    // A page of size x size texels with one free rectangle over all of it and
    // its GL texture made at once.
    TexturePage(const void* owner, int32_t pageId, int32_t size, int32_t kindFlag, int32_t perPageValue);
    TexturePage(const TexturePage&) = delete;
    TexturePage& operator=(const TexturePage&) = delete;

    // Grows the three per-slot tables to at least n entries; never shrinks.
    void Reserve(size_t n);
    void SetSlot(int32_t slot, const PageRect& rect, int32_t ownerValue, const int32_t margins[4],
                 int32_t border, int32_t imageWidth, int32_t imageHeight);
    // The slot the placement uses next, growing the tables when none is free.
    int32_t TakeSlot();
    // Cuts room for w x h texels out of the free rectangles and records the
    // allocation under the next number; false when none fits.
    bool Carve(int32_t w, int32_t h, PageRect& out, uint64_t* allocation = nullptr);
    // The slot holding `key`, or -1.
    int32_t SlotOf(int64_t key) const;

    const void* owner;
    int32_t width, height;
    int64_t area;  // texels not yet allocated
    int32_t allocationCounter = -1;
    std::vector<PageRect> freeRects;
    // Every allocation by number, for giving space back.
    std::map<uint64_t, PageRect> allocations;
    std::map<int64_t, int32_t> placed;  // key -> slot, in key order
    int32_t id;
    int32_t size;
    int32_t kind;
    int32_t perPageValue;
    // Unique over the process's pages: a new page may reuse a freed one's
    // address and its id, so holders tell pages apart by this.
    uint64_t serial;
    std::vector<int32_t> freeSlots;  // a stack: freeSlotCount of them are live
    int32_t freeSlotCount = 0;
    int32_t nextSlot = 0;  // slots below this have been handed out
    std::vector<TextureSlot> slots;
    std::vector<SharedRef<TextureEntry>> entries;
    std::vector<std::pair<uint64_t, uint64_t>> slotMarks;
    std::vector<std::pair<int64_t, int32_t>> keyList;  // {key, slot}, in placing order
    SharedRef<Texture2D> texture;
};

}  // namespace kel
