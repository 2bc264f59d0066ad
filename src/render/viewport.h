// How the 2D canvas relates to the window (the interface scale and an optional
// letterbox), the canvas's saved size settings, the built-in light settings
// and the timed float ramp the renderer's transitions run on. Times are the
// frame clock's milliseconds. Main thread only.
#pragma once

#include <cstdint>

#include "gl/resources/gl_resource.h"

struct SDL_Window;

namespace kel {

class Canvas2D;
class Renderer;

// A float that ramps linearly from its start value to its target between two
// frame-clock times; 32 bytes as the environment records hold it.
struct FloatTween {
    uint64_t startTime = 0;
    float startValue = 0.0f;
    uint32_t pad0 = 0;
    uint64_t endTime = 0;
    float target = 0.0f;
    uint32_t pad1 = 0;

    // A tween that holds `value` at any time.
    static FloatTween Holding(float value) {
        FloatTween tween;
        tween.startValue = tween.target = value;
        return tween;
    }
    float ValueAt(uint64_t now) const;
    // Starts a new ramp from the value it has at `now`; duration 0 holds at once.
    void SetTarget(float newTarget, uint64_t duration, uint64_t now);
};
static_assert(sizeof(FloatTween) == 32);

// A three-component value on the same kind of ramp; 48 bytes.
struct Vec3Ramp {
    uint64_t startTime = 0;
    float startValue[3] = {0, 0, 0};
    uint32_t pad0 = 0;
    uint64_t endTime = 0;
    float target[3] = {0, 0, 0};
    uint32_t pad1 = 0;
};
static_assert(sizeof(Vec3Ramp) == 48);

// The sun's direction and the three light colours the sunlight block is filled from.
struct LightSettings {
    Vec3Ramp direction;
    Vec3Ramp sunColour;
    Vec3Ramp thirdColour;
    Vec3Ramp ambientColour;

    // The built-in light: a white sun about 67 degrees up, grey ambient.
    static void Reset(LightSettings& record);
};

// The canvas sizes the interface is laid out within.
struct CanvasSizeLimits {
    int32_t minWidth = 800;
    int32_t minHeight = 600;
    int32_t maxWidth = 16000;
    int32_t maxHeight = 12000;
};
CanvasSizeLimits& CanvasLimits();

// The renderer's viewport object (named apart from the GL state's viewport
// rectangle): the scale between canvas and window pixels.
class WindowViewport : public GlResource {
public:
    WindowViewport(Renderer* renderer, SDL_Window* window);

    // Recomputes the scale from the window size (and the letterbox, when set).
    void UpdateScale();
    // Maps a window point into canvas pixels.
    void ToRelative(float& x, float& y, bool useLetterbox) const;
    void OnBackBufferResized(const BackBufferEvent&) override { UpdateScale(); }

    // The window size UpdateScale reads: the SDL window's, or the one set
    // here where there is no SDL window.
    void WindowSize(int32_t& w, int32_t& h) const;

    float maximumScale = 1.0e9f;
    Renderer* renderer;
    SDL_Window* window;
    bool changed = false;
    int32_t fixedWidth = -1;
    int32_t fixedHeight = -1;
    int32_t letterboxX = 0;
    int32_t letterboxY = 0;
    int32_t letterboxWidth = 0;
    int32_t letterboxHeight = 0;
    float fit = 1.0f;
    float fitReciprocal = 1.0f;
    float scale = 0.0f;
    float effectiveScale = 0.0f;
    float inverseScale = 0.0f;
    float fitOverScale = 0.0f;
    // Used while `window` is null.
    int32_t windowWidth = 0;
    int32_t windowHeight = 0;
};

// The canvas's size settings, kept by a component that draws with its own
// and put back by Apply.
class CanvasViewSettings {
public:
    explicit CanvasViewSettings(Canvas2D* canvas);
    virtual void Apply();
    virtual ~CanvasViewSettings() = default;

    Canvas2D* canvas;
    int32_t sizeMode = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t aspectRect[4] = {0, 0, 0, 0};
};

// Keeps the canvas's size settings for a scope that draws with its own
// (fixed-size drawing into an off-screen target) and puts them back at its end.
class CanvasStateGuard {
public:
    explicit CanvasStateGuard(Canvas2D& canvas) : saved_(&canvas) {}
    ~CanvasStateGuard() { saved_.Apply(); }
    CanvasStateGuard(const CanvasStateGuard&) = delete;
    CanvasStateGuard& operator=(const CanvasStateGuard&) = delete;

private:
    CanvasViewSettings saved_;
};

}  // namespace kel
