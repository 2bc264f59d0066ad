// The window's GL context: creation through the device's registry, the
// compare-then-apply setters over its state cache, forced application, the
// state reset, the start-up blank frames and the save-and-restore scopes.
// A context and its cache belong to the thread where it is current.
#pragma once

#include <SDL2/SDL.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/memory/shared_ref.h"
#include "gl/device/gl_state_cache.h"
#include "gl/resources/gl_resource.h"
#include "gl/textures/texture.h"

namespace kel {

// A state-cache texture entry no texture name matches, so the unit's next
// bind reaches GL.
inline constexpr uint32_t kUnknownTexture = 0xFFFFFFFFu;

class FullScreenQuad;
class GlDevice;
struct IndexBuffer;
class MainWindow;
class RenderTarget;
class ShaderProgram;
class Texture;
struct UniformName;
class VertexArray;
struct VertexBuffer;
struct IndexSpan;
struct VertexLayout;

// A texture as the binding helpers see it: its GL name and target.
struct BoundTexture {
    uint32_t name = 0;
    uint32_t target = 0x0DE1;  // GL_TEXTURE_2D
};

// `GlContext::ClearDepthStencil` flags.
constexpr uint32_t kClearDepth = 2;
constexpr uint32_t kClearStencil = 4;

// The clear flags a depth attachment of texture format `formatId` needs: depth
// and stencil for DEPTH24_STENCIL8 (format 14), depth for any other or none (-1).
uint32_t DepthClearFlagsFor(int32_t formatId);

// The window's surface as the render start-up describes it.
struct SurfaceDesc {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t vsyncMode = 0;
    uint8_t options[3] = {0, 0, 0};
    bool secondary = false;
    SDL_Window* window = nullptr;
    // The window record the description was read from; keeps it alive while
    // the context is made. Its SDL window is used when `window` is null.
    SharedRef<MainWindow> record;

    SDL_Window* SdlWindow() const;
};

// Reads the record's size and takes a handle on it; true when the size or
// the window differs from what the description held.
bool FillSurfaceDesc(MainWindow& window, SurfaceDesc& desc);

// The swap interval a vsync mode asks for (mode 3 means every fourth frame).
int SwapIntervalForMode(int32_t mode, bool hasSwapControlTear);

class GlContext : public GlResource {
public:
    // Null on failure (no window, no SDL GL context, or GLEW would not
    // start), with the failing step and its own cause in *why when given. A
    // second request for a name already present returns the same context.
    static SharedRef<GlContext> Create(GlDevice& device, const SurfaceDesc& desc, const char* name,
                                       std::string* why = nullptr);

    GlContext();
    ~GlContext() override;

    void CreateDefaultObjects();
    // The default texture on unit 0, unless the cache already has it there.
    void BindDefaultTexture();
    void ResetState(bool rebind);
    void Detach();
    // Shutdown: leaves the context current nowhere and deletes the SDL
    // context this object owns.
    void ReleasePlatformContext();
    void PresentBlankFrames();
    // Unless forced, takes the window's drawable size and returns when nothing
    // changed; otherwise tells every resource the size and resets with bindings.
    void UpdateBackBufferSize(bool force);

    void SetViewport(const Viewport& viewport);
    void SetViewportArray(const Viewport* viewports, int count);

    void ForceDepthStencilState(const DepthStencilState& state);
    void ForceRasterState(const RasterState& state);
    void ForceBlendState(const BlendState& state);
    void ApplyDepthStencilState(const DepthStencilState& state);
    void ApplyRasterState(const RasterState& state);
    void ApplyBlendState(const BlendState& state);

    void SetScissor(bool enable, int32_t x, int32_t y, int32_t w, int32_t h);
    void SetSwapInterval(int32_t vsyncMode);
    // Makes the program current, stamping its last use and finishing a
    // background build first. A program that is not ready (or null) binds
    // none, so nothing is ever drawn with a half-built or failed program.
    void UseProgram(ShaderProgram* program);
    // A program is going away or dropping its GL objects: it is current no more.
    void ForgetProgram(const ShaderProgram* program);

    void ReleaseGlObjects() override;
    void OnContextEvent(int32_t code) override;

    // Draws, clears and bindings; they keep the cache true and count what is
    // drawn (src/gl/draw/).
    void DrawFullScreenQuad();
    // `count` indices from index `first` of the bound element buffer. A known
    // span of the vertices they refer to makes it a ranged draw.
    void DrawIndexedRange(int32_t count, uint32_t first, uint32_t indexType, const IndexSpan* span = nullptr);
    void DrawIndexedTriangles(int32_t count, uint32_t indexType, const IndexSpan* span = nullptr);
    void ClearColour(const float colour[4]);
    void ClearDepthStencil(int32_t stencil, uint32_t flags, float depth);
    void BindIndexBuffer(const IndexBuffer* buffer);
    void ResetVertexArray();
    void RebindVertexArray();
    void SetVertexBuffer(const VertexBuffer* buffer);
    void BindVertexArray(VertexArray* array);
    // Points the attributes of `layout` at the cached stream buffers, outside
    // any vertex array object of the program's own.
    void SetupVertexAttributes(const VertexLayout& layout);
    // Binds on unit `index` + 1 and gives the sampler at `location` (of the
    // current program; -1 for none) that unit, through that program's value
    // cache, so a sampler already told its unit costs no GL call.
    void BindTextureUnit(int32_t index, const BoundTexture& texture, int32_t location);
    void BindTextureUnit1(const BoundTexture& texture, int32_t location);
    void BindTextureUnit2(const BoundTexture& texture, int32_t location);
    void BindTextureUnit3(const BoundTexture& texture, int32_t location);
    // Unit 13; the sampler "uDiffuseMap" at `program`'s location (asked of GL
    // once per program) is given 13 in the current program.
    void BindDiffuseMap(ShaderProgram& program, const BoundTexture& texture);
    void RebindActiveTexture();
    // A texture was deleted: GL unbound it from every unit, so must the cache.
    void ForgetTexture(uint32_t textureName);
    // Something bound a texture on `unit` around the cache: its next bind goes to GL.
    void ForgetTextureUnit(int32_t unit);
    // Copies a rectangle from row 0 of the current render target into level 0
    // of `destination`; `targetOverride` -1 means the texture's own target
    // (else, say, a cube face). Nothing without a texture or a current target.
    void CopyToTexture(Texture* destination, int32_t destX, int32_t destY, int32_t sourceX, int32_t width,
                       int32_t height, int32_t targetOverride = -1);
    // Draws `texture` over the whole of `target` (the window for null) with
    // `program`; a target whose colour texture is not 2D gets nothing drawn.
    void DrawTexturedPass(FullScreenQuad& quad, RenderTarget* target, const Texture& texture,
                          const UniformName& samplerName, ShaderProgram* program);
    // Leaves any off-screen target for the window's framebuffer.
    void BindDefaultFramebuffer();

    bool frameEndResetActive = false;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t vsyncMode = 0;
    uint8_t options[3] = {0, 0, 0};
    bool isSecondary = false;
    SDL_Window* window = nullptr;
    SharedRef<GlStateCache> stateCache;
    // The program `UseProgram` last made current (null for none); its value
    // cache receives the sampler units of the texture binds.
    ShaderProgram* currentProgram = nullptr;
    int32_t restoreState = 2;  // 2 creating, 0 ready, 1 released at shutdown
    float frameTimeSeconds = 0.0f;
    int32_t statsFrameCount = 0;
    int32_t statsWindowFrames = 60;
    int32_t drawCalls = 0;
    int32_t avgDrawCalls = 0;
    int32_t drawCallSum = 0;
    int32_t triangles = 0;
    int32_t avgTriangles = 0;
    int32_t triangleSum = 0;
    int32_t lastFrameStats[7] = {};
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext sdlContext = nullptr;
    int32_t glMajor = 0;
    int32_t glMinor = 0;
    uint32_t defaultVertexArray = 0;
    uint32_t defaultFramebuffer = 0;
    // 1x1 magenta on unit 0: a sampler no bind has given a unit shows it.
    Texture2D defaultTexture;

    // Counts the frame into the averaging window (part of each frame end).
    void CountFrameStatistics();
};

class ScissorScope {
public:
    explicit ScissorScope(GlContext& context);
    ~ScissorScope();

private:
    GlContext& context_;
    bool enabled_;
    int32_t box_[4];
};

class ViewportScope {
public:
    explicit ViewportScope(GlContext& context);
    ~ViewportScope();

private:
    GlContext& context_;
    Viewport saved_;
};

// Saves the three cached state blocks; restores them with the comparing appliers.
class RenderStateScope {
public:
    explicit RenderStateScope(GlContext& context);
    ~RenderStateScope();

private:
    GlContext& context_;
    DepthStencilState depthStencil_;
    RasterState raster_;
    BlendState blend_;
};

using DefaultRenderStateScope = RenderStateScope;

}  // namespace kel
