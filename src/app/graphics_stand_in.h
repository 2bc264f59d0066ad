// What the graphics settings push into until the renderer and the world's
// feature set exist: it takes every push and keeps only the feature switches,
// so the settings load, apply and save the same way as they will then.
#pragma once

#include <set>

#include "platform/graphics_settings.h"

namespace kel {

// Main thread only.
class StandInGraphicsRenderer final : public GraphicsRenderer {
public:
    bool CanEnableFeature(int) override { return true; }
    bool HasTarget(const char*) override { return false; }
    void SetMaxAnisotropy(float) override {}
    void RebuildAtlases() override {}
    void SetPostAntialiasing(bool) override {}
    void SetPostAntialiasingQuality(int) override {}
    void SetBloom(bool) override {}
    void SetBloomParameters(const int (&)[5]) override {}
    void SetDepthOfField(bool) override {}
    bool CreateTargets(int) override { return true; }
    void SetTextureFlag(bool) override {}
    void SetAmbientOcclusionLevel(int) override {}
    int64_t FreeVideoMemoryKb() override { return 0; }
    bool IsMainWindowFullscreen() override { return false; }
    void LeaveFullscreen() override {}
};

// Main thread only.
class StandInFeatureSet final : public GraphicsFeatureSet {
public:
    void Enable(int feature) override { enabled_.insert(feature); }
    void Disable(int feature) override { enabled_.erase(feature); }
    bool IsEnabled(int feature) override { return enabled_.count(feature) != 0; }
    bool IsActive(int) override { return false; }
    void SetHandlerLevel(int, int) override {}
    void SetHandlerSampleCount(int, int) override {}

private:
    std::set<int> enabled_;
};

}  // namespace kel
