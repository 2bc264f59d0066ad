// The markers a click leaves on the ground: each fades in where the player
// clicked, pulses while it stands and fades out when the next click comes;
// the world entity step deletes the ones faded to nothing. Times are
// frame-clock milliseconds. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/client_state_listener.h"
#include "render/viewport.h"

namespace kel {

struct GroundMarker {
    GroundMarker(int32_t level, float x, float y, float z, uint64_t nowMs);

    // The sprite's pulse at `nowMs` (0 to 1, eased); at either end the pulse
    // turns back, so that it runs on for as long as it is drawn.
    float Pulse(uint64_t nowMs);
    // Only a fade-out ends a marker: one fading in starts at nothing too, and
    // a step in the same millisecond as its click must not take it.
    bool IsFadedOut(uint64_t nowMs) const { return fadingOut && !(fade.ValueAt(nowMs) > 0.0f); }

    float spriteHeight = 300.0f;                // over the node, world units
    float baseHeight = 25.0f;                   // the node over the ground
    int64_t pulseMs = 750;                      // one half of the pulse
    float bounceLow = 0.0f, bounceHigh = 8.0f;  // pixels
    float scaleLow = 0.9f, scaleHigh = 1.0f;
    int32_t fadeInMs = 100, fadeOutMs = 200;
    int32_t level;
    float x, y, z;  // the clicked spot
    // Where it stands: the clicked tile's centre, over its ground.
    float node[3] = {0, 0, 0};
    FloatTween fade;
    bool fadingOut = false;
    FloatTween pulse;
    int32_t spriteId = -1;  // the list's sprite when the click came; -1 none
};

class GroundMarkerList final : public ClientStateListener {
public:
    // A click at (x, z) on `level`: every standing marker fades out, and a
    // new one fades in unless one stands at exactly that spot already.
    void Add(int32_t level, float x, float y, float z, uint64_t nowMs);
    // Every standing marker starts fading out.
    void FadeOutAll(uint64_t nowMs);
    // The player's or the server's destination at (x, z): the standing ones
    // fade out, and the one already at that spot fades back in, else a new
    // one is added. Nothing while the list is off.
    void PlaceDestination(int32_t level, float x, float z, uint64_t nowMs);
    // The step's removal of the markers faded to nothing, the rest in order.
    void RemoveFaded(uint64_t nowMs);
    void Clear() { markers.clear(); }
    // A client state change: every marker goes.
    void OnStateChanged(int32_t, int32_t) override { Clear(); }

    // While false, clicks leave no marker.
    bool enabled = true;
    // The sprite every new marker floats over itself; -1 none.
    int32_t spriteId = -1;
    std::vector<std::unique_ptr<GroundMarker>> markers;
    // The ground height there; false while its map square is not loaded.
    std::function<bool(int32_t level, float x, float z, int32_t& height)> groundHeight;
};

}  // namespace kel
