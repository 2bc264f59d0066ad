// The world frame: the one call a frame that turns what the client ticks
// left into a picture. In a fixed order it keeps the texture uploads and
// caches moving, runs the per-frame services without a tick of their own,
// drives the loading texts after a login, draws the interface (whose game
// view draws the world through the scene step), places the world texts and
// flushes the 2D canvas. The client's services are higher layers: they come
// through the interface below, which the application wires.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/math/matrix4.h"
#include "core/math/vec3f.h"

namespace kel {

// A text the server placed in the world.
struct WorldText {
    std::string text;
    Vec3f position{};
    uint32_t colour = 0;
};

// The client as the world frame reaches it.
class WorldFrameServices {
public:
    virtual ~WorldFrameServices() = default;

    // Steps 1 to 4: the window size, the canvas letterbox and size, the
    // texture uploads and the texture caches' ageing.
    virtual void KeepWindowAndCanvas() {}
    virtual void UploadAndAgeTextures() {}
    // Every particle system advanced by the frame's time.
    virtual void UpdateParticles() {}
    // The free-fly camera by this frame's movement, while the console is closed.
    virtual void StepFreeFlyCamera(float seconds) { (void)seconds; }
    virtual void UpdateAudio(float seconds) { (void)seconds; }
    // The default framebuffer at the window's size.
    virtual void BindWindow() {}
    virtual void ServiceAssets() {}
    // One program of the shader preload list.
    virtual void PreloadShaders() {}
    // Where the shader preload list stands: false while none runs, else its
    // next entry and its length.
    virtual bool ShaderPreloadProgress(int32_t& next, int32_t& length) {
        (void)next;
        (void)length;
        return false;
    }
    // While the graphics settings' automatic configuration runs: its
    // progress in per cent.
    virtual bool AutoConfigProgress(float& percent) {
        (void)percent;
        return false;
    }
    // The client's frame counter: 1 in the first frame, one more after each swap.
    virtual uint32_t FrameCounter() { return 0; }
    // The "WindowMode" setting; 3 asks for the full screen.
    virtual int32_t WindowMode() { return 0; }
    // The window to the full screen at the setting's size, or at the
    // display's first mode when the display has not that size.
    virtual void EnterFullscreen() {}
    // One step of the world pre-load the camera system asks for; true while
    // a request is active, with its current percentage.
    virtual void PreloadWorld() {}
    virtual bool WorldPreloadProgress(int32_t& percent) {
        (void)percent;
        return false;
    }
    // One frame's share of the inventory-icon pre-load; true while it is
    // not done, with its percentage.
    virtual void PreloadIcons() {}
    virtual bool IconPreloadProgress(uint32_t& percent) {
        (void)percent;
        return false;
    }
    // The appearance updates whose server cycle has settled, applied to their players.
    virtual void ApplyPlayerAppearances() {}
    // The camera system's flag that the world must be pre-loaded first.
    virtual bool WorldPreloadNeeded() { return false; }
    // The shader pre-load list read again (the store's, else the built-in one).
    virtual void ReloadShaderPreloadList() {}
    // What the end of the wait for the world asks of the interface and the
    // scripts: a reported component, the scripts' ready flag, no queued work.
    virtual bool ReportedComponentSet() { return false; }
    virtual bool InterfaceReady() { return true; }
    virtual bool ScriptQueuesEmpty() { return true; }
    // The interface tree; the game view draws the world inside it.
    virtual void DrawInterface() {}

    // The world texts and how they are placed: the active scene's
    // view-projection (row vectors) and the canvas size; false without a
    // scene or a font.
    virtual const std::vector<WorldText>* WorldTexts() { return nullptr; }
    virtual bool WorldTextFrame(Matrix4& viewProjection, int32_t& canvasWidth, int32_t& canvasHeight) {
        (void)viewProjection;
        (void)canvasWidth;
        (void)canvasHeight;
        return false;
    }
    // Left-aligned at canvas (x, y), top row 0, with a shadow and markup.
    virtual void DrawWorldText(const WorldText& text, int32_t x, int32_t y) {
        (void)text;
        (void)x;
        (void)y;
    }
    virtual void SetAlphaBlending(bool on) { (void)on; }
    // The loading-screen component with the text, when its images are
    // ready. The component is the loading screen the scripts configure,
    // which the client holds for the driver: it is an interface object.
    virtual void DrawLoadingScreen(const std::string& text) { (void)text; }
    // The connection's wait message while a link is being made again, empty
    // when there is none.
    virtual std::string WaitMessage() { return std::string(); }
    virtual void FlushCanvas() {}
    virtual int32_t LanguageIndex() { return 0; }
};

// The loading phases and their texts.
enum LoadingPhase : int32_t {
    kPhaseNone = -1,
    kPhaseEnteringWorld = 5,
    kPhaseAutoConfiguration = 6,
    kPhaseWorldPreload = 15,
    kPhaseIconPreload = 16,
    kPhaseShaderPreload = 20,
};

// The client's world frame driver.
class WorldFrameDriver {
public:
    explicit WorldFrameDriver(WorldFrameServices& services) : services_(services) {}

    // The whole frame, once a frame after the client ticks.
    void UpdateAndDrawWorld(float seconds);

    // The phase's text in the client's language.
    static const char* PhaseText(int32_t phase, int32_t language);
    // Shows the phase's text unless a smaller phase is shown.
    void ShowPhase(int32_t phase, const std::string& text);
    // Clears the text only when the phase is the one shown.
    void ClearPhase(int32_t phase);
    // Entering the game (30 from 10 or 20, or 37) puts the loading screen
    // and the entering text up and starts the wait for the world; the login
    // screen and the lobby (10, 20) take the screen down and end the wait.
    void OnStateChanged(int32_t oldState, int32_t newState);
    void SetWorldReady() { worldReady = true; }
    // Step 17: whether the wait for the world may end this frame.
    bool WaitForWorldEnds();
    // Step 22: the loading texts of the phases the client has.
    void UpdateLoadingTexts();

    // Where a world text lands on a canvas whose top row is 0; false when
    // it is behind the camera.
    static bool PlaceWorldText(const Matrix4& viewProjection, const Vec3f& position, int32_t canvasWidth,
                               int32_t canvasHeight, int32_t& x, int32_t& y);

    std::string loadingText;
    int32_t loadingPhase = kPhaseNone;
    // Drawn last in the frame while set and the loading text is not empty.
    bool showLoadingScreen = false;
    bool worldPreloadShown = false;
    bool waitingForWorld = false;
    bool worldReady = false;
    uint64_t framesDrawn = 0;

private:
    WorldFrameServices& services_;
};

}  // namespace kel
