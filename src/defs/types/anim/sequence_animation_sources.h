// The sequence list's loading of frame sets and skeletal animations from the
// cache into its two side caches. The decoded objects are the model
// library's, made through the codec the application gives the list; a file
// the codec cannot read fails its one animation with one log line.
#pragma once

#include <cstdint>

#include "core/memory/shared_ref.h"
#include "defs/types/anim/frame_set.h"

namespace kel {

class DefinitionSource;
struct SideCache;

class SequenceAnimationSources {
public:
    static constexpr uint32_t kBaseArchive = 1;
    static constexpr uint32_t kFrameArchive = 48;
    static constexpr uint32_t kSkeletalArchive = 56;
    static constexpr uint64_t kRetryMs = 5;
    using Clock = uint64_t (*)();

    SequenceAnimationSources(DefinitionSource* source, SideCache& skeletal, SideCache& frameSets)
        : source_(source), skeletal_(skeletal), frameSets_(frameSets) {}

    // The complete object, or the empty handle while it loads (or never will).
    SharedRef<SkeletalAnimation> GetSkeletalAnimation(int32_t id);
    SharedRef<FrameSet> GetFrameSet(uint16_t group);

    AnimationCodec* codec = nullptr;
    Clock clock = nullptr;  // milliseconds; the steady clock when null

private:
    uint64_t NowMs() const;
    // False while any step still waits for data.
    bool LoadSkeletal(SkeletalAnimation& animation);
    bool LoadFrameSet(FrameSet& set);
    // File 0 of a base group as a decoded base; empty while not there.
    SharedRef<AnimationBase> TakeBase(uint32_t baseId);

    DefinitionSource* source_;
    SideCache& skeletal_;
    SideCache& frameSets_;
};

}  // namespace kel
