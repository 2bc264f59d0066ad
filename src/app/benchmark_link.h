// What the graphics benchmark reaches of the application: the main context,
// the frame counter, the drawing switches, the graphics settings that take
// its results and the shader texts of the arithmetic test. Main thread only.
#pragma once

#include "gl/benchmark/benchmark_host.h"

namespace kel {

class MyrApp;

class BenchmarkLink final : public BenchmarkHost {
public:
    explicit BenchmarkLink(MyrApp& app) : app_(app) {}

    GlContext* BenchmarkContext() override;
    float FrameCounter() override;
    void ResetFrameStatistics() override;
    void SetDrawingSwitches(bool on) override;
    void ApplyBenchmarkResults(const BenchmarkResultList& results) override;
    bool ArithmeticTestSources(String& vertex, String& fragment) override;

private:
    MyrApp& app_;
};

}  // namespace kel
