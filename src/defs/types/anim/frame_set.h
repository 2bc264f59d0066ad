// The animation sources a sequence takes its keyframes from, as the sequence
// list caches them: a frame set (one group of archive 48, one keyframe per
// file) and a skeletal animation (one group of archive 56 holding curves per
// target of an animation base). Each carries its own loading state and is
// advanced by the list's getters at most once per 5 ms. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/types/anim/animation_codec.h"
#include "defs/types/definition_list.h"

namespace kel {

class FrameSet final : public CachedObject {
public:
    uint64_t lastAttempt = 0;
    bool complete = false;
    // Damaged data: the set stays incomplete and is never asked for again.
    bool failed = false;
    // Indexed by file id; files the group lacks stay empty.
    std::vector<SharedRef<Keyframe>> keyframes;
    int32_t groupId = -1;
    uint32_t highestFileId = 0;
    std::vector<uint32_t> fileIds;
    std::vector<SharedRef<ByteBuffer>> fileBytes;
    bool filesFetched = false;
};

class SkeletalAnimation final : public CachedObject {
public:
    uint64_t lastAttempt = 0;
    SkeletalHeader header;
    int32_t animationId = -1;
    bool typeThreeSeen = false;
    bool typeFourSeen = false;
    bool failed = false;
    // Held only while loading.
    SharedRef<ByteBuffer> fileBytes;
    // Set once complete.
    SharedRef<AnimationBase> base;
    SharedRef<CurveSet> curves;

    bool Complete() const { return static_cast<bool>(base); }
};

}  // namespace kel
