// The manager's side of the sprite cursor: which sprite a cursor definition
// names, and its first frame as RGBA with the hot spot.
#include "ui/interface_cursor.h"

#include <cstring>

#include "cache/image/image.h"
#include "asset/image/sprite_cache.h"
#include "asset/image/sprite_decoder.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/records/small_definitions.h"
#include "ui/interface_manager.h"

namespace kel {

CursorLoad LoadCursorFrame(SpriteCache& sprites, int32_t spriteId, uint8_t hotX, uint8_t hotY,
                           CursorSprite& out) {
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<SpriteCacheItem>& item = sprites.Get(spriteId, SharedRef<SpriteVariant>(), &status);
    if (status == LoadStatus::kNotYet) return CursorLoad::kNotYet;
    if (!item || !item->data) return CursorLoad::kFailed;
    // The file is shared with the components that draw the same sprite.
    ByteBuffer& file = *item->data;
    const uint64_t position = file.Position();
    Image frame;
    const bool decoded = DecodeSpriteFirstFrame(frame, file, spriteId);
    file.SetPosition(position);
    if (!decoded || frame.pixels == nullptr) return CursorLoad::kFailed;
    out.width = frame.width;
    out.height = frame.height;
    out.xOffset = frame.marginLeft;
    out.yOffset = frame.marginTop;
    out.hotX = hotX;
    out.hotY = hotY;
    // Every byte is written over, so the new block is not zeroed first.
    out.rgba.Resize(0);
    out.rgba.Resize(frame.ByteCount(), kResizeNoZero);
    std::memcpy(out.rgba.Data(), frame.pixels, frame.ByteCount());
    return CursorLoad::kReady;
}

CursorLoad InterfaceManager::LoadCursorSprite(int32_t cursorId, CursorSprite& out) {
    // Before the registry is ready the cursor is the empty default one.
    const CursorDefinition fallback(nullptr, -1);
    const CursorDefinition* definition = &fallback;
    SharedRef<Definition> held;
    DefinitionRegistry* registry = services.registry;
    if (registry != nullptr && registry->IsReady()) {
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* found = registry->Get(CursorDefinition::kType, cursorId, &status);
        if (found != nullptr && *found) {
            held = *found;
            definition = static_cast<const CursorDefinition*>(held.Get());
        } else if (status == LoadStatus::kNotYet) {
            return CursorLoad::kNotYet;
        }
    }
    if (services.sprites == nullptr || definition->sprite < 0) return CursorLoad::kFailed;
    return LoadCursorFrame(*services.sprites, definition->sprite, definition->hotspotX, definition->hotspotY,
                           out);
}

}  // namespace kel
