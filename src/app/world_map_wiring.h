// The world map's reach into the client: the world-map data, the archive
// files, the map-element, scenery and map-scene definitions with the
// player's variables, the
// element sprites, the configuration and label fonts, the canvas, the
// pointer, the local player's tile and the walk packet. The interface area
// owns it and installs the system it serves.
#pragma once

#include <memory>

#include "defs/types/player_variant_variables.h"
#include "ui/special/world_map.h"

namespace kel {

class MyrApp;

// Main thread only.
class WorldMapWiring final : public WorldMapHost {
public:
    explicit WorldMapWiring(MyrApp& app);
    ~WorldMapWiring() override;
    WorldMapWiring(const WorldMapWiring&) = delete;
    WorldMapWiring& operator=(const WorldMapWiring&) = delete;

    WorldMapData* Data() override;
    DefinitionSource* Source() override;
    bool RegistryReady() override;
    int32_t MapElementCount() override;
    bool ElementListed(int32_t definitionId) override;
    LoadStatus FindTileGroup(int32_t nameHash, int32_t& group) override;
    bool RequestAreaElements(MapAreaData& list) override;
    bool ShowsRestrictedElements() override;
    bool MapElementLoaded(int32_t definitionId) override;
    SharedRef<Definition> MapElement(int32_t definitionId) override;
    LoadStatus Loc(int32_t id, SharedRef<Definition>& out) override;
    const MapMarkerDefinition* MapScene(int32_t id, bool& absent) override;
    const VariantVariables* PlayerVariables() override;
    SpriteTextureCache* Sprites() override;
    const StartupRecord10* Config() override;
    ComponentCanvas* TextCanvas() override;
    const FontMetrics* LabelFont(int32_t fontId) override;
    void RaiseElementTrigger(int32_t trigger, int32_t definitionId, int32_t category, int32_t x,
                             int32_t y) override;
    int32_t LanguageIndex() override;
    int32_t DefaultFontId() override;
    bool SeesRestrictedCells() override;
    void AddElementOperation(const std::string& option, const std::string& target, int32_t operation,
                             int32_t definitionId, int32_t category) override;
    Canvas2D* Canvas() override;
    void PointerPosition(float& x, float& y) override;
    bool LocalPlayerTile(int32_t& level, int32_t& x, int32_t& z) override;
    bool ClickTeleports() override;
    void Teleport(int32_t level, int32_t x, int32_t z) override;
    void FinishMenuPress(int32_t x, int32_t y) override;
    bool SendWalk(const uint8_t bytes[4]) override;
    int64_t NowMs() override;

    WorldMapSystem system;

private:
    MyrApp& app_;
    std::unique_ptr<WorldMapData> data_;
    PlayerVariantVariables variables_{nullptr, nullptr};
};

}  // namespace kel
