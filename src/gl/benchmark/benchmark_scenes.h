// The five benchmark scenes, each stressing one part of the GPU path: blended
// fill (256), texture upload (258), state changes with target switches (259),
// one heavy fragment program (260) and many textured draws (261). They draw
// into whatever target is bound. Main thread, main context current.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/containers/vector.h"
#include "core/math/matrix4.h"
#include "gl/benchmark/benchmark_test.h"
#include "gl/device/gl_state_cache.h"
#include "gl/device/shader_program.h"
#include "gl/targets/render_target.h"
#include "gl/textures/texture.h"

namespace kel {

class BenchmarkHost;
class GlContext;

class FillRateTest final : public BenchmarkTest {
public:
    explicit FillRateTest(BenchmarkHost* host) : BenchmarkTest(kFillRateTestId, host) {}
    ~FillRateTest() override;
    void Draw() override;
    bool CreateGlObjects() override;
    void ReleaseGlObjects() override;
};

class TextureUploadTest final : public BenchmarkTest {
public:
    static constexpr uint32_t kSize = 1024;

    explicit TextureUploadTest(BenchmarkHost* host);
    ~TextureUploadTest() override;
    void Draw() override;
    bool CreateGlObjects() override;
    void ReleaseGlObjects() override;

    Texture2D texture;
    // What is uploaded each frame; its contents do not matter.
    std::vector<uint8_t> image;
};

class StateChangeTest final : public BenchmarkTest {
public:
    static constexpr int kTargetCount = 5;

    explicit StateChangeTest(BenchmarkHost* host) : BenchmarkTest(kStateChangeTestId, host) {}
    ~StateChangeTest() override;
    void Draw() override;
    bool Init() override;
    void Shutdown() override;
    bool CreateGlObjects() override;
    void ReleaseGlObjects() override;

    RenderTarget targets[kTargetCount];
    Viewport viewports[kTargetCount];
    Vector<const DepthStencilState*> depthStencilList;
    Vector<const RasterState*> rasterList;
    Vector<const BlendState*> blendList;
};

class ShaderTest final : public BenchmarkTest {
public:
    explicit ShaderTest(BenchmarkHost* host) : BenchmarkTest(kShaderTestId, host) {}
    ~ShaderTest() override;
    void Draw() override;
    bool CreateGlObjects() override;
    void ReleaseGlObjects() override;

    ShaderProgram program;
};

class TexturedMeshTest final : public BenchmarkTest {
public:
    static constexpr uint32_t kTextureSize = 1024;
    static constexpr int kTextureCount = 4;

    explicit TexturedMeshTest(BenchmarkHost* host) : BenchmarkTest(kTexturedMeshTestId, host) {}
    ~TexturedMeshTest() override;
    void Draw() override;
    void OnFinished(BenchmarkResult& result) override;
    bool CreateGlObjects() override;
    void ReleaseGlObjects() override;

    Texture2D textures[kTextureCount];
};

// The tests of one run in their creation order: 256, 260, 259, 258, 261.
std::vector<std::unique_ptr<BenchmarkTest>> CreateBenchmarkTests(BenchmarkHost* host);

// The camera of the sphere scenes: looking from (0, 0, -15) at the origin.
Matrix4 BenchmarkSphereViewProjection();
// A sphere's placement from three draws of rand(); `z` from the first.
Matrix4 BenchmarkSpherePlacement(float (*zFromFirst)(int));

}  // namespace kel
