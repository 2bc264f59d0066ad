// Render start-up and shutdown: makes sure the main window exists, restarts
// the tick clock and hands over to the application's own start-up; the
// shutdown takes down what the start-up made.
#pragma once

#include <functional>

namespace kel {

class FrameStepper;
class WindowHost;

// Main thread, once. Returns what `startup` returns.
bool RenderStartup(WindowHost& host, FrameStepper& frames, const std::function<bool()>& startup);
// Main thread, at exit: drops the window the start-up made.
void RenderShutdown(WindowHost& host);

}  // namespace kel
