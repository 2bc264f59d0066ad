// The occlusion grid, its box test and the debug view; see occlusion_tester.h.
#include "render/occlusion_tester.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "core/memory/memory_manager.h"

namespace kel {

namespace {

// A plain counter, so it must not be advanced while another thread reads it. The frame given to
// ConvertImage has to come from this same count, or the recency check compares unrelated numbers.
uint32_t gOcclusionFrame = 0;

// One Newton step on the estimate, as the vector reciprocal does.
float Reciprocal(float w) {
    float r = 1.0f / w;
    return 2.0f * r - w * r * r;
}

void DecodeRows(OcclusionGrid& grid, const uint8_t* image, int32_t rows, int32_t block, bool bgra) {
    // Each four-byte texel yields two neighbouring cells, so an image row has half as many texels
    // as the grid row has cells. The same y indexes both, so `image` points at the start of the
    // whole image, not of the block. The bound on grid.height cuts a short last block: with 16
    // rows a block and a height of 40, block 2 fills rows 32 to 39.
    const int32_t texels = grid.width / 2;
    for (int32_t y = block * rows; y < block * rows + rows && y < grid.height; ++y) {
        const uint8_t* row = image + static_cast<size_t>(y) * static_cast<size_t>(texels) * 4;
        float* out = grid.values + static_cast<size_t>(y) * static_cast<size_t>(grid.width);
        for (int32_t k = 0; k < texels; ++k) {
            const uint8_t* t = row + 4 * k;
            const float r = bgra ? t[2] : t[0];
            const float g = t[1];
            const float b = bgra ? t[0] : t[2];
            const float a = t[3];
            // The first byte counts in steps of 1/254 and the second in 1/255 of such a step, as
            // 64770 = 254 x 255. Bytes 127 and 0 give 1 - 0.5 = 0.5; bytes 255 and 255 give about
            // -0.008, so a cell can lie slightly below 0.
            out[2 * k] = 1.0f - (r / 254.0f + g / 64770.0f);
            out[2 * k + 1] = 1.0f - (b / 254.0f + a / 64770.0f);
        }
    }
}

}  // namespace

uint32_t OcclusionFrameNumber() {
    return gOcclusionFrame;
}

void AdvanceOcclusionFrame() {
    ++gOcclusionFrame;
}

void OcclusionGrid::Allocate(int32_t w, int32_t h) {
    Free();
    const size_t bytes = (static_cast<size_t>(w) * static_cast<size_t>(h) * sizeof(float) + 15) & ~size_t{15};
    const size_t taken = bytes == 0 ? 16 : bytes;
    // No room is thrown, never written through.
    float* block = static_cast<float*>(MemAllocAligned(taken, 16));
    if (block == nullptr) throw std::bad_alloc();
    // Zero is the farthest depth, so until an image is converted a fresh grid hides no on-screen
    // box whose nearest depth is 0 or more.
    std::memset(block, 0, taken);
    values = block;
    width = w;
    height = h;
}

void OcclusionGrid::Free() {
    MemFree(values);
    values = nullptr;
    width = 0;
    height = 0;
}

void OcclusionGrid::DecodeDepthBytes(OcclusionGrid& grid, const uint8_t* image, int32_t rows, int32_t block) {
    DecodeRows(grid, image, rows, block, false);
}

void OcclusionGrid::DecodeDepthBytesBgra(OcclusionGrid& grid, const uint8_t* image, int32_t rows,
                                         int32_t block) {
    DecodeRows(grid, image, rows, block, true);
}

OcclusionDebugTexture::OcclusionDebugTexture(int32_t width, int32_t height) : width(width), height(height) {}

OcclusionDebugTexture::~OcclusionDebugTexture() {
    texture.Destroy();
    // The counter arrays are owned here and must come from new[] with width x height elements,
    // since ResetCounters clears that many. The grids are only borrowed.
    delete[] counters[0];
    delete[] counters[1];
}

void OcclusionDebugTexture::ResetCounters() {
    for (uint32_t* c : counters)
        if (c != nullptr) std::memset(c, 0, static_cast<size_t>(width) * static_cast<size_t>(height) * 4);
}

void OcclusionDebugTexture::Update() {
    if (grid0 == nullptr || grid0->values == nullptr) return;
    std::vector<float> cells(static_cast<size_t>(width) * static_cast<size_t>(height));
    // The root spreads out the small values of distant depths: 0.01 shows as 0.4 and 0.25 as 2.
    // The clamp keeps cells decoded below 0 from becoming NaN. The grid must hold at least width x
    // height cells.
    for (size_t i = 0; i < cells.size(); ++i) cells[i] = 4.0f * std::sqrt(std::max(grid0->values[i], 0.0f));
    TextureLevelList levels;
    levels.Add(cells.data());
    texture.Destroy();
    TextureDesc desc;
    desc.width = static_cast<uint32_t>(width);
    desc.height = static_cast<uint32_t>(height);
    desc.format = TextureFormat::R32F;
    desc.levels = 1;
    texture.Create(desc, &levels, static_cast<int32_t>(cells.size() * 4));
}

OcclusionTester::OcclusionTester() {
    for (int i = 0; i < 3; ++i) {
        // With min and max both zero the region is the single point at the origin, so until it is
        // set only boxes that contain the origin pass by it.
        alwaysVisible.min[i] = 0.0f;
        alwaysVisible.max[i] = 0.0f;
    }
    alwaysVisible.min[3] = 0.0f;
    alwaysVisible.radius = -1.0f;
}

OcclusionTester::~OcclusionTester() {
    FreeGrids();
}

void OcclusionTester::FreeGrids() {
    grid0.Free();
    grid1.Free();
    width = 0;
    height = 0;
}

bool OcclusionTester::HasRecentResult() const {
    return HasRecentResult(OcclusionFrameNumber());
}

void OcclusionTester::AdvanceWindow() {
    if (windowFrame + 1 > 16) {
        for (int i = 0; i < 3; ++i) {
            averages[i].store(counters[i].load() / 16, std::memory_order_seq_cst);
            counters[i].store(0, std::memory_order_seq_cst);
        }
        windowFrame = 0;
    } else {
        ++windowFrame;
    }
}

void OcclusionTester::ConvertImage(const uint8_t* image, bool bgra, uint32_t frame) {
    if (grid0.values == nullptr || image == nullptr) return;
    if (bgra)
        OcclusionGrid::DecodeDepthBytesBgra(grid0, image, grid0.height, 0);
    else
        OcclusionGrid::DecodeDepthBytes(grid0, image, grid0.height, 0);
    float lo = 1.0f;
    float hi = -3.4028235e38f;
    const size_t n = static_cast<size_t>(grid0.width) * static_cast<size_t>(grid0.height);
    for (size_t i = 0; i < n; ++i) {
        lo = std::min(lo, grid0.values[i]);
        hi = std::max(hi, grid0.values[i]);
    }
    minimum = lo;
    // An image of nearly one depth still replaces the grid and the minimum, but does not count as
    // a recent result.
    if (hi - lo > 0.05f) lastChangedFrame = frame;
}

void OcclusionTester::StretchExtents(float e[3], float minimumExtent, float stretchLimit) {
    const float m = std::min(e[0], std::min(e[1], e[2]));
    if (!(minimumExtent > m && m > 0.0f && minimumExtent > 0.0f)) return;
    // Extents 2, 10 and 100 with a minimum of 8 and a limit of 50 give a factor of 4 and become 8,
    // 40 and 100.
    const float factor = minimumExtent / m;
    for (int i = 0; i < 3; ++i)
        if (e[i] < stretchLimit) e[i] *= factor;
}

bool OcclusionTester::TestBox(const Bounds& box, const Matrix4& vp, float minimumExtent, float stretchLimit,
                              float scale) {
    float e[3] = {box.halfExtents.x, box.halfExtents.y, box.halfExtents.z};
    if (scale != 1.0f)
        for (float& v : e) v *= scale;
    StretchExtents(e, minimumExtent, stretchLimit);
    counters[0].fetch_add(1, std::memory_order_relaxed);

    // Axis rows of the box; the half size along world axis j sums |R(i, j) e_i|.
    const Matrix3& r = box.axes;
    const float c[3] = {box.centre.x, box.centre.y, box.centre.z};
    float lo[3], hi[3];
    for (int j = 0; j < 3; ++j) {
        const float half = std::fabs(r.m[0 * 3 + j] * e[0]) + std::fabs(r.m[1 * 3 + j] * e[1]) +
                           std::fabs(r.m[2 * 3 + j] * e[2]);
        lo[j] = c[j] - half;
        hi[j] = c[j] + half;
    }
    // NaN extents leave an invalid box: never hide what cannot be placed.
    for (int j = 0; j < 3; ++j)
        if (!(lo[j] <= hi[j])) return true;
    bool inside = true;
    for (int j = 0; j < 3; ++j)
        if (hi[j] < alwaysVisible.min[j] || lo[j] > alwaysVisible.max[j]) inside = false;
    if (inside) return true;

    float sx[8], sy[8], sz[8];
    for (uint32_t i = 0; i < 8; ++i) {
        const float p[3] = {(i & 1) ? hi[0] : lo[0], (i & 2) ? hi[1] : lo[1], (i & 4) ? hi[2] : lo[2]};
        // Column-major view-projection: clip = M p, element (row, col) at col * 4 + row.
        float clip[4];
        for (int row = 0; row < 4; ++row)
            clip[row] = vp.m[0 * 4 + row] * p[0] + vp.m[1 * 4 + row] * p[1] + vp.m[2 * 4 + row] * p[2] +
                        vp.m[3 * 4 + row];
        // A corner in front of the near plane has no usable screen position, so the whole box
        // counts as visible. Such a box adds to counters[0] only.
        if (clip[2] < -clip[3]) return true;
        const float inv = Reciprocal(clip[3]);
        sx[i] = (clip[0] * inv + 1.0f) * static_cast<float>(width) * 0.5f;
        sy[i] = (1.0f - clip[1] * inv) * static_cast<float>(height) * 0.5f;
        // Maps the near plane to 1 and the far plane to 0, as in the grid, so the largest value of
        // the eight corners is the box's nearest depth.
        sz[i] = (1.0f - clip[2] * inv) * 0.5f;
    }
    counters[1].fetch_add(1, std::memory_order_relaxed);
    float x0 = sx[0], x1 = sx[0], y0 = sy[0], y1 = sy[0], zmax = sz[0];
    for (int i = 1; i < 8; ++i) {
        x0 = std::min(x0, sx[i]);
        x1 = std::max(x1, sx[i]);
        y0 = std::min(y0, sy[i]);
        y1 = std::max(y1, sy[i]);
        zmax = std::max(zmax, sz[i]);
    }
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    auto visible = [this](bool v) {
        if (v) counters[2].fetch_add(1, std::memory_order_relaxed);
        return v;
    };
    // `minimum` is the farthest depth in the grid. A box that covers the whole view and is no
    // nearer than that lies behind every cell, so one comparison replaces the walk over the grid.
    if (x0 <= 0.0f && y0 <= 0.0f && x1 >= w && y1 >= h) return visible(zmax > minimum);
    if (x1 < 0.0f || y1 < 0.0f || x0 > w || y0 > h) return visible(zmax > minimum);
    if (grid0.values == nullptr) return visible(true);

    int32_t cx0 = static_cast<int32_t>(std::max(x0, 0.0f));
    int32_t cy0 = static_cast<int32_t>(std::max(y0, 0.0f));
    // The cell range is half open: x0 = 3.2 and x1 = 5.7 give cx0 = 3 and cx1 = 6, which is cells
    // 3 to 5. A box starting exactly on the right or bottom edge is moved back to the last cell
    // below.
    const int32_t cx1 = x1 <= -1.0f ? 0 : static_cast<int32_t>(std::min(x1 + 1.0f, w));
    const int32_t cy1 = y1 <= -1.0f ? 0 : static_cast<int32_t>(std::min(y1 + 1.0f, h));
    if (cx0 == width) cx0 = width - 1;
    if (cy0 == height) cy0 = height - 1;
    if (cy0 >= cy1) return false;
    for (int32_t y = cy0; y < cy1; ++y) {
        // Cells are chosen by the tester's width and height but rows are stepped by the grid's
        // width, so the two sizes must agree. A single cell that is no nearer than the box ends
        // the search.
        const float* row = grid0.values + static_cast<size_t>(y) * static_cast<size_t>(grid0.width);
        for (int32_t x = cx0; x < cx1; ++x)
            if (zmax >= row[x]) return visible(true);
    }
    return false;
}

}  // namespace kel
