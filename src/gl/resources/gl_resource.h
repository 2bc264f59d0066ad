// Bases of every object that owns GL objects. A GlResource sits in one of the
// device's four category registries from construction to destruction, so that
// a resize or the shutdown release reaches every live owner in category order.
// Main thread only, except the per-frame list, which is guarded by its mutex.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/containers/hash_table.h"
#include "core/containers/vector.h"

namespace kel {

// 0 pipeline objects holding other resources, 1 ordinary owners, 2 the scene
// renderer, 3 the render-target pool, program cache and lighting record.
using GlResourceCategory = int32_t;
constexpr int kGlResourceCategoryCount = 4;

// Code of `GlResource::OnContextEvent`.
constexpr int32_t kGlContextLost = 0;
constexpr int32_t kGlContextRestored = 1;

struct BackBufferEvent {
    uint64_t kind = 0;
    int32_t width = 0;
    int32_t height = 0;
};

class GlResource {
public:
    explicit GlResource(GlResourceCategory category);
    virtual ~GlResource();
    GlResource(const GlResource&) = delete;
    GlResource& operator=(const GlResource&) = delete;

    // Deletes this object's GL objects (shutdown, context still current).
    virtual void ReleaseGlObjects() {}
    // 0: the context goes away, drop every GL object; 1: a new context is
    // current, create them again; other codes are ignored.
    virtual void OnContextEvent(int32_t code) { (void)code; }
    virtual void OnBackBufferResized(const BackBufferEvent& event) { (void)event; }

    bool registered = false;
    GlResourceCategory category;
};

class PerFrameGlResource {
public:
    PerFrameGlResource();
    virtual ~PerFrameGlResource();
    PerFrameGlResource(const PerFrameGlResource&) = delete;
    PerFrameGlResource& operator=(const PerFrameGlResource&) = delete;

    // Called once per frame after the swap.
    virtual void OnFrame() {}

    bool registered = false;
};

// One category: the set answers membership, the vector keeps registration
// order for the walks. Both always hold the same members.
struct GlResourceRegistry {
    HashSet<GlResource*> members;
    Vector<GlResource*> order;
};

// The per-frame list; `lock` guards `entries` for add, remove and snapshot.
struct PerFrameGlResourceList {
    std::mutex lock;
    Vector<PerFrameGlResource*> entries;
    // The copy the frame's walk runs over, under `lock`: an entry removed
    // while the walk is on (one entry's frame work may free another) is
    // blanked here too, so the walk never calls it.
    PerFrameGlResource** walking = nullptr;
    size_t walkingCount = 0;
};

}  // namespace kel
