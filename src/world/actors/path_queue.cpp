// The waypoint ring and its two walking rules.
#include "world/actors/path_queue.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace kel {

namespace {

// Queues waypoints in a ring and moves an actor along them one tick at a time. Push adds points at
// the tail, Step computes the next position from the head, and ConsumeHead drops points as they
// are reached. The caller keeps the position: Step returns it and expects it back on the next
// call. The smooth kind also tracks its current segment by origin, progress, length and last
// offset, and these have to be reset together whenever a new segment begins.
constexpr float kPi = 3.14159265358979f;
constexpr float kHalfPi = 1.57079637f;

// atan2 with the moves along an axis, most of every path, answered without
// the library call; the values are the ones it gives. Not both zero.
float AxisAtan2(float y, float x) {
    if (x == 0) return y > 0 ? kHalfPi : -kHalfPi;
    // A zero y keeps its sign: with x below zero, +0 gives pi and -0 gives -pi.
    if (y == 0) return x > 0 ? y : std::copysign(kPi, y);
    return std::atan2(y, x);
}

// The facing of a movement: 0 standing still, else turned half a turn from
// the direction of travel, as the models face -z.
float TravelAngle(float dx, float dz) {
    if (dx == 0 && dz == 0) return 0;
    const float a = AxisAtan2(dx, dz);
    // Adding or subtracting by sign keeps the result within -pi to pi: travel along +x is pi/2 and
    // becomes -pi/2, travel along +z is 0 and becomes pi.
    return a > 0 ? a - kPi : a + kPi;
}

// Stops exactly on the target, so StepTiles can test for arrival with plain equality.
float Toward(float from, float to, float step) {
    if (from < to) return std::min(from + step, to);
    if (from > to) return std::max(from - step, to);
    return from;
}

}  // namespace

void PathQueue::Write(const Waypoint& w) {
    ring_.slots[ring_.tail] = w;
    BasicPositionRing<Waypoint>::Cursor tail{&ring_, ring_.tail};
    BasicPositionRing<Waypoint>::Advance(tail);
    ring_.tail = tail.slot;
    // The ring keeps one free place: writing onto the last drops the oldest.
    if (count_ == static_cast<uint64_t>(kCapacity)) {
        // Both ends move on and the count stays at 20. The dropped waypoint was not reached, so
        // onConsumed does not run for it.
        BasicPositionRing<Waypoint>::Cursor head{&ring_, ring_.head};
        BasicPositionRing<Waypoint>::Advance(head);
        ring_.head = head.slot;
    } else {
        ++count_;
    }
}

bool PathQueue::OutOfReach(const Waypoint& w, int32_t level, float x, float z) const {
    // Each axis is judged alone, in whole units: a difference of exactly 1024, two tiles, is still
    // in reach.
    return w.level != level || std::abs(static_cast<int32_t>(w.x - x)) > 1024 ||
           std::abs(static_cast<int32_t>(w.z - z)) > 1024;
}

void PathQueue::Push(const Waypoint& start, const Waypoint& target, const MoveSpeed* speed) {
    if (!smooth_) {
        Waypoint w = target;
        w.speed = speed;
        Write(w);
        return;
    }
    // Level -1 is what Clear leaves: no segment has begun, so the path starts at the given start.
    if (previous_.level == -1) {
        previous_ = start;
        previous_.speed = speed;
        offset_[0] = offset_[1] = offset_[2] = 0;
    } else if (count_ == 1 && (target.x != At(0).x || target.z != At(0).z)) {
        // Read before progress is reset: with 0.3 of the segment walked, the new one has length
        // 0.7.
        segmentLength_ = 1.0f - progress_;
        progress_ = 0;
        previous_ = start;
        previous_.speed = speed;
        offset_[0] = offset_[1] = offset_[2] = 0;
    }
    const Waypoint p = count_ ? Last() : previous_;
    // Too far to be cut into half tiles; it goes in as one point, which Step can answer with a
    // jump.
    if (std::abs(static_cast<int32_t>(target.x - p.x)) > 1024 ||
        std::abs(static_cast<int32_t>(target.z - p.z)) > 1024) {
        Waypoint w = target;
        w.speed = speed;
        Write(w);
        return;
    }
    int32_t ex = static_cast<int32_t>(target.x - p.x), ez = static_cast<int32_t>(target.z - p.z);
    int32_t h = static_cast<int32_t>(p.x), l = static_cast<int32_t>(p.z);
    for (;;) {
        if (ex == 0 && ez == 0) {
            // An empty queue gets a point on the spot, so even a move of no length is consumed; a
            // filled queue already ends there.
            if (count_ == 0) Write({target.level, static_cast<float>(h), 0, static_cast<float>(l), speed});
            return;
        }
        // Each piece covers up to half a tile per axis, so the diagonal part comes first: a move
        // of (512, 256) gives points at (256, 256) and (512, 256).
        const int32_t sx = std::min(std::abs(ex), 256), sz = std::min(std::abs(ez), 256);
        h += ex > 0 ? sx : -sx;
        ex += ex > 0 ? -sx : sx;
        l += ez > 0 ? sz : -sz;
        ez += ez > 0 ? -sz : sz;
        Write({target.level, static_cast<float>(h), 0, static_cast<float>(l), speed});
        if (ex == 0 && ez == 0) return;
    }
}

void PathQueue::ConsumeHead() {
    if (count_ == 0) return;
    // The point just reached is the origin of the next segment, so it is saved before the head
    // moves on.
    if (smooth_) previous_ = ring_.slots[ring_.head];
    BasicPositionRing<Waypoint>::Cursor head{&ring_, ring_.head};
    BasicPositionRing<Waypoint>::Advance(head);
    ring_.head = head.slot;
    --count_;
    if (smooth_) {
        progress_ = 0;
        // A last point is approached in a straight line that ends at progress 0.5; with more
        // queued, the segment spans two points and its full length is 1.
        segmentLength_ = count_ == 1 ? 0.5f : 1.0f;
        offset_[0] = offset_[1] = offset_[2] = 0;
    }
    // Called last, so the callback sees the queue already shortened.
    if (onConsumed) onConsumed();
}

void PathQueue::CollapseToLast() {
    if (count_ == 0) return;
    // The newest waypoint goes to the head and the ring keeps only that.
    const size_t last = RingIndex(ring_.tail + kRing - 1);
    std::swap(ring_.slots[ring_.head], ring_.slots[last]);
    BasicPositionRing<Waypoint>::CollapseToHead(ring_);
    count_ = 1;
    const Waypoint& kept = ring_.slots[ring_.head];
    if (smooth_) {
        progress_ = 0;
        // Origin and target are now the same point, so the next moving step lands right on it.
        previous_ = kept;
        offset_[0] = offset_[1] = offset_[2] = 0;
    }
}

void PathQueue::ShiftForResize(int32_t oldSize, int32_t newSize) {
    // Half the change in size, at 512 units a tile: growing from 1 to 2 moves every point by 256,
    // and shrinking moves them back.
    const float d = static_cast<float>((newSize - oldSize) * 512 / 2);
    for (uint64_t i = 0; i < count_; ++i) {
        Waypoint& w = ring_.slots[RingIndex(ring_.head + i)];
        w.x += d;
        w.z += d;
    }
    if (smooth_) {
        previous_.x += d;
        previous_.z += d;
    }
}

void PathQueue::Clear() {
    count_ = 0;
    ring_.head = ring_.tail = 0;
    ring_.nonEmpty = 0;
    if (smooth_) {
        previous_ = Waypoint{};
        previous_.level = -1;
        progress_ = 0;
        segmentLength_ = 1.0f;
        offset_[0] = offset_[1] = offset_[2] = 0;
        // The ramp now reads 0, so the next walk starts from rest.
        ramp_.endMs = 0;
        ramp_.target = 0;
    }
}

StepResult PathQueue::Step(int32_t level, float x, float y, float z, TurnRate& turn, int32_t size,
                           uint64_t nowMs) {
    StepResult r;
    r.x = x;
    r.y = y;
    r.z = z;
    if (count_ == 0) {
        if (smooth_) {
            ramp_.endMs = 0;
            ramp_.target = 0;
        }
        return r;
    }
    // Reports a jump to the newest waypoint but consumes nothing; the queue is left for the caller
    // to deal with.
    if (OutOfReach(At(0), level, x, z)) {
        const Waypoint& last = Last();
        r.state = 2;
        r.x = last.x;
        r.y = last.y;
        r.z = last.z;
        return r;
    }
    return smooth_ ? StepSmooth(x, y, z, turn, size, nowMs) : StepTiles(x, y, z);
}

StepResult PathQueue::StepTiles(float x, float y, float z) {
    const Waypoint head = At(0);
    const uint64_t n = count_;
    // walk, run, slow
    float walk = 16, run = 32, slow = 8;
    // Longer queues are walked faster to catch up: two points give one and a half times the speed,
    // three or more give double, and a boost gives double from two points on.
    if (n >= 3 || (n > 1 && boost > 0)) {
        walk = 32, run = 64, slow = 16;
    } else if (n == 2) {
        walk = 24, run = 48, slow = 12;
    }
    const float step = head.speed == &MoveSpeed::Run ? run : head.speed == &MoveSpeed::Slow ? slow : walk;
    const float nx = Toward(x, head.x, step), nz = Toward(z, head.z, step);
    // Both axes have to arrive. What is left of the step is not carried into the next waypoint.
    if (nx == head.x && nz == head.z) ConsumeHead();
    StepResult r;
    r.state = 1;
    r.x = nx;
    r.y = y;
    r.z = nz;
    r.speed = head.speed;
    r.angle = TravelAngle(nx - x, nz - z);
    boost = std::max(boost - 1, 0);
    return r;
}

StepResult PathQueue::StepSmooth(float x, float y, float z, TurnRate& turn, int32_t size, uint64_t nowMs) {
    StepResult r;
    r.x = x;
    r.y = y;
    r.z = z;
    const Waypoint head = At(0);
    // Already on the head: this tick only consumes it and reports idle.
    if (x == head.x && z == head.z) {
        ConsumeHead();
        return r;
    }
    const MoveSpeed* u = count_ >= 2 ? At(1).speed : head.speed;
    // Fine units per step become tiles: a walk of 16 gives 0.03125.
    const float b = ramp_.Value(nowMs) / 512.0f;
    if (progress_ == 0 || b == 0) {
        // Signed arithmetic, since a short queue goes below zero. Walking with 5 queued gives 1.2
        // and a target of 19.2; with 1 queued, 0.8 and 12.8.
        const float base = u == &MoveSpeed::Slow ? static_cast<float>(static_cast<int64_t>(count_) - 2)
                                                 : static_cast<float>(static_cast<int64_t>(count_) - 3);
        float f = base * 0.1f + 1.0f;
        if (boost > 0) f *= 2;
        f = std::min(f, 2.0f);
        const float target = u == &MoveSpeed::Run ? f * 32 : u == &MoveSpeed::Slow ? f * 8 : f * 16;
        ramp_.SetTarget(target, nowMs, 200);
    }
    // Slow movers turn faster: walking at 16 gives 1.5, running at 32 gives 1.0. The two formulas
    // meet at 0.8.
    if (size <= 1)
        turn.scale = 16 * b > 1.2f ? 0.8f : 2.0f - 16 * b;
    else
        turn.scale = 1.0f;
    // From rest, the first step only starts the ramp, since its value was read before the target
    // was set.
    if (b == 0) return r;
    const Waypoint& p = previous_;
    bool straight = false;
    if (count_ >= 2) {
        const Waypoint& next = At(1);
        // True when the head lies exactly midway between the origin and the next point.
        straight = p.x - head.x == head.x - next.x && p.z - head.z == head.z - next.z;
    }
    const float cap = straight || count_ == 1 ? 0.5f : 1.0f;
    progress_ = std::min(progress_ + b, cap);
    const float e = progress_ / segmentLength_;
    const float d = std::clamp(e, 0.0f, 1.0f);
    const Waypoint& t = count_ >= 2 ? At(1) : head;
    float o[3];
    if (straight || count_ == 1) {
        o[0] = (t.x - p.x) * d;
        o[1] = (t.y - p.y) * d;
        o[2] = (t.z - p.z) * d;
    } else {
        const float xx = 1 - d;
        // A quadratic curve with the head as its control point, so the corner is cut and not
        // touched: from (0, 0) around (256, 0) to (256, 256), halfway lies at (192, 64).
        o[0] = 2 * xx * d * (head.x - p.x) + d * d * (t.x - p.x);
        o[1] = 0;
        o[2] = 2 * xx * d * (head.z - p.z) + d * d * (t.z - p.z);
    }
    // The facing follows the movement since the last step, so it is taken before the stored offset
    // is replaced.
    r.angle = TravelAngle(o[0] - offset_[0], o[2] - offset_[2]);
    offset_[0] = o[0];
    offset_[1] = o[1];
    offset_[2] = o[2];
    r.state = 1;
    r.x = p.x + o[0];
    r.y = p.y + o[1];
    r.z = p.z + o[2];
    r.speed = u;
    // On a straight line, half the way is the head itself, so one point goes. A finished curve has
    // passed the head and reached the next point, so both go. The result is filled in first
    // because ConsumeHead overwrites the origin that p refers to.
    if (e >= 0.5f && count_ >= 2 && straight) {
        ConsumeHead();
    } else if (e >= 1.0f) {
        ConsumeHead();
        if (count_ > 0) ConsumeHead();
    }
    boost = std::max(boost - 1, 0);
    return r;
}

}  // namespace kel
