// The social host: lists, channel and chat relay over the server's sessions.
#include "gameserver/social_host.h"

#include "gameserver/chat_packets.h"
#include "gameserver/group_packets.h"
#include "gameserver/social_packets.h"

namespace gameserver {

// Gives each logged-in game session its social state and relays chat between the sessions. Serve
// hooks the host into the server's options; a login then runs OnGameLogin, which sends the lists
// and the channel, tells the other open sessions and ends in SendGroups, while incoming packets
// run OnPacket. Both match sessions to accounts by position in GameSessions, so that order ties
// everything together. Attach must have set the server before a login, or no session has an
// account and nothing is sent.
void SocialHost::Serve(GameServerOptions& options) {
    // Both hooks capture `this`, so the host must outlive every use of these options.
    options.afterGameLogin = [this](GameSession& session) { OnGameLogin(session); };
    options.onPacket = [this](GameSession& from, const ReceivedPacket& packet) { OnPacket(from, packet); };
}

void SocialHost::OnGameLogin(GameSession& session) {
    const auto games = GameSessions();
    const std::string me = AccountOf(session);
    // Empty for a lobby session or one beyond the last account; such a session gets no social
    // state.
    if (me.empty()) return;
    Payload friends, ignores;
    std::vector<ChannelMemberRecord> members;
    for (size_t i = 0; i < games.size() && i < accounts_.size(); ++i) {
        // The newcomer is in the channel roster too, so this comes before the check that keeps it
        // out of its own friend list. The first account gets rank 4, the others 0.
        members.push_back({accounts_[i], kWorld, accounts_[i] == accounts_[0] ? 4 : 0, "World 1"});
        if (accounts_[i] == me) continue;
        FriendRecord r;
        r.name = accounts_[i];
        // A session that has closed keeps its place in the list but shows world 0, for which
        // AppendFriend leaves out the world fields.
        r.world = games[i]->Open() ? kWorld : 0;
        r.worldText = "World 1";
        AppendFriend(friends, r);
    }
    // An account whose session has not started yet is an offline friend.
    for (size_t i = games.size(); i < accounts_.size(); ++i) {
        FriendRecord r;
        r.name = accounts_[i];
        AppendFriend(friends, r);
    }
    AppendIgnore(ignores, 0, "Pest", "", "");
    session.SendPacket(kFriendListUpdate, friends);
    session.SendPacket(kIgnoreListUpdate, ignores);
    session.SendPacket(kChannelState, ChannelState("Lakeside talk", "Lakeside", 0, members));
    // The others see the newcomer come online and join the channel.
    FriendRecord online;
    online.name = me;
    online.world = kWorld;
    online.worldText = "World 1";
    Payload record;
    AppendFriend(record, online);
    const ChannelMemberRecord member{me, kWorld, me == accounts_[0] ? 4 : 0, "World 1"};
    // The newcomer is skipped because the full lists above already cover it.
    for (const auto& other : games)
        if (other.get() != &session && other->Open()) {
            other->SendPacket(kFriendListUpdate, record);
            other->SendPacket(kChannelMemberUpdate, ChannelMemberUpdate(member));
        }
    SendGroups(session, games);
}

// The newcomer gets three full snapshots, which already include it, and every other open session
// gets three deltas that add it. The deltas are numbered per receiving session, from the counters
// in batches_.
void SocialHost::SendGroups(GameSession& session, const std::vector<std::shared_ptr<GameSession>>& games) {
    // Held across the sends as well, so that two logins at once cannot deliver batch numbers to a
    // session out of order.
    const std::lock_guard<std::mutex> lock(batchesMutex_);
    const std::string me = AccountOf(session);
    GroupSnapshotRecord group;
    group.name = "Lake crew";
    RankedGroupRecord guild;
    guild.name = "Lakeside guild";
    GroupChannelRecord hall;
    hall.name = "Lakeside hall";
    for (size_t i = 0; i < games.size() && i < accounts_.size(); ++i) {
        // The first account leads.
        GroupMember m;
        m.name = accounts_[i];
        m.flags = 2;
        m.rank = i == 0 ? 2 : 1;
        group.members.push_back(m);
        guild.members.push_back({accounts_[i], static_cast<int8_t>(i == 0 ? 100 : 0), 0, 0, false});
        hall.members.push_back({accounts_[i], 0, static_cast<uint16_t>(i + 1), 0, false});
    }
    // The newcomer's counters restart at 0 with its new snapshots. Assigning also overwrites an
    // entry left under the same address by an earlier session, since entries are not erased.
    batches_[&session] = Batches();
    session.SendPacket(kGroupSnapshot, GroupSnapshot(group));
    session.SendPacket(kRankedGroupSnapshot, RankedGroupSnapshot(1, &guild));
    session.SendPacket(kGroupChannelSnapshot, GroupChannelSnapshot(1, &hall));
    GroupMember joined;
    joined.name = me;
    joined.flags = 2;
    joined.rank = 1;
    Payload addMember, addRanked, addHall;
    GroupMemberAdd(addMember, &joined);
    RankedTextRecord(addRanked, 1, me);
    // Finds the newcomer's position, because the hall record carries the player index: the second
    // account goes in with 2.
    for (size_t i = 0; i < games.size() && i < accounts_.size(); ++i)
        if (accounts_[i] == me)
            ChannelMemberAdd(addHall, {me, 0, static_cast<uint16_t>(i + 1), i + 1, false});
    for (const auto& other : games) {
        if (other.get() == &session || !other->Open()) continue;
        // A session without an entry gets one with all counters 0. Each counter goes up after use,
        // so the first deltas carry 0 and the next 1.
        Batches& b = batches_[other.get()];
        other->SendPacket(kGroupDelta, GroupDelta(b.group++, addMember));
        other->SendPacket(kRankedGroupDelta, RankedGroupDelta(1, b.ranked++, addRanked));
        other->SendPacket(kGroupChannelDelta, GroupChannelDelta(1, b.channel++, addHall));
    }
}

std::vector<std::shared_ptr<GameSession>> SocialHost::GameSessions() {
    std::vector<std::shared_ptr<GameSession>> games;
    if (!server_) return games;
    // Lobby sessions are left out so that they do not shift the account positions: a lobby session
    // followed by two game sessions still gives the games accounts 0 and 1. Closed sessions are
    // not filtered, so callers check Open() before sending.
    for (const std::shared_ptr<GameSession>& s : server_->Sessions())
        if (!s->Lobby()) games.push_back(s);
    return games;
}

std::string SocialHost::AccountOf(const GameSession& session) {
    const auto games = GameSessions();
    for (size_t i = 0; i < games.size() && i < accounts_.size(); ++i)
        if (games[i].get() == &session) return accounts_[i];
    return {};
}

void SocialHost::OnPacket(GameSession& from, const ReceivedPacket& packet) {
    const auto games = GameSessions();
    // games.size() stands for not found; the check after the loop drops packets from such a sender
    // and from one without an account.
    size_t sender = games.size();
    for (size_t i = 0; i < games.size(); ++i)
        if (games[i].get() == &from) sender = i;
    if (sender >= games.size() || sender >= accounts_.size()) return;
    const std::vector<uint8_t>& in = packet.payload;
    // Two head bytes and at least one byte of coded text are needed; the size is tested before
    // in[0] is read. This branch must come before the general public chat, which would take these
    // colours as well.
    if (packet.opcode == kClientPublicChat && in.size() >= 3 &&
        (in[0] == kGroupChatColour || in[0] == kHallChatColour)) {
        // Group and hall chat reach every member, the speaker too.
        const Payload coded(in.begin() + 2, in.end());
        // The id is sent in two parts, the top 8 bits and the low 24: 0x01000002 goes as 1 and 2.
        const uint32_t id = nextId_++;
        const Payload out = in[0] == kGroupChatColour
                                ? JoinedChannelChat(accounts_[sender], id >> 24, id & 0xFFFFFF, 0, 1, coded)
                                : SlotChannelChat(1, accounts_[sender], id >> 24, id & 0xFFFFFF, 0, coded);
        for (const auto& game : games)
            if (game->Open())
                game->SendPacket(in[0] == kGroupChatColour ? kJoinedChannelChat : kSlotChannelChat, out);
        ++relayed_;
    } else if (packet.opcode == kClientPublicChat && in.size() >= 3) {
        const Payload coded(in.begin() + 2, in.end());
        // Player indices start at 1, hence sender + 1. The two head bytes go on as one number, the
        // first one high: 1 and 2 give 258.
        const Payload out = PlayerPublicChat(static_cast<int32_t>(sender + 1), in[0] << 8 | in[1], 0, coded);
        for (size_t i = 0; i < games.size(); ++i)
            if (i != sender && games[i]->Open()) games[i]->SendPacket(kPlayerPublicChat, out);
        ++relayed_;
    } else if (packet.opcode == kClientPrivateChat) {
        size_t end = 0;
        while (end < in.size() && in[end] != 0) ++end;
        // Without a zero byte the name has no end, so the packet is dropped and not counted.
        if (end >= in.size()) return;
        const std::string to(in.begin(), in.begin() + static_cast<std::ptrdiff_t>(end));
        // The coded text starts after the zero byte and may be empty. For the name "Bob" `end` is
        // 3 and the text starts at 4.
        const Payload coded(in.begin() + static_cast<std::ptrdiff_t>(end) + 1, in.end());
        const uint32_t id = nextId_++;
        for (size_t i = 0; i < games.size() && i < accounts_.size(); ++i)
            if (accounts_[i] == to && games[i]->Open())
                games[i]->SendPacket(kNamedChat, NamedChat(accounts_[sender], {}, id >> 24, id & 0xFFFFFF, 0, coded));
        // Counts messages, not deliveries: one to an unknown or closed account counts as well.
        ++relayed_;
    }
}

}  // namespace gameserver
