// The game view's scene pick (the ray against each object's box, then the
// triangles of those it meets) against a bare ray-box test over the same
// boxes, both over the default world's village: its scenery objects where
// the map places them and the NPCs' guard figure beside them, seen from the
// game camera's height. The pick's figure is the ratio bare / pick; the
// triangle test of every object is there to show what the boxes save. With
// a tolerance, the pick is set against the probes of every missed object
// run serially.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/math/matrix4.h"
#include "core/text/byte_buffer.h"
#include "gamedata/game_data_source.h"
#include "model/model.h"
#include "ui/game_view_entries.h"

namespace kel {
namespace {

// Scene() decodes groups from the archive with this id and skips the others; a group's id then
// becomes the model's key in PickScene::models.
constexpr uint32_t kModelArchive = 47;
// Both the width and the height of the view in pixels. ViewProjection relies on the view being
// square: it puts the same scale on x and y, with no aspect term.
constexpr int32_t kView = 720;

// candidates and boxes run in parallel: boxes[i] is the world box of candidates[i], so an index
// found by the bare test and one found by the pick name the same entry. The models sit behind
// unique_ptr, so each keeps its address when the scene is moved.
struct PickScene {
    std::map<uint32_t, std::unique_ptr<Model>> models;
    std::vector<PickCandidate> candidates;
    std::vector<BoundingBox> boxes;  // world boxes of the candidates
    Matrix4 viewProjection;
    Matrix4 inverse;
};

// The offset goes in row 3 because points are row vectors. Scene() reads it back from At(3, 0) and
// At(3, 2) to find the middle of the village, so the two must agree on the layout.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4::Identity;
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

// With row vectors the left matrix is applied first: Multiply(view, p) takes a point through the
// view and then through the projection. Swapping the arguments gives a different transform.
Matrix4 Multiply(const Matrix4& a, const Matrix4& b) {
    Matrix4 r = Matrix4::Zero;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0;
            for (int k = 0; k < 4; ++k) s += a.At(i, k) * b.At(k, j);
            r.At(i, j) = s;
        }
    return r;
}

// Row vectors: point × view × projection. The eye looks down at the
// village from the south-west, about as the game camera does.
Matrix4 ViewProjection(const float eye[3], const float at[3]) {
    // The unit vector from the eye to the target. The two must differ, or the division below is by
    // zero.
    float f[3] = {at[0] - eye[0], at[1] - eye[1], at[2] - eye[2]};
    const float fl = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    for (float& v : f) v /= fl;
    const float up[3] = {0, 1, 0};
    // The view's right-hand axis, forward × up. It has no length when the eye looks straight up or
    // down, so the target may not lie directly above or below the eye; Scene() keeps them apart in
    // x and z.
    float s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    const float sl = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (float& v : s) v /= sl;
    // s and f are already of unit length and at right angles, so their cross product needs no
    // normalising.
    const float u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    Matrix4 view = Matrix4::Identity;
    // The axes fill columns, so that a row vector's product with column i is its distance along
    // that axis. Forward is negated: what lies ahead of the eye has a negative view z, which the
    // -1 in the projection turns into a positive w.
    for (int i = 0; i < 3; ++i) {
        view.At(i, 0) = s[i];
        view.At(i, 1) = u[i];
        view.At(i, 2) = -f[i];
    }
    // Moves the eye to the origin. The third term has the opposite sign because its column holds
    // -f.
    view.At(3, 0) = -(s[0] * eye[0] + s[1] * eye[1] + s[2] * eye[2]);
    view.At(3, 1) = -(u[0] * eye[0] + u[1] * eye[1] + u[2] * eye[2]);
    view.At(3, 2) = f[0] * eye[0] + f[1] * eye[1] + f[2] * eye[2];
    // Near and far planes, and the cotangent of half of a one-radian field of view, about 1.83.
    const float n = 50.0f, fr = 98304.0f, t = 1.0f / std::tan(0.5f * 1.0f);
    Matrix4 p = Matrix4::Zero;
    p.At(0, 0) = t;
    p.At(1, 1) = t;
    // Maps depth to -1 at the near plane and 1 at the far one. At view z = -50 the clip z comes to
    // -50 and w to 50, giving -1. The bare ray test unprojects at just these two depths, so they
    // have to change together.
    p.At(2, 2) = -(fr + n) / (fr - n);
    p.At(2, 3) = -1.0f;
    p.At(3, 2) = -2.0f * fr * n / (fr - n);
    return Multiply(view, p);
}

// Built on the first call and shared by the benchmarks after that. They call it ahead of their
// timed loops, so that loading and decoding stay out of the figures.
PickScene& Scene() {
    static PickScene scene = [] {
        PickScene s;
        for (const kx9peer::SourceArchive& archive : gamedata::DefaultGameData()) {
            if (archive.id != kModelArchive) continue;
            for (const kx9peer::SourceGroup& group : archive.groups) {
                if (group.files.count(0) == 0) continue;
                const auto& bytes = group.files.at(0);
                ByteBuffer buffer(bytes.size());
                std::memcpy(buffer.Data(), bytes.data(), bytes.size());
                auto model = std::make_unique<Model>();
                // A model that fails to decode or has no meshes is left out of the map; the lookup
                // by id further down then passes over it, and the candidate count drops.
                if (!model->LoadFromData(buffer) || model->meshes.Empty()) continue;
                // As the scene readies a model: its bounds and the packed
                // positions the pick projects; a decoded one has neither.
                model->ComputeBounds();
                model->QuantisePositions();
                s.models[group.id] = std::move(model);
            }
        }
        // The default scenery definitions' models (oak tree, house, rock, fence).
        const std::map<int32_t, std::vector<uint32_t>> sceneryModels = {
            {1, {3000, 3001}}, {4, {3010}}, {5, {3020}}, {6, {3030}}};
        std::vector<std::pair<std::vector<uint32_t>, Matrix4>> placed;
        std::ifstream in(std::string(kel::gamedata::kDefaultDataDir) + "/maps/scenery/50_50.txt");
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream words(line);
            std::string word;
            int32_t id = 0, level = 0, x = 0, z = 0;
            // Takes lines of the form "object id level x z" and passes over anything else, blank
            // or short lines included. The level is read to reach x and z but not used: everything
            // stands at height 0.
            if (!(words >> word) || word != "object" || !(words >> id >> level >> x >> z)) continue;
            const auto found = sceneryModels.find(id);
            if (found == sceneryModels.end()) continue;
            // Tile to world units: 64 tiles to a map square, 512 units to a tile, and 256 more to
            // reach the tile's middle. For x = 34 that is (3200 + 34) * 512 + 256 = 1656064.
            placed.push_back({found->second, Translation(static_cast<float>((50 * 64 + x) * 512 + 256), 0.0f,
                                                         static_cast<float>((50 * 64 + z) * 512 + 256))});
        }
        // The actors: the guard figure on the tiles in front of the houses.
        for (int i = 0; i < 6; ++i)
            placed.push_back({{2000, 2001, 2002},
                              Translation(static_cast<float>((50 * 64 + 34 + i) * 512 + 256), 0.0f,
                                          static_cast<float>((50 * 64 + 36) * 512 + 256))});
        // Each model of a placed thing becomes a candidate of its own under the shared matrix, so
        // a guard figure of three models can add three hits at one point. The counters therefore
        // count models, not whole objects.
        for (const auto& [ids, matrix] : placed)
            for (uint32_t modelId : ids) {
                const auto m = s.models.find(modelId);
                if (m == s.models.end()) continue;
                PickCandidate c;
                c.modelMatrix = matrix;
                c.meshes = PickMeshesOf(*m->second);
                // This is handed just the model's own bounds, so the placement must already be in
                // modelMatrix.
                c.SetWorldBox(m->second->bounds);
                // Copied before the candidate is moved from on the next line.
                s.boxes.push_back(c.worldBox);
                s.candidates.push_back(std::move(c));
            }
        // Looking at the middle of what was placed.
        float at[3] = {0.0f, 0.0f, 0.0f};
        // The mean of the placements in x and z, with y left at 0. The six actors are always in
        // the list, so the count is never zero.
        for (const auto& entry : placed) {
            at[0] += entry.second.At(3, 0) / static_cast<float>(placed.size());
            at[2] += entry.second.At(3, 2) / static_cast<float>(placed.size());
        }
        const float eye[3] = {at[0] - 3000.0f, 4000.0f, at[2] - 4000.0f};
        s.viewProjection = ViewProjection(eye, at);
        // Matrix4Invert works in place, so it is given a copy; the pick still needs the forward
        // matrix.
        s.inverse = s.viewProjection;
        Matrix4Invert(s.inverse);
        return s;
    }();
    return scene;
}

// A grid of pointer positions over the view.
std::vector<std::pair<int32_t, int32_t>> Points() {
    // Six steps each way (60, 180, ... 660) make 36 points. One benchmark iteration covers them
    // all, so the times and hit counts are per 36 picks.
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t y = 60; y < kView; y += 120)
        for (int32_t x = 60; x < kView; x += 120) out.push_back({x, y});
    return out;
}

// Slab test on the segment from o to o + d. d is not normalised: t = 0 is its start and t = 1 its
// end, so a box beyond the end is missed. The span [lo, hi] shrinks axis by axis, and the box is
// missed once it is empty; a mere touch (lo == hi) counts as a hit.
bool RayHitsBox(const float o[3], const float d[3], const BoundingBox& b) {
    float lo = 0.0f, hi = 1.0f;
    for (int k = 0; k < 3; ++k) {
        // Parallel to this pair of faces: dividing would blow up, so the start must already lie
        // between them.
        if (std::abs(d[k]) < 1e-12f) {
            if (o[k] < b.min[k] || o[k] > b.max[k]) return false;
            continue;
        }
        float t0 = (b.min[k] - o[k]) / d[k], t1 = (b.max[k] - o[k]) / d[k];
        // A negative direction meets the max face first. With o = 0, d = -10 and a box from -4 to
        // -2, t0 = 0.4 and t1 = 0.2 trade places.
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

// Multiplies the row vector (nx, ny, nz, 1) by the inverse, then divides by w: the inverse of a
// perspective matrix gives the point only up to that scale.
void Unproject(const Matrix4& inv, float nx, float ny, float nz, float out[3]) {
    float c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = nx * inv.At(0, k) + ny * inv.At(1, k) + nz * inv.At(2, k) + inv.At(3, k);
    for (int k = 0; k < 3; ++k) out[k] = c[k] / c[3];
}

void ScenePick(benchmark::State& state) {
    PickScene& s = Scene();
    const auto points = Points();
    size_t hits = 0;
    for (auto _ : state)
        for (const auto& [x, y] : points) {
            std::vector<size_t> h = PickSceneObjects(s.candidates, s.viewProjection, kView, kView, x, y);
            hits += h.size();
            benchmark::DoNotOptimize(h.data());
        }
    state.counters["candidates"] = static_cast<double>(s.candidates.size());
    // Summed over candidates, so a model placed several times counts once per placement.
    double vertices = 0;
    for (const PickCandidate& c : s.candidates)
        for (const PickMesh& m : c.meshes) vertices += m.vertexCount;
    state.counters["vertices"] = vertices;
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(ScenePick)->Unit(benchmark::kMicrosecond);

// The same points and the same hit counting as ScenePick, so the two rows can be set side by side.
void TrianglesOfEveryObject(benchmark::State& state) {
    PickScene& s = Scene();
    const auto points = Points();
    size_t hits = 0;
    for (auto _ : state)
        for (const auto& [x, y] : points) {
            std::vector<size_t> h =
                PickSceneObjectsSerial(s.candidates, s.viewProjection, kView, kView, x, y);
            hits += h.size();
            benchmark::DoNotOptimize(h.data());
        }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(TrianglesOfEveryObject)->Unit(benchmark::kMicrosecond);

// Hits here can exceed the pick's, since meeting a box is enough even where the pointer passes
// between the triangles.
void BareRayBox(benchmark::State& state) {
    PickScene& s = Scene();
    const auto points = Points();
    size_t hits = 0;
    for (auto _ : state)
        for (const auto& [x, y] : points) {
            // Pixel to clip coordinates, with y flipped because pointer rows run downwards: x = 60
            // gives -0.83 and y = 60 gives 0.83, near the top left.
            const float nx = 2.0f * static_cast<float>(x) / kView - 1.0f;
            const float ny = 2.0f * static_cast<float>(kView - y) / kView - 1.0f;
            float a[3], b[3];
            Unproject(s.inverse, nx, ny, -1.0f, a);
            Unproject(s.inverse, nx, ny, 1.0f, b);
            const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            // A fresh list per point, as the pick returns one, so both sides pay for building
            // their result.
            std::vector<size_t> h;
            for (size_t i = 0; i < s.boxes.size(); ++i)
                if (RayHitsBox(a, d, s.boxes[i])) h.push_back(i);
            hits += h.size();
            benchmark::DoNotOptimize(h.data());
        }
    state.counters["hits"] = static_cast<double>(hits) / static_cast<double>(state.iterations());
}
BENCHMARK(BareRayBox)->Unit(benchmark::kMicrosecond);

// Both in one run: the figure is bare time / pick time.
void PickAgainstBareRayBox(benchmark::State& state) {
    // The row's own time covers both halves; just the counter compares them.
    PickScene& s = Scene();
    const auto points = Points();
    double pickNs = 0, bareNs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [x, y] : points)
            benchmark::DoNotOptimize(
                PickSceneObjects(s.candidates, s.viewProjection, kView, kView, x, y).size());
        const auto t1 = std::chrono::steady_clock::now();
        for (const auto& [x, y] : points) {
            const float nx = 2.0f * static_cast<float>(x) / kView - 1.0f;
            const float ny = 2.0f * static_cast<float>(kView - y) / kView - 1.0f;
            float a[3], b[3];
            Unproject(s.inverse, nx, ny, -1.0f, a);
            Unproject(s.inverse, nx, ny, 1.0f, b);
            const float d[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            std::vector<size_t> h;
            for (size_t i = 0; i < s.boxes.size(); ++i)
                if (RayHitsBox(a, d, s.boxes[i])) h.push_back(i);
            benchmark::DoNotOptimize(h.data());
        }
        const auto t2 = std::chrono::steady_clock::now();
        pickNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        bareNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    state.counters["ratio_bare_over_pick"] = pickNs > 0 ? bareNs / pickNs : 0.0;
}
BENCHMARK(PickAgainstBareRayBox)->Unit(benchmark::kMillisecond);

// With a tolerance: the pick (the boxes, then the probes of its near misses
// over the pool) against the bare way, the six probes of every object the
// point missed tested one after another on this thread. Both find the same
// objects; the figure is serial time / pick time.
void ProbesAgainstSerialProbes(benchmark::State& state) {
    PickScene& s = Scene();
    const auto points = Points();
    constexpr int32_t kTolerance = 6;
    // The tolerance is a setting outside this function that outlives it, so it is put back to 0
    // after the loop; otherwise later picks in the same process would run with it.
    SetPickTolerance(kTolerance);
    double pickNs = 0, serialNs = 0;
    size_t pickHits = 0, serialHits = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (const auto& [x, y] : points)
            pickHits += PickSceneObjects(s.candidates, s.viewProjection, kView, kView, x, y).size();
        const auto t1 = std::chrono::steady_clock::now();
        for (const auto& [x, y] : points) {
            std::vector<size_t> hits = PointHits(s.candidates, {}, s.viewProjection, kView, kView, x, y);
            // Finding the missed objects is part of the serial way's timed work.
            std::vector<size_t> missed;
            for (size_t i = 0; i < s.candidates.size(); ++i)
                if (std::find(hits.begin(), hits.end(), i) == hits.end()) missed.push_back(i);
            PickQuery q;
            q.viewProjection = s.viewProjection;
            q.viewWidth = q.viewHeight = kView;
            // Probes are given in rows counted from the bottom: y = 60 becomes 660.
            const int32_t t = kTolerance, py = kView - y;
            // Pixel segments as x0, y0, x1, y1: an upright and a level line through the point,
            // then the four sides of the diamond joining their ends. For x = 60 and y = 60 the
            // first runs from (60, 654) to (60, 666).
            const int32_t probes[6][4] = {{x, py - t, x, py + t}, {x - t, py, x + t, py},
                                          {x, py - t, x + t, py}, {x + t, py, x, py + t},
                                          {x, py + t, x - t, py}, {x - t, py, x, py - t}};
            for (size_t i : missed)
                for (const auto& p : probes)
                    if (ModelMeetsSegment(q, s.candidates[i].modelMatrix, s.candidates[i].meshes, p[0], p[1],
                                          p[2], p[3])) {
                        hits.push_back(i);
                        // Stops at the first probe that meets the object, so it is added once and
                        // the rest are not tested.
                        break;
                    }
            serialHits += hits.size();
        }
        const auto t2 = std::chrono::steady_clock::now();
        pickNs += std::chrono::duration<double, std::nano>(t1 - t0).count();
        serialNs += std::chrono::duration<double, std::nano>(t2 - t1).count();
    }
    SetPickTolerance(0);
    state.counters["ratio_serial_over_pick"] = pickNs > 0 ? serialNs / pickNs : 0.0;
    // Both hit totals are reported so that a difference between the two ways shows up beside the
    // ratio.
    state.counters["pick_hits"] = static_cast<double>(pickHits) / static_cast<double>(state.iterations());
    state.counters["serial_hits"] = static_cast<double>(serialHits) / static_cast<double>(state.iterations());
}
BENCHMARK(ProbesAgainstSerialProbes)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace kel
