// The rotations that turn a view onto each face of a cube map, in the face
// order +X, -X, +Y, -Y, +Z, -Z; the scene step renders environment maps with
// them.
#pragma once

#include "core/math/quaternion.h"

namespace kel {

// out[i] = base x (face i's turn) x (face i's flip).
void CubeMapFaceRotations(Quaternion (&out)[6], const Quaternion& base);

}  // namespace kel
