// What the world view reads of the world scene it draws. The pipeline sits
// below the scene nodes and the world, so the world scene implements this and
// the world view sees only it: entity gathering in a frustum, the skybox
// references, sky colour, the camera-distance factor, the map-square grid
// with its lights, and the scene root as an opaque pointer. Main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/math/scene_bounds.h"
#include "core/math/view_projection.h"
#include "render/render_submitters.h"
#include "render/water_reflection.h"

namespace kel {

// One gathered scene entity with the user data its submission gets back.
using GatheredEntities = std::vector<GatheredEntity>;

// The cull callback of a gathering: answers whether a scene object takes part
// in the view from its world bounds, and writes its cull result for the view
// slot into `cullResults` (0 outside, 1 wholly inside, 2 crossing). Empty: the
// scene classifies the bounds in the frustum itself.
using EntityFilter =
    std::function<bool(uint8_t* cullResults, const Frustum& frustum, int32_t view, const Bounds& bounds)>;

// A point light the view can see: world position and radius.
struct VisibleLight {
    float x = 0.0f, y = 0.0f, z = 0.0f, radius = 0.0f;
};

// A light object of a map square, as its scene node places it.
struct ViewPointLight {
    float x = 0.0f, y = 0.0f, z = 0.0f, radius = 0.0f;
    BoundingBox bounds;
};

// What the point-light collection reads of one square of the loaded grid.
struct SquareLightView {
    bool loaded = false;
    int32_t level = 0;
    // The two map-square flags; a square with neither set has no lights drawn.
    bool flagA = false;
    bool flagB = false;
    BoundingBox worldBounds;
    const std::vector<ViewPointLight>* lists[2] = {nullptr, nullptr};
};

class WorldViewSource {
public:
    virtual ~WorldViewSource() = default;

    // Appends every entity of the root's subtree that lies in the frustum for
    // the view key and slots and passes the filter; small objects are measured
    // by their size in `second` when given (a cascade's casters by the
    // camera's view), else in the frustum.
    virtual void GatherEntities(GatheredEntities& out, int32_t viewKey, const Frustum& frustum,
                                int32_t firstSlot, int32_t lastSlot, const EntityFilter& filter,
                                const Frustum* second) = 0;
    // How many of the three skybox references the scene holds, and the first.
    virtual bool HasSkyboxReference(int32_t index) const = 0;
    // Red, green, blue, alpha.
    virtual void SkyColour(float out[4]) const = 0;
    virtual float SkyBrightnessOffset() const = 0;
    // 0 to 1, written by the scene step.
    virtual float CameraDistanceFactor() const = 0;
    // The loaded grid: base square and its size in squares.
    virtual void BaseSquare(int32_t& x, int32_t& z) const = 0;
    virtual int32_t GridColumns() const = 0;
    virtual int32_t GridRows() const = 0;
    // Column and row relative to the base square.
    virtual SquareLightView SquareAt(int32_t column, int32_t row) const = 0;
    // The light record of a square by key (x | z << 8, absolute squares); null
    // means the square has none (the shared empty record).
    virtual std::vector<VisibleLight>* VisibleLights(uint32_t key) = 0;
    virtual int32_t HighestDrawnLevel() const = 0;
    // The water surfaces of the loaded square at `column`, `row` (relative to
    // the base square) once its water is ready; false when it has none.
    virtual bool WaterSurfacesAt(int32_t column, int32_t row, std::vector<WaterSurfaceView>& out) {
        (void)column;
        (void)row;
        (void)out;
        return false;
    }
    // Handed unchanged to the entities' submission.
    virtual void* Root() = 0;
    // The main view's gathered entities, once a frame: each keeps where it
    // lands on the screen for the queries that ask after the frame.
    virtual void CollectOnScreen(const GatheredEntities& entities, const ViewProjection& camera,
                                 int32_t width, int32_t height) {
        (void)entities;
        (void)camera;
        (void)width;
        (void)height;
    }
};

}  // namespace kel
