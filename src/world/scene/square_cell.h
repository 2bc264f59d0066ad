// One cell of the world scene's square grid: the square's object, when it
// has one, and the status the streaming last stored. Apart from the scene so
// that the grid views can hold cells without the whole scene.
#pragma once

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"

namespace kel {

class MapSquare;

struct SquareCell {
    SharedRef<MapSquare> square;
    // Readers test only for failed, which a new cell holds.
    LoadStatus status = LoadStatus::kFailed;
};

}  // namespace kel
