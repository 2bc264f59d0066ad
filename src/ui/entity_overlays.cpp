// Hitmark and health-bar arithmetic.
#include "ui/entity_overlays.h"

#include <algorithm>

namespace kel {

HitmarkPlace PlaceHitmark(int32_t scrollX, int32_t scrollY, int32_t remaining, int32_t duration,
                          int32_t anchorX, int32_t anchorY, int32_t penWidth) {
    HitmarkPlace place;
    // A hitmark without a duration stands where it ends.
    const int64_t r = duration > 0 ? remaining : 0;
    const int64_t d = duration > 0 ? duration : 1;
    place.x = static_cast<int32_t>(scrollX - r * scrollX / d + anchorX - (penWidth >> 1));
    place.y = static_cast<int32_t>(r * scrollY / d - scrollY - 12 + anchorY);
    return place;
}

int32_t HitmarkAlpha(int32_t remaining, int32_t duration, int32_t fadeStart) {
    if (fadeStart < 0) return 255;
    const int64_t span = int64_t{duration} - fadeStart;
    // A fade that starts at or after the end: opaque to the last cycle.
    if (span <= 0) return remaining > 0 ? 255 : 0;
    return static_cast<int32_t>(std::clamp<int64_t>(int64_t{remaining} * 255 / span, 0, 255));
}

HealthBarLook LookOfHealthBar(const HealthBarChange& change, const HealthBarTiming& timing, int32_t fillWidth,
                              int32_t now) {
    HealthBarLook look;
    const int64_t target = int64_t{change.endFill} * fillWidth / 255;
    int64_t d = int64_t{now} - change.startCycle;
    if (d < change.duration && change.duration > 0) {
        if (timing.step > 0) d -= d % timing.step;
        const int64_t w = int64_t{fillWidth} * change.startFill / 255;
        look.width = static_cast<int32_t>(w + d * (target - w) / change.duration);
    } else {
        look.width = static_cast<int32_t>(target);
        if (timing.fadeStart >= 0) {
            const int64_t span = int64_t{timing.stay} - timing.fadeStart;
            const int64_t left = int64_t{change.duration} + timing.stay - d;
            // A fade that starts at or after the stay ends: opaque until then.
            const int64_t a = span > 0 ? left * 256 / span : (left > 0 ? 255 : 0);
            look.alpha = a < 1 ? 0 : a < 255 ? static_cast<int32_t>(a) : 255;
        }
    }
    if (change.endFill > 0 && look.width < 2) look.width = 2;
    return look;
}

}  // namespace kel
