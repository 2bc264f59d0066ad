// Not built yet: the update client and its link to the cache servers.
// Holds nothing; it lets the start-up, the tick and the shut-down run.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
class Kx9Client {
public:
    virtual ~Kx9Client() = default;
    int32_t errorCount = 0;
    int32_t lastError = 0;
};

}  // namespace kel
