// The in-place model build.
#include "model/build/model_in_place_build.h"

#include "cache/client/archive_table.h"
#include "cache/kx9_client.h"
#include "render/renderer.h"
#include "model/model.h"

namespace kel {

LoadStatus Kx9ModelFileSource::RequestModelFile(SharedRef<ByteBuffer>& out, int32_t modelId) {
    const ArchiveDescriptor* archive = table_.Get(kModelArchive);
    if (archive == nullptr || modelId < 0) return LoadStatus::kFailed;
    return client_.RequestGroup(out, *archive, static_cast<uint32_t>(modelId), 0, 1, false, false);
}

LoadStatus BuildModelInPlace(Renderer& renderer, ModelFileSource& source, int32_t modelId,
                             SharedRef<Model>& model) {
    // Every build needs the material table.
    if (!renderer.MaterialsLoaded()) return LoadStatus::kNotYet;
    if (model && model->State() != kModelEmpty) return LoadStatus::kReady;
    int32_t group = modelId;
    if (model && !model->sourceIds.Empty()) group = model->sourceIds[0];
    SharedRef<ByteBuffer> file;
    const LoadStatus status = source.RequestModelFile(file, group);
    if (status != LoadStatus::kReady) return status;
    if (!file) return LoadStatus::kFailed;
    if (!model) model = ModelPool::Acquire();
    if (!model) return LoadStatus::kFailed;
    // The batches the decoder makes carry the model's id.
    if (model->modelId == -1) model->modelId = group;
    if (model->sourceIds.Empty()) model->sourceIds.PushBack(group);
    // The archive's file may be in a worker's build at the same time: read a
    // copy, so that neither moves the other's position.
    ByteBuffer bytes(*file);
    bytes.SetPosition(0);
    return model->Build(renderer, bytes) ? LoadStatus::kReady : LoadStatus::kFailed;
}

}  // namespace kel
