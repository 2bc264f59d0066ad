// The seed corpora of the packet fuzz targets, made by the loopback server's
// encoders: the committed seeds must be what the encoders write today
// (MYR_UPDATE_SEEDS=1 writes them again).
#include <gtest/gtest.h>
#include "build_paths.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "gameserver/chat_packets.h"
#include "gameserver/component_packets.h"
#include "gameserver/container_packets.h"
#include "gameserver/effect_packets.h"
#include "gameserver/group_packets.h"
#include "gameserver/session_packets.h"
#include "gameserver/social_packets.h"
#include "gameserver/state_packets.h"
#include "gameserver/variable_packets.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
using Bytes = std::vector<uint8_t>;

// One corpus file: target is the directory, name the file name and bytes the entire content.
struct Seed {
    std::string target, name;
    Bytes bytes;
};

// [kind index][length, little-endian][payload], as the chat target reads packets.
void Packet(Bytes& out, uint8_t kindIndex, const gs::Payload& payload) {
    // The length takes two bytes, so a payload may hold at most 65535 bytes. One of 300 bytes gets
    // the length bytes 0x2C 0x01.
    out.push_back(kindIndex);
    out.push_back(static_cast<uint8_t>(payload.size()));
    out.push_back(static_cast<uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Builds the seeds of all the targets, not only the chat one. Each block fills its own buffer, and
// its Packet calls stand in the order the packets lie in the stream. The result is compared byte
// for byte with the committed files, so changing a value, an order or an encoder here means
// writing the seeds again.
std::vector<Seed> ChatSeeds() {
    std::vector<Seed> seeds;
    // Coded once and shared by the plain text seed and most of the chat messages below.
    const gs::Payload hello = gs::CodedChat("Hello there, traveller!");
    {
        // An even first byte leaves the default table in use; the coded text follows directly,
        // with no length before it.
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
        // Two bytes come before the first packet in this seed; the other packet seeds start with a
        // packet at once.
        Bytes b = {0, 0};
        Packet(b, 0, gs::JoinedChannelChat("Ann", 0, 1, 3, 1, hello));
        Packet(b, 1, gs::SlotChannelChat(1, "Bob", 0, 2, 0, hello));
        Packet(b, 2, gs::SlotChannelNotice(1, 0, 3, hello));
        Packet(b, 3, gs::NamedChat("cat", "Cat", 0, 4, 1, hello));
        Packet(b, 4, gs::SourcedChat("dee", "", "Lobby", 0, 5, 0, hello));
        // This message is coded separately because its text begins and ends with spaces, which the
        // shared one does not.
        Packet(b, 5, gs::PlayerPublicChat(2, 0x0102, 0, gs::CodedChat("  hi  ")));
        Packet(b, 6, gs::PlainChatText("eve", hello));
        Packet(b, 7, gs::GameMessage(200, 7, "ann", "Ann", "Welcome"));
        Packet(b, 8, {0x00, 0x07});
        seeds.push_back({"chat_codec", "every_chat_kind", b});
    }
    {
        Bytes b;
        // The append calls add to the same payload, so two friends go out in one packet of kind 0.
        gs::Payload friends, ignores;
        gs::FriendRecord pal;
        pal.name = "pal";
        pal.world = 1;
        pal.worldText = "World 1";
        gs::AppendFriend(friends, pal);
        // The record is reused with only name and world changed, so the second friend still holds
        // the world text of the first.
        pal.name = "away";
        pal.world = 0;
        gs::AppendFriend(friends, pal);
        gs::AppendIgnore(ignores, 2, "Pest", "", "");
        Packet(b, 0, friends);
        Packet(b, 1, ignores);
        Packet(b, 2, gs::ChannelState("Lakeside talk", "Lakeside", 0, {{"tester", 1, 4, "W1"}, {"rover", 1, 0, "W1"}}));
        // The member updated is not in the channel list sent just before. The second update gives
        // the same name the lowest value of a signed byte, -128.
        Packet(b, 3, gs::ChannelMemberUpdate({"amy", 1, 0, "W1"}));
        Packet(b, 3, gs::ChannelMemberUpdate({"amy", 1, -128, ""}));
        Packet(b, 4, gs::SetPlayerOption(true, "Follow", 2, -1));
        // Kind 2 again with a length of zero, placed after the channel was filled and updated.
        Packet(b, 2, {});
        seeds.push_back({"social_packets", "every_social_kind", b});
    }
    {
        Bytes b;
        // The second number of each item is 995, -1 and 1511, so an entry without an item stands
        // between two real ones. The count 65536 is the first that does not fit in 16 bits.
        Packet(b, 0, gs::ItemContainerFull(93, 0, true, {{0, 995, 65536, {{7, -3}}}, {0, -1, 0, {}}, {0, 1511, 1, {}}}));
        Packet(b, 1, gs::ItemContainerUpdate(93, 0, true, {{200, -1, 0, {}}, {3, 10, 2, {{1, 9}}}}));
        // Container 94 gets an update without a full list before it, unlike 93, and is then
        // removed.
        Packet(b, 1, gs::ItemContainerUpdate(94, 1, false, {{40, 4151, 1, {}}}));
        Packet(b, 2, gs::ItemContainerRemove(94, 1));
        seeds.push_back({"item_containers", "every_container_kind", b});
    }
    {
        Bytes b;
        gs::GroupSnapshotRecord g;
        g.name = "Lake crew";
        g.updateNumber = 3;
        gs::GroupMember ann;
        ann.name = "ann";
        ann.flags = 2;
        ann.experience = {250, 12};
        ann.vars = {{4, 9}};
        ann.rank = 2;
        // The same member is listed twice on purpose of the data below: the snapshot holds a
        // duplicate name, and the delta adds that name a third time.
        g.members = {ann, ann};
        g.names = {"north"};
        g.vars = {{8, 1}};
        Packet(b, 0, gs::GroupSnapshot(g));
        // The records are appended one after another to a single payload, and GroupDelta wraps
        // them as one packet further down.
        gs::Payload delta;
        gs::GroupMemberAdd(delta, &ann);
        // The encoder takes a pointer, and null gives the form of the record without a member.
        gs::GroupMemberAdd(delta, nullptr);
        gs::GroupIndexRecord(delta, 2, 1);
        // Needs a named string, since GroupNameAdd takes its address and a temporary has none to
        // give.
        const std::string east = "east";
        gs::GroupNameAdd(delta, &east);
        gs::GroupIndexRecord(delta, 4, 0);
        gs::GroupIndexValueRecord(delta, 5, 0, 9);
        // 300 does not fit in one byte, while the 9 in the record before it does.
        gs::GroupIndexValueRecord(delta, 6, 0, 300);
        gs::GroupIndexRecord(delta, 7, 0);
        gs::GroupIndexValueRecord(delta, 8, 0, 1);
        gs::GroupKindRecord(delta, 9);
        gs::GroupKindRecord(delta, 10);
        gs::GroupMemberUpdate(delta, 0, ann);
        gs::GroupSetVar(delta, 8, 5);
        gs::GroupSetVarBits(delta, 3, 7);
        gs::GroupIndexValueRecord(delta, 14, 0, 4);
        // The 3 is the update number that the snapshot above was given, so the delta follows on
        // from that snapshot.
        Packet(b, 1, gs::GroupDelta(3, delta));
        Packet(b, 2, gs::GroupMemberVars(0, true, {{1, 2}}));
        gs::RankedGroupRecord guild;
        guild.name = "Lakeside guild";
        guild.members = {{"ann", 125, 1, 2, true}, {"bob", 7, 0, 0, false}, {"cy", 127, 0, 0, false}};
        guild.names = {"x"};
        // The second field runs through 0 to 3, and only the entry with 2 fills in the text.
        guild.settings = {{4, 0, -5, ""}, {5, 1, 1, ""}, {6, 2, 0, "hi"}, {7, 3, 0, ""}};
        Packet(b, 3, gs::RankedGroupSnapshot(1, &guild));
        gs::Payload ranked;
        gs::RankedTextRecord(ranked, 1, "dee");
        gs::RankedSetRank(ranked, 1, 126);
        gs::RankedTextRecord(ranked, 3, "alias");
        gs::RankedSettings(ranked, true, 1, 2, 3, false);
        gs::RankedIndexRecord(ranked, 5, 0);
        gs::RankedIndexRecord(ranked, 6, 0);
        gs::RankedBits(ranked, 7, 0, 0x1F, 4, 7);
        gs::RankedIntValue(ranked, 8, 1);
        gs::RankedLongValue(ranked, 9, 2);
        gs::RankedTextValue(ranked, 10, "t");
        gs::RankedBits(ranked, 11, 12, 3, 30, 31);
        gs::RankedName(ranked, "Guild", 4);
        gs::RankedMemberAddExtra(ranked, "eve", 5);
        gs::RankedMemberFlag(ranked, 0, true);
        // Kind 5 comes before kind 4 because the packets are ordered by what they build on: this
        // delta belongs to the ranked snapshot just sent, as kind 6 later belongs to the channel
        // snapshot. Sorting them by index would part them.
        Packet(b, 5, gs::RankedGroupDelta(1, 0, ranked));
        gs::GroupChannelRecord hall;
        hall.name = "Lakeside hall";
        hall.members = {{"ann", 1, 10, 0, true}};
        Packet(b, 4, gs::GroupChannelSnapshot(1, &hall));
        gs::Payload channel;
        gs::ChannelMemberAdd(channel, {"bob", 2, 20, 7, false});
        gs::ChannelMemberSet(channel, 0, {"ann", 3, 11, 8, true});
        gs::ChannelSettings(channel, "Great hall", true, 1, -1);
        // Index 0 is removed last, after the record above has set it; the other way round the set
        // would meet a different member.
        gs::ChannelMemberRemove(channel, 0);
        Packet(b, 6, gs::GroupChannelDelta(1, 0, channel));
        // A second channel snapshot, this time with null in place of a record.
        Packet(b, 4, gs::GroupChannelSnapshot(2, nullptr));
        Packet(b, 0, {});
        seeds.push_back({"group_records", "every_group_kind", b});
    }
    {
        // Kind indexes in the target's order: 128 149 21 30 69 54 50 157 142 44 99 172 106 91.
        Bytes b;
        // Four different bytes, so a change in the byte order of the encoder shows up in the
        // comparison.
        Packet(b, 0, gs::SetVarInt(1, 0x12345678));
        Packet(b, 1, gs::SetVarSmall(2, -1));
        Packet(b, 2, gs::SetVarStringLarge(3, "oak"));
        Packet(b, 3, gs::SetVarString(4, "elm"));
        Packet(b, 4, gs::SetVarBitInt(1, 5));
        Packet(b, 5, gs::SetVarBitSmall(2, 16));
        Packet(b, 6, gs::SetClientVarInt(5, -7));
        Packet(b, 7, gs::SetClientVarSmall(6, -128));
        Packet(b, 8, gs::SetClientVarBitInt(3, 9));
        Packet(b, 9, gs::SetClientVarBitSmall(4, 2));
        // Indexes 10, 12 and 13 stand for packets 99, 106 and 91, which are written here with no
        // payload at all.
        Packet(b, 10, {});
        Packet(b, 11, gs::PlayerStateVarInt(2, 9));
        Packet(b, 11, gs::PlayerStateVarText(3, "ash"));
        Packet(b, 12, {});
        Packet(b, 13, {});
        // Writes player-state variable 2 once more, now 10 instead of 9, after the two empty
        // packets have gone by.
        Packet(b, 11, gs::PlayerStateVarInt(2, 10));
        seeds.push_back({"variable_packets", "every_variable_kind", b});
    }
    {
        // In the target's kind order.
        constexpr uint32_t id = 13u << 16 | 7;
        Bytes b;
        Packet(b, 0, gs::ComponentText(id, "Lakeside"));
        Packet(b, 1, gs::ComponentModel1(id, 1210));
        Packet(b, 2, gs::ComponentModel2(id, 1211));
        Packet(b, 3, gs::ComponentModel3(id, 4, 1));
        Packet(b, 4, gs::ComponentModel3Self(id));
        Packet(b, 5, gs::ComponentModel5(id, 300, 2));
        Packet(b, 6, gs::ComponentModel5Self(id));
        Packet(b, 7, gs::ComponentModel5Ref(id, 1));
        Packet(b, 8, gs::ComponentModel7(id, 0x00010002, 3));
        Packet(b, 9, gs::ComponentAnimation(id, 5));
        Packet(b, 10, gs::ComponentColour(id, 0x7FFF));
        Packet(b, 11, gs::ComponentHidden(id, 1));
        Packet(b, 12, gs::ComponentModelView(id, 10, 20, 30));
        Packet(b, 13, gs::ComponentItem(id, 0xFFFF, 2));
        Packet(b, 14, gs::ComponentPosition(id, -5, 7));
        Packet(b, 15, gs::ComponentScroll(id, 40));
        Packet(b, 16, gs::ComponentSprite(id, 21));
        Packet(b, 17, gs::ComponentTextValue(id, 1));
        Packet(b, 18, gs::ComponentModelTableA(id, 3, 1, 2));
        Packet(b, 19, gs::ComponentModelTableB(id, 4, 5, 6));
        Packet(b, 20, gs::ComponentSpriteFlag(id, 1));
        Packet(b, 21, gs::ComponentTextFlag(id, 1));
        Packet(b, 22, gs::TileMarker(3, 4));
        // Kind 22 appears twice, the second time with the largest value of a byte as its first
        // argument.
        Packet(b, 22, gs::TileMarker(255, 0));
        Packet(b, 23, gs::ComponentModelViewC(id, 600));
        Packet(b, 24, gs::OpenPlayerInterface(11, 10u << 16 | 10, 2, 7));
        Packet(b, 25, gs::OpenNpcInterface(11, 10u << 16 | 10, 0, 9));
        // The tile word holds 1 from bit 28 up, 3200 in bits 14 to 27 and 3201 in bits 0 to 13.
        // Both coordinates must stay below 16384, or they would spill into the field above.
        Packet(b, 26, gs::OpenSceneryInterface(11, 10u << 16 | 10, 1, 1234, 1u << 28 | 3200u << 14 | 3201u, 0xAB));
        Packet(b, 27, gs::OpenGroundItemInterface(11, 10u << 16 | 10, 4, 995, 0xFFFFFFFFu));
        Packet(b, 28, gs::SetRootInterface(13));
        seeds.push_back({"component_changes", "every_change_kind", b});
    }
    {
        // The minor state packets carry plain bytes, in the target's kind order.
        Bytes b;
        Packet(b, 0, {0xFF, 0xFE});
        Packet(b, 1, {200});
        Packet(b, 2, {255});
        Packet(b, 3, {4});
        Packet(b, 4, {38});
        Packet(b, 5, {21});
        Packet(b, 6, {9});
        Packet(b, 7, {2});
        Packet(b, 8, {255, 2});
        // An empty payload still needs its packet, so that the kinds run on without a gap.
        Packet(b, 9, {});
        Packet(b, 10, {0, 3});
        Packet(b, 11, {1, 2});
        // Kind 12 is sent in two sizes, first 21 bytes and then 3.
        Packet(b, 12, {2, 3, 9, 1, 2, 0, 0, 0, 5, 0, 0, 0, 6, 0, 0, 0, 7, 0xFF, 0xFF, 0xFF, 0xFF});
        Packet(b, 12, {2, 3, 0});
        seeds.push_back({"minor_state", "every_minor_kind", b});
    }
    {
        // The server list: a full list in chunks, then a status-only message.
        Bytes b;
        gs::ServerListMessage list;
        list.categories = {{44, "Europe"}, {45, ""}};
        list.minKey = 1;
        list.maxKey = 300;
        list.entries = {{0, 0, 0x0F, 0, "", "Lake", "Quiet"}, {200, 1, 2, 77, "Members", "-", ""}};
        list.valueWord = 0xCAFEBABE;
        // The statuses use the same keys, 0 and 200, as the two entries, and 0xFFFF is the highest
        // value of 16 bits.
        list.statuses = {{0, 12}, {200, 0xFFFF}};
        // Each chunk becomes a packet of its own, all of kind 0, so the reader has to join them in
        // this order. The limit of 16 cuts the list into several pieces.
        for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(list), 16)) Packet(b, 0, chunk);
        gs::ServerListMessage status;
        status.full = false;
        // Key 200 is in the list sent before, but 9 is not, so one status has no entry to go with.
        status.statuses = {{200, 3}, {9, 1}};
        for (const gs::Payload& chunk : gs::ServerListChunks(gs::EncodeServerList(status), 64)) Packet(b, 0, chunk);
        seeds.push_back({"server_list", "full_then_status", b});
    }
    {
        // Kind indexes as the state packets target lists them; the browser
        // texts are bytes the target's stream deciphers into some text.
        Bytes b;
        // Two markers for the same kind of packet: one placed by tile coordinates, the other by an
        // entity index, with the fields not set here left at their defaults.
        gs::MarkerRequest tile, npc;
        tile.slot = 3;
        tile.kind = 5;
        tile.frame = 1;
        tile.tileX = 3200;
        tile.tileZ = 3201;
        npc.kind = 1;
        npc.entityIndex = 12;
        Packet(b, 0, gs::LocalPlayerChatState(-1, true));
        Packet(b, 1, gs::LocalPlayerValueA(20));
        Packet(b, 2, gs::LocalPlayerValueB(7));
        // Negative and too large for one byte, unlike the small positive values before it.
        Packet(b, 3, gs::LocalPlayerValueC(-300));
        Packet(b, 4, gs::LocalPlayerValueD(0xDEADBEEF));
        Packet(b, 5, gs::CameraSystemValue(9));
        Packet(b, 6, gs::MinimapMode(4));
        Packet(b, 7, gs::GameCameraModifier(3, 10, 30, 40, 0x0102));
        Packet(b, 8, gs::SoundCategoryVolume(2, 0xFFFF));
        Packet(b, 9, gs::StopSoundById(5));
        Packet(b, 10, gs::ReleaseSoundById(5));
        Packet(b, 11, gs::MarkerPayload(tile));
        Packet(b, 11, gs::MarkerPayload(npc));
        // Kinds 12 and 13 are the only ones in this block written by hand; since the target
        // deciphers the bytes, their plain text does not matter.
        Packet(b, 12, {0x10, 0x20, 0x30, 0x40});
        Packet(b, 13, {1, 0x10, 0x20, 0x30, 0x40, 0x50});
        Packet(b, 14, gs::ServerDebugCommand(29));
        Packet(b, 15, gs::FocusTile(1u << 28 | 3200u << 14 | 3201u));
        Packet(b, 16, gs::ValueTableRemove(1));
        // One text and one number, so both sorts of script argument occur in the same packet.
        Packet(b, 17, gs::RunClientScript(7, {std::string("hi"), 9}));
        Packet(b, 18, gs::ConsoleCommand("help"));
        Packet(b, 19, gs::ConsoleCompletions("t", "set", 12, {"volume: the volume", "speed"}));
        Packet(b, 20, gs::PreloadSoundGroup(256));
        Packet(b, 21, gs::PreloadSceneryModels(1234, 23));
        Packet(b, 22, gs::SetPlayerValueB(5));
        Packet(b, 23, gs::SetPlayerValueA(6));
        Packet(b, 24, gs::ComponentValues(13, 6, {0x123456, 1}));
        Packet(b, 25, gs::ComponentEventMask(13u << 16 | 7, 0xFFFF, 3, 0x42));
        Packet(b, 26, gs::ComponentEventParam(13u << 16 | 7, 2, 4, 77));
        // 257 is just past what a byte can hold, which is 255.
        Packet(b, 27, gs::TaggedFactorFade(50, 257, 5));
        Packet(b, 28, gs::TaggedValueFade(-1, 0xFFFFFFFFu, 40));
        seeds.push_back({"state_packets", "every_state_kind", b});
    }
    return seeds;
}

TEST(PacketFuzzSeeds, CommittedSeedsAreWhatTheServerEncodersWrite) {
    // The null test must come first, because a std::string cannot be built from a null pointer.
    // Only the exact text 1 turns updating on; 0 or true leaves the comparison running.
    const bool update = std::getenv("MYR_UPDATE_SEEDS") && std::string(std::getenv("MYR_UPDATE_SEEDS")) == "1";
    // Only the seeds listed above are visited, so a file left over from a renamed or dropped seed
    // is neither compared nor deleted.
    for (const Seed& s : ChatSeeds()) {
        const std::filesystem::path path =
            std::filesystem::path(kel::test_paths::kFuzzCorpusDir) / s.target / s.name;
        if (update) {
            // On a first run the target's directory may not exist, and opening the stream would
            // not create it.
            std::filesystem::create_directories(path.parent_path());
            // The stream is a temporary, closed at the end of this statement. Binary mode keeps
            // bytes of value 10 from being turned into line ends on Windows.
            std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(s.bytes.data()),
                                                       static_cast<std::streamsize>(s.bytes.size()));
            // An update run compares nothing, so the check itself takes another run without the
            // variable.
            continue;
        }
        std::ifstream in(path, std::ios::binary);
        // A missing file ends the test here, whereas a mismatch below is reported and the loop
        // goes on to the remaining seeds.
        ASSERT_TRUE(in) << path << " is missing; run with MYR_UPDATE_SEEDS=1";
        // The extra parentheses around the first argument keep this from being parsed as a
        // function declaration.
        const Bytes committed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(committed, s.bytes) << path;
    }
}

}  // namespace
}  // namespace kel
