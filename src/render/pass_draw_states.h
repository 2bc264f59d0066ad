// The per-pass draw state of a batch or drawable: one program request for
// each scene pass id 0 to 6. Destroying it gives up the requests' program
// records, pass id 6 first.
// Main thread only.
#pragma once

#include <cstdint>

#include "render/program_request.h"

namespace kel {

class PassDrawStates {
public:
    static constexpr int32_t kPassCount = 7;

    PassDrawStates() = default;
    virtual ~PassDrawStates();
    PassDrawStates(const PassDrawStates&) = delete;
    PassDrawStates& operator=(const PassDrawStates&) = delete;

    // A hook for kinds that keep further per-pass state; empty here.
    virtual void OnPassStatesChanged() {}

    ProgramRequest& ForPass(int32_t passId) { return requests[passId]; }

    ProgramRequest requests[kPassCount];
};

}  // namespace kel
