// The driver of the mouse reports in the running client: once a client tick
// in the game it hands the session's new clicks and pointer moves to the
// click and movement reporters and lets them send what is due on the game
// link. Moves of one tick go out as one report of where the pointer ended.
// Main thread only (the client tick).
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

    MouseClickReporter clicks;
    MouseMoveReporter moves;

private:
    MyrApp& app_;
    // The session rings' write positions already copied; -1 before the first tick.
    int32_t clicksSeen_ = -1, movesSeen_ = -1;
    MouseRecord moveRing_[MouseReporter::kRingSlots];
    int32_t moveRead_ = 0, moveWrite_ = 0;
};

}  // namespace kel
