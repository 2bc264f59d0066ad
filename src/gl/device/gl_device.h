// The process-wide record of what the GL driver offers, filled once while the
// first full context is created, plus the context registry and the resource
// registries. Written only during detection on the main thread; read without a
// lock afterwards. `contextRegistryLock` guards the registry and main context.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/memory/shared_ref.h"
#include "gl/resources/gl_resource.h"
#include "platform/gpu_vendor.h"

namespace kel {

class GlContext;
struct GlStateCache;

// What detection reads in place of the driver, field by field: lets a test or a
// diagnostics run see how another driver would be treated. Unset fields come
// from the driver.
struct GlCapabilityOverride {
    std::optional<std::string> vendor;
    std::optional<std::string> renderer;
    std::optional<std::string> glslVersion;
    int glMajor = 0;  // 0: the context's own version
    int glMinor = 0;
    // Replaces the driver's extension list (GL and GLX names alike).
    std::optional<std::vector<std::string>> extensions;
    std::optional<uint32_t> videoMemoryKb;
    std::optional<uint32_t> systemMemoryMb;
    // Probe outcomes; unset runs the real probe.
    std::optional<bool> dxtProbe;
    std::optional<bool> etc2Probe;
    std::optional<bool> etc2NeedsSize32;
    std::optional<bool> renderTargetProbe;
    // Capability branches forced after detection; unset keeps what was found.
    std::optional<bool> uniformBuffers;
    std::optional<bool> depthTextures;
    std::optional<bool> multisampleTextures;
};

// The name of the environment variable a device reads its forced branches
// from: comma-separated "no-uniform-buffers", "no-depth-textures",
// "no-multisample-textures", "no-float-targets" and "glsl=1.30" (any version).
constexpr const char* kGlCapabilityEnvironment = "MYR_GL_CAPABILITIES";
// Fills `out` from such a list; false (naming the first unknown word in
// `error`) when a word is not one of them.
bool ParseCapabilityOverride(const char* text, GlCapabilityOverride& out, std::string& error);

// Vendor code from the GL_VENDOR text.
GpuVendor VendorCodeFromName(const std::string& vendorName);
// GLSL major/minor from GL_SHADING_LANGUAGE_VERSION text; 1.10 when unparsable.
void ParseGlslVersion(const char* text, int& major, int& minor);
// True when the driver lists the extension under exactly that name.
bool HasGlExtension(const char* name, int glMajor);
// Copies glGetString(name); false and empty on a null result.
bool GetGlString(uint32_t name, std::string& out);

struct GlContextRegistryEntry {
    std::string name;
    SharedRef<GlContext> context;
    SharedRef<GlStateCache> stateCache;
};

class GlDevice {
public:
    // Becomes the global device; only one exists at a time.
    GlDevice();
    ~GlDevice();
    GlDevice(const GlDevice&) = delete;
    GlDevice& operator=(const GlDevice&) = delete;

    // The device, or null before start-up and after teardown.
    static GlDevice* Get();

    void DetectCapabilities(GlContext& context);
    // Steps run for the first full context: everything but the context's own
    // default objects and state reset. The version pair is the detecting
    // context's and is filled in when still 0.
    void RunFullDetection(int& contextMajor, int& contextMinor);

    void RegisterResource(GlResource* resource);
    void UnregisterResource(GlResource* resource);
    void AddPerFrameResource(PerFrameGlResource* resource);
    void RemovePerFrameResource(PerFrameGlResource* resource);
    // Walks in category order then registration order.
    void NotifyBackBufferResized(const BackBufferEvent& event);
    void ReleaseAllGlObjects();
    void NotifyContextEvent(int32_t code);
    // Calls OnFrame on a snapshot of the per-frame list (the mutex is not held
    // during the calls, so handlers may add or remove entries).
    void RunPerFrameResources();

    // What detection reads in place of the driver: a test's record, or the
    // one the environment variable gave (kept by the device).
    const GlCapabilityOverride* capabilityOverride = nullptr;

    std::string rendererName;
    std::string vendorName;
    GpuVendor vendorCode = kGpuVendorUnknown;
    std::string glslVersionText;
    int maxColourAttachments = 0;
    int maxRenderbufferSize = 0;
    float maxAnisotropy = 1.0f;
    int maxTextureSize = 0;
    int maxCubeMapSize = 0;
    int maxTextureUnits = 0;
    int maxCombinedTextureUnits = 0;
    int maxVaryingVectors = 0;
    int maxProgramTexelOffset = 0;
    int maxColourTextureSamples = 1;
    int maxDepthTextureSamples = 1;
    int maxVertexAttribs = 0;
    int maxVertexUniformVectors = 0;
    int maxFragmentUniformVectors = 0;
    int maxVertexOutputVectors = 0;
    int maxFragmentInputVectors = 0;
    bool hasUniformBuffers = false;
    int maxUniformBufferBindings = 0;
    int maxUniformBlockSize = 0;
    int maxViewportDims[2] = {0, 0};
    bool hasClearDepthf = false;
    bool hasTextureArrays = false;
    bool hasSrgbTextures = false;
    bool hasDepthTextures = false;
    bool hasDepthTextures2 = false;
    bool hasDepthStencil = false;
    bool hasPackedDepthStencil = false;
    bool hasDepthBufferFloat = false;
    bool hasPackedFloat = false;
    bool hasFloat16Textures = false;
    bool hasFloat32Textures = false;
    bool hasNonPowerOfTwo = false;
    bool canRenderR11G11B10F = false;
    bool canRenderRgba16F = false;
    bool canRenderRgba32F = false;
    bool hasDxtCompression = false;
    bool hasEtc2Compression = false;
    bool etc2SubImageSizeQuirk = false;
    bool hasTexture3D = false;
    bool hasAnisotropicFiltering = false;
    bool hasMultisampleTextures = false;
    bool hasMultisampleTextureArrays = false;
    bool hasAtomicCounters = false;
    bool hasOcclusionQueries = false;
    bool hasShaderTextureLod = false;
    bool hasShaderTextureLod2 = false;
    bool hasTextureGather = false;
    bool hasMapBufferRange = false;
    bool hasShadowSamplers = false;
    bool hasDepthClamp = false;
    bool hasSwapControl = false;
    bool hasSwapControlTear = false;
    bool hasSyncObjects = false;
    bool hasProgramBinary = false;
    int shaderLevel = 1;
    int glMajor = 0;
    int glMinor = 0;
    int glslMajor = 0;
    int glslMinor = 0;
    bool hasKhrDebug = false;
    bool hasDebugLabels = false;
    bool hasFramebufferObject = false;
    bool hasFramebufferObjectExt = false;
    bool hasSeamlessCubeMap = false;
    bool hasVertexArrayObjects = false;
    bool hasMultiBind = false;
    bool hasPixelBufferObjects = false;
    bool hasPixelBufferObjects2 = false;
    bool hasBufferStorage = false;
    bool hasIntelMapTexture = false;
    bool hasTextureBarrier = false;
    bool hasInvalidateSubdata = false;
    bool hasInvalidateFramebuffer = false;
    bool hasTextureStorage = false;
    bool hasTextureStorageMultisample = false;
    bool hasDepthTextures3 = false;
    bool hasDepthTextures4 = false;
    bool hasShaderBitEncoding = false;
    bool hasCopyImage = false;
    bool hasCopyImageNonIntel = false;
    bool hasImageLoadStore = false;
    bool hasParallelShaderCompile = false;
    // Nothing sets it, so depth-bounds values are never sent to GL.
    bool hasDepthBounds = false;
    // Drivers that sample past the last row and column of an atlas grid get
    // both left empty; nothing detected here needs it yet.
    bool atlasEdgeQuirk = false;

    std::mutex contextRegistryLock;
    std::vector<GlContextRegistryEntry> contextRegistry;  // sorted by name bytes
    SharedRef<GlContext> mainContext;

    uint32_t systemMemoryMb = 0;
    uint32_t systemBudgetMb = 0;
    int systemMemoryTier = 1;
    uint32_t videoMemoryMb = 0;
    uint32_t videoBudgetMb = 0;
    int videoMemoryTier = 1;
    bool lowEndGpu = false;

    GlResourceRegistry resourceRegistries[kGlResourceCategoryCount];
    PerFrameGlResourceList perFrameResources;

private:
    bool Has(const char* extension, int contextMajor) const;
    bool AtLeast(int major, int minor) const {
        return ruleMajor_ > major || (ruleMajor_ == major && ruleMinor_ >= minor);
    }
    void QueryVersion(int& major, int& minor) const;
    void DetectFlags(int contextMajor);
    void ProbeCompression();
    void ProbeRenderTargets();
    void DetectMemory();

    void ApplyForcedBranches();

    std::optional<GlCapabilityOverride> environmentOverride_;
    // Version used by the version rules of the flags: the detecting context's.
    int ruleMajor_ = 0;
    int ruleMinor_ = 0;
    bool detected_ = false;
};

}  // namespace kel
