// What the graphics benchmark needs of the client that owns it. The device
// layer declares it; the application implements it and wires the settings,
// the drawing switches and the shader texts of the higher layers behind it.
// Main thread only.
#pragma once

#include "core/text/string.h"

namespace kel {

class BenchmarkResultList;
class GlContext;

class BenchmarkHost {
public:
    virtual ~BenchmarkHost() = default;

    // The main context; null without a window.
    virtual GlContext* BenchmarkContext() = 0;
    // The client's frame counter.
    virtual float FrameCounter() = 0;
    // A run starts: the client's frame statistics begin again.
    virtual void ResetFrameStatistics() = 0;
    // The renderer's world-drawing switch and the client's second drawing
    // switch, cleared for a run and set again at its end.
    virtual void SetDrawingSwitches(bool on) = 0;
    // A finished run's results go to the graphics settings.
    virtual void ApplyBenchmarkResults(const BenchmarkResultList& results) = 0;
    // The shader test's program texts, preludes included; false when the
    // shader files are not there.
    virtual bool ArithmeticTestSources(String& vertex, String& fragment) = 0;
};

}  // namespace kel
