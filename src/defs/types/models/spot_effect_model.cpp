// A spot effect's model: found in its list's cache, else built at once from
// its one model file with the record's scale, substitutions and lightness,
// and kept in the cache. Unlike the item and NPC getters it never waits on
// a worker, so a caller that gets a model draws it in the same frame.
#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/type_lists.h"

namespace kel {

namespace {

constexpr uint8_t kModelFilePriority = 0;

}  // namespace

SharedRef<Model> SpotEffectDefinition::GetModel(LoadStatus& out, ModelBuildService* service) const {
    auto* list = dynamic_cast<SpotEffectDefinitionList*>(owner);
    const auto key = static_cast<uint64_t>(static_cast<uint32_t>(id));
    if (list != nullptr) {
        const SharedRef<Model>& cached = list->models.FindHandle(key);
        if (cached) {
            out = LoadStatus::kReady;
            return cached;
        }
        if (list->fallbackModel) {
            out = LoadStatus::kReady;
            return list->fallbackModel;
        }
    }
    if (service == nullptr || !service->ModelsEnabled()) return {};
    // A record without a model names a group no index lists.
    if (model < 0) {
        out = LoadStatus::kFailed;
        return {};
    }
    DefinitionArchive* models = list != nullptr ? list->modelArchive.get() : nullptr;
    if (models == nullptr) {
        out = LoadStatus::kNotYet;
        return {};
    }
    SharedRef<ByteBuffer> file;
    out = models->RequestFile(file, static_cast<uint32_t>(model), 0, kModelFilePriority, true);
    if (out != LoadStatus::kReady) return {};

    ModelBuildParams p;
    p.partFiles.push_back(std::move(file));
    p.modelId = model;
    p.mergeMeshes = 1;
    if (Scaled()) p.scale = Float3{scaleHorizontal, scaleVertical, scaleHorizontal};
    AssignU16(p.retextureFind, retextureFind);
    AssignU16(p.retextureReplace, retextureReplace);
    AssignU16(p.recolourFind, recolourFind);
    AssignU16(p.recolourReplace, recolourReplace);
    // The colour value the build replaces the face lightness by is the
    // record's lightness (opcode 7), applied even at 0.
    p.lightness = static_cast<uint16_t>(lightness);
    p.lightnessAtZero = 1;
    SharedRef<Model> built = service->BuildNow(p);
    if (!built) {
        // The file is there and will not build: asking again changes nothing.
        out = LoadStatus::kFailed;
        return {};
    }
    if (list != nullptr) list->models.Put(built, key);
    return built;
}

}  // namespace kel
