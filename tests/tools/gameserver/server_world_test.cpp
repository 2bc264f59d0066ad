// The loopback server's world: what its cycles send, stepped by hand, and
// the link that steps it for a session over a real socket on 127.0.0.1.
#include "gameserver/server_world.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "gameserver/chat_packets.h"
#include "gameserver/game_server.h"
#include "gameserver/isaac_stream.h"
#include "gameserver/server_packet_sizes.h"
#include "gameserver/social_host.h"
#include "gameserver/social_packets.h"
#include "tools/gameserver/out_packets.h"

namespace gameserver {
namespace {

using Bytes = std::vector<uint8_t>;

TEST(ServerWorld, FirstCycleShowsEveryone) {
    ServerWorld world;
    const std::vector<OutPacket> first = world.Step();
    ASSERT_EQ(Opcodes(first),
              (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kServerCycleEndOpcode}));
    // The local player in the middle of square (50, 50) with its look, and nothing else moving in view.
    EXPECT_EQ(world.Local().at, (PathTile{3232, 3232}));
    EXPECT_EQ(first[0].payload[0], 0xC0);
    // The second player enters on the path east of the lake.
    EXPECT_EQ(world.Second().at, (PathTile{3236, 3222}));
    // Four NPCs added next to the player, each with the animation set block.
    const Bytes& npc = first[1].payload;
    EXPECT_EQ(npc[0], 0x00);  // none kept
    for (const WorldNpc& n : world.Npcs()) EXPECT_TRUE(n.shown) << n.index;
    const Bytes animationSetBlock = {0x00, 0x00, 0x02, 0x08, 0x03, 0x00};
    EXPECT_EQ(Bytes(npc.end() - 24, npc.end()), [&] {
        Bytes all;
        for (int i = 0; i < 4; ++i) all.insert(all.end(), animationSetBlock.begin(), animationSetBlock.end());
        return all;
    }());
}

TEST(ServerWorld, TheSameSeedWalksTheSameWorld) {
    ServerWorld a, b;
    WorldOptions other;
    other.seed = 7;
    ServerWorld c(other);
    bool differs = false;
    for (int cycle = 0; cycle < 30; ++cycle) {
        const auto pa = a.Step(), pb = b.Step(), pc = c.Step();
        ASSERT_EQ(pa.size(), pb.size());
        for (size_t i = 0; i < pa.size(); ++i) EXPECT_EQ(pa[i].payload, pb[i].payload) << "cycle " << cycle;
        if (pa[1].payload != pc[1].payload) differs = true;
    }
    EXPECT_TRUE(differs) << "another seed should wander otherwise";
    // The wanderers stay within two tiles of home.
    for (const WorldNpc& n : a.Npcs()) {
        EXPECT_LE(std::abs(n.at.x - n.home.x), 2) << n.index;
        EXPECT_LE(std::abs(n.at.z - n.home.z), 2) << n.index;
    }
    // 29 steps along the path: 20 north, then back 9.
    EXPECT_EQ(a.Second().at, (PathTile{3236, 3233}));
}

bool Contains(const Bytes& haystack, const Bytes& needle) {
    return std::search(haystack.begin(), haystack.end(), needle.begin(), needle.end()) != haystack.end();
}

TEST(ServerWorld, TheWavingWalkerPacesItsRouteAndWavesFromItsSecondCycle) {
    WorldOptions options;
    options.wavingWalker = true;
    ServerWorld waving(options);
    ServerWorld plain;
    NpcBlock wave;
    wave.animation = AnimationField{{kWaveSequence, kWaveSequence, kWaveSequence, kWaveSequence}, 0};
    const Bytes waveBlock = wave.Encode();
    std::vector<int32_t> zs;
    for (int cycle = 0; cycle < 20; ++cycle) {
        const auto packets = waving.Step();
        (void)plain.Step();
        EXPECT_EQ(Contains(packets[1].payload, waveBlock), cycle == 1)
            << "cycle " << cycle << ": the wave goes once, when the client has the NPC set up";
        const WorldNpc& walker = waving.Npcs().back();
        ASSERT_EQ(walker.index, kWavingWalkerIndex);
        EXPECT_EQ(walker.at.x, 3234) << "cycle " << cycle;
        zs.push_back(walker.at.z);
    }
    // Added at the route's south end, then a tile a cycle north to its
    // other end and back.
    const std::vector<int32_t> expected{3228, 3229, 3230, 3231, 3232, 3233, 3234, 3235, 3236, 3235,
                                        3234, 3233, 3232, 3231, 3230, 3229, 3228, 3229, 3230, 3231};
    EXPECT_EQ(zs, expected);
    // The wanderers take the same steps with the walker as without.
    ASSERT_EQ(waving.Npcs().size(), plain.Npcs().size() + 1);
    for (size_t i = 0; i < plain.Npcs().size(); ++i) EXPECT_EQ(waving.Npcs()[i].at, plain.Npcs()[i].at) << i;
}

int32_t Distance(PathTile a, PathTile b) {
    return std::max(std::abs(a.x - b.x), std::abs(a.z - b.z));
}

const WorldNpc& NpcOf(const ServerWorld& world, int32_t index) {
    for (const WorldNpc& npc : world.Npcs())
        if (npc.index == index) return npc;
    throw std::logic_error("no NPC " + std::to_string(index));
}

TEST(ServerWorld, AHeldWandererOrSecondPlayerStandsUntilLetGo) {
    WorldOptions options;
    options.wavingWalker = true;
    ServerWorld world(options);
    world.Step();
    ASSERT_TRUE(world.HoldNpc(12, true));
    ASSERT_TRUE(world.HoldPlayer(kSecondPlayerIndex, true));
    // The walker keeps to its route, and there is no one else to hold.
    EXPECT_FALSE(world.HoldNpc(kWavingWalkerIndex, true));
    EXPECT_FALSE(world.HoldNpc(99, true));
    EXPECT_FALSE(world.HoldPlayer(kTestAccountPlayerIndex, true));
    EXPECT_FALSE(world.HoldPlayer(3, true));
    const PathTile npcAt = NpcOf(world, 12).at, secondAt = world.Second().at;
    const PathTile otherAt = NpcOf(world, 10).at;
    bool othersMoved = false;
    for (int cycle = 0; cycle < 20; ++cycle) {
        world.Step();
        EXPECT_EQ(NpcOf(world, 12).at, npcAt) << "cycle " << cycle;
        EXPECT_EQ(world.Second().at, secondAt) << "cycle " << cycle;
        othersMoved = othersMoved || !(NpcOf(world, 10).at == otherAt);
    }
    EXPECT_TRUE(othersMoved) << "only the held ones stand";

    ASSERT_TRUE(world.HoldNpc(12, false));
    ASSERT_TRUE(world.HoldPlayer(kSecondPlayerIndex, false));
    world.Step();
    EXPECT_EQ(Distance(world.Second().at, secondAt), 1) << "a tile a cycle along the path again";
    bool moved = false;
    for (int cycle = 0; cycle < 20 && !moved; ++cycle) {
        world.Step();
        moved = !(NpcOf(world, 12).at == npcAt);
    }
    EXPECT_TRUE(moved) << "NPC 12 wanders again";
}

TEST(ServerWorld, TheLocalPlayerWalksARouteAndItsMarkerGoes) {
    ServerWorld world;
    world.Step();
    const std::vector<OutPacket> route = world.WalkLocalPlayer({{3234, 3232}});
    ASSERT_EQ(route.size(), 1u);
    EXPECT_EQ(route[0].opcode, kTilePathOpcode);
    EXPECT_EQ(route[0].payload,
              (Bytes{0x00, 0x00, 0x08, 0x43, 0x0C, 0xA0, 0x0C, 0xA0, 0x00, 0x00, 0x01, 0x00, 0x02, 0x00}));

    // First step: a near jump east at walking speed, which sets the speed for the walk records after it.
    std::vector<OutPacket> step = world.Step();
    ASSERT_EQ(Opcodes(step),
              (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kServerCycleEndOpcode}));
    // pass 1: 1, u 0, jump 11, near 0, speed 010, level 00, dx 00001, dz 00000
    EXPECT_EQ((Bytes(step[0].payload.begin(), step[0].payload.begin() + 3)), (Bytes{0xB2, 0x02, 0x00}));
    EXPECT_EQ(world.Local().at, (PathTile{3233, 3232}));
    // Second step: a walk record, code 4 (east); the route is done and its marker cleared.
    step = world.Step();
    ASSERT_EQ(Opcodes(step), (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kTilePathOpcode,
                                                   kServerCycleEndOpcode}));
    EXPECT_EQ(step[0].payload[0], 0x98);  // 1 0 01 100 0
    EXPECT_EQ(step[2].payload, TilePathClearPayload(0));
    EXPECT_EQ(world.Local().at, (PathTile{3234, 3232}));
    EXPECT_EQ(Opcodes(world.Step()),
              (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kServerCycleEndOpcode}));
}

// A walk whose mark cannot reach its far tiles is refused whole: the route
// walked so far and the walks after it are as they would be without it.
TEST(ServerWorld, AWalkBeyondTheMarksReachChangesNoRoute) {
    ServerWorld world;
    world.Step();
    ASSERT_FALSE(world.WalkLocalPlayer({{3234, 3232}}).empty());
    EXPECT_THROW(world.WalkLocalPlayer({{3, 0}, {3, 3}}), std::logic_error);
    const std::vector<OutPacket> next = world.WalkLocalPlayer({{3234, 3234}});
    ServerWorld plain;
    plain.Step();
    plain.WalkLocalPlayer({{3234, 3232}});
    ASSERT_EQ(next.size(), 1u);
    EXPECT_EQ(next[0].payload, plain.WalkLocalPlayer({{3234, 3234}})[0].payload);
    for (int i = 0; i < 5; ++i) world.Step();
    EXPECT_EQ(world.Local().at, (PathTile{3234, 3234}));
}

// A turn asked between cycles goes out with the next cycle only: the local
// player's facing block, an NPC's face point.
TEST(ServerWorld, FacingRequestsGoWithTheNextCycleOnly) {
    ServerWorld world;
    EXPECT_FALSE(world.FaceNpc(10, {3240, 3225})) << "not shown yet";
    world.Step();
    world.FaceLocalPlayer(8192);
    ASSERT_TRUE(world.FaceNpc(10, {3240, 3225}));
    EXPECT_FALSE(world.FaceNpc(99, {3240, 3225}));
    const std::vector<OutPacket> turned = world.Step();
    const std::vector<OutPacket> after = world.Step();
    ASSERT_EQ(turned.size(), 3u);
    PlayerBlock facing;
    facing.facing = 8192;
    const Bytes playerBlock = facing.Encode();
    const Bytes& players = turned[0].payload;
    ASSERT_GE(players.size(), playerBlock.size());
    EXPECT_EQ(Bytes(players.end() - static_cast<std::ptrdiff_t>(playerBlock.size()), players.end()),
              playerBlock);
    NpcBlock face;
    face.facePoint = std::make_pair(3240, 3225);
    const Bytes npcBlock = face.Encode();
    const Bytes& npcs = turned[1].payload;
    ASSERT_GE(npcs.size(), npcBlock.size());
    EXPECT_EQ(Bytes(npcs.end() - static_cast<std::ptrdiff_t>(npcBlock.size()), npcs.end()), npcBlock);
    // None the cycle after.
    auto endsWith = [](const Bytes& all, const Bytes& tail) {
        return all.size() >= tail.size() &&
               std::equal(tail.begin(), tail.end(), all.end() - static_cast<std::ptrdiff_t>(tail.size()));
    };
    EXPECT_FALSE(endsWith(after[0].payload, playerBlock));
    EXPECT_FALSE(endsWith(after[1].payload, npcBlock));
}

// Whether a cycle's player update carries a block text (a block's strings
// go out as their bytes and a zero).
bool Carries(const OutPacket& update, const std::string& text) {
    const Bytes needle(text.c_str(), text.c_str() + text.size() + 1);
    return std::search(update.payload.begin(), update.payload.end(), needle.begin(), needle.end()) !=
           update.payload.end();
}

TEST(ServerWorld, TheLocalPlayersChatShowsOverItsHeadAndEverySecondLineIsAnswered) {
    ServerWorld world;
    world.Step();
    world.HearLocalChat("Hi <3");
    std::vector<OutPacket> shown = world.Step();
    ASSERT_EQ(Opcodes(shown),
              (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kServerCycleEndOpcode}));
    EXPECT_TRUE(Carries(shown[0], "Hi <lt>3")) << "shown escaped, as the client draws markup";
    // The answer: a public chat packet of the second player after the update.
    std::vector<OutPacket> answered = world.Step();
    ASSERT_EQ(Opcodes(answered), (std::vector<int32_t>{kPlayerUpdateOpcode, kPlayerPublicChat,
                                                       kNpcUpdateOpcode, kServerCycleEndOpcode}));
    EXPECT_EQ(answered[1].payload,
              PlayerPublicChat(kSecondPlayerIndex, 0, 0, CodedChat("Hello! A fine day by the lake.")));
    EXPECT_FALSE(Carries(answered[0], "Hi <lt>3")) << "shown once";
    // The second line goes unanswered.
    world.HearLocalChat("Anyone?");
    EXPECT_TRUE(Carries(world.Step()[0], "Anyone?"));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(world.Step().size(), 3u) << "no answer, cycle " << i;
    // The third is answered in the second player's own block.
    world.HearLocalChat("The farm?");
    EXPECT_TRUE(Carries(world.Step()[0], "The farm?"));
    answered = world.Step();
    ASSERT_EQ(Opcodes(answered),
              (std::vector<int32_t>{kPlayerUpdateOpcode, kNpcUpdateOpcode, kServerCycleEndOpcode}));
    EXPECT_TRUE(Carries(answered[0], "Mind the fence by the farm."));
}

TEST(WorldLink, PublicChatOfTheClientIsHeardAndGroupChatIsNot) {
    WorldLink link(nullptr, WorldOptions{}, 0);
    auto said = [](uint8_t colour, const std::string& text) {
        Bytes p{colour, 0};
        const Payload coded = CodedChat(text);
        p.insert(p.end(), coded.begin(), coded.end());
        return p;
    };
    link.OnClientPacket(kClientPublicChat, said(SocialHost::kGroupChatColour, "crew only"));
    link.OnClientPacket(kClientPublicChat, said(0, ""));
    Bytes cut = said(0, "cut short");
    cut.resize(cut.size() - 2);
    link.OnClientPacket(kClientPublicChat, cut);
    link.OnClientPacket(kClientPublicChat, said(0, "aloud"));
    link.With([](ServerWorld& w) {
        const std::vector<OutPacket> out = w.Step();
        EXPECT_TRUE(Carries(out[0], "aloud"));
        EXPECT_FALSE(Carries(out[0], "crew only"));
        return 0;
    });
}

TEST(ServerWorld, GroundItemsNameTheirZoneFirst) {
    ServerWorld world;
    EXPECT_EQ(world.SceneBase(), (PathTile{3104, 3104}));
    const std::vector<OutPacket> add = world.GroundItem({3235, 3237}, 1, 2, true);
    ASSERT_EQ(Opcodes(add), (std::vector<int32_t>{kSetZoneBaseOpcode, kGroundItemAddOpcode}));
    EXPECT_EQ(add[0].payload, (Bytes{0x90, 0x80, 0x70}));
    EXPECT_EQ(add[1].payload, GroundItemAddPayload(3, 5, 1, 2));
}

// A client of the world link: sends its seed, then reads whole packets,
// taking each opcode off the server's cipher (the seed + 50).
class WorldClient {
public:
    explicit WorldClient(uint16_t port) : seed_{11, 22, 33, 44}, plus50_{61, 72, 83, 94}, in_(plus50_) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval t{10, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        uint8_t bytes[16];
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<uint8_t>(seed_[i] >> (24 - 8 * k));
        if (connected_) connected_ = ::send(fd_, bytes, 16, 0) == 16;
    }
    ~WorldClient() { ::close(fd_); }
    bool Connected() const { return connected_; }
    // The next packet, framed by its size class, or opcode -1 on a time-out.
    OutPacket Read() {
        OutPacket p;
        uint8_t b = 0;
        if (!Take(&b, 1)) return {-1, {}};
        int32_t opcode = static_cast<uint8_t>(b - in_.Next());
        if (opcode >= 128) {
            if (!Take(&b, 1)) return {-1, {}};
            opcode = (opcode - 128) << 8 | static_cast<uint8_t>(b - in_.Next());
        }
        int32_t length = kServerPacketSizes[opcode];
        uint8_t size[2];
        if (length == -1) {
            if (!Take(size, 1)) return {-1, {}};
            length = size[0];
        } else if (length == -2) {
            if (!Take(size, 2)) return {-1, {}};
            length = size[0] << 8 | size[1];
        }
        p.opcode = opcode;
        p.payload.resize(static_cast<size_t>(length));
        if (!p.payload.empty() && !Take(p.payload.data(), p.payload.size())) return {-1, {}};
        return p;
    }

private:
    bool Take(uint8_t* out, size_t n) {
        while (n > 0) {
            const ssize_t r = ::recv(fd_, out, n, 0);
            if (r <= 0) return false;
            out += r;
            n -= static_cast<size_t>(r);
        }
        return true;
    }
    uint32_t seed_[4];
    uint32_t plus50_[4];
    IsaacStream in_;
    int fd_ = -1;
    bool connected_ = false;
};

TEST(WorldLink, CyclesGoOutInOrderOverTheLink) {
    WorldHost worlds(WorldOptions{}, 0);
    GameServerOptions options;
    options.afterGameLogin = [&worlds](GameSession& session) { worlds.Start(session.shared_from_this()); };
    GameServer server(options);
    ASSERT_TRUE(server.Start());
    WorldClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    ASSERT_NE(server.WaitForSession(1, 5000), nullptr);
    std::shared_ptr<WorldLink> link;
    for (int i = 0; i < 500 && !(link = worlds.Latest()); ++i) usleep(10000);
    ASSERT_NE(link, nullptr);

    // Cycles only when told: the player options go first, then the first
    // cycle's three packets.
    ServerWorld expected;
    ASSERT_TRUE(link->Cycle());
    ASSERT_TRUE(link->WalkLocalPlayer({{3233, 3232}}));
    ASSERT_TRUE(link->Cycle());
    std::vector<OutPacket> want = PlayerOptionPackets();
    for (const OutPacket& p : expected.Step()) want.push_back(p);
    for (const OutPacket& p : expected.WalkLocalPlayer({{3233, 3232}})) want.push_back(p);
    for (const OutPacket& p : expected.Step()) want.push_back(p);
    for (const OutPacket& w : want) {
        const OutPacket got = client.Read();
        EXPECT_EQ(got.opcode, w.opcode);
        EXPECT_EQ(got.payload, w.payload) << "opcode " << w.opcode;
    }
    EXPECT_EQ(link->With([](ServerWorld& w) { return w.Cycles(); }), 2u);
    worlds.StopAll();
    server.Stop();
}

TEST(WorldLink, StepsByItselfEveryCycle) {
    // A short cycle keeps the test quick; the order is all that counts.
    WorldHost worlds(WorldOptions{}, 20);
    GameServerOptions options;
    options.afterGameLogin = [&worlds](GameSession& session) { worlds.Start(session.shared_from_this()); };
    GameServer server(options);
    ASSERT_TRUE(server.Start());
    WorldClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    for (size_t i = 0; i < PlayerOptionPackets().size(); ++i)
        EXPECT_EQ(client.Read().opcode, kSetPlayerOption);
    for (int cycle = 0; cycle < 3; ++cycle) {
        EXPECT_EQ(client.Read().opcode, kPlayerUpdateOpcode) << cycle;
        EXPECT_EQ(client.Read().opcode, kNpcUpdateOpcode) << cycle;
        EXPECT_EQ(client.Read().opcode, kServerCycleEndOpcode) << cycle;
    }
    worlds.StopAll();
    server.Stop();
}

}  // namespace
}  // namespace gameserver

namespace gameserver {
namespace {

TEST(UpdateSeeds, EveryTargetGetsItsFiles) {
    char tmpl[] = "/tmp/peer-seeds-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    // Twelve world cycles of each update, a packet of every block kind each, four looks.
    EXPECT_EQ(WriteUpdateSeeds(dir), 12u * 2 + 2 + 4);
    for (const char* target : {"player_update", "npc_update", "appearance_block"})
        EXPECT_TRUE(std::filesystem::is_directory(dir + "/" + target)) << target;
    std::ifstream first(dir + "/player_update/world-1", std::ios::binary);
    EXPECT_EQ(first.get(), 0xC0);
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace gameserver

namespace gameserver {
namespace {

TEST(WorldLink, RequestLinesSendTheirPackets) {
    WorldHost worlds(WorldOptions{}, 0);
    GameServerOptions options;
    options.afterGameLogin = [&worlds](GameSession& session) { worlds.Start(session.shared_from_this()); };
    GameServer server(options);
    ASSERT_TRUE(server.Start());
    WorldClient client(server.Port());
    ASSERT_TRUE(client.Connected());
    std::shared_ptr<WorldLink> link;
    for (int i = 0; i < 500 && !(link = worlds.Latest()); ++i) usleep(10000);
    ASSERT_NE(link, nullptr);

    SpotEffectRequest spot;
    spot.target = {EffectTarget::kNpc, 10};
    spot.effectId = 3;
    spot.slot = 1;
    MarkerRequest marker;
    marker.slot = 2;
    marker.kind = 10;
    marker.entityIndex = 2;
    const std::pair<const char*, std::vector<OutPacket>> lines[] = {
        {"spot npc 10 3 1", {{kSpotEffectOpcode, SpotEffectPayload(spot)}}},
        {"marker 2 player 2", {{kSetMarkerOpcode, MarkerPayload(marker)}}},
        {"item 3235 3237 1 2", ServerWorld().GroundItem({3235, 3237}, 1, 2, true)},
        {"walk 3233 3232", ServerWorld().WalkLocalPlayer({{3233, 3232}})},
        {"say Nice weather, isn't it?", ServerWorld().SecondSays("Nice weather, isn't it?")},
        {"message Lovely money!", {{kGameMessage, GameMessage(0, 0, "", "", "Lovely money!")}}},
    };
    for (const auto& [line, packets] : lines) {
        ASSERT_TRUE(RunWorldCommand(*link, line)) << line;
        for (const OutPacket& want : packets) {
            const OutPacket got = client.Read();
            EXPECT_EQ(got.opcode, want.opcode) << line;
            EXPECT_EQ(got.payload, want.payload) << line;
        }
    }
    // Lines that do not read, and values no packet can carry, send nothing.
    for (const char* bad : {"spot somewhere 1 2", "frobnicate 1 2 3", "marker 9 tile 1 1", "walk", "item 1 2",
                            "say", "message", "hold npc", "hold tree 12", "hold npc 99", "unhold player 1"})
        EXPECT_FALSE(RunWorldCommand(*link, bad)) << bad;
    // Holding sends nothing: the world's next cycles leave them standing.
    auto held = [&] {
        return link->With([](ServerWorld& w) { return std::make_pair(NpcOf(w, 12).held, w.SecondHeld()); });
    };
    ASSERT_TRUE(RunWorldCommand(*link, "hold npc 12"));
    ASSERT_TRUE(RunWorldCommand(*link, "hold player 2"));
    EXPECT_EQ(held(), std::make_pair(true, true));
    ASSERT_TRUE(RunWorldCommand(*link, "unhold npc 12"));
    ASSERT_TRUE(RunWorldCommand(*link, "unhold player 2"));
    EXPECT_EQ(held(), std::make_pair(false, false));
    worlds.StopAll();
    server.Stop();
}

}  // namespace
}  // namespace gameserver
