// The common opening of queued draws.
#include "render/draw_execution.h"

#include "asset/texture/texture_atlas.h"
#include "gl/device/shader_program.h"
#include "render/render_feature_set.h"
#include "render/render_list.h"
#include "render/shader_inputs.h"

namespace kel {

// Makes the program of a draw current and fills its atlas and stipple uniforms. The scope comes
// first, because the two free functions write to a program that has to be the current one. A
// caller tests Program() before it calls them, as they take the program by reference and a skipped
// draw has none.
ProgramDrawScope::ProgramDrawScope(GlContext& context, const ProgramRequest& request,
                                   RenderFeatureSet& features)
    : states_(context) {
    ShaderProgram* program = request.Program();
    if (program == nullptr) return;
    program->WaitForBuild();
    context.UseProgram(program);
    ShaderFeatureSet key;
    key.words[0] = request.effective.words[0];
    key.words[1] = request.effective.words[1];
    features.BindUniformBlock(context, *program, key);
    // Set last, so a request without a program leaves the null that tells the caller to skip the
    // draw.
    program_ = program;
}

void BindTextureAtlasPage(GlContext& context, ShaderProgram& program, const TextureSet* page, int32_t unitA,
                          int32_t unitB) {
    if (page == nullptr || !page->atlas || !page->atlas->HasGl() || unitA == -1) return;
    const TextureAtlas& atlas = *page->atlas;
    context.BindTextureUnit(unitA, BoundTexture{atlas.atlasTexture_->Name(), 0x0DE1},
                            program.GetUniformLocation(Uniforms::uTextureAtlas));
    context.BindTextureUnit(unitB, BoundTexture{atlas.settingsTexture_->Name(), 0x0DE1},
                            program.GetUniformLocation(Uniforms::uTextureAtlasSettings));
    // The shaders clamp their mip level to the last one the atlas keeps.
    const float size = atlas.size > 0 ? static_cast<float>(atlas.size) : 1.0f;
    const uint32_t levels = atlas.LevelLimit();
    // An atlas of size 2048 with five levels sends 1/2048 and 4. With no levels the test sends 0,
    // where the unsigned subtraction would wrap to a huge number.
    program.SetUniform4f(Uniforms::uAtlasMeta, static_cast<float>(atlas.parameters.cellsPerRow),
                         static_cast<float>(atlas.parameters.cellSize), 1.0f / size,
                         levels > 0 ? static_cast<float>(levels - 1) : 0.0f);
}

void SetStippleClipParams(ShaderProgram& program, const RenderList& list) {
    program.SetUniform2f(Uniforms::uStippleTransparencyClipNearParams, list.stippleNear[0],
                         list.stippleNear[1]);
    program.SetUniform2f(Uniforms::uStippleTransparencyClipFarParams, list.stippleFar[0], list.stippleFar[1]);
}

}  // namespace kel
