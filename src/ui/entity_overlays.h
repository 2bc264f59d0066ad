// The arithmetic of the overlays drawn over players and NPCs: where a
// hitmark stands and how opaque it is as it scrolls away, and how wide and
// opaque a health bar's fill is during and after its change. The divisors
// come from definitions and the server and may be 0; every one is guarded.
// Main thread only (pure functions).
#pragma once

#include <cstdint>

namespace kel {

// Where a hitmark is drawn `remaining` cycles before its end: it starts 12
// units over its anchor, centred on its pen width, and has moved by
// (scroll x, -scroll y) at its end.
struct HitmarkPlace {
    int32_t x = 0, y = 0;
};
HitmarkPlace PlaceHitmark(int32_t scrollX, int32_t scrollY, int32_t remaining, int32_t duration,
                          int32_t anchorX, int32_t anchorY, int32_t penWidth);
// 255 until `remaining` falls under duration - fade start, then down to 0
// at the end; no fade start (-1) stays 255.
int32_t HitmarkAlpha(int32_t remaining, int32_t duration, int32_t fadeStart);

// One change of a health bar and what its definition says of it.
struct HealthBarChange {
    int32_t startCycle = 0;
    int32_t startFill = 0, endFill = 0;  // 0..255
    int32_t duration = 0;                // cycles
};
struct HealthBarTiming {
    int32_t fadeStart = -1;  // -1 none
    int32_t step = 0;
    int32_t stay = 0;
};
struct HealthBarLook {
    int32_t width = 0;  // of the fill sprite, at least 2 while the end fill is above 0
    int32_t alpha = 255;
};
HealthBarLook LookOfHealthBar(const HealthBarChange& change, const HealthBarTiming& timing, int32_t fillWidth,
                              int32_t now);

}  // namespace kel
