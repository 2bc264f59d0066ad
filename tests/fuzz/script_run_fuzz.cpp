// Scripts from outside, decoded and run: whatever the bytes, a run ends (by
// its end, an error or its instruction budget) without touching memory
// outside its state, and gives its state back. The input is also group 0 and
// 1 of the scripts archive, so that calls reach real scripts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "core/diag/logger.h"
#include "core/text/byte_buffer.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_manager.h"

namespace {

// A client without a game whose scripts archive is two groups; reports go nowhere.
class QuietClient : public kel::ScriptClient {
public:
    kel::ByteBuffer* ScriptGroup(uint32_t id) override { return id < 2 ? &groups[id] : nullptr; }
    void ReportError(const char*, const kel::BacktraceRecord*) override {}
    kel::ByteBuffer groups[2];
};

struct Engine {
    Engine() : cache(client, 16), manager(client) {
        client.scriptCache = &cache;
        client.scriptManager = &manager;
    }
    QuietClient client;
    kel::ScriptCache cache;
    kel::ScriptManager manager;
};

// Small enough that an endless loop costs little per input.
constexpr uint32_t kLimit = 20000;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Engine* const engine = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return new Engine();
    }();
    for (kel::ByteBuffer& group : engine->client.groups) {
        group = kel::ByteBuffer(size);
        if (size != 0) std::memcpy(group.Data(), data, size);
    }
    engine->cache.Clear();
    // Each input has a tick's work of its own.
    engine->manager.Tick();
    kel::LoadStatus status = kel::LoadStatus::kFailed;
    kel::SharedRef<kel::ScriptDefinition> script = engine->cache.Get(0, &status);
    if (status != kel::LoadStatus::kReady) return 0;
    kel::ScriptState* state = engine->manager.AcquireState(script);
    if (state == nullptr) __builtin_trap();
    engine->manager.RunState(script, kLimit, state);
    // A run that waits is ended by its bound; nothing may stay behind.
    for (uint32_t t = 0; t <= kel::ScriptManager::kSuspendTicks + 1 && engine->manager.HoldsWork(); ++t)
        engine->manager.Tick();
    if (engine->manager.HoldsWork() || engine->manager.FreeStateCount() != kel::ScriptManager::kStateCount)
        __builtin_trap();
    return 0;
}
