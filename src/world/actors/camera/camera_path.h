// Camera flights: chains of cubic Bezier segments through anchors that each
// carry one value (a roll, for the look-at), measured by arc length, and the
// set of paths a path-driven controller plays one after another.
#pragma once

#include <cstdint>
#include <vector>

#include "world/actors/camera/camera_math.h"

namespace kel {

class ByteBuffer;

// Main thread only. The arc-length table is filled lazily on first use,
// which is why it stays writable behind a const path.
struct PathSegment {
    static constexpr int kMaxTableEntries = 1024;

    Vec3d p0{}, p1{}, p2{}, p3{};
    mutable std::vector<double> table;
    mutable double length = -1.0;  // -1: not measured yet

    Vec3d PointAt(double t) const;
    void Measure() const;
};

class CameraPath {
public:
    // Anchors and handles lie within this many units of the origin on each
    // axis: the world is 0x7FFFFF units wide.
    static constexpr double kMaxCoordinate = 16777216.0;

    // Reads the anchor count and at least two anchors; throws when the
    // buffer ends inside them or a point lies off the world.
    static CameraPath Read(ByteBuffer& buffer);

    void AppendSegment(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3);
    void AppendValue(double v) { values.push_back(v); }

    double Length() const;
    // Segment index plus the position inside it.
    double ParamAtDistance(double distance) const;
    Vec3d Evaluate(double param) const;
    double ValueAt(double param) const;
    // The arc length up to a parameter, from the segments' tables.
    double DistanceAtParam(double param) const;
    // last -1 means to the end; the two swap when last < first.
    CameraPath SubPath(int32_t first, int32_t last) const;

    std::vector<PathSegment> segments;
    std::vector<double> values;
};

// What a path-driven controller plays: its paths in order, each after its
// delay, by one of three speed modes.
class CameraPathSet {
public:
    static constexpr double kTick = 1.0 / 50.0;

    explicit CameraPathSet(int32_t mode) : mode(mode) {}

    // Drops what was there first; throws when the buffer ends early.
    void Load(ByteBuffer& buffer);
    // A copy of a path played by the game camera, not yet measured: no
    // delay, no mark.
    void AddPath(const CameraPath& source);
    // False once the last path has finished, or for a mode outside 1..3.
    bool Advance(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed);
    int32_t TakeReachedMarks(std::vector<int32_t>& out);

    bool HasPaths() const { return !paths.empty(); }
    const CameraPath* Current() const;
    // The parameter at the distance travelled on the current path.
    double CurrentParam() const;

    bool loaded = false;
    int32_t index = 0;
    std::vector<CameraPath> paths;
    std::vector<float> delays;
    std::vector<int32_t> marks;
    std::vector<int32_t> reachedMarks;
    double distance = 0;
    double param = 0;
    double lastAdvance = 0;
    const int32_t mode;
    std::vector<double> startSpeeds, endSpeeds, durations;

private:
    // Waits the current path's delay out of elapsed; true while it holds.
    bool WaitDelay(double& elapsed);
    void Step(double seconds, double pathLength, const Vec3d& maxSpeed, const Vec3d& acceleration);
};

// The two paths scripts build point by point; any other index is one
// shared path that stays empty. A path's first point waits until the second
// comes, as one point makes no segment.
class ScriptCameraPaths {
public:
    // Points a script may add to one path until it sets its own capacity.
    static constexpr int32_t kLimit = 256;

    CameraPath& Slot(int32_t index);
    // Adds the next point of path `index` (0 or 1; others are ignored), with
    // its handle and its value; `point` must be below the path's capacity.
    void AddPoint(int32_t index, int32_t point, const Vec3d& position, const Vec3d& handle, double value);
    bool HasPendingPoint(int32_t index) const { return (index == 0 || index == 1) && pending[index].set; }
    // 0 for a path other than 0 and 1.
    int32_t Capacity(int32_t index) const { return index == 0 || index == 1 ? capacity[index] : 0; }
    // Empties path `index` (its points and a waiting first point) and gives
    // it a new capacity.
    void Reset(int32_t index, int32_t newCapacity);

private:
    struct PendingPoint {
        bool set = false;
        Vec3d handle{}, position{};
        double value = 0;
    };
    CameraPath slots[2];
    PendingPoint pending[2];
    int32_t capacity[2] = {kLimit, kLimit};
    CameraPath empty;
};

}  // namespace kel
