// The program entry: SDL, the application object, the thread pool and the
// main loop. main() only forwards here, so the entry can run in a test.
#pragma once

#include <functional>

namespace kel {

class ThreadRegistry;

// Gives each named worker thread its block pools as it starts: the asset
// worker's larger set, the default set for "Kx9WorkerThread", "MixerWorker"
// and "VorbisWorker". A name that already has callbacks is left alone, so a
// second run in one process adds nothing.
void RegisterWorkerStartCallbacks(ThreadRegistry& registry);

// Returns the exit code: 255 when SDL cannot start, 1 when the start-up
// fails (after one line on standard error), else the application's code. A
// lost X display ends the process with 1 and one line, without returning.
// `onLoopStart` runs once just before the first loop pass.
int RunProgram(int argc, char** argv, const std::function<void()>& onLoopStart = {});

}  // namespace kel
