// A component the client keeps in its list of per-frame components: the
// client calls these on every member of the list. Main thread only.
#pragma once

#include <cstdint>

namespace kel {

class ClientComponent {
public:
    virtual ~ClientComponent() = default;
    virtual void Update() {}
    virtual void ReleaseGlObjects() {}
    virtual void OnContextEvent(int32_t code) { (void)code; }
    // Whatever is due once per frame after the frame was drawn.
    virtual void Finish() {}
};

}  // namespace kel
