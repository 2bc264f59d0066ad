// The texture manager: image keys to page slots, the loading of sprite-archive
// images with their border, outline and shadow, and the page reset.
#include "asset/texture/texture_manager.h"

#include <algorithm>
#include <cstring>

#include "asset/image/sprite_decoder.h"
#include "core/diag/logger.h"
#include "defs/registry/definition_source.h"
#include "gl/device/gl_device.h"
#include "gl/textures/texture_format.h"

namespace kel {
namespace {

// Maps 64-bit image keys to slots in shared page textures. Acquire looks through the pages and the
// pending list before it makes an entry and tries LoadImage; Register finds room through Place,
// uploads the texels and links entry and page. An archive image that could not be placed waits in
// pending_, where RunPendingStep retries or drops it, and DetachAll sends archive images back
// there when the pages are reset. The component key lists feed each entry's keyListCount, one of
// the things that keep a pending entry wanted. Negative keys belong to pixel-made images and count
// as kind 0.
int32_t KindOf(int64_t key) {
    return key >= 0 && (key & kImageKeyKindBit) != 0 ? 1 : 0;
}

uint32_t OutlineOf(int64_t key) {
    return static_cast<uint32_t>(key >> kImageKeyOutlineShift) & 3;
}

uint32_t ShadowOf(int64_t key) {
    return static_cast<uint32_t>(key >> kImageKeyShadowShift) & 0xFFFFFF;
}

// The bordered copy with transparent edges, then the shadow down and right of
// every texel that shows. Shadow texels keep alpha 0: drawing decides how much
// of them shows.
Image AddShadow(const Image& image, uint32_t rgb) {
    Image out = Image::AddBorder(image, true);
    if (out.width <= 1 || out.height <= 1) return out;
    for (int32_t y = out.height - 1; y >= 1; --y)
        for (int32_t x = out.width - 1; x >= 1; --x) {
            uint8_t* p = out.Pixel(x, y);
            // Shadow texels are written with alpha 0 and so never count as showing, which keeps
            // this in-place pass from casting shadows from shadows. Both loops stop at 1 to keep
            // the upper-left neighbour inside the image.
            if (p[3] != 0 || out.Pixel(x - 1, y - 1)[3] == 0) continue;
            p[0] = static_cast<uint8_t>(rgb >> 16);
            p[1] = static_cast<uint8_t>(rgb >> 8);
            p[2] = static_cast<uint8_t>(rgb);
            p[3] = 0;
        }
    return out;
}

}  // namespace

int64_t MakeImageKey(uint32_t group, bool kindOne, uint32_t outline, uint32_t shadowRgb) {
    // Group in bits 0-15, kind in bit 17, outline in 19-20, shadow in 21-44, so a built key is
    // never negative. Group 5 with outline 2 and shadow 0x000001 gives 5 + 1048576 + 2097152 =
    // 3145733. Inputs are masked, so a group above 65535 loses its high bits.
    return static_cast<int64_t>(group & 0xFFFF) | (kindOne ? kImageKeyKindBit : 0) |
           static_cast<int64_t>(outline & 3) << kImageKeyOutlineShift |
           static_cast<int64_t>(shadowRgb & 0xFFFFFF) << kImageKeyShadowShift;
}

Image ImageAddOutline(const Image& image, uint32_t rgba) {
    Image out = Image::AddBorder(image, true);
    // Read from a snapshot so the outline stays one texel wide.
    const Image snapshot = out;
    const int32_t w = out.width, h = out.height;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            if (snapshot.Pixel(x, y)[3] != 0) continue;
            // Only the four direct neighbours count: a single opaque texel grows to 3 x 3 with its
            // sides coloured and its corners left transparent.
            const bool beside = (x > 0 && snapshot.Pixel(x - 1, y)[3] != 0) ||
                                (y > 0 && snapshot.Pixel(x, y - 1)[3] != 0) ||
                                (x + 1 < w && snapshot.Pixel(x + 1, y)[3] != 0) ||
                                (y + 1 < h && snapshot.Pixel(x, y + 1)[3] != 0);
            if (!beside) continue;
            uint8_t* p = out.Pixel(x, y);
            p[0] = static_cast<uint8_t>(rgba >> 24);
            p[1] = static_cast<uint8_t>(rgba >> 16);
            p[2] = static_cast<uint8_t>(rgba >> 8);
            p[3] = static_cast<uint8_t>(rgba);
        }
    return out;
}

TextureManager::TextureManager(DefinitionSource* source, int32_t maxPageSize, const void* owner)
    : source_(source), maxPageSize_(maxPageSize), owner_(owner) {}

// Pages and placed entries hold each other by counted references, so the pages have to be detached
// before either can go. Without a requeue, archive entries still held by callers just lose their
// page.
TextureManager::~TextureManager() {
    DetachAll(false);
    pending_.clear();
}

int32_t TextureManager::PageCap(const GlDevice& device) {
    const int32_t cap = device.maxTextureSize;
    // A cap of 0 passes through here, and PageSize then applies no limit. On the lowest tier 16384
    // becomes 2048, 1024 stays, and 0 counts as 2048.
    if (device.videoMemoryTier > 0) return cap;
    return cap > 0 ? std::min(cap, 2048) : 2048;
}

int32_t TextureManager::PageSize(int32_t kind) const {
    const int32_t size = kind == 1 ? kKindOnePageSize : kKindZeroPageSize;
    return maxPageSize_ > 0 ? std::min(size, maxPageSize_) : size;
}

SharedRef<TextureEntry> TextureManager::NewEntry(int64_t key, const SharedRef<TexturePage>& page) {
    SharedRef<TextureEntry> entry = MakePooledShared<TextureEntryPool>();
    if (!entry) return entry;
    entry->key = key;
    // The requested page is kept on the entry although slot is still -1: Acquire matches pending
    // entries by it and RunPendingStep passes it on to the retry.
    if (page) {
        entry->page = page;
        entry->pageId = page->id;
        entry->attached = 1;
    }
    return entry;
}

int32_t TextureManager::KeyListCount(int64_t key) const {
    int32_t n = 0;
    for (const auto& [component, keys] : keyLists_)
        n += static_cast<int32_t>(std::count(keys.begin(), keys.end(), key));
    return n;
}

// Changes only entries that exist now; one made later takes its starting count from KeyListCount
// in Acquire. A key listed twice is counted twice in both.
void TextureManager::AdjustKeyListCount(int64_t key, int32_t delta) {
    for (const SharedRef<TexturePage>& page : pages_)
        for (const SharedRef<TextureEntry>& entry : page->entries)
            if (entry && entry->key == key) entry->keyListCount += delta;
    for (const SharedRef<TextureEntry>& entry : pending_)
        if (entry->key == key) entry->keyListCount += delta;
}

void TextureManager::RegisterComponentImage(int32_t componentId, int64_t key) {
    keyLists_[componentId].push_back(key);
    AdjustKeyListCount(key, 1);
}

void TextureManager::DropComponentImages(int32_t componentId) {
    auto it = keyLists_.find(componentId);
    if (it == keyLists_.end()) return;
    const std::vector<int64_t> keys = std::move(it->second);
    keyLists_.erase(it);
    // Only the counts fall here. A pending entry is dropped by the next RunPendingStep if nothing
    // else wants it, while a placed one keeps its slot.
    for (int64_t key : keys) AdjustKeyListCount(key, -1);
}

bool TextureManager::HasComponentImage(int32_t componentId, int64_t key) const {
    auto it = keyLists_.find(componentId);
    return it != keyLists_.end() && std::find(it->second.begin(), it->second.end(), key) != it->second.end();
}

void TextureManager::DropInterfaceImages(int32_t interfaceId) {
    std::vector<int32_t> ids;
    // Ids are gathered first because DropComponentImages erases from the map being walked.
    // Component 3 of interface 12 has id 786435, and 786435 >> 16 is 12.
    for (const auto& [componentId, keys] : keyLists_)
        if (componentId != -1 && (componentId >> 16) == interfaceId) ids.push_back(componentId);
    for (int32_t id : ids) DropComponentImages(id);
}

SharedRef<TextureEntry> TextureManager::Acquire(int64_t key, const SharedRef<TexturePage>& page) {
    if (key == -1) return SharedRef<TextureEntry>();
    const int32_t kind = KindOf(key);
    for (const SharedRef<TexturePage>& p : pages_) {
        if (page ? p != page : p->kind != kind) continue;
        const int32_t slot = p->SlotOf(key);
        if (slot != -1 && p->entries[static_cast<size_t>(slot)]) return p->entries[static_cast<size_t>(slot)];
    }
    // A requested page the manager no longer holds is searched too.
    if (page && std::find(pages_.begin(), pages_.end(), page) == pages_.end()) {
        const int32_t slot = page->SlotOf(key);
        if (slot != -1 && page->entries[static_cast<size_t>(slot)])
            return page->entries[static_cast<size_t>(slot)];
    }
    // The requested page is part of the match, so one key can be pending more than once, for
    // different pages.
    for (const SharedRef<TextureEntry>& entry : pending_)
        if (entry->key == key && (page ? entry->page == page : !entry->page)) return entry;
    if (key >= 0 && (key & kImageKeyKindBit) != 0) return SharedRef<TextureEntry>();
    SharedRef<TextureEntry> entry = NewEntry(key, page);
    if (!entry) return entry;
    entry->keyListCount = KeyListCount(key);
    LoadImage(entry, page);
    // Also takes entries whose load has just failed; the next RunPendingStep drops them, and an
    // Acquire after that tries afresh.
    if (!entry->IsValid()) pending_.push_back(entry);
    return entry;
}

void TextureManager::LoadImage(const SharedRef<TextureEntry>& entry, const SharedRef<TexturePage>& page) {
    if (source_ == nullptr || entry->failed) return;
    const uint32_t group = static_cast<uint32_t>(entry->key & kImageKeyGroupMask);
    SharedRef<ByteBuffer> file;
    const LoadStatus status = source_->RequestFile(file, kSpriteArchive, group, 0, 0);
    if (status == LoadStatus::kFailed) {
        Logger::Instance().Log("texture manager: sprite %u is not in the sprite archive", group);
        entry->failed = 1;
        return;
    }
    if (status != LoadStatus::kReady || !file) return;
    Image image;
    ByteBuffer bytes(*file);
    bytes.SetPosition(0);
    if (!DecodeSpriteFirstFrame(image, bytes, static_cast<int32_t>(group))) {
        entry->failed = 1;
        return;
    }
    // The size before any border is what the slot records; the room carved in the page follows the
    // grown image.
    const int32_t w = image.width, h = image.height;
    image = Image::AddBorder(image, false);
    const uint32_t outline = OutlineOf(entry->key);
    if (outline != 0) {
        // Black goes on first, so in mode 2 the white ring lies outside it; mode 3 gets black
        // alone, like mode 1. The shadow comes last and so falls from the outline too. Mode 2 with
        // a shadow adds 6 texels to width and height over these three steps.
        image = ImageAddOutline(image, 0x000000FF);
        if (outline == 2) image = ImageAddOutline(image, 0xFFFFFFFF);
    }
    const uint32_t shadow = ShadowOf(entry->key);
    if (shadow != 0) image = AddShadow(image, shadow);
    if (!Register(entry, image, 1, w, h, page)) entry->failed = 1;
}

SharedRef<TextureEntry> TextureManager::CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                                         int32_t border, const int32_t margins[4],
                                                         const SharedRef<TexturePage>& page) {
    Image image;
    if (!image.Create(width, height)) return SharedRef<TextureEntry>();
    image.marginLeft = margins[0];
    image.marginTop = margins[1];
    image.marginRight = margins[2];
    image.marginBottom = margins[3];
    if (image.pixels != nullptr) std::memcpy(image.pixels, pixels, image.ByteCount());
    // The counter starts at 1, so keys run -2, -3 and on, and never meet -1, Acquire's empty key.
    // A key is used up even when no page takes the image.
    const int64_t key = ~pixelImageCounter_++;
    SharedRef<TextureEntry> entry = MakePooledShared<TextureEntryPool>();
    if (!entry) return entry;
    entry->key = key;
    // No archive file stands behind these pixels, so a failed placement gives an empty handle, not
    // a pending entry.
    if (!Register(entry, image, border, width, height, page)) return SharedRef<TextureEntry>();
    return entry;
}

bool TextureManager::Place(int64_t key, int32_t w, int32_t h, const SharedRef<TexturePage>& page,
                           SharedRef<TexturePage>& out, int32_t& slot, PageRect& rect, int32_t& ownerValue) {
    auto tryPage = [&](const SharedRef<TexturePage>& p) {
        // The slot is taken only once room is found, so a full page does not lose one.
        if (!p->Carve(w, h, rect)) return false;
        out = p;
        slot = p->TakeSlot();
        ownerValue = p->id;
        return true;
    };
    if (page) return tryPage(page);
    const int32_t kind = KindOf(key);
    for (const SharedRef<TexturePage>& p : pages_)
        if (p->kind == kind && tryPage(p)) return true;
    const int32_t size = PageSize(kind);
    // An image wider or higher than a whole page is refused before a page is made for it in vain.
    if (w > size || h > size) return false;
    SharedRef<TexturePage> fresh =
        MakeShared<TexturePage>(owner_, nextPageId_++, size, kind, kind == 1 ? 600000 : 15000);
    if (!fresh || !fresh->texture) return false;
    pages_.push_back(fresh);
    return tryPage(fresh);
}

bool TextureManager::Register(const SharedRef<TextureEntry>& entry, const Image& image, int32_t border,
                              int32_t width, int32_t height, const SharedRef<TexturePage>& page) {
    SharedRef<TexturePage> target;
    int32_t slot = -1, ownerValue = 0;
    PageRect rect;
    if (!Place(entry->key, image.width, image.height, page, target, slot, rect, ownerValue)) {
        Logger::Instance().Log("texture manager: no page has room for a %d x %d image", image.width,
                               image.height);
        return false;
    }
    target->texture->UpdateSubImage(0, static_cast<uint32_t>(rect.x), static_cast<uint32_t>(rect.y),
                                    static_cast<uint32_t>(rect.width), static_cast<uint32_t>(rect.height),
                                    TextureFormat::RGBA8, image.pixels);
    const int32_t margins[4] = {image.marginLeft, image.marginTop, image.marginRight, image.marginBottom};
    target->SetSlot(slot, rect, ownerValue, margins, border, width, height);
    target->placed[entry->key] = slot;
    target->keyList.emplace_back(entry->key, slot);
    // From here entry and page hold each other, so a placed image stays until DetachAll even when
    // no caller holds it. entry->page, until now the requested page or null, becomes the holding
    // one.
    entry->page = target;
    entry->pageId = target->id;
    entry->slot = slot;
    entry->attached = 1;
    target->entries[static_cast<size_t>(slot)] = entry;
    return true;
}

void TextureManager::RunPendingStep() {
    std::vector<SharedRef<TextureEntry>> kept;
    kept.reserve(pending_.size());
    // pending_ itself accounts for one reference, hence a use count of 1 means no other holder.
    // Survivors keep their order, and with it the largest-first order that DetachAll sets up.
    for (SharedRef<TextureEntry>& entry : pending_) {
        // Nobody holds it, no interface names it and no icon pins it: nobody
        // wants it any more.
        if (entry.UseCount() <= 1 && entry->keyListCount <= 0 && entry->pinCount <= 0) continue;
        if (entry->failed) continue;
        const SharedRef<TexturePage> requested = entry->page;
        LoadImage(entry, requested);
        if (!entry->IsValid() && !entry->failed) kept.push_back(std::move(entry));
    }
    pending_.swap(kept);
}

void TextureManager::DetachAll(bool requeue) {
    std::map<int64_t, std::vector<SharedRef<TextureEntry>>> buckets;
    for (const SharedRef<TexturePage>& page : pages_) {
        if (page->texture) page->texture->Destroy();
        page->keyList.clear();
        for (size_t slot = 0; slot < page->entries.size(); ++slot) {
            SharedRef<TextureEntry>& entry = page->entries[slot];
            if (!entry) continue;
            // Pixel-made and kind-1 entries keep their old page: nothing can load them again.
            if (entry->key < 0 || (entry->key & kImageKeyKindBit) != 0) continue;
            const TextureSlot& s = page->slots[slot];
            // Area of the image with its margins, taken from the slot: 16 x 8 with margins of 1 is
            // 18 x 10 = 180.
            const int64_t area = static_cast<int64_t>(s.margins[0] + s.imageWidth + s.margins[2]) *
                                 (s.margins[1] + s.imageHeight + s.margins[3]);
            entry->page.Reset();
            entry->pageId = -1;
            entry->slot = -1;
            entry->attached = 1;
            if (requeue) buckets[area].push_back(entry);
        }
        // Ends the cycle of references. An entry skipped above still holds its page, so that page
        // object lives until the last such entry is gone.
        page->entries.clear();
        page->placed.clear();
    }
    pages_.clear();
    nextPageId_ = 0;
    callablesA.clear();
    callablesB.clear();
    // The map sorts areas upwards, so walking it backwards queues the largest first, behind
    // whatever was already pending.
    for (auto it = buckets.rbegin(); it != buckets.rend(); ++it)
        for (SharedRef<TextureEntry>& entry : it->second) pending_.push_back(std::move(entry));
}

void TextureManager::ResetPages() {
    // Nothing is reloaded here. Callers keep their handles to archive images, which turn usable
    // again as RunPendingStep places them.
    DetachAll(true);
}

}  // namespace kel
