// Generated GLSL pieces several shader sources insert: the sun-shadow
// declarations, the shadow-filtering library (written tap by tap, so the
// offsets and weights are fixed in the text), the cascade index helpers and
// the point-light uniforms. They read only the device capabilities.
#pragma once

#include "core/text/string.h"
#include "shader/shader_source.h"

namespace kel {

constexpr int kShadowCascadeCount = 4;

// SHADOW_SAMPLER, the SunlightShadows block and the three shadow samplers.
String SunShadowDeclarations(const ShaderSourceCaps& caps);
// The filters (fragment stage only), the cascade helpers and
// "Shared/DirLightShadowMapping.inc".
String ShadowFilteringLibrary(const ShaderSourceCaps& caps);
String ShadowCascadeIndexHelpers();
String PointLightUniforms();

}  // namespace kel
