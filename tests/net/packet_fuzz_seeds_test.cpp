// The seed corpora of the packet fuzz targets, made by the loopback server's
// encoders: the committed seeds must be what the encoders write today
// (MYR_UPDATE_SEEDS=1 writes them again).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gameserver/chat_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/social_packets.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
using Bytes = std::vector<uint8_t>;

struct Seed {
    std::string target, name;
    Bytes bytes;
};

// [kind index][length, little-endian][payload], as the chat target reads packets.
void Packet(Bytes& out, uint8_t kindIndex, const gs::Payload& payload) {
    out.push_back(kindIndex);
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

std::vector<Seed> ChatSeeds() {
    std::vector<Seed> seeds;
    const gs::Payload hello = gs::CodedChat("Hello there, traveller!");
    {
        Bytes b = {0};
        b.insert(b.end(), hello.begin(), hello.end());
        seeds.push_back({"chat_codec", "text_default_table", b});
    }
    {
        // Odd first byte: a table of four lengths (a 1, b 2, c 3, d 3) from the input.
        Bytes b = {1, 4, 1, 2, 3, 3, 0x04, 0x1B, 0x80};
        seeds.push_back({"chat_codec", "text_own_table", b});
    }
    {
        Bytes b = {0, 0};
        Packet(b, 0, gs::JoinedChannelChat("Ann", 0, 1, 3, 1, hello));
        Packet(b, 1, gs::SlotChannelChat(1, "Bob", 0, 2, 0, hello));
        Packet(b, 2, gs::SlotChannelNotice(1, 0, 3, hello));
        Packet(b, 3, gs::NamedChat("cat", "Cat", 0, 4, 1, hello));
        Packet(b, 4, gs::SourcedChat("dee", "", "Lobby", 0, 5, 0, hello));
        Packet(b, 5, gs::PlayerPublicChat(2, 0x0102, 0, gs::CodedChat("  hi  ")));
        Packet(b, 6, gs::PlainChatText("eve", hello));
        Packet(b, 7, gs::GameMessage(200, 7, "ann", "Ann", "Welcome"));
        Packet(b, 8, {0x00, 0x07});
        seeds.push_back({"chat_codec", "every_chat_kind", b});
    }
    {
        Bytes b;
        gs::Payload friends, ignores;
        gs::FriendRecord pal;
        pal.name = "pal";
        pal.world = 1;
        pal.worldText = "World 1";
        gs::AppendFriend(friends, pal);
        pal.name = "away";
        pal.world = 0;
        gs::AppendFriend(friends, pal);
        gs::AppendIgnore(ignores, 2, "Pest", "", "");
        Packet(b, 0, friends);
        Packet(b, 1, ignores);
        Packet(b, 2, gs::ChannelState("Lakeside talk", "Lakeside", 0, {{"tester", 1, 4, "W1"}, {"rover", 1, 0, "W1"}}));
        Packet(b, 3, gs::ChannelMemberUpdate({"amy", 1, 0, "W1"}));
        Packet(b, 3, gs::ChannelMemberUpdate({"amy", 1, -128, ""}));
        Packet(b, 4, gs::SetPlayerOption(true, "Follow", 2, -1));
        Packet(b, 2, {});
        seeds.push_back({"social_packets", "every_social_kind", b});
    }
    {
        Bytes b;
        Packet(b, 0, gs::ItemContainerFull(93, 0, true, {{0, 995, 65536, {{7, -3}}}, {0, -1, 0, {}}, {0, 1511, 1, {}}}));
        Packet(b, 1, gs::ItemContainerUpdate(93, 0, true, {{200, -1, 0, {}}, {3, 10, 2, {{1, 9}}}}));
        Packet(b, 1, gs::ItemContainerUpdate(94, 1, false, {{40, 4151, 1, {}}}));
        Packet(b, 2, gs::ItemContainerRemove(94, 1));
        seeds.push_back({"item_containers", "every_container_kind", b});
    }
    return seeds;
}

TEST(PacketFuzzSeeds, CommittedSeedsAreWhatTheServerEncodersWrite) {
    const bool update = std::getenv("MYR_UPDATE_SEEDS") && std::string(std::getenv("MYR_UPDATE_SEEDS")) == "1";
    for (const Seed& s : ChatSeeds()) {
        const std::filesystem::path path = std::filesystem::path(MYR_FUZZ_CORPUS_DIR) / s.target / s.name;
        if (update) {
            std::filesystem::create_directories(path.parent_path());
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()),
                                                       static_cast<std::streamsize>(s.bytes.size()));
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        ASSERT_TRUE(in) << path << " is missing; run with MYR_UPDATE_SEEDS=1";
        const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, s.bytes) << path;
    }
}

}  // namespace
}  // namespace kel
