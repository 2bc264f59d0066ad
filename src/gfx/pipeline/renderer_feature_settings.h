// The render feature set as the graphics settings see it: their switches go
// straight to the renderer's feature bits. Main thread only.
#pragma once

#include "gfx/pipeline/render_feature_set.h"
#include "platform/graphics_settings.h"

namespace kel {

class RenderFeatureSettings final : public GraphicsFeatureSet {
public:
    explicit RenderFeatureSettings(RenderFeatureSet& set) : features(set) {}
    void Enable(int feature) override { features.Enable(feature); }
    void Disable(int feature) override { features.Disable(feature); }
    bool IsEnabled(int feature) override { return features.IsEnabled(feature); }
    // No handler has accepted a bit until the feature handlers exist.
    bool IsActive(int) override { return false; }
    void SetHandlerLevel(int, int) override {}
    void SetHandlerSampleCount(int, int) override {}

    RenderFeatureSet& features;
};

}  // namespace kel
