// Work that must be finished before the exit list tears down shared storage.
// The thread pool installs its own stop here: a task still queued when the
// process exits without the application's exit step may hold pooled objects,
// so every object pool runs the drain before it destroys what it holds.
#pragma once

namespace kel {

using ExitDrainFn = void (*)();

// Installs the drain; set during static initialisation, before any thread.
void SetExitDrain(ExitDrainFn drain) noexcept;
// Runs the installed drain. Each call runs it again; a drain that has nothing
// left to do (the pool already stopped) returns at once.
void RunExitDrain() noexcept;

}  // namespace kel
