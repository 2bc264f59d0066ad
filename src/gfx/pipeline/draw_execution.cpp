// The common opening of queued draws.
#include "gfx/pipeline/draw_execution.h"

#include "gfx/gl/device/shader_program.h"
#include "gfx/pipeline/render_feature_set.h"

namespace kel {

// Opens a queued draw: waits for the requested program's build, makes it current, binds its
// uniform block and records it; a request without a program stops before all of that.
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
    program_ = program;
}

float AlphaTestThreshold(bool alphaTest, uint8_t alphaValue) {
    // The half step puts the threshold between two byte values: 128 gives about 0.504, above
    // 128/255 and below 129/255. With the test off it is below zero, under any alpha.
    return alphaTest ? (static_cast<float>(alphaValue) + 0.5f) * 0.003921569f : -0.0019607844f;
}

}  // namespace kel
