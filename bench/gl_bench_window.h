// A hidden window, a device and a main context for a whole benchmark run;
// the context stays null where no display or GL 2.1 is at hand.
#pragma once

#include <SDL2/SDL.h>

#include <memory>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"

namespace kel {

struct GlBenchWindow {
    GlBenchWindow(const char* title, int side) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
        window = SDL_CreateWindow(title, 0, 0, side, side, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
        if (window == nullptr) return;
        device = std::make_unique<GlDevice>();
        SurfaceDesc desc;
        desc.width = desc.height = side;
        desc.window = window;
        context = GlContext::Create(*device, desc, nullptr);
        if (context) context->restoreState = 0;
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<GlDevice> device;
    SharedRef<GlContext> context;
};

}  // namespace kel
