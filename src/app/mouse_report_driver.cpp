// Mouse report driver.
#include "app/mouse_report_driver.h"

#include <algorithm>

#include "app/client_session.h"
#include "app/interface_area.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/session_input_state.h"
#include "platform/client_state_listener.h"

namespace kel {

namespace {

MouseReporter::Sender SendThrough(MyrApp& app) {
    return [&app](int32_t opcode, const std::vector<uint8_t>& payload) {
        // The menu's host sends on the game link and drops what finds none.
        if (AppMiniMenuHost* host = app.interfaces.menuHost.get()) host->QueuePacket(opcode, payload);
    };
}

}  // namespace

MouseReportDriver::MouseReportDriver(MyrApp& app)
    : clicks(SendThrough(app)), moves(SendThrough(app)), app_(app) {
    moves.AttachRing(moveRing_, &moveRead_, &moveWrite_, MouseReporter::kRingSlots);
}

void MouseReportDriver::Tick() {
    ClientSession* session = app_.interfaces.session.get();
    if (session == nullptr) return;
    const SessionInputState& input = session->Input();
    const auto& clickRing = input.clickRing;
    const auto& motionRing = input.motionRing;
    if (app_.GetState() != client_state::kInGame || clicksSeen_ < 0) {
        clicksSeen_ = clickRing.write;
        movesSeen_ = motionRing.write;
        return;
    }
    uint64_t now = 0;
    for (; clicksSeen_ != clickRing.write; clicksSeen_ = (clicksSeen_ + 1) % clickRing.kSlots) {
        const PointerEventRecord& e = clickRing.entries[clicksSeen_];
        if (e.button < 0) continue;
        clicks.AddClick({e.canvasX, e.canvasY, e.timeMs, e.button, 0});
        now = std::max(now, e.timeMs);
    }
    for (; movesSeen_ != motionRing.write; movesSeen_ = (movesSeen_ + 1) % motionRing.kSlots) {
        const PointerEventRecord& e = motionRing.entries[movesSeen_];
        const int32_t next = (moveWrite_ + 1) % MouseReporter::kRingSlots;
        if (next == moveRead_) moveRead_ = (moveRead_ + 1) % MouseReporter::kRingSlots;
        moveRing_[moveWrite_] = {e.canvasX, e.canvasY, e.timeMs, e.button >= 0 ? 1 : 0, 0};
        moveWrite_ = next;
        now = std::max(now, e.timeMs);
    }
    // A tick without new input asks at the last batch's time.
    if (now == 0) now = clicks.lastBatchMs;
    if (clicks.IsDue(now)) {
        for (int32_t i = 0; i < MouseClickReporter::kClickSlots; ++i) clicks.SendNext();
        clicks.lastBatchMs = now;
    }
    if (moveRead_ != moveWrite_) {
        // Only where the pointer ended this tick.
        moveRead_ = (moveWrite_ + MouseReporter::kRingSlots - 1) % MouseReporter::kRingSlots;
        moves.SendNext();
        moveRead_ = moveWrite_;
        moves.lastBatchMs = now;
    }
}

}  // namespace kel
