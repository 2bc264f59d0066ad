// What every queued draw does before its GL work: the default states are
// restored when it ends, and nothing is drawn unless its program request is
// prepared. A program still linking or failed skips the draw, never waits.
// Main thread only, with the GL context current.
#pragma once

#include <cstdint>

#include "asset/texture/texture_atlas_set.h"
#include "gl/device/gl_context.h"
#include "render/program_request.h"

namespace kel {

class ShaderProgram;

class RenderFeatureSet;
struct RenderList;

// Opens a default render-state scope and, when the request is prepared,
// makes its program current and binds the feature blocks of its key;
// Program() is null when the draw is skipped.
class ProgramDrawScope {
public:
    ProgramDrawScope(GlContext& context, const ProgramRequest& request, RenderFeatureSet& features);
    ShaderProgram* Program() const { return program_; }

private:
    DefaultRenderStateScope states_;
    ShaderProgram* program_ = nullptr;
};

// Binds an atlas page for the current program: its atlas texture on unit
// `unitA` for "uTextureAtlas", its settings texture on `unitB` for
// "uTextureAtlasSettings", and "uAtlasMeta" = (cells per row, cell size,
// 1 / atlas size, layers - 1). Nothing without texture data or with unit
// `unitA` of -1.
void BindTextureAtlasPage(GlContext& context, ShaderProgram& program, const TextureSet* page, int32_t unitA,
                          int32_t unitB);

// The list's near and far stipple fades for the current program: what lies
// close to the eye or the far plane dithers away rather than being cut.
void SetStippleClipParams(ShaderProgram& program, const RenderList& list);

}  // namespace kel
