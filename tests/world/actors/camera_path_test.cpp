// Camera paths on hand-typed bytes and small straight paths: reading,
// measuring, the distance-to-parameter walk, the three speed modes with
// their delays and braking, sub-paths and the path-driven controllers.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"
#include "gl/frame_step.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_path.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

ByteBuffer Buffer(const std::vector<uint8_t>& bytes) {
    ByteBuffer b(bytes.size());
    std::memcpy(b.Data(), bytes.data(), bytes.size());
    return b;
}

// Big-endian writer for the records below.
struct Writer {
    std::vector<uint8_t> bytes;
    Writer& U8(uint8_t v) {
        bytes.push_back(v);
        return *this;
    }
    Writer& F(float f) {
        uint32_t u = 0;
        std::memcpy(&u, &f, 4);
        for (int s = 24; s >= 0; s -= 8) bytes.push_back(static_cast<uint8_t>(u >> s));
        return *this;
    }
    Writer& V(float x, float y, float z) { return F(x).F(y).F(z); }
    // An anchor on the x axis with its handle a third of a segment ahead, so
    // that a chain of them is a straight line walked at even speed.
    Writer& Anchor(float x, float value, float step = 300) {
        return V(x, 0, 0).V(x + step / 3, 0, 0).F(value);
    }
};

// A straight path along x through anchors 0, 300, 600, ... with values 0, 1, 2, ...
CameraPath Straight(int anchors) {
    Writer w;
    w.U8(static_cast<uint8_t>(anchors));
    for (int i = 0; i < std::max(2, anchors); ++i) w.Anchor(300.0f * i, static_cast<float>(i));
    ByteBuffer b = Buffer(w.bytes);
    return CameraPath::Read(b);
}

TEST(CameraPath, ReadsTwoAnchorsWhateverTheCountSays) {
    // Count 1; anchor 0 at the origin with its handle at x 512, value 1.0;
    // anchor 1 at x 1024 with its handle at x 1536, value 2.0.
    const std::vector<uint8_t> bytes = {
        0x01,                                                                                   //
        0,    0,    0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  //
        0x3f, 0x80, 0,    0,                                                                    //
        0x44, 0x80, 0,    0, 0, 0, 0, 0, 0, 0, 0, 0, 0x44, 0xc0, 0, 0, 0, 0, 0, 0, 0, 0,        //
        0,    0,    0x40, 0, 0, 0,                                                              //
    };
    for (uint8_t count : {0, 1}) {
        std::vector<uint8_t> b = bytes;
        b[0] = count;
        ByteBuffer buffer = Buffer(b);
        const CameraPath path = CameraPath::Read(buffer);
        EXPECT_EQ(buffer.Position(), 57u);
        ASSERT_EQ(path.segments.size(), 1u);
        const PathSegment& s = path.segments[0];
        EXPECT_EQ(s.p0, (Vec3d{0, 0, 0}));
        EXPECT_EQ(s.p1, (Vec3d{512, 0, 0}));
        EXPECT_EQ(s.p2, (Vec3d{512, 0, 0}));  // the mirror of the second handle
        EXPECT_EQ(s.p3, (Vec3d{1024, 0, 0}));
        EXPECT_LT(s.length, 0);  // measured on first use only
        EXPECT_EQ(path.values, (std::vector<double>{1.0, 2.0}));
    }
    ByteBuffer cut = Buffer(std::vector<uint8_t>(bytes.begin(), bytes.end() - 4));
    EXPECT_ANY_THROW(CameraPath::Read(cut));
}

TEST(CameraPath, LaterSegmentsJoinSmoothly) {
    Writer w;
    w.U8(3).V(0, 0, 0).V(100, 0, 0).F(0).V(300, 0, 0).V(300, 0, 100).F(0).V(600, 0, 0).V(600, 50, 0).F(0);
    ByteBuffer b = Buffer(w.bytes);
    const CameraPath path = CameraPath::Read(b);
    ASSERT_EQ(path.segments.size(), 2u);
    EXPECT_EQ(path.segments[0].p2, (Vec3d{300, 0, -100}));
    EXPECT_EQ(path.segments[1].p0, (Vec3d{300, 0, 0}));
    EXPECT_EQ(path.segments[1].p1, (Vec3d{300, 0, 100}));
    EXPECT_EQ(path.segments[1].p2, (Vec3d{600, -50, 0}));
    EXPECT_EQ(path.segments[1].p3, (Vec3d{600, 0, 0}));
}

TEST(CameraPath, DistancesMapToParametersAlongTheArc) {
    const CameraPath path = Straight(3);
    EXPECT_NEAR(path.Length(), 600, 1e-9);
    // 300 units long: still the minimum of 20 entries.
    EXPECT_EQ(path.segments[0].table.size(), 20u);
    struct Case {
        double distance, param;
    } cases[] = {{-5, 0},    {0, 0},       {75, 0.25}, {150, 0.5}, {300, 1},
                 {450, 1.5}, {599.999, 2}, {600, 2},   {900, 2}};
    for (const Case& c : cases) {
        const double p = path.ParamAtDistance(c.distance);
        EXPECT_NEAR(p, c.param, 1e-4) << c.distance;
        EXPECT_NEAR(path.DistanceAtParam(p), std::clamp(c.distance, 0.0, 600.0), 0.1) << c.distance;
        EXPECT_NEAR(path.Evaluate(p).x, std::clamp(c.distance, 0.0, 600.0), 0.1) << c.distance;
    }
    // Past the end: the last point; on the last segment the last value.
    EXPECT_EQ(path.Evaluate(7).x, 600);
    EXPECT_DOUBLE_EQ(path.ValueAt(0.5), 0.5);
    EXPECT_DOUBLE_EQ(path.ValueAt(1.5), 2.0);
    EXPECT_DOUBLE_EQ(path.ValueAt(2.0), 2.0);
    // A long segment gets one entry every 20 units.
    Writer w;
    w.U8(2).Anchor(0, 0, 3000).Anchor(3000, 0, 3000);
    ByteBuffer b = Buffer(w.bytes);
    const CameraPath longPath = CameraPath::Read(b);
    longPath.Length();
    EXPECT_EQ(longPath.segments[0].table.size(), 150u);
}

// The table follows the segment's length up to its bound, so a path from
// the server's points costs a bounded table however far apart they lie.
TEST(CameraPath, TheArcTableIsBoundedWhateverTheSegmentsLength) {
    struct Case {
        const char* what;
        float step;  // between the two anchors, along x
        size_t entries;
    };
    const Case cases[] = {
        {"a short segment: the least table", 300, 20}, {"one entry every 20 units", 10010, 500},
        {"just short of the bound", 20450, 1022},      {"just past the bound", 20500, 1024},
        {"across the whole world", 8000000, 1024},
    };
    for (const Case& c : cases) {
        Writer w;
        w.U8(2).Anchor(0, 0, c.step).Anchor(c.step, 1, c.step);
        ByteBuffer b = Buffer(w.bytes);
        const CameraPath path = CameraPath::Read(b);
        EXPECT_NEAR(path.Length(), c.step, c.step * 1e-6) << c.what;
        EXPECT_EQ(path.segments[0].table.size(), c.entries) << c.what;
        // Half way along the straight line is half way through the segment.
        EXPECT_NEAR(path.ParamAtDistance(c.step / 2), 0.5, 1e-3) << c.what;
    }
}

TEST(CameraPath, APointOffTheWorldIsRefusedAsItIsRead) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float infinity = std::numeric_limits<float>::infinity();
    const float cases[] = {nan, infinity, -infinity, 3.0e7f, -3.0e7f, 1.0e38f};
    for (const float bad : cases) {
        for (int field = 0; field < 6; ++field) {
            Writer w;
            float v[6] = {0, 0, 0, 100, 0, 0};
            v[field] = bad;
            w.U8(2).V(v[0], v[1], v[2]).V(v[3], v[4], v[5]).F(0).Anchor(300, 1);
            ByteBuffer b = Buffer(w.bytes);
            EXPECT_THROW(CameraPath::Read(b), KelException) << bad << " in field " << field;
        }
    }
    // The edge of the range still reads.
    Writer w;
    w.U8(2).V(-16777216.0f, 0, 0).V(-16777216.0f, 0, 0).F(0);
    w.V(16777216.0f, 0, 0).V(16777216.0f, 0, 0).F(1);
    ByteBuffer b = Buffer(w.bytes);
    EXPECT_NO_THROW(CameraPath::Read(b));
}

TEST(CameraPath, ZeroLengthSegmentsAreNeverChosen) {
    CameraPath path;
    path.AppendSegment({5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {5, 5, 5});
    path.AppendValue(0);
    path.AppendValue(1);
    EXPECT_EQ(path.Length(), 0);
    EXPECT_EQ(path.segments[0].table, std::vector<double>(20, 0.0));
    EXPECT_EQ(path.ParamAtDistance(0), 1);
    EXPECT_EQ(path.Evaluate(path.ParamAtDistance(0)), (Vec3d{5, 5, 5}));
    EXPECT_EQ(CameraPath{}.Evaluate(0.5), (Vec3d{0, 0, 0}));
}

TEST(CameraPath, SubPathsTakeTheirSegmentsAndValues) {
    CameraPath path = Straight(5);  // 4 segments, values 0..4
    path.Length();
    const CameraPath one = path.SubPath(2, 3);
    ASSERT_EQ(one.segments.size(), 1u);
    EXPECT_EQ(one.segments[0].p0, path.segments[2].p0);
    EXPECT_EQ(one.segments[0].p3, path.segments[2].p3);
    EXPECT_EQ(one.values, (std::vector<double>{2, 3}));
    EXPECT_LT(one.segments[0].length, 0);

    const CameraPath swapped = path.SubPath(3, 1);
    ASSERT_EQ(swapped.segments.size(), 2u);
    EXPECT_EQ(swapped.values, (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(swapped.segments[1].p1, path.segments[2].p1);

    const CameraPath whole = path.SubPath(0, -1);
    EXPECT_EQ(whole.segments.size(), 4u);
    EXPECT_LT(whole.segments[3].length, 0);
    const CameraPath clamped = path.SubPath(-4, 99);
    EXPECT_EQ(clamped.segments.size(), 4u);
    EXPECT_EQ(clamped.values.front(), 0);
}

// Loads a path set of the given paths (each a Straight of `anchors`),
// delays and per-mode speeds.
ByteBuffer SetRecord(int mode, std::initializer_list<float> delays, float start = 1, float end = 1,
                     float duration = 0) {
    Writer w;
    w.U8(static_cast<uint8_t>(delays.size()));
    float x = 0;
    for (float d : delays) {
        w.U8(2).Anchor(x, 0).Anchor(x + 300, 1);
        w.F(d);
        x += 1000;
    }
    for (size_t i = 0; i < delays.size() && mode != 1; ++i) {
        w.F(start).F(end);
        if (mode == 2) w.F(duration);
    }
    return Buffer(w.bytes);
}

// Advances in ticks until the set finishes; the ticks it took.
int TicksToFinish(CameraPathSet& set, const Vec3d& maxSpeed, const Vec3d& accel, int limit = 10000) {
    for (int i = 1; i <= limit; ++i)
        if (!set.Advance(maxSpeed, accel, CameraPathSet::kTick)) return i;
    return -1;
}

// Mode 1 brakes when v / (2v / acc) passes what is left of the path: half
// the acceleration while moving, not a number at rest (so a stopped camera
// sets off). Here acc is 50 a second squared, one unit a tick per tick, so
// a moving camera brakes once fewer than 25 units are left.
TEST(CameraPathSet, ModeOneBrakesWithinHalfItsAccelerationOfTheEnd) {
    const Vec3d maxSpeed{6, 0, 8}, accel{30, 0, 40};  // |10| and |50|
    struct Case {
        const char* what;
        double distance, lastAdvance, advance;
    } cases[] = {
        {"from rest it sets off", 0, 0, 1},
        {"at rest near the end it still sets off", 290, 0, 1},
        {"below full speed far from the end it speeds up", 100, 4, 5},
        {"at full speed 40 units before the end it keeps its speed", 260, 10, 10},
        {"25.5 units before the end it still keeps it", 274.5, 10, 10},
        {"24.5 units before the end it brakes", 275.5, 10, 9},
        {"braking never goes below rest", 299, 0.5, 0},
    };
    for (const Case& c : cases) {
        CameraPathSet set(1);
        ByteBuffer b = SetRecord(1, {0});
        set.Load(b);
        set.distance = c.distance;
        set.lastAdvance = c.lastAdvance;
        ASSERT_TRUE(set.Advance(maxSpeed, accel, CameraPathSet::kTick)) << c.what;
        EXPECT_NEAR(set.lastAdvance, c.advance, 1e-9) << c.what;
        EXPECT_NEAR(set.distance, std::min(300.0, c.distance + c.advance), 1e-9) << c.what;
    }
    // A whole run at most 9.5 a tick: 1, 2 .. 9, 9.5 reach 54.5; 24 ticks at
    // 9.5 reach 282.5 (from 273, 27 units short, it did not brake); then
    // 8.5, 7.5 and 6.5 end it, the last cut at the end.
    CameraPathSet run(1);
    ByteBuffer again = SetRecord(1, {0});
    run.Load(again);
    int ticks = 0;
    double fastest = 0;
    while (run.distance < 300 && ticks < 1000) {
        run.Advance({9.5, 0, 0}, {50, 0, 0}, CameraPathSet::kTick);
        fastest = std::max(fastest, run.lastAdvance);
        ++ticks;
    }
    EXPECT_EQ(ticks, 37);
    EXPECT_NEAR(fastest, 9.5, 1e-9);
    EXPECT_NEAR(run.lastAdvance, 6.5, 1e-9);
    EXPECT_EQ(run.distance, 300);
}

TEST(CameraPathSet, InfiniteAccelerationJumpsToFullSpeed) {
    CameraPathSet set(1);
    ByteBuffer b = SetRecord(1, {0});
    set.Load(b);
    set.Advance({0, 30, 40}, {std::numeric_limits<double>::infinity(), 0, 0}, CameraPathSet::kTick);
    EXPECT_NEAR(set.lastAdvance, 50, 1e-9);
    EXPECT_NEAR(set.distance, 50, 1e-9);
}

TEST(CameraPathSet, ModeTwoWithADurationTakesThatLongWhateverTheLength) {
    for (float duration : {1.0f, 2.0f}) {
        CameraPathSet set(2);
        ByteBuffer b = SetRecord(2, {0}, 1, 1, duration);
        set.Load(b);
        const int ticks = TicksToFinish(set, {}, {});
        // 50 ticks a second, then one call that finds the path finished.
        EXPECT_EQ(ticks, static_cast<int>(duration * 50) + 1) << duration;
    }
}

TEST(CameraPathSet, ModeThreeStepsTheParameter) {
    CameraPathSet set(3);
    ByteBuffer b = SetRecord(3, {0}, 0.25f, 0.25f);
    set.Load(b);
    set.Advance({}, {}, CameraPathSet::kTick);
    EXPECT_NEAR(set.param, 0.25, 1e-9);
    EXPECT_NEAR(set.distance, 75, 0.1);
    EXPECT_NEAR(set.CurrentParam(), 0.25, 1e-3);
    EXPECT_EQ(TicksToFinish(set, {}, {}), 4);
    EXPECT_EQ(set.param, 1);
    EXPECT_EQ(set.distance, set.paths[0].Length());
}

TEST(CameraPathSet, DelaysHoldEachPathAtItsStart) {
    CameraPathSet set(2);
    ByteBuffer b = SetRecord(2, {0.5f, 0.3f}, 1, 1, 0.1f);
    set.Load(b);
    set.marks = {7, 9};
    // The first delay: 25 ticks at the start.
    // Delays are f32: the last tick of one may leak a hair of motion.
    for (int i = 0; i < 25; ++i) {
        ASSERT_TRUE(set.Advance({}, {}, CameraPathSet::kTick));
        EXPECT_LT(set.distance, 0.01) << i;
    }
    // The path itself (0.1 s), then the second delay at the second start.
    for (int i = 0; i < 5; ++i) set.Advance({}, {}, CameraPathSet::kTick);
    EXPECT_EQ(set.distance, 300);
    set.Advance({}, {}, CameraPathSet::kTick);
    EXPECT_EQ(set.index, 1);
    std::vector<int32_t> marks;
    EXPECT_EQ(set.TakeReachedMarks(marks), 0);
    EXPECT_EQ(marks, (std::vector<int32_t>{9}));
    EXPECT_TRUE(set.reachedMarks.empty());
    for (int i = 0; i < 14; ++i) {
        ASSERT_TRUE(set.Advance({}, {}, CameraPathSet::kTick));
        EXPECT_LT(set.distance, 0.01) << i;
    }
    EXPECT_EQ(TicksToFinish(set, {}, {}), 7);
    EXPECT_FALSE(set.Advance({}, {}, CameraPathSet::kTick));
    EXPECT_EQ(set.paths[1].Evaluate(set.CurrentParam()), (Vec3d{1300, 0, 0}));
}

TEST(CameraPathSet, AnAddedPathIsACopyMeasuredAfreshWithNoDelayAndNoMark) {
    CameraPath source = Straight(3);
    const double length = source.Length();
    ASSERT_GT(length, 0);
    ASSERT_FALSE(source.segments.front().table.empty()) << "the source was measured";
    CameraPathSet set(1);
    set.AddPath(source);
    set.AddPath(CameraPath{});
    EXPECT_TRUE(set.loaded);
    ASSERT_EQ(set.paths.size(), 2u);
    ASSERT_EQ(set.paths[0].segments.size(), source.segments.size());
    for (const PathSegment& segment : set.paths[0].segments) {
        EXPECT_TRUE(segment.table.empty());
        EXPECT_EQ(segment.length, -1.0);
    }
    EXPECT_EQ(set.paths[0].values, source.values);
    EXPECT_DOUBLE_EQ(set.paths[0].Length(), length);
    EXPECT_TRUE(set.paths[1].segments.empty()) << "an empty source still adds a path";
    EXPECT_EQ(set.delays, (std::vector<float>{0, 0}));
    EXPECT_EQ(set.marks, (std::vector<int32_t>{-1, -1}));
}

TEST(CameraPathSet, EmptySetsAndUnknownModesDoNothing) {
    CameraPathSet empty(1);
    EXPECT_FALSE(empty.Advance({10, 0, 0}, {10, 0, 0}, 1));
    EXPECT_EQ(empty.CurrentParam(), 0);
    CameraPathSet odd(0);
    odd.AddPath(Straight(2));
    EXPECT_FALSE(odd.Advance({10, 0, 0}, {10, 0, 0}, 1));
    EXPECT_EQ(odd.distance, 0);
    // Loading again drops what was there.
    CameraPathSet set(1);
    ByteBuffer b = SetRecord(1, {0, 0});
    set.Load(b);
    set.distance = 50;
    ByteBuffer none = Buffer({0});
    set.Load(none);
    EXPECT_TRUE(set.loaded);
    EXPECT_FALSE(set.HasPaths());
    EXPECT_EQ(set.distance, 0);
}

TEST(CameraPathControllers, KindsPickTheirModesAndFollowTheirPaths) {
    struct Case {
        int32_t kind, mode;
    } positions[] = {{2, 1}, {4, 2}, {6, 3}}, lookAts[] = {{2, 1}, {3, 2}, {4, 3}};
    for (const Case& c : positions) {
        auto p = std::dynamic_pointer_cast<PathSetPositionController>(MakePositionController(c.kind));
        ASSERT_TRUE(p) << c.kind;
        EXPECT_EQ(p->set.mode, c.mode);
        EXPECT_FALSE(p->IsActive());
        Vec3d out{1, 1, 1};
        p->GetPosition(out);
        EXPECT_EQ(out, (Vec3d{0, 0, 0}));
        ByteBuffer b = SetRecord(c.mode, {0}, 1, 1, 1);
        p->Load(b, nullptr);
        EXPECT_TRUE(p->IsActive());
        p->Update({10, 0, 0}, {std::numeric_limits<double>::infinity(), 0, 0}, 0.1);
        p->GetPosition(out);
        EXPECT_GT(out.x, 0) << c.kind;
    }
    for (const Case& c : lookAts) {
        auto l = std::dynamic_pointer_cast<PathSetLookAtController>(MakeLookAtController(c.kind));
        ASSERT_TRUE(l) << c.kind;
        EXPECT_EQ(l->set.mode, c.mode);
        EXPECT_TRUE(l->IsPathDriven());
    }

    // The look-at's roll is the current path's value; a kind-5 follows it.
    auto lookAt = std::dynamic_pointer_cast<PathSetLookAtController>(MakeLookAtController(3));
    ByteBuffer b = SetRecord(2, {0}, 1, 1, 1);
    lookAt->Load(b, nullptr);
    for (int i = 0; i < 25; ++i) lookAt->Update({}, {}, CameraPathSet::kTick);
    EXPECT_NEAR(lookAt->GetCurrent().x, 150, 0.5);
    // One segment: its last anchor's value already.
    EXPECT_EQ(lookAt->GetPathValue(), 1);

    auto follower = std::dynamic_pointer_cast<PathPositionController>(MakePositionController(5));
    ASSERT_TRUE(follower);
    Writer w;
    w.U8(3)
        .V(0, 100, 0)
        .V(0, 100, 100)
        .F(4)
        .V(0, 100, 300)
        .V(0, 100, 400)
        .F(8)
        .V(0, 100, 600)
        .V(0, 100, 700)
        .F(12);
    ByteBuffer own = Buffer(w.bytes);
    follower->Load(own, nullptr);
    EXPECT_TRUE(follower->IsActive());
    Vec3d out{7, 7, 7};
    follower->GetPosition(out);
    EXPECT_EQ(out, (Vec3d{7, 7, 7}));  // no master: left as it was
    EXPECT_EQ(follower->PositionRef(), (Vec3d{0, 0, 0}));
    EXPECT_EQ(follower->GetPathValue(), 0);
    follower->master = lookAt;
    follower->GetPosition(out);
    EXPECT_NEAR(out.z, 150, 0.5);
    EXPECT_NEAR(follower->GetPathValue(), 6, 1e-2);
}

TEST(CameraPathControllers, TheCameraFliesItsPathKinds) {
    FrameClock::Instance().currentMs = 10000;
    CameraSystem system;
    Camera& camera = system.camera;
    camera.SetPositionController(4, true);
    camera.SetLookAtController(3, true);
    ByteBuffer eye = SetRecord(2, {0}, 1, 1, 1);
    ByteBuffer look = SetRecord(2, {0}, 1, 1, 1);
    camera.position->Load(eye, nullptr);
    camera.lookAt->Load(look, nullptr);
    ASSERT_TRUE(camera.ControllersReady());
    for (int i = 0; i < 25; ++i) camera.Update(nullptr, 720, 1280, 0.02f);
    Vec3d at{};
    ASSERT_TRUE(camera.GetLookAtPoint(at));
    EXPECT_NEAR(at.x, 150, 0.5) << "half of a one-second path";
    for (int i = 0; i < 30; ++i) camera.Update(nullptr, 720, 1280, 0.02f);
    camera.GetLookAtPoint(at);
    EXPECT_NEAR(at.x, 300, 1e-6) << "and it stays at the end";
}

TEST(ScriptCameraPaths, OnlySlotsZeroAndOneKeepWhatIsPutThere) {
    ScriptCameraPaths paths;
    paths.Slot(1).AppendValue(3);
    EXPECT_EQ(paths.Slot(1).values.size(), 1u);
    EXPECT_TRUE(paths.Slot(0).values.empty());
    paths.Slot(2).AppendValue(3);
    EXPECT_TRUE(paths.Slot(-1).values.empty());
    EXPECT_EQ(&paths.Slot(2), &paths.Slot(7));
}

}  // namespace
}  // namespace kel
