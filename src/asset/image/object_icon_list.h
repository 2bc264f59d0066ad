// Object icons of graphic components: the list of the most recently made
// icon keys that pins their texture entries, and the renderer interface that
// makes an icon from an object's model. The list is part of the client's
// object cache; the app's sprite preload list loads and saves its keys.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "asset/texture/texture_entry.h"
#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

class EntityModelComposer;
class TextureManager;

// What the object-sprite renderer is asked for one component's icon.
struct ObjectIconRequest {
    int32_t objectId = -1;
    int32_t objectCount = 0;
    // The component's outline (0 none) and shadow colour (RGB, 0 none).
    uint8_t outlineMode = 0;
    uint32_t shadowColour = 0;
    // The local player's look when the picture is in the player's colours,
    // else null.
    EntityModelComposer* appearance = nullptr;
};

// What it answers: the icon's atlas entry and key, and whether the key is new.
struct ObjectIcon {
    SharedRef<TextureEntry> sprite;
    uint64_t key = 0;
};

// Renders an object's model into an icon kept as an atlas sprite. Main
// thread only; implemented by scene drawing.
class ObjectIconRenderer {
public:
    virtual ~ObjectIconRenderer() = default;
    // Fills `icon` (sprite and key) when made; `newIcon` tells a changed key.
    virtual LoadStatus Render(const ObjectIconRequest& request, ObjectIcon& icon, bool& newIcon) = 0;
};

// Main thread only.
class ObjectIconList {
public:
    static constexpr uint32_t kCapacity = 1536;

    // A newly made icon: once preloaded, a listed key moves to the end;
    // otherwise the key enters at the end (the oldest leaves when full, and
    // its pin goes) and sets the changed flag. The key's entry is pinned
    // either way. Nothing while the list is disabled.
    void Record(uint64_t key, TextureManager& textures);

    // The list step without pins: a listed key moves to the end when
    // `moveListed`; otherwise the key is appended, the oldest leaving when
    // full (returned, so its pin can be dropped), and the changed flag is set.
    std::optional<uint64_t> Enter(uint64_t key, bool moveListed = true);
    // A saved key read back: appended unpinned and unchanged, skipped when
    // already listed; false once the list is full.
    bool Load(uint64_t key);

    // Takes the key at `index` out; the later ones move up.
    void RemoveAt(uint32_t index);

    uint32_t Count() const { return count_; }
    uint64_t KeyAt(uint32_t index) const { return keys_[index]; }
    bool Holds(uint64_t key) const;
    // Oldest first.
    std::vector<uint64_t> Keys() const { return {keys_.begin(), keys_.begin() + count_}; }

    bool enabled = true;
    bool changed = false;
    // Set once the load-time preloading has passed every key. Until then a
    // re-made key is appended again rather than moved, so no entry slides
    // back past the preloading's cursor and goes unvisited.
    bool preloaded = false;

private:
    std::array<uint64_t, kCapacity> keys_{};  // oldest first
    uint32_t count_ = 0;
};

}  // namespace kel
