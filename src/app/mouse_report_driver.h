// The driver of the mouse reports in the running client. Once a client tick
// in the game it fills the two reporters' rings: the game view's path in
// canvas points from the session's pointer moves, whose click report reads
// the session's click ring in place, and the window's path and clicks in
// window points from the fallback input handler's recorders. The input event reporter then has them send what
// is due on the game link. Main thread only (the client tick).
#pragma once

#include <cstdint>

#include "ui/mouse_reporters.h"

namespace kel {

class MyrApp;

class MouseReportDriver {
public:
    explicit MouseReportDriver(MyrApp& app);
    MouseReportDriver(const MouseReportDriver&) = delete;
    MouseReportDriver& operator=(const MouseReportDriver&) = delete;

    // Outside the game nothing is kept: a backlog would go out at the login.
    void Tick();
    // The two paths and their clicks, game view first; called by the input
    // event reporter only while the game link is up.
    void SendPaths();

    MouseClickReporter clicks;
    MouseMoveReporter moves;

private:
    static constexpr int32_t kClickRingSlots = 50;

    MyrApp& app_;
    // The session rings' write positions already copied; -1 before the first tick.
    int32_t clicksSeen_ = -1, movesSeen_ = -1;
    // The session's click ring as the game view's reporter reads it.
    MouseRecord clickRing_[kClickRingSlots];
    int32_t clickRead_ = 0, clickWrite_ = 0;
};

}  // namespace kel
