/*
 * Looks a map marker definition up in the registry and splits a null result in two: absent stays
 * false while the record may still arrive, and turns true once the lookup has settled without a
 * usable one.
 */
#include "app/map_scene_lookup.h"

#include "defs/registry/definition_registry.h"
#include "defs/types/records/small_definitions.h"

namespace kel {

const MapMarkerDefinition* FindMapScene(DefinitionRegistry* registry, int32_t id, bool& absent) {
    absent = false;
    if (registry == nullptr || !registry->IsReady()) return nullptr;
    LoadStatus status = LoadStatus::kNotYet;
    const SharedRef<Definition>* found = registry->Get(MapMarkerDefinition::kType, id, &status);
    const MapMarkerDefinition* scene =
        status == LoadStatus::kReady && found ? DefinitionAs<MapMarkerDefinition>(*found) : nullptr;
    absent = scene == nullptr && status != LoadStatus::kNotYet;
    return scene;
}

}  // namespace kel
