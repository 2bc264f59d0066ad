// Renderer task commands over the client's graphics benchmark: a run draws
// its test scenes in place of the world, and when it ends its scores choose
// the graphics settings.
#include "script/commands/renderer_task_commands.h"

#include <algorithm>

#include "gfx/gl/benchmark/graphics_benchmark.h"
#include "gfx/shader/shader_program_cache.h"
#include "script/commands/component_command_context.h"
#include "script/engine/instructions/instruction_support.h"
#include "world/actors/camera/camera_system.h"

namespace kel {

namespace {

using instructions::PopInts;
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

// The scene's readiness marks, fed each frame by the scene step; without a
// camera system the world reads as loaded.
SceneLoadMonitor* LoadMonitor() {
    ComponentCommandContext* context = ComponentCommands();
    CameraSystem* cameras = context ? context->Cameras() : nullptr;
    return cameras ? &cameras->loadMonitor : nullptr;
}

ScriptStatus* IsSceneLoading(ScriptClient&, ScriptState& state) {
    const SceneLoadMonitor* monitor = LoadMonitor();
    return PushInt(state, monitor && monitor->flag ? 1 : 0);
}

// The flag stays up only while the value is still short of the new high mark.
ScriptStatus* SetSceneLoadingMarks(ScriptClient&, ScriptState& state) {
    int32_t low = 0, high = 0;
    if (!PopInts(state, low, high)) return ScriptErrorStatus();
    if (SceneLoadMonitor* monitor = LoadMonitor()) {
        monitor->lowMark = low;
        monitor->highMark = high;
        monitor->flag = monitor->flag && monitor->value < high;
    }
    return ScriptStatus::Next;
}

ScriptStatus* GetSceneReadiness(ScriptClient&, ScriptState& state) {
    const SceneLoadMonitor* monitor = LoadMonitor();
    return PushInt(state, monitor ? std::min(monitor->value, monitor->minimum) : 100);
}

ShaderProgramCache* Programs() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->ScenePrograms() : nullptr;
}

ScriptStatus* GetPreloadProgress(ScriptClient&, ScriptState& state) {
    const ShaderProgramCache* programs = Programs();
    const size_t steps = programs ? programs->preload.entries.Size() : 0;
    if (steps == 0) return PushInt(state, 0);
    return PushInt(state, static_cast<int32_t>(static_cast<size_t>(programs->nextPreload) * 100 / steps));
}

ScriptStatus* SetPreloadEnabled(ScriptClient&, ScriptState& state) {
    int32_t v = 0;
    if (!PopInts(state, v)) return ScriptErrorStatus();
    if (ShaderProgramCache* programs = Programs()) programs->preloadEnabled = v == 1;
    return ScriptStatus::Next;
}

}  // namespace

void InstallRendererTaskCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(647, &StartGpuTestRun);
    installer.Install(1265, &GetGpuTestRunProgress);
    installer.Install(784, &IsSceneLoading);
    installer.Install(1111, &SetSceneLoadingMarks);
    installer.Install(730, &GetSceneReadiness);
    installer.Install(1008, &GetPreloadProgress);
    installer.Install(424, &SetPreloadEnabled);
}

}  // namespace kel
