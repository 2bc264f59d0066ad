// The map scene a scenery definition names, as the minimap and the world
// map both draw it.
#pragma once

#include <cstdint>

namespace kel {

class DefinitionRegistry;
class MapMarkerDefinition;

// Null while the registry is not ready or still loads the record (absent
// false), or when the id names nothing (absent true).
const MapMarkerDefinition* FindMapScene(DefinitionRegistry* registry, int32_t id, bool& absent);

}  // namespace kel
