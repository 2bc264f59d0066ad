// A script manager on a client of its own holding one benchmark program
// assembled from its text form, run as the client runs a script.
#pragma once

#include <cstdint>
#include <memory>

#include "bench_programs.h"

namespace kel::bench {

class ScriptRunner {
public:
    explicit ScriptRunner(const BenchProgram& program);
    ~ScriptRunner();
    ScriptRunner(const ScriptRunner&) = delete;
    ScriptRunner& operator=(const ScriptRunner&) = delete;

    // One run of the program to its end; the int it leaves on top.
    int64_t Run();

    // The instructions one run executes.
    uint64_t CountInstructions();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace kel::bench
