// Renderer task commands over the client's graphics benchmark: a run draws
// its test scenes in place of the world, and when it ends its scores choose
// the graphics settings.
#include "script/commands/renderer_task_commands.h"

#include "gfx/gl/benchmark/graphics_benchmark.h"
#include "script/commands/component_command_context.h"
#include "script/engine/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PushInt;

GraphicsBenchmark* Benchmark() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Benchmark() : nullptr;
}

// Nothing while a run is on; after one another starts.
ScriptStatus* StartGpuTestRun(ScriptClient&, ScriptState&) {
    if (GraphicsBenchmark* benchmark = Benchmark(); benchmark && !benchmark->IsRunning()) benchmark->Start();
    return ScriptStatus::Next;
}

// The state (1 before the first run, 0 during one, 2 after), then the share
// of the tests done; without a benchmark it reads as never run.
ScriptStatus* GetGpuTestRunProgress(ScriptClient&, ScriptState& state) {
    const GraphicsBenchmark* benchmark = Benchmark();
    const BenchmarkProgress progress = benchmark ? benchmark->Progress() : BenchmarkProgress{};
    if (PushInt(state, progress.state) != ScriptStatus::Next) return ScriptErrorStatus();
    return PushInt(state, progress.percent);
}

}  // namespace

void InstallRendererTaskCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(647, &StartGpuTestRun);
    installer.Install(1265, &GetGpuTestRunProgress);
}

}  // namespace kel
