// The texture manager packs small 2D images into square page textures and
// hands out one shared entry per image. Images come from the sprite archive
// by image key (loaded when their group arrives, by the per-frame pending
// step) or from pixel blocks, which are placed at once.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "cache/image/image.h"
#include "asset/texture/texture_entry.h"
#include "asset/texture/texture_page.h"
#include "core/memory/shared_ref.h"

namespace kel {

class DefinitionSource;
class GlDevice;

// Image key bits: the sprite group, the page kind, the outline and shadow.
constexpr int64_t kImageKeyGroupMask = 0xFFFF;
constexpr int64_t kImageKeyKindBit = int64_t{1} << 17;
constexpr int kImageKeyOutlineShift = 19;
constexpr int kImageKeyShadowShift = 21;

// The key of a sprite group's image with an outline mode (0-3) and a shadow
// colour (0xRRGGBB, 0 none).
int64_t MakeImageKey(uint32_t group, bool kindOne, uint32_t outline, uint32_t shadowRgb);

// A copy grown by one texel a side, with a one-texel outline of `rgba`
// (0xRRGGBBAA) around every texel that is not transparent.
Image ImageAddOutline(const Image& image, uint32_t rgba);

// Main thread only; entries may be let go on any thread (their pool has a mutex).
class TextureManager {
public:
    static constexpr uint32_t kSpriteArchive = 8;
    static constexpr int32_t kKindZeroPageSize = 4096;
    static constexpr int32_t kKindOnePageSize = 1536;

    // `source` answers for the sprite archive; null: cache images never arrive.
    // `maxPageSize` is the device's cap (maximum texture size, 2048 on the
    // lowest video memory tier); 0 leaves the page sizes as they are.
    explicit TextureManager(DefinitionSource* source, int32_t maxPageSize = 0, const void* owner = nullptr);
    // The device's cap on page sizes: its largest texture, and 2048 on the
    // lowest video memory tier.
    static int32_t PageCap(const GlDevice& device);
    ~TextureManager();
    TextureManager(const TextureManager&) = delete;
    TextureManager& operator=(const TextureManager&) = delete;

    // The entry of `key`, placed or pending; the shared empty handle for -1 and
    // for kind-1 keys no page holds.
    SharedRef<TextureEntry> Acquire(int64_t key,
                                    const SharedRef<TexturePage>& page = SharedRef<TexturePage>());
    // One load attempt for a pending entry.
    void LoadImage(const SharedRef<TextureEntry>& entry, const SharedRef<TexturePage>& page);
    // A placed entry for a w x h block of RGBA pixels; empty when no page can take it.
    SharedRef<TextureEntry> CreateFromPixels(const uint8_t* pixels, int32_t width, int32_t height,
                                             int32_t border, const int32_t margins[4],
                                             const SharedRef<TexturePage>& page = SharedRef<TexturePage>());
    // Places an image, uploads it and links entry and page; false when it fits nowhere.
    bool Register(const SharedRef<TextureEntry>& entry, const Image& image, int32_t border, int32_t width,
                  int32_t height, const SharedRef<TexturePage>& page);
    // The per-frame step: retries the pending entries, drops the unwanted ones.
    void RunPendingStep();
    // Drops every page and re-queues the cache images, largest first.
    void ResetPages();

    // An interface component's image keys (id: interface << 16 | component).
    void RegisterComponentImage(int32_t componentId, int64_t key);
    void DropComponentImages(int32_t componentId);
    bool HasComponentImage(int32_t componentId, int64_t key) const;
    // Every component list of an interface, as the interface closes.
    void DropInterfaceImages(int32_t interfaceId);

    // The page texels of a kind for this device.
    int32_t PageSize(int32_t kind) const;

    const std::vector<SharedRef<TexturePage>>& Pages() const { return pages_; }
    const std::vector<SharedRef<TextureEntry>>& Pending() const { return pending_; }

    std::vector<std::function<void()>> callablesA;
    std::vector<std::function<void()>> callablesB;
    uint8_t waitForDisk = 1;

private:
    SharedRef<TextureEntry> NewEntry(int64_t key, const SharedRef<TexturePage>& page);
    int32_t KeyListCount(int64_t key) const;
    void AdjustKeyListCount(int64_t key, int32_t delta);
    // Room for w x h under the key's kind, making a page when none has it.
    bool Place(int64_t key, int32_t w, int32_t h, const SharedRef<TexturePage>& page,
               SharedRef<TexturePage>& out, int32_t& slot, PageRect& rect, int32_t& ownerValue);
    void DetachAll(bool requeue);

    DefinitionSource* source_;
    int32_t maxPageSize_;
    const void* owner_;
    int32_t nextPageId_ = 0;
    std::vector<SharedRef<TexturePage>> pages_;
    std::vector<SharedRef<TextureEntry>> pending_;
    int64_t pixelImageCounter_ = 1;
    std::map<int32_t, std::vector<int64_t>> keyLists_;
};

}  // namespace kel
