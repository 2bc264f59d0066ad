// The client role of the application object: the client state and its
// listeners, as the subsystems see it.
#pragma once

#include <cstdint>

namespace kel {

// Main thread only.
class Client {
public:
    virtual ~Client() = default;
    // Calls every listener, last registered first, with (old, new), where old
    // is read afresh before each call; stores `newState` after the last call.
    virtual void SetState(int32_t newState) = 0;
    virtual int32_t GetState() const = 0;
};

}  // namespace kel
