// The class table of the component factory.
#include "ui/component_factory.h"

#include <memory>

#include "ui/model_component.h"
#include "ui/shape_components.h"
#include "ui/special_component_places.h"

namespace kel {

namespace {

template <typename T>
ComponentRef Make(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    // make_shared keeps the component and its counts in one block.
    return std::make_shared<T>(host, owner, type, contentType);
}

}  // namespace

ComponentRef CreateComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    switch (contentType) {
        case 1337:
        case 1403:
            if (type == 0) return Make<GameViewComponent>(host, owner, type, contentType);
            break;
        case 1338:
            if (type == 0) return Make<MinimapComponent>(host, owner, type, contentType);
            break;
        case 1339:
            if (type == 5) return Make<RotatingGraphicComponent>(host, owner, type, contentType);
            break;
        case 1400:
            if (type == 0) return Make<WorldMapComponent>(host, owner, type, contentType);
            break;
        case 1401:
            if (type == 0) return Make<WorldMapOverviewComponent>(host, owner, type, contentType);
            break;
        case 1405:
            if (type == 0) return Make<HotspotComponent>(host, owner, type, contentType);
            return Make<TextHotspotComponent>(host, owner, type, contentType);
        case 1406:
            if (type == 4) return Make<TargetTextComponent>(host, owner, type, contentType);
            break;
        case 1408:
            if (type == 0) return Make<HueBarComponent>(host, owner, type, contentType);
            break;
        case 1409:
            if (type == 0) return Make<ShadeFieldComponent>(host, owner, type, contentType);
            break;
        default:
            break;
    }
    switch (type) {
        case 0:
            return Make<ContainerComponent>(host, owner, type, contentType);
        case 3:
            return Make<RectangleComponent>(host, owner, type, contentType);
        case 4:
            return Make<TextComponent>(host, owner, type, contentType);
        case 5:
            return Make<GraphicComponent>(host, owner, type, contentType);
        case 6:
            return Make<ModelComponent>(host, owner, type, contentType);
        case 9:
            return Make<LineComponent>(host, owner, type, contentType);
        default:
            return {};
    }
}

ComponentFactory MakeComponentFactory(ComponentHost* host) {
    return [host](InterfaceCache* owner, uint8_t type, uint16_t contentType) {
        return CreateComponent(host, owner, type, contentType);
    };
}

}  // namespace kel
