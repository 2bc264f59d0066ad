// Window and viewport commands over the renderer's viewport and canvas.
// Without a renderer the reads answer 0 and the changes do nothing.
#include "commands/window_commands.h"

#include <cmath>
#include <vector>

#include "core/math/colour_palette.h"
#include "render/canvas/canvas_2d.h"
#include "render/viewport.h"
#include "platform/display_modes.h"
#include "platform/graphics_settings.h"
#include "commands/component_command_context.h"
#include "script/instructions/instruction_support.h"

namespace kel {

namespace {

using instructions::PopInts;
using instructions::PushInt;

constexpr int32_t kPaletteSize = 65536;
constexpr int32_t kFullscreen = 3;

WindowViewport* Viewport() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->InterfaceViewport() : nullptr;
}
Canvas2D* Canvas() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->InterfaceCanvas() : nullptr;
}

ScriptStatus* PushAll(ScriptState& state, std::initializer_list<int32_t> values) {
    for (int32_t v : values)
        if (PushInt(state, v) != ScriptStatus::Next) return ScriptErrorStatus();
    return ScriptStatus::Next;
}

GraphicsSetting* WindowMode() {
    ComponentCommandContext* context = ComponentCommands();
    GraphicsSettings* settings = context ? context->Graphics() : nullptr;
    return settings ? settings->windowMode : nullptr;
}
GraphicsRenderer* SettingsRenderer() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->SettingsRenderer() : nullptr;
}
SDL_Window* Window() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->MainSdlWindow() : nullptr;
}
bool InFullscreen() {
    GraphicsRenderer* renderer = SettingsRenderer();
    return renderer && renderer->IsMainWindowFullscreen();
}

std::vector<DisplayMode> DisplaySizes() {
    std::vector<DisplayMode> list;
    Display::GetCurrentMode(Window(), list);
    return list;
}

void ApplySetting(GraphicsSetting& s) {
    ComponentCommandContext* context = ComponentCommands();
    GraphicsRenderer* renderer = context->SettingsRenderer();
    GraphicsFeatureSet* features = context->SettingsFeatures();
    if (renderer && features) s.Apply(*renderer, *features);
}

// The setting takes the value within its range, applied when it changes.
void Propose(GraphicsSetting* s, int32_t value) {
    if (s == nullptr) return;
    const int32_t c = s->Clamp(value);
    if (c == s->value) return;
    s->value = c;
    ApplySetting(*s);
}
void ProposeWindowMode(int32_t mode) {
    Propose(WindowMode(), mode);
}

ScriptStatus* SetWindowModeTwo(ScriptClient&, ScriptState&) {
    ProposeWindowMode(2);
    return ScriptStatus::Next;
}

// Fullscreen at a size the display offers, else at the display's own; a
// WindowMode whose range stops below fullscreen refuses it with 0. Going
// fullscreen takes the resizable resolution off.
ScriptStatus* EnterFullscreen(ScriptClient&, ScriptState& state) {
    int32_t width = 0, height = 0;
    if (!PopInts(state, width, height)) return ScriptErrorStatus();
    ComponentCommandContext* context = ComponentCommands();
    GraphicsSettings* settings = context ? context->Graphics() : nullptr;
    GraphicsSetting* mode = settings ? settings->windowMode : nullptr;
    if (mode == nullptr) return PushInt(state, 0);
    settings->FullScreenWidth() = width;
    settings->FullScreenHeight() = height;
    const int32_t before = mode->value;
    ProposeWindowMode(kFullscreen);
    if (mode->value != kFullscreen) {
        mode->value = mode->Clamp(before);
        ApplySetting(*mode);
        return PushInt(state, 0);
    }
    const std::vector<DisplayMode> sizes = DisplaySizes();
    // Without a display to ask, the asked size stands.
    if (!sizes.empty() && FindDisplayModeIndex(sizes, width, height) < 0) {
        settings->FullScreenWidth() = sizes[0].width;
        settings->FullScreenHeight() = sizes[0].height;
    }
    // A window that would not go is still asked for: the answer is the setting's.
    if (GraphicsRenderer* renderer = SettingsRenderer()) renderer->EnterFullscreen();
    Propose(settings->resizableResolution, 0);
    return PushInt(state, 1);
}

// Fullscreen is not a mode this command enters; any other leaves it first.
ScriptStatus* SetWindowMode(ScriptClient&, ScriptState& state) {
    int32_t mode = 0;
    if (!PopInts(state, mode)) return ScriptErrorStatus();
    if (mode == kFullscreen) return ScriptStatus::Next;
    if (InFullscreen()) SettingsRenderer()->LeaveFullscreen();
    ProposeWindowMode(mode);
    return ScriptStatus::Next;
}

// The window says fullscreen even while the setting was clamped below it.
ScriptStatus* GetWindowMode(ScriptClient&, ScriptState& state) {
    const GraphicsSetting* s = WindowMode();
    return PushInt(state, InFullscreen() ? kFullscreen : s ? s->value : 0);
}
ScriptStatus* GetWindowModeAgain(ScriptClient& client, ScriptState& state) {
    return GetWindowMode(client, state);
}

ScriptStatus* FindFullscreenSizeIndex(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    GraphicsSettings* settings = context ? context->Graphics() : nullptr;
    if (settings == nullptr) return PushInt(state, -1);
    return PushInt(state, FindDisplayModeIndex(DisplaySizes(), settings->FullScreenWidth(),
                                               settings->FullScreenHeight()));
}

ScriptStatus* GetDisplaySize(ScriptClient&, ScriptState& state) {
    int32_t index = 0;
    if (!PopInts(state, index)) return ScriptErrorStatus();
    const DisplayMode mode = DisplayModeAt(DisplaySizes(), index);
    return PushAll(state, {mode.width, mode.height});
}

ScriptStatus* GetDisplaySizeCount(ScriptClient&, ScriptState& state) {
    return PushInt(state, static_cast<int32_t>(DisplaySizes().size()));
}

ScriptStatus* GetWindowSize(ScriptClient&, ScriptState& state) {
    int32_t w = 0, h = 0;
    if (const WindowViewport* viewport = Viewport()) viewport->WindowSize(w, h);
    return PushAll(state, {w, h});
}

ScriptStatus* GetInterfaceRect(ScriptClient&, ScriptState& state) {
    const WindowViewport* v = Viewport();
    if (v == nullptr) return PushAll(state, {0, 0, 0, 0});
    return PushAll(state, {v->letterboxX, v->letterboxY, v->letterboxWidth, v->letterboxHeight});
}

// The placement goes to the viewport, which rescales, and to the canvas,
// which takes its size from the window again; a width of 0 is no placement.
void PlaceInterface(int32_t x, int32_t y, int32_t w, int32_t h) {
    WindowViewport* viewport = Viewport();
    if (viewport == nullptr) return;
    viewport->letterboxX = x;
    viewport->letterboxY = y;
    viewport->letterboxWidth = w;
    viewport->letterboxHeight = h;
    viewport->UpdateScale();
    if (Canvas2D* canvas = Canvas()) {
        if (w == 0 && h == 0 && x == 0 && y == 0)
            canvas->SetViewRect(-1, -1, -1, -1);
        else
            canvas->SetViewRect(x, y, w, h);
        canvas->UpdateSize(false);
    }
}

ScriptStatus* SetInterfaceRect(ScriptClient&, ScriptState& state) {
    int32_t x = 0, y = 0, w = 0, h = 0;
    if (!PopInts(state, x, y, w, h)) return ScriptErrorStatus();
    // A negative size would scale the interface by a negative fit.
    if (w < 0 || h < 0) return ScriptErrorStatus();
    PlaceInterface(x, y, w, h);
    return ScriptStatus::Next;
}

ScriptStatus* ClearInterfaceRect(ScriptClient&, ScriptState&) {
    PlaceInterface(0, 0, 0, 0);
    return ScriptStatus::Next;
}

// -1 for both lays the interface out at the window's size.
ScriptStatus* SetInterfaceLayoutSize(ScriptClient&, ScriptState& state) {
    int32_t w = 0, h = 0;
    if (!PopInts(state, w, h)) return ScriptErrorStatus();
    WindowViewport* viewport = Viewport();
    if (viewport == nullptr || (viewport->fixedWidth == w && viewport->fixedHeight == h))
        return ScriptStatus::Next;
    viewport->fixedWidth = w;
    viewport->fixedHeight = h;
    viewport->UpdateScale();
    return ScriptStatus::Next;
}

// Twin of the layout size command: its own slot, the same effect.
ScriptStatus* SetInterfaceLayoutSizeAgain(ScriptClient& client, ScriptState& state) {
    return SetInterfaceLayoutSize(client, state);
}

// What the window's edges lose between the scale and its stored
// reciprocal: the two roundings differ only by float error, so 0 or 1.
ScriptStatus* GetInterfaceInsets(ScriptClient&, ScriptState& state) {
    const WindowViewport* v = Viewport();
    if (v == nullptr || v->inverseScale == 0.0f) return PushAll(state, {0, 0, 0, 0});
    int32_t w = 0, h = 0;
    v->WindowSize(w, h);
    const auto inset = [v](int32_t size) {
        const float f = static_cast<float>(size);
        return static_cast<int32_t>(std::lround(f / v->inverseScale) - std::lround(f * v->scale));
    };
    return PushAll(state, {0, 0, inset(w), inset(h)});
}

ScriptStatus* IsAmbientOcclusionAvailable(ScriptClient&, ScriptState& state) {
    ComponentCommandContext* context = ComponentCommands();
    GraphicsSettings* settings = context ? context->Graphics() : nullptr;
    GraphicsRenderer* renderer = context ? context->SettingsRenderer() : nullptr;
    const bool available = settings && renderer && settings->ambientOcclusion &&
                           settings->ambientOcclusion->IsAdjustable(*renderer);
    return PushInt(state, available ? 1 : 0);
}

// A colour outside the table's 65,536 entries ends the run.
ScriptStatus* GetPaletteColour(ScriptClient&, ScriptState& state) {
    int32_t colour = 0;
    if (!PopInts(state, colour)) return ScriptErrorStatus();
    if (colour < 0 || colour >= kPaletteSize) return ScriptErrorStatus();
    if (HsvToRgb(0) == 0) BuildHsvPalette();
    return PushInt(state, static_cast<int32_t>(HsvToRgb(static_cast<uint32_t>(colour))));
}

}  // namespace

void InstallWindowCommands(ScriptOpcodeInstaller& installer) {
    installer.Install(1242, &GetWindowSize);
    installer.Install(1119, &GetInterfaceRect);
    installer.Install(1274, &SetInterfaceRect);
    installer.Install(450, &ClearInterfaceRect);
    installer.Install(1080, &SetInterfaceLayoutSize);
    installer.Install(1418, &SetInterfaceLayoutSizeAgain);
    installer.Install(203, &IsAmbientOcclusionAvailable);
    installer.Install(1294, &GetPaletteColour);
    installer.Install(881, &SetWindowModeTwo);
    installer.Install(351, &EnterFullscreen);
    installer.Install(1425, &GetInterfaceInsets);
    installer.Install(1299, &SetWindowMode);
    installer.Install(849, &GetWindowMode);
    installer.Install(159, &GetWindowModeAgain);
    installer.Install(1338, &FindFullscreenSizeIndex);
    installer.Install(1241, &GetDisplaySize);
    installer.Install(556, &GetDisplaySizeCount);
}

}  // namespace kel
