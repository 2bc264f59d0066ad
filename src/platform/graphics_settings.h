// The player's display, rendering, input and sound options of the group "Config":
// 41 integer settings under 40 keys. Bounds are cut once, at construction, by what
// the GL device and the renderer's feature handlers can do; a setting pushes its
// value out (its apply) through the renderer and feature-set interfaces below.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "platform/gpu_vendor.h"

namespace kel {

struct BenchmarkScores;
class SettingsGroup;
class StorageOwner;

// The renderer side the settings push into: its post-processing settings, screen
// targets, atlases and feature handlers, and the main window. Main thread only.
class GraphicsRenderer {
public:
    virtual ~GraphicsRenderer() = default;
    // The can-enable test of the renderer's own handler of feature `feature`.
    virtual bool CanEnableFeature(int feature) = 0;
    // Whether the renderer holds the named screen target ("GBufferNormalDepth").
    virtual bool HasTarget(const char* name) = 0;
    // Max anisotropy of the device's shared sampler states (1, 2, 4, 8 or 16).
    virtual void SetMaxAnisotropy(float anisotropy) = 0;
    // Releases every texture atlas page and rebuilds every atlas.
    virtual void RebuildAtlases() = 0;
    // The top post settings' switches and values.
    virtual void SetPostAntialiasing(bool on) = 0;
    virtual void SetPostAntialiasingQuality(int quality) = 0;
    virtual void SetBloom(bool on) = 0;
    virtual void SetBloomParameters(const int (&fields)[5]) = 0;
    virtual void SetDepthOfField(bool on) = 0;
    // Rebuilds the screen targets with `samples`; false when they could not be made.
    virtual bool CreateTargets(int samples) = 0;
    virtual void SetTextureFlag(bool on) = 0;
    // The process-wide level the ambient-occlusion pass reads.
    virtual void SetAmbientOcclusionLevel(int level) = 0;
    // Free video memory in KiB (GL_NVX_gpu_memory_info, or the texture free memory
    // on AMD), 0 when the driver tells nothing.
    virtual int64_t FreeVideoMemoryKb() = 0;
    virtual bool IsMainWindowFullscreen() = 0;
    virtual void LeaveFullscreen() = 0;
    // Takes the main window to fullscreen on its desktop, or, when it is
    // there already, sizes the back buffer again; false when the window
    // would not go.
    virtual bool EnterFullscreen() = 0;
};

// The render feature set of the world's main view. Main thread only.
class GraphicsFeatureSet {
public:
    virtual ~GraphicsFeatureSet() = default;
    virtual void Enable(int feature) = 0;
    virtual void Disable(int feature) = 0;
    virtual bool IsEnabled(int feature) = 0;
    // Bit set in the mask of features their handler has accepted.
    virtual bool IsActive(int feature) = 0;
    // Does nothing unless the feature is active and the handler's level differs.
    virtual void SetHandlerLevel(int feature, int level) = 0;
    virtual void SetHandlerSampleCount(int feature, int samples) = 0;

    void Set(int feature, bool on) { on ? Enable(feature) : Disable(feature); }
};

// The device capabilities the bounds are cut from, read once at construction.
struct GraphicsCapabilities {
    int shaderLevel = 2;
    GpuVendor vendorCode = kGpuVendorUnknown;
    int maxProgramTexelOffset = 0;
    int maxColourTextureSamples = 1;
    int maxDepthTextureSamples = 1;
    bool hasMultisampleTextures = false;
    bool hasAnisotropicFiltering = false;
    bool hasDepthTextures = false;
    bool canRenderR11G11B10F = false;
    bool canRenderRgba16F = false;
    bool canRenderRgba32F = false;
    bool hasSwapControl = false;
    bool hasSwapControlTear = false;
    bool hasTextureBarrier = false;
    int videoMemoryTier = 0;

    int SmallerSampleMax() const {
        return maxColourTextureSamples < maxDepthTextureSamples ? maxColourTextureSamples
                                                                : maxDepthTextureSamples;
    }
};

// One integer option. Every value lies in [min, max] once loaded (all operations
// clamp); before the load every value is 0.
class GraphicsSetting {
public:
    GraphicsSetting(SettingsGroup* const* group, const char* key, int32_t min, int32_t max)
        : group(group), key(key), value(0), min(min), max(max) {}
    virtual ~GraphicsSetting() = default;

    virtual int32_t Default() const = 0;
    virtual int32_t Next(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet);
    virtual int32_t Previous(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet);
    virtual void Apply(GraphicsRenderer&, GraphicsFeatureSet&) {}
    virtual bool IsAdjustable(GraphicsRenderer&) const { return min != max; }
    // Stores the clamped recommendation from the scores, applies it and answers the
    // recommendation before clamping; without a rule: the current value, unchanged.
    virtual int32_t RecommendLevel(const BenchmarkScores& scores, GraphicsRenderer& renderer,
                                   GraphicsFeatureSet& featureSet);
    virtual void SaveExtra() {}
    virtual void LoadExtra() {}

    int32_t Clamp(int32_t v) const { return v < min ? min : (v > max ? max : v); }

    SettingsGroup* const* group;
    const char* key;
    int32_t value;
    int32_t min;
    int32_t max;

protected:
    // Whether this class has an apply at all: an empty one is never called.
    virtual bool HasApply() const { return false; }
    // Clamps and stores `recommended`, applies on change (or always), answers it.
    int32_t StoreRecommendation(int32_t recommended, bool alwaysApply, GraphicsRenderer& renderer,
                                GraphicsFeatureSet& featureSet);
};

using GraphicsValueListener = std::function<void(int32_t)>;

class GraphicsSettings {
public:
    // With a store provider the settings load from the group "Config" once it
    // is filled, and the destructor writes them back; without one they stay
    // in memory only. `renderer` and `featureSet` must outlive the object.
    GraphicsSettings(const GraphicsCapabilities& caps, GraphicsRenderer& renderer,
                     GraphicsFeatureSet& featureSet, bool resetRequested,
                     StorageOwner* storeProvider = nullptr, std::function<bool(int32_t)> keyHeld = nullptr);
    // Saves every setting to the group, then releases it.
    ~GraphicsSettings();
    GraphicsSettings(const GraphicsSettings&) = delete;
    GraphicsSettings& operator=(const GraphicsSettings&) = delete;

    // The auto-setup run over every setting from GPU benchmark scores.
    void RunAutoSetup(const BenchmarkScores& scores, GraphicsRenderer& renderer,
                      GraphicsFeatureSet& featureSet);
    // Run when the group "Config" has been filled: every setting takes its
    // stored value under the format rules, or its default.
    void OnGroupLoaded(GraphicsRenderer& renderer, GraphicsFeatureSet& featureSet);
    // Writes every setting and "Version" 8 to the group.
    void Save();
    static constexpr int32_t kFormatVersion = 8;

    // The settings in member order.
    GraphicsSetting* const* Settings() const { return settings_; }
    static constexpr int kSettingCount = 41;

    // The group "Config"; the settings stores fill it in when they exist.
    SettingsGroup* group = nullptr;
    uint64_t gameStartTime = 0;
    bool constructed = false;
    bool resetRequested = false;

    GraphicsSetting* autoSetup;
    GraphicsSetting* animDetail;
    GraphicsSetting* anisotropicFiltering;
    GraphicsSetting* antialiasingMode;
    GraphicsSetting* antialiasingQuality;
    GraphicsSetting* bloom;
    GraphicsSetting* brightness;
    GraphicsSetting* dof;
    GraphicsSetting* drawDistance;
    GraphicsSetting* flickeringEffects;
    GraphicsSetting* groundBlending;
    GraphicsSetting* groundDecor;
    GraphicsSetting* heatHaze;
    GraphicsSetting* lightingQuality;
    GraphicsSetting* shadows;
    GraphicsSetting* shadowQuality;
    GraphicsSetting* ambientOcclusion;
    GraphicsSetting* texturing;
    GraphicsSetting* textureQuality;
    GraphicsSetting* water;
    GraphicsSetting* reflections;
    GraphicsSetting* vSync;
    GraphicsSetting* volumetricLighting;
    GraphicsSetting* windowMode;
    GraphicsSetting* resizableResolution;
    GraphicsSetting* maxForegroundFps;
    GraphicsSetting* maxBackgroundFps;
    GraphicsSetting* gameRenderScale;
    GraphicsSetting* interfaceScale;
    GraphicsSetting* cameraOcclusion;
    GraphicsSetting* consoleKeyPress;
    GraphicsSetting* consoleKeyJavaStyle;
    GraphicsSetting* customCursors;
    GraphicsSetting* diskCacheSize;
    GraphicsSetting* removeRoof;
    GraphicsSetting* removeRoofInForce;
    GraphicsSetting* volumeMainEffects;
    GraphicsSetting* volumeBackgroundEffects;
    GraphicsSetting* volumeSpeech;
    GraphicsSetting* volumeMainMusic;
    GraphicsSetting* volumeLoginMusic;

    // Optional listeners of Brightness, DrawDistance, Texturing and
    // GameRenderScale (a percentage of the window's size).
    void SetBrightnessListener(GraphicsValueListener listener);
    void SetDrawDistanceListener(GraphicsValueListener listener);
    void SetTexturingListener(GraphicsValueListener listener);
    void SetGameRenderScaleListener(GraphicsValueListener listener);

    // WindowMode's extras, stored under "FullScreenWidth" and "FullScreenHeight".
    int32_t& FullScreenWidth();
    int32_t& FullScreenHeight();

private:
    // Whether a key (an SDL keycode) is held now; 's' held at load resets.
    std::function<bool(int32_t)> keyHeld_;
    std::unique_ptr<SettingsGroup> ownedGroup_;
    GraphicsSetting* settings_[kSettingCount];
    std::unique_ptr<GraphicsSetting> owned_[kSettingCount];
};

}  // namespace kel
