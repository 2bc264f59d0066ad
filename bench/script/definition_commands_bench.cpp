// Enumeration and database lookups from a script against the same lookups
// made directly in C++ on the decoded records, measured in the same run:
// each script run makes 1,000 lookups in a loop, the peer the same 1,000
// calls, and the ratio is script lookups per second over the peer's.
#include <benchmark/benchmark.h>

#include <ctime>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>

#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/types/db_index_cache.h"
#include "defs/types/records/enum_definition.h"
#include "gamedata/record_type_encoders.h"
#include "script/instructions/script_command_host.h"
#include "script/script_cache.h"
#include "script/script_client.h"
#include "script/script_manager.h"
#include "script_asm/script_assembler.h"

namespace kel::bench {
namespace {

// The loop bound, the number of enumeration entries and the number of indexed rows all come to
// 1,000, so loop index k is a valid key for each enumeration lookup.
constexpr int32_t kLookups = 1000;
constexpr int32_t kEnumId = 3;
// Table 5 sits above the low byte and 1 in it, which makes 1281. The peer gets the table back with
// a shift right by 8.
constexpr int32_t kColumnKey = 5 << 8 | 1;

// Parses text into a JSON tree and throws with the parser's message on malformed input, so a
// mistake in the generated test data stops the benchmark.
Json::Value ParseJson(const std::string& text) {
    Json::Value root;
    Json::CharReaderBuilder builder;
    std::string errors;
    std::istringstream in(text);
    if (!Json::parseFromStream(builder, in, &root, &errors)) throw std::runtime_error(errors);
    return root;
}

// Serves index files from a map keyed by group and file, so no disk access enters the timing. A
// pair that is not in the map fails and leaves the output reference as it was.
class MemoryIndexFiles final : public DbIndexFiles {
public:
    LoadStatus RequestIndexFile(SharedRef<ByteBuffer>& out, uint32_t group, uint32_t file) override {
        auto it = files.find({group, file});
        if (it == files.end()) return LoadStatus::kFailed;
        out = MakeShared<ByteBuffer>(it->second.size());
        out->WriteBytes(it->second.data(), it->second.size());
        // Writing moved the position to the end of the buffer; the decoder has to start at the
        // first byte.
        out->SetPosition(0);
        return LoadStatus::kReady;
    }
    std::map<std::pair<uint32_t, uint32_t>, std::vector<uint8_t>> files;
};

// Answers the script commands' lookups from one enumeration and one index cache. The status is
// ready even when the type or id does not match; a null return alone marks the miss.
class BenchHost final : public ScriptCommandHost {
public:
    const SharedRef<Definition>* Lookup(ScriptClient&, int32_t type, int32_t id, LoadStatus* status) override {
        if (status) *status = LoadStatus::kReady;
        return type == EnumDefinition::kType && id == kEnumId ? &enumeration : nullptr;
    }
    DbIndexCache* DbIndexes() override { return &cache; }
    SharedRef<Definition> enumeration;
    MemoryIndexFiles files;
    // Takes the address of the files member, so it is declared after it and is destroyed before
    // it.
    DbIndexCache cache{&files};
};

// Keeps the last script error as text, which World::Run checks after each run. Nothing clears it,
// so one error makes every later run in the same World throw.
class BenchClient : public RegistryScriptClient {
public:
    void ReportError(const char* text, const BacktraceRecord*) override { lastError = text; }
    std::string lastError;
};

// A loop of 1,000 iterations around one command whose int result is dropped.
std::string LoopAround(const std::string& pushes, uint16_t opcode) {
    // The pushed text must leave exactly the command's arguments on the stack, and it may read
    // local i. DropInt then removes the one int result, so the stack is level again on each round.
    // Opcode 210, for example, is written as op210.
    return ".name \"lookups\"\n.local int i\n    PushConstant int 0\n    PopIntLocal i\nloop:\n"
           "    PushIntLocal i\n    PushConstant int " +
           std::to_string(kLookups) + "\n    BranchIntGreaterOrEqual done\n" + pushes + "    op" +
           std::to_string(opcode) +
           "\n    DropInt\n    PushIntLocal i\n    PushConstant int 1\n    AddInt\n    PopIntLocal i\n"
           "    Jump loop\ndone:\n    Return\n";
}

// Wires client, registry, script cache, manager and host together for one benchmark. The host is
// registered globally, so a second World alive at the same time would replace the first one's
// host.
struct World {
    World() {
        client.registry = &registry;
        client.scriptCache = &cache;
        manager = std::make_unique<ScriptManager>(client);
        client.scriptManager = manager.get();
        SetScriptCommandHost(&host);
        // An int array of 1,000 keys, every one set.
        std::string entries;
        // Key k maps to k * 3, and a comma precedes each entry but the first: k = 2 adds ", [2,
        // 6]".
        for (int32_t k = 0; k < kLookups; ++k) entries += (k ? ", [" : "[") + std::to_string(k) + ", " + std::to_string(k * 3) + "]";
        const std::vector<uint8_t> bytes = gamedata::EncodeDefinition(ParseJson(
            R"({"type": "enum", "keyTypeId": 0, "valueTypeId": 0, "intArray": {"size": 1000, "entries": [)" + entries +
            "]}}"));
        host.enumeration = MakeShared<EnumDefinition>(nullptr, kEnumId);
        ByteBuffer in(bytes.size());
        in.WriteBytes(bytes.data(), bytes.size());
        in.SetPosition(0);
        if (host.enumeration->Decode(in) != LoadStatus::kReady) throw std::runtime_error("the enumeration does not decode");
        // A column index of eight values, 125 rows each.
        std::string keys;
        for (int32_t v = 0; v < 8; ++v) {
            std::string rows;
            // Row numbers run on from value to value without overlap: value 2 gets rows 250 to
            // 374, and the eight values together cover 0 to 999.
            for (int32_t r = 0; r < 125; ++r) rows += (r ? ", " : "") + std::to_string(v * 125 + r);
            keys += (v ? ", [" : "[") + std::to_string(v) + ", [" + rows + "]]";
        }
        host.files.files[{5, 2}] = gamedata::EncodeDbIndex(ParseJson(R"({"keyType": 0, "entries": [)" + keys + "]}"));
    }
    // Clears the global pointer before the host member it refers to is destroyed.
    ~World() { SetScriptCommandHost(nullptr); }

    // Assembles the text, puts the bytes in the registry's slot for the group, then fetches the
    // script through the cache as a decoded definition. The slot has to be filled before the cache
    // is asked for it.
    SharedRef<ScriptDefinition> Load(uint32_t group, const std::string& text) {
        const scriptasm::Bytes bytes = scriptasm::Assemble(text);
        // Group numbers index the table directly, so it grows to group + 1 slots when it is too
        // short.
        if (registry.scriptGroupTable.size() <= group) registry.scriptGroupTable.resize(group + 1);
        ByteBuffer buffer(bytes.size());
        std::memcpy(buffer.Data(), bytes.data(), bytes.size());
        registry.scriptGroupTable[group] = std::move(buffer);
        LoadStatus status = LoadStatus::kFailed;
        SharedRef<ScriptDefinition> script = cache.Get(group, &status);
        if (status != LoadStatus::kReady) throw std::runtime_error("the lookup script does not decode");
        return script;
    }
    // Takes a state from the manager for each run, so that cost is part of the script's time.
    void Run(const SharedRef<ScriptDefinition>& script) {
        ScriptState* state = manager->AcquireState(script);
        manager->RunState(script, 0xFFFFFFF0u, state);
        if (!client.lastError.empty()) throw std::runtime_error(client.lastError);
    }

    BenchClient client;
    DefinitionRegistry registry;  // makes the script value types
    ScriptCache cache{client};
    std::unique_ptr<ScriptManager> manager;
    BenchHost host;
};

// This thread's CPU time in seconds: on a shared machine it is steadier than
// the wall clock, and the script and its peer are both timed by it.
double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs `peer` (1,000 lookups) as many times as the script ran and reports
// both rates and their ratio.
template <typename Peer>
void ReportAgainstPeer(benchmark::State& state, double scriptSeconds, Peer&& peer) {
    // The iteration count is read after the timed loop has ended, so the peer repeats exactly as
    // many runs as the script made.
    const auto runs = static_cast<int64_t>(state.iterations());
    const double start = ThreadSeconds();
    int64_t sink = 0;
    for (int64_t i = 0; i < runs; ++i) sink += peer();
    const double peerSeconds = ThreadSeconds() - start;
    benchmark::DoNotOptimize(sink);
    const double lookups = static_cast<double>(runs) * kLookups;
    state.counters["script_lookups_per_s"] = lookups / scriptSeconds;
    state.counters["peer_lookups_per_s"] = lookups / peerSeconds;
    // The lookup count cancels out of the two rates: 2 s for the script against 0.5 s for the peer
    // gives 0.25, a script at a quarter of the peer's speed.
    state.counters["ratio_to_peer"] = peerSeconds / scriptSeconds;
}

// The literal 3 pushed before the loop index is kEnumId and must change with it, or the host finds
// no enumeration.
void BM_EnumLookupFromScript(benchmark::State& state) {
    World world;
    const auto script = world.Load(1, LoopAround("    PushConstant int 0\n    PushConstant int 0\n    PushConstant int 3\n"
                                                 "    PushIntLocal i\n",
                                                 210));
    // Building the World and assembling the script come before this point and stay out of the
    // measurement.
    const double start = ThreadSeconds();
    for (auto _ : state) world.Run(script);
    const double seconds = ThreadSeconds() - start;
    const auto* e = DefinitionAs<EnumDefinition>(world.host.enumeration);
    ReportAgainstPeer(state, seconds, [&] {
        int64_t sum = 0;
        for (int32_t k = 0; k < kLookups; ++k) {
            const AnyValue* v = e->Find(k);
            sum += v ? v->AsInt() : e->defaultInt.AsInt();
            // Forces the sum to be materialised on every round, so the compiler cannot fold the
            // lookups into one precomputed total.
            benchmark::DoNotOptimize(sum);
        }
        return sum;
    });
}
BENCHMARK(BM_EnumLookupFromScript)->Unit(benchmark::kMicrosecond);

// Both sides look up key i & 7, so index 13 asks for value 5 and matches rows 625 to 749. Each
// lookup finds 125 rows, which makes 125,000 per peer run.
void BM_DbFindFromScript(benchmark::State& state) {
    World world;
    // The value is the loop index's low three bits: one of the eight keys.
    const auto script = world.Load(
        2, LoopAround("    PushConstant int " + std::to_string(kColumnKey) +
                          "\n    PushIntLocal i\n    PushConstant int 7\n    BitwiseAnd\n",
                      475));
    const double start = ThreadSeconds();
    for (auto _ : state) world.Run(script);
    const double seconds = ThreadSeconds() - start;
    ReportAgainstPeer(state, seconds, [&] {
        int64_t sum = 0;
        DbQueryResults results;
        for (int32_t k = 0; k < kLookups; ++k) {
            SharedRef<DbIndex> index;
            // The index is fetched from the cache anew for each lookup, not once before the loop,
            // so the peer pays for that step every time.
            world.host.cache.GetColumnIndex(kColumnKey, index);
            AnyValue key;
            key.AssignInt(k & 7);
            key.SetDescriptor(&ValueTypeDescriptor::Integer());
            results.rows = index->FindRows(key);
            results.table = kColumnKey >> 8;
            results.position = 0;
            sum += static_cast<int64_t>(results.rows.size());
            benchmark::DoNotOptimize(sum);
        }
        return sum;
    });
}
BENCHMARK(BM_DbFindFromScript)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace kel::bench
