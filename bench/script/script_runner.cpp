// The interpreter side of the benchmark: the programs are assembled by the
// project's assembler, decoded by the script cache from a registry's scripts
// archive and run through the script manager, as the client runs them.
#include "script_runner.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include "defs/registry/definition_registry.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_manager.h"
#include "script/script_opcode_table.h"
#include "script/script_state.h"
#include "script/script_status.h"
#include "script_asm/script_assembler.h"

namespace kel::bench {
namespace {

constexpr uint32_t kMainGroup = 7000;

// fib 27 runs about eight million instructions; the client's own limits are
// for scripts that must not hold a frame, not for this.
constexpr uint32_t kBenchLimit = 0xFFFFFFF0u;

int64_t g_result = 0;

ScriptStatus* TakeResult(ScriptClient&, ScriptState& state) {
    const int32_t* top = state.intStack.Top();
    g_result = top ? *top : INT64_MIN;
    return ScriptStatus::Next;
}

class BenchClient : public RegistryScriptClient {
public:
    void ReportError(const char* text, const BacktraceRecord*) override { lastError = text; }
    std::string lastError;
};

}  // namespace

struct ScriptRunner::Impl {
    BenchClient client;
    DefinitionRegistry registry;
    ScriptCache cache{client};
    std::unique_ptr<ScriptManager> manager;
    std::unique_ptr<ScopedScriptHandler> result;
    SharedRef<ScriptDefinition> main;

    void SetScript(uint32_t group, const char* text) {
        const scriptasm::Bytes bytes = scriptasm::Assemble(text);
        if (registry.scriptGroupTable.size() <= group) registry.scriptGroupTable.resize(group + 1);
        ByteBuffer buffer(bytes.size());
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
        registry.scriptGroupTable[group] = std::move(buffer);
    }
};

ScriptRunner::ScriptRunner(const BenchProgram& program) : impl_(std::make_unique<Impl>()) {
    Impl& m = *impl_;
    m.client.registry = &m.registry;
    m.client.scriptCache = &m.cache;
    m.manager = std::make_unique<ScriptManager>(m.client);
    m.client.scriptManager = m.manager.get();
    // After the manager: its constructor fills the table.
    m.result = std::make_unique<ScopedScriptHandler>(kResultOpcode, &TakeResult);
    m.SetScript(kMainGroup, program.script);
    if (program.callee) m.SetScript(kCalleeGroup, program.callee);
    LoadStatus status = LoadStatus::kFailed;
    m.main = m.cache.Get(kMainGroup, &status);
    if (status != LoadStatus::kReady) throw std::runtime_error(std::string(program.name) + " does not decode");
}

ScriptRunner::~ScriptRunner() = default;

int64_t ScriptRunner::Run() {
    Impl& m = *impl_;
    g_result = INT64_MIN;
    ScriptState* state = m.manager->AcquireState(m.main);
    m.manager->RunState(m.main, kBenchLimit, state);
    if (!m.client.lastError.empty()) throw std::runtime_error("script error: " + m.client.lastError);
    return g_result;
}

uint64_t ScriptRunner::CountInstructions() {
    Impl& m = *impl_;
    // The loop keeps its count to itself: the smallest budget the run ends
    // within is its instruction count, the ending return included.
    auto fits = [&](uint32_t limit) {
        m.client.lastError.clear();
        ScriptState* state = m.manager->AcquireState(m.main);
        m.manager->RunState(m.main, limit, state);
        return m.client.lastError.empty();
    };
    uint32_t low = 1, high = 1;
    while (!fits(high)) {
        low = high + 1;
        high *= 2;
    }
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        if (fits(mid)) high = mid;
        else low = mid + 1;
    }
    m.client.lastError.clear();
    return high;
}

}  // namespace kel::bench
