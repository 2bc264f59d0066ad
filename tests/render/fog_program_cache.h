// The process's program cache for a test that switches the volumetric fog on:
// its first enable builds the fog's programs there and fails without one.
// Leaving the scope gives the fog's programs back before the cache goes.
#pragma once

#include <GL/glew.h>

#include <memory>

#include "gl/device/program_cache.h"
#include "gl/device/shader_object_cache.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"

namespace kel::test {

class FogProgramCache {
public:
    // With `shaderCaches` it also puts shader-object caches in place, for
    // fixtures that have none.
    FogProgramCache(RenderFeatureSet& features, bool shaderCaches) : features_(features) {
        if (shaderCaches) {
            vertex_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
            fragment_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
            ShaderObjectCache::SetInstances(vertex_.get(), fragment_.get());
        }
        cache_ = std::make_unique<ProgramCache>();
        previous_ = ProgramCache::Install(cache_.get());
    }
    ~FogProgramCache() {
        if (auto* fog = dynamic_cast<VolumetricFogEffect*>(features_.handlers[kFeatureVolumetricScattering].get()))
            fog->programs.ReleasePrograms();
        ProgramCache::Install(previous_);
        cache_.reset();
        if (vertex_) ShaderObjectCache::SetInstances(nullptr, nullptr);
    }
    FogProgramCache(const FogProgramCache&) = delete;
    FogProgramCache& operator=(const FogProgramCache&) = delete;

private:
    RenderFeatureSet& features_;
    std::unique_ptr<ShaderObjectCache> vertex_;
    std::unique_ptr<ShaderObjectCache> fragment_;
    std::unique_ptr<ProgramCache> cache_;
    ProgramCache* previous_ = nullptr;
};

}  // namespace kel::test
