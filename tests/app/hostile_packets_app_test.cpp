// The application in the default world against a loopback game server that
// sends crafted packets: a player update nested as deep as one packet holds,
// packets that wait for ever, a camera path off the world, a post mode that
// names no tone-mapping operator and console lines the server may not run.
// Each must leave the client running, its packet stream going on and its
// game view drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "app/world_loopback_fixture.h"
#include "asset/golden_image.h"
#include "console/client_console.h"
#include "gameserver/chat_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/zone_packets.h"
#include "render/environment_capture_target.h"
#include "render/renderer.h"
#include "shader/post/hdr_effect.h"
#include "net/item_containers.h"
#include "net/local_player_state.h"
#include "net/packet_handler_owner.h"
#include "net/zone_packets.h"
#include "web/login_flow.h"
#include "world/actors/camera/camera_controllers.h"
#include "world/actors/camera/camera_system.h"

namespace kel {
namespace {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

size_t CountOf(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// Big-endian words, as the packets carry them.
void PutFloat(std::vector<uint8_t>& out, float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<uint8_t>(u >> s));
}

class HostilePackets : public test::WorldLoopback {
protected:
    void EnterWorld() {
        StartGameServer(SendDefaultRegion);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        ASSERT_NO_FATAL_FAILURE(ResizeWindow(kWidth, kHeight));
        ASSERT_TRUE(RunUntil([&] { return WindowBuilt(); })) << Describe() << "\n" << LogText();
        for (const auto& s : game_->Sessions())
            if (!s->Lobby()) session_ = s;
        ASSERT_TRUE(session_);
    }
    PacketHandlerOwner& Packets() { return *app->connection.packetHandlers; }
    // A tile text at the scene's base: the packet after the crafted ones,
    // to show that the stream went on past them.
    void SendTileText(const std::string& text) {
        const CameraSystem& camera = app->world.camera;
        const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, camera.sceneBaseX + 16,
                                      camera.sceneBaseZ + 16};
        ASSERT_TRUE(session_->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
        ASSERT_TRUE(session_->SendPacket(::gameserver::kTileTextOpcode,
                                         ::gameserver::TileTextFields(1, 1, 60000, 10, 0xFFFFFF, text)));
    }
    bool HasTileText(const std::string& text) const {
        for (const TileTextRecord& t : app->world.tileTexts)
            if (t.text == text) return true;
        return false;
    }

    std::shared_ptr<::gameserver::GameSession> session_;
};

// A player update whose one outside player's record nests a region record in
// the next as deep as the 50,000-byte buffer holds, 133,332 levels, and never
// gets to its fields: it is refused as cut short, not read one call a level.
TEST_F(HostilePackets, APlayerUpdateNestedAsDeepAsAPacketHoldsIsRefusedAndTheStreamGoesOn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // Pass 1: the local player without an update (0, skip 0), then the
    // outside players: the first has an update (1), a nested add (00 1)...
    std::vector<uint8_t> payload = {0x00};
    uint64_t bit = 8;
    auto put = [&](uint32_t v) {
        if (bit % 8 == 0) payload.push_back(0);
        if (v) payload.back() |= static_cast<uint8_t>(0x80 >> (bit % 8));
        ++bit;
    };
    put(1);
    while (payload.size() < ServerConnection::kReadBufferSize || bit % 8 != 0) {
        put(0);
        put(0);
        put(1);
    }
    payload.resize(ServerConnection::kReadBufferSize);
    ASSERT_TRUE(session_->SendPacket(122, payload));
    SendTileText("after the nest");
    ASSERT_TRUE(RunUntil([&] { return HasTileText("after the nest"); })) << LogText();
    EXPECT_EQ(app->GetState(), client_state::kInGame);
    EXPECT_EQ(CountOf(LogText(), "Player update dropped"), 1u) << LogText();
}

// Packets that wait while what they need is missing, each naming what
// never comes: a player index that is never sent, a tile whose ground never
// loads. Each is let go after its bound with a line of its own, and the
// packet after them applies. A chat phrase the data lacks is no such wait:
// it reads as its class's defaults.
TEST_F(HostilePackets, PacketsThatWaitForWhatNeverComesAreDroppedAndTheStreamGoesOn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // The client clock runs on with the ticks, 40 ms a tick: the count of
    // ticks is the bound that decides.
    int64_t now = 1000000;
    Packets().clockMs = [&now] { return now += 20; };
    // Named quick chat: no display name, "x", ids 1 and 2, rank 0, phrase 65534.
    const std::vector<uint8_t> quickChat = {0, 'x', 0, 0x00, 0x01, 0x00, 0x00, 0x02, 0, 0xFF, 0xFE};
    ASSERT_TRUE(session_->SendPacket(80, quickChat));
    ASSERT_TRUE(
        session_->SendPacket(8, ::gameserver::PlayerPublicChat(2000, 0, 0, ::gameserver::CodedChat("hi"))));
    // The camera to tile (250, 250) of the scene, height 0: no square there.
    ASSERT_TRUE(session_->SendPacket(5, {0x00, 0x80, 0x86, 0x80, 0x00, 0x06}));
    SendTileText("after the waits");
    ASSERT_TRUE(RunUntil([&] { return Packets().packetWaiting; })) << "nothing waited";
    ASSERT_TRUE(RunUntil([&] { return HasTileText("after the waits"); })) << LogText();
    // Nothing any of them needs was asked for: each goes once the world's own
    // loads are over, after the bound's 251 calls with nothing on its way.
    const std::string text = LogText();
    // A phrase the archive does not have is read with its class's defaults,
    // so the quick chat waits for nothing.
    for (const char* kind : {"8 \\(PlayerPublicChat\\)", "5 \\(CameraMoveTo\\)"}) {
        const std::regex line(std::string("Server packet ") + kind +
                              " still waits for what it needs after [0-9]+ ticks, the last " +
                              std::to_string(PacketHandlerOwner::kRetryLimit + 1) +
                              " with nothing on its way; the packet is dropped");
        EXPECT_EQ(std::distance(std::sregex_iterator(text.begin(), text.end(), line), std::sregex_iterator()),
                  1)
            << kind << "\n"
            << text;
    }
    EXPECT_FALSE(Packets().packetWaiting);
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

// A server that floods one refusal gets its first line and then a line a
// second at most with the count of the rest: 3,000 tile texts past the
// bound of 1,024 write a handful of lines, and their counts add up to 3,000.
TEST_F(HostilePackets, AFloodOfRefusalsWritesALineASecondAndLosesNoCount) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    const CameraSystem& camera = app->world.camera;
    const ::gameserver::Zone zone{camera.sceneBaseX, camera.sceneBaseZ, 0, camera.sceneBaseX + 16,
                                  camera.sceneBaseZ + 16};
    const std::vector<uint8_t> text = ::gameserver::TileTextFields(1, 1, 60000, 10, 0xFFFFFF, "flood");
    constexpr int kRefused = 3000;
    // The zone base, the texts, each handled whether shown or refused.
    const uint64_t handled = Packets().packetsHandled + 1 + kMaxTileTexts + kRefused;
    const auto began = std::chrono::steady_clock::now();
    ASSERT_TRUE(session_->SendPacket(::gameserver::kSetZoneBaseOpcode, ::gameserver::SetZoneBase(zone)));
    for (size_t i = 0; i < kMaxTileTexts + kRefused; ++i)
        ASSERT_TRUE(session_->SendPacket(::gameserver::kTileTextOpcode, text));
    ASSERT_TRUE(RunUntil([&] { return Packets().packetsHandled >= handled; })) << LogText();
    EXPECT_EQ(app->world.tileTexts.size(), kMaxTileTexts);
    // A second past the last refusal, for the line of the flood's last count.
    const auto flooded = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(
        [&] { return std::chrono::steady_clock::now() - flooded > std::chrono::milliseconds(1100); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const std::string refusal = "Tile text: 1024 texts are shown already; the text is refused";
    const std::regex counted("\\(([0-9]+) more like it since the last such line\\)|([0-9]+) more like \"" +
                             refusal + "\" since that line");
    int lines = 0;
    long total = 0;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);) {
        if (line.find(refusal) == std::string::npos) continue;
        ++lines;
        std::smatch m;
        total += 1;  // the refusal the line says, or none for a count's own line
        if (std::regex_search(line, m, counted)) {
            if (m[1].matched) total += std::stol(m[1]);
            if (m[2].matched) total += std::stol(m[2]) - 1;
        }
    }
    EXPECT_EQ(total, kRefused) << LogText();
    EXPECT_LE(lines, static_cast<int>(seconds) + 2) << "over " << seconds << " s\n" << LogText();
}

// A server that sends new containers past the 512 the client keeps gets a
// line and then a count a second: 5,000 refused containers write a handful
// of lines whose counts add up to 5,000, and the store keeps 512.
TEST_F(HostilePackets, AFloodOfContainersPastTheBoundWritesALineASecond) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(app->world.playerState);
    const ItemContainerStore& store = app->world.playerState->containers;
    const int32_t room = static_cast<int32_t>(ItemContainerStore::kMaxContainers - store.Size());
    constexpr int32_t kRefused = 5000;
    const uint64_t handled = Packets().packetsHandled + static_cast<uint64_t>(room + kRefused);
    const auto began = std::chrono::steady_clock::now();
    // Ids the default data does not use, each a container of its own.
    for (int32_t i = 0; i < room + kRefused; ++i)
        ASSERT_TRUE(session_->SendPacket(::gameserver::kItemContainerFull,
                                         ::gameserver::ItemContainerFull(20000 + i, 0, false, {{0, 1, 1, {}}})));
    ASSERT_TRUE(RunUntil([&] { return Packets().packetsHandled >= handled; })) << LogText();
    EXPECT_EQ(store.Size(), ItemContainerStore::kMaxContainers);
    const auto flooded = std::chrono::steady_clock::now();
    ASSERT_TRUE(RunUntil(
        [&] { return std::chrono::steady_clock::now() - flooded > std::chrono::milliseconds(1100); }));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

    const std::regex refusal("Server packet 6 \\(ItemContainerFull\\): container [0-9]+ would pass the 512 the "
                             "client keeps; refused");
    const std::regex counted("\\(([0-9]+) more like it since the last such line\\)|([0-9]+) more like \"");
    int lines = 0;
    long total = 0;
    std::istringstream in(LogText());
    for (std::string line; std::getline(in, line);) {
        if (!std::regex_search(line, refusal)) continue;
        ++lines;
        std::smatch m;
        total += 1;
        if (std::regex_search(line, m, counted)) {
            if (m[1].matched) total += std::stol(m[1]);
            if (m[2].matched) total += std::stol(m[2]) - 1;
        }
    }
    EXPECT_EQ(total, kRefused) << LogText();
    EXPECT_LE(lines, static_cast<int>(seconds) + 2) << "over " << seconds << " s\n" << LogText();
}

// Packet 81 puts the camera in mode 6, then one 64-byte camera setup gives
// its position a path whose anchors lie 3,800,000,000 units apart: refused as
// read. One inside the world, but as long as the world is wide, flies with a
// bounded table.
TEST_F(HostilePackets, ACameraPathOffTheWorldIsRefusedAndALongOneKeepsABoundedTable) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ASSERT_TRUE(session_->SendPacket(81, {1}));
    auto setup = [](float far) {
        // Enabled, a position kind follows (2: a path set of mode 1) and its data.
        std::vector<uint8_t> p = {0x01 | 0x08 | 0x20, 2, 1, 2};
        for (const float x : {0.0f, far}) {
            for (int i = 0; i < 2; ++i) {
                PutFloat(p, x);
                PutFloat(p, 0);
                PutFloat(p, 0);
            }
            PutFloat(p, 0);
        }
        PutFloat(p, 0);  // the path's delay
        return p;
    };
    ASSERT_EQ(setup(1.9e9f).size(), 64u);
    ASSERT_TRUE(session_->SendPacket(152, setup(1.9e9f)));
    SendTileText("after the far path");
    ASSERT_TRUE(RunUntil([&] { return HasTileText("after the far path"); })) << LogText();
    EXPECT_EQ(CountOf(LogText(), "Server packet 152 (CameraSetup) is malformed"), 1u) << LogText();

    ASSERT_TRUE(session_->SendPacket(152, setup(8.0e6f)));
    Camera& camera = app->world.camera.camera;
    const auto controller = [&] { return dynamic_cast<PathSetPositionController*>(camera.position.get()); };
    ASSERT_TRUE(RunUntil([&] {
        return controller() && controller()->set.HasPaths() &&
               controller()->set.paths[0].segments[0].length >= 0;
    })) << LogText();
    const PathSegment& segment = controller()->set.paths[0].segments[0];
    EXPECT_EQ(segment.table.size(), static_cast<size_t>(PathSegment::kMaxTableEntries));
    EXPECT_NEAR(segment.length, 8.0e6, 1.0);
    for (int i = 0; i < 10; ++i) StepFrame();
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

// Post mode 7 in the world settings names no operator: the world state keeps
// it as sent, and the HDR composite is still built, with an operator it has,
// and draws the view.
TEST_F(HostilePackets, APostModeThatNamesNoOperatorLeavesTheViewDrawn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    // Bit 21 of the flags (post mode, group 6), the mode, the duration 0.
    const std::vector<uint8_t> settings = {0, 0, 0, 0, 0, 0x20, 0, 0, 0, 0, 0, 7, 0, 0};
    ASSERT_EQ(settings.size(), 14u);
    ASSERT_TRUE(session_->SendPacket(1, settings));
    SendTileText("after the settings");
    ASSERT_TRUE(RunUntil([&] { return HasTileText("after the settings"); })) << LogText();
    for (int i = 0; i < 20; ++i) StepFrame();
    const std::string text = LogText();
    const EnvironmentOverride* kept = app->world.worldState->environmentOverride.get();
    ASSERT_NE(kept, nullptr) << text;
    EXPECT_TRUE(kept->present[21]);
    EXPECT_EQ(kept->ints[21], 7) << "the mode as sent";
    EXPECT_EQ(CountOf(text, "No tone mapping operator specified"), 0u) << text;
    PostProcessChain& chain = app->render.renderer->postChain;
    const auto* hdr = static_cast<const HdrEffect*>(chain.FindEffect(kPostEffectHdr));
    ASSERT_NE(hdr, nullptr);
    EXPECT_GE(hdr->settings.toneMapOperator, 0);
    EXPECT_LE(hdr->settings.toneMapOperator, 4);
    // The world is drawn: most of the view is not black.
    const test::Rgba8Image shot = test::ReadWindow(kWidth, kHeight);
    int64_t lit = 0;
    for (size_t i = 0; i + 3 < shot.pixels.size(); i += 4)
        if (shot.pixels[i] > 8 || shot.pixels[i + 1] > 8 || shot.pixels[i + 2] > 8) ++lit;
    EXPECT_GT(lit, int64_t{kWidth} * kHeight / 2) << "the game view is black";
}

// Packet 117's lines run only what the console marks as the server's: not
// the cache wipe, not a direct login with the server's password; a command
// that only shows something still runs.
TEST_F(HostilePackets, TheServersConsoleLinesRunOnlyTheCommandsMarkedAsItsOwn) {
    ASSERT_NO_FATAL_FAILURE(EnterWorld());
    ClientConsole& console = *app->console.console;
    ASSERT_NE(console.FindCommand("deletekx9caches"), nullptr) << "the client set is in place";
    // Thirteen commands that show or print and reach nothing else, and no other.
    std::vector<std::string> marked;
    for (const ConsoleCommand& c : console.commands)
        if (c.fromServer) marked.push_back(c.name);
    std::sort(marked.begin(), marked.end());
    EXPECT_EQ(marked,
              (std::vector<std::string>{"cls", "commands", "disablesnow", "displayfps", "displayfpsfull",
                                        "displayfpssmall", "enablesnow", "getcamerapos", "getclientvarp",
                                        "getclientvarpbit", "help", "renderer", "toggleoverlays"}));
    console.AddLine("a line cls takes away", console_kind::kPlain);
    auto line = [](const std::string& text) {
        std::vector<uint8_t> p(text.begin(), text.end());
        p.push_back(0);
        return p;
    };
    ASSERT_TRUE(session_->SendPacket(117, line("deletekx9caches")));
    ASSERT_TRUE(session_->SendPacket(117, line("directlogin rover hunter2")));
    ASSERT_TRUE(session_->SendPacket(117, line("cls")));
    SendTileText("after the lines");
    ASSERT_TRUE(RunUntil([&] { return HasTileText("after the lines"); })) << LogText();
    for (int i = 0; i < 10; ++i) StepFrame();
    const std::string text = LogText();
    EXPECT_EQ(CountOf(text, "the server may not run \"deletekx9caches\"; refused"), 1u) << text;
    EXPECT_EQ(CountOf(text, "the server may not run \"directlogin\"; refused"), 1u) << text;
    EXPECT_EQ(CountOf(text, "hunter2"), 0u) << "the password is not kept in the log";
    EXPECT_TRUE(console.lines.empty()) << "cls ran";
    EXPECT_FALSE(app->connection.loginFlow->Busy()) << "no login started";
    EXPECT_EQ(app->GetState(), client_state::kInGame);
}

}  // namespace
}  // namespace kel
