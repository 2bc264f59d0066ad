// Mouse report driver.
#include "app/mouse_report_driver.h"

#include "app/client_session.h"
#include "app/interface_area.h"
#include "app/menu_wiring.h"
#include "app/myr_app.h"
#include "app/session_input_state.h"
#include "app/startup_callbacks.h"
#include "gl/frame_step.h"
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
    static_assert(kClickRingSlots == decltype(SessionInputState::clickRing)::kSlots);
    moves.AttachRing(clickRing_, &clickRead_, &clickWrite_, kClickRingSlots);
}

void MouseReportDriver::Tick() {
    ClientSession* session = app_.interfaces.session.get();
    if (session == nullptr) return;
    const SessionInputState& input = session->Input();
    const auto& clickRing = input.clickRing;
    const auto& motionRing = input.motionRing;
    // The window's path and clicks, as the fallback handler's recorders took
    // them while a link was up.
    InputEventRecorders* recorders = app_.startupCallbacks ? &app_.startupCallbacks->recorders : nullptr;
    if (app_.GetState() != client_state::kInGame || clicksSeen_ < 0) {
        clicksSeen_ = clickRing.write;
        movesSeen_ = motionRing.write;
        clickRead_ = clickWrite_ = 0;
        if (recorders) {
            recorders->longRing.TakeUnsent([](const RecordedInputEvent&) {});
            recorders->shortRing.TakeUnsent([](const RecordedInputEvent&) {});
        }
        return;
    }
    for (; movesSeen_ != motionRing.write; movesSeen_ = (movesSeen_ + 1) % motionRing.kSlots) {
        const PointerEventRecord& e = motionRing.entries[movesSeen_];
        // A full ring drops the newest samples until the path goes out.
        if (MouseRecord* r = moves.NextFreeRecord()) *r = {e.canvasX, e.canvasY, e.timeMs, 0, 0};
    }
    clicksSeen_ = clickRing.write;
    if (recorders) {
        recorders->longRing.TakeUnsent([this](const RecordedInputEvent& e) {
            if (MouseRecord* r = clicks.NextFreeRecord()) *r = {e.a, e.b, e.timeMs, 0, 0};
        });
        recorders->shortRing.TakeUnsent([this](const RecordedInputEvent& e) {
            if (e.c >= 0) clicks.AddClick({e.a, e.b, e.timeMs, e.c, 0});
        });
    }
    // The session takes one click off its ring each tick: the game view
    // reports the one at its read index, once.
    for (int32_t i = 0; i < kClickRingSlots; ++i) {
        const PointerEventRecord& e = clickRing.entries[i];
        clickRing_[i] = {e.canvasX, e.canvasY, e.timeMs, e.button, 0};
    }
    clickRead_ = clickRing.read;
    clickWrite_ = clickRing.write;
}

void MouseReportDriver::SendPaths() {
    if (app_.GetState() != client_state::kInGame || clicksSeen_ < 0) return;
    const uint64_t now = FrameClock::Instance().currentMs;
    moves.SendPath(now);
    clicks.SendPath(now);
}

}  // namespace kel
