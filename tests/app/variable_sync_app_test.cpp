// The client variables the game server keeps, through the whole client: a
// script's change of a synced variable reaches the loopback game server
// once, in the first tick whose frame clock has passed the second since the
// last packet; a variable set to the value it has sends nothing, and nor
// does a value the server itself set.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app_script_client.h"
#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "defs/registry/definition_registry.h"
#include "defs/registry/values/var_domain.h"
#include "defs/types/var_definitions.h"
#include "gameserver/variable_packets.h"
#include "gl/frame_step.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// The default data's synced variables of the client domain.
constexpr uint16_t kSyncedInt = 7, kSyncedText = 8;

class VariableSyncApp : public test::WorldLoopback {
protected:
    void EnterGame() {
        ASSERT_NO_FATAL_FAILURE(StartGameServer([](gs::GameSession&) {}));
        ASSERT_NO_FATAL_FAILURE(LogIn());
    }
    VariableStore& Store() { return app->script.scriptClient->variableStore; }
    std::vector<gs::VariableSyncPacket> Received() {
        std::vector<gs::VariableSyncPacket> out;
        for (const auto& session : game_->Sessions())
            for (const gs::ReceivedPacket& p : session->Received()) {
                if (p.opcode != gs::kVariableSync) continue;
                gs::VariableSyncPacket packet;
                std::string error;
                EXPECT_TRUE(gs::DecodeVariableSync(
                    p.payload,
                    [](uint16_t id) { return id == kSyncedText ? gs::SyncedForm::kText : gs::SyncedForm::kInt; },
                    packet, error))
                    << error;
                out.push_back(std::move(packet));
            }
        return out;
    }
    // Steps frames until the store has nothing left to send. Each tick reads
    // the frame clock of the frame before it, so a step that starts past the
    // next sync time must end with the change sent, and none may go out
    // before that time.
    void RunUntilSent(uint64_t notBeforeMs) {
        for (int frames = 0; !Store().changed.empty() || !Store().Pending().empty(); ++frames) {
            ASSERT_LT(frames, 3000) << "the change never went out";
            const uint64_t startMs = FrameClock::Instance().currentMs;
            const bool due = startMs >= Store().NextSyncMs();
            StepFrame();
            const bool sent = Store().changed.empty() && Store().Pending().empty();
            if (due) {
                ASSERT_TRUE(sent) << "due at " << Store().NextSyncMs() << ", frame clock " << startMs;
            }
            if (sent) {
                ASSERT_GE(FrameClock::Instance().currentMs, notBeforeMs) << "sent within the second";
            }
        }
    }
    void RunForMs(uint64_t ms) {
        const uint64_t end = FrameClock::Instance().currentMs + ms;
        ASSERT_TRUE(RunUntil([&] { return FrameClock::Instance().currentMs >= end; }));
    }
};

TEST_F(VariableSyncApp, AScriptsChangeReachesTheServerOnceAndTheSameValueSendsNothing) {
    ASSERT_NO_FATAL_FAILURE(EnterGame());
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 900,
                                            ".var v 2:7\n.var t 2:8\n"
                                            "    PushConstant int 42\n    PopVar v\n"
                                            "    PushConstant string \"north shore\"\n    PopVar t\n"));
    ASSERT_NO_FATAL_FAILURE(RunUntilSent(0));
    const uint64_t firstDue = Store().NextSyncMs();
    // A second change within the second waits for it.
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 901, ".var v 2:7\n    PushConstant int 43\n    PopVar v\n"));
    ASSERT_NO_FATAL_FAILURE(RunUntilSent(firstDue));
    ASSERT_TRUE(RunUntil([&] { return Received().size() >= 2; })) << LogText();

    // The same value again changes nothing, so nothing more goes out.
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 902, ".var v 2:7\n    PushConstant int 43\n    PopVar v\n"));
    EXPECT_TRUE(Store().changed.empty());
    ASSERT_NO_FATAL_FAILURE(RunForMs(1500));
    const std::vector<gs::VariableSyncPacket> packets = Received();
    ASSERT_EQ(packets.size(), 2u) << "each change once";
    ASSERT_EQ(packets[0].entries.size(), 2u);
    EXPECT_TRUE(packets[0].last);
    EXPECT_EQ(packets[0].entries[0].id, kSyncedInt);
    EXPECT_EQ(packets[0].entries[0].number, 42);
    EXPECT_EQ(packets[0].entries[1].id, kSyncedText);
    EXPECT_EQ(packets[0].entries[1].text, "north shore");
    ASSERT_EQ(packets[1].entries.size(), 1u);
    EXPECT_TRUE(packets[1].last);
    EXPECT_EQ(packets[1].entries[0].id, kSyncedInt);
    EXPECT_EQ(packets[1].entries[0].number, 43);
}

TEST_F(VariableSyncApp, ASyncedTextOfMoreThanEightyCharactersReachesTheServerCutToEighty) {
    ASSERT_NO_FATAL_FAILURE(EnterGame());
    const std::string text(95, 'w');
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 903, ".var t 2:8\n    PushConstant string \"" + text +
                                                           "\"\n    PopVar t\n"));
    ASSERT_NO_FATAL_FAILURE(RunUntilSent(0));
    ASSERT_TRUE(RunUntil([&] { return !Received().empty(); })) << LogText();
    const std::vector<gs::VariableSyncPacket> packets = Received();
    ASSERT_EQ(packets.size(), 1u);
    ASSERT_EQ(packets[0].entries.size(), 1u);
    EXPECT_EQ(packets[0].entries[0].id, kSyncedText);
    EXPECT_EQ(packets[0].entries[0].text, std::string(80, 'w'));
}

TEST_F(VariableSyncApp, AValueTheServerSetIsNotSentBack) {
    ASSERT_NO_FATAL_FAILURE(EnterGame());
    std::shared_ptr<gs::GameSession> game;
    for (const auto& session : game_->Sessions())
        if (!session->Lobby()) game = session;
    ASSERT_TRUE(game);
    ASSERT_TRUE(game->SendPacket(gs::kSetVarInt, gs::SetVarInt(kSyncedInt, 99)));
    const VarDefinition* synced = nullptr;
    ASSERT_TRUE(RunUntil([&] {
        const SharedRef<Definition>* found =
            app->data.definitionRegistry->GetVarDefinition(VarDomain::At(2), kSyncedInt);
        synced = found && *found ? DefinitionAs<VarDefinition>(*found) : nullptr;
        return synced && Store().FindInt(*synced) == 99;
    })) << LogText();
    EXPECT_TRUE(Store().changed.empty());
    ASSERT_NO_FATAL_FAILURE(RunForMs(1500));
    EXPECT_TRUE(Received().empty()) << "the server's own value came back";
}

}  // namespace
}  // namespace kel
