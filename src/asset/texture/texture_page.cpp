// Page construction, its slot tables and the cutting of free rectangles.
#include "asset/texture/texture_page.h"

#include <algorithm>
#include <atomic>
#include <climits>

#include "core/memory/shared_block.h"
#include "gl/textures/texture_format.h"

namespace kel {
namespace {

// Gives out room on a square texture: Carve cuts a rectangle from the free list, TakeSlot yields
// an index, and SetSlot stores the rectangle with its texture coordinates under that index. The
// three steps are independent, so the caller joins them. One index addresses slots, entries and
// slotMarks alike, because Reserve grows them together. Page serials start at 1.
uint64_t NextPageSerial() {
    static std::atomic<uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

TexturePage::TexturePage(const void* owner_, int32_t pageId, int32_t size_, int32_t kindFlag, int32_t value)
    : owner(owner_),
      width(size_),
      height(size_),
      area(static_cast<int64_t>(size_) * size_),
      id(pageId),
      size(size_),
      kind(kindFlag),
      perPageValue(value),
      serial(NextPageSerial()),
      freeSlots(kInitialSlots, 0) {
    freeRects.push_back(PageRect{0, 0, size_, size_});
    Reserve(kInitialSlots);
    texture = MakeShared<Texture2D>();
    // A failed allocation leaves a page with working tables but an empty texture reference, which
    // users of the page have to test for.
    if (!texture) return;
    TextureDesc desc;
    desc.width = static_cast<uint32_t>(size_);
    desc.height = static_cast<uint32_t>(size_);
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    texture->CreateStorage(desc);
    // Filter mode 7 with clamped edges; a single level makes it plain linear.
    texture->SetSampler(SamplerState{});
}

void TexturePage::Reserve(size_t n) {
    if (n <= slots.size()) return;
    // Doubling keeps one-at-a-time requests from TakeSlot cheap: with 256 slots, a request for 257
    // grows to 512. Growth may move the vectors, so hold no reference into them across it.
    const size_t grown = std::max(n, slots.size() * 2);
    slots.resize(grown);
    entries.resize(grown);
    slotMarks.resize(grown, {0x8000000000000000ull, 0x8000000000000000ull});
}

void TexturePage::SetSlot(int32_t slot, const PageRect& rect, int32_t ownerValue, const int32_t margins[4],
                          int32_t border, int32_t imageWidth, int32_t imageHeight) {
    TextureSlot& s = slots[static_cast<size_t>(slot)];
    s.border = border;
    for (int i = 0; i < 4; ++i) s.margins[i] = margins[i];
    s.ownerValue = ownerValue;
    s.x = rect.x;
    s.y = rect.y;
    s.width = rect.width;
    s.height = rect.height;
    const float fsize = static_cast<float>(size);
    // The coordinates skip the border on both sides. On a 1024 page, x 100, width 66 and border 1
    // give u = 101/1024 and du = 165/1024 - 101/1024 = 64/1024.
    s.u = static_cast<float>(rect.x + border) / fsize;
    s.v = static_cast<float>(rect.y + border) / fsize;
    s.du = static_cast<float>(rect.x + rect.width - border) / fsize - s.u;
    s.dv = static_cast<float>(rect.y + rect.height - border) / fsize - s.v;
    s.imageWidth = imageWidth;
    s.imageHeight = imageHeight;
}

int32_t TexturePage::TakeSlot() {
    // Last in, first out; the entries from freeSlotCount upward are filler, not free slots.
    if (freeSlotCount > 0) return freeSlots[static_cast<size_t>(--freeSlotCount)];
    if (static_cast<size_t>(nextSlot) >= slots.size()) Reserve(slots.size() + 1);
    return nextSlot++;
}

bool TexturePage::Carve(int32_t w, int32_t h, PageRect& out, uint64_t* allocation) {
    if (w <= 0 || h <= 0) return false;
    // An exact fit is taken at once; otherwise the smallest leftover side
    // wins, the first such rectangle on ties.
    size_t best = freeRects.size();
    int64_t bestShort = INT64_MAX;
    for (size_t i = 0; i < freeRects.size(); ++i) {
        const PageRect& r = freeRects[i];
        if (r.width < w || r.height < h) continue;
        if (r.width == w && r.height == h) {
            best = i;
            break;
        }
        const int64_t shortSide = std::min<int64_t>(r.width - w, r.height - h);
        if (shortSide < bestShort) {
            best = i;
            bestShort = shortSide;
        }
    }
    if (best == freeRects.size()) return false;
    // Copied, because the erase invalidates a reference to this element.
    const PageRect r = freeRects[best];
    freeRects.erase(freeRects.begin() + static_cast<std::ptrdiff_t>(best));
    out = PageRect{r.x, r.y, w, h};
    // The longer leftover keeps its whole side: the right part runs the full
    // height unless the bottom leftover is strictly deeper.
    const int32_t dw = r.width - w, dh = r.height - h;
    // Cutting 100 x 60 from a 256 x 256 rectangle leaves dw 156 and dh 196, so wide is false: the
    // right part is 156 x 60 and the bottom part 256 x 196. The two never overlap.
    const bool wide = !(dw < dh);
    if (dw >= 1) freeRects.push_back(PageRect{r.x + w, r.y, dw, wide ? r.height : h});
    if (dh >= 1) freeRects.push_back(PageRect{r.x, r.y + h, wide ? w : r.width, dh});
    const uint64_t number = static_cast<uint64_t>(++allocationCounter);
    allocations[number] = out;
    area -= int64_t{w} * h;
    if (allocation != nullptr) *allocation = number;
    return true;
}

int32_t TexturePage::SlotOf(int64_t key) const {
    auto it = placed.find(key);
    return it == placed.end() ? -1 : it->second;
}

}  // namespace kel
