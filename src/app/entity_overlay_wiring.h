// The players' and NPCs' overlays wired to the client: what the overlays read
// of each actor drawn this frame (its texts, hits, bars and icons), the
// sprites of the texture manager, the interface's text font and the
// hitmark and health-bar definitions. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "ui/entity_overlays.h"

namespace kel {

class Actor;
class MyrApp;
class InterfaceCanvas;

class AppEntityOverlays final : public EntityOverlayServices {
public:
    // How long a hit shows, in client cycles.
    static constexpr int32_t kHitmarkCycles = 70;

    explicit AppEntityOverlays(MyrApp& app) : app_(app) {}

    // Every listed player and NPC on the view at (x, y, width, height).
    void Draw(int32_t x, int32_t y, int32_t width, int32_t height);

    bool Sprite(int32_t spriteId, OverlaySprite& out) override;
    Font* OverlayFont(int32_t fontId) override;
    const HealthBarDefinition* LoadHealthBarDefinition(int32_t id) override;
    const HitmarkDefinition* LoadHitmarkDefinition(int32_t id) override;

    // Where the definitions come from; none is decoded from the game data.
    std::function<const HealthBarDefinition*(int32_t)> healthBars;
    std::function<const HitmarkDefinition*(int32_t)> hitmarks;
    // The chat effects setting.
    bool effectsOn = true;
    // The last frame's overlays, for a look from tests.
    std::unique_ptr<EntityOverlays> overlays;

private:
    struct Held {
        OverheadText text;
        std::vector<OverlayHit> hits;
        std::vector<OverlayBarSlot> bars;
        uint64_t seenFrame = 0;
    };
    void DrawActor(Actor& actor, const std::vector<int32_t>& icons, bool named, uint64_t frame);
    // The server's target markers' icons over their targets.
    void DrawTargetMarkers(const Matrix4& viewProjection, int32_t x, int32_t y, int32_t width,
                           int32_t height);

    MyrApp& app_;
    InterfaceCanvas* canvas_ = nullptr;
    std::map<int32_t, SharedRef<TextureEntry>> sprites_;
    // By actor kind and index.
    std::map<std::pair<int32_t, int32_t>, Held> held_;
};

}  // namespace kel
