// The occlusion state of a scene pass: the float grid made from the depth a
// pass read back some frames ago (1 - depth: 1 nearest, 0 farthest), the box
// test queued draws go through, the activity counters and the recency rule.
// The grid is written only on the GL thread while no test runs; the box test
// only reads it and bumps the counters atomically, so job threads may test.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "core/math/bounds.h"
#include "core/math/matrix4.h"
#include "core/math/scene_bounds.h"
#include "gl/textures/texture.h"

namespace kel {

struct RenderList;

// A width x height float grid, 16-byte aligned.
struct OcclusionGrid {
    float* values = nullptr;
    int32_t width = 0;
    int32_t height = 0;

    OcclusionGrid() = default;
    ~OcclusionGrid() { Free(); }
    OcclusionGrid(const OcclusionGrid&) = delete;
    OcclusionGrid& operator=(const OcclusionGrid&) = delete;

    // Allocates and zeroes.
    void Allocate(int32_t w, int32_t h);
    void Free();

    // Fills rows block x rows .. block x rows + rows - 1 from an image of
    // (width / 2) x height texels in R, G, B, A byte order; each texel packs
    // two cells, each depth as a byte and a fraction of a byte.
    static void DecodeDepthBytes(OcclusionGrid& grid, const uint8_t* image, int32_t rows, int32_t block);
    // The same for images stored B, G, R, A.
    static void DecodeDepthBytesBgra(OcclusionGrid& grid, const uint8_t* image, int32_t rows, int32_t block);
};

// A view of grid 0 for looking at it: 4 x sqrt(value) per cell.
class OcclusionDebugTexture {
public:
    OcclusionDebugTexture(int32_t width, int32_t height);
    virtual ~OcclusionDebugTexture();
    virtual void ResetCounters();
    virtual void Update();

    int32_t width;
    int32_t height;
    const OcclusionGrid* grid0 = nullptr;
    const OcclusionGrid* grid1 = nullptr;
    uint32_t* counters[2] = {nullptr, nullptr};
    Texture texture;
};

class OcclusionTester {
public:
    OcclusionTester();
    ~OcclusionTester();

    // True: the box may be visible and must be drawn.
    bool TestBox(const Bounds& box, const RenderList& list, float scale);
    bool TestBox(const Bounds& box, const Matrix4& viewProjection, float minimumExtent, float stretchLimit,
                 float scale);
    // Thin boxes grow: with the smallest extent below `minimumExtent`, every
    // extent under `stretchLimit` is scaled by minimumExtent / smallest.
    static void StretchExtents(float e[3], float minimumExtent, float stretchLimit);
    // A grid with a depth range was converted within the last 10 frames.
    bool HasRecentResult() const;
    bool HasRecentResult(uint32_t frame) const { return frame - 10u < lastChangedFrame; }
    // Converts a read-back image into grid 0; `bgra` for the B, G, R, A
    // format. Records the minimum and, when the range exceeds 0.05, the frame.
    void ConvertImage(const uint8_t* image, bool bgra, uint32_t frame);
    // Advances the 16-frame statistics window.
    void AdvanceWindow();
    void FreeGrids();

    BoundingBox alwaysVisible;
    OcclusionGrid grid0;
    OcclusionGrid grid1;
    float minimum = 1.0f;
    std::unique_ptr<OcclusionDebugTexture> debugTexture;
    int32_t width = 0;
    int32_t height = 0;
    // Tests, projected tests, visible after projection.
    std::atomic<uint32_t> counters[3] = {0, 0, 0};
    std::atomic<uint32_t> averages[3] = {0, 0, 0};
    uint32_t windowFrame = 0;
    uint32_t lastChangedFrame = 0;
    bool debug = false;
    bool pending = false;
};

// The frame number the recency rules count in: one a drawn frame.
uint32_t OcclusionFrameNumber();
void AdvanceOcclusionFrame();

}  // namespace kel
