// The special content-type components until their classes (a higher
// library) are registered: the game view, the world map and its overview.
// Not built yet: the minimap, hotspots, target text, colour picker fields and
// the rotating graphic; each decodes its record as the class it stands on and
// is an empty place that draws nothing.
#pragma once

#include "ui/container_component.h"
#include "ui/graphic_component.h"
#include "ui/text_component.h"

namespace kel {

// Main thread only (every class here).
template <bool Input>
class ScrollablePlace : public ScrollableComponent {
public:
    ScrollablePlace(ComponentHost*, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : ScrollableComponent(owner, type, contentType) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t, int32_t) override {}
    bool WantsInput() const override { return Input; }
};

// The game view until its own class (a higher library) is registered.
class GameViewPlace final : public ScrollablePlace<true> {
    using ScrollablePlace::ScrollablePlace;
};
class MinimapPlace final : public ScrollablePlace<true> {
    using ScrollablePlace::ScrollablePlace;
};
class WorldMapPlace final : public ScrollablePlace<true> {
    using ScrollablePlace::ScrollablePlace;
};
class WorldMapOverviewPlace final : public ScrollablePlace<true> {
    using ScrollablePlace::ScrollablePlace;
};
class HotspotComponent final : public ScrollablePlace<true> {
    using ScrollablePlace::ScrollablePlace;
};
class HueBarComponent final : public ScrollablePlace<false> {
    using ScrollablePlace::ScrollablePlace;
};
class ShadeFieldComponent final : public ScrollablePlace<false> {
    using ScrollablePlace::ScrollablePlace;
};

class TextPlace : public TextComponentBase {
public:
    TextPlace(ComponentHost*, InterfaceCache* owner, uint8_t type, uint16_t contentType)
        : TextComponentBase(owner, type, contentType) {}
    void HandleInput(int32_t, int32_t, bool, bool, bool, bool) override {}
    void Draw(int32_t, int32_t) override {}
    bool WantsInput() const override { return true; }
};

// The hotspot of content type 1405 with a type other than 0: a text block
// whatever its type byte.
class TextHotspotComponent final : public TextPlace {
    using TextPlace::TextPlace;
};
class TargetTextComponent final : public TextPlace {
    using TextPlace::TextPlace;
};

class RotatingGraphicComponent final : public GraphicComponent {
public:
    using GraphicComponent::GraphicComponent;
    bool WantsInput() const override { return true; }
};

}  // namespace kel
