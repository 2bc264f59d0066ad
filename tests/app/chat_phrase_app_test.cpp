// Quick-chat phrases a script composes, through the whole client to the
// loopback game server: the phrase a run starts goes out with the values the
// run gave it, as often as that run sends it, and a later run on the same
// script state has no phrase to send.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/assembled_script.h"
#include "app/world_loopback_fixture.h"
#include "script/script_manager.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Phrase 0 of the default data, "I have < coins": one part of kind 0, which
// the client writes in two bytes.
constexpr int32_t kCoinsPhrase = 0;

std::string Int(int32_t v) { return "    PushConstant int " + std::to_string(v) + "\n"; }
std::string Text(const std::string& t) { return "    PushConstant string \"" + t + "\"\n"; }
std::string Op(int opcode) { return "    op" + std::to_string(opcode) + "\n"; }

class ChatPhraseApp : public test::WorldLoopback {
protected:
    void EnterGame() {
        ASSERT_NO_FATAL_FAILURE(StartGameServer([](gs::GameSession&) {}));
        ASSERT_NO_FATAL_FAILURE(LogIn());
    }
    // The phrase packets the server has had, oldest first.
    std::vector<gs::ReceivedPacket> Phrases() {
        std::vector<gs::ReceivedPacket> out;
        for (const auto& session : game_->Sessions())
            for (const gs::ReceivedPacket& p : session->Received())
                if (p.opcode == 17 || p.opcode == 115) out.push_back(p);
        return out;
    }
    // A few frames, so that anything queued has left the client.
    void Settle() {
        for (int i = 0; i < 20; ++i) StepFrame();
    }
};

TEST_F(ChatPhraseApp, APhraseIsSentOnlyByTheRunThatStartedIt) {
    ASSERT_NO_FATAL_FAILURE(EnterGame());

    // Start the phrase, give its part the value 513 (command 303: part index,
    // then value), send it to the channel of mode 4 and to "rover".
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 910,
                                            Int(kCoinsPhrase) + Op(456) + Int(0) + Int(513) + Op(303) + Int(4) +
                                                Op(139) + Text("rover") + Op(298)));
    ASSERT_TRUE(RunUntil([&] { return Phrases().size() >= 2; })) << LogText();
    std::vector<gs::ReceivedPacket> sent = Phrases();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[0].opcode, 17);
    EXPECT_EQ(sent[0].payload, (std::vector<uint8_t>{4, 0, 0, 0x02, 0x01})) << "mode, phrase id, the part";
    EXPECT_EQ(sent[1].opcode, 115);
    EXPECT_EQ(sent[1].payload, (std::vector<uint8_t>{'r', 'o', 'v', 'e', 'r', 0, 0, 0, 0x02, 0x01}));

    // The next run takes the same state and starts no phrase of its own: both
    // sends end it, and nothing reaches the server.
    ASSERT_EQ(app->script.scriptManager->FreeStateCount(), ScriptManager::kStateCount);
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 911, Int(4) + Op(139)));
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 912, Text("rover") + Op(298)));
    Settle();
    EXPECT_EQ(Phrases().size(), 2u) << "a phrase an earlier script started";

    // A run of its own starts with zeros in the phrase's part.
    ASSERT_NO_FATAL_FAILURE(test::RunScript(*app, 913, Int(kCoinsPhrase) + Op(456) + Int(6) + Op(139)));
    ASSERT_TRUE(RunUntil([&] { return Phrases().size() >= 3; })) << LogText();
    EXPECT_EQ(Phrases()[2].payload, (std::vector<uint8_t>{6, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace kel
