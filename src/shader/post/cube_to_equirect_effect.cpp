// The cube map to equirectangular pass.
#include "shader/post/cube_to_equirect_effect.h"

#include "gl/buffers/full_screen_quad.h"
#include "gl/device/gl_device.h"
#include "shader/post/post_pass.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {

namespace {

// Unrolls the held cube map onto the destination with one full-screen draw; the cube belongs to
// the effect and goes in its destructor, while the program can be released and built again through
// Init.
constexpr uint32_t kEquirectangularFile = 19;
const UniformName kCubeMap("sCubeMap", kDataInteger);

}  // namespace

CubeToEquirectEffect::~CubeToEquirectEffect() {
    ReleaseResources();
    // The name is read before Destroy gives the texture up, so that the main context, if there
    // still is one, can be told which texture to forget.
    const uint32_t name = cubeMap.Name();
    GlDevice* device = GlDevice::Get();
    if (name != 0 && device != nullptr && device->mainContext) device->mainContext->ForgetTexture(name);
    cubeMap.Destroy();
}

bool CubeToEquirectEffect::Init() {
    ReleaseProgram(program);
    program = BuildPostFileProgram("", kEquirectangularFile);
    return ProgramUsable(program);
}

void CubeToEquirectEffect::Render(GlContext& context, RenderTarget* destination, Texture*, Texture*,
                                  const Viewport& viewport, PostProcessChain&) {
    if (cubeMap.Name() == 0 || quad == nullptr) return;
    ShaderProgram* bound = BeginPostPass(context, destination, viewport, program.Get(), *quad);
    if (bound == nullptr) return;
    BindPostTexture(context, *bound, 1, kCubeMap, &cubeMap);
    DrawFullscreenQuad(*quad, context);
}

}  // namespace kel
