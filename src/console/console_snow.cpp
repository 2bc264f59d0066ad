// The console snow's steps: fall and sway, settling with the roll to a lower
// neighbour, the steady fall by elapsed time and the gusts. Every random
// value comes from the program's shared generator.
#include "console/console_snow.h"

#include <algorithm>
#include <cmath>

#include "core/math/random_state.h"
#include "render/canvas/canvas_2d.h"

namespace kel {

namespace {

// A float in [0, n): n times the next shared state over 2^30.
float RandomFloatBelow(float n) {
    return n * float(RandomStep(SharedRandom)) / 1073741824.0f;
}

}  // namespace

ConsoleSnow::ConsoleSnow(uint64_t nowMs) : nextGust(nowMs + uint64_t(RandomBelow(10000))) {}

bool ConsoleSnow::Spawn(SnowFlake flake) {
    if (activeCount_ >= kCapacity) return false;
    flakes_[size_t(activeCount_++)] = flake;
    return true;
}

// Does not keep the order of the flakes. Slot k holds a different flake afterwards, so a loop must
// look at k again before moving on.
void ConsoleSnow::Remove(int32_t k) {
    flakes_[size_t(k)] = flakes_[size_t(--activeCount_)];
}

void ConsoleSnow::Drop(int32_t i) {
    const int32_t w = static_cast<int32_t>(columns.size());
    for (;;) {
        // v is the height before the new unit. From {3, 5, 5} with i = 1, the left column is below
        // 5, so the unit is taken back and moves to column 0, which ends at 4. Each move goes to a
        // strictly lower column, so the loop ends. The caller must pass a valid i.
        const uint16_t v = columns[size_t(i)]++;
        if (i > 0 && columns[size_t(i - 1)] < v) {
            --columns[size_t(i)];
            --i;
        } else if (i < w - 1 && columns[size_t(i + 1)] < v) {
            --columns[size_t(i)];
            ++i;
        } else {
            return;
        }
    }
}

void ConsoleSnow::Update(uint64_t now, int32_t w, int32_t strip) {
    // A wider canvas gains empty columns; a narrower one loses the snow beyond its right edge.
    columns.resize(size_t(std::max(0, w)), 0);
    // The first call has no earlier time to measure from, so it moves nothing.
    if (lastUpdate != 0) {
        const float dt = float(now - lastUpdate) / 1000.0f;
        for (int32_t k = 0; k < activeCount_;) {
            SnowFlake& f = flakes_[size_t(k)];
            f.y += f.fallSpeed * dt;
            if (f.drift > 0) f.baseX += f.drift * dt;
            // Worked out from baseX each time, so the sway of up to 20 pixels either way does not
            // add up.
            f.x = f.baseX + 20.0f * std::sin((f.y + f.phase) * 0.05f);
            const int32_t i = static_cast<int32_t>(f.x);
            const int32_t y = static_cast<int32_t>(f.y);
            // A flake lands once it reaches the pile's top: with strip 100 and y 97, a column of
            // height 3 is enough. The range test must come first, since the sway can carry x off
            // the canvas.
            if (i >= 0 && i < w && int32_t(columns[size_t(i)]) >= strip - y) {
                // After this f refers to another flake, so Drop works from the column saved in i.
                Remove(k);
                Drop(i);
            } else if (y > strip) {
                Remove(k);
            } else {
                ++k;
            }
        }
    }
    lastUpdate = now;
    // About one flake per 10 ms: a 16 ms frame adds 1.6, of which one flake is spawned and 0.6
    // carries over.
    const float rate = previousFrame != 0 ? float(now - previousFrame) * 0.1f : 1.0f;
    spawnCredit += rate;
    if (now >= nextGust) {
        nextGust = now + 15000 + uint64_t(RandomBelow(30000));
        gustActive = true;
        gustX = -w / 2;
    } else if (gustActive) {
        // At least one pixel per frame, because an 8 ms frame gives 0.96, which truncates to 0 and
        // would stall the gust.
        gustX += std::max(1, static_cast<int32_t>(float(now - previousFrame) * 0.12f));
        if (gustX > w) {
            gustActive = false;
            gustX = -1;
        } else {
            // A 16 ms frame has rate 1.6, so the draw is below 4 and adds 0 to 3 flakes.
            const int32_t n = static_cast<int32_t>(RandomFloatBelow(2.5f * rate));
            for (int32_t j = 0; j < n; ++j) {
                SnowFlake f;
                f.baseX = f.x = float(gustX + RandomBelow(std::max(1, w / 10)));
                f.drift = 200.0f + RandomFloatBelow(100.0f);
                f.phase = RandomFloatBelow(90.0f);
                f.brightness = static_cast<uint8_t>(RandomBelow(120));
                f.fallSpeed = 1.5f * (50.0f + RandomFloatBelow(10.0f));
                if (!Spawn(f)) break;
            }
        }
    }
    while (spawnCredit >= 1.0f && activeCount_ < kCapacity) {
        SnowFlake f;
        f.baseX = f.x = float(RandomBelow(std::max(1, w - 1)));
        f.phase = RandomFloatBelow(90.0f);
        f.brightness = static_cast<uint8_t>(RandomBelow(120));
        f.fallSpeed = 50.0f + RandomFloatBelow(10.0f);
        Spawn(f);
        spawnCredit -= 1.0f;
    }
    previousFrame = now;
}

void ConsoleSnow::Draw(Canvas2D& canvas, int32_t strip) const {
    for (int32_t k = 0; k < activeCount_; ++k) {
        const SnowFlake& f = flakes_[size_t(k)];
        canvas.FillRectAlpha(static_cast<int32_t>(f.x + 0.5f), static_cast<int32_t>(f.y + 0.5f), 2, 2,
                             0xFFFFFF00u | f.brightness, 0);
    }
    // Settled snow is drawn as bars one pixel wide, rising from the strip's top edge.
    for (size_t i = 0; i < columns.size(); ++i) {
        const int32_t h = columns[i];
        if (h > 0) canvas.FillRectAlpha(static_cast<int32_t>(i), strip - h, 1, h, kSettled, 0);
    }
}

}  // namespace kel
