// Hand-built animation fixtures: big-endian byte writers for file fixtures
// and frame bases, frames and frame sets assembled in memory.
#pragma once

#include <bit>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "model/anim/animation_frame.h"
#include "model/anim/animation_frame_set.h"
#include "model/anim/frame_base.h"
#include "model/anim/pose_frame.h"

namespace kel::testing {

// Collects bytes in `b`. Each writer appends and returns the object itself, so a whole fixture can
// be chained in one expression, and Buffer() copies the bytes out without emptying `b`.
struct Bytes {
    std::vector<uint8_t> b;
    // Keeps the low eight bits of each value, so -1 and 0x1ff are both stored as 0xff. Taking ints
    // spares callers a cast for each literal.
    Bytes& u8(std::initializer_list<int> v) {
        for (int x : v) b.push_back(static_cast<uint8_t>(x));
        return *this;
    }
    // High byte first: 0x1234 gives 12 34. A negative value goes out in two's complement, so -2
    // gives ff fe.
    Bytes& u16(int v) { return u8({(v >> 8) & 0xff, v & 0xff}); }
    Bytes& f32(float f) {
        // The bit pattern is written, not the number: 1.0f is 0x3F800000 and gives 3f 80 00 00.
        const uint32_t u = std::bit_cast<uint32_t>(f);
        return u8({static_cast<int>(u >> 24), static_cast<int>((u >> 16) & 0xff),
                   static_cast<int>((u >> 8) & 0xff), static_cast<int>(u & 0xff)});
    }
    ByteBuffer Buffer() const {
        ByteBuffer out(b.size());
        if (!b.empty()) out.WriteBytes(b.data(), b.size());
        // A reader starts at the current position, so the buffer is handed over rewound to its
        // first byte.
        out.SetPosition(0);
        return out;
    }
};

// A decoded base of the given transform types, transform j moving `labels[j]`.
inline SharedRef<FrameBase> MakeBase(std::vector<uint8_t> types, std::vector<std::vector<uint16_t>> labels) {
    SharedRef<FrameBase> base = MakeShared<FrameBase>();
    // The count has to be read before `types` is moved from on the next line.
    base->transformCount = static_cast<uint32_t>(types.size());
    base->types = std::move(types);
    base->labels = std::move(labels);
    base->decoded = true;
    return base;
}

// The frame holds a reference to the base it is given, so several frames can be built over one
// base. Each entry's `transform` is meant as an index into that base.
inline SharedRef<AnimationFrame> MakeFrame(const SharedRef<FrameBase>& base,
                                           std::vector<FrameEntry> entries) {
    SharedRef<AnimationFrame> frame = MakeShared<AnimationFrame>();
    frame->base = base;
    frame->entryCount = static_cast<uint32_t>(entries.size());
    frame->entries = std::move(entries);
    frame->decoded = true;
    return frame;
}

inline FrameEntry Entry(uint32_t transform, Vec3f value, uint32_t flags = 0) {
    FrameEntry e;
    e.transform = transform;
    e.value = value;
    e.flags = flags;
    return e;
}

inline SharedRef<PoseFrame> Bake(const SharedRef<AnimationFrame>& frame, int32_t endTick) {
    SharedRef<PoseFrame> baked = MakeShared<PoseFrame>();
    // Passes default BonePoints and false, so a test that needs other values has to call
    // PoseFrame::Bake itself.
    baked->Bake(frame, endTick, BonePoints{}, false);
    return baked;
}

// The identity list: Labels(3) gives {0, 1, 2}, and Labels(0) an empty one.
inline std::vector<uint16_t> Labels(uint16_t count) {
    std::vector<uint16_t> out(count);
    for (uint16_t i = 0; i < count; ++i) out[i] = i;
    return out;
}

// A frame set of `durations.size()` frames without baked contents.
inline SharedRef<AnimationFrameSet> TimingSet(std::vector<uint32_t> durations) {
    SharedRef<AnimationFrameSet> set = MakeShared<AnimationFrameSet>();
    // Gives `frames` the same length as `durations`, and must run before `durations` is moved
    // away.
    set->frames.resize(durations.size());
    set->durations = std::move(durations);
    set->ready = true;
    return set;
}

}  // namespace kel::testing
