// The client's one SDL window with its GL attributes, placed where the player
// last had it, and the holder through which the application reaches it. The
// application implements WindowHost; the window never calls above this layer
// any other way.
#pragma once
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "core/memory/weak_ref.h"
#include "platform/input_handler_set.h"
#include "platform/subscriber_set.h"

namespace kel {

class MainWindow;
class WindowHolder;

// How the application wants the window made.
struct WindowCreateInfo {
    float width = 1024;
    float height = 768;
    uint8_t windowFlag = 0;
    bool startHidden = false;
    std::string title;
    // Minimum and maximum width and height, -1 when not set, then two words
    // the window does not read.
    int32_t limits[6] = {-1, -1, -1, -1, 0, 0};
    // Empty, or 16 bytes: x, y, width, height as big-endian u32.
    std::vector<uint8_t> savedRect;
};

// What the window needs from the application.
class WindowHost {
public:
    virtual ~WindowHost() = default;
    // Fixes the requested window size from the launch settings.
    virtual void ApplyLaunchConfig() = 0;
    virtual const WindowCreateInfo& GetWindowCreateInfo() = 0;
    // Takes the new holder, destroying the previous one.
    virtual void SetWindow(std::unique_ptr<WindowHolder> holder) = 0;
    virtual WindowHolder* GetWindow() = 0;
    virtual InputHandlerSet* GetInputTarget() = 0;
    // The GL layer keeps the window (possibly one without an SDL window, or
    // an empty handle) and sets up its rendering on it.
    virtual void AdoptWindow(SharedRef<MainWindow> window) = 0;
    // Reports a moved or resized window to the launcher. Called from the
    // thread that posted the event.
    virtual void SendWindowRect(WindowHolder& holder) = 0;
    // The application's close request; true when it took the close.
    virtual SubscriberSet<>::Callable* CloseRequestCallable() = 0;
};

// Threads: closeListeners is read by the event filter on whichever thread
// posts an event, under its own mutex; reportGeometry is read by the event
// watch there too; everything else is main-thread only.
class WindowHolder {
public:
    WindowHolder(WindowHost& app, const WindowCreateInfo& info);
    ~WindowHolder();
    WindowHolder(const WindowHolder&) = delete;
    WindowHolder& operator=(const WindowHolder&) = delete;

    SubscriberSet<float, float> sizeListeners;
    SubscriberSet<> closeListeners;
    SharedRef<MainWindow> window;  // set when the GL layer adopts it
    float requestedWidth;
    float requestedHeight;
    uint32_t requestedWidthU;
    uint32_t requestedHeightU;
    WindowHost& app;
    bool fullscreen = false;  // what was asked; the window says what SDL took
    std::atomic<bool> reportGeometry{false};
    uint8_t windowFlag;
    bool startHidden;
    std::string title;
    int32_t limits[6];
    std::vector<uint8_t> savedRect;
};

// The window's render-size settings: the world is drawn at a fixed size, or
// at the window's capped at a maximum when both sides are set, then scaled
// by the GameRenderScale setting. Main thread only.
struct WindowRenderSize {
    bool fixedSize = false;
    int32_t fixedWidth = 0;
    int32_t fixedHeight = 0;
    int32_t maxWidth = 0;
    int32_t maxHeight = 0;
    float scale = 1.0f;
};

// A resize check's memory, kept by the GL layer between frames.
struct WindowSizeCache {
    int width = 0;
    int height = 0;
    WeakRef<MainWindow> window;
};

// The requested size truncated to a count: NaN and negative sizes give 0,
// sizes past the type's range its largest value.
uint32_t RequestedSizeToUnsigned(float size);
int RequestedSizeToInt(float size);

// Where the window goes: the saved place when it meets a display, else
// centred at the requested size.
struct WindowPlace {
    int x;
    int y;
    int width;
    int height;
};
WindowPlace ChooseWindowPlace(const std::vector<uint8_t>& savedRect, int requestedWidth, int requestedHeight,
                              const std::vector<SDL_Rect>& displays);

// Threads: main thread, except the event filter and watch (see WindowHolder).
class MainWindow {
public:
    // Builds the holder and the window and hands the window to the GL layer.
    // Failures are reported and leave a window without an SDL window; the
    // return is then why, one line, and empty when the window was made.
    static std::string Create(WindowHost& app);

    MainWindow(WindowHolder* holder, InputHandlerSet* inputTarget);
    ~MainWindow();
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    // The SDL event watch: runs the change notification on a size or display
    // change, and reports moves and resizes while the holder asks.
    static int OnEventWatch(void* self, SDL_Event* event);
    // The SDL event filter: a close that a listener takes is dropped.
    static int FilterEvent(void* self, SDL_Event* event);

    // True when the size or the window changed since the cache saw them.
    bool PollSize(WindowSizeCache& cache);

    // Stops the hooks reaching a holder that is going away.
    void DetachHolder();

    // Swaps in a cursor (both may be null for the system one) with its hot
    // spot, freeing the previous cursor and its surface.
    void ReplaceCursor(SDL_Cursor* cursor, SDL_Surface* surface, int hotX = 0, int hotY = 0);

    WeakRef<MainWindow> self;
    WindowHolder* holder;
    InputHandlerSet* inputTarget;
    bool flags[4] = {false, false, false, false};
    float scale = 1.0f;
    int32_t fullScreenWidth = 0;
    int32_t fullScreenHeight = 0;
    int32_t glPair[2] = {0, 0};  // the GL layer's; GetWindowState tests it
    uint8_t fullscreenActive = 0;
    SDL_Window* sdlWindow = nullptr;
    uintptr_t nativeWindow = 0;
    SDL_Surface* cursorSurface = nullptr;  // both null while the system
    SDL_Cursor* cursor = nullptr;          // cursor is shown
    int cursorHotSpot[2] = {0, 0};         // inside the surface; SDL keeps it hidden
    // Told of every change of the window that can move what is laid out on
    // it: its size and the display it is on. One listener, or empty. Window
    // events come from SDL's event pump, so it runs on the main thread.
    std::function<void()> changeNotification;

private:
    void InstallHooks();
    void RemoveHooks();
    bool hooked_ = false;
    SDL_Cursor* arrow_ = nullptr;  // the system arrow this window last set
};

// Leaves fullscreen when windowMode is 1 or 2 and fullscreen was asked.
void LeaveFullscreen(int windowMode, WindowHolder* holder);

// Gives the window its full-screen size and, unless fullscreen was asked
// already, takes it to the full screen of its desktop; a refusal takes the
// ask back. Answers whether fullscreen had been asked before the call.
bool EnterFullscreen(WindowHolder* holder, int32_t width, int32_t height);

// 1 when the GL layer's pair is set, 3 in fullscreen, else 2.
int GetWindowState(const WindowHolder& holder);

}  // namespace kel
