// What the definitions' model getters ask of the model library: whether
// models can be built yet, whether the asset manager takes a build of a
// priority, the making and submitting of one composite build, and the same
// build run at once for a getter that answers with the model itself. The
// model library implements it and the application wires it; a getter that
// is given none builds nothing.
#pragma once

#include <cstdint>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "defs/types/models/model_build_params.h"
#include "defs/types/models/pending_build_list.h"

namespace kel {

class Model;

// One build between its making and its submission: the requester fills
// `params`, then submits it. `resource` is what the pending list and the
// caller's handle poll; `model` the empty model it fills.
struct ModelBuild {
    SharedRef<BuildResource<Model>> resource;
    SharedRef<ModelBuildParams> params;
    SharedRef<Model> model;
};

// Model build priorities and their target levels.
namespace model_build {
constexpr int32_t kItemPriority = 4096;
constexpr int32_t kNpcPriority = 4096;
constexpr uint8_t kReadyLevel = 4;
// Decoded, coloured and given materials; appended into a composite later.
constexpr uint8_t kPartLevel = 2;
constexpr uint32_t kModelArchive = 47;
}  // namespace model_build

// Main thread only.
class ModelBuildService {
public:
    virtual ~ModelBuildService() = default;

    // False while the renderer has no material table to build with.
    virtual bool ModelsEnabled() const = 0;
    virtual bool CanSubmit(int32_t priority) const = 0;
    // An empty model from the model pool carrying `partModelIds`, and the
    // resource that builds it from `partFiles` (moved out, the list is left
    // empty) up to `targetLevel`. Nothing is submitted yet.
    virtual ModelBuild Create(int32_t priority, uint8_t targetLevel, uint8_t mergeMeshes,
                              std::vector<SharedRef<ByteBuffer>>& partFiles,
                              const std::vector<int32_t>& partModelIds) = 0;
    // Hands the filled build to the asset manager.
    virtual void Submit(ModelBuild& build) = 0;
    // Finishes for drawing a model appended together on the main thread
    // from parts built short of it (decoded, coloured, materials given):
    // merged, slots placed, uploaded. False when it could not be finished.
    virtual bool FinishComposite(Model& model) = 0;
    // Builds `params` here on the main thread, into a model from the model
    // pool carrying `params.modelId`, up to the ready level; its files and
    // edits are read as a submitted build's would be. Only while
    // ModelsEnabled; empty when a file does not decode or a step fails.
    virtual SharedRef<Model> BuildNow(ModelBuildParams& params) = 0;
};

}  // namespace kel
