// The open console's snow: flakes fall from the top, sway, settle on the
// input strip's top edge and pile up there, rolling to a lower neighbour;
// now and then a gust blows a drift of flakes across. The state lives while
// the console stays open. Main thread only (the interface draw pass).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace kel {

class Canvas2D;

struct SnowFlake {
    float x = 0;
    float y = 0;
    float baseX = 0;
    float fallSpeed = 0;  // pixels per second
    float phase = 0;
    float drift = 0;  // pixels per second
    uint8_t brightness = 0;  // 0..119, the flake's alpha
};

class ConsoleSnow {
public:
    static constexpr int32_t kCapacity = 1000;
    static constexpr uint32_t kSettled = 0xFFFFFF28u;

    // The first gust comes within 10 s of `nowMs`.
    explicit ConsoleSnow(uint64_t nowMs);

    // Moves, settles and spawns flakes for a canvas `width` wide whose input
    // strip starts at `strip`.
    void Update(uint64_t nowMs, int32_t width, int32_t strip);
    void Draw(Canvas2D& canvas, int32_t strip) const;
    // One unit of snow on column i, rolled to a lower neighbour (left first).
    void Drop(int32_t i);

    int32_t ActiveCount() const { return activeCount_; }
    const SnowFlake& Active(int32_t k) const { return flakes_[size_t(k)]; }

    std::vector<uint16_t> columns;
    uint64_t lastUpdate = 0;
    uint64_t nextGust = 0;
    float spawnCredit = 0;
    bool gustActive = false;
    int32_t gustX = -1;
    uint64_t previousFrame = 0;

private:
    bool Spawn(SnowFlake flake);
    // Swaps the last active flake into slot k.
    void Remove(int32_t k);

    // The active flakes are the first activeCount_, so nothing is allocated per flake.
    alignas(16) std::array<SnowFlake, kCapacity> flakes_{};
    int32_t activeCount_ = 0;
};

}  // namespace kel
