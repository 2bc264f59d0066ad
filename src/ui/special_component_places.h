// The special content-type components until their classes (a higher
// library) are registered: the game view, the minimap, the world map and its
// overview; each decodes its record as the class it stands on and draws
// nothing. The small special components are in small_components.h.
#pragma once

#include "ui/container_component.h"
#include "ui/small_components.h"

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

}  // namespace kel
