// The sprite store: sprites by id turned into texture-manager entries, one per
// frame, kept in a map and in 13 named slots that the interface, chat, actor
// and special-component code take their fixed pictures from. A context loss
// drops every frame texture and disables the store until the frame update
// enables it again.
#pragma once

#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class DefinitionSource;
class TextureManager;

struct SpriteFrame {
    int32_t width = 0;
    int32_t height = 0;
    SharedRef<TextureEntry> texture;  // empty when the frame has no pixels
};

struct SpriteFrameList {
    std::vector<SpriteFrame> frames;
};

struct SpriteSlot {
    int32_t spriteId = -1;
    SharedRef<SpriteFrameList> frames;
};

// The pictures of the text markup's image tags, one per frame of slot 7's
// sprite; swapped as a whole. Main thread only.
struct MarkupImageTable {
    std::vector<SpriteFrame> entries;
    static SharedRef<MarkupImageTable>& Current();
};

// Main thread only.
class SpriteStore : public GlResource {
public:
    static constexpr uint32_t kSpriteArchive = 8;
    static constexpr int kSlotCount = 13;
    static constexpr int kMarkupSlot = 7;
    // The target markers' icons, one per frame.
    static constexpr int kMarkerSlot = 5;
    // The marker of a clicked walk or action: walk frames, then action frames.
    static constexpr int kClickMarkerSlot = 3;

    SpriteStore(TextureManager* textures, DefinitionSource* source);
    ~SpriteStore() override;

    // The frames of sprite `id`, empty while its file has not arrived or when
    // it does not decode; with `useMap` the result is kept for later loads.
    // Virtual so that callers of the store can be tested on a table.
    virtual SharedRef<SpriteFrameList> Load(int32_t id, bool useMap);
    // The slot's frames, loaded on first use once the store is enabled.
    SharedRef<SpriteFrameList> GetSlot(int slot);
    // Drops every frame texture and re-makes the markup table.
    void Reset();
    // The frame update's enabling: the 13 configured sprite ids, then enabled.
    void Enable(const std::array<int32_t, kSlotCount>& ids);
    bool Enabled() const { return enabled_ != 0; }
    // The markup image table made from slot 7's frames (sizes and pictures,
    // in frame order) once that sprite arrives; false while it has not, so
    // the frame update asks again. Made once until a context loss resets it.
    bool LoadMarkupTable();
    bool MarkupTableLoaded() const { return markupLoaded_ != 0; }
    bool OwnsCurrentTable() const;

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    std::array<SpriteSlot, kSlotCount> slots;

private:
    TextureManager* textures_;
    DefinitionSource* source_;
    uint8_t enabled_ = 0;
    uint8_t markupLoaded_ = 0;
    // The process-wide table this store put in place, if it is still the
    // current one: no other store's reset or end may touch it.
    const MarkupImageTable* ownTable_ = nullptr;
    std::unordered_map<int32_t, SharedRef<SpriteFrameList>> map_;
};

}  // namespace kel
