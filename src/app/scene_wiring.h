// The frame's world drawing wired to the client: the world frame driver the
// frame step calls once a frame, the scene step the game view runs, and what
// both reach of the cameras, the world scene, the interface and the renderer.
#pragma once

#include <memory>

#include "core/math/quaternion.h"
#include "scene_draw/scene_step.h"
#include "scene_draw/world_frame.h"
#include "ui/special/game_view_component.h"

namespace kel {

class AppEntityOverlays;
class GraphicComponent;
class MyrApp;
class WorldScene;

// The active world scene as the scene step sees it.
class AppSceneWorld final : public SceneWorld {
public:
    AppSceneWorld(MyrApp& app, WorldScene& scene) : app_(app), scene_(scene) {}

    bool HasRenderer() override;
    bool HasCurrentSquare() override;
    bool HasEnvironment() override { return true; }
    int32_t LoadState() override;
    void UpdateTree(uint64_t frameValue, uint64_t nowMs) override;
    int32_t Update(uint32_t frameCounter, uint32_t tickCounter, const Vec3f& focus) override;
    bool RoofHiding() override;
    void SetRoofHiding(bool on) override;
    void UpdateRoofHiding(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) override;
    void HideRoofsAt(uint32_t stamp, int32_t level, int32_t tileX, int32_t tileZ) override;
    int32_t TileFlags(int32_t level, int32_t tileX, int32_t tileZ) override;
    float GroundHeight(int32_t level, float x, float z) override;
    void SetPlayerLevel(int32_t level) override;
    void SetNoGroundDecoration(bool on) override;
    bool GroundBlending() override;
    void ChangeGroundBlending(bool on) override;
    void SetCameraDistanceFactor(float factor) override;
    void SetInView(bool inView, int32_t levelDisplay, int32_t viewerLevel) override;
    void RunEnvironmentCaptures() override;
    void RenderEnvironmentCapture(uint32_t frameCounter) override;
    void RenderPanoramaCapture(uint32_t frameCounter, const ViewProjection& camera, float nearPlane,
                               float farPlane) override;
    void ClearHeldReferences() override {}
    void SetLastCapturePosition(const Vec3f& position) override;
    void UpdateEnvironment(const Vec3f& focus, float nearPlane, float farPlane) override;
    void NotifyViewRendered(uint32_t frameCounter) override { (void)frameCounter; }
    bool RenderedThisFrame() override;
    void SetRenderedThisFrame(bool on) override;
    WorldView* View() override;
    WorldViewSource* ViewSource() override;

private:
    MyrApp& app_;
    WorldScene& scene_;
    // The frame whose roof stamp is in use: every call of one frame adds to
    // the same hidden area, a new frame starts a new one.
    uint32_t roofFrame_ = 0;
    bool roofFrameSet_ = false;
    uint32_t RoofStamp(uint32_t frame);
};

// The camera system's selected camera.
class AppSceneCamera final : public SceneCamera {
public:
    explicit AppSceneCamera(MyrApp& app) : app_(app) {}

    int32_t Mode() override;
    bool FreeFly() override;
    void Advance(float frameDelta, int32_t viewHeight, int32_t viewWidth) override;
    bool IsReady() override;
    // The controllers have no event collectors yet.
    bool CollectEvents(std::vector<int32_t>&, std::vector<int32_t>&) override { return false; }
    bool ControllersClose() override;
    int32_t ProjectionType() override;
    double FieldOfView() override;
    double Aspect() override;
    double NearPlane() override;
    void SetNearPlane(double nearPlane) override;
    double FarPlane() override;
    Matrix4 ViewMatrix() override;
    Vec3d EyePoint() override;
    Vec3f LookAtPoint() override;
    Vec3d FocusPoint() override;
    Vec3d Forward() override;

    // How far the world is drawn: three map squares.
    static constexpr double kFarPlane = 98304.0;

private:
    MyrApp& app_;
};

// The six cube-face turns of the panorama capture for a camera's view
// matrix: the camera's own turn composed with each face's.
void PanoramaFaceOrientations(const Matrix4& view, Quaternion (&faces)[6]);

class SceneWiring final : public SceneClient, public GameViewHost, public WorldFrameServices {
public:
    explicit SceneWiring(MyrApp& app);
    ~SceneWiring() override;
    SceneWiring(const SceneWiring&) = delete;
    SceneWiring& operator=(const SceneWiring&) = delete;

    // SceneClient.
    Renderer* GetRenderer() override;
    GlContext* Context() override;
    uint32_t FrameCounter() override;
    uint32_t TickCounter() override;
    SceneWorld* ActiveWorld() override;
    SceneCamera& Camera() override { return camera_; }
    bool LocalPlayer(SceneLocalPlayer& out) override;
    int32_t Setting(const char* name) override;
    void ForEachCrowdingEntity(const std::function<void(CrowdingEntity&)>& visit) override;
    void RunCameraTrigger(int32_t value) override;
    bool UpdateWorldLoading(int32_t load, bool teleport) override;
    bool SendRegionLoadReport(uint32_t elapsedMs) override;
    void DrawableSize(int32_t& width, int32_t& height) override;
    // The renderer's; the world views let go of them before it goes.
    RendererPasses* Passes() override;
    void ReleasePasses();

    // GameViewHost.
    bool GameViewEnabled() override;
    SceneRect CanvasToWindowRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void WindowSize(int32_t& width, int32_t& height) override;
    bool GpuTestIdle() override;
    void FlushCanvas() override;
    void DropCanvasBatch() override;
    void RenderScene(const SceneRect& windowRect) override;
    void FillRect(int32_t x, int32_t y, int32_t width, int32_t height, uint32_t rgba) override;
    void MaxViewSize(int32_t& width, int32_t& height) override;
    void SetViewRect(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void SetGameView(InterfaceComponent* component) override;
    void SetGameViewDrawn() override;
    void DrawEntityOverlays(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void FileWorldEntries(int32_t x, int32_t y, int32_t width, int32_t height, bool fullReset) override;

    // WorldFrameServices (world_frame_wiring.cpp); the frame counter is the scene step's.
    int32_t WindowMode() override;
    void EnterFullscreen() override;
    void PreloadWorld() override;
    bool WorldPreloadProgress(int32_t& percent) override;
    bool WorldPreloadNeeded() override;
    void ReloadShaderPreloadList() override;
    bool ScriptQueuesEmpty() override;
    void PreloadIcons() override;
    bool IconPreloadProgress(uint32_t& percent) override;
    void StepFreeFlyCamera(float seconds) override;
    void ApplyPlayerAppearances() override;
    // The icon pre-load's component goes before the list and the textures.
    void ReleaseIconPreload();
    // WorldFrameServices.
    void UploadAndAgeTextures() override;
    void UpdateParticles() override;
    void ServiceAssets() override;
    void PreloadShaders() override;
    bool ShaderPreloadProgress(int32_t& next, int32_t& length) override;
    bool AutoConfigProgress(float& percent) override;
    void DrawInterface() override;
    void SetAlphaBlending(bool on) override;
    void DrawLoadingScreen(const std::string& text) override;
    std::string WaitMessage() override;
    int32_t LanguageIndex() override;
    // The texts the server placed in the world (world_texts.cpp).
    const std::vector<WorldText>* WorldTexts() override;
    std::vector<WorldText> worldTexts;
    bool WorldTextFrame(Matrix4& viewProjection, int32_t& canvasWidth, int32_t& canvasHeight) override;
    void DrawWorldText(const WorldText& text, int32_t x, int32_t y) override;
    // The overlays over the players and NPCs (entity_overlay_wiring.cpp).
    AppEntityOverlays* EntityOverlayWiring();

    WorldFrameDriver driver;
    SceneStepState sceneState;
    // The game view the interface drew last; null when none.
    InterfaceComponent* gameView = nullptr;
    SceneRect viewRect;
    float seconds = 0.0f;

private:
    MyrApp& app_;
    AppSceneCamera camera_;
    std::unique_ptr<AppSceneWorld> world_;
    WorldScene* worldScene_ = nullptr;
    std::unique_ptr<AppEntityOverlays> overlays_;
    // The component that makes the pre-loaded icons; only while they load.
    std::unique_ptr<GraphicComponent> iconComponent_;
};

}  // namespace kel
