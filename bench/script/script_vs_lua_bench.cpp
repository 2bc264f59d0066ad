// The script interpreter against Lua 5.4 and against LuaJIT's interpreter
// (its compiler off) on the same four programs, in one run: time per run of
// each, nanoseconds per executed instruction of each machine, and at the end
// the ratios of the interpreter's time to Lua's and to LuaJIT's.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "bench_programs.h"
#include "core/memory/thread_block_pools.h"
#include "lua_runner.h"
#include "luajit_runner.h"
#include "script_runner.h"

namespace kel::bench {
namespace {

const BenchProgram* const kPrograms[] = {&kIntLoop, &kFib, &kStrings, &kArrays};

template <typename Runner>
void Measure(benchmark::State& state, Runner& runner, int64_t expected) {
    const int64_t result = runner.Run();
    if (result != expected) {
        state.SkipWithError(("wrong result " + std::to_string(result)).c_str());
        return;
    }
    const double instructions = static_cast<double>(runner.CountInstructions());
    for (auto _ : state) benchmark::DoNotOptimize(runner.Run());
    state.counters["insns"] = instructions;
    state.counters["ns_per_insn"] = benchmark::Counter(
        instructions, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Lua(benchmark::State& state, const BenchProgram* program) {
    LuaRunner runner(program->lua);
    Measure(state, runner, program->result);
}

void BM_LuaJit(benchmark::State& state, const BenchProgram* program) {
    LuaJitRunner runner(program->lua);
    Measure(state, runner, program->result);
}

void BM_Script(benchmark::State& state, const BenchProgram* program) {
    ScriptRunner runner(*program);
    Measure(state, runner, program->result);
}

// Keeps each run's time per iteration and prints the interpreter-to-Lua and
// interpreter-to-LuaJIT ratios after the table. With --benchmark_report_aggregates_only the
// repetitions reach the reporter only as aggregates, so the median stands
// in for the least time.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            Entry& e = entries_[run.run_name.str()];
            // CPU time, as the counters use: steadier than wall time on a
            // shared machine.
            const double ns = run.GetAdjustedCPUTime() * TimeUnitToNanoseconds(run.time_unit);
            double& kept = median ? e.medianNs : e.leastNs;
            if (kept == 0 || ns < kept) kept = ns;
            auto it = run.counters.find("insns");
            if (it != run.counters.end()) e.insns = it->second.value;
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        bool fromMedians = false;
        for (const char* peer : {"lua", "luajit"}) {
            std::printf("\n%-12s %14s %14s %10s %10s %8s\n", "program", "script ns/run",
                        (std::string(peer) + " ns/run").c_str(), "script ns/i", (std::string(peer) + " ns/i").c_str(),
                        "ratio");
            for (const BenchProgram* p : kPrograms) {
                auto s = entries_.find(std::string("script/") + p->name);
                auto l = entries_.find(std::string(peer) + "/" + p->name);
                if (s == entries_.end() || l == entries_.end()) continue;
                const double sNs = s->second.Ns(), lNs = l->second.Ns();
                if (sNs == 0 || lNs == 0) continue;
                fromMedians = fromMedians || s->second.leastNs == 0 || l->second.leastNs == 0;
                std::printf("%-12s %14.0f %14.0f %10.2f %10.2f %8.2f\n", p->name, sNs, lNs, sNs / s->second.insns,
                            lNs / l->second.insns, sNs / lNs);
            }
        }
        if (!luaJitMissing.empty()) std::printf("luajit rows skipped: %s\n", luaJitMissing.c_str());
        std::printf("ratio: the interpreter's time per run over the peer's (below 1: faster than it; LuaJIT\n"
                    "with its compiler off);\n%s\n",
                    fromMedians ? "from the repetitions' medians (only the aggregates were reported)"
                                : "with --benchmark_repetitions, each side's least time");
    }

    // Why the LuaJIT rows were left out; empty when they ran.
    std::string luaJitMissing;

private:
    struct Entry {
        double leastNs = 0, medianNs = 0;
        double insns = 0;
        double Ns() const { return leastNs != 0 ? leastNs : medianNs; }
    };
    std::map<std::string, Entry> entries_;

    static double TimeUnitToNanoseconds(benchmark::TimeUnit unit) {
        switch (unit) {
            case benchmark::kSecond:
                return 1e9;
            case benchmark::kMillisecond:
                return 1e6;
            case benchmark::kMicrosecond:
                return 1e3;
            default:
                return 1;
        }
    }
};

}  // namespace
}  // namespace kel::bench

int main(int argc, char** argv) {
    using namespace kel::bench;
    // Scripts run on the main thread, in the pools the program's first
    // start-up step makes there.
    kel::CreateStartUpBlockPools(kel::BlockPoolSet::kMainThread);
    // Without LuaJIT its rows are left out, and the end of the report says why.
    const std::string missing = LuaJitRunner::Unavailable();
    if (!missing.empty()) std::fprintf(stderr, "script_bench: the luajit rows are skipped: %s\n", missing.c_str());
    for (const BenchProgram* p : kPrograms) {
        benchmark::RegisterBenchmark((std::string("script/") + p->name).c_str(), BM_Script, p)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("lua/") + p->name).c_str(), BM_Lua, p)
            ->Unit(benchmark::kMicrosecond);
        if (missing.empty())
            benchmark::RegisterBenchmark((std::string("luajit/") + p->name).c_str(), BM_LuaJit, p)
                ->Unit(benchmark::kMicrosecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    reporter.luaJitMissing = missing;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
