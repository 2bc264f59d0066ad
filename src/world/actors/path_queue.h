// Every actor's ring of at most 20 waypoints and its per-tick step. Kind 0
// walks straight at a step that grows with the queue; kind 1 cuts the path
// into half-tile points, ramps its speed and rounds corners. Nothing here
// allocates after construction.
#pragma once

#include <cassert>
#include <cstdint>
#include <functional>

#include "asset/position_ring.h"
#include "world/actors/move_speed.h"

namespace kel {

struct Waypoint {
    int32_t level = 0;
    float x = 0, y = 0, z = 0;
    const MoveSpeed* speed = &MoveSpeed::Instant;
};

struct StepResult {
    int32_t state = 0;  // 0 idle, 1 moved, 2 jump
    float x = 0, y = 0, z = 0;
    const MoveSpeed* speed = &MoveSpeed::Instant;
    float angle = 0;
};

// The actor's turning block as the step sees it: kind 1 writes the scale.
struct TurnRate {
    float rate = 0.0981748f;
    float scale = 1.0f;
};

class PathQueue {
public:
    static constexpr int32_t kCapacity = 20;

    explicit PathQueue(int32_t kind) : smooth_(kind == 1) {
        ring_.slots.resize(kRing);
        Clear();
    }

    bool Smooth() const { return smooth_; }
    uint64_t Count() const { return count_; }
    bool Empty() const { return count_ == 0; }
    // The i-th queued waypoint from the head.
    const Waypoint& At(uint64_t i) const { return ring_.slots[RingIndex(ring_.head + i)]; }
    const Waypoint& Last() const { return ring_.slots[RingIndex(ring_.tail + kRing - 1)]; }

    void Push(const Waypoint& start, const Waypoint& target, const MoveSpeed* speed);
    void ConsumeHead();
    void CollapseToLast();
    void ShiftForResize(int32_t oldSize, int32_t newSize);
    // nowMs is the frame clock the speed ramp runs on.
    StepResult Step(int32_t level, float x, float y, float z, TurnRate& turn, int32_t size, uint64_t nowMs);
    void Clear();

    int32_t boost = 0;

private:
    static constexpr uint64_t kRing = 21;

    // A ring place from a sum below two turns of the ring; a subtraction where
    // a division would sit on every step of every actor.
    static uint64_t RingIndex(uint64_t at) {
        assert(at < 2 * kRing);
        return at >= kRing ? at - kRing : at;
    }

    struct FloatTween {
        uint64_t startMs = 0, endMs = 0;
        float start = 0, target = 0;
        float Value(uint64_t now) const {
            if (now >= endMs) return target;
            if (now < startMs) return start;
            return start +
                   (target - start) * static_cast<float>(now - startMs) / static_cast<float>(endMs - startMs);
        }
        void SetTarget(float value, uint64_t now, uint64_t duration) {
            start = Value(now);
            startMs = now;
            endMs = now + duration;
            target = value;
        }
    };

    void Write(const Waypoint& w);
    StepResult StepTiles(float x, float y, float z);
    StepResult StepSmooth(float x, float y, float z, TurnRate& turn, int32_t size, uint64_t nowMs);
    bool OutOfReach(const Waypoint& w, int32_t level, float x, float z) const;

    // What every tick reads comes first, the ring after it: the step of
    // thousands of actors touches few cache lines of each.
    uint64_t count_ = 0;
    bool smooth_;
    // Kind 1 only.
    FloatTween ramp_;
    float progress_ = 0;
    float segmentLength_ = 1.0f;
    Waypoint previous_;
    float offset_[3] = {0, 0, 0};
    // 21 slots from construction on, so a write never allocates.
    BasicPositionRing<Waypoint> ring_;

public:
    // Run once per consumed waypoint.
    std::function<void()> onConsumed;
};

}  // namespace kel
