// The variable packets with bytes typed from their layouts: domain-2 values
// become change records, varbits replace only bits that fit, the player's
// variables go straight into the client store, and the player state's
// optional variables come, change and go.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "core/memory/shared_block.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/object/definition_owner.h"
#include "defs/types/client_variable_store.h"
#include "defs/types/var_definitions.h"
#include "net/local_player_state.h"
#include "net/variable_packets.h"
#include "script/component_change_log.h"
#include "script/script_value.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

struct TypeOwner final : DefinitionOwner {
    int32_t TypeId() const override { return 60; }
    int32_t Bits() const override { return 0; }
    int32_t FileTotal() const override { return 0; }
    int32_t GroupCount() const override { return 0; }
    LoadStatus RequestFile(SharedRef<ByteBuffer>&, const ArchiveDescriptor&, int32_t, uint8_t,
                           bool) override {
        return LoadStatus::kFailed;
    }
};

using Bytes = std::vector<uint8_t>;

class VariablePackets : public ::testing::Test {
protected:
    void SetUp() override {
        // Variables 1 to 300 exist in every domain; varbit 5 is bits 4..7 of
        // variable 9, varbit 6 bits 0..31 of variable 10.
        for (int32_t id : {7, 9, 10, 261, 300}) Var(id);
        Bits(5, 9, 4, 7);
        Bits(6, 10, 0, 31);
        VariablePacketServices s;
        s.variable = [this](int32_t, int32_t id, LoadStatus& status) -> const VarDefinition* {
            status = ready_ ? LoadStatus::kReady : LoadStatus::kNotYet;
            auto it = vars_.find(id);
            if (!ready_ || it == vars_.end()) {
                if (ready_) status = LoadStatus::kFailed;
                return nullptr;
            }
            return DefinitionAs<VarDefinition>(it->second);
        };
        s.varBit = [this](int32_t id, LoadStatus& status) -> const VarpBitDefinition* {
            status = ready_ ? LoadStatus::kReady : LoadStatus::kNotYet;
            auto it = bits_.find(id);
            if (!ready_ || it == bits_.end()) {
                if (ready_) status = LoadStatus::kFailed;
                return nullptr;
            }
            return it->second.get();
        };
        s.changeLog = [this] { return &log_; };
        s.serverVarInt = [this](const VarDefinition& v) { return serverValues_[v.Id()]; };
        s.setPlayerVar = [this](const VarDefinition& v, const AnyValue& value) {
            client_.SetFromServer(v, value);
        };
        s.setPlayerVarBits = [this](const VarpBitDefinition& b, int32_t value) {
            client_.SetBitsFromServer(b, value);
        };
        s.clearPlayerVars = [this] { client_.Clear(); };
        s.playerState = [this] { return &state_; };
        s.playerStateVars = [](int32_t id) -> std::optional<VarValueKind> {
            if (id == 300) return VarValueKind::String;
            if (id == 261) return VarValueKind::Vector;
            return VarValueKind::Int;
        };
        s.changes = &changes_;
        InstallVariablePackets(handlers_, std::move(s));
    }
    void Var(int32_t id) {
        SharedRef<Definition> ref = MakeShared<VarDefinition>(&owner_, id);
        const uint8_t record[] = {3, 0, 0};
        ByteBuffer buffer(sizeof record);
        std::memcpy(buffer.Data(), record, sizeof record);
        ASSERT_EQ(ref->Decode(buffer), LoadStatus::kReady);
        vars_[id] = ref;
    }
    void Bits(int32_t id, int32_t base, int32_t low, int32_t high) {
        auto bits = std::make_unique<VarpBitDefinition>(nullptr, id);
        bits->baseVar = vars_[base];
        bits->lowBit = low;
        bits->highBit = high;
        bits_[id] = std::move(bits);
    }
    const VarDefinition& Def(int32_t id) { return *DefinitionAs<VarDefinition>(vars_[id]); }
    PacketResult Send(int32_t opcode, const Bytes& payload) {
        ByteBuffer b(payload.size());
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        const PacketResult result =
            (*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr);
        if (result == PacketResult::Done) {
            EXPECT_EQ(b.Position(), payload.size()) << "opcode " << opcode;
        }
        return result;
    }
    int32_t RecordInt(int32_t kind, int32_t id) {
        const ComponentChangeRecord* r = log_.Find(kind, id);
        return r && IsScriptInt(r->values[0]) ? r->values[0].AsInt() : -999;
    }

    DefinitionRegistry registry_;  // makes the variable domains
    TypeOwner owner_;
    std::map<int32_t, SharedRef<Definition>> vars_;
    std::map<int32_t, std::unique_ptr<VarpBitDefinition>> bits_;
    std::map<int32_t, int32_t> serverValues_;
    bool ready_ = true;
    ComponentChangeLog log_;
    ClientVariableStore client_;
    LocalPlayerState state_;
    ChangeTracker changes_;
    ServerPacketTable handlers_;
};

TEST_F(VariablePackets, ServerVariablesBecomeChangeRecords) {
    // 128: id 261 little-endian with its low byte +128, then an int32.
    ASSERT_EQ(Send(128, {0x85, 0x01, 0x12, 0x34, 0x56, 0x78}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 261), 0x12345678);
    EXPECT_EQ(log_.updateCounter, 1u);
    EXPECT_EQ(log_.confirmFlag, 1);
    EXPECT_EQ(log_.ImmediateCount(), 1u) << "touched";
    // 149: the value byte 0xFF is -1; id 7 high byte first, low +128.
    ASSERT_EQ(Send(149, {0xFF, 0x00, 0x87}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 7), -1);
    // 21: the text first; 30: the id first.
    ASSERT_EQ(Send(21, {'o', 'a', 'k', 0, 0x89, 0x00}), PacketResult::Done);
    ASSERT_EQ(Send(30, {0x00, 0x8A, 'e', 'l', 'm', 0}), PacketResult::Done);
    ASSERT_TRUE(log_.Find(2, 9) && IsScriptString(log_.Find(2, 9)->values[0]));
    EXPECT_STREQ(log_.Find(2, 9)->values[0].AsString().CStr(), "oak");
    EXPECT_STREQ(log_.Find(2, 10)->values[0].AsString().CStr(), "elm");
    EXPECT_EQ(log_.updateCounter, 4u);

    // A variable the definitions lack is dropped; one they cannot answer yet waits.
    ASSERT_EQ(Send(128, {0x80 + 4, 0x00, 0, 0, 0, 1}), PacketResult::Done);
    EXPECT_EQ(log_.Find(1, 4), nullptr);
    EXPECT_EQ(log_.updateCounter, 4u);
    ready_ = false;
    EXPECT_EQ(Send(149, {0x01, 0x00, 0x87}), PacketResult::Retry);
    EXPECT_EQ(RecordInt(1, 7), -1);
}

TEST_F(VariablePackets, ServerVarbitsReplaceOnlyBitsThatFit) {
    serverValues_[9] = 0x0F0F;
    // 69: value 16 does not fit bits 4..7: the record is made from the
    // stored value and touched, the bits stay.
    ASSERT_EQ(Send(69, {0, 0, 0, 16, 0x85, 0x00}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 9), 0x0F0F);
    EXPECT_EQ(log_.updateCounter, 1u);
    ASSERT_EQ(Send(69, {0, 0, 0, 5, 0x85, 0x00}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 9), 0x0F5F);
    // 54: id first, then a signed byte; -1 never fits.
    ASSERT_EQ(Send(54, {0x85, 0x00, 0xFF}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 9), 0x0F5F);
    ASSERT_EQ(Send(54, {0x85, 0x00, 0x0C}), PacketResult::Done);
    EXPECT_EQ(RecordInt(1, 9), 0x0FCF);
    EXPECT_EQ(log_.updateCounter, 4u);
    ASSERT_EQ(Send(54, {0x80 + 8, 0x00, 0x01}), PacketResult::Done) << "no varbit 8";
    EXPECT_EQ(log_.updateCounter, 4u);
}

TEST_F(VariablePackets, PlayerVariablesGoStraightIntoTheClientStore) {
    // 50: id 9 little-endian low +128; the value's bytes b2 b3 b0 b1.
    ASSERT_EQ(Send(50, {0x89, 0x00, 0x34, 0x12, 0x78, 0x56}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(9)), 0x12345678);
    // 157: the value byte negated: 0x01 is -1, 0x80 is -128.
    ASSERT_EQ(Send(157, {0x01, 0x00, 0x07}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(7)), -1);
    ASSERT_EQ(Send(157, {0x80, 0x00, 0x07}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(7)), -128);
    // 142: varbit 6 is the whole of variable 10, whose mask is 0 (the
    // width's shift is taken mod 32), so the value leaves it as it was.
    const int32_t whole = client_.FindInt(Def(10));
    ASSERT_EQ(Send(142, {0x00, 0x06, 0xCD, 0xAB, 0x01, 0x00}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(10)), whole);
    // 44: the value byte, then the varbit id little-endian.
    ASSERT_EQ(Send(44, {0x03, 0x05, 0x00}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(9)), 0x12345638);
    ASSERT_EQ(Send(44, {0x10, 0x05, 0x00}), PacketResult::Done);
    EXPECT_EQ(client_.FindInt(Def(9)), 0x12345638) << "16 does not fit four bits";

    // 99 twice: the store empties and ring 0 counts 130.
    const int32_t before = changes_.rings[0].count;
    ASSERT_EQ(Send(99, {}), PacketResult::Done);
    ASSERT_EQ(Send(99, {}), PacketResult::Done);
    EXPECT_EQ(changes_.rings[0].count - before, 130);
    EXPECT_FALSE(client_.Holds(9));
}

TEST_F(VariablePackets, PlayerStateVariablesComeChangeAndGo) {
    EXPECT_FALSE(state_.HasStateVariables());
    ASSERT_EQ(Send(172, {0x00, 0x07, 0, 0, 0, 4}), PacketResult::Done);
    ASSERT_TRUE(state_.HasStateVariables()) << "the first value makes the domain";
    ASSERT_EQ(Send(172, {0x00, 0x07, 0, 0, 0, 5}), PacketResult::Done);
    EXPECT_EQ(state_.StateVariables().FindInt(Def(7)), 5);
    EXPECT_EQ(state_.StateVariables().values.Size(), 1u);
    EXPECT_EQ(changes_.rings[3].count, 2) << "each set pushes the id";
    EXPECT_EQ(changes_.rings[3].storage[1], 7);
    // A text variable carries its zero-terminated text inside the payload.
    ASSERT_EQ(Send(172, {0x01, 0x2C, 'a', 's', 'h', 0}), PacketResult::Done);
    const AnyValue& text = state_.StateVariables().Find(Def(300));
    ASSERT_TRUE(IsScriptString(text));
    EXPECT_STREQ(text.AsString().CStr(), "ash");

    // A vector variable: the tag byte, then three int32 held as floats.
    ASSERT_EQ(Send(172, {0x01, 0x05, 3, 0, 0, 0, 10, 0xFF, 0xFF, 0xFF, 0xFE, 0, 0, 0, 7}), PacketResult::Done);
    const AnyValue& vector = state_.StateVariables().Find(Def(261));
    ASSERT_EQ(vector.TypeNumber(), AnyValueTypeIdPosition());
    const AnyValuePosition p = vector.AsPosition();
    EXPECT_EQ((std::vector<float>{static_cast<float>(p.level), p.x, p.y, p.z}),
              (std::vector<float>{3, 10, -2, 7}));

    ASSERT_EQ(Send(91, {}), PacketResult::Done);
    EXPECT_FALSE(state_.HasStateVariables());
    ASSERT_EQ(Send(172, {0x00, 0x07, 0, 0, 0, 6}), PacketResult::Done);
    EXPECT_TRUE(state_.HasStateVariables()) << "made again after a removal";
    ASSERT_EQ(Send(106, {}), PacketResult::Done);
    EXPECT_TRUE(state_.HasStateVariables());
    EXPECT_FALSE(state_.StateVariables().Holds(7)) << "a reset leaves it present and empty";
    EXPECT_EQ(changes_.rings[3].count, 5);
}

}  // namespace
}  // namespace kel
