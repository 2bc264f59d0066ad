// Not built yet: the particle manager (ParticleManager: particle systems,
// their definitions and updates on the thread pool). The renderer owns it and
// calls its GPU release; it holds no particle system, so there is nothing to
// release.
#pragma once

#include <algorithm>
#include <cstdint>
#include <thread>

namespace kel {

class ParticleManager {
public:
    ParticleManager(int32_t first, int32_t second) : arguments{first, second} {
        jobCount = std::max<int32_t>(4, static_cast<int32_t>(std::thread::hardware_concurrency()));
    }
    void ReleaseGpuObjects() {}
    void FreeDefinitionArrays() {}

    int32_t arguments[2];
    // Worker jobs of an update: the hardware threads, at least 4.
    int32_t jobCount = 4;
};

}  // namespace kel
