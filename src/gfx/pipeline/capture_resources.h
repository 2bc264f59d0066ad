// Not built yet: the environment capture resources (CaptureResources: the
// capture cube map and its read-back pool). The renderer owns them and runs
// their set-up and release; with nothing to capture the set-up succeeds and
// makes no GL object.
#pragma once

#include "gfx/gl/resources/gl_resource.h"

namespace kel {

class CaptureResources final : public GlResource {
public:
    CaptureResources() : GlResource(3) {}
    bool Setup() { return true; }
    void ReleaseGpuResources() {}
};

}  // namespace kel
