// The streamed resource of one map square's scenery (type 10): the loc
// builder of the world scene makes it for a square's objects, fills its
// state, and the asset manager has the square's scenery model job build the
// merged and standalone models on a worker. The entities that draw them are
// the world scene's; the resource keeps their handles for as long as it lives.
#pragma once

#include <cstdint>
#include <vector>

#include "asset/asset_resource.h"
#include "asset/decode_jobs.h"
#include "core/memory/shared_block.h"
#include "core/memory/shared_ref.h"
#include "model/jobs/scenery_resource_state.h"

namespace kel {

class Renderer;

// Threads: made, filled, polled, cancelled and finished on the main thread.
// The state crosses to one asset worker as the job's input; the job holds the
// state's mutex for its whole run, and Cancel only tries it.
class SceneryResource final : public AssetResource {
public:
    static constexpr int32_t kKind = kSceneryModelType;

    // The renderer, the square's record and its scenery list stay the
    // caller's; the state is made here from its own pool (the heap when all
    // 96 are out). When no state can be had the resource fails its poll.
    SceneryResource(Renderer* renderer, int32_t priority, void* mapSquare, void* sceneryList, int32_t squareX,
                    int32_t squareZ);
    ~SceneryResource() override;

    // The resource from its pool of 96, the heap beyond.
    static SharedRef<SceneryResource> Create(Renderer* renderer, int32_t priority, void* mapSquare,
                                             void* sceneryList, int32_t squareX, int32_t squareZ);

    // Never blocks: a state the job holds stays with it; otherwise the state
    // is emptied and let go. The square, the key map and the entities go in
    // every case.
    void Cancel() override;
    // Failed without a state or a square; else ready with the state as the
    // job's input and the key map taken from the state's models.
    LoadStatus Poll(Kx9Client* cache, DefinitionRegistry* registry) override;
    SharedRef<AssetJob> CreateJob() override;
    // The job's result as it stands: the world scene makes the entities.
    SharedRef<void> Finish(const SharedRef<void>& result) override { return result; }
    const void* Data() const override { return &state_; }

    Renderer* GetRenderer() const { return renderer_; }
    void* MapSquare() const { return mapSquare_; }
    const SharedRef<SceneryResourceState>& SceneryState() const { return state_; }
    // The source models by key, as the finish of the square's models reads them.
    const SceneryKeyMap& KeyMap() const { return keyMap_; }

    // The merged and the standalone scenery entities made from the result.
    std::vector<SharedRef<void>> mergedEntities;
    std::vector<SharedRef<void>> standaloneEntities;

private:
    Renderer* renderer_;
    SharedRef<SceneryResourceState> state_;
    void* mapSquare_;
    SceneryKeyMap keyMap_;
};
using SceneryResourcePool = SharedObjectPool<SceneryResource, 96>;

}  // namespace kel
