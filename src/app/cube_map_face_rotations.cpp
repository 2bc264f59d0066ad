// The cube-map face rotations: a quarter or half turn onto the face, then a
// half turn that puts the face's image the right way up.
#include "app/cube_map_face_rotations.h"

namespace kel {

namespace {

constexpr float kHalfRoot2 = 0.70710677f;

struct FaceTurn {
    Quaternion turn;
    Quaternion flip;
};

constexpr FaceTurn kFaces[6] = {
    {{0.0f, kHalfRoot2, 0.0f, kHalfRoot2}, {1.0f, 0.0f, 0.0f, 0.0f}},
    {{0.0f, -kHalfRoot2, 0.0f, kHalfRoot2}, {1.0f, 0.0f, 0.0f, 0.0f}},
    {{-kHalfRoot2, 0.0f, 0.0f, kHalfRoot2}, {0.0f, 0.0f, 1.0f, 0.0f}},
    {{kHalfRoot2, 0.0f, 0.0f, kHalfRoot2}, {0.0f, 0.0f, 1.0f, 0.0f}},
    {{0.0f, 0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
    {{0.0f, 1.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 0.0f}},
};

}  // namespace

void CubeMapFaceRotations(Quaternion (&out)[6], const Quaternion& base) {
    for (int i = 0; i < 6; ++i) {
        Quaternion turned;
        QuaternionMultiply(turned, base, kFaces[i].turn);
        QuaternionMultiply(out[i], turned, kFaces[i].flip);
    }
}

}  // namespace kel
