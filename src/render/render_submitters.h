// What the pipeline calls to have the scene queue its draws. The scene nodes
// and the world live above the pipeline, so it declares these two interfaces
// and the scene's drawables and entities implement them.
// Main thread only.
#pragma once

#include <cstdint>

namespace kel {

class RenderFeatureSet;
class RenderQueue;
class Renderer;
struct RenderList;

// Bits of a submitter's flags word that the queue reads and writes.
constexpr uint32_t kSubmitterNeverCull = 1u << 2;
constexpr uint32_t kSubmitterDrawn = 1u << 3;

// Anything that pushes entries into a render queue (a scene drawable, a
// model instance, a particle system): the queue only keeps a pointer to it
// and marks it drawn when one of its entries is drawn.
class DrawSubmitter {
public:
    virtual ~DrawSubmitter() = default;

    // Bit 1 the owner's own, bit 2 never cull, bit 3 drawn in this frame.
    uint32_t submitterFlags = 0;
};

// A scene drawable as a view renderer holds it in its drawable lists.
class RenderDrawable : public DrawSubmitter {
public:
    static constexpr int32_t kRows = 7;

    // Queues the drawable's draws for the list's passes.
    virtual void SubmitDraws(RenderQueue& queue, Renderer& renderer, const RenderList& list,
                             RenderFeatureSet& features) = 0;
    // Called after a pass for an entry of this drawable that was drawn.
    virtual void OnEntryDrawn(int32_t /*row*/, class DrawItem* /*item*/) {}

    // The last frame each row saw this drawable.
    uint32_t visibleUntil[kRows] = {};
};

// A scene entity the world view gathered for a list: it queues its draws
// with the user data it was gathered with. The scene root is the world's
// own node, opaque to the pipeline.
class RenderEntity {
public:
    virtual ~RenderEntity() = default;
    virtual void SubmitDraws(RenderQueue& queue, Renderer& renderer, void* userData, const RenderList& list,
                             void* sceneRoot) = 0;
};

// One gathered entity with its user data.
struct GatheredEntity {
    RenderEntity* entity = nullptr;
    void* userData = nullptr;
};

}  // namespace kel
