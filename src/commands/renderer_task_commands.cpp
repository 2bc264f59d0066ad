// Renderer task commands over the client's graphics benchmark: a run draws
// its test scenes in place of the world, and when it ends its scores choose
// the graphics settings.
#include "commands/renderer_task_commands.h"

#include <algorithm>
#include <cmath>

#include "asset/texture/texture_manager.h"
#include "core/math/matrix4.h"
#include "gl/benchmark/graphics_benchmark.h"
#include "scene_draw/scene_node.h"
#include "shader/shader_program_cache.h"
#include "commands/component_command_context.h"
#include "commands/context_actor_commands.h"
#include "commands/context_scene_commands.h"
#include "script/instructions/instruction_support.h"
#include "ui/interface_cache.h"
#include "world/actors/actor_scene_entity.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/object_stack.h"
#include "world/scene/scenery_entity.h"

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

// The screen point of a world point raised by h, in the window's pixels,
// with its depth in front of the eye: -1 and the view's corner without a
// scene; depth 1 for a point behind the eye, whose point then lies far off
// the view.
ScriptStatus* ProjectWorldPointToScreen(ScriptState& state, const float at[3]) {
    int32_t h = 0;
    if (!PopInts(state, h)) return ScriptErrorStatus();
    const float x = at[0], y = at[1] + static_cast<float>(h), z = at[2];
    Matrix4 view, viewProjection;
    int32_t rect[4] = {0, 0, 0, 0};
    ComponentCommandContext* context = ComponentCommands();
    int32_t screenX = 0, screenY = 0, depth = -1;
    if (context == nullptr || !context->SceneProjection(view, viewProjection, rect)) {
        screenX = rect[0];
        screenY = rect[1];
    } else {
        const float* m = viewProjection.m;
        float clip[4];
        for (int col = 0; col < 4; ++col)
            clip[col] = x * m[col] + y * m[4 + col] + z * m[8 + col] + m[12 + col];
        const float halfWidth = static_cast<float>(rect[2]) * 0.5f,
                    halfHeight = static_cast<float>(rect[3]) * 0.5f;
        if (clip[3] < 0) {
            depth = 1;
            screenX = static_cast<int32_t>(halfWidth * (x + 1) + static_cast<float>(rect[0]));
            screenY = static_cast<int32_t>(halfHeight * (y + 1) + static_cast<float>(rect[1]));
        } else {
            // The view's z grows ahead of the eye (the third column, row vectors).
            const float* v = view.m;
            depth = static_cast<int32_t>(x * v[2] + y * v[6] + z * v[10] + v[14]);
            screenX = static_cast<int32_t>(halfWidth * (clip[0] / clip[3] + 1) + static_cast<float>(rect[0]));
            screenY =
                static_cast<int32_t>(halfHeight * (1 - clip[1] / clip[3]) + static_cast<float>(rect[1]));
        }
    }
    for (int32_t v : {screenX, screenY, depth})
        if (PushInt(state, v) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

// The context actor's place: its scene node's, or its own while it stands
// in no scene. An empty slot ends the run.
ScriptStatus* ProjectContextActorToScreen(ScriptClient&, ScriptState& state) {
    auto* client = dynamic_cast<ClientScriptState*>(&state);
    auto* held = client ? dynamic_cast<ContextActor*>(client->SubjectEntity().Get()) : nullptr;
    Actor* actor = held ? held->actor.get() : nullptr;
    if (actor == nullptr) return ScriptErrorStatus();
    SceneNode* node = actor->display ? actor->display->node : nullptr;
    const float* at = node ? node->GetWorldPosition() : actor->position;
    return ProjectWorldPointToScreen(state, at);
}

// The context scenery object's place: its scene node's. An empty slot ends
// the run.
ScriptStatus* ProjectContextLocToScreen(ScriptClient&, ScriptState& state) {
    SceneryEntity* object = ContextLocOf(state);
    if (object == nullptr || object->node == nullptr) return ScriptErrorStatus();
    return ProjectWorldPointToScreen(state, object->node->GetWorldPosition());
}

// The pile's node stands on its tile's corner; the point is the tile's centre.
ScriptStatus* ProjectContextGroundItemsToScreen(ScriptClient&, ScriptState& state) {
    ObjectStack* pile = ContextGroundItemsOf(state);
    if (pile == nullptr || pile->node == nullptr) return ScriptErrorStatus();
    const float* p = pile->node->GetWorldPosition();
    const float at[3] = {p[0] + 256.0f, p[1], p[2] + 256.0f};
    return ProjectWorldPointToScreen(state, at);
}

// Keeps an image loaded for as long as the component's interface is open:
// the image key (bit 18 for flag 1) joins the component's list once, the
// entries holding it count the pin, and the image is asked for now. Nothing
// happens for a component that does not exist.
ScriptStatus* PinComponentImage(ScriptClient&, ScriptState& state) {
    int32_t flag = 0, image = 0, component = 0;
    if (!PopInts(state, component, image, flag)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    TextureManager* textures = context ? context->Textures() : nullptr;
    InterfaceCache* cache = context ? context->Interfaces() : nullptr;
    if (textures == nullptr || cache == nullptr || component == -1) return ScriptStatus::Next;
    LoadStatus status = LoadStatus::kNotYet;
    if (!cache->GetComponent(status, component)) return ScriptStatus::Next;
    const int32_t key = (component & 0xffff) == 0xffff ? -1 : component;
    const int64_t k = static_cast<int64_t>(image) | (flag == 1 ? int64_t{0x40000} : 0);
    if (textures->HasComponentImage(key, k)) return ScriptStatus::Next;
    textures->RegisterComponentImage(key, k);
    textures->Acquire(k);
    return ScriptStatus::Next;
}

}  // namespace

void InstallRendererTaskCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(647, &StartGpuTestRun);
    installer.Install(1321, &ProjectContextActorToScreen);
    installer.Install(655, &ProjectContextLocToScreen);
    installer.Install(380, &ProjectContextGroundItemsToScreen);
    installer.Install(665, &PinComponentImage);
    installer.Install(1265, &GetGpuTestRunProgress);
    installer.Install(784, &IsSceneLoading);
    installer.Install(1111, &SetSceneLoadingMarks);
    installer.Install(730, &GetSceneReadiness);
    installer.Install(1008, &GetPreloadProgress);
    installer.Install(424, &SetPreloadEnabled);
}

}  // namespace kel
