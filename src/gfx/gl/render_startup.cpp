// Render start-up and shutdown.
#include "gfx/gl/render_startup.h"

#include <chrono>

#include "gfx/gl/frame_step.h"
#include "platform/main_window.h"

namespace kel {

bool RenderStartup(WindowHost& host, FrameStepper& frames, const std::function<bool()>& startup) {
    if (!host.GetWindow()) MainWindow::Create(host);
    // The ticks count from here, not from the object's construction.
    frames.RestartTickClock();
    bool result = startup();
    FrameClock::Instance().Update(
        static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                  std::chrono::steady_clock::now().time_since_epoch())
                                  .count()));
    return result;
}

void RenderShutdown(WindowHost& host) {
    host.SetWindow(nullptr);
}

}  // namespace kel
