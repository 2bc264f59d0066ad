// The social list packets with payloads from the loopback server's encoders:
// friends matched, renamed, ordered and capped, their notices settled and
// filed; ignores matched by previous name; the channel roster kept sorted;
// player options by number; and name comparison of the lists.
#include <gtest/gtest.h>

#include <cstring>

#include "gameserver/social_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/chat_history.h"
#include "net/social_packets.h"
#include "ui/change_tracker.h"

namespace kel {
namespace {

namespace gs = ::gameserver;

// Sends encoded friend, ignore, channel and player option packets through the installed handlers
// and inspects the lists they maintain. The handlers write straight into the fixture's members
// through the pointers handed over in SetUp, while the world, the player's name and the clock come
// from callbacks. Most tests send several packets in a row, and each packet acts on what the
// earlier ones left, so the order of the sends is part of the test. Friend notices need one more
// step: TickFriendNotices moves them from the name list to the chat history.
class SocialPackets : public ::testing::Test {
protected:
    void SetUp() override {
        SocialPacketServices s;
        s.names = &names_;
        s.channel = &channel_;
        s.changes = &changes_;
        s.playerOptions = &options_;
        s.currentWorld = [] { return 7; };
        s.localName = [] { return std::string("Me"); };
        // Reads now_ at the time of the call, so a test could move the clock after the handlers
        // are installed.
        s.nowSeconds = [this] { return now_; };
        s.refreshFriendFlags = [this] { ++refreshed_; };
        channel_.onChange = [this] { ++channelChanges_; };
        // Separate from localName above: the name list uses this one to count the player's own
        // name as contained.
        names_.ownName = [] { return std::string("Me"); };
        InstallSocialPackets(handlers_, std::move(s));
    }
    PacketResult Send(int32_t opcode, const gs::Payload& payload) {
        ByteBuffer b(payload.size());
        // Copies into the storage directly, which leaves the read position alone, so no rewind is
        // needed. Exceptions from the handler pass through to the test.
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        return (*handlers_.Handler(opcode))(b, static_cast<int32_t>(payload.size()), nullptr);
    }
    static gs::FriendRecord Friend(const std::string& name, int32_t world, bool flagA = false) {
        gs::FriendRecord r;
        r.name = name;
        r.world = world;
        r.flagA = flagA;
        // World 0 stands for offline and gets no world text.
        r.worldText = world ? "World " + std::to_string(world) : "";
        return r;
    }
    PacketResult Friends(std::initializer_list<gs::FriendRecord> records) {
        gs::Payload p;
        for (const gs::FriendRecord& r : records) gs::AppendFriend(p, r);
        return Send(46, p);
    }

    ChatNameList names_;
    ChannelRoster channel_;
    ChangeTracker changes_;
    std::array<PlayerOption, 8> options_;
    ServerPacketTable handlers_;
    uint64_t now_ = 100;
    int refreshed_ = 0, channelChanges_ = 0;
};

TEST_F(SocialPackets, FriendsAreOrderedByWorldOnlineAndFlags) {
    // Sent in exactly the reverse of the expected order, so arrival order cannot pass for sorting.
    // World 7 is the current world and comes first; of the two friends on world 3 the one with
    // flagA leads; world 0 comes last.
    ASSERT_EQ(Friends({Friend("off", 0), Friend("elsewhere", 3), Friend("flagged", 3, true), Friend("here", 7)}),
              PacketResult::Done);
    ASSERT_EQ(names_.friends.size(), 4u);
    EXPECT_EQ(names_.friends[0].name, "here");
    EXPECT_EQ(names_.friends[1].name, "flagged");
    EXPECT_EQ(names_.friends[2].name, "elsewhere");
    EXPECT_EQ(names_.friends[3].name, "off");
    EXPECT_EQ(names_.friends[0].worldText, "World 7");
    EXPECT_EQ(names_.friendsState, 2);
    // The friend packet must stamp the change with the current tick.
    EXPECT_EQ(changes_.stamps[1].tick, changes_.currentTick);
    EXPECT_EQ(refreshed_, 1);
    EXPECT_TRUE(names_.Contains("ELSEWHERE"));
    EXPECT_TRUE(names_.Contains("me")) << "the player's own name";
    EXPECT_FALSE(names_.Contains("stranger"));
}

TEST_F(SocialPackets, WorldChangesQueueOrCancelNoticesThatBecomeChatLines) {
    Friends({Friend("pal", 0)});
    EXPECT_TRUE(names_.notices.empty()) << "a new entry queues nothing";
    Friends({Friend("pal", 5)});
    ASSERT_EQ(names_.notices.size(), 1u);
    EXPECT_EQ(names_.notices[0].world, 5);
    Friends({Friend("pal", 0)});
    EXPECT_TRUE(names_.notices.empty()) << "logging out again cancels the pending login";
    Friends({Friend("pal", 5)});
    ChatHistory history;
    // The notice was queued at 100, so at 105 its age is exactly 5 and it stays; at 106 the age is
    // 6 and it is filed.
    TickFriendNotices(names_, now_ + 5, 0, &history);
    EXPECT_EQ(names_.notices.size(), 1u) << "a notice waits more than 5 s";
    TickFriendNotices(names_, now_ + 6, 0, &history);
    EXPECT_TRUE(names_.notices.empty());
    ASSERT_EQ(history.CountOfType(5), 1);
    EXPECT_EQ(history.Find(history.IdOfType(5, 0))->text, "pal has logged in.");
    // Put in by hand to reach the negative world; the count of 1 checked below is still pal's
    // line.
    names_.notices.push_back({0, "ghost", -1});
    TickFriendNotices(names_, now_, 0, &history);
    EXPECT_TRUE(names_.notices.empty());
    EXPECT_EQ(history.CountOfType(5), 1) << "a negative world files no line";
}

TEST_F(SocialPackets, ARenameKeepsTheWorldAndListsStopAt400) {
    Friends({Friend("old name", 4)});
    // World 0 would mean a logout in an ordinary record; with rename set it must not touch the
    // stored world 4.
    gs::FriendRecord rename = Friend("new name", 0);
    rename.rename = true;
    // Spelled unlike the stored "old name" on purpose: case and separator differ, yet the entry
    // must be found.
    rename.previousName = "Old_Name";
    Friends({rename});
    ASSERT_EQ(names_.friends.size(), 1u);
    EXPECT_EQ(names_.friends[0].name, "new name");
    EXPECT_EQ(names_.friends[0].world, 4) << "a rename only renames";
    EXPECT_TRUE(names_.Contains("old name")) << "the previous name still matches";

    gs::Payload many, ignores;
    // The friend list already holds "new name", so f0 to f398 fill it and f399 and f400 are
    // dropped. The ignore list starts empty and takes i0 to i399.
    for (int i = 0; i < 401; ++i) {
        gs::AppendFriend(many, Friend("f" + std::to_string(i), 0));
        gs::AppendIgnore(ignores, 0, "i" + std::to_string(i), "", "");
    }
    Send(46, many);
    Send(174, ignores);
    EXPECT_EQ(names_.friends.size(), ChatNameList::kMaxEntries);
    EXPECT_EQ(names_.ignores.size(), ChatNameList::kMaxEntries);
    EXPECT_FALSE(names_.Find("i400")) << "the 401st entry is dropped";
}

TEST_F(SocialPackets, IgnoresMatchByCanonicalAndPreviousNames) {
    gs::Payload p;
    // Flag value 2 sets the entry's flag; value 1, used below, marks a rename by the previous
    // name.
    gs::AppendIgnore(p, 2, "Foo Bar", "", "x");
    Send(174, p);
    ASSERT_EQ(names_.ignores.size(), 1u);
    EXPECT_TRUE(names_.ignores[0].flag);
    // Case is ignored, space, underscore and hyphen count as the same separator, and separators at
    // either end are dropped.
    for (const char* same : {"foo_bar", "-FOO-BAR-", "_foo bar_"}) EXPECT_TRUE(names_.Find(same)) << same;
    EXPECT_FALSE(names_.Find("Foo  Bar")) << "two separators count as two";
    EXPECT_FALSE(names_.Find("foobarfoobarx")) << "13 characters have no canonical form";
    gs::Payload renamed;
    // The rename does not carry the value 2, so a handler that rebuilt the entry from this packet
    // would lose the flag.
    gs::AppendIgnore(renamed, 1, "Baz", "foo bar", "");
    Send(174, renamed);
    ASSERT_EQ(names_.ignores.size(), 1u);
    EXPECT_EQ(names_.ignores[0].name, "Baz");
    EXPECT_TRUE(names_.ignores[0].flag) << "its flag stays";
    EXPECT_TRUE(names_.Find("foo bar")) << "the previous name matches";
}

// Names without a canonical form are all one name: a second over-long ignore
// replaces the first, and neither is ever found.
TEST_F(SocialPackets, OverLongIgnoresAreOneName) {
    // The names have 13 and 14 characters and share no spelling, so only the lack of a canonical
    // form can make them match.
    for (const char* name : {"abcdefghijklm", "zyxwvutsrqponm"}) {
        gs::Payload p;
        gs::AppendIgnore(p, 0, name, "", "");
        Send(174, p);
    }
    ASSERT_EQ(names_.ignores.size(), 1u);
    EXPECT_EQ(names_.ignores[0].name, "zyxwvutsrqponm");
    EXPECT_FALSE(names_.Find("zyxwvutsrqponm"));
}

// Each packet that gives an entry its names changes what it is found by,
// in any spelling of the names, and what it is no longer found by.
TEST_F(SocialPackets, AnEntryIsFoundByTheNamesItWasLastGiven) {
    // Matches the first step's entry by its name, so it overwrites that entry and gives it a
    // previous name.
    gs::FriendRecord overwritten = Friend("Ann Lee", 3);
    overwritten.previousName = "Old Ann";
    gs::FriendRecord renamed = Friend("Bea Ray", 0);
    renamed.rename = true;
    // A different spelling of the current name. The rename makes it the previous name, which
    // pushes "Old Ann" out.
    renamed.previousName = "ann-lee";
    struct Step {
        const char* what;
        int32_t opcode;
        gs::Payload packet;
        std::vector<std::pair<const char*, bool>> found;  // by Contains (46) or Find (174)
    };
    auto friends = [](const gs::FriendRecord& r) {
        gs::Payload p;
        gs::AppendFriend(p, r);
        return p;
    };
    auto ignore = [](int32_t flags, const char* name, const char* previous) {
        gs::Payload p;
        gs::AppendIgnore(p, flags, name, previous, "");
        return p;
    };
    // The steps build on each other and cannot be reordered. An entry holds one previous name:
    // after "Eve" replaces "Cy Dee", "cy dee" still matches, until the next record puts "Zed" in
    // its place. In the last step "#Raw" is found by that exact spelling alone, neither in another
    // case nor without the #.
    const Step steps[] = {
        {"a new friend", 46, friends(Friend("Ann Lee", 3)), {{"ann_lee", true}, {"old ann", false}}},
        {"its record again with a previous name",
         46,
         friends(overwritten),
         {{"-OLD-ANN-", true}, {"ANN LEE", true}}},
        {"renamed", 46, friends(renamed), {{"bea_ray", true}, {"Ann Lee", true}, {"old ann", false}}},
        {"a new ignore", 174, ignore(0, "Cy Dee", ""), {{"cy_dee", true}, {"eve", false}}},
        {"renamed by its previous name", 174, ignore(1, "Eve", "CY-DEE"), {{"EVE", true}, {"cy dee", true}}},
        {"its record again by name", 174, ignore(0, "eve", "Zed"), {{"zed", true}, {"cy dee", false}}},
        {"a raw name", 174, ignore(0, "#Raw", ""), {{"#Raw", true}, {"#raw", false}, {"raw", false}}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        ASSERT_EQ(Send(s.opcode, s.packet), PacketResult::Done);
        for (const auto& [name, found] : s.found)
            EXPECT_EQ(s.opcode == 46 ? names_.Contains(name) : names_.Find(name), found) << name;
    }
    // Every friend step worked on one entry. The ignores are the renamed one and "#Raw".
    EXPECT_EQ(names_.friends.size(), 1u);
    EXPECT_EQ(names_.ignores.size(), 2u);
}

TEST_F(SocialPackets, TheChannelRosterStaysSortedAndMembersComeAndGo) {
    // Sorting ignores case: by byte value "Me" would come before "amy". The own rank, 3, comes
    // from the member with the local name, although its world, 2, is not the current world, 7.
    ASSERT_EQ(Send(23, gs::ChannelState("Title", "Lake", 1, {{"zed", 1, 0, "W1"}, {"Me", 2, 3, "W2"}, {"amy", 1, -1, "W1"}})),
              PacketResult::Done);
    ASSERT_EQ(channel_.members.size(), 3u);
    EXPECT_EQ(channel_.members[0].name, "amy");
    EXPECT_EQ(channel_.members[1].name, "Me");
    EXPECT_EQ(channel_.ownRank, 3);
    EXPECT_EQ(channelChanges_, 1);
    // Inserted at its sorted place, between "amy" and "Me", not appended.
    Send(2, gs::ChannelMemberUpdate({"bob", 1, 0, "W1"}));
    EXPECT_EQ(channel_.members[1].name, "bob");
    // Rank -128 removes a member, and both name and world must match: world 9 leaves the bob of
    // world 1 in place.
    Send(2, gs::ChannelMemberUpdate({"bob", 9, -128, ""}));
    EXPECT_EQ(channel_.members.size(), 4u) << "another world's bob is not removed";
    Send(2, gs::ChannelMemberUpdate({"bob", 1, -128, ""}));
    EXPECT_EQ(channel_.members.size(), 3u);
    Send(23, gs::ChannelState("T2", "Lake2", 0, {}, false));
    EXPECT_EQ(channel_.members.size(), 3u) << "count 255 keeps the members";
    EXPECT_EQ(channel_.name, "Lake2");
    // An empty payload means no channel at all: the members go and the own rank returns to -1.
    Send(23, {});
    EXPECT_FALSE(channel_.Present());
    EXPECT_TRUE(channel_.members.empty());
    EXPECT_EQ(channel_.ownRank, -1);
}

TEST_F(SocialPackets, AMemberCountPastThePayloadIsRefused) {
    gs::Payload p = gs::ChannelState("T", "Lake", 0, {{"amy", 1, 0, "W"}});
    // 200 rather than 255, since 255 is the count that keeps the members. One record follows, so
    // the count must be refused before the channel's name is stored.
    p[p.size() - 11] = 200;  // the count byte, ahead of amy's 10-byte record
    EXPECT_THROW(Send(23, p), MalformedPacket);
    EXPECT_FALSE(channel_.Present()) << "nothing was applied";
}

TEST_F(SocialPackets, PlayerOptionsBySlot) {
    // Slots count from 1 in the packet and from 0 in the array: slot 1 is options_[0].
    Send(14, gs::SetPlayerOption(true, "Trade with", 1, 5));
    EXPECT_EQ(options_[0].text, "Trade with");
    EXPECT_EQ(options_[0].value, 5);
    EXPECT_TRUE(options_[0].flag);
    // The text "null" clears the option instead of being stored as a word.
    Send(14, gs::SetPlayerOption(false, "null", 1, -1));
    EXPECT_EQ(options_[0].text, "");
    EXPECT_EQ(options_[0].value, -1);
    // Slot 9 would be index 8, one past the eight options, and must be ignored.
    Send(14, gs::SetPlayerOption(false, "Nine", 9, 0));
    for (const PlayerOption& o : options_) EXPECT_NE(o.text, "Nine");
}

}  // namespace
}  // namespace kel
