// Frame base, frame and curve files typed by hand, damaged ones among them,
// and the evaluation of curves in and outside their keys.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

#include "core/diag/kel_exception.h"
#include "model/anim/animation_curve.h"
#include "model/anim/animation_data_codec.h"
#include "model/anim/curve_animation.h"
#include "model/anim_test_support.h"

namespace kel {
namespace {

using testing::Bytes;

// Builds small frame base, frame and curve files byte by byte, decodes them and checks the
// resulting fields and sampled values. A frame is read against a base that gives its transforms'
// types and labels, so the frame tests make a base first. Curve tests run through CurveBytes,
// Decoded and At: keys to bytes, bytes to a curve, the curve at one time. The last test joins
// these parts through the codec, from base and curve set to a sampled frame. Damaged input has to
// throw KelException.
TEST(FrameBase, DecodesTransformsAndLabelsWithoutSkeleton) {
    Bytes f;
    // Two transforms of types 0 and 6, six bytes that no check below looks at, label counts 1 and
    // 2, then the labels. A first byte of 0x80 takes the next byte with it; 3 and 4 stand alone.
    f.u16(2).u8({0, 6}).u8({9, 9, 9, 9, 9, 9}).u8({1, 2}).u8({0x80, 0x05}).u8({3, 4});
    f.u16(0).u8({0}).u16(0);
    ByteBuffer file = f.Buffer();
    FrameBase base;
    FrameBase::Decode(base, 7, file);
    EXPECT_TRUE(base.decoded);
    EXPECT_EQ(base.id, 7);
    ASSERT_EQ(base.transformCount, 2u);
    EXPECT_EQ(base.types, (std::vector<uint8_t>{kTransformOrigin, kTransformRotate}))
        << "6 is kept as Rotate";
    EXPECT_EQ(base.labels[0], (std::vector<uint16_t>{5})) << "0x80 0x05 is label 5";
    EXPECT_EQ(base.labels[1], (std::vector<uint16_t>{3, 4}));
    EXPECT_EQ(base.highestLabel, 5u);
    EXPECT_TRUE(base.boneSets.empty());
}

// Appends a bone of 2 + 64 + 12 = 78 bytes: parent, 4 by 4 matrix, three extra values. The matrix
// is an identity with the translation in its last four floats, read back as row 3. A parent of -1
// is masked to 0xffff, which marks a root.
void Bone(Bytes& f, int parent, float tx, float ty, float tz) {
    f.u16(parent & 0xffff);
    const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};
    for (float v : m) f.f32(v);
    f.f32(1).f32(2).f32(3);
}

TEST(FrameBase, ResolvesWorldTransformsParentsFirstAndTakesLoopsAsRoots) {
    Bytes f;
    f.u16(0).u16(4).u8({1});
    Bone(f, 1, 1, 2, 3);    // bone 0: child of bone 1, listed first
    Bone(f, -1, 10, 0, 0);  // bone 1: root
    Bone(f, 3, 0, 5, 0);    // bones 2 and 3: parents of each other
    Bone(f, 2, 0, 0, 7);
    f.u16(1).u16(1);
    ByteBuffer file = f.Buffer();
    FrameBase base;
    FrameBase::Decode(base, 1, file);
    ASSERT_EQ(base.boneSets.size(), 1u);
    const auto& set = base.boneSets[0];
    EXPECT_EQ(set[0].parent, &set[1]);
    // World x adds up along the chain: 1 from the bone, 10 from its parent. The parent comes later
    // in the file, so file order alone would not give 11.
    EXPECT_FLOAT_EQ(set[0].world.At(3, 0), 11);
    EXPECT_FLOAT_EQ(set[0].worldInverse.At(3, 0), -11);
    EXPECT_FLOAT_EQ(set[0].extra[0], 3) << "the extra values are kept c, b, a";
    EXPECT_EQ(set[1].worldInverse.At(3, 0), 0) << "a root keeps identity";
    // Bone 2 first meets bone 3, whose parent (2) is on the chain: 3 counts as a root.
    EXPECT_FLOAT_EQ(set[3].world.At(3, 2), 7);
    // Bone 3, taken as a root, keeps just its own z of 7, and bone 2 adds its y of 5 to that.
    // Without this cut the walk up the parents would never end.
    EXPECT_FLOAT_EQ(set[2].world.At(3, 1), 5);
    EXPECT_FLOAT_EQ(set[2].world.At(3, 2), 7);
    EXPECT_EQ(base.originBones, (std::vector<uint32_t>{1}));
}

TEST(FrameBase, DamagedCountsFailBeforeAnythingIsSized) {
    // The thrown message has to contain the text in what, so a case passes only when the intended
    // count is refused, not when some later read fails.
    struct Case {
        const char* what;
        Bytes file;
    };
    std::vector<Case> cases;
    cases.push_back({"frame base transforms", Bytes().u16(0xffff).u8({0, 1, 2})});
    cases.push_back({"frame base labels", Bytes().u16(1).u8({1, 0, 0, 0}).u8({0xff, 0xff}).u8({1})});
    cases.push_back({"frame base bones", Bytes().u16(0).u16(0xffff).u8({200}).u8({0, 0})});
    cases.push_back({"frame base origin bones", Bytes().u16(0).u16(0).u8({0}).u16(0xffff)});
    for (const Case& c : cases) {
        ByteBuffer file = c.file.Buffer();
        FrameBase base;
        try {
            FrameBase::Decode(base, 1, file);
            ADD_FAILURE() << c.what << ": decoded";
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find(c.what), std::string::npos) << e.Message();
        }
        EXPECT_FALSE(base.decoded);
    }
    Bytes cut;
    cut.u16(0).u16(1).u8({1}).u16(0);  // one bone of 78 bytes, two given
    ByteBuffer file = cut.Buffer();
    FrameBase base;
    EXPECT_THROW(FrameBase::Decode(base, 1, file), KelException);
}

SharedRef<FrameBase> FourTransformBase() {
    return testing::MakeBase({kTransformOrigin, kTransformTranslate, kTransformRotate, kTransformScale},
                             {{0}, {0}, {0}, {0}});
}

TEST(AnimationFrame, DecodesComponentsDefaultsScalingAndPivotGroups) {
    Bytes f;
    // One flag byte per transform. Bits 0 to 2 say which of x, y and z follow: 0x03 is x and y,
    // 0x02 is y alone, 0x08 has none. The Origin's 0x00 makes no entry, so four transforms give
    // three entries.
    f.u8({0}).u16(7).u16(4).u8({0x00, 0x03, 0x02, 0x08});
    f.u8({0x41, 0x3f});             // Translate x = 1, y = -1
    // A one-byte value is stored with 64 added, so 0x40 is 0. A two-byte value is stored with
    // 0xc000 added, so 0xffff is 65535 - 49152 = 16383.
    f.u8({0x40}).u8({0xff, 0xff});  // Rotate y: sine 0, cosine 16383
    ByteBuffer file = f.Buffer();
    AnimationFrame frame;
    AnimationFrame::Decode(frame, FourTransformBase(), file);
    ASSERT_TRUE(frame.decoded);
    ASSERT_EQ(frame.entryCount, 3u);
    const FrameEntry& t = frame.entries[0];
    EXPECT_EQ(t.transform, 1u);
    EXPECT_FLOAT_EQ(t.value.x, 1);
    EXPECT_FLOAT_EQ(t.value.y, 1) << "Translate y is negated";
    EXPECT_EQ(t.pivotGroup, 0) << "the Origin without an entry gives its pivot to the Translate";
    const FrameEntry& r = frame.entries[1];
    EXPECT_EQ(r.pivotGroup, -1) << "and to nothing after it";
    // The factor is about 1 / 16383, so this cosine is 1 but for rounding. The x and z axes have
    // no data and default to the same cosine, which means no turn.
    const float cosine = 16383 * 6.103888e-05f;
    EXPECT_FLOAT_EQ(r.value.x, 0);
    EXPECT_FLOAT_EQ(r.cosines.x, cosine);
    EXPECT_FLOAT_EQ(r.cosines.y, cosine);
    EXPECT_FLOAT_EQ(r.cosines.z, cosine);
    // A quaternion and its negative are the same turn, so the sign of w does not matter.
    EXPECT_NEAR(std::fabs(r.quaternion.w), 1.0f, 1e-3f);
    const FrameEntry& s = frame.entries[2];
    EXPECT_FLOAT_EQ(s.value.x, 1);
    EXPECT_FLOAT_EQ(s.value.y, 1);
    EXPECT_FLOAT_EQ(s.value.z, 1);
    EXPECT_EQ(s.flags, 1u) << "flag bits 3-4 become the entry's flags";
}

TEST(AnimationFrame, AnOriginWithItsOwnEntryTakesOverFromAnEarlierEntrylessOne) {
    // The humanoid base's order: an entry-less Origin (a hip), then a
    // shoulder Origin with its own entry and the arm's Rotate. The arm turns
    // about the shoulder its entry set, not about the hip.
    auto base = testing::MakeBase({kTransformOrigin, kTransformOrigin, kTransformRotate, kTransformTranslate},
                                  {{5}, {3}, {3}, {1}});
    Bytes f;
    f.u8({0}).u16(7).u16(4).u8({0x00, 0x02, 0x01, 0x01});
    f.u8({0x41});                   // shoulder Origin y = 1
    f.u8({0x40}).u8({0xff, 0xff});  // Rotate x: sine 0, cosine 16383
    f.u8({0x41});                   // Translate x = 1
    ByteBuffer file = f.Buffer();
    AnimationFrame frame;
    AnimationFrame::Decode(frame, base, file);
    ASSERT_EQ(frame.entryCount, 3u);
    EXPECT_EQ(frame.entries[0].pivotGroup, -1) << "an Origin with its own entry is never handed out";
    EXPECT_EQ(frame.entries[1].pivotGroup, -1) << "the hip is not the arm's pivot";
    // The shoulder's entry discards the hip altogether: the later Translate does not get it as a
    // pivot either.
    EXPECT_EQ(frame.entries[2].pivotGroup, -1);
}

TEST(AnimationFrame, ReadsBothSmartSignedForms) {
    auto base = testing::MakeBase({kTransformTranslate}, {{0}});
    Bytes f;
    // Both ends of the range: 0x00 is 0 - 64 = -64, 0x80 0x00 is 0x8000 - 0xc000 = -16384, and
    // 0xff 0xff is 16383. The top bit of the first byte picks the two-byte form.
    f.u8({0}).u16(0).u16(1).u8({0x07}).u8({0x00}).u8({0x80, 0x00}).u8({0xff, 0xff});
    ByteBuffer file = f.Buffer();
    AnimationFrame frame;
    AnimationFrame::Decode(frame, base, file);
    ASSERT_EQ(frame.entryCount, 1u);
    EXPECT_FLOAT_EQ(frame.entries[0].value.x, -64);
    EXPECT_FLOAT_EQ(frame.entries[0].value.y, 16384) << "-16384, negated";
    EXPECT_FLOAT_EQ(frame.entries[0].value.z, 16383);
    Bytes zero;
    zero.u8({0}).u16(0).u16(1).u8({0x01}).u8({0xc0, 0x00});
    ByteBuffer zeroFile = zero.Buffer();
    AnimationFrame::Decode(frame, base, zeroFile);
    EXPECT_FLOAT_EQ(frame.entries[0].value.x, 0);
}

TEST(AnimationFrame, DamagedFilesFail) {
    auto base = FourTransformBase();
    // In turn: 256 transforms for a base of four, flags that ask for three components with one
    // byte left, and a file that ends inside its header.
    for (Bytes f : {Bytes().u8({0}).u16(0).u16(0x100).u8({1, 1}),
                    Bytes().u8({0}).u16(0).u16(2).u8({0, 7}).u8({0x41}), Bytes().u8({0, 0})}) {
        ByteBuffer file = f.Buffer();
        AnimationFrame frame;
        EXPECT_THROW(AnimationFrame::Decode(frame, base, file), KelException);
        EXPECT_FALSE(frame.decoded);
    }
}

// Writes the key count, a zero byte, the modes before and after the keys, the weighted flag, then
// the keys. Each key is time, value and two tangents as x, y pairs. The time goes out as a 16-bit
// integer, so a fraction would be lost.
Bytes CurveBytes(std::initializer_list<std::array<float, 6>> keys, int pre = 0, int post = 0,
                 int weighted = 0) {
    Bytes f;
    f.u16(static_cast<int>(keys.size())).u8({0, pre, post, weighted});
    for (const auto& k : keys) {
        f.u16(static_cast<int>(k[0]) & 0xffff);
        for (int i = 1; i < 6; ++i) f.f32(k[i]);
    }
    return f;
}

float At(const AnimationCurve& c, float time) {
    CurveCursor cursor;
    return AnimationCurve::Evaluate(&c, cursor, time);
}

AnimationCurve Decoded(const Bytes& bytes) {
    ByteBuffer file = bytes.Buffer();
    AnimationCurve c;
    AnimationCurve::Decode(c, file);
    // Decode must use up exactly the curve's bytes, or data after it in the same buffer would be
    // read from the wrong place.
    EXPECT_EQ(file.Remaining(), 0u);
    return c;
}

TEST(AnimationCurve, OneKeyHoldsItsValueAndStraightTangentsAreLinear) {
    const AnimationCurve one = Decoded(CurveBytes({{5, 2.5f, 1, 1, 1, 1}}));
    for (float t : {-100.0f, 5.0f, 6.0f, 900.0f}) EXPECT_FLOAT_EQ(At(one, t), 2.5f) << t;
    const AnimationCurve line = Decoded(CurveBytes({{0, 0, 1, 1, 1, 1}, {10, 10, 1, 1, 1, 1}}));
    EXPECT_FLOAT_EQ(At(line, 5), 5);
    EXPECT_FLOAT_EQ(At(line, 2.5f), 2.5f);
    EXPECT_FLOAT_EQ(line.before, 0);
    EXPECT_FLOAT_EQ(line.after, 10);
    CurveCursor cursor;
    float last = -1;
    for (float t = 0; t <= 10; t += 0.5f) {
        const float v = AnimationCurve::Evaluate(&line, cursor, t);
        EXPECT_GE(v, last) << "one cursor reused across segments";
        last = v;
    }
    // The first key's tangents choose how the segment is read: zero ones hold its value up to the
    // next key, while FLT_MAX ones jump to the next key's value as soon as time passes the first.
    const AnimationCurve flat = Decoded(CurveBytes({{0, 3, 0, 0, 0, 0}, {10, 10, 1, 1, 1, 1}}));
    EXPECT_FLOAT_EQ(At(flat, 7), 3);
    const AnimationCurve step =
        Decoded(CurveBytes({{0, 3, FLT_MAX, FLT_MAX, FLT_MAX, FLT_MAX}, {10, 10, 1, 1, 1, 1}}));
    EXPECT_FLOAT_EQ(At(step, 0), 3);
    EXPECT_FLOAT_EQ(At(step, 0.5f), 10);
}

TEST(AnimationCurve, WeightedSegmentsKeepTimeRunningForwards) {
    const AnimationCurve thirds =
        Decoded(CurveBytes({{0, 0, 10, 10, 10, 10}, {10, 10, 10, 10, 10, 10}}, 0, 0, 1));
    EXPECT_NEAR(At(thirds, 5), 5, 1e-4f);
    // Handles far past the region where x(s) rises are pulled back onto it.
    for (float reach : {30.0f, 300.0f}) {
        const AnimationCurve wild =
            Decoded(CurveBytes({{0, 0, reach, 0, reach, 0}, {10, 10, reach, 0, reach, 0}}, 0, 0, 1));
        float last = -1;
        for (float t = 0; t <= 10; t += 0.25f) {
            const float v = At(wild, t);
            ASSERT_TRUE(std::isfinite(v)) << t;
            EXPECT_GE(v, last - 1e-3f) << "reach " << reach << " at " << t;
            last = v;
        }
        EXPECT_NEAR(At(wild, 5), 5, 1e-3f) << "symmetric handles meet in the middle";
    }
}

TEST(AnimationCurve, InfinityModesOutsideTheKeys) {
    struct Case {
        int mode;
        float time, expected;
    };
    // Time 12 is 2 past the end of a line from (0, 0) to (10, 10). Mode 0 holds 10, mode 1 follows
    // the slope to 12, mode 2 repeats from the start and gives 2, mode 3 repeats and adds the rise
    // of 10, mode 4 runs back to 8. Time 25 in mode 4 is 5 into a forward pass again.
    const Case cases[] = {{0, 12, 10}, {1, 12, 12}, {2, 12, 2}, {3, 12, 12},
                          {4, 12, 8},  {4, 25, 5},  {2, 20, 0}};
    for (const Case& c : cases) {
        const AnimationCurve curve =
            Decoded(CurveBytes({{0, 0, 1, 1, 1, 1}, {10, 10, 1, 1, 1, 1}}, c.mode, c.mode));
        EXPECT_NEAR(At(curve, c.time), c.expected, 1e-4f) << "mode " << c.mode << " at " << c.time;
    }
    // Before the keys, mode 3 folds -2 to 8 and takes one rise of 10 off. The different mode after
    // the keys shows that each side uses its own.
    const AnimationCurve before = Decoded(CurveBytes({{0, 0, 1, 1, 1, 1}, {10, 10, 1, 1, 1, 1}}, 3, 0));
    EXPECT_NEAR(At(before, -2), -2, 1e-4f);
}

TEST(AnimationCurve, DamagedKeyCountFails) {
    Bytes f;
    f.u16(0xffff).u8({0, 0, 0, 0}).u16(1);
    ByteBuffer file = f.Buffer();
    AnimationCurve c;
    EXPECT_THROW(AnimationCurve::Decode(c, file), KelException);
}

TEST(AnimationFrame, SampledFromCurvesPerChannelWithTheOriginBonesPivot) {
    Bytes b;
    b.u16(2).u8({0, 1}).u8({0, 0, 0, 0, 0, 0}).u8({1, 1}).u8({0}).u8({0});
    b.u16(1).u8({1});
    Bone(b, -1, 4, 5, 6);
    b.u16(1).u16(0);
    ByteBuffer baseFile = b.Buffer();
    AnimationDataCodec& codec = AnimationDataCodec::Instance();
    SharedRef<AnimationBase> base = codec.DecodeBase(3, baseFile);
    SharedRef<CurveSet> set = codec.MakeCurveSet(base, SkeletalHeader{0, 4, 0});
    // Translate: x from a line, y without keys (the bone's own), z absent.
    ByteBuffer xCurve = CurveBytes({{0, 0, 1, 1, 1, 1}, {10, 10, 1, 1, 1, 1}}).Buffer();
    codec.DecodeCurve(*set, 1, 3, 0, xCurve);
    // A curve of zero keys is valid input, unlike a key count with too few bytes behind it.
    ByteBuffer yCurve = CurveBytes({}).Buffer();
    codec.DecodeCurve(*set, 1, 3, 1, yCurve);
    ByteBuffer dropped = CurveBytes({{0, 1, 1, 1, 1, 1}}).Buffer();
    codec.DecodeCurve(*set, 1, 3, 5, dropped);
    EXPECT_EQ(dropped.Remaining(), 0u) << "a curve outside the slots is read past";
    auto sampler = codec.MakeSampler(*set);
    // At time 2 the x line gives 2 while the bone stands at x = 4, which leaves the -2 checked
    // below.
    SharedRef<Keyframe> key = codec.SampleSkeletal(set, *sampler, 2);
    const auto& frame = static_cast<const AnimationFrame&>(*key);
    ASSERT_TRUE(frame.decoded);
    ASSERT_EQ(frame.entryCount, 1u);
    const FrameEntry& e = frame.entries[0];
    EXPECT_EQ(e.transform, 1u);
    EXPECT_FLOAT_EQ(e.pivot.x, 4);
    EXPECT_FLOAT_EQ(e.pivot.z, -6) << "the bone's world translation with z negated";
    // (2, 5, 6): x from its curve, y and z (no keys) the bone's own; taken
    // through the bone's inverse, only x moves it.
    EXPECT_NEAR(e.value.x, -2, 1e-5f);
    EXPECT_NEAR(e.value.y, 0, 1e-5f);
    EXPECT_NEAR(e.value.z, 0, 1e-5f);
}

}  // namespace
}  // namespace kel
