// The clock of one animation playing on one model: walks the frames of a
// frame set by their durations, applies the loop rules, counts loops, holds
// or finishes at the end, and says which frames the animation state blends.
// Main thread only; it knows nothing of models or drawing.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "model/anim/animation_frame_set.h"

namespace kel {

class AnimationPlayer {
public:
    static constexpr uint32_t kCounted = 0;
    static constexpr uint32_t kUncounted = 1;
    static constexpr uint32_t kHold = 2;
    static constexpr int32_t kNoLoop = -1;

    void Init(const SharedRef<AnimationFrameSet>& set, uint32_t loopMode, uint32_t delay, int32_t startTick,
              bool randomStart, int32_t loopOffset, uint32_t maxLoops, bool wrapToStart);
    void UpdateNextFrame();
    // Ticks since the start of the animation, for a later Seek.
    uint32_t TimeAtFrame() const;
    // As if the player had been playing since now - elapsed with `loops` loops done.
    void Seek(int32_t now, uint32_t elapsed, uint32_t loops);
    // From frame 0 after `delay`, or keeps a pending random start.
    void Restart(int32_t now, uint32_t delay);
    void Advance(int32_t now);

    uint32_t FrameCount() const { return frameSet ? frameSet->FrameCount() : 0; }
    bool HasRange() const { return frameSet && frameSet->hasRange; }

    SharedRef<AnimationFrameSet> frameSet;
    uint32_t loopMode = kCounted;
    int32_t loopOffset = kNoLoop;
    bool wrapToStart = false;
    uint32_t loopCount = 0;
    uint32_t maxLoops = 99;
    bool finished = false;
    uint32_t delay = 0;
    uint32_t modeValue = 0;
    int32_t frameStart = 0;
    int32_t lastUpdate = 0;
    uint32_t frame = 0;
    uint32_t nextFrame = 0;
    bool randomStartPending = false;

private:
    uint32_t Duration(uint32_t f) const { return frameSet ? frameSet->Duration(f) : 0; }
    // Whether passing the end steps back into a loop: a loop offset of 0
    // repeats nothing, so it holds at the end like no loop at all.
    bool Loops() const { return loopOffset != kNoLoop && loopOffset != 0 && loopMode != kHold; }
    uint64_t LoopLength() const;
    // One wrap at the end; true when the player finished.
    bool Wrap();
};

}  // namespace kel
