// The players' and NPCs' overlays wired to the client: what the overlays read
// of each actor drawn this frame (its texts, hits, bars and icons), the
// sprites of the texture manager, the interface's text font and the
// hitmark and health-bar definitions: the registry's actor labels and actor
// overlays, loaded on demand. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "defs/types/player_variant_variables.h"
#include "ui/entity_overlays.h"

namespace kel {

class Actor;
class MyrApp;
class InterfaceCanvas;

class AppEntityOverlays final : public EntityOverlayServices {
public:
    explicit AppEntityOverlays(MyrApp& app);

    // Every listed player and NPC on the view at (x, y, width, height).
    void Draw(int32_t x, int32_t y, int32_t width, int32_t height);
    // Once a tick, after the interface walk: the NPCs' head markers placed
    // in the last frame's view, and the entries of the one under the pointer.
    void MarkerPass();

    bool Sprite(int32_t spriteId, OverlaySprite& out) override;
    Font* OverlayFont(int32_t fontId) override;
    const HealthBarDefinition* LoadHealthBarDefinition(int32_t id) override;
    const HitmarkDefinition* LoadHitmarkDefinition(int32_t id) override;

    // Where the definitions come from: the registry's records unless a test
    // puts its own in. Null while the record loads or when there is none.
    std::function<const HealthBarDefinition*(int32_t)> healthBars;
    std::function<const HitmarkDefinition*(int32_t)> hitmarks;
    // The registry's health bar of an actor overlay record.
    const HealthBarDefinition* RegistryHealthBar(int32_t id);
    // The registry's hitmark of an actor label record, its variant resolved
    // through the player's variables; null for none.
    const HitmarkDefinition* RegistryHitmark(int32_t id);
    // The chat effects setting.
    bool effectsOn = true;
    // Whether the players' and NPCs' own overlays are drawn ("toggleoverlays").
    bool shown = true;
    // The last frame's overlays, for a look from tests.
    std::unique_ptr<EntityOverlays> overlays;

private:
    struct Held {
        OverheadText text;
        std::vector<OverlayHit> hits;
        std::vector<OverlayBarSlot> bars;
        uint64_t seenFrame = 0;
    };
    void DrawActor(Actor& actor, const std::vector<int32_t>& icons, uint64_t frame);
    // The server's target markers' icons over their targets.
    void DrawTargetMarkers(const Matrix4& viewProjection, int32_t x, int32_t y, int32_t width,
                           int32_t height);
    // The click markers' sprites, pulsing over the markers in the world.
    void DrawGroundMarkers(const Matrix4& viewProjection, int32_t x, int32_t y, int32_t width,
                           int32_t height);

    MyrApp& app_;
    InterfaceCanvas* canvas_ = nullptr;
    std::map<int32_t, SharedRef<TextureEntry>> sprites_;
    // The records in the overlays' form, by record id; records never change.
    std::map<int32_t, HealthBarDefinition> bars_;
    std::map<int32_t, HitmarkDefinition> marks_;
    PlayerVariantVariables variables_{nullptr, nullptr};
    // By actor kind and index.
    std::map<std::pair<int32_t, int32_t>, Held> held_;
    // The NPCs' head marker records, by NPC index.
    std::map<int32_t, NpcMarker> markers_;
};

}  // namespace kel
