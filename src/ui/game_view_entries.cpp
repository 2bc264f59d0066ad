// The game view's world entries and the scene pick behind them.
#include "ui/game_view_entries.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <future>
#include <string>
#include <string_view>

#include "core/threads/thread_pool.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/param_map.h"
#include "defs/types/item_definition.h"
#include "defs/types/npc_definition.h"
#include "defs/types/param_definition.h"
#include "defs/types/scenery_definition.h"
#include "model/model.h"
#include "scene_draw/scene_node.h"
#include "ui/interface_manager.h"
#include "ui/mini_menu.h"
#include "world/actors/actor_list.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/ground_item_store.h"
#include "world/actors/npc_entity.h"
#include "world/actors/player_entity.h"
#include "world/scene/batched_scenery_object_entity.h"
#include "world/scene/map_square.h"
#include "world/scene/scenery_batch_entity.h"
#include "world/scene/scenery_chunk.h"
#include "world/scene/scenery_entity.h"
#include "world/scene/world_scene.h"

namespace kel {

namespace {

// Multiplies the point, as a row vector with w = 1, by the matrix: translation sits in row 3 and
// out[3] receives w. The result is not divided, so callers that want a position divide by out[3]
// and must check it for zero first. The same helper serves both directions: with the view
// projection it goes from world to clip space, with the inverse it goes back.
void Clip(const Matrix4& m, float x, float y, float z, float out[4]) {
    for (int c = 0; c < 4; ++c) out[c] = x * m.At(0, c) + y * m.At(1, c) + z * m.At(2, c) + m.At(3, c);
}

// Fewer box hits than this are tested on the calling thread: a pool task
// costs more than a few models' triangles.
constexpr size_t kPoolFrom = 24;

// The segment o..o + d (t in [0, 1]) meets the box.
bool SegmentMeetsBox(const float o[3], const float d[3], const BoundingBox& b) {
    // lo and hi hold the part of the segment still inside the slabs handled so far. An axis with o
    // = 0, d = 10 and a box from 2 to 4 narrows [0, 1] to [0.2, 0.4]; when another axis leaves
    // [0.5, 0.9], lo = 0.5 exceeds hi = 0.4 and the box is missed.
    float lo = 0.0f, hi = 1.0f;
    for (int k = 0; k < 3; ++k) {
        // A segment parallel to this slab has no usable inverse. It stays on one side of the slab
        // or inside it for its whole length, so a test of the origin settles the axis.
        if (std::abs(d[k]) < 1e-12f) {
            if (o[k] < b.min[k] || o[k] > b.max[k]) return false;
            continue;
        }
        const float inv = 1.0f / d[k];
        float t0 = (b.min[k] - o[k]) * inv, t1 = (b.max[k] - o[k]) * inv;
        // A negative direction enters through the max plane, so the two parameters trade places to
        // keep t0 the entry and t1 the exit.
        if (t0 > t1) std::swap(t0, t1);
        lo = std::max(lo, t0);
        hi = std::min(hi, t1);
        if (lo > hi) return false;
    }
    return true;
}

// Twice the signed area of a, b, p: which side of a..b the point lies on.
int64_t Side(const ScreenPoint& a, const ScreenPoint& b, int32_t px, int32_t py) {
    // One operand of each difference is widened first, so both the subtractions and the products
    // are done in 64 bits and far-off screen points do not overflow. With a = (0, 0) and b = (10,
    // 0), the point (3, 4) gives 40 and (3, -4) gives -40.
    return (int64_t{b.x} - a.x) * (int64_t{py} - a.y) - (int64_t{b.y} - a.y) * (int64_t{px} - a.x);
}

// Inside (edges included) when the point is on one side of all three edges,
// whichever way the triangle winds on the screen: where the pointer's ray
// meets the triangle.
bool TriangleCovers(const ScreenPoint& a, const ScreenPoint& b, const ScreenPoint& c, int32_t px,
                    int32_t py) {
    // The edges are walked in one cycle, a to b to c to a, so the three signs can be compared.
    // Reversing a single edge would turn inside points into outside ones.
    const int64_t s0 = Side(a, b, px, py);
    const int64_t s1 = Side(b, c, px, py);
    const int64_t s2 = Side(c, a, px, py);
    const bool anyBelow = s0 < 0 || s1 < 0 || s2 < 0;
    const bool anyAbove = s0 > 0 || s1 > 0 || s2 > 0;
    // A zero sets neither flag, which is what lets a point on an edge or a corner count as
    // covered.
    if (anyBelow && anyAbove) return false;
    // A triangle seen edge on covers only its edge's pixels.
    if (!anyBelow && !anyAbove && Side(a, b, c.x, c.y) == 0) {
        // With all three corners on one line, each side value is zero for a point anywhere along
        // that endless line, so the corners' bounds have to cut it short. For (0, 0), (4, 0), (10,
        // 0) the point (50, 0) gives three zeros, yet 50 lies past hx = 10 and is refused.
        const int32_t lx = std::min({a.x, b.x, c.x}), hx = std::max({a.x, b.x, c.x});
        const int32_t ly = std::min({a.y, b.y, c.y}), hy = std::max({a.y, b.y, c.y});
        if (px < lx || px > hx || py < ly || py > hy) return false;
    }
    return true;
}

}  // namespace

// Projects each part to screen points and looks for a triangle over q.pointX, q.pointY. The caller
// must have set the view projection, the view size and the point, with the point's y counted from
// the bottom as TestChunk does. It stops at the first covering triangle, so the answer says
// nothing about which one is nearest.
bool ModelCoversPoint(PickQuery& q, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts) {
    q.modelMatrix = modelMatrix;
    // Row vectors take the model matrix on the left: a vertex goes to world space first and then
    // through the view projection. The product has to be rebuilt for each model, since the query
    // is reused.
    Matrix4Multiply(q.modelViewProjection, modelMatrix, q.viewProjection);
    for (const PickMesh& part : parts) {
        if (part.skip || part.vertices == nullptr || part.indices == nullptr) continue;
        // The bone matrices belong to one part at a time, so they are built before that part is
        // projected; otherwise a skinned part would be posed with the bones of an earlier one.
        if (part.skinned) q.BuildBoneMatrices(part.bones);
        q.ranges.assign({0u, part.indexCount});
        // Besides returning the outline's bounds, this call leaves the part's projected vertices
        // in q.screenPoints, which the triangle loop reads by vertex index. The loop must
        // therefore run before the next part is projected.
        const PickRect rect = ProjectMeshOutline(q, part.vertices, part.indices, q.ranges, 0, part.scale,
                                                 part.vertexCount, part.skinned, false);
        if (!rect.Contains(q.pointX, q.pointY)) continue;
        // The bound i + 2 leaves out an incomplete last triple and copes with an index count of
        // zero: 7 indices give triangles at 0 and 3 and ignore the seventh.
        for (uint32_t i = 0; i + 2 < part.indexCount; i += 3) {
            const ScreenPoint& a = q.screenPoints[part.indices[i]];
            const ScreenPoint& b = q.screenPoints[part.indices[i + 1]];
            const ScreenPoint& c = q.screenPoints[part.indices[i + 2]];
            // A culled vertex is marked through its x alone and has no usable screen position. The
            // triangle is dropped whole, not clipped, even when its other corners are on the
            // screen.
            if (a.x == kCulledPoint || b.x == kCulledPoint || c.x == kCulledPoint) continue;
            if (!TriangleCovers(a, b, c, q.pointX, q.pointY)) continue;
            return true;
        }
    }
    return false;
}

// The same walk as ModelCoversPoint with a screen segment in place of the point. The ends use the
// same bottom-up pixel coordinates, and the query's view projection and view size must be set
// beforehand; its stored point is not read here.
bool ModelMeetsSegment(PickQuery& q, const Matrix4& modelMatrix, const std::vector<PickMesh>& parts,
                       int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    q.modelMatrix = modelMatrix;
    Matrix4Multiply(q.modelViewProjection, modelMatrix, q.viewProjection);
    for (const PickMesh& part : parts) {
        if (part.skip || part.vertices == nullptr || part.indices == nullptr) continue;
        if (part.skinned) q.BuildBoneMatrices(part.bones);
        q.ranges.assign({0u, part.indexCount});
        const PickRect rect = ProjectMeshOutline(q, part.vertices, part.indices, q.ranges, 0, part.scale,
                                                 part.vertexCount, part.skinned, false);
        // A cheap rejection on the part's bounds, made before its triangles are visited. It cannot
        // replace the projection above, which is what yields the bounds.
        if (!SegmentRectIntersect(rect, x0, y0, x1, y1)) continue;
        for (uint32_t i = 0; i + 2 < part.indexCount; i += 3) {
            const ScreenPoint& a = q.screenPoints[part.indices[i]];
            const ScreenPoint& b = q.screenPoints[part.indices[i + 1]];
            const ScreenPoint& c = q.screenPoints[part.indices[i + 2]];
            if (a.x == kCulledPoint || b.x == kCulledPoint || c.x == kCulledPoint) continue;
            // Crossing an edge is not enough as a test: a short segment may lie wholly inside a
            // large triangle and cross none of its edges. The end points catch that case, and the
            // three edge tests catch a segment that passes through with both ends outside.
            if (TriangleCovers(a, b, c, x0, y0) || TriangleCovers(a, b, c, x1, y1) ||
                SegmentsIntersect(x0, y0, x1, y1, a.x, a.y, b.x, b.y) ||
                SegmentsIntersect(x0, y0, x1, y1, b.x, b.y, c.x, c.y) ||
                SegmentsIntersect(x0, y0, x1, y1, c.x, c.y, a.x, a.y))
                return true;
        }
    }
    return false;
}

namespace {

// An NPC is hit by its own hit test: the boxes of its model's triangles, or
// the box of the whole model for a type that asks for it. The scenery and
// the players are tested as the pointer's ray meets their triangles.
bool Covers(PickQuery& q, const PickCandidate& c) {
    // The candidate's meshes must already be filled by TakeMeshes. With an empty list the part
    // loop has nothing to test and the answer is a miss.
    if (c.kind != PickCandidate::kNpc) return ModelCoversPoint(q, c.modelMatrix, c.meshes);
    q.pointMode = true;
    return HitTestModel(q, c.modelMatrix, c.meshes, c.boxOnly);
}

// The segment counterpart of Covers, used for the tolerance probes. It keeps the same split by
// kind, so an object is judged by the same sort of shape whether the point or a probe is tested.
bool Meets(PickQuery& q, const PickCandidate& c, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (c.kind != PickCandidate::kNpc) return ModelMeetsSegment(q, c.modelMatrix, c.meshes, x0, y0, x1, y1);
    // HitTestModel takes its input from the query's fields, so the mode and all four segment
    // values are written before each call. A query reused from an earlier probe still holds that
    // probe's segment.
    q.pointMode = false;
    q.segmentX0 = x0;
    q.segmentY0 = y0;
    q.segmentX1 = x1;
    q.segmentY1 = y1;
    return HitTestModel(q, c.modelMatrix, c.meshes, c.boxOnly);
}

// In pixels; zero means a single ray and no probes. It is atomic so that it can be set from one
// thread while another picks, and relaxed order is enough because no other data is published
// through it.
std::atomic<int32_t> g_pickTolerance{0};

// The candidates [first, last) of `order` (all of them when empty): one query of its own.
std::vector<size_t> TestChunk(const std::vector<PickCandidate>& all, const std::vector<size_t>& order,
                              size_t first, size_t last, const Matrix4& vp, int32_t w, int32_t h, int32_t x,
                              int32_t y) {
    // One per thread, kept: its vectors keep their room from pick to pick.
    thread_local PickQuery q;
    // Since the query outlives the call, the view, its size and the point are written again each
    // time; otherwise a pool thread would go on testing with the values of its previous pick.
    q.viewProjection = vp;
    q.viewWidth = w;
    q.viewHeight = h;
    q.pointMode = true;
    q.pointX = x;
    // Screen y counts down from the top while the projected points count up from the bottom. In a
    // view 500 high, y = 100 becomes 400.
    q.pointY = h - y;
    std::vector<size_t> hits;
    for (size_t k = first; k < last; ++k) {
        // An empty order makes k itself the candidate index, which is how the serial pick covers
        // the whole list. When the order is empty because no box was reached, the range is 0 to 0
        // and the loop does not run.
        const size_t i = order.empty() ? k : order[k];
        if (Covers(q, all[i])) hits.push_back(i);
    }
    // The hits keep the order in which they were tested. PickSceneObjects relies on this when it
    // separates hits from near misses.
    return hits;
}

// Runs from red through yellow at index 4 to green, matching the bands of LevelColourTag from a
// much stronger opponent to a much weaker one.
const char* const kLevelTags[9] = {"<col=0xff0000>", "<col=0xff3000>", "<col=0xff7000>",
                                   "<col=0xffb000>", "<col=0xffff00>", "<col=0xc0ff00>",
                                   "<col=0x80ff00>", "<col=0x40ff00>", "<col=0x00ff00>"};

template <typename T>
const T* DefinitionOf(const SharedRef<Definition>* ref) {
    // Null comes back for a missing handle, for a handle that holds nothing and for a definition
    // of another type, so callers need a single null check.
    return ref ? dynamic_cast<const T*>(ref->Get()) : nullptr;
}

}  // namespace

// The argument is the player's own level minus the other's, so negative values mean a stronger
// opponent and redder text. Own level 50 against 55 gives -5, which passes the -9 and -7 tests and
// stops at -4 with tag 2. Both ends are open: -10 and below share tag 0, 10 and above share tag 8.
const char* LevelColourTag(int32_t d) {
    if (d < -9) return kLevelTags[0];
    if (d <= -7) return kLevelTags[1];
    if (d <= -4) return kLevelTags[2];
    if (d <= -1) return kLevelTags[3];
    if (d == 0) return kLevelTags[4];
    if (d <= 3) return kLevelTags[5];
    if (d <= 6) return kLevelTags[6];
    if (d <= 9) return kLevelTags[7];
    return kLevelTags[8];
}

// Fills the mesh list on first use, although the method is const, and keeps it for later calls.
// This writes to the candidate without a lock, so the picks do it on the calling thread before any
// chunk is handed out. A part key of -1 takes the whole model; another key takes just the parts
// filed under it in a shared model.
void PickCandidate::TakeMeshes() const {
    if (meshes.empty() && model != nullptr)
        meshes = partKey != -1 ? PickMeshesOf(*model, partKey) : PickMeshesOf(*model);
}

// Moves a model-space box to world space with the candidate's current matrix, so modelMatrix must
// be set first. A later call starts again from the new local box, padding included, and does not
// grow the old one.
void PickCandidate::SetWorldBox(const BoundingBox& local) {
    worldBox = local;
    BoundingBox::Transform(worldBox, modelMatrix);
    // The triangles are tested in whole pixels with their edges, which
    // reaches a little past the exact outline: the box takes that in.
    for (int k = 0; k < 3; ++k) {
        // The pad is a twentieth of the extent plus 8 units on both sides: an extent of 100 gains
        // 13 at either end. The fixed part gives a flat box, whose extent on one axis is zero,
        // some thickness.
        const float pad = (worldBox.max[k] - worldBox.min[k]) * 0.05f + 8.0f;
        worldBox.min[k] -= pad;
        worldBox.max[k] += pad;
    }
    // Without this flag the ray test cannot reject the candidate, and its triangles are tested on
    // each pick.
    hasBox = true;
}

// Tests each candidate's shape on the calling thread, with no ray against the boxes, no pool and
// no tolerance. It loads the meshes of the whole list, which PickSceneObjects avoids for
// candidates its rays do not reach.
std::vector<size_t> PickSceneObjectsSerial(const std::vector<PickCandidate>& candidates, const Matrix4& vp,
                                           int32_t w, int32_t h, int32_t x, int32_t y) {
    for (const PickCandidate& c : candidates) c.TakeMeshes();
    return TestChunk(candidates, {}, 0, candidates.size(), vp, w, h, x, y);
}

// A negative value is refused and the earlier tolerance stays in force. Zero is accepted and turns
// the probes off.
bool SetPickTolerance(int32_t pixels) {
    if (pixels < 0) return false;
    g_pickTolerance.store(pixels, std::memory_order_relaxed);
    return true;
}

int32_t PickTolerance() {
    return g_pickTolerance.load(std::memory_order_relaxed);
}

// Narrows the candidates in stages: rays against world boxes, then the point against the shapes
// that remain, then, with a tolerance, short probe segments against the near misses. The result
// holds indices into candidates, with point hits in candidate order and probe hits after them. It
// is not sorted by depth; GameViewEntries does that. The y passed in counts from the top.
std::vector<size_t> PickSceneObjects(const std::vector<PickCandidate>& candidates, const Matrix4& vp,
                                     int32_t w, int32_t h, int32_t x, int32_t y, PickCounters* counters) {
    // Cleared before the early return, so an empty pick reports zeros and not the figures of the
    // previous one.
    if (counters) *counters = {};
    if (candidates.empty() || w <= 0 || h <= 0) return {};
    // Read once, so the rays and the probes of this pick agree even if the setting changes
    // meanwhile.
    const int32_t tolerance = PickTolerance();
    // The pointer's ray from the near plane to the far one. A frame's picks
    // share one view: its inverse is kept for the next call.
    thread_local Matrix4 lastView = Matrix4::Zero, inverse = Matrix4::Zero;
    thread_local float det = 0.0f;
    // The views are compared byte by byte, so the smallest change forces a new inverse. The cached
    // determinant belongs to the cached view and is kept with it.
    if (std::memcmp(&lastView, &vp, sizeof vp) != 0) {
        lastView = vp;
        inverse = vp;
        // The determinant is cleared before inverting, so one left from an earlier view cannot
        // make this one look invertible.
        det = 0.0f;
        Matrix4Invert(inverse, &det);
    }
    std::vector<size_t> order;
    order.reserve(candidates.size());
    if (det != 0.0f) {
        // With a tolerance the rays through the four points that far off
        // the pointer reach the boxes of thin objects beside it too.
        const int32_t rays = tolerance != 0 ? 5 : 1;
        const int32_t offsets[5][2] = {
            {0, 0}, {-tolerance, 0}, {tolerance, 0}, {0, -tolerance}, {0, tolerance}};
        // Origins and directions are worked out once for all rays, before the candidate loop, so
        // the cost per candidate is just the box test.
        float o[5][3], d[5][3];
        bool ray = true;
        for (int32_t r = 0; r < rays; ++r) {
            // Maps a pixel to the range -1 to 1: in a view 800 wide, x = 400 gives 0 and x = 0
            // gives -1.
            const float nx = 2.0f * static_cast<float>(x + offsets[r][0]) / static_cast<float>(w) - 1.0f;
            // The flip makes the top row +1: with a height of 600 and no offset, y = 150 gives 2 *
            // 450 / 600 - 1 = 0.5.
            const float ny = 2.0f * static_cast<float>(h - y - offsets[r][1]) / static_cast<float>(h) - 1.0f;
            float a[4], b[4];
            Clip(inverse, nx, ny, -1.0f, a);
            Clip(inverse, nx, ny, 1.0f, b);
            // A zero w leaves no point to divide out. Once that happens to one of the rays the
            // flag stays false, and the loop below lets all candidates through, since a partial
            // set of rays could drop an object that should be tested.
            ray = ray && a[3] != 0.0f && b[3] != 0.0f;
            for (int k = 0; ray && k < 3; ++k) {
                o[r][k] = a[k] / a[3];
                // The direction runs the full way from the near point to the far one and is not
                // normalized. That is why SegmentMeetsBox can limit t to [0, 1].
                d[r][k] = b[k] / b[3] - o[r][k];
            }
        }
        for (size_t i = 0; i < candidates.size(); ++i) {
            // A candidate without a box cannot be ruled out, so it goes on to the triangle test.
            // One ray that meets the box is enough, and the remaining rays are then skipped.
            bool meets = !ray || !candidates[i].hasBox;
            for (int32_t r = 0; !meets && r < rays; ++r)
                meets = SegmentMeetsBox(o[r], d[r], candidates[i].worldBox);
            if (meets) order.push_back(i);
        }
    } else {
        // A view that cannot be inverted gives no ray, so the boxes are left unused and the whole
        // list goes to the exact test.
        for (size_t i = 0; i < candidates.size(); ++i) order.push_back(i);
    }
    // Only the candidates the ray reaches get their mesh parts, here before
    // any task reads them.
    for (size_t i : order) candidates[i].TakeMeshes();
    std::vector<size_t> hits = PointHits(candidates, order, vp, w, h, x, y);
    // The hits are a subset of the order without repeats, so the subtraction cannot wrap below
    // zero.
    const size_t nearMisses = order.size() - hits.size();
    size_t probed = 0;
    if (tolerance != 0 && nearMisses != 0) {
        // The near misses, in candidate order: what the ray reached but the point missed.
        std::vector<size_t> missed;
        missed.reserve(nearMisses);
        // Both lists run in the same order, so one cursor into hits is enough to split them. With
        // order {2, 5, 7, 9} and hits {5, 9}, the cursor moves on at 5 and 9, and missed becomes
        // {2, 7}.
        size_t next = 0;
        for (size_t i : order) {
            if (next < hits.size() && hits[next] == i) {
                ++next;
                continue;
            }
            missed.push_back(i);
        }
        // AddProbeHits expects y counted from the bottom, so it is flipped here. PointHits above
        // takes the top-down y, because TestChunk does the flip itself.
        probed = AddProbeHits(hits, candidates, missed, vp, w, h, x, h - y, tolerance);
    }
    if (counters) {
        counters->passed = static_cast<int32_t>(order.size());
        counters->missed = static_cast<int32_t>(nearMisses + probed);
    }
    return hits;
}

namespace {

// Runs `test` (first, last) over [0, count): on this thread below kPoolFrom,
// else one task per pool worker over contiguous chunks, the first chunks
// one longer; the chunks' results come back in chunk order.
template <typename Test>
std::vector<std::vector<size_t>> RunChunked(size_t count, const Test& test) {
    std::vector<std::vector<size_t>> out;
    // A small count, including zero, runs as one chunk in the caller but is returned in the same
    // nested form, so callers need not tell the cases apart.
    if (count < kPoolFrom) {
        out.push_back(test(size_t{0}, count));
        return out;
    }
    ThreadPool& pool = ThreadPool::Instance();
    // At least one chunk is made even if the pool reports no workers, which also keeps the
    // division below from dividing by zero. Capping at count avoids empty chunks.
    const size_t chunks = std::min(std::max<size_t>(1, pool.WorkerCount()), count);
    // With 26 items and 4 workers, base is 6 and extra is 2, so the chunks hold 7, 7, 6 and 6
    // items. They meet end to end, and together they cover the range exactly once.
    const size_t base = count / chunks, extra = count % chunks;
    std::vector<std::future<std::vector<size_t>>> tasks;
    tasks.reserve(chunks);
    size_t first = 0;
    for (size_t c = 0; c < chunks; ++c) {
        const size_t last = first + base + (c < extra ? 1 : 0);
        // The task borrows test by reference but copies its bounds, as first changes on the next
        // pass. The reference holds because this function waits for the results below before it
        // returns.
        tasks.push_back(pool.Submit([&test, first, last] { return test(first, last); }, "pick"));
        first = last;
    }
    out.reserve(chunks);
    // Results are collected in submission order, not in order of completion. The calling thread
    // blocks here, and an exception thrown inside a task surfaces from get.
    for (auto& t : tasks) out.push_back(t.get());
    return out;
}

}  // namespace

// Tests segments around the point against the candidates the point itself missed and appends those
// they meet to hits. Here y already counts from the bottom and t is the tolerance in pixels. The
// return value is the number appended. Like the point test, it needs the candidates' meshes to be
// loaded.
size_t AddProbeHits(std::vector<size_t>& hits, const std::vector<PickCandidate>& candidates,
                    const std::vector<size_t>& missed, const Matrix4& vp, int32_t w, int32_t h, int32_t x,
                    int32_t y, int32_t t) {
    // Six short segments around the point: the diamond's two diagonals, then its four sides.
    const int32_t probes[6][4] = {{x, y - t, x, y + t}, {x - t, y, x + t, y}, {x, y - t, x + t, y},
                                  {x + t, y, x, y + t}, {x, y + t, x - t, y}, {x - t, y, x, y - t}};
    const auto test = [&](size_t first, size_t last) {
        // One per thread, kept: its vectors keep their room from pick to pick.
        thread_local PickQuery q;
        // This query is separate from the one in TestChunk, so it needs its own view and size on
        // each run. The point is left unset because Meets works from the segment.
        q.viewProjection = vp;
        q.viewWidth = w;
        q.viewHeight = h;
        std::vector<size_t> found;
        for (size_t k = first; k < last; ++k) {
            // Each object takes six consecutive slots: k = 13 is the third missed object (13 / 6 =
            // 2) with the second probe (13 % 6 = 1). A chunk border may fall inside such a group.
            const size_t i = missed[k / 6];
            // An object this chunk has found already is not tested again.
            if (std::find(found.begin(), found.end(), i) != found.end()) continue;
            const int32_t* p = probes[k % 6];
            if (Meets(q, candidates[i], p[0], p[1], p[2], p[3])) found.push_back(i);
        }
        return found;
    };
    // Counts the objects newly listed, not the probes that met something, since one object may be
    // met in several chunks.
    size_t added = 0;
    // The work is counted in probes, so the pool comes in from four missed objects on: 4 * 6 = 24
    // reaches kPoolFrom.
    for (const std::vector<size_t>& chunk : RunChunked(missed.size() * 6, test))
        for (size_t i : chunk) {
            // Two chunks may share an object's probes: it is listed once.
            if (std::find(hits.begin(), hits.end(), i) != hits.end()) continue;
            hits.push_back(i);
            ++added;
        }
    return added;
}

// Tests the ordered candidates against the point, spread over the pool when there are enough of
// them. The chunks only read the candidates, so their meshes must be in place beforehand. Here y
// still counts from the top.
std::vector<size_t> PointHits(const std::vector<PickCandidate>& candidates, const std::vector<size_t>& order,
                              const Matrix4& vp, int32_t w, int32_t h, int32_t x, int32_t y) {
    std::vector<size_t> hits;
    // The chunks are contiguous and come back in sequence, so joining them keeps the hits in the
    // sequence of order, whichever worker finishes first.
    for (const std::vector<size_t>&chunk : RunChunked(order.size(), [&](size_t first, size_t last) {
             return TestChunk(candidates, order, first, last, vp, w, h, x, y);
         }))
        hits.insert(hits.end(), chunk.begin(), chunk.end());
    return hits;
}

// Collects what can be picked from the world's actors, streamed scenery and ground stacks,
// filtering out what is not drawn or not ready. The candidates carry raw pointers to models,
// scenery objects and stacks, so the list should be used up while those are alive and not kept for
// a later frame. A source that is null in world is passed over.
std::vector<PickCandidate> GatherPickCandidates(const GameViewWorld& world) {
    std::vector<PickCandidate> out;
    const auto drawn = [&world](const SceneNode* node) {
        // With no list of drawn nodes, each node counts as drawn. Otherwise the list must be
        // sorted by address, or the binary search will miss nodes that are in it.
        if (world.drawnNodes == nullptr) return true;
        return std::binary_search(world.drawnNodes->begin(), world.drawnNodes->end(),
                                  static_cast<const void*>(node));
    };
    // Depth and position from the model matrix the hit test uses.
    auto place = [&](PickCandidate& c) {
        for (int k = 0; k < 3; ++k) c.position[k] = c.modelMatrix.At(3, k);
        float clip[4];
        Clip(world.viewProjection, c.position[0], c.position[1], c.position[2], clip);
        // The clip-space w serves as depth: it grows with distance from the viewer, which the
        // final sort from far to near depends on.
        c.depth = clip[3];
    };
    if (world.actors) {
        ActorList& actors = *world.actors;
        for (int32_t index : actors.npcs.localList) {
            const std::shared_ptr<NpcEntity> npc = actors.npcs.Find(index);
            // An NPC whose type the client does not know is never hit.
            const NpcTypeView* type = npc ? npc->Type() : nullptr;
            // The order of these checks matters: the display and its node are confirmed before the
            // node is looked up or the readiness asked for.
            if (type == nullptr || !npc->display || !npc->display->node || !drawn(npc->display->node) ||
                !npc->display->IsReadyToDraw())
                continue;
            PickCandidate c;
            c.kind = PickCandidate::kNpc;
            c.index = index;
            c.boxOnly = type->PicksByBoxOnly();
            // The matrix comes before the two calls that use it: SetWorldBox transforms the local
            // box with it, and place reads its translation row.
            c.modelMatrix = npc->display->node->GetWorldMatrix();
            c.model = npc->display->instance.Get();
            c.SetWorldBox(npc->display->instance->bounds);
            place(c);
            out.push_back(std::move(c));
        }
        for (int32_t index : actors.players.localList) {
            const std::shared_ptr<PlayerEntity> player = actors.players.Player(index);
            if (!player || !player->display || !player->display->node || !drawn(player->display->node) ||
                !player->display->IsReadyToDraw())
                continue;
            PickCandidate c;
            c.kind = PickCandidate::kPlayer;
            c.index = index;
            c.modelMatrix = player->display->node->GetWorldMatrix();
            c.model = player->display->instance.Get();
            c.SetWorldBox(player->display->instance->bounds);
            place(c);
            out.push_back(std::move(c));
        }
    }
    if (world.scene) {
        WorldScene& scene = *world.scene;
        for (const StreamingEntry& e : scene.streaming) {
            MapSquare* square = scene.GetSquareCell(e.x, e.z).square.Get();
            // A streamed entry need not have its square yet; it is passed over and adds nothing to
            // this pick.
            if (square == nullptr) continue;
            for (const std::vector<SceneryChunk*>& row : square->sceneryChunks)
                for (SceneryChunk* chunk : row) {
                    if (chunk == nullptr) continue;
                    for (const SharedRef<SceneryObjectEntity>& object : chunk->sceneryObjects) {
                        SceneryObjectEntity* s = object.Get();
                        if (s == nullptr || s->node == nullptr || !s->IsReadyToDraw()) continue;
                        // A merged object is seen through its stand-in in the batch, and
                        // not while its batch leaves it out (its roof hidden, its level
                        // above the one shown).
                        const BatchedSceneryObjectEntity* standIn = s->standIn;
                        if (standIn != nullptr
                                ? !standIn->Shown() || standIn->node == nullptr || !drawn(standIn->node)
                                : !drawn(s->node))
                            continue;
                        // The tests use the definition the object shows at present. Scenery with
                        // no name or without a single non-empty option is left out altogether, so
                        // it cannot be picked in target mode either.
                        const SceneryDefinition* d = s->Shown();
                        if (d == nullptr || d->name.empty()) continue;
                        bool anyOption = false;
                        for (size_t i = 0; i < d->options.Size(); ++i) anyOption |= !d->options[i].empty();
                        if (!anyOption) continue;
                        PickCandidate c;
                        c.kind = PickCandidate::kScenery;
                        c.scenery = s;
                        // These values describe the object on its own. The batch branch below may
                        // replace the matrix, model and box, but the position and depth set by
                        // place stay those of the object. A batch's matrix covers many objects, so
                        // its translation would not tell where this one stands.
                        c.modelMatrix = s->node->GetWorldMatrix();
                        c.model = s->model.value.Get();
                        c.SetWorldBox(s->model.value->bounds);
                        place(c);
                        // A merged object is tested against its own meshes in its
                        // batch's model, where the batch draws them.
                        const SceneryBatchEntity* batch = standIn != nullptr ? standIn->batch : nullptr;
                        if (batch != nullptr && batch->GetModel() && batch->node != nullptr) {
                            c.model = batch->GetModel().Get();
                            c.partKey = standIn->key;
                            c.modelMatrix = batch->node->GetWorldMatrix();
                            for (const SceneryMergedPlacement& r : batch->Records())
                                if (static_cast<int32_t>(r.placementCode) == standIn->key)
                                    c.SetWorldBox(r.bounds);
                        }
                        out.push_back(std::move(c));
                    }
                }
        }
    }
    if (world.groundItems) {
        for (const auto& [key, ref] : world.groundItems->set) {
            ObjectStack* stack = ref.Get();
            if (stack == nullptr || stack->node == nullptr || !stack->IsVisible() || !drawn(stack->node))
                continue;
            // A pile is hit through any of its shown objects; all of them
            // carry the pile's depth, the centre of its box.
            const BoundingBox box = stack->UnionBox();
            // An inverted box means the union took in nothing, so there is no centre to project
            // and the stack is passed over.
            if (box.max[0] < box.min[0]) continue;
            float clip[4];
            Clip(world.viewProjection, (box.min[0] + box.max[0]) * 0.5f, (box.min[1] + box.max[1]) * 0.5f,
                 (box.min[2] + box.max[2]) * 0.5f, clip);
            // The stack's coordinates are in units of 512 to a tile: 1300 / 512 is about 2.54,
            // which floors to tile 2.
            const int32_t tileX = static_cast<int32_t>(std::floor(static_cast<float>(stack->tileX) / 512.0f));
            const int32_t tileZ = static_cast<int32_t>(std::floor(static_cast<float>(stack->tileZ) / 512.0f));
            for (const StackEntry& entry : stack->shown) {
                // The placement is a 4 by 4 matrix stored row by row, so elements 12 to 14 are its
                // translation.
                const float* t = entry.placement + 12;
                // Not yet placed on its ground: not drawn either.
                if (!entry.model || (t[0] == 0.0f && t[1] == 0.0f && t[2] == 0.0f)) continue;
                PickCandidate c;
                c.kind = PickCandidate::kGroundItems;
                c.stack = stack;
                // Packs the tile into one number, x in the high half and z in the low 16 bits;
                // GameViewEntries takes it apart again. Tile (50, 60) becomes 50 * 65536 + 60 =
                // 3276860.
                c.index = tileX << 16 | tileZ;
                std::copy(entry.placement, entry.placement + 16, c.modelMatrix.m);
                c.model = entry.model.Get();
                c.SetWorldBox(entry.model->bounds);
                // The position is the object's own while the depth is shared. The ground check
                // uses the first and the sorting uses the second.
                for (int k = 0; k < 3; ++k) c.position[k] = t[k];
                c.depth = clip[3];
                out.push_back(std::move(c));
            }
        }
    }
    return out;
}

namespace {

// Turns picked objects into menu entries. It holds references to the menu and the world, so it is
// meant for one build and must not outlive them. Entries are filed from the bottom up: what is
// added last stands on top, which is why its loops over options run from the highest index down.
// Actors are stamped as they are handled, so one reached both by the pick and through a footprint
// is listed once.
struct EntryBuilder {
    MiniMenu& menu;
    const GameViewWorld& world;
    int32_t ownLevel = 0;
    // A hovered head marker's entries stand in for the others: alternates.
    bool marker = false;

    // Returns the selection if target mode is active and accepts the kind asked for, otherwise
    // null. The callers pass 0x01 for ground items, 0x02 for NPCs, 0x04 for scenery, 0x08 for
    // other players and 0x10 for the player itself. Null alone does not mean target mode is off,
    // hence the separate InTargetMode.
    const TargetModeState* Target(uint8_t bit) const {
        const TargetModeState* t = world.manager ? &world.manager->targetMode : nullptr;
        return t && t->active && (t->flags & bit) ? t : nullptr;
    }
    bool InTargetMode() const { return world.manager && world.manager->targetMode.active; }
    // With a selected id, only what holds a value of its own for it takes
    // the selection: its definition's parameter list (a player, which has
    // none, the parameter's own) against the parameter's default.
    bool TakesSelection(const TargetModeState& t, const Definition* holder) const {
        // A parameter of -1 places no condition on the target. Past this point a registry that is
        // missing or not ready refuses the target.
        if (t.parameter == -1) return true;
        if (world.registry == nullptr || !world.registry->IsReady()) return false;
        LoadStatus status = LoadStatus::kNotYet;
        const SharedRef<Definition>* handle = world.registry->GetParamDefinition(t.parameter, &status);
        const ParamDefinition* parameter = handle ? DefinitionAs<ParamDefinition>(*handle) : nullptr;
        if (parameter == nullptr) return false;
        // Players come in with a null holder, so the parameter's own list stands in for theirs.
        if (holder == nullptr) holder = parameter;
        const AnyValue* own = holder->Params() ? holder->Params()->Find(t.parameter) : nullptr;
        if (own == nullptr) return false;
        if (parameter->IsString()) {
            // For a text parameter a value of another type counts as no value. The comparison is
            // by content and length, so a stored text equal to the default does not qualify.
            if (own->TypeNumber() != AnyValueTypeIdString()) return false;
            const PooledString& text = own->AsString();
            return std::string_view(text.CStr(), text.Length()) !=
                   std::string_view(parameter->defaultString.Begin(), parameter->defaultString.Length());
        }
        // Starting from the default means a value of neither integer type compares equal at the
        // end and is refused. With a default of 0, a stored 3 is accepted and a stored 0 is not.
        int32_t value = parameter->defaultInt;
        if (own->TypeNumber() == AnyValueTypeIdInt())
            value = own->AsInt();
        else if (own->TypeNumber() == AnyValueTypeId())
            value = static_cast<int32_t>(own->AsLong());
        return value != parameter->defaultInt;
    }
    // Whether the actor already got entries in this cycle.
    bool Stamped(const Actor& actor) const { return actor.menuStamp == world.stamp; }
    // Prefers the entry's own cursor, then the manager's current one, and falls back to -1 when
    // there is no manager.
    int32_t Cursor(int32_t cursor) const {
        return cursor != -1 ? cursor : world.manager ? world.manager->cursor : -1;
    }
    // An NPC's name as its entries show it: with a level, the level's colour
    // against the player's own and " (level: L)".
    std::string NameWithLevel(std::string name, int32_t level) const {
        // A level of zero or less adds nothing to the name. Otherwise, with an own level of 50 and
        // a level of 60, the difference of -10 puts the reddest tag in front of the suffix. The
        // tag is not closed here, so the colour runs to the end of the text.
        if (level <= 0) return name;
        char buffer[96];
        std::snprintf(buffer, sizeof buffer, "%s (%s%d)", LevelColourTag(ownLevel - level),
                      menu.levelText.c_str(), level);
        return name + buffer;
    }

    // Every other NPC and player standing inside the footprint of the one picked.
    void InFootprint(const Actor& picked, int32_t pickedIndex, bool pickedIsNpc, int32_t size) {
        // An actor that is not on a tile centre brings in no others; the caller still files the
        // actor itself.
        if (picked.IsOffTileCentre()) return;
        const float off = static_cast<float>((size - 1) * 256);
        const float x0 = picked.position[0] - off, z0 = picked.position[2] - off;
        // Other actors are matched against the local player's level, not the level of the picked
        // one.
        const int32_t level = LocalLevel();
        const auto inside = [&](const Actor& q, int32_t qSize) {
            if (q.level != level) return false;
            const float qx = q.position[0] - off, qz = q.position[2] - off;
            if (qx < x0 || qz < z0) return false;
            return static_cast<float>(qSize) <= static_cast<float>(size) - (qx - x0) / 512.0f &&
                   static_cast<float>(qSize) <= static_cast<float>(size) - (qz - z0) / 512.0f;
        };
        for (int32_t index : world.actors->npcs.localList) {
            // The picked actor is left out because the caller files it afterwards, which puts its
            // entries above those of its neighbours.
            if (pickedIsNpc && index == pickedIndex) continue;
            const std::shared_ptr<NpcEntity> npc = world.actors->npcs.Find(index);
            const NpcTypeView* type = npc ? npc->Type() : nullptr;
            if (!npc || Stamped(*npc) || !inside(*npc, type ? type->size : 1)) continue;
            Npc(index);
        }
        for (int32_t index : world.actors->players.localList) {
            if (!pickedIsNpc && index == pickedIndex) continue;
            const std::shared_ptr<PlayerEntity> player = world.actors->players.Player(index);
            if (!player || Stamped(*player) || !inside(*player, player->size)) continue;
            Player(index);
        }
    }
    int32_t LocalLevel() const {
        const std::shared_ptr<PlayerEntity> local = world.actors->players.Player(world.localIndex);
        return local ? local->level : 0;
    }

    // Files the entries of one NPC: a single use entry in target mode, otherwise its options with
    // attack and examine treated apart. It does nothing for an NPC already stamped in this cycle.
    void Npc(int32_t index) {
        const std::shared_ptr<NpcEntity> npc = world.actors->npcs.Find(index);
        if (!npc || Stamped(*npc)) return;
        // Stamped before the checks that follow, so an NPC that yields no entries is not tried
        // again in the same cycle.
        npc->menuStamp = world.stamp;
        // The limit is looked at once per actor: from 400 entries on no further actor is added,
        // but one that starts at 399 may still file all its options.
        if (menu.entries.size() > 399) return;
        const NpcTypeView* type = npc->Type();
        // The options are those of the variant the NPC shows now.
        const NpcDefinition* d =
            world.registry ? DefinitionOf<NpcDefinition>(world.registry->GetNpcDefinition(npc->ShownId()))
                           : nullptr;
        if (type == nullptr || d == nullptr) return;
        // A positive level on the NPC itself takes precedence over the level of its type.
        const int32_t level = npc->combatLevel > 0 ? npc->combatLevel : type->combatLevel;
        std::string text = NameWithLevel(type->name, level);
        // The head icons name icon definitions: the entries show their sprites.
        std::vector<int32_t> iconSprites;
        if (world.icons != nullptr) MiniMenu::CollectIconIds(iconSprites, *world.icons, type->iconIds);
        const std::vector<int32_t>* icons = iconSprites.empty() ? nullptr : &iconSprites;
        // The NPC's own tile: the destination its options mark.
        const int32_t tileX = static_cast<int32_t>(npc->position[0]) >> 9;
        const int32_t tileZ = static_cast<int32_t>(npc->position[2]) >> 9;
        if (const TargetModeState* t = Target(0x02)) {
            // A target that does not take the selection gets no entry at all, not even its normal
            // options.
            if (!TakesSelection(*t, d)) return;
            const std::string target = t->name + " -> <col=ffff00>" + text;
            menu.AddTargetEntry(t->verb.c_str(), target.c_str(), t->cursor,
                                FindMenuAction(menu_action::kUseOnNpc), -1, index, tileX, tileZ, -1, false,
                                true);
            return;
        }
        // Reached when target mode is on but does not accept NPCs, in which case the ordinary
        // options stay off the menu too.
        if (InTargetMode()) return;
        text = "<col=ffff00>" + text;
        // One bit per option index: a value of 4 hides option 2. Without the callback nothing is
        // hidden.
        const int32_t hidden = world.npcHiddenOptions ? world.npcHiddenOptions(index) : 0;
        const int32_t setting = world.npcAttackOption;
        // The attackable marker: the definition's token valued 1.
        const bool attackable = d->token128 == 1;
        // Deferred options are added after the loop, so they end up above the NPC's other options.
        bool deferred[6] = {false, false, false, false, false, false};
        bool deferring = false;
        const auto add = [&](int32_t i, bool low) {
            const std::string option(d->Option(static_cast<size_t>(i)));
            menu.AddEntry(option.c_str(), text.c_str(), Cursor(-1), NpcOptionAction(i, low), -1, index, tileX,
                          tileZ, -1, false, true, icons, marker);
        };
        for (int32_t i = 5; i >= 0; --i) {
            const std::string option(d->Option(static_cast<size_t>(i)));
            if (option.empty() || (hidden & (1 << i)) != 0) continue;
            const bool attack = option == menu.attackText;
            if (!attack && option != menu.examineText) {
                add(i, false);
                continue;
            }
            if (setting == 3 && attack) continue;
            bool defer;
            // Once one option has been put off, each later attack or examine option is put off as
            // well, whatever the setting. Before that, settings 0 and 1 defer for an attackable
            // NPC and setting 2 defers in any case. Setting 3 drops attack above and leaves
            // examine in its normal place.
            if (deferring)
                defer = true;
            else if (setting == 0 || setting == 1)
                defer = attackable;
            else
                defer = setting == 2;
            if (defer) {
                deferred[i] = true;
                deferring = true;
            } else {
                add(i, false);
            }
        }
        // Chooses the low form of the action for the deferred options: always with setting 2, and
        // with setting 1 when the NPC is stronger. Own level 40 against 60 under setting 1 gives
        // low; 60 against 40 does not.
        const bool low = setting == 2 || (setting == 1 && ownLevel < level);
        // This pass runs upwards, unlike the one above, so among the deferred options the highest
        // index is filed last and stands on top.
        for (int32_t i = 0; i < 6; ++i)
            if (deferred[i]) add(i, low);
    }
    // Files one player's entries and, unless the player is shown as an NPC, adds the name to the
    // walk entry. As with NPCs, the stamp is set before the early returns, so a player without a
    // display name is not revisited in the cycle.
    void Player(int32_t index) {
        const std::shared_ptr<PlayerEntity> player = world.actors->players.Player(index);
        if (!player || Stamped(*player)) return;
        player->menuStamp = world.stamp;
        if (menu.entries.size() > 399) return;
        std::string text = player->GetDisplayName();
        if (text.empty()) return;
        // The local player is offered as a target only for a selection that allows the self bit,
        // and never gets the player options below.
        if (index == world.localIndex) {
            if (const TargetModeState* t = Target(0x10)) {
                const std::string target = t->name + " -> <col=ffffff>" + menu.selfText;
                menu.AddTargetEntry(t->verb.c_str(), target.c_str(), t->cursor,
                                    FindMenuAction(menu_action::kUseOnSelf), -1, index, 0, 0, -1, false,
                                    true);
            }
            return;
        }
        const std::shared_ptr<PlayerEntity> local = world.actors->players.Player(world.localIndex);
        const int32_t own = local ? local->combatLevel : ownLevel;
        const int32_t ownRange = local ? local->levelRange : -1;
        char buffer[96];
        // A skill level of 0 selects the combat level text, -1 leaves the name bare, and any other
        // value shows the skill level instead.
        if (player->skillLevel == 0) {
            const int32_t difference = own - player->combatLevel;
            const int32_t magnitude = difference < 0 ? -difference : difference;
            // The name suffix is coloured only when the difference falls within the smaller of the
            // two ranges, or when either range is unknown (-1). With ranges 10 and 15, a
            // difference of 8 is coloured and one of 12 is not.
            if (ownRange == -1 || player->levelRange == -1 ||
                std::min(ownRange, player->levelRange) >= magnitude)
                text += LevelColourTag(difference);
            // A bonus is shown apart from the base level: 100 with a bonus total of 105 reads as
            // 100+5.
            if (player->combatLevelWithBonus > player->combatLevel)
                std::snprintf(buffer, sizeof buffer, " (%s%d+%d)", menu.levelText.c_str(),
                              player->combatLevel, player->combatLevelWithBonus - player->combatLevel);
            else
                std::snprintf(buffer, sizeof buffer, " (%s%d)", menu.levelText.c_str(), player->combatLevel);
            text += buffer;
        } else if (player->skillLevel != -1) {
            std::snprintf(buffer, sizeof buffer, " (%s%d)", menu.skillText.c_str(), player->skillLevel);
            text += buffer;
        }
        const bool transformed = player->npcFormId != -1;
        if (transformed && world.registry) {
            // The form's name and level replace the whole text built so far, the player's name
            // included. If the form's definition cannot be found, the player's text stays but
            // still gets the NPC colour chosen below.
            if (const NpcDefinition* form =
                    DefinitionOf<NpcDefinition>(world.registry->GetNpcDefinition(player->npcFormId)))
                text = NameWithLevel(std::string(form->Name()), form->value95);
        }
        const char* colour = transformed ? "ffff00" : "ffffff";
        if (const TargetModeState* t = Target(0x08)) {
            // Unlike the NPC and scenery cases, this one does not return: the player's options are
            // filed after the use entry.
            if (TakesSelection(*t, nullptr)) {
                const std::string target = t->name + " -> <col=" + colour + ">" + text;
                menu.AddTargetEntry(t->verb.c_str(), target.c_str(), t->cursor,
                                    FindMenuAction(menu_action::kUseOnPlayer), -1, index, 0, 0, -1, false,
                                    true);
            }
        }
        const std::string target = std::string("<col=") + colour + ">" + text;
        for (int32_t i = 7; i >= 0; --i) {
            const MenuPlayerOption& option = menu.playerOptions[static_cast<size_t>(i)];
            if (option.text.empty()) continue;
            int32_t priority = option.lowPriority ? 10 : 0;
            // For the attack option the setting takes over from the option's own low priority
            // flag. Setting 3 removes it, setting 2 lowers it, and setting 1 lowers it against a
            // stronger player.
            if (option.text == menu.attackText) {
                const int32_t setting = world.playerAttackOption;
                if (setting == 3) continue;
                if (setting == 2)
                    priority = 10;
                else
                    priority = setting == 1 && own < player->combatLevel ? 10 : 0;
                // Teams decide when both have one; else a player the server
                // flags is never attacked by a plain click.
                if (local && local->teamId != 0 && player->teamId != 0)
                    priority = local->teamId == player->teamId ? 10 : 0;
                else if (player->statusFlag != 0)
                    priority = 10;
            }
            // The priority selects the block of action numbers and the index the place in it:
            // option 3 maps to 47 normally and to 2047 when lowered.
            menu.AddEntry(option.text.c_str(), target.c_str(), Cursor(option.cursor),
                          FindMenuAction((priority == 10 ? 2044 : 44) + i), -1, index, 0, 0, -1, false, true,
                          nullptr, false);
        }
        // A transformed player's name stays off the walk entry.
        if (transformed) return;
        for (const MenuEntryRef& e : menu.entries)
            if (e->action->id == menu_action::kWalkHere) {
                // The first walk entry carries the player's name. Hits are handled from far to
                // near, so a nearer player overwrites the name left by a farther one.
                e->extraText = "<col=ffffff>" + text;
                break;
            }
    }
    // Lists the whole stack, not just the objects that are shown, since one hit stands for the
    // pile. In target mode an item that takes the selection gets a use entry, and its ground
    // options follow either way.
    void GroundItems(ObjectStack& stack, int32_t tileX, int32_t tileZ) {
        if (world.registry == nullptr) return;
        // Counts down with an unsigned index: the test comes before the decrement, so an empty
        // stack ends at once and index 0 is still visited. Going backwards leaves the first item
        // on top.
        for (size_t k = stack.entries.size(); k-- > 0;) {
            const StackEntry& item = stack.entries[k];
            const ItemDefinition* d =
                DefinitionOf<ItemDefinition>(world.registry->GetItemDefinition(item.id));
            if (d == nullptr) continue;
            const std::string colour = "<col=ff9040>";
            const std::string target = colour + std::string(d->Name());
            if (const TargetModeState* t = Target(0x01)) {
                if (TakesSelection(*t, d)) {
                    // The selection's text sets the name off by a space.
                    const std::string text = t->name + " -> " + colour + " " + std::string(d->Name());
                    MenuEntry* e = menu.AddTargetEntry(t->verb.c_str(), text.c_str(), t->cursor,
                                                       FindMenuAction(menu_action::kUseOnGroundItem), -1,
                                                       item.id, tileX, tileZ, -1, false, true);
                    // The add calls may return null, so the entry is checked before the stack's
                    // level is noted on it. The level is recorded only for a menu drawn by script.
                    if (e && menu.scriptDrawn) e->targetLevel = stack.level;
                }
            }
            for (int32_t i = 5; i >= 0; --i) {
                const std::string option(d->GroundOption(static_cast<size_t>(i)));
                if (option.empty()) continue;
                MenuEntry* e = menu.AddEntry(option.c_str(), target.c_str(), Cursor(-1),
                                             GroundItemOptionAction(i), -1, item.id, tileX, tileZ,
                                             static_cast<int32_t>(k), false, true, nullptr, false);
                if (e && menu.scriptDrawn) e->targetLevel = stack.level;
            }
        }
    }
    // Files the entries of one scenery object under the definition it shows now. The object's id
    // and its tile, packed as x << 16 | z, go into each entry so the action can name the exact
    // object.
    void Scenery(SceneryObjectEntity& s) {
        const SceneryDefinition* d = s.Shown();
        if (d == nullptr) return;
        const std::string target = "<col=00ffff>" + d->name;
        const auto name = [&](MenuEntry* e) {
            // Takes the result of an add call directly, so it has to accept null. The full
            // location is filled in only for a menu drawn by script.
            if (e == nullptr || !menu.scriptDrawn) return;
            e->targetLoc = {s.level, s.tileX, s.tileZ, s.GetShape(), s.GetRotation(), s.sceneryObjectId};
        };
        if (const TargetModeState* t = Target(0x04)) {
            if (TakesSelection(*t, d)) {
                const std::string text = t->name + " -> " + target;
                name(menu.AddTargetEntry(t->verb.c_str(), text.c_str(), t->cursor,
                                         FindMenuAction(menu_action::kUseOnScenery), -1, s.sceneryObjectId,
                                         s.tileX, s.tileZ, s.tileX << 16 | s.tileZ, false, true));
            }
            // Returns even when the selection was refused, so in target mode the object's ordinary
            // options do not appear.
            return;
        }
        if (InTargetMode()) return;
        // At most six options are used, and a shorter list sets its own limit. With none, the loop
        // starts at -1 and does not run.
        const int32_t n = static_cast<int32_t>(std::min<size_t>(d->options.Size(), 6));
        for (int32_t i = n - 1; i >= 0; --i) {
            const std::string& option = d->options[static_cast<size_t>(i)];
            if (option.empty()) continue;
            name(menu.AddEntry(option.c_str(), target.c_str(), Cursor(-1), SceneryOptionAction(i), -1,
                               s.sceneryObjectId, s.tileX, s.tileZ, s.tileX << 16 | s.tileZ, false, true,
                               nullptr, false));
        }
    }
};

}  // namespace

// Adds the entries of one NPC without a scene pick, flagged as a marker's when asked. The NPC is
// stamped here, so a later GameViewEntries with the same stamp will not list it again. Without a
// local player there is no level to compare with, and nothing is added.
void AddNpcEntries(MiniMenu& menu, const GameViewWorld& world, int32_t npcIndex, bool marker) {
    if (world.actors == nullptr) return;
    const std::shared_ptr<PlayerEntity> local = world.actors->players.Player(world.localIndex);
    if (!local) return;
    EntryBuilder build{menu, world, local->combatLevel};
    build.marker = marker;
    build.Npc(npcIndex);
}

// Builds the entries under the pointer: first the ground entry, then those of the picked objects
// from far to near, so that nearer things end up higher in the menu. The pointer is relative to
// the view, with y counted from the top. A view without area or one that cannot be inverted adds
// nothing.
void GameViewEntries(MiniMenu& menu, const GameViewWorld& world, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
    if (world.scene == nullptr || world.actors == nullptr || width <= 0 || height <= 0) return;
    Matrix4 inverse = world.viewProjection;
    float det = 0.0f;
    Matrix4Invert(inverse, &det);
    if (det == 0.0f) return;
    const float nx = 2.0f * static_cast<float>(x) / static_cast<float>(width) - 1.0f;
    const float ny = 2.0f * static_cast<float>(height - y) / static_cast<float>(height) - 1.0f;
    float a[3], b[3];
    // Turns the pointer at a given clip depth into a world point and reports failure when w is
    // zero. Depth -1 gives the near point a and 1 the far point b; the ground search needs both.
    auto unproject = [&](float nz, float out[3]) {
        float c[4];
        Clip(inverse, nx, ny, nz, c);
        if (c[3] == 0.0f) return false;
        for (int k = 0; k < 3; ++k) out[k] = c[k] / c[3];
        return true;
    };
    if (!unproject(-1.0f, a) || !unproject(1.0f, b)) return;
    const std::shared_ptr<PlayerEntity> local = world.actors->players.Player(world.localIndex);
    bool groundHit = false;
    float hit[3] = {0, 0, 0};
    // In target mode the ground counts only when the selection takes tiles.
    const bool groundWanted =
        !(world.manager && world.manager->targetMode.active) || (world.manager->targetMode.flags & 0x40) != 0;
    // The result is a fraction along a to b, with a positive value meaning the ground was met.
    // Using -1 for unwanted ground sends that case down the same path as a miss.
    const float t = groundWanted ? menu.PickGroundPoint(a, b, 4) : -1.0f;
    if (t > 0.0f) {
        groundHit = true;
        for (int k = 0; k < 3; ++k) hit[k] = a[k] + t * (b[k] - a[k]);
        const int32_t size = local ? local->size : 1;
        // The offset shifts the result for players wider than one tile. At 1300, size 1 gives 1300
        // / 512, tile 2; size 2 adds 256 and gives 1556 / 512, tile 3.
        const int32_t tileX = static_cast<int32_t>((hit[0] + static_cast<float>((size - 1) * 256)) / 512.0f);
        const int32_t tileZ = static_cast<int32_t>((hit[2] + static_cast<float>((size - 1) * 256)) / 512.0f);
        const TargetModeState* target =
            world.manager && world.manager->targetMode.active ? &world.manager->targetMode : nullptr;
        if (tileX != -1 && tileZ != -1 && target != nullptr) {
            // The selection is checked against its source before it is offered: through the
            // callback when there is one, otherwise by finding the source component. If the source
            // has gone, target mode is cancelled and no tile entry is filed.
            const bool alive =
                world.targetSourceAlive
                    ? world.targetSourceAlive()
                    : static_cast<bool>(world.manager->FindComponent(target->sourceId, target->sourceChild));
            if (!alive) {
                world.manager->CancelTargetMode();
            } else {
                const std::string text = target->name + " -> ";
                menu.AddTargetEntry(target->verb.c_str(), text.c_str(), target->cursor,
                                    FindMenuAction(menu_action::kUseOnTile), -1, 0, tileX, tileZ,
                                    tileX << 16 | tileZ, false, true);
            }
        } else if (tileX != -1 && tileZ != -1) {
            // With this flag set, the face-here entry takes the place of the walk entry.
            if (menu.skipFaceHereMenu)
                menu.AddTargetEntry(menu.faceHereLabel.c_str(), "", menu.faceHereCursor,
                                    FindMenuAction(menu_action::kFaceHere), -1, 0, tileX, tileZ,
                                    tileX << 16 | tileZ, false, true);
            else
                menu.WalkTo(tileX, tileZ, 0);
        }
    }
    // The ground entry does not need a local player, but the object entries do, since levels are
    // compared with the player's own.
    if (!local) return;
    EntryBuilder build{menu, world, local->combatLevel};
    std::vector<PickCandidate> candidates = GatherPickCandidates(world);
    std::vector<size_t> hits = PickSceneObjects(candidates, world.viewProjection, width, height, x, y);
    // A pile is offered once however many of its objects the pointer covers.
    std::vector<const ObjectStack*> piles;
    hits.erase(std::remove_if(hits.begin(), hits.end(),
                              [&](size_t i) {
                                  const ObjectStack* stack = candidates[i].stack;
                                  // Other kinds pass through untouched, so the stack pointer is
                                  // only compared for ground items.
                                  if (candidates[i].kind != PickCandidate::kGroundItems) return false;
                                  if (std::find(piles.begin(), piles.end(), stack) != piles.end())
                                      return true;
                                  // The first hit of a pile is kept, and its own position is the
                                  // one the ground check below uses.
                                  piles.push_back(stack);
                                  return false;
                              }),
               hits.end());
    // The farthest first: the nearest is filed last and stands on top.
    std::stable_sort(hits.begin(), hits.end(),
                     [&](size_t l, size_t r) { return candidates[l].depth > candidates[r].depth; });
    // Measured from the near point, the same origin as the object distances it is compared with.
    const float nearToHit = groundHit ? std::hypot(hit[0] - a[0], hit[1] - a[1], hit[2] - a[2]) : 0.0f;
    for (size_t i : hits) {
        const PickCandidate& c = candidates[i];
        // What lies beyond the ground under the pointer is hidden by it,
        // unless it stands close to where the ray met the ground.
        if (groundHit) {
            const float* p = c.position;
            // The margin is 4096 units on each axis, eight tiles of 512. Without it, an object
            // standing at the pointed spot could vanish because its centre lies slightly farther
            // away than the ground hit.
            const bool near = std::abs(p[0] - hit[0]) <= 4096.0f && std::abs(p[1] - hit[1]) <= 4096.0f &&
                              std::abs(p[2] - hit[2]) <= 4096.0f;
            // Distance from the near point decides here, not the depth used for sorting.
            if (!near && std::hypot(p[0] - a[0], p[1] - a[1], p[2] - a[2]) > nearToHit) continue;
        }
        switch (c.kind) {
            case PickCandidate::kNpc:
                if (const std::shared_ptr<NpcEntity> npc = world.actors->npcs.Find(c.index)) {
                    const NpcTypeView* type = npc->Type();
                    // Neighbours in the footprint go in first, so the entries of the NPC that was
                    // picked stand above them.
                    build.InFootprint(*npc, c.index, true, type ? type->size : 1);
                }
                build.Npc(c.index);
                break;
            case PickCandidate::kPlayer:
                if (const std::shared_ptr<PlayerEntity> player = world.actors->players.Player(c.index))
                    build.InFootprint(*player, c.index, false, player->size);
                build.Player(c.index);
                break;
            case PickCandidate::kGroundItems:
                // Unpacks the tile that GatherPickCandidates stored in the index: 3276860 gives
                // back x = 50 and z = 60.
                build.GroundItems(*c.stack, c.index >> 16, c.index & 0xFFFF);
                break;
            case PickCandidate::kScenery:
                build.Scenery(*c.scenery);
                break;
        }
    }
}

}  // namespace kel
