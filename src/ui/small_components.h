// The small special components: the target text (what a left click would
// do), the hotspot that anchors the debug statistics column, the compass
// turned with the camera, and the colour picker's hue bar and shade field.
// Main thread only (every class here).
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "asset/texture/texture_entry.h"
#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/text_component.h"

namespace kel {

class ComponentCanvas;
class DebugOverlaySet;
class MiniMenu;
struct MenuEntry;
struct TargetModeState;

// What these components reach of the client, wired once at start-up; any
// member may be empty.
struct SmallComponentServices {
    MiniMenu* menu = nullptr;
    const TargetModeState* targetMode = nullptr;
    DebugOverlaySet* overlays = nullptr;
    // The compass sprite of the interface style; -1 none.
    int32_t compassSpriteId = -1;
    // The camera's heading in radians; false while no camera answers.
    std::function<bool(float& yaw)> cameraYaw;
    // The menu's joining text and the suffix after the count of more entries.
    std::string joinText = " ";
    std::string countSuffixText = " more options";

    static SmallComponentServices* Get();
    static void Set(SmallComponentServices* services);
};

// The target text for the menu's entries and target mode, as rebuilt each
// frame; the top entry reads as the menu's own row does.
std::string BuildTargetText(const MiniMenu& menu, const TargetModeState* targetMode,
                            const std::string& joinText, const std::string& countSuffixText);

class TargetTextComponent final : public TextComponentBase {
public:
    TargetTextComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : TextComponentBase(owner, type, contentType), host_(host) {
        inputStep = 1;
    }
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }

private:
    ComponentHost* host_;
};

// The hotspot's two forms: a scrollable record or a text block. Neither draws.
class HotspotComponent final : public ScrollableComponent {
public:
    HotspotComponent(ComponentHost*, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : ScrollableComponent(owner, type, contentType) {
        inputStep = 1;
    }
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t, int32_t) override {}
    bool WantsInput() const override { return true; }
};
class TextHotspotComponent final : public TextComponentBase {
public:
    TextHotspotComponent(ComponentHost*, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : TextComponentBase(owner, type, contentType) {
        inputStep = 1;
    }
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t, int32_t) override {}
    bool WantsInput() const override { return true; }
};
// Puts the statistics column's origin at (x + width, y - 12).
void AnchorDebugColumn(int32_t x, int32_t y, int32_t width);

// The compass: the style's compass sprite (not its own), turned about its
// centre by the camera's heading; nothing without a heading.
class RotatingGraphicComponent final : public GraphicComponent {
public:
    RotatingGraphicComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : GraphicComponent(host, owner, type, contentType) {
        inputStep = 1;
    }
    ~RotatingGraphicComponent() override;
    void HandleInput(int32_t x, int32_t y, bool clicked, bool held, bool hovered, bool active) override;
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return true; }

    SharedRef<TextureEntry> compass;
};

// The hue bar: 64 bands of the palette's hues, hue 63 on top.
class HueBarComponent final : public ScrollableComponent {
public:
    HueBarComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : ScrollableComponent(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return false; }

private:
    ComponentHost* host_;
};

// The shade field: 8 x 128 shades of the hue in the colour's low 6 bits,
// saturation 7 on top and the value growing to the right.
class ShadeFieldComponent final : public ScrollableComponent {
public:
    ShadeFieldComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : ScrollableComponent(owner, type, contentType), host_(host) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t x, int32_t y) override;
    bool WantsInput() const override { return false; }

private:
    ComponentHost* host_;
};

// One untextured picker rectangle: skipped when wholly outside the clip,
// else clamped to it; colour 0xRRGGBB drawn opaque.
void FillPickerRect(ComponentCanvas& canvas, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t rgb);

}  // namespace kel
