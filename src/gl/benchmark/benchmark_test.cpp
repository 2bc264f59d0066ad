// The frame accounting every benchmark scene shares.
#include "gl/benchmark/benchmark_test.h"

#include "gl/benchmark/benchmark_host.h"

namespace kel {

BenchmarkTest::BenchmarkTest(int32_t testId, BenchmarkHost* host) : GlResource(1), id(testId), client(host) {}

int32_t BenchmarkTest::Accumulate(BenchmarkResult& result, float frameSeconds, float drawSeconds) {
    result.test = &id;
    // Judged before this frame is added: the first frame past the duration
    // reports 2, so one more frame is drawn than the time needs.
    result.state = static_cast<float>(duration) <= result.elapsed ? 2 : 0;
    state = result.state;
    result.drawTime += drawSeconds;
    result.frameNumber = client != nullptr ? static_cast<int32_t>(client->FrameCounter()) : 0;
    // A stall (a driver compiling, a window being moved) is no measure of
    // the GPU; a device that is slow every frame still gets counted.
    if (frameSeconds > 0.5f && result.slowFrames <= 4) {
        ++result.slowFrames;
    } else {
        result.elapsed += frameSeconds;
        ++result.countedFrames;
    }
    return result.state;
}

void BenchmarkTest::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        ReleaseGlObjects();
    else if (code == kGlContextRestored)
        CreateGlObjects();
}

}  // namespace kel
