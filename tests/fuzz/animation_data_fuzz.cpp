// Frame base, frame and curve files from outside. The first byte picks the
// decoder: 0 a frame base, 1 a frame (against a small fixed base), 2 a run of
// curves; the rest is the file. What decodes is then used as the client
// uses it: a frame is baked and a curve evaluated around its keys.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "model/anim/animation_curve.h"
#include "model/anim/animation_frame.h"
#include "model/anim/frame_base.h"
#include "model/anim/pose_frame.h"

namespace {

kel::SharedRef<kel::FrameBase> FixedBase() {
    kel::SharedRef<kel::FrameBase> base = kel::MakeShared<kel::FrameBase>();
    base->types = {0, 1, 2, 3, 5, 7, 8, 9, 10, 4, 2};
    base->transformCount = static_cast<uint32_t>(base->types.size());
    base->labels.assign(base->transformCount, {0, 1, 3});
    base->labels[4] = {2, 7};
    base->decoded = true;
    return base;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    kel::ByteBuffer file(size - 1);
    if (size > 1) file.WriteBytes(data + 1, size - 1);
    file.SetPosition(0);
    try {
        switch (data[0] % 3) {
            case 0: {
                kel::FrameBase base;
                kel::FrameBase::Decode(base, 1, file);
                if (base.types.size() != base.transformCount || base.labels.size() != base.transformCount)
                    __builtin_trap();
                for (const auto& set : base.boneSets)
                    for (const auto& bone : set)
                        if (bone.parent != nullptr &&
                            (bone.parent < set.data() || bone.parent >= set.data() + set.size()))
                            __builtin_trap();
                break;
            }
            case 1: {
                static const kel::SharedRef<kel::FrameBase> base = FixedBase();
                kel::SharedRef<kel::AnimationFrame> frame = kel::MakeShared<kel::AnimationFrame>();
                kel::AnimationFrame::Decode(*frame, base, file);
                if (frame->entries.size() != frame->entryCount) __builtin_trap();
                for (size_t i = 1; i < frame->entries.size(); ++i)
                    if (frame->entries[i].transform <= frame->entries[i - 1].transform) __builtin_trap();
                const kel::BonePoint points[4] = {{1, 2, 3, 4}, {0, 0, 0, 1}, {5, 5, 5, 0}, {1, 1, 1, 2}};
                kel::PoseFrame baked;
                baked.Bake(frame, 10, kel::BonePoints{points, 4}, false);
                if (baked.pose.boneCount > 4 || baked.pose.colourCount > 8 * 4) __builtin_trap();
                break;
            }
            default: {
                while (file.Remaining() > 0) {
                    kel::AnimationCurve curve;
                    kel::AnimationCurve::Decode(curve, file);
                    kel::CurveCursor cursor;
                    for (float t = -20; t < 40; t += 0.75f)
                        (void)kel::AnimationCurve::Evaluate(&curve, cursor, t);
                }
                break;
            }
        }
    } catch (const kel::KelException&) {
        // A damaged file is refused with a message; nothing else may escape.
    }
    return 0;
}
