// The window viewport's scale and letterbox mapping, the canvas's saved size
// settings, the built-in light and the float ramps.
#include "render/viewport.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>

#include "render/canvas/canvas_2d.h"

namespace kel {

// Evaluates timed float ramps, fills the built-in light record, derives the canvas scale from the
// window and keeps a canvas's size settings. A ramp tests its end before its start, so a
// zero-length one returns its target and the division never meets a zero span. UpdateScale stores
// the scale that ToRelative multiplies by when no letterbox is used, so it has to run first; the
// letterbox path works from the window size directly.
float FloatTween::ValueAt(uint64_t now) const {
    if (now >= endTime) return target;
    if (now < startTime) return startValue;
    const double f = double(now - startTime) / double(endTime - startTime);
    return startValue + static_cast<float>(f) * (target - startValue);
}

void FloatTween::SetTarget(float newTarget, uint64_t duration, uint64_t now) {
    // The old ramp is read before its fields are overwritten, so a change midway does not jump: 0
    // to 10 over 100 ms, retargeted after 50 ms, starts again from 5.
    startValue = ValueAt(now);
    startTime = now;
    target = newTarget;
    endTime = now + duration;
}

void LightSettings::Reset(LightSettings& record) {
    auto hold = [](Vec3Ramp& ramp, float x, float y, float z) {
        ramp = Vec3Ramp{};
        ramp.target[0] = x;
        ramp.target[1] = y;
        ramp.target[2] = z;
    };
    hold(record.direction, 0.0f, -0.9191450f, 0.3939193f);
    hold(record.sunColour, 1.5f, 1.5f, 1.5f);
    hold(record.thirdColour, 0.2f, 0.2f, 0.2f);
    hold(record.ambientColour, 0.5f, 0.5f, 0.5f);
}

CanvasSizeLimits& CanvasLimits() {
    static CanvasSizeLimits limits;
    return limits;
}

WindowViewport::WindowViewport(Renderer* owner, SDL_Window* sdlWindow)
    : GlResource(1), renderer(owner), window(sdlWindow) {}

void WindowViewport::WindowSize(int32_t& w, int32_t& h) const {
    w = windowWidth;
    h = windowHeight;
    if (window != nullptr) SDL_GetWindowSize(window, &w, &h);
}

void WindowViewport::UpdateScale() {
    int32_t W = 0, H = 0;
    WindowSize(W, H);
    // A minimised window has no scale to derive.
    if (W <= 0 || H <= 0) return;
    int32_t w = W, h = H;
    if (fixedWidth != -1) {
        w = fixedWidth;
        h = fixedHeight;
    }
    const CanvasSizeLimits& limits = CanvasLimits();
    const int32_t hl = std::min(std::max(h, limits.minHeight), limits.maxHeight);
    const int32_t wl = std::min(std::max(w, limits.minWidth), limits.maxWidth);
    fit = 1.0f;
    // The larger ratio wins, so neither axis falls below its limit: a 400 x 600 window against the
    // 800 x 600 minimum gives max(1, 2) = 2, a canvas of 800 x 1200.
    const float t = std::min(std::max(float(hl) / float(H), float(wl) / float(W)), maximumScale);
    if (letterboxWidth == 0) {
        if (t == scale) return;
        fitReciprocal = 1.0f;
        scale = t;
        effectiveScale = t;
        inverseScale = 1.0f / t;
        fitOverScale = 1.0f / t;
        changed = true;
        return;
    }
    const float cw = std::round(float(W) * t);
    const float ch = std::round(float(H) * t);
    fit = std::min(ch / float(letterboxHeight), cw / float(letterboxWidth));
    if (t == scale && fit == 1.0f) return;
    fitReciprocal = 1.0f / fit;
    scale = t;
    effectiveScale = t * fitReciprocal;
    inverseScale = 1.0f / t;
    fitOverScale = 1.0f / effectiveScale;
    changed = true;
}

void WindowViewport::ToRelative(float& x, float& y, bool useLetterbox) const {
    if (useLetterbox && letterboxWidth > 0) {
        int32_t Wi = 0, Hi = 0;
        WindowSize(Wi, Hi);
        const float W = float(Wi), H = float(Hi);
        const float a = float(letterboxWidth) / float(letterboxHeight);
        // A window taller than the letterbox shape has its bars above and below, otherwise at the
        // sides. With a 1000 x 1000 window and an 800 x 400 letterbox at the origin the picture is
        // 500 high, so (500, 500) becomes y = 250, then (0.5, 0.5), then (400, 200).
        if (H * a > W) {
            y += (W / a - H) / 2.0f;
            x /= W;
            y /= W / a;
        } else {
            x += (H * a - W) / 2.0f;
            x /= H * a;
            y /= H;
        }
        x = x * float(letterboxWidth) + float(letterboxX);
        y = y * float(letterboxHeight) + float(letterboxY);
        return;
    }
    x *= scale;
    y *= scale;
}

CanvasViewSettings::CanvasViewSettings(Canvas2D* target) : canvas(target) {
    sizeMode = canvas->sizeMode;
    width = canvas->width;
    height = canvas->height;
    std::copy(std::begin(canvas->viewRect), std::end(canvas->viewRect), aspectRect);
}

void CanvasViewSettings::Apply() {
    canvas->ApplyViewSettings(*this);
}

}  // namespace kel
