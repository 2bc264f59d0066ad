// GL context creation, state reset, forced and comparing state application,
// viewport and scissor setters, blank start-up frames and scopes.
#include "gl/device/gl_context.h"

#include <GL/glew.h>
#include <GL/glxew.h>

#include <algorithm>
#include <cassert>
#include <string>

#include "core/memory/shared_block.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "gl/frame_step.h"
#include "gl/targets/render_target.h"
#include "platform/gl_driver_pin.h"
#include "platform/main_window.h"

namespace kel {

namespace {

// Does not touch the state cache; a caller that tracks the capability has to record the new value
// itself.
void SetEnabled(GLenum cap, bool on) {
    if (on)
        Gl().Enable(cap);
    else
        Gl().Disable(cap);
}

// False when either side is NaN, whereas != would be true each time and send the same NaN again on
// every call.
bool Differs(float a, float b) {
    return a < b || a > b;
}

// SDL gives an empty string when it has no error recorded; the message then ends after "failed",
// without a dangling colon.
std::string SdlFailure(const char* step) {
    const char* text = SDL_GetError();
    return std::string(step) + " failed" +
           (text != nullptr && *text ? std::string(": ") + text : std::string());
}

// GLEW returns its texts as unsigned characters, hence the cast; the numeric code is used when
// there is no text.
std::string GlewFailure(const char* step, GLenum code) {
    const auto* text = reinterpret_cast<const char*>(glewGetErrorString(code));
    return std::string(step) + " failed: " + (text != nullptr ? text : "GLEW error " + std::to_string(code));
}

}  // namespace

// An explicit window wins over the one in the record; the result is null when neither is there,
// and Create reports that as a failure.
SDL_Window* SurfaceDesc::SdlWindow() const {
    if (window != nullptr) return window;
    return record ? record->sdlWindow : nullptr;
}

// Returns true when the description was rewritten. Without an SDL window the size is taken as 1 by
// 1, so it never becomes zero here.
bool FillSurfaceDesc(MainWindow& window, SurfaceDesc& desc) {
    int w = 1, h = 1;
    if (window.sdlWindow != nullptr) SDL_GetWindowSize(window.sdlWindow, &w, &h);
    // The record is compared too, so another window of the same size still counts as a change.
    // While the lock below comes back empty, the record never matches and each call returns true.
    if (w == desc.width && h == desc.height && desc.record.Get() == &window) return false;
    desc.width = w;
    desc.height = h;
    // Empty while the window is going away.
    desc.record = window.self.Lock();
    desc.window = desc.record ? desc.record->sdlWindow : nullptr;
    return true;
}

GlContext::GlContext() : GlResource(1), stateCache(MakeShared<GlStateCache>()) {}

// The texture may be deleted only when its own context is current, since GL names belong to a
// context and the same number could mean another texture elsewhere.
GlContext::~GlContext() {
    // Without its context current the name is only forgotten.
    if (SDL_GL_GetCurrentContext() != nullptr && (sdlContext == nullptr || SDL_GL_GetCurrentContext() == sdlContext))
        defaultTexture.Destroy();
    else
        defaultTexture.names.Clear();
    // The context is detached first if it is the current one; another context that is current
    // stays so. ReleasePlatformContext clears sdlContext, so nothing is deleted twice.
    if (sdlContext != nullptr) {
        if (SDL_GL_GetCurrentContext() == sdlContext) SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(sdlContext);
    }
}

// Finds or makes the context registered under a name. An existing one is returned as it is, with
// desc ignored. A new one is registered first and then brought up step by step; a failing step
// removes it again, fills why if given and returns an empty reference.
SharedRef<GlContext> GlContext::Create(GlDevice& device, const SurfaceDesc& desc, const char* name,
                                       std::string* why) {
    // A null name and an empty one both mean the main context.
    const std::string key = name != nullptr ? name : "";
    SharedRef<GlContext> context;
    {
        // Held for this block only: the failure path locks the same mutex again, and a std::mutex
        // must not be locked twice by one thread.
        std::lock_guard<std::mutex> hold(device.contextRegistryLock);
        auto& registry = device.contextRegistry;
        // The registry is sorted by name, and the insert below keeps it so. With "a" and "c"
        // present, "b" lands on "c", does not match, and goes in before it.
        auto at = std::lower_bound(
            registry.begin(), registry.end(), key,
            [](const GlContextRegistryEntry& e, const std::string& k) { return e.name < k; });
        if (at != registry.end() && at->name == key) return at->context;
        context = MakeShared<GlContext>();
        if (key.empty()) device.mainContext = context;
        registry.insert(at, GlContextRegistryEntry{key, context, context->stateCache});
    }
    // The window is still null here, so this clears the cache and pointers without any SDL call.
    context->Detach();
    // The base registered it; a secondary context stays out of the walks.
    if (desc.secondary) device.UnregisterResource(context.Get());

    // Each step names its own cause: SDL's error text may be left from a
    // call that failed harmlessly long before.
    std::string failure;
    SDL_Window* sdlWindow = desc.SdlWindow();
    // Recorded before the context exists, because Detach and the destructor need the window to
    // make no context current.
    context->window = sdlWindow;
    if (sdlWindow == nullptr) {
        failure = "there is no window to draw in";
    } else {
        SDL_ClearError();
        context->sdlContext = SDL_GL_CreateContext(sdlWindow);
        if (context->sdlContext == nullptr)
            failure = SdlFailure("SDL_GL_CreateContext");
        else
            KeepGlDriverLoaded();
    }
    // Each step runs only while failure is empty, so the first cause is the one reported.
    if (failure.empty()) {
        SDL_ClearError();
        if (SDL_GL_MakeCurrent(sdlWindow, context->sdlContext) != 0)
            failure = SdlFailure("SDL_GL_MakeCurrent");
    }
    if (failure.empty()) {
        // Must be set before glewInit. It makes GLEW look up entry points without relying on the
        // extension string, which core profiles no longer provide.
        glewExperimental = GL_TRUE;
        context->sdlWindow = sdlWindow;
        if (const GLenum code = glewInit(); code != GLEW_OK)
            failure = GlewFailure("glewInit", code);
        else if (const GLenum glx = glxewInit(); glx != GLEW_OK)
            failure = GlewFailure("glxewInit", glx);
    }
    if (failure.empty()) {
        // Has to follow glewInit and precede the state reset below, which would otherwise call
        // entries that are still null.
        LoadGlApi();
        // The size is needed before ResetState, which sends it as the viewport.
        context->width = desc.width;
        context->height = desc.height;
        context->vsyncMode = desc.vsyncMode;
        std::copy(desc.options, desc.options + 3, context->options);
        context->isSecondary = desc.secondary;
        device.DetectCapabilities(*context);
        if (!context->isSecondary) {
            context->PresentBlankFrames();
            // The blank frames reset with rebind false, so this full reset is what brings
            // textures, buffers, framebuffer and program to their starting bindings.
            context->ResetState(true);
            context->SetSwapInterval(static_cast<int32_t>(context->vsyncMode));
        }
        return context;
    }

    // Here the window may be set, so this also leaves no context current before the half-made one
    // is given up.
    context->Detach();
    std::lock_guard<std::mutex> hold(device.contextRegistryLock);
    auto& registry = device.contextRegistry;
    // Searched by name again, since the lock was free in between and an iterator kept from the
    // insertion could have become invalid.
    registry.erase(std::remove_if(registry.begin(), registry.end(),
                                  [&](const GlContextRegistryEntry& e) { return e.name == key; }),
                   registry.end());
    if (key.empty()) device.mainContext.Reset();
    if (why != nullptr) *why = failure;
    return SharedRef<GlContext>();
}

// Makes only what has no name yet, so a second call keeps existing objects, while a call after
// ReleaseGlObjects makes new ones.
void GlContext::CreateDefaultObjects() {
    const GlDevice* device = GlDevice::Get();
    if (device != nullptr && device->hasVertexArrayObjects && defaultVertexArray == 0) {
        glGenVertexArrays(1, &defaultVertexArray);
        // Binding 0 and clearing the cached pointer go together, so the cache agrees with GL.
        Gl().BindVertexArray(0);
        stateCache->currentVertexArray = nullptr;
    }
    if (defaultTexture.Name() == 0) {
        // One RGB8 pixel is three bytes, which is the level size passed to Create below.
        static const uint8_t kMagenta[3] = {255, 0, 255};
        TextureDesc desc;
        desc.width = desc.height = 1;
        desc.format = TextureFormat::RGB8;
        TextureLevelList levels;
        levels.Add(kMagenta);
        defaultTexture.Create(desc, &levels, static_cast<int32_t>(sizeof kMagenta));
    }
    BindDefaultTexture();
}

// Does nothing when there is no texture or unit 0 already holds it. In that case the active unit
// is left alone, so callers must not count on unit 0 being selected afterwards.
void GlContext::BindDefaultTexture() {
    GlStateCache& cache = *stateCache;
    const uint32_t name = defaultTexture.Name();
    if (name == 0 || (cache.boundTextures[0] == name && cache.boundTargets[0] == GL_TEXTURE_2D)) return;
    // The cache is brought in line with the two calls below; the unit must be selected first
    // because a bind applies to the active unit.
    cache.activeTextureUnit = 0;
    cache.boundTextures[0] = name;
    cache.boundTargets[0] = GL_TEXTURE_2D;
    Gl().ActiveTexture(GL_TEXTURE0);
    Gl().BindTexture(GL_TEXTURE_2D, name);
}

// Sends the default states without comparing, since GL may hold something other than the cache
// says. With rebind false the textures, buffers, framebuffer and program stay bound.
void GlContext::ResetState(bool rebind) {
    GlStateCache& cache = *stateCache;
    cache.Reset(rebind);
    DepthStencilState depthStencil;
    RasterState raster;
    BlendState blend;
    ForceDepthStencilState(depthStencil);
    ForceRasterState(raster);
    ForceBlendState(blend);

    GlApi& gl = Gl();
    gl.LineWidth(1.0f);
    gl.Disable(GL_SCISSOR_TEST);
    gl.Disable(GL_DITHER);
    gl.Viewport(0, 0, width, height);
    // Rows are taken as tightly packed. At GL's default alignment of 4, a row of three RGB8 pixels
    // would take 12 bytes instead of 9.
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (!rebind) return;

    // glUseProgram(0) below: no program is current any more.
    currentProgram = nullptr;
    const GlDevice* device = GlDevice::Get();
    // Limited by both the device and the size of the cache; without a device no unit is touched.
    const int units = device != nullptr ? std::min(device->maxTextureUnits, kCachedTextureUnits) : 0;
    for (int u = 0; u < units; ++u) {
        gl.ActiveTexture(GL_TEXTURE0 + u);
        gl.BindTexture(GL_TEXTURE_2D, 0);
    }
    if (gl.ActiveTexture != nullptr) gl.ActiveTexture(GL_TEXTURE0);
    BindDefaultTexture();
    // Bound before the element buffer is cleared below, because that binding is stored in
    // whichever vertex array is bound.
    if (device != nullptr && device->hasVertexArrayObjects) gl.BindVertexArray(defaultVertexArray);
    if (device != nullptr && device->hasUniformBuffers)
        for (int i = 0; i < device->maxUniformBufferBindings; ++i) gl.BindBufferBase(GL_UNIFORM_BUFFER, i, 0);
    if (gl.BindFramebuffer != nullptr) gl.BindFramebuffer(GL_FRAMEBUFFER, 0);
    if (gl.BindBuffer != nullptr) {
        gl.BindBuffer(GL_ARRAY_BUFFER, 0);
        gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    }
    if (gl.UseProgram != nullptr) gl.UseProgram(0);
}

// Keeps sdlContext and window, so the context can still be deleted later; only sdlWindow, through
// which frames are swapped, is cleared.
void GlContext::Detach() {
    stateCache->Reset(true);
    currentProgram = nullptr;
    if (window != nullptr) SDL_GL_MakeCurrent(window, nullptr);
    sdlWindow = nullptr;
}

// All three pointers end up null, so a second call does nothing and the destructor finds no
// context to delete.
void GlContext::ReleasePlatformContext() {
    if (sdlContext != nullptr) {
        SDL_GL_MakeCurrent(window, nullptr);
        SDL_GL_DeleteContext(sdlContext);
    }
    sdlContext = nullptr;
    sdlWindow = nullptr;
    window = nullptr;
}

// Averages change only when a window of frames is full, and integer division drops the fraction:
// 10, 11 and 11 draws over three frames sum to 32 and average 10.
void GlContext::CountFrameStatistics() {
    statsFrameCount += 1;
    drawCallSum += drawCalls;
    triangleSum += triangles;
    if (statsFrameCount >= statsWindowFrames) {
        avgDrawCalls = drawCallSum / statsFrameCount;
        avgTriangles = triangleSum / statsFrameCount;
        drawCallSum = 0;
        triangleSum = 0;
        statsFrameCount = 0;
    }
    const int32_t counters[7] = {statsWindowFrames, drawCalls,    avgDrawCalls, drawCallSum,
                                 triangles,         avgTriangles, triangleSum};
    // Copied before the per-frame counters are cleared. On the frame that closes a window, the two
    // sums already read 0.
    std::copy(counters, counters + 7, lastFrameStats);
    drawCalls = 0;
    triangles = 0;
}

// Runs two passes, because with two buffers being flipped a single pass would leave the other one
// uncleared.
void GlContext::PresentBlankFrames() {
    const GlDevice* device = GlDevice::Get();
    for (int pass = 0; pass < 2; ++pass) {
        frameTimeSeconds = FrameClock::Instance().elapsed;
        CountFrameStatistics();
        if (restoreState == 0) {
            // Needed before the clear, since a scissor box or a colour mask left over would limit
            // what it writes.
            ResetState(false);
            frameEndResetActive = true;
            Gl().ClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            Gl().Clear(GL_COLOR_BUFFER_BIT);
            RenderTarget::InvalidateBoundTargets();
        }
        frameEndResetActive = false;
        if (sdlWindow != nullptr) SDL_GL_SwapWindow(sdlWindow);
        if (device != nullptr && device->hasInvalidateFramebuffer) {
            // The names in the list below belong to the default framebuffer, so a bound
            // framebuffer object has to be replaced first, and the cache with it.
            if (stateCache->currentFramebuffer != defaultFramebuffer ||
                stateCache->currentRenderTarget != nullptr) {
                Gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
                stateCache->currentFramebuffer = 0;
                stateCache->currentRenderTarget = nullptr;
            }
            const GLenum attachments[3] = {GL_BACK_LEFT, GL_DEPTH, GL_STENCIL};
            Gl().InvalidateFramebuffer(GL_FRAMEBUFFER, 3, attachments);
        }
    }
}

// With force the stored size is announced and applied again without asking SDL. Otherwise the
// drawable size in pixels is used, which can differ from the window size on high-density displays,
// and an unchanged size ends the call.
void GlContext::UpdateBackBufferSize(bool force) {
    if (!force) {
        int w = width, h = height;
        if (window != nullptr) SDL_GL_GetDrawableSize(window, &w, &h);
        if (w == width && h == height) return;
        width = w;
        height = h;
    }
    // Listeners hear of the new size before the reset, so GL state they change while handling it
    // is reset afterwards.
    if (GlDevice* device = GlDevice::Get())
        device->NotifyBackBufferResized(BackBufferEvent{0, width, height});
    ResetState(true);
}

// Rectangle and depth range are compared separately: if only farZ goes from 1 to 0.5, only
// DepthRangef is called.
void GlContext::SetViewport(const Viewport& v) {
    GlStateCache& cache = *stateCache;
    if (v.x != cache.viewport[0] || v.y != cache.viewport[1] || v.width != cache.viewport[2] ||
        v.height != cache.viewport[3]) {
        Gl().Viewport(v.x, v.y, v.width, v.height);
        cache.viewport[0] = v.x;
        cache.viewport[1] = v.y;
        cache.viewport[2] = v.width;
        cache.viewport[3] = v.height;
    }
    if (Differs(v.nearZ, cache.depthRange[0]) || Differs(v.farZ, cache.depthRange[1])) {
        Gl().DepthRangef(v.nearZ, v.farZ);
        cache.depthRange[0] = v.nearZ;
        cache.depthRange[1] = v.farZ;
    }
}

void GlContext::SetViewportArray(const Viewport* viewports, int count) {
    // The cache holds one viewport: each entry is compared with the one before,
    // and GL keeps the last.
    for (int i = 0; i < count; ++i) SetViewport(viewports[i]);
}

// Sends the state whatever the cache holds, then stores it, so the next Apply call compares with
// what GL was given.
void GlContext::ForceDepthStencilState(const DepthStencilState& s) {
    GlApi& gl = Gl();
    const GlDevice* device = GlDevice::Get();
    SetEnabled(GL_DEPTH_TEST, s.depthTest);
    // Clamping is the opposite of clipping, hence the negation: depthClip true turns the clamp
    // off.
    if (device != nullptr && device->hasDepthClamp) SetEnabled(GL_DEPTH_CLAMP, !s.depthClip);
    gl.DepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    gl.DepthFunc(s.depthFunc);
    // The mask, function and operations go out with the test off too: the
    // write mask still limits what a stencil clear writes.
    SetEnabled(GL_STENCIL_TEST, s.stencilTest);
    gl.StencilMask(s.stencilWriteMask);
    for (GLenum face : {GL_FRONT, GL_BACK}) {
        // The reference is fixed at 0 and the compare mask at 1, so only the lowest stencil bit is
        // tested: a stored 6 reads as 0, a stored 3 as 1.
        gl.StencilFuncSeparate(face, s.stencilFunc, 0, 1);
        gl.StencilOpSeparate(face, s.stencilFail, s.depthFail, s.stencilPass);
    }
    stateCache->depthStencil = s;
}

void GlContext::ForceRasterState(const RasterState& s) {
    GlApi& gl = Gl();
    const GlDevice* device = GlDevice::Get();
    // A cullFace of 0 means no culling; it is never passed to CullFace, which would reject it.
    if (s.cullFace != 0) {
        gl.Enable(GL_CULL_FACE);
        gl.CullFace(s.cullFace);
    } else {
        gl.Disable(GL_CULL_FACE);
    }
    // The factor alone decides: at 0 the offset is switched off, whatever the units say.
    if (s.polygonOffsetFactor != 0.0f) {
        gl.Enable(GL_POLYGON_OFFSET_FILL);
        gl.PolygonOffset(s.polygonOffsetFactor, s.polygonOffsetUnits);
    } else {
        gl.Disable(GL_POLYGON_OFFSET_FILL);
    }
    gl.PolygonMode(GL_FRONT_AND_BACK, s.polygonMode);
    SetEnabled(GL_MULTISAMPLE, s.multisample != 0);
    // Rasterizer discard arrived with GL 3.0; on an older context enabling or disabling it would
    // raise an error.
    if (device != nullptr && device->glMajor > 2) SetEnabled(GL_RASTERIZER_DISCARD, s.rasterizerDiscard);
    stateCache->raster = s;
}

void GlContext::ForceBlendState(const BlendState& s) {
    GlApi& gl = Gl();
    SetEnabled(GL_SAMPLE_ALPHA_TO_COVERAGE, s.alphaToCoverage);
    const BlendTarget& t = s.target;
    // Functions and equations go out only with blending on, as GL ignores them otherwise. The
    // colour mask below is sent either way because it also limits writes without blending.
    if (t.enabled) {
        gl.Enable(GL_BLEND);
        gl.BlendFuncSeparate(t.srcRgb, t.dstRgb, t.srcAlpha, t.dstAlpha);
        gl.BlendEquationSeparate(t.rgbEquation, t.alphaEquation);
    } else {
        gl.Disable(GL_BLEND);
    }
    // Bits 1, 2, 4 and 8 stand for red, green, blue and alpha: a mask of 7 writes the colour and
    // leaves alpha alone.
    gl.ColorMask((t.colourWriteMask & 1) != 0, (t.colourWriteMask & 2) != 0, (t.colourWriteMask & 4) != 0,
                 (t.colourWriteMask & 8) != 0);
    stateCache->blend = s;
}

void GlContext::ApplyDepthStencilState(const DepthStencilState& s) {
    if (!SameState(s, stateCache->depthStencil)) ForceDepthStencilState(s);
}

void GlContext::ApplyRasterState(const RasterState& s) {
    if (!SameState(s, stateCache->raster)) ForceRasterState(s);
}

void GlContext::ApplyBlendState(const BlendState& s) {
    if (!SameState(s, stateCache->blend)) ForceBlendState(s);
}

// Remembers the program even if it cannot be used, and calls GL only when the name differs from
// the cached one.
void GlContext::UseProgram(ShaderProgram* program) {
    currentProgram = program;
    if (program == nullptr) {
        // Unconditional: it also undoes a program some path bound around the cache.
        Gl().UseProgram(0);
        stateCache->currentProgramName = 0;
        return;
    }
    program->lastUsedSeconds = frameTimeSeconds;
    // Must come before IsReady, so that a build still under way is finished rather than taken for
    // a failed one.
    program->WaitForBuild();
    // A program that is not ready is bound as 0, so the previous program does not stay in use for
    // draws meant for this one.
    const uint32_t name = program->IsReady() ? program->programName : 0;
    if (name == stateCache->currentProgramName) return;
    Gl().UseProgram(name);
    stateCache->currentProgramName = name;
}

// Clears the pointer only if it is this program, so that it does not outlive the object; another
// current program stays.
void GlContext::ForgetProgram(const ShaderProgram* program) {
    if (currentProgram == program) currentProgram = nullptr;
}

void GlContext::SetScissor(bool enable, int32_t x, int32_t y, int32_t w, int32_t h) {
    GlStateCache& cache = *stateCache;
    if (enable != cache.scissorEnabled) {
        SetEnabled(GL_SCISSOR_TEST, enable);
        cache.scissorEnabled = enable;
    }
    // The box is ignored while disabling, so the cached box still matches the last one GL received
    // and enabling with the same box needs no Scissor call.
    if (enable && (x != cache.scissorBox[0] || y != cache.scissorBox[1] || w != cache.scissorBox[2] ||
                   h != cache.scissorBox[3])) {
        Gl().Scissor(x, y, w, h);
        cache.scissorBox[0] = x;
        cache.scissorBox[1] = y;
        cache.scissorBox[2] = w;
        cache.scissorBox[3] = h;
    }
}

// Maps a mode to the number of screen refreshes per swap. The mode is not the interval itself: 3
// gives 4, and an unlisted mode gives 0, which does not wait.
int SwapIntervalForMode(int32_t mode, bool hasSwapControlTear) {
    switch (mode) {
        case -1:
            return hasSwapControlTear ? -1 : 1;  // adaptive needs the tear extension
        case 1:
            return 1;
        case 2:
            return 2;
        case 3:
            return 4;
        default:
            return 0;
    }
}

void GlContext::SetSwapInterval(int32_t mode) {
    const GlDevice* device = GlDevice::Get();
    if (device == nullptr || !device->hasSwapControl) return;
    const int interval = SwapIntervalForMode(mode, device->hasSwapControlTear);
    // A driver may refuse an interval (Xvfb's GLX refuses every one); the
    // swaps then keep its default, and no later failure reads this text.
    if (SDL_GL_SetSwapInterval(interval) != 0) SDL_ClearError();
    // Stores the requested mode, not the interval, and does so even if the driver refused it.
    stateCache->swapMode = mode;
}

void GlContext::ReleaseGlObjects() {
    if (defaultTexture.Name() != 0) {
        // The name is read before Destroy because ForgetTexture still needs it afterwards.
        const uint32_t name = defaultTexture.Name();
        defaultTexture.Destroy();
        ForgetTexture(name);
    }
    if (defaultVertexArray != 0) {
        glDeleteVertexArrays(1, &defaultVertexArray);
        // The zero is what lets CreateDefaultObjects generate a new vertex array when a context
        // returns.
        defaultVertexArray = 0;
    }
}

void GlContext::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        ReleaseGlObjects();
    else if (code == kGlContextRestored)
        CreateDefaultObjects();
}

// Saves from the cache rather than asking GL, so a scissor change made around SetScissor goes
// unnoticed. The scope holds a reference and must not outlive the context.
ScissorScope::ScissorScope(GlContext& context) : context_(context) {
    const GlStateCache& cache = *context.stateCache;
    enabled_ = cache.scissorEnabled;
    std::copy(cache.scissorBox, cache.scissorBox + 4, box_);
}

ScissorScope::~ScissorScope() {
    // If the scissor was off on entry, only the switch is restored; the cache keeps the inner box,
    // which is the one GL still has.
    context_.SetScissor(enabled_, box_[0], box_[1], box_[2], box_[3]);
}

ViewportScope::ViewportScope(GlContext& context) : context_(context) {
    const GlStateCache& cache = *context.stateCache;
    saved_ = Viewport{cache.viewport[0], cache.viewport[1],   cache.viewport[2],
                      cache.viewport[3], cache.depthRange[0], cache.depthRange[1]};
}

// Goes through the comparing setter, so a scope in which nothing changed makes no GL calls.
ViewportScope::~ViewportScope() {
    context_.SetViewport(saved_);
}

RenderStateScope::RenderStateScope(GlContext& context)
    : context_(context),
      depthStencil_(context.stateCache->depthStencil),
      raster_(context.stateCache->raster),
      blend_(context.stateCache->blend) {}

// Each of the three states is sent again only if it differs from the saved copy.
RenderStateScope::~RenderStateScope() {
    context_.ApplyDepthStencilState(depthStencil_);
    context_.ApplyRasterState(raster_);
    context_.ApplyBlendState(blend_);
}

// Puts GL back in line with the cache after a texture was bound on the active unit around it.
void GlContext::RebindActiveTexture() {
    const GlStateCache& cache = *stateCache;
    const uint32_t unit = cache.activeTextureUnit;
    // The cache has no entry for units beyond its size, so there is nothing to restore and reading
    // on would leave the array.
    if (unit >= static_cast<uint32_t>(kCachedTextureUnits)) return;
    const uint32_t name = cache.boundTextures[unit];
    // kUnknownTexture is a marker, not a GL name, so 0 is bound in its place; the cache keeps the
    // marker.
    Gl().BindTexture(cache.boundTargets[unit], name == kUnknownTexture ? 0 : name);
}

}  // namespace kel
