// The renderer: the one owner of everything a frame's drawing needs that must
// live as long as the GL context (features, programs, texture services, the
// 2D canvas, the render-target pool, draw contexts, the screen targets). It is
// a GL resource of category 2 (release, context events, resizes) and a
// per-frame resource (EndFrame at every swap). Main thread only.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <vector>

#include "asset/texture/definition_tables.h"
#include "asset/texture/environment_record.h"
#include "asset/texture/material_settings_block.h"
#include "asset/texture/texture_atlas_set.h"
#include "asset/texture/texture_cache.h"
#include "asset/texture/texture_group_source.h"
#include "asset/texture/texture_manager.h"
#include "core/memory/shared_ref.h"
#include "gl/device/gl_device.h"
#include "gl/resources/gl_resource.h"
#include "gl/targets/render_target.h"
#include "gl/targets/render_target_pool.h"
#include "render/canvas/canvas_2d.h"
#include "render/capture_resources.h"
#include "render/draw_contexts.h"
#include "render/ground_height_source.h"
#include "render/material_records.h"
#include "render/particle_manager.h"
#include "render/passes/renderer_passes.h"
#include "render/render_feature_set.h"
#include "render/texture_loader.h"
#include "render/texture_pool.h"
#include "render/texture_unit_pool.h"
#include "render/viewport.h"
#include "shader/post/post_process_chain.h"
#include "shader/shader_program_cache.h"
#include "platform/graphics_settings.h"
#include "platform/main_window.h"

struct SDL_Window;

namespace kel {

class FullScreenQuad;

class GlContext;

// The ambient-occlusion pass's twelve settings, in their stored order. HBAO
// reads its radius (world units), angle bias and power; SSAO its bias (world
// units), the radius scale and factor whose product is its sampling radius
// (world units) and its intensity, which is large because its occluders
// count by height over distance squared in world units; the blur its switch
// and sharpness. The third, sample count and seventh are kept for the
// settings' record and read by nothing yet.
struct SsaoSettings {
    float hbaoRadius = 1.0f;
    float hbaoAngleBias = 0.1f;
    float third = 0.0f;
    float ssaoBias = 0.8f;
    int32_t sampleCount = 12;
    float hbaoPower = 2.0f;
    float seventh = 0.9f;
    float ssaoRadiusScale = 20.0f;
    float ssaoRadiusFactor = 5.0f;
    float ssaoIntensity = 48.0f;
    uint8_t blur = 1;
    float sharpness = 0.5f;
};

// The texture atlases' nine size values: cell size, cells a row, then the
// values the atlas code reads, the ninth a right shift of the page size.
using AtlasSizeRow = std::array<int32_t, 9>;
extern const AtlasSizeRow kAtlasSizeRows[4];
// The row for a device: by memory tier, compression support and vendor, then
// down while the device's largest texture is smaller than the row's page.
int32_t ChooseAtlasSizeRow(int32_t videoMemoryTier, bool s3tc, bool etc2, int32_t vendorCode,
                           int32_t maxTextureSize);
// (first x second) >> ninth.
int32_t AtlasRowSize(const AtlasSizeRow& row);

// A vertex layout of stream 0 from shader-input names, each element's type,
// normalisation and semantic from the first descriptor of its name; the names
// in `seconds` take their second descriptor instead.
VertexLayout LayoutFromShaderInputs(std::initializer_list<const char*> names,
                                    std::initializer_list<const char*> seconds = {});

// The world geometry's layouts the start-up registers. The drawables draw
// with the same ones (`Shared`), so each layout has one id.
struct WorldVertexLayouts {
    VertexLayout water;
    // The terrain's 36-byte surface vertex (the normal and fog proportion as
    // four signed bytes) and its 8-byte position vertex (the position, then
    // two bytes no program reads), in the order the terrain mesher packs them.
    VertexLayout terrain;
    VertexLayout terrainPosition;
    VertexLayout mesh;
    // Positions as four shorts, and as four floats.
    VertexLayout model;
    VertexLayout modelFloat;
    // The sky quad's: pixel position, near and far corner directions, as floats.
    VertexLayout sky;
    // The particle quads' 32-byte vertex.
    VertexLayout particle;

    static WorldVertexLayouts Build();
    // Built once for the process.
    static const WorldVertexLayouts& Shared();
};

// The feature switches of a renderer without a GL context (a run without a
// window): the bits are kept, no handler is asked, since none could make its
// GL objects.
class ContextlessFeatureSwitches final : public GraphicsFeatureSet {
public:
    explicit ContextlessFeatureSwitches(RenderFeatureSet& set) : features(set) {}
    void Enable(int feature) override { features.enabled.Set(feature); }
    void Disable(int feature) override { features.enabled.Clear(feature); }
    bool IsEnabled(int feature) override { return features.IsEnabled(feature); }
    bool IsActive(int) override { return false; }
    void SetHandlerLevel(int, int) override {}
    void SetHandlerSampleCount(int, int) override {}

    RenderFeatureSet& features;
};

class Renderer : public GlResource, public PerFrameGlResource, public GraphicsRenderer {
public:
    // Names of the screen targets in the render-target pool.
    static constexpr const char* kGBufferName = "GBufferNormalDepth";
    static constexpr const char* kForwardLightingName = "ForwardLighting";
    static constexpr const char* kSsaoName = "SSAO";

    // `window` gives the render size; none (tests) reads `windowSize`.
    explicit Renderer(SDL_Window* window = nullptr);
    ~Renderer() override;

    // The set-up that needs the window and the device: draw contexts' units
    // and layouts, the screen targets, the post-processing chain, then the
    // program cache's "ShaderManager" store under `gameTitle` (none when
    // null). True only when every step that reports a result succeeded;
    // every step runs.
    bool Init(const char* gameTitle = nullptr);

    // The render size from a window size and the window's render-size
    // settings (none: the window's size).
    void UpdateRenderSize(int32_t windowWidth, int32_t windowHeight);
    // (Re)creates "GBufferNormalDepth", "ForwardLighting" and "SSAO" at the
    // render size; without depth textures only "ForwardLighting", with its own
    // depth. False (and no target) when none could be made or the size is 0 x 0.
    bool CreateTargets(int samples) override;
    void ReleaseScreenTargets();
    // The window changed size: the targets again at the new size.
    bool OnWindowResize();
    // 0: the context goes away, release every GPU object; 1: a new context is
    // ready, make them again; other kinds do nothing.
    void Reconfigure(int32_t kind);
    void ReleaseGpuResources();
    // Makes the post chain's effects and configures them from the top record;
    // false when any of them did not build (the others are made all the same).
    bool BuildPostChain();
    // The frame's step: the top record evaluated at `nowMs` configures the chain.
    void ConfigurePostChain(uint64_t nowMs);
    // The canvas's rings advance, the pool frees targets idle for 2 frames.
    void EndFrame();

    // The client tick's step: the material table and the process's texture
    // definitions once their groups are held, the sprite trimming deadline
    // re-armed, then at most one queued program rebuilt from its kept texts.
    void Tick();
    // Whether models can be built: the material table and the process's
    // texture definitions are both read.
    bool MaterialsLoaded() const;
    // The tick's texture-pool step: every pool lets go of the textures
    // nobody holds (now or after its delay); a pool left empty goes.
    void ReleaseUnusedPooledTextures(std::chrono::steady_clock::time_point now);
    // Queues a program for the tick's one-a-tick rebuild.
    void QueueRebuild(const SharedRef<CachedProgram>& program);

    // The device's walks.
    void ReleaseGlObjects() override { ReleaseGpuResources(); }
    void OnContextEvent(int32_t code) override { Reconfigure(code); }
    void OnBackBufferResized(const BackBufferEvent&) override { OnWindowResize(); }
    void OnFrame() override { EndFrame(); }

    // The context the renderer draws with: the device's main context; null in
    // a run without a window, where the renderer keeps its CPU side only.
    GlContext* Context() const;
    // What the graphics settings switch: the feature set, or without a
    // context the bits alone.
    GraphicsFeatureSet& SettingsFeatures();
    // The draw context of a kind of queued draw item; null while unbuilt.
    DrawContext* GetDrawContext(DrawContextKind kind) const;

    // The graphics settings' side.
    bool CanEnableFeature(int feature) override;
    bool HasTarget(const char* name) override;
    void SetMaxAnisotropy(float anisotropy) override;
    void RebuildAtlases() override;
    void SetPostAntialiasing(bool on) override;
    void SetPostAntialiasingQuality(int quality) override;
    void SetBloom(bool on) override;
    void SetBloomParameters(const int (&fields)[5]) override;
    void SetDepthOfField(bool on) override;
    // The chain's cube unrolling: on while the panorama capture shows.
    void SetPanoramaView(bool on);
    void SetTextureFlag(bool on) override;
    void SetAmbientOcclusionLevel(int level) override;
    int64_t FreeVideoMemoryKb() override;
    bool IsMainWindowFullscreen() override;
    void LeaveFullscreen() override;
    bool EnterFullscreen() override;

    // Textures are fetched through the update client once it exists.
    void AttachTextureSource(Kx9Client& client, ArchiveTable& table);
    // The frame step's texture work: the atlas uploads, then the ageing of
    // the atlases' recent uploads and of both texture caches.
    void UpdateTextures();
    // The texture caches' and atlases' GL objects go; their tables stay.
    void ReleaseGlResources();
    // The texture-compression setting: a change rebuilds every atlas.
    void SetTextureCompression(bool on);
    // The world's frame draws through the scene step; nothing here.
    void DrawFrame(float seconds);
    // A window point in canvas pixels.
    void WindowToCanvas(float x, float y, float& canvasX, float& canvasY) const;

    // Sets the 2D clip rectangle, or narrows it to its overlap with the one
    // given; an overlap that is empty leaves a width or height of 0 or less.
    void SetClipRect(int32_t x, int32_t y, int32_t width, int32_t height, bool replace);

    // The 2D clip rectangle in canvas units; all -1 while none is set. The
    // canvas reads it on every primitive.
    struct ClipRect {
        int32_t left = -1;
        int32_t top = -1;
        int32_t right = -1;
        int32_t bottom = -1;
        int32_t width = -1;
        int32_t height = -1;
    };

    SDL_Window* window;
    // Used for the render size while `window` is null.
    int32_t windowSize[2] = {1, 1};
    // Handed to the particle manager.
    int32_t particleArguments[2] = {0, 1};
    // The features the world and the other users switch on, one handler a bit.
    RenderFeatureSet features;
    // The scene's programs and their preload list.
    std::unique_ptr<ShaderProgramCache> programs;
    RenderFeatureSet* featureSet = &features;
    ContextlessFeatureSwitches contextlessFeatures{features};
    // The material definitions the settings blocks are packed from; empty
    // until the tick has read the material archive.
    MaterialDefinitionTable materialDefinitions;
    int32_t materialsLoaded = 0;
    bool materialTableBuilt = false;
    // The same materials as the models and map squares read them; built by
    // the same tick step.
    MaterialRecordTable materialTable;
    // Where the tick reads the definition tables; set with the texture source.
    std::unique_ptr<DefinitionGroupSource> definitionSource;
    // Filled by the world's owner once it exists; read by the cube-map lookup.
    EnvironmentRecordSet environments;
    std::unique_ptr<Kx9TextureSource> textureSource;
    std::unique_ptr<TextureCache> textureCache;
    AtlasSizeRow atlasSize{};
    int32_t atlasSizeRow = 0;
    std::unique_ptr<TextureAtlasSet> atlases;
    // The texture pages' owner, set while it lives (it goes first at exit).
    TextureManager* textureManager = nullptr;
    TextureLoader textureLoader;
    // The one 2D canvas: interfaces, console and overlays draw through it.
    std::unique_ptr<Canvas2D> canvas;
    std::unique_ptr<ParticleManager> particles;
    // "GlobalRTManager": every render target of the pipeline.
    std::unique_ptr<RenderTargetPool> targetPool;
    // Texture units by role key; the first request of a key gets the lowest free unit.
    TextureUnitPool unitPool;
    std::unique_ptr<WindowViewport> viewport;
    // By DrawContextKind; the unbuilt kinds hold their empty places.
    std::unique_ptr<DrawContext> drawContexts[static_cast<int>(DrawContextKind::Count)];
    std::unique_ptr<CaptureResources> captures;
    // The passes with their fixed ids; the screen targets are handed to them.
    std::unique_ptr<RendererPasses> passes;
    // The screen targets; empty outside a successful CreateTargets.
    SharedRef<RenderTarget> gbufferNormalDepth;
    SharedRef<RenderTarget> ssao;
    SharedRef<RenderTarget> cascadeSelection;  // nothing fills it
    SharedRef<RenderTarget> forwardLighting;
    SharedRef<RenderTarget> shadowBufferInput;  // nothing fills it
    // The object sprites' two targets.
    SharedRef<RenderTarget> spriteTargets[2];
    // The post-processing chain, the quad its passes draw, and the stack of
    // settings records whose top configures it (the graphics settings write
    // the top); the view's clip distances for the effects that read depth.
    PostProcessChain postChain;
    std::unique_ptr<FullScreenQuad> postQuad;
    PostEffectList postSettings{&postChain};
    PostViewParams postView;
    SsaoSettings ssaoSettings;
    ClipRect clipRect;
    struct {
        int32_t width = 0;
        int32_t height = 0;
    } renderSize;
    // The window's render-size settings. Not owned; null renders at the
    // window's size.
    using RenderSizeSettings = WindowRenderSize;
    const RenderSizeSettings* sizeSettings = nullptr;
    // Asked for before the first CreateTargets, the count used after.
    int32_t sampleCount = 1;

    // Put into the layout table by Init, taken out at exit.
    WorldVertexLayouts worldLayouts;
    // Set once Init has put the world layouts into the layout table, which
    // points at them: they leave it with the renderer, context or not.
    bool worldLayoutsRegistered = false;

    // The pools of textures handed out by size.
    std::vector<SharedRef<TexturePool>> texturePools;
    // Programs rebuilt one a tick after a settings change, and the next one.
    std::vector<SharedRef<CachedProgram>> rebuildQueue;
    uint32_t rebuildCursor = 0;
    // When the sprite cache next trims; the tick moves it on once passed.
    std::chrono::steady_clock::time_point spriteTrimDeadline{};

    // How far the world is drawn; the DrawDistance setting sets it.
    float drawDistance = 0.0f;
    // The world-drawing switch; the graphics benchmark clears it for its run.
    bool drawWorld = true;
    // Where the renderer asks for the ground under its objects; the world state.
    GroundHeightSource* groundHeights = nullptr;
    // Environment options; bit 3 reselects a square's lighting when it completes.
    uint8_t environmentOptions = 0;

private:
    void BuildMaterialTable(const std::vector<MaterialFileRecord>& decoded);
    // The pool's entries for the role keys, into a context's unit fields.
    void AcquireUnits(DrawContextUnits& units, std::initializer_list<uint32_t> keys);
    void HandTargetsToPasses();
    void SetSsaoDefaults();
    void BuildCanvasGpu();
};

}  // namespace kel
