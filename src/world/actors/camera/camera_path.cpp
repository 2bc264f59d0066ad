/*
 * Turns anchors and handles into chains of cubic Bezier curves and plays them back over time. A
 * place on a path is either a distance travelled or a parameter, whose whole part is the segment
 * and whose fraction is the curve's t. Each segment's table of chord lengths, built on first use,
 * converts between the two. A path set steps through its paths in ticks, spending each path's
 * delay first, and keeps distance as the state that the position is read from. Script paths are
 * built one point at a time in two slots.
 */
#include "world/actors/camera/camera_path.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/text/byte_buffer.h"

namespace kel {

namespace {

// A point off the world, or no number at all, makes no flight: refused where
// it is read, as the buffer ending early is.
Vec3d ReadPoint(ByteBuffer& b) {
    Vec3d v{};
    v.x = b.ReadFloat();
    v.y = b.ReadFloat();
    v.z = b.ReadFloat();
    // The test is negated because a NaN fails every comparison: asking for a value above the limit
    // would let it through.
    for (const double c : {v.x, v.y, v.z})
        if (!(std::fabs(c) <= CameraPath::kMaxCoordinate))
            KEL_THROW("camera path point (%g, %g, %g) lies off the world", v.x, v.y, v.z);
    return v;
}

// Reflects p through centre: a p of 7 about 10 gives 13. Control points on both sides of a joint
// placed this way share one tangent.
Vec3d Mirror(const Vec3d& centre, const Vec3d& p) {
    return centre * 2.0 - p;
}

double Clamp01(double v) {
    return std::clamp(v, 0.0, 1.0);
}

}  // namespace

// The Bezier curve in power form: t = 0 gives p0 and t = 1 gives p3. t is not clamped, so values
// outside 0..1 extrapolate.
Vec3d PathSegment::PointAt(double t) const {
    const Vec3d c = (p1 - p0) * 3.0;
    const Vec3d b = (p2 - p1) * 3.0 - c;
    const Vec3d a = p3 - p0 - c - b;
    return a * (t * t * t) + b * (t * t) + c * t + p0;
}

// Works in two passes: 20 coarse chords estimate the length and so choose the table's size, then
// table[i] gets the chord from t = i/n to (i+1)/n. The length is the sum of these chords, so it
// agrees with the table that the conversions walk.
void PathSegment::Measure() const {
    double coarse = 0;
    Vec3d last = PointAt(0);
    for (int i = 1; i <= 20; ++i) {
        const Vec3d p = PointAt(i * 0.05);
        coarse += Length(p - last);
        last = p;
    }
    // One entry every 20 units keeps long segments as exact as short ones,
    // up to 1,024 entries (40 tiles); past that an entry spans more. The
    // length comes from the server's points: no count follows it unchecked.
    const double wanted = 0.05 * coarse;
    // The limit is tested before the cast, as a double too large for an int has no defined
    // conversion. A coarse length of 1010 gives 50 entries, and one of 300 gives the minimum of
    // 20.
    const int n = wanted >= kMaxTableEntries ? kMaxTableEntries : wanted > 20 ? static_cast<int>(wanted) : 20;
    table.assign(n, 0.0);
    length = 0;
    last = PointAt(0);
    for (int i = 0; i < n; ++i) {
        const Vec3d p = PointAt(static_cast<double>(i + 1) / n);
        table[i] = Length(p - last);
        length += table[i];
        last = p;
    }
}

// n anchors make n - 1 segments and n values. A handle is stored as the outgoing control point of
// its anchor, and its mirror ends the segment before: anchor 10 with handle 12 gives an incoming
// p2 of 8 and, mirrored back, a next p1 of 12.
CameraPath CameraPath::Read(ByteBuffer& buffer) {
    const int32_t n = buffer.ReadSmart();
    // The first two anchors are always there, whatever the count says.
    const int32_t anchors = std::max(2, n);
    CameraPath path;
    Vec3d previousAnchor{}, previousHandle{};
    for (int32_t i = 0; i < anchors; ++i) {
        const Vec3d anchor = ReadPoint(buffer);
        const Vec3d handle = ReadPoint(buffer);
        path.values.push_back(buffer.ReadFloat());
        if (i == 1) {
            path.AppendSegment(previousAnchor, previousHandle, Mirror(anchor, handle), anchor);
        } else if (i > 1) {
            const PathSegment& p = path.segments.back();
            path.AppendSegment(p.p3, Mirror(p.p3, p.p2), Mirror(anchor, handle), anchor);
        }
        previousAnchor = anchor;
        previousHandle = handle;
    }
    return path;
}

void CameraPath::AppendSegment(const Vec3d& p0, const Vec3d& p1, const Vec3d& p2, const Vec3d& p3) {
    // All four points are copied into s before the vector grows. Read passes a reference to the
    // last segment's p3, which push_back may invalidate.
    PathSegment s;
    s.p0 = p0;
    s.p1 = p1;
    s.p2 = p2;
    s.p3 = p3;
    segments.push_back(std::move(s));
}

double CameraPath::Length() const {
    double total = 0;
    for (const PathSegment& s : segments) {
        // A negative length marks a segment as not yet measured. Each method that uses length or
        // table makes this test first.
        if (s.length < 0) s.Measure();
        total += s.length;
    }
    return total;
}

// The inverse of DistanceAtParam. With a first segment 100 long and a second of 20 entries of 5, a
// distance of 112 is 12 inside: two entries make 10, the rest is 0.4 of the third, and the result
// is 1 + 2.4 / 20 = 1.12. At or past the end it gives the segment count.
double CameraPath::ParamAtDistance(double x) const {
    double before = 0;
    for (size_t k = 0; k < segments.size(); ++k) {
        const PathSegment& s = segments[k];
        if (s.length < 0) s.Measure();
        const double after = before + s.length;
        if (x < after) {
            const double inside = x - before;
            if (inside <= 0) return static_cast<double>(k);
            if (inside >= s.length) return static_cast<double>(k + 1);
            const size_t n = s.table.size();
            double sum = 0;
            size_t j = 0;
            for (; j < n; ++j) {
                if (sum <= inside && sum + s.table[j] > inside) break;
                // The last entry is never added, so if rounding lets no entry match, sum is still
                // the start of the last one, which is then used.
                if (j + 1 < n) sum += s.table[j];
            }
            if (j == n) j = n - 1;
            const double within = s.table[j] > 0 ? (inside - sum) / s.table[j] : 0;
            return static_cast<double>(k) + (static_cast<double>(j) + within) / static_cast<double>(n);
        }
        before = after;
    }
    return static_cast<double>(segments.size());
}

// The cast truncates towards zero, so -0.5 also lands in segment 0. Parameters below zero
// extrapolate the first curve, while those at or past the segment count stay at the path's end.
Vec3d CameraPath::Evaluate(double param) const {
    if (segments.empty()) return {};
    const auto k = static_cast<int64_t>(param);
    if (k >= 0 && k < static_cast<int64_t>(segments.size())) return segments[k].PointAt(param - k);
    if (k < 0) return segments.front().PointAt(param);
    return segments.back().PointAt(1);
}

// Blends linearly between neighbouring anchors' values on all but the last segment, which gives
// the last value throughout: values 1, 3, 5 over two segments give 2 at 0.5 and 5 at 1.5.
double CameraPath::ValueAt(double param) const {
    if (values.empty()) return 0;
    const auto k = static_cast<int64_t>(param);
    if (k >= 0 && k < static_cast<int64_t>(segments.size()) - 1 &&
        k + 1 < static_cast<int64_t>(values.size()))
        return values[k] + (param - k) * (values[k + 1] - values[k]);
    if (k < 0) return values.front();
    return values.back();
}

double CameraPath::DistanceAtParam(double param) const {
    const auto k = static_cast<int64_t>(param);
    // Has to precede the loop, which indexes the segments up to k. A negative k skips the loop and
    // gives 0.
    if (k >= static_cast<int64_t>(segments.size())) return Length();
    double total = 0;
    for (int64_t i = 0; i < k; ++i) {
        if (segments[i].length < 0) segments[i].Measure();
        total += segments[i].length;
    }
    if (k < 0) return 0;
    const PathSegment& s = segments[k];
    if (s.length < 0) s.Measure();
    const double t = param - static_cast<double>(k);
    if (t >= 1) return total + s.length;
    if (t <= 0) return total;
    // t lies strictly between 0 and 1 here, so j is a valid entry. For 1.12 in the example above,
    // at is 2.4: two whole entries and 0.4 of the third.
    const double at = t * static_cast<double>(s.table.size());
    const auto j = static_cast<size_t>(at);
    for (size_t i = 0; i < j; ++i) total += s.table[i];
    return total + (at - static_cast<double>(j)) * s.table[j];
}

// first and last count anchors, in either order, and -1 as last means the end. From a path of four
// segments, (1, 3) takes segments 1 and 2 with values 1, 2 and 3. Equal bounds still yield one
// segment.
CameraPath CameraPath::SubPath(int32_t first, int32_t last) const {
    const auto count = static_cast<int32_t>(segments.size());
    if (last == -1) last = count;
    if (last < first) std::swap(first, last);
    CameraPath out;
    // Empty paths have to leave here: the clamp below would get an upper bound of -1, under its
    // lower one.
    if ((first == 0 && last == count) || count <= 1) {
        out.values = values;
        for (const PathSegment& s : segments) out.AppendSegment(s.p0, s.p1, s.p2, s.p3);
        return out;
    }
    const int32_t d = std::clamp(first, 0, count - 1);
    const int32_t g = std::clamp(last, 0, count);
    const auto value = [this](int32_t i) {
        return i < static_cast<int32_t>(values.size()) ? values[i] : 0.0;
    };
    const PathSegment& s = segments[d];
    out.AppendSegment(s.p0, s.p1, s.p2, s.p3);
    out.values = {value(d), value(d + 1)};
    for (int32_t j = d + 1; j < g; ++j) {
        const PathSegment& p = out.segments.back();
        const Vec3d p3 = p.p3, p2 = p.p2;
        out.AppendSegment(p3, Mirror(p3, p2), segments[j].p2, segments[j].p3);
        out.values.push_back(value(j + 1));
    }
    return out;
}

// mode has to be set before this call, as it decides what is read. The speeds follow in a block
// after all paths and delays, and only mode 2 has a duration in the buffer. loaded stays false
// until the end, so a read that throws leaves the set inactive.
void CameraPathSet::Load(ByteBuffer& buffer) {
    paths.clear();
    delays.clear();
    marks.clear();
    reachedMarks.clear();
    startSpeeds.clear();
    endSpeeds.clear();
    durations.clear();
    index = 0;
    distance = param = lastAdvance = 0;
    loaded = false;
    const int32_t count = buffer.ReadU8();
    for (int32_t i = 0; i < count; ++i) {
        paths.push_back(CameraPath::Read(buffer));
        delays.push_back(buffer.ReadFloat());
    }
    if (mode == 2 || mode == 3) {
        for (int32_t i = 0; i < count; ++i) {
            startSpeeds.push_back(buffer.ReadFloat());
            endSpeeds.push_back(buffer.ReadFloat());
            durations.push_back(mode == 2 ? buffer.ReadFloat() : 0.0f);
        }
    }
    loaded = true;
}

void CameraPathSet::AddPath(const CameraPath& source) {
    CameraPath& path = paths.emplace_back(source);
    // The copy measures itself again on first use.
    for (PathSegment& segment : path.segments) {
        segment.table.clear();
        segment.length = -1.0;
    }
    delays.push_back(0);
    // Load fills no marks, so earlier paths are padded with -1 to make the new mark land at its
    // own path's index.
    marks.resize(paths.size() - 1, -1);
    marks.push_back(-1);
    startSpeeds.resize(paths.size(), 0);
    endSpeeds.resize(paths.size(), 0);
    durations.resize(paths.size(), 0);
    loaded = true;
}

const CameraPath* CameraPathSet::Current() const {
    if (index < 0 || index >= static_cast<int32_t>(paths.size())) return nullptr;
    return &paths[index];
}

// Derived from distance rather than from param, which only mode 3 advances.
double CameraPathSet::CurrentParam() const {
    const CameraPath* p = Current();
    return p ? p->ParamAtDistance(distance) : 0;
}

// Appends to out and empties the list, so a mark is handed over once. The result is 0 whatever was
// added.
int32_t CameraPathSet::TakeReachedMarks(std::vector<int32_t>& out) {
    out.insert(out.end(), reachedMarks.begin(), reachedMarks.end());
    reachedMarks.clear();
    return 0;
}

// Takes the delay out of elapsed and returns true while the path still waits. A delay of 30
// against 50 elapsed leaves 20 to move with; an equal delay uses up the whole call.
bool CameraPathSet::WaitDelay(double& elapsed) {
    float& delay = delays[index];
    if (delay <= 0) return false;
    if (elapsed <= delay) {
        delay -= static_cast<float>(elapsed);
        return true;
    }
    elapsed -= delay;
    delay = 0;
    return false;
}

// Returns false when there is nothing to play or the last path has ended. index then stays on that
// path, so the position holds at its end.
bool CameraPathSet::Advance(const Vec3d& maxSpeed, const Vec3d& acceleration, double elapsed) {
    if (mode < 1 || mode > 3 || paths.empty() || !Current()) return false;
    if (WaitDelay(elapsed)) return true;
    while (elapsed > 0) {
        const double length = paths[index].Length();
        // A path of zero length is passed over here, before Step could divide by its length.
        if (distance >= length) {
            if (index + 1 >= static_cast<int32_t>(paths.size())) return false;
            ++index;
            distance = param = lastAdvance = 0;
            // index has already moved on, so this is the mark of the path being entered; the first
            // path is not reported. A path without a mark reports -1.
            if (index < static_cast<int32_t>(marks.size())) reachedMarks.push_back(marks[index]);
            float& delay = delays[index];
            if (elapsed < delay) {
                delay -= static_cast<float>(elapsed);
                return true;
            }
            elapsed -= delay;
            delay = 0;
            continue;
        }
        // The last step may be shorter than a tick: 2.5 ticks run as 1, 1 and 0.5, after which
        // elapsed drops below zero and ends the loop.
        Step(std::min(elapsed, kTick), length, maxSpeed, acceleration);
        // The overshoot is dropped, not carried into the next path.
        if (distance > length) distance = length;
        elapsed -= kTick;
    }
    return true;
}

void CameraPathSet::Step(double s, double length, const Vec3d& maxSpeed, const Vec3d& acceleration) {
    const auto speed = [](const std::vector<double>& v, int32_t i) {
        return i < static_cast<int32_t>(v.size()) ? v[i] : 0.0;
    };
    double advance = 0;
    if (mode == 1) {
        const double vmax = Length(maxSpeed), acc = Length(acceleration);
        // In mode 1 lastAdvance carries the speed from step to step. Advance zeroes it on entering
        // a path, so each path starts from rest.
        double v = lastAdvance;
        // The braking test v / (2v / acc) is acc / 2 for a moving camera: it
        // brakes within half its acceleration of the path's end. At rest the
        // test is not a number, so a stopped camera always sets off.
        if (acceleration.x > std::numeric_limits<float>::max()) {
            // An x acceleration beyond float's range skips the ramp and gives full speed at once.
            v = vmax;
        } else if (v / (2 * v / acc) > length - distance) {
            v = std::max(0.0, v - s * acc);
        } else if (v < vmax) {
            v = std::min(vmax, v + s * acc);
        }
        distance += v;
        advance = v;
    } else if (mode == 2) {
        const double f = Clamp01(distance / length);
        const double start = speed(startSpeeds, index);
        double v = start + f * (speed(endSpeeds, index) - start);
        const double duration = speed(durations, index);
        // With a duration the speeds become multiples of the average pace: length 600, duration
        // 200 and both speeds 1 give 3 a time unit, which ends on time.
        if (duration != 0) v = v * length / duration;
        advance = v * s;
        distance += advance;
    } else {
        const CameraPath& path = paths[index];
        const auto n = static_cast<double>(path.segments.size());
        const double f = n > 0 ? Clamp01(param / n) : 1;
        const double start = speed(startSpeeds, index);
        // Mode 3 speeds are segments per tick, so a segment's length does not change its playing
        // time: 0.02 at both ends takes 50 ticks for each one.
        advance = (start + f * (speed(endSpeeds, index) - start)) * s / kTick;
        param += advance;
        if (param > n) {
            param = n;
            // Sets distance to the full length so that Advance, which tests only distance, sees
            // the end.
            distance = length;
        } else {
            distance = path.DistanceAtParam(param);
        }
    }
    lastAdvance = advance;
}

CameraPath& ScriptCameraPaths::Slot(int32_t index) {
    if (index == 0 || index == 1) return slots[index];
    // Other indices share one scratch path, cleared on each such call so that nothing written
    // through an earlier reference remains.
    empty = CameraPath{};
    return empty;
}

void ScriptCameraPaths::Reset(int32_t index, int32_t newCapacity) {
    if (index != 0 && index != 1) return;
    slots[index] = CameraPath{};
    pending[index] = PendingPoint{};
    capacity[index] = newCapacity;
}

// The first call only stores its point, the second makes the first segment, and later ones append.
// point is merely checked against the capacity set by Reset: the order of calls, not its number,
// decides where it goes.
void ScriptCameraPaths::AddPoint(int32_t index, int32_t point, const Vec3d& position, const Vec3d& handle,
                                 double value) {
    if ((index != 0 && index != 1) || point < 0 || point >= capacity[index]) return;
    CameraPath& path = slots[index];
    PendingPoint& first = pending[index];
    if (!path.segments.empty()) {
        // The new segment leaves the last one's end along the mirror of its
        // incoming handle, so the two join smoothly.
        const PathSegment& last = path.segments.back();
        const Vec3d end = last.p3;
        path.AppendSegment(end, end * 2.0 - last.p2, position * 2.0 - handle, position);
        path.AppendValue(value);
        return;
    }
    if (first.set) {
        CameraPath made;
        made.AppendSegment(first.handle, first.position, position, handle);
        made.values = {first.value, value};
        path = std::move(made);
        first = PendingPoint{};
        return;
    }
    // The first call's value is not kept: the path starts at 1.
    first.set = true;
    first.handle = handle;
    first.position = position;
    first.value = 1.0;
}

}  // namespace kel
