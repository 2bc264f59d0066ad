// The class table of the component factory.
#include "ui/component_factory.h"

#include <atomic>
#include <memory>

#include "ui/component_pool.h"
#include "ui/model_component.h"
#include "ui/shape_components.h"
#include "ui/special_component_places.h"

namespace kel {

namespace {

// Chooses the class of a new component in two passes. CreateComponent looks at the content type
// first, which may name a special class; when that does not settle it, the type byte picks one of
// the pooled classes or none. The four pointers here let other code put its own class in place of
// a built-in empty one. They are shared by every host and read on whatever thread creates a
// component, hence atomic. A change affects only components created after it.
std::atomic<SpecialComponentMaker> gameViewMaker{nullptr};
std::atomic<SpecialComponentMaker> minimapMaker{nullptr};
std::atomic<SpecialComponentMaker> worldMapMaker{nullptr};
std::atomic<SpecialComponentMaker> overviewMaker{nullptr};

// Holds no entry for the game view's content types, 1337 and 1403, which share gameViewMaker and
// are set through SetGameViewMaker. Callers that pass an arbitrary content type have to check for
// null.
std::atomic<SpecialComponentMaker>* MakerSlot(uint16_t contentType) {
    switch (contentType) {
        case 1338:
            return &minimapMaker;
        case 1400:
            return &worldMapMaker;
        case 1401:
            return &overviewMaker;
        default:
            return nullptr;
    }
}

// The special classes are rare: a heap block, component and counts together.
template <typename T>
ComponentRef Make(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    // Each class made here or in MakePooled needs a constructor taking these four arguments in
    // this order.
    return std::make_shared<T>(host, owner, type, contentType);
}

// The everyday classes come from their pools, so opening an interface does
// not touch the heap while a slot is free.
template <typename T, size_t Slots>
ComponentRef MakePooled(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    // allocate_shared rebinds the allocator to a type holding both the component and its counts,
    // so a slot must have room for both. The slot is given back only when the last reference, weak
    // ones included, is gone.
    return std::allocate_shared<T>(ComponentPoolAllocator<T, T, Slots>(), host, owner, type, contentType);
}

}  // namespace

// A special content type on the wrong type byte is not an error: its case breaks out and the
// second switch makes the ordinary class. For example, 1339 with type 5 gives a
// RotatingGraphicComponent, but with type 4 a pooled TextComponent.
ComponentRef CreateComponent(ComponentHost* host, InterfaceCache* owner, uint8_t type, uint16_t contentType) {
    switch (contentType) {
        case 1337:
        case 1403:
            if (type == 0) {
                // The pointer is loaded once into a local, so the null test and the call see the
                // same value even if another thread stores a new maker in between.
                if (SpecialComponentMaker maker = gameViewMaker.load())
                    return maker(host, owner, type, contentType);
                return Make<GameViewPlace>(host, owner, type, contentType);
            }
            break;
        case 1338:
            if (type == 0) {
                // MakerSlot cannot return null here, nor in the 1400 and 1401 cases, because it
                // has an entry for each of them.
                if (SpecialComponentMaker maker = MakerSlot(contentType)->load())
                    return maker(host, owner, type, contentType);
                return Make<MinimapPlace>(host, owner, type, contentType);
            }
            break;
        case 1339:
            if (type == 5) return Make<RotatingGraphicComponent>(host, owner, type, contentType);
            break;
        case 1400:
            if (type == 0) {
                if (SpecialComponentMaker maker = MakerSlot(contentType)->load())
                    return maker(host, owner, type, contentType);
                return Make<WorldMapPlace>(host, owner, type, contentType);
            }
            break;
        case 1401:
            if (type == 0) {
                if (SpecialComponentMaker maker = MakerSlot(contentType)->load())
                    return maker(host, owner, type, contentType);
                return Make<WorldMapOverviewPlace>(host, owner, type, contentType);
            }
            break;
        // The one special content type that accepts every type byte: anything but 0 becomes a text
        // hotspot, so even a type without an ordinary class gets a component.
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
            return MakePooled<ContainerComponent, 7168>(host, owner, type, contentType);
        case 3:
            return MakePooled<RectangleComponent, 4096>(host, owner, type, contentType);
        case 4:
            return MakePooled<TextComponent, 6144>(host, owner, type, contentType);
        case 5:
            return MakePooled<GraphicComponent, 20480>(host, owner, type, contentType);
        case 6:
            return MakePooled<ModelComponent, 48>(host, owner, type, contentType);
        case 9:
            return MakePooled<LineComponent, 256>(host, owner, type, contentType);
        default:
            return {};
    }
}

// The class and slot count in each case must equal those in CreateComponent. The count is part of
// the pool's type, so a different number would name a separate pool and report its slots instead.
size_t FreePooledSlots(uint8_t type) {
    switch (type) {
        case 0:
            return ComponentSlotPool<ContainerComponent, 7168>::Instance().FreeSlots();
        case 3:
            return ComponentSlotPool<RectangleComponent, 4096>::Instance().FreeSlots();
        case 4:
            return ComponentSlotPool<TextComponent, 6144>::Instance().FreeSlots();
        case 5:
            return ComponentSlotPool<GraphicComponent, 20480>::Instance().FreeSlots();
        case 6:
            return ComponentSlotPool<ModelComponent, 48>::Instance().FreeSlots();
        case 9:
            return ComponentSlotPool<LineComponent, 256>::Instance().FreeSlots();
        default:
            return 0;
    }
}

void SetGameViewMaker(SpecialComponentMaker maker) {
    gameViewMaker.store(maker);
}

void SetSpecialComponentMaker(uint16_t contentType, SpecialComponentMaker maker) {
    // A content type without an entry, 1337 for instance, is ignored silently.
    if (std::atomic<SpecialComponentMaker>* slot = MakerSlot(contentType)) slot->store(maker);
}

ComponentFactory MakeComponentFactory(ComponentHost* host) {
    // The lambda keeps the bare host pointer and hands it to each component it makes, so the host
    // must outlive the returned factory and its copies.
    return [host](InterfaceCache* owner, uint8_t type, uint16_t contentType) {
        return CreateComponent(host, owner, type, contentType);
    };
}

}  // namespace kel
