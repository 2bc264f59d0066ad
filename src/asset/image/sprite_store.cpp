// Loading sprites into frame textures, the slots and the context-loss reset.
#include "asset/image/sprite_store.h"

#include "asset/image/sprite_decoder.h"
#include "asset/texture/texture_manager.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"

namespace kel {

// Loads sprites by id, turns their frames into textures and hands them out through a map, a fixed
// set of slots and one process-wide markup table. Enable supplies the slot ids, after which
// GetSlot loads a slot on first use and LoadMarkupTable builds the table; both go through Load.
// Reset drops the slots' textures and swaps in a blank markup table, and the two GL callbacks
// follow it by disabling the store until Enable runs again.
SharedRef<MarkupImageTable>& MarkupImageTable::Current() {
    static SharedRef<MarkupImageTable> table;
    return table;
}

SpriteStore::SpriteStore(TextureManager* textures, DefinitionSource* source)
    : GlResource(1), textures_(textures), source_(source) {
    map_.max_load_factor(1.0f);
}

SpriteStore::~SpriteStore() {
    // The table's textures must go while the GL context is still there.
    if (OwnsCurrentTable()) MarkupImageTable::Current().Reset();
}

bool SpriteStore::OwnsCurrentTable() const {
    // The null test keeps a store that never placed a table from matching an empty current handle.
    return ownTable_ != nullptr && MarkupImageTable::Current().Get() == ownTable_;
}

// Only a successful load enters the map, so a file that is late or damaged is tried again on the
// next call. Without useMap the map is neither read nor written, and the caller gets a new list.
SharedRef<SpriteFrameList> SpriteStore::Load(int32_t id, bool useMap) {
    if (useMap) {
        auto it = map_.find(id);
        if (it != map_.end()) return it->second;
    }
    if (id == -1 || source_ == nullptr) return SharedRef<SpriteFrameList>();
    SharedRef<ByteBuffer> file;
    if (source_->RequestFile(file, kSpriteArchive, static_cast<uint32_t>(id), 0, 0) != LoadStatus::kReady ||
        !file)
        return SharedRef<SpriteFrameList>();
    ImageList images;
    // Decoding moves the read position, so it works on a separate buffer object.
    ByteBuffer bytes(*file);
    bytes.SetPosition(0);
    if (!DecodeSprite(images, bytes, id)) return SharedRef<SpriteFrameList>();
    SharedRef<SpriteFrameList> list = MakeShared<SpriteFrameList>();
    if (!list) return list;
    list->frames.resize(images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        const Image& image = images[i];
        SpriteFrame& frame = list->frames[i];
        frame.width = image.width;
        frame.height = image.height;
        // A frame without pixels, or a store without a texture manager, still gets its entry and
        // sizes, so frame indices keep matching the file.
        if (image.width > 0 && image.height > 0 && textures_ != nullptr) {
            const int32_t margins[4] = {image.marginLeft, image.marginTop, image.marginRight,
                                        image.marginBottom};
            frame.texture = textures_->CreateFromPixels(image.pixels, image.width, image.height, 0, margins);
        }
    }
    if (useMap) map_[id] = list;
    return list;
}

// The slot number is not range-checked and must be 0 to 12. An empty result is not remembered as a
// failure, so the next call loads again.
SharedRef<SpriteFrameList> SpriteStore::GetSlot(int slot) {
    SpriteSlot& s = slots[static_cast<size_t>(slot)];
    if (s.frames) return s.frames;
    if (!enabled_) return SharedRef<SpriteFrameList>();
    s.frames = Load(s.spriteId, false);
    return s.frames;
}

void SpriteStore::Enable(const std::array<int32_t, kSlotCount>& ids) {
    // New ids are ignored while the store is enabled; they take effect only after a release or
    // context event.
    if (enabled_) return;
    for (int i = 0; i < kSlotCount; ++i) slots[static_cast<size_t>(i)].spriteId = ids[static_cast<size_t>(i)];
    enabled_ = 1;
}

void SpriteStore::Reset() {
    // Only the frame count is used from this list: the new table gets that many blank entries, so
    // existing image indices stay in range until LoadMarkupTable fills them.
    SharedRef<SpriteFrameList> markup = Load(slots[kMarkupSlot].spriteId, true);
    if (markup && (!MarkupImageTable::Current() || OwnsCurrentTable())) {
        SharedRef<MarkupImageTable> fresh = MakeShared<MarkupImageTable>();
        if (fresh) {
            fresh->entries.resize(markup->frames.size());
            // Holding the old table here keeps it alive past the swap, so its textures can be
            // dropped below even for others who still hold it.
            SharedRef<MarkupImageTable> old = MarkupImageTable::Current();
            MarkupImageTable::Current() = fresh;
            ownTable_ = fresh.Get();
            // Its pictures come back with the next frame's load.
            markupLoaded_ = 0;
            if (old)
                for (SpriteFrame& entry : old->entries) entry.texture.Reset();
        }
    }
    for (SpriteSlot& slot : slots) {
        if (!slot.frames) continue;
        // Holders that share the list see the textures go as well.
        for (SpriteFrame& frame : slot.frames->frames) frame.texture.Reset();
        slot.frames.Reset();
    }
}

bool SpriteStore::LoadMarkupTable() {
    if (markupLoaded_) return true;
    // A list of its own: the table's pictures are not shared with the map.
    const SharedRef<SpriteFrameList> list = Load(slots[kMarkupSlot].spriteId, false);
    // The loaded flag stays 0 on failure, so the caller can simply ask again later.
    if (!list) return false;
    SharedRef<MarkupImageTable> table = MakeShared<MarkupImageTable>();
    if (!table) return false;
    table->entries = list->frames;
    MarkupImageTable::Current() = table;
    ownTable_ = table.Get();
    markupLoaded_ = 1;
    return true;
}

void SpriteStore::ReleaseGlObjects() {
    // Reset leaves the enabled flag alone, so it is cleared here; otherwise GetSlot would reload
    // textures straight away.
    Reset();
    enabled_ = 0;
    markupLoaded_ = 0;
}

// Every event code gets the same treatment as a release.
void SpriteStore::OnContextEvent(int32_t code) {
    (void)code;
    Reset();
    enabled_ = 0;
    markupLoaded_ = 0;
}

}  // namespace kel
