// The right-click menu in the running client: what it reaches (the game
// link, the local player, the canvas and its font), its steps around the
// interface update, the game view's world entries and its draw.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "ui/mini_menu.h"

namespace kel {

class MyrApp;

// The configured text font the menu measures and draws with: the default
// data's plain font (the interface configuration record is not decoded yet).
inline constexpr int32_t kMenuFontId = 0;

// The icon definitions of the registry (the map marker type, whose records
// name one sprite each) that menu entries' icon lists name.
class RegistryMenuIcons final : public MenuIconDefinitions {
public:
    explicit RegistryMenuIcons(MyrApp& app) : app_(app) {}
    bool Ready() override;
    int32_t SpriteOf(int32_t iconId) override;

private:
    MyrApp& app_;
};

class AppMiniMenuHost final : public MiniMenuHost {
public:
    explicit AppMiniMenuHost(MyrApp& app) : icons(app), app_(app) {}

    bool QueuePacket(int32_t opcode, const std::vector<uint8_t>& payload) override;
    bool LocalPlayer(int32_t& level, float position[3], int32_t& index) override;
    bool PlayerAt(int32_t index, int32_t& level, float position[3]) override;
    // The rights the last login's final reply gave; -1 before one.
    int32_t Rights() override;
    // The console's "tele" for the tile, which goes on to the server.
    void Teleport(int32_t level, int32_t tileX, int32_t tileZ) override;
    void RunScriptTrigger(int32_t trigger, int32_t subject, int32_t category) override;
    void RunMenuScript(const std::vector<int32_t>& locals) override;
    void MarkDestination(int32_t x, int32_t z, int32_t level) override;
    void CanvasSize(int32_t& width, int32_t& height) override;
    ComponentCanvas* Canvas() override;
    int32_t TextFontId() override { return kMenuFontId; }
    const FontMetrics* FontById(int32_t fontId) override;
    bool LoggingOut() override;
    SharedRef<SpriteFrameList> SpriteFrames(int32_t spriteId) override;
    // The sprite store's configured entry marker (its third slot).
    SharedRef<SpriteFrameList> EntryMarkerFrames() override;
    // The start-up record's menu flag: a menu of one entry opens too.
    bool MenuAlwaysOpens() override;

    // No destination: the record as the client starts, which a new game
    // session starts from too.
    void ForgetDestination();

    // The client's destination record, world units; the flag byte clears
    // when a destination is marked, which also leaves a ground marker there
    // (the minimap draws the flag from here).
    int32_t destinationX = 0, destinationZ = 0, destinationLevel = 0;
    uint8_t destinationFlag = 1;
    // Where the game view last picked the world, canvas units.
    float pickX = -1.0f, pickY = -1.0f;
    RegistryMenuIcons icons;
    // The nodes the last frame drew, kept for their room from pick to pick.
    std::vector<const void*> drawnNodes;

private:
    MyrApp& app_;
};

// With the interface manager: the menu, its host and its draw.
void CreateMenu(MyrApp& app);
// Before the interface update: the tick's reset (full on the last tick of a
// frame), unless an open box keeps its entries.
void ResetMenuForTick(MyrApp& app, bool lastTickOfFrame);
// After it: the tick's click and pointer through the menu.
void UpdateMenu(MyrApp& app);
// The game view's step while the pointer is over it.
void FileGameViewEntries(MyrApp& app, int32_t x, int32_t y, int32_t width, int32_t height, bool fullReset);
// The entries of the NPC whose head marker the pointer is over: the
// alternates, which stand in for the tick's other entries.
void FileHeadMarkerEntries(MyrApp& app, int32_t npcIndex);
void DrawMenu(MyrApp& app);

}  // namespace kel
