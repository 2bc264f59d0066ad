// Creating the main window, its close and geometry hooks, resize polling and
// leaving fullscreen. The saved rectangle comes from the launcher and is
// checked before use.
#include "platform/main_window.h"

#include <SDL_syswm.h>

#include <algorithm>
#include <cassert>

#include "core/diag/error_reporter.h"
#include "core/diag/kel_exception.h"
#include "core/memory/shared_block.h"
#include "platform/gl_driver_pin.h"

namespace kel {

uint32_t RequestedSizeToUnsigned(float size) {
    // The size comes from launcher settings divided by a scale that may be 0:
    // NaN and sizes below 0 become 0, sizes past the range its top.
    if (!(size > 0.0f)) return 0;
    if (size >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(size);
}

int RequestedSizeToInt(float size) {
    if (!(size > 0.0f)) return 0;
    if (size >= 2147483648.0f) return INT32_MAX;
    return static_cast<int>(size);
}

WindowHolder::WindowHolder(WindowHost& app, const WindowCreateInfo& info)
    : requestedWidth(info.width),
      requestedHeight(info.height),
      requestedWidthU(RequestedSizeToUnsigned(info.width)),
      requestedHeightU(RequestedSizeToUnsigned(info.height)),
      app(app),
      windowFlag(info.windowFlag),
      startHidden(info.startHidden),
      title(info.title),
      savedRect(info.savedRect) {
    std::copy(std::begin(info.limits), std::end(info.limits), limits);
}

WindowHolder::~WindowHolder() {
    // The GL layer may keep the window past the holder; its hooks must not.
    if (window) window->DetachHolder();
}

namespace {

uint32_t ReadBigEndian32(const uint8_t* p) {
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

}  // namespace

WindowPlace ChooseWindowPlace(const std::vector<uint8_t>& savedRect, int requestedWidth, int requestedHeight,
                              const std::vector<SDL_Rect>& displays) {
    WindowPlace place{static_cast<int>(SDL_WINDOWPOS_CENTERED), static_cast<int>(SDL_WINDOWPOS_CENTERED),
                      requestedWidth, requestedHeight};
    if (savedRect.size() < 16) return place;
    SDL_Rect saved{
        static_cast<int>(ReadBigEndian32(&savedRect[0])), static_cast<int>(ReadBigEndian32(&savedRect[4])),
        static_cast<int>(ReadBigEndian32(&savedRect[8])), static_cast<int>(ReadBigEndian32(&savedRect[12]))};
    // A rectangle of no area meets nothing, so a damaged block falls back to
    // the centre rather than making a window nobody can see.
    for (const SDL_Rect& bounds : displays) {
        if (SDL_HasIntersection(&bounds, &saved)) return WindowPlace{saved.x, saved.y, saved.w, saved.h};
    }
    return place;
}

MainWindow::MainWindow(WindowHolder* holder, InputHandlerSet* inputTarget)
    : holder(holder), inputTarget(inputTarget) {}

MainWindow::~MainWindow() {
    // Freeing the sprite cursor while it is set would leave SDL pointing at it.
    if (cursor != nullptr || cursorSurface != nullptr) ReplaceCursor(nullptr, nullptr);
    arrow_ = nullptr;
    RemoveHooks();
    if (sdlWindow != nullptr) SDL_DestroyWindow(sdlWindow);
    sdlWindow = nullptr;
    self.Reset();
}

void MainWindow::ReplaceCursor(SDL_Cursor* newCursor, SDL_Surface* newSurface, int hotX, int hotY) {
    SDL_Cursor* oldCursor = cursor;
    SDL_Surface* oldSurface = cursorSurface;
    SDL_Cursor* oldArrow = arrow_;
    if (newCursor == nullptr) {
        // A fresh arrow is set before the sprite cursor goes, so SDL never
        // points at a freed cursor.
        arrow_ = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        if (arrow_ != nullptr) SDL_SetCursor(arrow_);
    } else {
        arrow_ = nullptr;
        SDL_SetCursor(newCursor);
    }
    // Arrows are freed once replaced; the last one is SDL's to free at quit.
    if (oldArrow != nullptr && oldArrow != arrow_) SDL_FreeCursor(oldArrow);
    cursor = newCursor;
    cursorSurface = newSurface;
    cursorHotSpot[0] = newCursor != nullptr ? hotX : 0;
    cursorHotSpot[1] = newCursor != nullptr ? hotY : 0;
    if (oldCursor != nullptr) SDL_FreeCursor(oldCursor);
    if (oldSurface != nullptr) SDL_FreeSurface(oldSurface);
}

void MainWindow::InstallHooks() {
    SDL_AddEventWatch(&MainWindow::OnEventWatch, this);
    SDL_SetEventFilter(&MainWindow::FilterEvent, this);
    hooked_ = true;
}

void MainWindow::RemoveHooks() {
    if (!hooked_) return;
    SDL_DelEventWatch(&MainWindow::OnEventWatch, this);
    SDL_EventFilter filter = nullptr;
    void* data = nullptr;
    if (SDL_GetEventFilter(&filter, &data) && filter == &MainWindow::FilterEvent && data == this)
        SDL_SetEventFilter(nullptr, nullptr);
    hooked_ = false;
}

void MainWindow::DetachHolder() {
    RemoveHooks();
    holder = nullptr;
}

int MainWindow::FilterEvent(void* self, SDL_Event* event) {
    auto* window = static_cast<MainWindow*>(self);
    if (event->type != SDL_WINDOWEVENT || event->window.event != SDL_WINDOWEVENT_CLOSE) return 1;
    if (window->holder == nullptr) return 1;
    return window->holder->closeListeners.Offer() ? 0 : 1;
}

int MainWindow::OnEventWatch(void* self, SDL_Event* event) {
    auto* window = static_cast<MainWindow*>(self);
    if (event->type != SDL_WINDOWEVENT) return 0;
    uint8_t kind = event->window.event;
    // Every new size comes as a size change (SDL's own resizes and fullscreen
    // too), one from outside as a resize as well.
    const bool changed = kind == SDL_WINDOWEVENT_RESIZED || kind == SDL_WINDOWEVENT_SIZE_CHANGED ||
                         kind == SDL_WINDOWEVENT_DISPLAY_CHANGED;
    if (changed && window->changeNotification) window->changeNotification();
    if (kind != SDL_WINDOWEVENT_MOVED && kind != SDL_WINDOWEVENT_RESIZED) return 0;
    WindowHolder* holder = window->holder;
    if (holder != nullptr && holder->reportGeometry.load()) holder->app.SendWindowRect(*holder);
    return 0;
}

bool MainWindow::PollSize(WindowSizeCache& cache) {
    int width = 1;
    int height = 1;
    if (sdlWindow != nullptr) SDL_GetWindowSize(sdlWindow, &width, &height);
    // The same window is the same control block, even once it has expired.
    bool sameWindow = cache.window.Block() == self.Block();
    if (width == cache.width && height == cache.height && sameWindow) return false;
    cache.width = width;
    cache.height = height;
    // Locking is a compare-and-swap on the use count: a window whose last
    // handle is going on another thread is cached as an empty handle.
    SharedRef<MainWindow> locked = self.Lock();
    cache.window = locked;
    return true;
}

namespace {

std::string SdlFailure(const char* step) {
    const char* text = SDL_GetError();
    return std::string(step) + " failed" +
           (text != nullptr && *text ? std::string(": ") + text : std::string());
}

// Empty once the window is open, else the step that failed and its cause.
std::string PlaceAndOpen(MainWindow& window, WindowHolder& holder) {
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);

    std::vector<SDL_Rect> displays;
    int displayCount = SDL_GetNumVideoDisplays();
    for (int i = 0; i < displayCount; ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0) displays.push_back(bounds);
    }
    WindowPlace place = ChooseWindowPlace(holder.savedRect, RequestedSizeToInt(holder.requestedWidth),
                                          RequestedSizeToInt(holder.requestedHeight), displays);

    const char* title = holder.title.empty() ? "MyrApp" : holder.title.c_str();
    uint32_t flags = SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE;
    if (holder.startHidden) flags |= SDL_WINDOW_HIDDEN;
    SDL_ClearError();
    window.sdlWindow = SDL_CreateWindow(title, place.x, place.y, place.width, place.height, flags);
    if (window.sdlWindow == nullptr) return SdlFailure("SDL_CreateWindow");
    // A GL window has loaded the driver to choose its visual.
    KeepGlDriverLoaded();

    SDL_SysWMinfo info;
    info.version.major = 2;
    info.version.minor = 0;
    info.version.patch = 8;
    SDL_ClearError();
    if (!SDL_GetWindowWMInfo(window.sdlWindow, &info)) {
        std::string why = SdlFailure("SDL_GetWindowWMInfo");
        SDL_DestroyWindow(window.sdlWindow);
        window.sdlWindow = nullptr;
        return why;
    }
#if defined(SDL_VIDEO_DRIVER_X11)
    if (info.subsystem == SDL_SYSWM_X11) window.nativeWindow = static_cast<uintptr_t>(info.info.x11.window);
#endif
    return std::string();
}

}  // namespace

std::string MainWindow::Create(WindowHost& app) {
    std::string why;
    try {
        app.ApplyLaunchConfig();
        app.SetWindow(std::make_unique<WindowHolder>(app, app.GetWindowCreateInfo()));
        WindowHolder* holder = app.GetWindow();
        assert(holder != nullptr);
        InputHandlerSet* target = app.GetInputTarget();

        // One allocation for the window and its handle's control block.
        SharedRef<MainWindow> window;
        try {
            window = MakeShared<MainWindow>(holder, target);
        } catch (const std::bad_alloc&) {
            // The GL layer is then handed an empty handle, not left waiting.
            why = "out of memory for the window";
        }
        if (window) window->self = window;
        if (window) {
            SDL_ClearError();
            if (SDL_Init(SDL_INIT_VIDEO) != 0) why = SdlFailure("SDL_Init");
        }
        if (window && why.empty()) {
            why = PlaceAndOpen(*window, *holder);
            if (window->sdlWindow != nullptr) {
                // Closing reaches the application only through the close listeners.
                SDL_EventState(SDL_QUIT, SDL_IGNORE);
                window->InstallHooks();
                if (holder->limits[0] != -1 && holder->limits[1] != -1)
                    SDL_SetWindowMinimumSize(window->sdlWindow, holder->limits[0], holder->limits[1]);
                if (holder->limits[2] != -1 && holder->limits[3] != -1)
                    SDL_SetWindowMaximumSize(window->sdlWindow, holder->limits[2], holder->limits[3]);
            }
        }
        app.AdoptWindow(window);
        // AdoptWindow normally fills the holder's handle; the holder keeps
        // one either way so it can detach the hooks when it goes.
        if (window && !holder->window) holder->window = window;
        if (SubscriberSet<>::Callable* close = app.CloseRequestCallable()) holder->closeListeners.Add(close);
    } catch (const KelException& e) {
        why = std::string("the window could not be made: ") + e.Message();
        ReportCaughtFault("window creation", e);
    } catch (const std::exception& e) {
        why = std::string("the window could not be made: ") + e.what();
        ReportCaughtFault("window creation", e);
    }
    return why;
}

void LeaveFullscreen(int windowMode, WindowHolder* holder) {
    if (windowMode != 1 && windowMode != 2) return;
    if (holder == nullptr || !holder->fullscreen) return;
    MainWindow* window = holder->window.Get();
    holder->fullscreen = false;
    if (window == nullptr || window->sdlWindow == nullptr ||
        SDL_SetWindowFullscreen(window->sdlWindow, 0) != 0) {
        holder->fullscreen = true;
        return;
    }
    window->fullscreenActive = 0;
}

bool EnterFullscreen(WindowHolder* holder, int32_t width, int32_t height) {
    MainWindow* window = holder != nullptr ? holder->window.Get() : nullptr;
    if (window == nullptr) return false;
    window->fullScreenWidth = width;
    window->fullScreenHeight = height;
    if (holder->fullscreen) return true;
    holder->fullscreen = true;
    if (window->sdlWindow == nullptr ||
        SDL_SetWindowFullscreen(window->sdlWindow, SDL_WINDOW_FULLSCREEN_DESKTOP) != 0) {
        holder->fullscreen = false;
        return false;
    }
    window->fullscreenActive = 1;
    return false;
}

int GetWindowState(const WindowHolder& holder) {
    const MainWindow* window = holder.window.Get();
    if (window != nullptr && window->glPair[0] != 0 && window->glPair[1] != 0) return 1;
    return holder.fullscreen ? 3 : 2;
}

}  // namespace kel
