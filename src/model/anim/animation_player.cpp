// Player steps. Walks over frames of no length are bounded: a loop whose
// frames all last 0 ticks holds instead of wrapping for ever.
#include "model/anim/animation_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kel {

namespace {

// rand() x 2^-31 in single precision, kept below 1 (RAND_MAX rounds to 1.0f).
float Fraction() {
    return std::min(static_cast<float>(std::rand()) * 4.656613e-10f, 0.99999994f);
}

}  // namespace

void AnimationPlayer::Init(const SharedRef<AnimationFrameSet>& set, uint32_t mode, uint32_t startDelay,
                           int32_t startTick, bool randomStart, int32_t offset, uint32_t loops, bool wrap) {
    frameSet = set;
    loopMode = mode;
    delay = startDelay;
    wrapToStart = wrap;
    loopOffset = offset;
    maxLoops = loops;
    loopCount = 0;
    finished = false;
    modeValue = set ? set->modeValue : 0;
    frameStart = lastUpdate = startTick;
    frame = 0;
    nextFrame = 1;
    randomStartPending = randomStart;
    const uint32_t count = FrameCount();
    if (randomStart && count > 0) {
        // The fraction stays below 1, so 5 frames give a start from 0 to 3 and the following frame
        // exists.
        frame = static_cast<uint32_t>(std::floor(static_cast<float>(count - 1) * Fraction()));
        // Moves the start back so that play begins partway through the frame: a duration of 10 and
        // a fraction of 0.35 count 3 ticks as already played. Range sets have one tick per frame,
        // so there is nothing to split.
        if (!HasRange())
            frameStart -= static_cast<int32_t>(std::floor(static_cast<float>(Duration(frame)) * Fraction()));
        nextFrame = frame + 1;
    }
    if (nextFrame >= count) nextFrame = frame;
}

void AnimationPlayer::UpdateNextFrame() {
    const uint32_t count = FrameCount();
    nextFrame = frame + 1;
    if (nextFrame < count) return;
    if (loopOffset != kNoLoop) {
        // With 10 frames and an offset of 4, frame 9 is followed by 6. The signed 64-bit sum lets
        // an offset larger than the frame number go negative and fall back to holding the frame.
        const int64_t candidate = int64_t{frame} + 1 - loopOffset;
        nextFrame = candidate >= 0 && candidate < count ? static_cast<uint32_t>(candidate) : frame;
        return;
    }
    // This only chooses the frame to blend towards; Loops ignores wrapToStart, so the player still
    // finishes at the end.
    nextFrame = wrapToStart && count != 0 ? 0 : frame;
}

// Completed loops are not included, which is why Seek takes them separately.
uint32_t AnimationPlayer::TimeAtFrame() const {
    if (HasRange()) return frame;
    uint32_t t = 0;
    for (uint32_t f = 0; f < frame; ++f) t += Duration(f);
    return t + static_cast<uint32_t>(lastUpdate - frameStart);
}

uint64_t AnimationPlayer::LoopLength() const {
    const int64_t count = FrameCount();
    uint64_t length = 0;
    // Sums the last loopOffset frames: frames 6 to 9 for a count of 10 and an offset of 4.
    for (int64_t f = std::max<int64_t>(0, count - loopOffset); f < count; ++f)
        length += Duration(static_cast<uint32_t>(f));
    return length;
}

bool AnimationPlayer::Wrap() {
    frame -= static_cast<uint32_t>(loopOffset);
    if (loopMode == kCounted) ++loopCount;
    // An offset larger than the frame number wraps the unsigned subtraction to a huge value, which
    // the second test catches.
    return loopCount >= maxLoops || frame >= FrameCount();
}

void AnimationPlayer::Seek(int32_t now, uint32_t elapsed, uint32_t loops) {
    loopCount = loops;
    finished = false;
    frame = 0;
    delay = 0;
    const uint32_t count = FrameCount();
    if (HasRange()) {
        frame = elapsed;
        if (Loops()) {
            const int64_t loopStart = int64_t{count} - loopOffset;
            if (int64_t{elapsed} >= loopStart) {
                // With 10 frames, an offset of 4 and 17 ticks elapsed, the loop starts at 6 and 11
                // ticks lie beyond it: two loops are counted and the frame is 9.
                const int64_t extra = int64_t{elapsed} - loopStart;
                if (loopMode == kCounted) loopCount += static_cast<uint32_t>(extra / loopOffset);
                frame = static_cast<uint32_t>(loopStart + extra % loopOffset);
            }
        }
        finished = loopCount >= maxLoops || frame >= count;
        frameStart = lastUpdate = now;
        return;
    }
    uint32_t remaining = elapsed;
    // The comparison is strict, so a frame of 5 ticks still shows when exactly 5 remain; Advance
    // uses the same rule.
    while (frameSet && frame < frameSet->durations.size() && Duration(frame) < remaining) {
        remaining -= Duration(frame);
        ++frame;
        if (frame < count) continue;
        if (!Loops()) {
            finished = true;
            break;
        }
        if (Wrap()) {
            finished = true;
            break;
        }
        if (LoopLength() == 0) break;
    }
    UpdateNextFrame();
    frameStart = lastUpdate = now - static_cast<int32_t>(remaining);
}

void AnimationPlayer::Restart(int32_t now, uint32_t newDelay) {
    const uint32_t count = FrameCount();
    if (randomStartPending) {
        randomStartPending = false;
        // Finishing without a loop leaves frame equal to count, so it is brought back to a real
        // frame.
        if (frame == count && count > 0) frame = count - 1;
        loopCount = 0;
        finished = false;
        delay = newDelay;
        return;
    }
    frame = 0;
    frameStart = lastUpdate = now;
    nextFrame = count > 1 ? 1 : 0;
    loopCount = 0;
    finished = false;
    delay = newDelay;
}

void AnimationPlayer::Advance(int32_t now) {
    if (now == lastUpdate || finished || !frameSet) return;
    uint32_t elapsed = static_cast<uint32_t>(now - frameStart);
    lastUpdate = now;
    // A delay of 10 with 4 ticks elapsed leaves 6. If 9 ticks then pass, the 3 beyond the delay go
    // to the animation.
    if (delay != 0 && elapsed <= delay) {
        delay -= elapsed;
        frameStart = now;
        return;
    }
    elapsed -= delay;
    delay = 0;
    const uint32_t count = FrameCount();

    if (HasRange()) {
        if (elapsed == 0) return;
        const float end = frameSet->rangeEnd;
        for (uint32_t step = 0; step < elapsed; ++step) {
            ++frame;
            if (static_cast<float>(frame) >= end) {
                if (!Loops()) {
                    finished = true;
                    return;
                }
                frame -= static_cast<uint32_t>(loopOffset);
                if (loopMode == kCounted) ++loopCount;
            }
            // One tick is one frame here, so no partial time carries over to the next call.
            frameStart = now;
        }
        return;
    }

    // Shortens the catch-up after a long gap. Frames before the loop are walked one by one, then
    // whole loops are removed by division: 130 ticks over a 40-tick loop count 3 loops and leave
    // 10 for the walk below.
    if (elapsed > 100 && loopOffset > 0) {
        const int64_t loopStart = int64_t{count} - loopOffset;
        bool inside = false;
        while (int64_t{frame} < loopStart) {
            if (Duration(frame) >= elapsed) {
                inside = true;
                break;
            }
            elapsed -= Duration(frame);
            ++frame;
        }
        if (!inside) {
            const uint64_t length = LoopLength();
            if (length != 0) {
                if (loopMode == kCounted) loopCount += static_cast<uint32_t>(elapsed / length);
                elapsed = static_cast<uint32_t>(elapsed % length);
            }
        }
        UpdateNextFrame();
    }

    while (Duration(frame) < elapsed) {
        elapsed -= Duration(frame);
        ++frame;
        if (frame < count) {
            UpdateNextFrame();
            continue;
        }
        if (!Loops() || Wrap()) {
            finished = true;
            return;
        }
        UpdateNextFrame();
        if (LoopLength() == 0) break;
    }
    // Keeps the unused ticks: at 200 with 3 left over, the frame counts as started at 197.
    frameStart = now - static_cast<int32_t>(elapsed);
}

}  // namespace kel
