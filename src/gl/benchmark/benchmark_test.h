// A benchmark test scene: it makes its GL objects when the run starts, draws
// one frame of fixed work into the bound 2048 x 2048 target when asked and
// counts frame time until its duration is used up. The five scenes live in
// benchmark_scenes.h. Main thread only.
#pragma once

#include <cstdint>

#include "gl/benchmark/benchmark_result.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/resources/gl_resource.h"

namespace kel {

class BenchmarkHost;

class BenchmarkTest : public GlResource {
public:
    BenchmarkTest(int32_t id, BenchmarkHost* client);
    // Each scene's destructor releases its own GL objects.
    ~BenchmarkTest() override = default;

    virtual void Draw() = 0;
    // Counts one frame of `frameSeconds` that took `drawSeconds` to draw into
    // `result`; answers 2 once the duration is used up, 0 before.
    int32_t Accumulate(BenchmarkResult& result, float frameSeconds, float drawSeconds);
    virtual void OnFinished(BenchmarkResult& result) { (void)result; }
    virtual bool Init() { return CreateGlObjects(); }
    virtual void Shutdown() { ReleaseGlObjects(); }
    virtual bool CreateGlObjects() = 0;
    void ReleaseGlObjects() override = 0;
    void OnContextEvent(int32_t code) override;

    int32_t id;
    int32_t state = -1;
    BenchmarkHost* client;
    int32_t duration = 2;  // seconds of frame time
    int32_t viewportWidth = -1;
    int32_t targetSize = -1;
    VertexBuffer vertices;
    IndexBuffer indices;
    uint32_t vertexStride = 0;
    uint32_t vertexCount = 0;
    uint32_t indexCount = 0;
};

}  // namespace kel
