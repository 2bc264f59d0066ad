// Frame sets and skeletal animations, loaded step by step from the cache.
#include "defs/types/anim/sequence_animation_sources.h"

#include <algorithm>
#include <chrono>
#include <map>

#include "cache/client/archive_index.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "defs/registry/definition_source.h"

namespace kel {

namespace {

// Frame sets and skeletal animations are loaded here in attempts that the caller repeats. Each Get
// call finds or creates the side-cache entry, hands it back if it is complete, and otherwise tries
// to carry its loading further. File bytes already fetched stay in the entry, so an attempt that
// meets data still on its way just returns, and a later call goes on from there. Both paths take
// their bases through TakeBase and decode through the codec. A KelException thrown while loading
// marks the entry failed, which ends the attempts on it.
constexpr uint8_t kPriority = 1;

// Curve slots a target's first curve creates, by curve type 0 to 4.
constexpr uint32_t kSlotsOfType[5] = {0, 3, 3, 3, 1};
// Slot of each component 1 to 16.
constexpr int32_t kSlotOfComponent[16] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5, 0};

// The cast is unchecked, so a side cache must hold objects of one type only. The added reference
// belongs to the returned handle, beside the one the cache keeps.
template <typename T>
SharedRef<T> AsObject(const SharedRef<CachedObject>& held) {
    if (!held) return SharedRef<T>();
    held.Block()->AddRef();
    return SharedRef<T>::Adopt(held.Block(), static_cast<T*>(held.Get()));
}

// A new object goes into the cache before anything is loaded into it, so that the next call finds
// the same object with its progress and its time of last attempt.
template <typename T>
SharedRef<T> FindOrCreate(SideCache& cache, int64_t key) {
    if (auto* entry = cache.cache.Find(key)) return AsObject<T>(entry->handle);
    SharedRef<T> made = MakeShared<T>();
    cache.cache.Put(SharedRef<CachedObject>(made), key);
    return made;
}

}  // namespace

uint64_t SequenceAnimationSources::NowMs() const {
    if (clock != nullptr) return clock();
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                     std::chrono::steady_clock::now().time_since_epoch())
                                     .count());
}

// Does not wait for the group: both callers first see EnsureGroupLoaded answer ready. An empty
// result makes them give up this attempt without marking the entry failed.
SharedRef<AnimationBase> SequenceAnimationSources::TakeBase(uint32_t baseId) {
    SharedRef<ByteBuffer> bytes;
    if (source_->RequestFile(bytes, kBaseArchive, baseId, 0, kPriority) != LoadStatus::kReady || !bytes)
        return SharedRef<AnimationBase>();
    bytes->SetPosition(0);
    return codec->DecodeBase(static_cast<int32_t>(baseId), *bytes);
}

SharedRef<SkeletalAnimation> SequenceAnimationSources::GetSkeletalAnimation(int32_t id) {
    SharedRef<SkeletalAnimation> animation = FindOrCreate<SkeletalAnimation>(skeletal_, id);
    animation->animationId = id;
    if (animation->Complete()) return animation;
    const uint64_t now = NowMs();
    // More than kRetryMs must have passed since the last attempt: after one at 100, a call at 105
    // is turned away and one at 106 tries again. The time is noted only past this check, so calls
    // made without a source or codec delay nothing.
    if (animation->failed || !source_ || !codec || now - kRetryMs <= animation->lastAttempt) return {};
    animation->lastAttempt = now;
    try {
        if (LoadSkeletal(*animation)) return animation;
    } catch (const KelException& e) {
        animation->failed = true;
        animation->fileBytes.Reset();
        Logger::Instance().Log(
            "Skeletal animation %d is damaged and is left out (rebuild or re-download archive 56 group %d): "
            "%s",
            id, id, e.Message());
    }
    return {};
}

// Only the file bytes are kept between attempts. The header is read anew each time, which is why
// the position is set back before the base id at offset 1.
bool SequenceAnimationSources::LoadSkeletal(SkeletalAnimation& a) {
    const uint32_t group = static_cast<uint32_t>(a.animationId);
    if (!a.fileBytes) {
        if (source_->EnsureGroupLoaded(kSkeletalArchive, group, kPriority) != LoadStatus::kReady)
            return false;
        SharedRef<ByteBuffer> bytes;
        if (source_->RequestFile(bytes, kSkeletalArchive, group, 0, kPriority) != LoadStatus::kReady ||
            !bytes)
            return false;
        a.fileBytes = bytes;
    }
    ByteBuffer& file = *a.fileBytes;
    file.SetPosition(1);
    const uint32_t baseId = file.ReadU16();
    if (source_->EnsureGroupLoaded(kBaseArchive, baseId, kPriority) != LoadStatus::kReady) return false;
    SharedRef<AnimationBase> base = TakeBase(baseId);
    if (!base) return false;
    a.header.valueA = file.ReadU16();
    a.header.frameCount = file.ReadU16();
    a.header.headerByte = file.ReadU8();
    const uint32_t count = file.ReadU16();
    // Type, target, component and a curve's six header bytes at least.
    if (count > file.Remaining() / 9)
        KEL_THROW("%u curves but %llu bytes left at offset %llu", count,
                  static_cast<unsigned long long>(file.Remaining()),
                  static_cast<unsigned long long>(file.Position()));
    SharedRef<CurveSet> curves = codec->MakeCurveSet(base, a.header);
    const uint32_t targets = base->TargetCount();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t type = file.ReadU8();
        if (type == 3) a.typeThreeSeen = true;
        if (type == 4) a.typeFourSeen = true;
        const int16_t target = file.ReadSignedSmart();
        const uint8_t component = file.ReadU8();
        // Component 4 gives slot 0 and component 13 gives slot 3, while 0 or anything above 16
        // gives -1, which stands for no slot.
        int32_t slot = component >= 1 && component <= 16 ? kSlotOfComponent[component - 1] : -1;
        const uint32_t slots = type < 5 ? kSlotsOfType[type] : 0;
        // A type 3 curve has three slots, 0 to 2, so components 13 to 15, which map to slots 3 to
        // 5, have no place in it.
        if (type == 3 && slot > 2) slot = -1;
        // Curves that point past the base's targets or slots are read past.
        const uint32_t at =
            target >= 0 && static_cast<uint32_t>(target) < targets ? static_cast<uint32_t>(target) : targets;
        // Called even for a curve that has no place, because the curves lie end to end and the
        // next one starts where this one's bytes stop. With 40 targets, a target of -1 or 40 is
        // passed as 40, one past the last.
        codec->DecodeCurve(*curves, at, slots, slot, file);
    }
    a.fileBytes.Reset();
    // Set only after the whole file is read, so a throw in the loop leaves no half-read curve set
    // on the object.
    a.curves = curves;
    a.base = base;
    return true;
}

SharedRef<FrameSet> SequenceAnimationSources::GetFrameSet(uint16_t group) {
    SharedRef<FrameSet> set = FindOrCreate<FrameSet>(frameSets_, group);
    set->groupId = group;
    if (set->complete) return set;
    const uint64_t now = NowMs();
    if (set->failed || !source_ || !codec || now - kRetryMs <= set->lastAttempt) return {};
    set->lastAttempt = now;
    try {
        if (LoadFrameSet(*set)) return set;
    } catch (const KelException& e) {
        set->failed = true;
        set->fileBytes.clear();
        set->keyframes.clear();
        Logger::Instance().Log(
            "Frame set %u is damaged and is left out (rebuild or re-download archive 48 group %u): %s", group,
            group, e.Message());
    }
    return {};
}

// Works in three stages: the file ids and bytes, then the bases the files name, then the decoding.
// Only the first stage leaves its progress in the set; the other two start over on each attempt.
bool SequenceAnimationSources::LoadFrameSet(FrameSet& set) {
    const uint32_t group = static_cast<uint32_t>(set.groupId);
    if (!set.filesFetched) {
        if (set.fileIds.empty()) {
            const LoadStatus index = source_->IndexStatus(kFrameArchive);
            if (index == LoadStatus::kFailed) {
                set.failed = true;
                Logger::Instance().Log("Frame set %u: the index of archive 48 failed; the set is left out",
                                       group);
                return false;
            }
            if (index != LoadStatus::kReady) return false;
            const ArchiveIndex& ix = source_->Index(kFrameArchive);
            Vector<uint32_t> ids;
            ix.ListFileIds(group, ids);
            // Waiting cannot help once the index is ready and lists no files, so the set fails for
            // good. This also guarantees max_element below a non-empty range.
            if (ids.Empty()) {
                set.failed = true;
                Logger::Instance().Log("Frame set %u is not in archive 48; the set is left out", group);
                return false;
            }
            set.fileIds.assign(ids.begin(), ids.end());
            set.fileBytes.assign(set.fileIds.size(), SharedRef<ByteBuffer>());
        }
        bool all = true;
        // Goes on past a missing file so that one attempt requests all of them. If only the second
        // of three is missing, the next attempt asks for that one alone.
        for (size_t i = 0; i < set.fileIds.size(); ++i) {
            if (set.fileBytes[i]) continue;
            SharedRef<ByteBuffer> bytes;
            if (source_->RequestFile(bytes, kFrameArchive, group, set.fileIds[i], kPriority) ==
                    LoadStatus::kReady &&
                bytes) {
                set.fileBytes[i] = bytes;
            } else {
                all = false;
            }
        }
        if (!all) return false;
        set.highestFileId = *std::max_element(set.fileIds.begin(), set.fileIds.end());
        set.filesFetched = true;
    }
    std::vector<uint32_t> baseIds(set.fileIds.size());
    bool basesHeld = true;
    for (size_t i = 0; i < set.fileIds.size(); ++i) {
        ByteBuffer& file = *set.fileBytes[i];
        file.SetPosition(1);
        baseIds[i] = file.ReadU16();
        // As with the files, each base is requested before the attempt gives up.
        if (source_->EnsureGroupLoaded(kBaseArchive, baseIds[i], kPriority) != LoadStatus::kReady)
            basesHeld = false;
    }
    if (!basesHeld) return false;
    // Frames that name the same base share one decoded object instead of each decoding its own.
    std::map<uint32_t, SharedRef<AnimationBase>> bases;
    // Indexed by file id, not by position in the list: ids 0, 2 and 5 make six places, with 1, 3
    // and 4 left empty.
    std::vector<SharedRef<Keyframe>> keyframes(size_t{set.highestFileId} + 1);
    for (size_t i = 0; i < set.fileIds.size(); ++i) {
        SharedRef<AnimationBase>& base = bases[baseIds[i]];
        if (!base) base = TakeBase(baseIds[i]);
        if (!base) return false;
        ByteBuffer& file = *set.fileBytes[i];
        file.SetPosition(0);
        keyframes[set.fileIds[i]] = codec->DecodeFrame(base, file);
    }
    // The keyframes stay local until each file is decoded, so a base that is not there yet leaves
    // the set as it was.
    set.keyframes = std::move(keyframes);
    set.fileIds.clear();
    set.fileBytes.clear();
    set.complete = true;
    return true;
}

}  // namespace kel
