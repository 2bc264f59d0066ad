// Registration of GL owners with the device, and the walks over them.
#include "gl/resources/gl_resource.h"

#include <cassert>

#include "core/memory/memory_manager.h"
#include "gl/device/gl_device.h"

namespace kel {

// Enters GL owners in the device's lists on construction, takes them out on destruction, and walks
// those lists to pass on events. Category registries are walked from category 0 up, in
// registration order within each, and take no lock. The per-frame list is changed under its mutex
// but walked through a copy, which removal also edits while a walk is on.
GlResource::GlResource(GlResourceCategory cat) : category(cat) {
    assert(cat >= 0 && cat < kGlResourceCategoryCount);
    // An owner made while no device exists (the renderer's CPU side in a
    // test that opens its context later) holds no GL object yet and is
    // never notified.
    if (GlDevice* device = GlDevice::Get()) {
        device->RegisterResource(this);
        registered = true;
    }
}

// The derived part is already destroyed here, so unregistering works from the address and category
// alone. An owner may also outlive the device, hence the second test.
GlResource::~GlResource() {
    if (registered && GlDevice::Get() != nullptr) GlDevice::Get()->UnregisterResource(this);
}

// The flag ends up true even without a device; the removal in the destructor then finds no entry
// and changes nothing.
PerFrameGlResource::PerFrameGlResource() {
    registered = false;
    if (GlDevice* device = GlDevice::Get()) device->AddPerFrameResource(this);
    registered = true;
}

PerFrameGlResource::~PerFrameGlResource() {
    if (registered && GlDevice::Get() != nullptr) GlDevice::Get()->RemovePerFrameResource(this);
}

void GlDevice::RegisterResource(GlResource* resource) {
    GlResourceRegistry& registry = resourceRegistries[resource->category];
    // The set answers the duplicate check without scanning the vector, and a second registration
    // leaves the original position unchanged.
    if (registry.members.Find(resource) != nullptr) return;
    registry.members.Insert(resource);
    registry.order.PushBack(resource);
}

void GlDevice::UnregisterResource(GlResource* resource) {
    GlResourceRegistry& registry = resourceRegistries[resource->category];
    if (registry.members.EraseKey(resource) != 0) {
        for (GlResource** it = registry.order.begin(); it != registry.order.end(); ++it) {
            if (*it == resource) {
                // Erasing, rather than filling the hole with the last entry, keeps the
                // registration order the walks follow.
                registry.order.Erase(it);
                break;
            }
        }
    }
    // Cleared even when nothing was found, so the destructor does not unregister again.
    resource->registered = false;
}

void GlDevice::AddPerFrameResource(PerFrameGlResource* resource) {
    if (resource == nullptr) return;
    std::lock_guard<std::mutex> hold(perFrameResources.lock);
    for (PerFrameGlResource* entry : perFrameResources.entries)
        if (entry == resource) return;
    perFrameResources.entries.PushBack(resource);
}

void GlDevice::RemovePerFrameResource(PerFrameGlResource* resource) {
    std::lock_guard<std::mutex> hold(perFrameResources.lock);
    Vector<PerFrameGlResource*>& entries = perFrameResources.entries;
    // Outside a walk the count is 0 and this loop does nothing.
    for (size_t i = 0; i < perFrameResources.walkingCount; ++i)
        if (perFrameResources.walking[i] == resource) perFrameResources.walking[i] = nullptr;
    for (size_t i = 0; i < entries.Size(); ++i) {
        // With entries A, B, C, D, removing B leaves A, D, C.
        if (entries[i] == resource) {
            // Order is not kept: the last entry fills the hole.
            entries[i] = entries[entries.Size() - 1];
            entries.PopBack();
            return;
        }
    }
}

void GlDevice::NotifyBackBufferResized(const BackBufferEvent& event) {
    for (GlResourceRegistry& registry : resourceRegistries) {
        // By index: a handler may register further resources while we walk.
        for (size_t i = 0; i < registry.order.Size(); ++i)
            if (registry.order[i] != nullptr) registry.order[i]->OnBackBufferResized(event);
    }
}

// Owners stay registered; only their GL objects are asked to go.
void GlDevice::ReleaseAllGlObjects() {
    for (GlResourceRegistry& registry : resourceRegistries)
        for (size_t i = 0; i < registry.order.Size(); ++i)
            if (registry.order[i] != nullptr) registry.order[i]->ReleaseGlObjects();
}

void GlDevice::NotifyContextEvent(int32_t code) {
    for (GlResourceRegistry& registry : resourceRegistries)
        for (size_t i = 0; i < registry.order.Size(); ++i)
            if (registry.order[i] != nullptr) registry.order[i]->OnContextEvent(code);
}

// OnFrame is called with the mutex released, since a handler that creates or destroys a per-frame
// object takes the same non-recursive mutex. An object added during the walk is not in the copy
// and gets its first call next frame.
void GlDevice::RunPerFrameResources() {
    size_t count = 0;
    PerFrameGlResource** snapshot = nullptr;
    {
        std::lock_guard<std::mutex> hold(perFrameResources.lock);
        count = perFrameResources.entries.Size();
        if (count == 0) return;
        snapshot = static_cast<PerFrameGlResource**>(MemAlloc(count * sizeof(PerFrameGlResource*)));
        for (size_t i = 0; i < count; ++i) snapshot[i] = perFrameResources.entries[i];
        perFrameResources.walking = snapshot;
        perFrameResources.walkingCount = count;
    }
    for (size_t i = 0; i < count; ++i) {
        PerFrameGlResource* resource = nullptr;
        {
            std::lock_guard<std::mutex> hold(perFrameResources.lock);
            // Read afresh for each entry: with A, B, C, if A's call destroys C, slot 2 is null by
            // the time the walk gets there.
            resource = snapshot[i];
        }
        if (resource != nullptr) resource->OnFrame();
    }
    {
        std::lock_guard<std::mutex> hold(perFrameResources.lock);
        // Detached before the copy is freed, or a later removal would write into released memory.
        perFrameResources.walking = nullptr;
        perFrameResources.walkingCount = 0;
    }
    MemFree(snapshot);
}

}  // namespace kel
