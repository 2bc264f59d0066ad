// The minimap's reach into the client: the renderer, the active scene, the
// local player and the camera, the dots of items, NPCs and players, the dot
// and flag sprites, the destination record and the walk entry. The
// interface area owns it and installs the system it serves.
#pragma once

#include "defs/types/player_variant_variables.h"
#include "ui/special/minimap.h"

namespace kel {

struct StartupRecord3;

class MyrApp;

// The default data's dot and flag sprite groups, until the configuration
// record that names the sprite store's minimap slots is decoded.
inline constexpr int32_t kMinimapDotSprite = 24;
inline constexpr int32_t kMinimapFlagSprite = 25;
// The interface style's compass, likewise.
inline constexpr int32_t kCompassSprite = 26;

// Main thread only.
class MinimapWiring final : public MinimapHost {
public:
    explicit MinimapWiring(MyrApp& app);
    ~MinimapWiring() override;
    MinimapWiring(const MinimapWiring&) = delete;
    MinimapWiring& operator=(const MinimapWiring&) = delete;

    Renderer* GetRenderer() override;
    WorldScene* ActiveScene() override;
    bool SceneLoaded() override;
    bool LocalPlayer(int32_t& level, float position[3], int32_t& size) override;
    bool CameraFocus(float position[3]) override;
    bool CameraYaw(float& yaw) override;
    bool GroundHeight(int32_t level, int32_t x, int32_t z, int32_t& height) override;
    void CollectDots(int32_t level, std::vector<MinimapDot>& out) override;
    bool Sprite(int32_t group, int32_t index, MinimapSprite& out) override;
    // The server's markers (packet 78) whose NPC or player is still listed.
    void HintMarkers(std::vector<MinimapHintMarker>& out) override;
    bool Destination(int32_t& x, int32_t& z) override;
    bool FlagAnchor(int32_t& x, int32_t& y) override;
    void ClearDestination() override;
    void PointerPosition(float& x, float& y) override;
    int32_t WheelSteps() override;
    bool MenuOpen() override;
    void WalkTo(int32_t tileX, int32_t tileZ) override;
    bool TargetTile(int32_t tileX, int32_t tileZ) override;
    uint64_t NowMs() override;
    uint32_t Tick() override;

    MinimapSystem system;
    // The scenery's map elements: definitions from the registry, shown by
    // the player's variables, sprites from the interface's texture cache.
    MapElementServices elements;

private:
    // Start-up record 3, which holds the minimap's defaults; null until the registry is ready.
    const StartupRecord3* Defaults() const;

    MyrApp& app_;
    PlayerVariantVariables variables_{nullptr, nullptr};
};

}  // namespace kel
