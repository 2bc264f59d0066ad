// The bench for commands that reach the client through the command context:
// the engine with every family installed and the probe put back, the test
// itself as the context, and packets recorded in place of a link (kept while
// "connected", refused while not, as the game link's sink does).
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "../script/command_fixture.h"
#include "commands/component_command_context.h"
#include "commands/script_command_families.h"

namespace kel::commands_test {

struct SentPacket {
    uint16_t opcode;
    std::vector<uint8_t> bytes;
    bool operator==(const SentPacket&) const = default;
};

struct RecordingSink final : ScriptPacketSink {
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        if (!connected) return false;
        sent.push_back({opcode, std::vector<uint8_t>(payload, payload + length)});
        return true;
    }
    bool connected = true;
    std::vector<SentPacket> sent;
};

// Made after the bench's own host, so the commands reach this one.
struct PacketWorld final : script_test::CommandWorld {
    ScriptPacketSink* Packets() override { return &sink; }
    RecordingSink sink;
};

struct BenchContext : ::testing::Test, ComponentCommandContext {
    void SetUp() override {
        bench.engine.manager = std::make_unique<ScriptManager>(bench.engine.client, ScriptCommandFamilies());
        bench.engine.client.scriptManager = bench.engine.manager.get();
        // The manager's table replaced the bench's probe.
        probe = std::make_unique<ScopedScriptHandler>(script_test::CommandBench::kProbe,
                                                      &script_test::TakeOutcome);
        SetComponentCommandContext(this);
    }
    void TearDown() override {
        SetComponentCommandContext(nullptr);
        probe.reset();
    }
    InterfaceCache* Interfaces() override { return nullptr; }
    ComponentChangeLog* ChangeLog() override { return nullptr; }
    ComponentEventQueues* Events() override { return nullptr; }

    // The run returns, leaving these ints on its stack.
    void Expect(const std::string& body, const std::vector<int32_t>& ints = {}) {
        const script_test::ScriptOutcome out = bench.Run(body);
        EXPECT_FALSE(out.failed) << body;
        EXPECT_TRUE(out.returned) << body;
        EXPECT_EQ(out.ints, ints) << body;
    }
    // The run ends with an error before it returns.
    void ExpectError(const std::string& body) {
        const script_test::ScriptOutcome out = bench.Run(body);
        EXPECT_TRUE(out.failed) << body;
        EXPECT_FALSE(out.returned) << body;
    }

    script_test::CommandBench bench;
    std::unique_ptr<ScopedScriptHandler> probe;
    PacketWorld world;
};

// Each opcode answers with a handler, and no two share one.
inline void ExpectOwnHandlers(std::initializer_list<uint16_t> ops) {
    ScriptOpcodeTable::Fill(ScriptCommandFamilies());
    std::map<ScriptHandler, uint16_t> seen;
    for (uint16_t op : ops) {
        const ScriptHandler h = ScriptOpcodeTable::At(op).handler;
        EXPECT_FALSE(ScriptOpcodeTable::IsStandIn(h)) << op;
        auto [it, fresh] = seen.emplace(h, op);
        EXPECT_TRUE(fresh) << op << " shares its handler with " << it->second;
    }
}

}  // namespace kel::commands_test
