// A scenery object's model for one placement: the shape's part list, the
// definition's offset and scale turned with the placement, one composite
// build on the asset workers. Nothing is cached here; the scene keeps the
// handle of every placement it shows.
#include <vector>

#include "defs/registry/backends/definition_archive.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/models/asset_handle.h"
#include "defs/types/models/model_build_service.h"
#include "defs/types/models/model_cache_owner.h"
#include "defs/types/scenery_definition.h"

namespace kel {

namespace {

// CanSubmit and Create must be given the same priority, or the room asked about would not be that
// of the build made.
constexpr int32_t kSceneryModelPriority = 8192;
// The scene takes the model at state 3 and finishes it itself.
constexpr uint8_t kSceneryModelLevel = 3;
constexpr uint8_t kPartFilePriority = 1;

}  // namespace

// Several shapes share one model list, and GetModel looks for the result among `shapes`. Shapes 4
// to 8 and 24 all give 4, 11 gives 10 and 23 gives 2, while a shape such as 0 or 10 stands for
// itself.
uint8_t SceneryDefinition::ModelSlotOfShape(uint8_t shape) {
    switch (shape) {
        case 11: return 10;
        case 4: case 5: case 6: case 7: case 8: case 24: return 4;
        case 23: return 2;
        default: return shape;
    }
}

// Turns the offset about the vertical axis in quarter steps. An offset of x 3, z 5 becomes (-5, 3)
// at rotation 1, (-3, -5) at 2 and (5, -3) at 3. The scale swaps x and z on odd rotations and
// never changes sign, so turning does not mirror the model. Values other than 1 to 3 leave both
// unturned.
void SceneryDefinition::RotatedOffsetAndScale(uint8_t rotation, float t[3], float s[3]) const {
    const float ox = offset[0], oy = offset[1], oz = offset[2];
    const float sx = scale[0], sy = scale[1], sz = scale[2];
    switch (rotation) {
        case 1: t[0] = -oz, t[1] = oy, t[2] = ox, s[0] = sz, s[1] = sy, s[2] = sx; break;
        case 2: t[0] = -ox, t[1] = oy, t[2] = -oz, s[0] = sx, s[1] = sy, s[2] = sz; break;
        case 3: t[0] = oz, t[1] = oy, t[2] = -ox, s[0] = sz, s[1] = sy, s[2] = sx; break;
        default: t[0] = ox, t[1] = oy, t[2] = oz, s[0] = sx, s[1] = sy, s[2] = sz; break;
    }
}

LoadStatus SceneryDefinition::GetModel(ModelBuildService* service, AssetHandle<Model>& handle, uint8_t shape,
                                       uint8_t rotation, uint8_t mirror,
                                       const SceneryModelOverride* override) const {
    if (shapes.empty()) return LoadStatus::kFailed;
    const uint8_t slot = ModelSlotOfShape(shape);
    LoadStatus answer;
    // A handle that can answer does so before shape, rotation, mirror or override are looked at. A
    // placement that changes any of these therefore needs a handle that no longer holds the old
    // model.
    if (handle.AnswerFromHandle(answer)) return answer;
    if (service == nullptr || !service->ModelsEnabled()) return LoadStatus::kNotYet;

    size_t k = 0;
    while (k < shapes.size() && shapes[k] != slot) ++k;
    // `shapes` and `modelLists` run in parallel, so a shape with no list at its index fails just
    // like a shape that is not found. This also applies when an override brings its own parts.
    if (k == shapes.size() || k >= modelLists.size()) return LoadStatus::kFailed;
    const std::vector<int32_t>& parts =
        override != nullptr && !override->modelIds.empty() ? override->modelIds : modelLists[k];
    if (parts.empty()) return LoadStatus::kReady;

    auto* list = dynamic_cast<ModelCacheOwner*>(owner);
    DefinitionArchive* models = list ? list->ModelArchive() : nullptr;
    if (models == nullptr) return LoadStatus::kNotYet;
    std::vector<SharedRef<ByteBuffer>> files;
    std::vector<int32_t> ids;
    bool waiting = false;
    // A failed file ends the request for good, while one still loading only marks it as waiting,
    // so the remaining files are requested in the same call.
    for (int32_t id : parts) {
        if (id == -1) continue;
        SharedRef<ByteBuffer> file;
        const LoadStatus fetched = models->RequestFile(file, static_cast<uint32_t>(id), 0, kPartFilePriority, true);
        if (fetched == LoadStatus::kFailed) return LoadStatus::kFailed;
        // A ready answer without a file also counts as waiting, so `files` never receives a null
        // entry.
        if (fetched != LoadStatus::kReady || !file) {
            waiting = true;
            continue;
        }
        files.push_back(std::move(file));
        ids.push_back(id);
    }
    // Parts {-1, -1} answer kReady with no model. For {-1, 12} with 12 still loading, `ids` is
    // empty too, and only `waiting` keeps that from being taken for an object without a model.
    if (ids.empty() && !waiting) return LoadStatus::kReady;
    if (waiting) return LoadStatus::kNotYet;
    if (!service->CanSubmit(kSceneryModelPriority)) return LoadStatus::kNotYet;

    ModelBuild build = service->Create(kSceneryModelPriority, kSceneryModelLevel, 1, files, parts);
    if (!build.resource || !build.params) return LoadStatus::kNotYet;
    ModelBuildParams& p = *build.params;
    // A nonzero mirror from the placement wins; zero falls back to the definition's flag and does
    // not switch it off.
    p.mirror = mirror != 0 ? mirror : flag62;
    // The override replaces only the target colours, and only when its list is not empty; the
    // colours to find remain the definition's.
    if (override != nullptr && !override->recolours.empty()) {
        U16Array find, replace;
        AssignU16(find, recolourFind);
        AssignU16(replace, override->recolours);
        p.SetRecolours(find, replace);
    } else {
        AssignU16(p.recolourFind, recolourFind);
        AssignU16(p.recolourReplace, recolourReplace);
    }
    AssignBytes(p.recolourPalette, recolourPalette);
    AssignU16(p.retextureFind, retextureFind);
    AssignU16(p.retextureReplace,
              override != nullptr && !override->retextures.empty() ? override->retextures : retextureReplace);
    p.lightness = static_cast<uint16_t>(ambient);
    p.tintHue = static_cast<int8_t>(tint[0]);
    p.tintSaturation = static_cast<int8_t>(tint[1]);
    p.tintLightness = static_cast<int8_t>(tint[2]);
    p.tintAmount = tint[3];
    p.meshFlag = flag22;
    float t[3], s[3];
    // The build receives the rotation only through this turned offset and scale; the angle itself
    // is not stored in the record.
    RotatedOffsetAndScale(rotation, t, s);
    p.finalOffset = Float3{t[0], t[1], t[2]};
    p.scale = Float3{s[0], s[1], s[2]};
    service->Submit(build);
    // No pending list records this build, so the handle is the only link the caller has to it. Two
    // placements of the same object with separate handles make two builds.
    handle.value = build.model;
    handle.pending = build.resource;
    return handle.Poll() ? LoadStatus::kReady : LoadStatus::kNotYet;
}

}  // namespace kel
