// Capability detection: limits, extension flags with their version rules,
// compression and render-target probes, vendor rules and memory tiers.
#include "gl/device/gl_device.h"

#include <GL/glxew.h>

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "platform/system_info.h"
#include "platform/text_utils.h"

namespace kel {

namespace {

// Fills in one process-wide device record with what GL can do, by asking GL, by trying tiny
// uploads and framebuffers, or by taking answers from a capability override. DetectCapabilities is
// the way in: a context that is not secondary gets the full detection, run once, and then its
// default objects, and every context ends with a state reset. Order matters inside detection:
// vendor and version come first because the flag rules read them, probes may withdraw flags,
// forced answers overrule those, and memory tiers come last because they depend on the shader
// level. gDevice points at the one live device.
GlDevice* gDevice = nullptr;

// GL writes nothing when it rejects a name, so the fallback survives an unsupported query. Callers
// that pass a field's present value therefore keep that field's default on older contexts.
int QueryInt(GLenum name, int fallback) {
    GLint value = fallback;
    Gl().GetIntegerv(name, &value);
    return value;
}

// GL keeps an error raised by any earlier call until it is read. The compression probes judge
// success by the next error read, so stale ones, such as those from limit queries a context does
// not support, must be gone first.
void DrainGlErrors() {
    // Bounded: a lost context may report errors forever.
    for (int i = 0; i < 64 && Gl().GetError() != GL_NO_ERROR; ++i) {
    }
}

// Uploads one compressed 4x4 level; true when GL raised no error.
bool CompressedUploadWorks(GLenum format, GLsizei bytes) {
    // Callers pass at most 16 bytes here; a larger `bytes` than this array would make GL read past
    // its end.
    static const uint8_t kZeros[64] = {};
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glCompressedTexImage2D(GL_TEXTURE_2D, 0, format, 4, 4, 0, bytes, kZeros);
    // Only one error is read, so the result is true to this upload only if the queue was empty on
    // entry.
    const bool ok = Gl().GetError() == GL_NO_ERROR;
    glDeleteTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, 0);
    return ok;
}

// From the machine's description the application fills at start-up; a
// device made without one (a tool, a test) reads the machine the same way.
uint32_t TotalRamMb() {
    if (const SystemInfo* info = CurrentSystemInfo()) return info->memoryMiB;
    SystemInfo probe;
    probe.Fill();
    return probe.memoryMiB;
}

// Each threshold belongs to the tier above it: with 512, 1024 and 2048, 511 gives 0, 512 gives 1
// and 2048 gives 3. The thresholds must ascend.
int MemoryTier(uint32_t mb, uint32_t t0, uint32_t t1, uint32_t t2) {
    if (mb < t0) return 0;
    if (mb < t1) return 1;
    if (mb < t2) return 2;
    return 3;
}

}  // namespace

// Whole words are tried before the first letter because two of them begin with 'A' and 'I' and
// would otherwise be taken for the vendors of the switch below. An empty name is answered before
// name[0] is looked at.
GpuVendor VendorCodeFromName(const std::string& name) {
    auto contains = [&](const char* word) { return FindText(name, word, 0, std::strlen(word)) >= 0; };
    if (contains("Qualcomm")) return kGpuVendorQualcomm;
    if (contains("ARM")) return kGpuVendorArm;
    if (contains("Broadcom")) return kGpuVendorBroadcom;
    if (contains("Vivante")) return kGpuVendorVivante;
    if (contains("Imagination")) return kGpuVendorImagination;
    if (name.empty()) return kGpuVendorUnknown;
    switch (name[0]) {
        case 'N':
            return kGpuVendorNvidia;
        case 'I':
            return kGpuVendorIntel;
        case 'A':
            return kGpuVendorAmd;
        default:
            return kGpuVendorUnknown;
    }
}

// Takes the first "number.number", either at the start or after a run of non-digits: "4.60 build"
// gives 4 and 60, and "GLSL ES 3.20" gives 3 and 20. Null, unreadable text or a major of 0 gives
// 1.10, so callers always receive a usable version.
void ParseGlslVersion(const char* text, int& major, int& minor) {
    int a = 0, b = 0;
    bool ok = false;
    if (text != nullptr) {
        ok = std::sscanf(text, "%d.%d", &a, &b) == 2;
        // The skipping pattern must consume at least one non-digit, so it cannot match text that
        // starts with a digit; that is why the plain pattern is tried first.
        if (!ok) ok = std::sscanf(text, "%*[^0-9]%d.%d", &a, &b) == 2;
    }
    if (!ok || a == 0) {
        a = 1;
        b = 10;
    }
    major = a;
    minor = b;
}

// The context's major version selects the way of asking, so it must be known before the call; 0
// takes the single-string path.
bool HasGlExtension(const char* name, int glMajor) {
    // An empty name would match the empty word between two spaces.
    if (name == nullptr || name[0] == '\0') return false;
    // Core profiles from 3.x on no longer return the extension list as one string, so names are
    // fetched one by one there.
    if (glMajor > 2) {
        GLint count = 0;
        Gl().GetIntegerv(GL_NUM_EXTENSIONS, &count);
        for (GLint i = 0; i < count; ++i) {
            const GLubyte* ext = Gl().GetStringi(GL_EXTENSIONS, static_cast<GLuint>(i));
            if (ext != nullptr && std::strcmp(reinterpret_cast<const char*>(ext), name) == 0) return true;
        }
        return false;
    }
    const char* list = reinterpret_cast<const char*>(Gl().GetString(GL_EXTENSIONS));
    if (list == nullptr) return false;
    const size_t length = std::strlen(name);
    for (const char* word = list; *word != '\0';) {
        const char* end = std::strchr(word, ' ');
        const size_t wordLength = end != nullptr ? static_cast<size_t>(end - word) : std::strlen(word);
        // The lengths must agree as well as the bytes, because some names begin with another:
        // "GL_ARB_texture_storage" must not be found inside "GL_ARB_texture_storage_multisample".
        if (wordLength == length && std::memcmp(word, name, length) == 0) return true;
        if (end == nullptr) break;
        word = end + 1;
    }
    return false;
}

bool GetGlString(uint32_t name, std::string& out) {
    const GLubyte* text = Gl().GetString(name);
    if (text == nullptr) {
        out.clear();
        return false;
    }
    out = reinterpret_cast<const char*>(text);
    return true;
}

// Reads a comma-separated list; null, empty text and empty words between commas are accepted and
// change nothing. At the first unknown word it stops and puts that word in `error`, but words
// before it have already been written to `out`, so a caller must drop the record on false.
bool ParseCapabilityOverride(const char* text, GlCapabilityOverride& out, std::string& error) {
    std::string list = text != nullptr ? text : "";
    size_t at = 0;
    // The bound includes size() so that an empty list or a trailing comma yields one last empty
    // word; `at` then becomes size() + 1 and ends the loop.
    while (at <= list.size()) {
        size_t end = list.find(',', at);
        if (end == std::string::npos) end = list.size();
        const std::string word = list.substr(at, end - at);
        at = end + 1;
        if (word.empty()) continue;
        if (word == "no-uniform-buffers") {
            out.uniformBuffers = false;
        } else if (word == "no-depth-textures") {
            out.depthTextures = false;
        } else if (word == "no-multisample-textures") {
            out.multisampleTextures = false;
        } else if (word == "no-float-targets") {
            // This one answer stands for all three formats ProbeRenderTargets asks about, the
            // packed one included.
            out.renderTargetProbe = false;
        } else if (word.rfind("glsl=", 0) == 0 && word.size() > 5) {
            // "glsl=1.20" stores "1.20", which later replaces the driver's version string. A bare
            // "glsl=" has nothing after its five characters and is reported as unknown.
            out.glslVersion = word.substr(5);
        } else {
            error = word;
            return false;
        }
    }
    return true;
}

GlDevice::GlDevice() {
    assert(gDevice == nullptr && "one GL device at a time");
    gDevice = this;
    if (const char* forced = std::getenv(kGlCapabilityEnvironment)) {
        GlCapabilityOverride record;
        std::string unknown;
        // Parsing goes into a local record, so a list with one bad word leaves no partial override
        // behind.
        if (ParseCapabilityOverride(forced, record, unknown)) {
            environmentOverride_ = std::move(record);
            // Points into this object's own member, so the override lives exactly as long as the
            // device and the device must stay at one address.
            capabilityOverride = &*environmentOverride_;
        } else {
            std::fprintf(stderr, "myrclient: %s names \"%s\", which it does not know; it is ignored\n",
                         kGlCapabilityEnvironment, unknown.c_str());
        }
    }
}

GlDevice::~GlDevice() {
    // Cleared first: resources destroyed from here on skip unregistration.
    gDevice = nullptr;
    {
        // The registry and the main handle are let go under the same lock, which is released
        // before the resource registries are emptied.
        std::lock_guard<std::mutex> hold(contextRegistryLock);
        contextRegistry.clear();
        mainContext.Reset();
    }
    for (GlResourceRegistry& registry : resourceRegistries) {
        registry.members.ClearAndFree();
        registry.order.Clear();
    }
}

// Null before a device is constructed and again from the first step of its destruction, so callers
// need to check.
GlDevice* GlDevice::Get() {
    return gDevice;
}

// An override with an extension list is the whole truth: a name it lacks is absent even if the
// driver offers it, and GL is not asked.
bool GlDevice::Has(const char* extension, int contextMajor) const {
    if (capabilityOverride != nullptr && capabilityOverride->extensions) {
        for (const std::string& name : *capabilityOverride->extensions)
            if (name == extension) return true;
        return false;
    }
    // Window-system extensions are not in GL's own list, so they are read from GLEW's GLX flags.
    // Only the two swap-control names are known here; any other GLX name counts as absent.
    if (std::strncmp(extension, "GLX_", 4) == 0) {
        if (std::strcmp(extension, "GLX_EXT_swap_control") == 0) return GLXEW_EXT_swap_control;
        if (std::strcmp(extension, "GLX_EXT_swap_control_tear") == 0) return GLXEW_EXT_swap_control_tear;
        return false;
    }
    return HasGlExtension(extension, contextMajor);
}

// An override takes effect only with a non-zero major, and then supplies the minor too.
void GlDevice::QueryVersion(int& major, int& minor) const {
    if (capabilityOverride != nullptr && capabilityOverride->glMajor != 0) {
        major = capabilityOverride->glMajor;
        minor = capabilityOverride->glMinor;
        return;
    }
    major = QueryInt(GL_MAJOR_VERSION, 0);
    minor = QueryInt(GL_MINOR_VERSION, 0);
    // Contexts before 3.0 reject the integer queries and leave 0, so the version text is read
    // instead: "2.1 build" gives 2, then 1 from after the first dot. Without any text both numbers
    // stay 0.
    if (major == 0) {
        const char* text = reinterpret_cast<const char*>(Gl().GetString(GL_VERSION));
        if (text != nullptr) {
            major = static_cast<int>(std::strtol(text, nullptr, 10));
            const char* dot = std::strchr(text, '.');
            minor = dot != nullptr ? static_cast<int>(std::strtol(dot + 1, nullptr, 10)) : 0;
        }
    }
}

// The context must be current, since detection, object creation and the reset all talk to GL. A
// secondary context relies on what an earlier one detected and gets no default objects.
void GlDevice::DetectCapabilities(GlContext& context) {
    if (context.glMajor == 0) QueryVersion(context.glMajor, context.glMinor);
    if (!context.isSecondary) {
        // Both tests are needed: a driver may return an empty renderer name, and detected_ then
        // stops detection from running again.
        if (rendererName.empty() && !detected_) RunFullDetection(context.glMajor, context.glMinor);
        context.CreateDefaultObjects();
    }
    // Comes after detection because the probes bind textures and framebuffers directly, around the
    // state cache. Only after the reset is the context marked ready.
    context.ResetState(false);
    context.restoreState = 0;
}

// The version is passed by reference so that a context still holding 0 has its own fields filled
// in.
void GlDevice::RunFullDetection(int& contextMajor, int& contextMinor) {
    if (contextMajor == 0) QueryVersion(contextMajor, contextMinor);
    // ProbeCompression, ProbeRenderTargets and DetectMemory take the major from here, as they
    // receive no version argument.
    ruleMajor_ = contextMajor;
    ruleMinor_ = contextMinor;
    const GlCapabilityOverride* o = capabilityOverride;

    if (o != nullptr && o->renderer)
        rendererName = *o->renderer;
    else
        GetGlString(GL_RENDERER, rendererName);
    if (o != nullptr && o->vendor)
        vendorName = *o->vendor;
    else
        GetGlString(GL_VENDOR, vendorName);
    // A driver that names nothing still counts as detected.
    detected_ = true;
    // Must precede DetectFlags and the probes, whose rules compare vendorCode.
    vendorCode = VendorCodeFromName(vendorName);

    maxColourAttachments = QueryInt(GL_MAX_COLOR_ATTACHMENTS, maxColourAttachments);
    maxRenderbufferSize = QueryInt(GL_MAX_RENDERBUFFER_SIZE, maxRenderbufferSize);
    Gl().GetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &maxAnisotropy);
    maxTextureSize = QueryInt(GL_MAX_TEXTURE_SIZE, maxTextureSize);
    maxCubeMapSize = QueryInt(GL_MAX_CUBE_MAP_TEXTURE_SIZE, maxCubeMapSize);
    maxTextureUnits = QueryInt(GL_MAX_TEXTURE_IMAGE_UNITS, maxTextureUnits);
    maxCombinedTextureUnits = QueryInt(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, maxCombinedTextureUnits);
    maxVaryingVectors = QueryInt(GL_MAX_VARYING_VECTORS, maxVaryingVectors);
    const bool gpuShader4 = Has("GL_EXT_gpu_shader4", contextMajor) || contextMajor >= 3;
    if (gpuShader4) maxProgramTexelOffset = QueryInt(GL_MAX_PROGRAM_TEXEL_OFFSET, maxProgramTexelOffset);
    // The sample limits belong to 3.2, so older contexts keep the defaults already in the fields.
    if (gpuShader4 && AtLeast(3, 2)) {
        maxColourTextureSamples = QueryInt(GL_MAX_COLOR_TEXTURE_SAMPLES, maxColourTextureSamples);
        maxDepthTextureSamples = QueryInt(GL_MAX_DEPTH_TEXTURE_SAMPLES, maxDepthTextureSamples);
    }
    maxVertexAttribs = QueryInt(GL_MAX_VERTEX_ATTRIBS, maxVertexAttribs);
    // GL counts single components here and the fields count four-component vectors: 4096
    // components make 1024 vectors. These four queries fall back to 0, not to the field's earlier
    // value.
    maxVertexUniformVectors = QueryInt(GL_MAX_VERTEX_UNIFORM_COMPONENTS, 0) / 4;
    maxFragmentUniformVectors = QueryInt(GL_MAX_FRAGMENT_UNIFORM_COMPONENTS, 0) / 4;
    maxVertexOutputVectors = QueryInt(GL_MAX_VERTEX_OUTPUT_COMPONENTS, 0) / 4;
    maxFragmentInputVectors = QueryInt(GL_MAX_FRAGMENT_INPUT_COMPONENTS, 0) / 4;
    maxUniformBufferBindings = QueryInt(GL_MAX_UNIFORM_BUFFER_BINDINGS, maxUniformBufferBindings);
    maxUniformBlockSize = QueryInt(GL_MAX_UNIFORM_BLOCK_SIZE, maxUniformBlockSize);
    Gl().GetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewportDims);

    DetectFlags(contextMajor);
    // Runs after DetectFlags because it reads hasSrgbTextures and may clear it when the sRGB
    // uploads fail.
    ProbeCompression();

    // On major 3 and below these features are turned off even if the extension is listed; texture
    // storage goes for every vendor, the others only for the vendors named.
    if (contextMajor <= 3) {
        if (vendorCode == kGpuVendorIntel) {
            hasUniformBuffers = false;
            hasPixelBufferObjects2 = false;
            hasSyncObjects = false;
        } else if (vendorCode == kGpuVendorNvidia) {
            hasUniformBuffers = false;
        }
        hasTextureStorage = false;
    }
    hasParallelShaderCompile = Has("GL_KHR_parallel_shader_compile", contextMajor) || AtLeast(4, 6);
    // Placed after the vendor rules so that a forced answer wins over them, for example to turn
    // uniform buffers back on.
    ApplyForcedBranches();

    // The device's own version is set only here; the vendor rules below read glMajor and would see
    // an old value if moved up.
    QueryVersion(glMajor, glMinor);
    if (o != nullptr && o->glslVersion)
        glslVersionText = *o->glslVersion;
    else
        GetGlString(GL_SHADING_LANGUAGE_VERSION, glslVersionText);
    ParseGlslVersion(glslVersionText.c_str(), glslMajor, glslMinor);

    // Lowers a reported 4.40 to 4.30 for this vendor on major 4; other minors stay as parsed.
    if (glMajor == 4 && glslMinor == 40 && vendorCode == kGpuVendorAmd) glslMinor = 30;
    if (vendorCode == kGpuVendorIntel && glMajor <= 3) hasTexture3D = false;
    if (vendorCode == kGpuVendorIntel && glslMajor == 1 && glslMinor <= 20) hasShaderTextureLod2 = false;
    // GLSL 1.30 is the dividing line: 1.30 and 3.30 give level 3, 1.20 gives level 2.
    if (glslMajor >= 2 || (glslMajor == 1 && glslMinor >= 30)) {
        shaderLevel = 3;
    } else {
        shaderLevel = 2;
        // Clearing these before ProbeRenderTargets makes all three render-target answers false
        // without a framebuffer being made.
        hasPackedFloat = false;
        hasFloat16Textures = false;
        hasFloat32Textures = false;
    }

    ProbeRenderTargets();

    if (hasSeamlessCubeMap) glEnable(GL_TEXTURE_CUBE_MAP_SEAMLESS);
    // The flag can be set by the version rule alone, so the entry point is checked before the
    // call.
    if (hasParallelShaderCompile && glMaxShaderCompilerThreadsKHR != nullptr)
        glMaxShaderCompilerThreadsKHR(std::thread::hardware_concurrency());

    DetectMemory();
}

// Each optional answer changes its flags only when present, so an absent one leaves the detected
// value.
void GlDevice::ApplyForcedBranches() {
    const GlCapabilityOverride* o = capabilityOverride;
    if (o == nullptr) return;
    if (o->uniformBuffers) hasUniformBuffers = *o->uniformBuffers;
    if (o->depthTextures)
        hasDepthTextures = hasDepthTextures2 = hasDepthTextures3 = hasDepthTextures4 = *o->depthTextures;
    if (o->multisampleTextures) {
        hasMultisampleTextures = *o->multisampleTextures;
        // Array support is worked out again because it needs both features; forcing multisample
        // textures on does not grant arrays where texture arrays are missing.
        hasMultisampleTextureArrays = hasMultisampleTextures && hasTextureArrays;
        if (!hasMultisampleTextures) maxColourTextureSamples = maxDepthTextureSamples = 1;
    }
}

// Most flags hold if the extension is listed or the version already includes the feature. `m`
// tells Has how to read the extension list. vendorCode must be set beforehand, as buffer mapping
// and the non-Intel copy flag depend on it.
void GlDevice::DetectFlags(int m) {
    const bool v3 = AtLeast(3, 0);
    hasUniformBuffers = Has("GL_ARB_uniform_buffer_object", m) || AtLeast(3, 1);
    hasClearDepthf = AtLeast(4, 1);
    hasTextureArrays = Has("GL_EXT_texture_array", m) || v3;
    hasSrgbTextures = Has("GL_EXT_texture_sRGB", m) || v3;
    hasDepthTextures = Has("GL_ARB_depth_texture", m) || v3;
    hasDepthTextures2 = hasDepthTextures3 = hasDepthTextures4 = hasDepthTextures;
    hasDepthStencil = Has("GL_EXT_depth_stencil", m) || v3;
    hasPackedDepthStencil = Has("GL_EXT_packed_depth_stencil", m) || v3;
    hasDepthBufferFloat = Has("GL_ARB_depth_buffer_float", m) || v3;
    hasPackedFloat = Has("GL_EXT_packed_float", m) || v3;
    hasFloat16Textures = Has("GL_ARB_texture_float", m) || v3;
    hasFloat32Textures = hasFloat16Textures;
    hasNonPowerOfTwo = Has("GL_ARB_texture_non_power_of_two", m) || AtLeast(2, 0);
    hasTexture3D = Has("GL_EXT_texture3D", m) || v3;
    hasAnisotropicFiltering = Has("GL_EXT_texture_filter_anisotropic", m) || v3;
    hasMultisampleTextures = Has("GL_ARB_texture_multisample", m) || AtLeast(3, 2);
    hasMultisampleTextureArrays = hasMultisampleTextures && hasTextureArrays;
    hasAtomicCounters = Has("GL_ARB_shader_atomic_counters", m) || AtLeast(4, 4);
    hasOcclusionQueries = Has("GL_ARB_occlusion_query", m) || v3;
    hasShaderTextureLod = Has("GL_ARB_shader_texture_lod", m) || Has("GL_ATI_shader_texture_lod", m) || v3;
    hasShaderTextureLod2 = hasShaderTextureLod;
    hasTextureGather = Has("GL_ARB_texture_gather", m) || AtLeast(4, 0);
    hasMapBufferRange = vendorCode != kGpuVendorIntel && (Has("GL_ARB_map_buffer_range", m) || v3);
    hasShadowSamplers = Has("GL_ARB_shadow", m) || v3;
    hasDepthClamp = AtLeast(3, 2) || Has("GL_ARB_depth_clamp", m) || Has("GL_NV_depth_clamp", m) ||
                    Has("GL_EXT_depth_clamp", m);
    // The swap-control flags have no version alternative, because a GL version says nothing about
    // window-system extensions.
    hasSwapControl = Has("GLX_EXT_swap_control", m);
    hasSwapControlTear = Has("GLX_EXT_swap_control_tear", m);
    hasSyncObjects = Has("GL_ARB_sync", m) || AtLeast(3, 2);
    hasProgramBinary = Has("GL_ARB_get_program_binary", m) || AtLeast(4, 1);
    hasKhrDebug = Has("GL_KHR_debug", m) || AtLeast(4, 3);
    hasDebugLabels = Has("GL_EXT_debug_label", m) || AtLeast(4, 3);
    hasFramebufferObject = Has("GL_ARB_framebuffer_object", m) || v3;
    hasFramebufferObjectExt = Has("GL_EXT_framebuffer_object", m);
    hasSeamlessCubeMap = Has("GL_ARB_seamless_cube_map", m) || AtLeast(3, 2);
    hasVertexArrayObjects = Has("GL_ARB_vertex_array_object", m) || v3;
    hasMultiBind = Has("GL_ARB_multi_bind", m) || AtLeast(4, 4);
    hasPixelBufferObjects = Has("GL_ARB_pixel_buffer_object", m) || AtLeast(2, 1);
    hasPixelBufferObjects2 = hasPixelBufferObjects;
    hasBufferStorage = Has("GL_ARB_buffer_storage", m) || AtLeast(4, 4);
    hasIntelMapTexture = Has("GL_INTEL_map_texture", m);
    hasTextureBarrier = Has("GL_NV_texture_barrier", m);
    hasInvalidateSubdata = Has("GL_ARB_invalidate_subdata", m) || AtLeast(4, 3);
    hasInvalidateFramebuffer = hasInvalidateSubdata;
    hasTextureStorage = Has("GL_ARB_texture_storage", m) || AtLeast(4, 2);
    hasTextureStorageMultisample = Has("GL_ARB_texture_storage_multisample", m) || AtLeast(4, 3);
    hasShaderBitEncoding = Has("GL_ARB_shader_bit_encoding", m) || AtLeast(3, 3);
    hasCopyImage = Has("GL_ARB_copy_image", m) || AtLeast(4, 3);
    hasCopyImageNonIntel = vendorCode != kGpuVendorIntel && hasCopyImage;
    hasImageLoadStore = Has("GL_ARB_shader_image_load_store", m) || AtLeast(4, 2);
}

// A listed extension is not taken at its word: small uploads must succeed too. An override answer
// replaces the uploads, along with the sRGB check that follows them.
void GlDevice::ProbeCompression() {
    const GlCapabilityOverride* o = capabilityOverride;
    const int m = ruleMajor_;
    hasDxtCompression = false;
    if (Has("GL_EXT_texture_compression_s3tc", m) || Has("GL_EXT_texture_compression_dxt5", m) || m >= 3) {
        if (o != nullptr && o->dxtProbe) {
            hasDxtCompression = *o->dxtProbe;
        } else {
            DrainGlErrors();
            // One 4x4 block takes 8 bytes in DXT1 and 16 in DXT5; a wrong size would itself raise
            // an error and look like missing support. Both formats must work for the flag to be
            // set.
            const bool dxt1 = CompressedUploadWorks(GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 8);
            const bool dxt5 = CompressedUploadWorks(GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 16);
            hasDxtCompression = dxt1 && dxt5;
            if (hasDxtCompression && hasSrgbTextures) {
                const bool s1 = CompressedUploadWorks(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT1_EXT, 8);
                const bool s5 = CompressedUploadWorks(GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 16);
                // There is one sRGB flag for all textures, so a failure of either compressed
                // variant withdraws it altogether.
                if (!s1 || !s5) hasSrgbTextures = false;
            }
        }
    }

    hasEtc2Compression = false;
    etc2SubImageSizeQuirk = false;
    if (Has("GL_ARB_ES3_compatibility", m)) {
        if (o != nullptr && o->etc2Probe) {
            hasEtc2Compression = *o->etc2Probe;
            // The forced quirk counts only with forced ETC2 support, and is false when the
            // override does not mention it.
            etc2SubImageSizeQuirk = hasEtc2Compression && o->etc2NeedsSize32.value_or(false);
        } else {
            static const uint8_t kZeros[64] = {};
            DrainGlErrors();
            GLuint texture = 0;
            glGenTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, texture);
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 4, 4, 0, 16, kZeros);
            bool ok = glGetError() == GL_NO_ERROR;
            // Redefines the level as 8x8, four blocks of 16 bytes, so the partial upload at row 4
            // below falls inside it.
            glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA8_ETC2_EAC, 8, 8, 0, 64, kZeros);
            // The error is read before `ok` is tested; the other way round, an earlier failure
            // would skip the read and leave this call's error queued.
            ok = glGetError() == GL_NO_ERROR && ok;
            if (ok) {
                glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 16,
                                          kZeros);
                // One block should need 16 bytes. If that is refused, the same block is offered
                // with a size of 32; success there keeps ETC2 on and records the quirk, while a
                // second refusal turns ETC2 off.
                if (glGetError() != GL_NO_ERROR) {
                    glCompressedTexSubImage2D(GL_TEXTURE_2D, 0, 0, 4, 4, 4, GL_COMPRESSED_RGBA8_ETC2_EAC, 32,
                                              kZeros);
                    ok = glGetError() == GL_NO_ERROR;
                    etc2SubImageSizeQuirk = ok;
                }
            }
            glDeleteTextures(1, &texture);
            glBindTexture(GL_TEXTURE_2D, 0);
            hasEtc2Compression = ok;
            if (ok && hasSrgbTextures && !CompressedUploadWorks(GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC, 16))
                hasSrgbTextures = false;
        }
    }
    // DXT is preferred, so at most one of the two compression flags is true afterwards.
    if (hasDxtCompression) hasEtc2Compression = false;
}

// Needs the final format flags: a false flag short-circuits its line, so the format is neither
// probed nor taken from the override.
void GlDevice::ProbeRenderTargets() {
    const GlCapabilityOverride* o = capabilityOverride;
    // A 1x1 colour-only framebuffer; complete means the format can be drawn to.
    auto probe = [&](GLenum internalFormat, GLenum format, GLenum type) {
        if (o != nullptr && o->renderTargetProbe) return *o->renderTargetProbe;
        // GLEW leaves the entry point null where framebuffer objects are missing; calling through
        // it would crash, so the format counts as not drawable.
        if (glGenFramebuffers == nullptr) return false;
        GLuint texture = 0, framebuffer = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(internalFormat), 1, 1, 0, format, type, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glGenFramebuffers(1, &framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
        const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        // The framebuffer and texture are unbound before deletion, leaving zero bound at both
        // points whatever was there before.
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glDeleteFramebuffers(1, &framebuffer);
        glBindTexture(GL_TEXTURE_2D, 0);
        glDeleteTextures(1, &texture);
        return complete;
    };
    canRenderRgba32F = hasFloat32Textures && probe(GL_RGBA32F, GL_RGBA, GL_FLOAT);
    canRenderRgba16F = hasFloat16Textures && probe(GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT);
    // All three conditions must hold; such a renderer is denied the packed format without the
    // probe being run.
    const bool oldAmd =
        vendorCode == kGpuVendorAmd && ruleMajor_ <= 3 && rendererName.find("HD 4") != std::string::npos;
    canRenderR11G11B10F =
        hasPackedFloat && !oldAmd && probe(GL_R11F_G11F_B10F, GL_RGB, GL_UNSIGNED_INT_10F_11F_11F_REV);
}

// Works in megabytes, while the GL queries report kilobytes. It must follow the shader-level
// decision, since a low level overrides the video tier at the end.
void GlDevice::DetectMemory() {
    const GlCapabilityOverride* o = capabilityOverride;
    systemMemoryMb = o != nullptr && o->systemMemoryMb ? *o->systemMemoryMb : TotalRamMb();
    uint32_t videoKb = 0;
    if (o != nullptr && o->videoMemoryKb) {
        videoKb = *o->videoMemoryKb;
    } else {
        if (Has("GL_NVX_gpu_memory_info", ruleMajor_))
            videoKb = static_cast<uint32_t>(QueryInt(GL_GPU_MEMORY_INFO_TOTAL_AVAILABLE_MEMORY_NVX, 0));
        if (vendorCode == kGpuVendorAmd) {
            const GLenum queries[3] = {GL_VBO_FREE_MEMORY_ATI, GL_TEXTURE_FREE_MEMORY_ATI,
                                       GL_RENDERBUFFER_FREE_MEMORY_ATI};
            for (GLenum query : queries) {
                // Each of these queries writes four integers, so the array needs all four places
                // although only the first is used.
                GLint four[4] = {0, 0, 0, 0};
                Gl().GetIntegerv(query, four);
                videoKb += static_cast<uint32_t>(four[0]);
            }
        }
    }
    videoMemoryMb = videoKb / 1024;
    systemBudgetMb = systemMemoryMb;
    // With no reported video memory, or with this vendor whatever it reports, a third of system
    // memory is set aside as video memory. For 4096 MB that is 1351 for video and 2745 left for
    // the system, and both land in tier 2.
    if (videoMemoryMb == 0 || vendorCode == kGpuVendorIntel) {
        videoBudgetMb = static_cast<uint32_t>(static_cast<float>(systemMemoryMb) * 0.33f);
        systemBudgetMb = systemMemoryMb - videoBudgetMb;
    } else {
        videoBudgetMb = videoMemoryMb;
    }
    systemMemoryTier = MemoryTier(systemBudgetMb, 1536, 2048, 3072);
    videoMemoryTier = MemoryTier(videoBudgetMb, 512, 1024, 2048);
    lowEndGpu = false;
    // mainContext may still be null at this point, in which case this rule is skipped and the
    // computed tier stands.
    if (vendorCode == kGpuVendorIntel && mainContext != nullptr && mainContext->glMajor <= 3) {
        videoMemoryTier = 0;
        lowEndGpu = true;
    }
    // Overrides the tier whatever the memory size: a machine with plenty of video memory but GLSL
    // 1.20 still ends in tier 0.
    if (shaderLevel <= 2) {
        videoMemoryTier = 0;
        lowEndGpu = true;
    }
}

}  // namespace kel
