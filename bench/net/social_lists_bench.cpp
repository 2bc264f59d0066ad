// The social lists' figures, each beside a bare peer timed in the same
// iterations: a full friends-list packet (400 online friends with former
// names) applied through its handler, with the friend flags of 2,000 shown
// players refreshed after it, against the same bytes read raw and the same
// names compared byte for byte (vs_bare: bare time over ours); and a chat
// sender looked up in a full ignore list (400 entries, 800 names) against a
// byte-for-byte walk of the same names.
#include <benchmark/benchmark.h>

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/text/byte_buffer.h"
#include "core/text/string.h"
#include "gameserver/social_packets.h"
#include "net/chat/chat_name_list.h"
#include "net/social_packets.h"
#include "ui/change_tracker.h"
#include "world/actors/actor_services.h"
#include "world/actors/player_entity.h"

namespace {

using namespace kel;
namespace gs = ::gameserver;

constexpr int32_t kFriends = 400;
// Five times the 400 friends, and a multiple of 8 so that the check at the end comes out whole:
// 2000 / 8 = 250 listed players.
constexpr int32_t kPlayers = 2000;

std::string FriendName(int32_t i) {
    return "Friend " + std::to_string(i);
}

// Every friend online, with a former name: the list a login sends.
const gs::Payload& FriendsPacket() {
    static const gs::Payload payload = [] {
        gs::Payload p;
        for (int32_t i = 0; i < kFriends; ++i) {
            gs::FriendRecord r;
            r.name = FriendName(i);
            r.previousName = "Was_" + std::to_string(i);
            // Gives worlds 1 to 9 and never 0, since onlineFriend takes 0 as not online and the
            // bare reader expects no world fields in such a record.
            r.world = 1 + i % 9;
            r.rank = i % 4;
            r.worldText = "World " + std::to_string(r.world);
            r.extraText = "";
            gs::AppendFriend(p, r);
        }
        return p;
    }();
    return payload;
}

ByteBuffer BufferOf(const gs::Payload& p) {
    ByteBuffer b(p.size());
    std::memcpy(b.Data(), p.data(), p.size());
    return b;
}

// The players in view: one in eight is on the list, written another way.
std::vector<std::string> PlayerNames() {
    std::vector<std::string> names;
    // For i = 408 this gives friend_8, which has to match the listed Friend 8 despite the case and
    // the underscore; the 50 such names come round five times. A byte-for-byte compare matches
    // none of them, so the bare search walks its whole list for all 2000 players.
    for (int32_t i = 0; i < kPlayers; ++i)
        names.push_back(i % 8 == 0 ? "friend_" + std::to_string(i % kFriends)
                                   : "Stranger " + std::to_string(i));
    return names;
}

std::string ReadText(ByteBuffer& b) {
    String s;
    b.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

void BM_FriendsListApplied(benchmark::State& state) {
    ChatNameList names;
    ChannelRoster channel;
    ChangeTracker changes;
    std::array<PlayerOption, 8> options;
    ServerPacketTable handlers;
    ActorServices services;
    services.onlineFriend = [&names](const std::string& name) {
        const FriendEntry* e = names.FindFriend(name);
        return e != nullptr && e->world != 0;
    };
    std::vector<std::unique_ptr<PlayerEntity>> players;
    const std::vector<std::string> playerNames = PlayerNames();
    for (int32_t i = 0; i < kPlayers; ++i) {
        players.push_back(std::make_unique<PlayerEntity>(&services, i + 1, 0));
        players.back()->playerName = playerNames[static_cast<size_t>(i)];
    }
    SocialPacketServices s;
    // The services hold pointers and lambdas into this function's locals, so the handlers may be
    // used only while it runs.
    s.names = &names;
    s.channel = &channel;
    s.changes = &changes;
    s.playerOptions = &options;
    s.currentWorld = [] { return 1; };
    s.nowSeconds = [] { return uint64_t{100}; };
    s.refreshFriendFlags = [&players] {
        for (const std::unique_ptr<PlayerEntity>& p : players) p->RefreshFriendFlag();
    };
    InstallSocialPackets(handlers, std::move(s));
    // Looked up once, outside the timing. InstallSocialPackets has to come first, as the result is
    // dereferenced at once.
    const ServerPacketHandler& handler = *handlers.Handler(kFriendListUpdateOpcode);
    const gs::Payload& packet = FriendsPacket();
    const auto size = static_cast<int32_t>(packet.size());
    {
        // The list is there already: each record updates its entry.
        ByteBuffer first = BufferOf(packet);
        handler(first, size, nullptr);
    }
    struct Bare {
        std::string name, previousName, worldText, extraText;
        int32_t world = 0;
    };
    // Starts as 400 blank entries. The first iteration therefore finds no name and walks the whole
    // list for each record; afterwards record i sits at place i and its search ends after i + 1
    // compares.
    std::vector<Bare> bareList(static_cast<size_t>(kFriends));
    double ours = 0, bare = 0;
    for (auto _ : state) {
        ByteBuffer payload = BufferOf(packet);
        const auto t0 = std::chrono::steady_clock::now();
        handler(payload, size, nullptr);
        const auto t1 = std::chrono::steady_clock::now();
        ByteBuffer raw = BufferOf(packet);
        size_t at = 0;
        // The reads have to follow the record layout field by field: a wrong width would shift all
        // that comes after it, in this record and the next.
        while (raw.Position() < packet.size()) {
            Bare r;
            raw.ReadU8();
            r.name = ReadText(raw);
            r.previousName = ReadText(raw);
            r.world = raw.ReadU16();
            raw.ReadU8();
            raw.ReadU8();
            if (r.world != 0) {
                r.worldText = ReadText(raw);
                raw.ReadU8();
                raw.ReadU32();
            }
            r.extraText = ReadText(raw);
            // The match isn't used: the walk is there for its cost, and the record is stored by
            // its order in the packet.
            for (Bare& e : bareList)
                if (e.name == r.name) break;
            bareList[at++ % bareList.size()] = std::move(r);
        }
        int32_t flagged = 0;
        for (const std::string& n : playerNames)
            for (const Bare& e : bareList)
                if (n == e.name || n == e.previousName) {
                    ++flagged;
                    break;
                }
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(flagged);
        benchmark::DoNotOptimize(players.front()->isFriend);
        ours += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
    }
    // The flags are checked against the names: one player in eight of 2000 must be a friend, so
    // 250. A different count marks the run as an error, so no speed is reported for wrong results.
    int32_t friends = 0;
    for (const std::unique_ptr<PlayerEntity>& p : players) friends += p->isFriend;
    if (friends != kPlayers / 8) state.SkipWithError("the friend flags came out wrong");
    // Above 1 means the handler is faster than the bare walk. The benchmark's own time and item
    // rate cover both halves of an iteration, so this counter is the one that compares them.
    state.counters["vs_bare"] = bare / ours;
    state.SetItemsProcessed(state.iterations() * kFriends);
}
BENCHMARK(BM_FriendsListApplied)->Unit(benchmark::kMicrosecond);

void BM_ChatLineAgainstIgnores(benchmark::State& state) {
    ChatNameList names;
    for (int32_t i = 0; i < static_cast<int32_t>(ChatNameList::kMaxEntries); ++i) {
        IgnoreEntry e;
        SetListedNames(e, "Pest " + std::to_string(i), "Old_pest_" + std::to_string(i), names.nameMode);
        names.ignores.push_back(std::move(e));
    }
    // Mostly senders who are not ignored: each walks the whole list.
    const std::vector<std::string> senders = {"Rambler", "Lake Walker", "pest_399", "Farmer Joe"};
    // A multiple of the four senders, so an iteration holds 64 lines from each. Only pest_399 is
    // on the list, as Pest 399 in the last of the 400 entries, so even the hit lies at the far
    // end.
    constexpr int32_t kLines = 256;
    double ours = 0, bare = 0;
    int32_t ignored = 0, bareIgnored = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kLines; ++i)
            ignored += names.Find(senders[static_cast<size_t>(i) % senders.size()]);
        const auto t1 = std::chrono::steady_clock::now();
        // Byte for byte, pest_399 equals neither Pest 399 nor Old_pest_399, so here all 256 lines
        // go through the 800 names and bareIgnored stays 0.
        for (int32_t i = 0; i < kLines; ++i) {
            const std::string& sender = senders[static_cast<size_t>(i) % senders.size()];
            for (const IgnoreEntry& e : names.ignores)
                if (sender == e.name || sender == e.previousName) {
                    ++bareIgnored;
                    break;
                }
        }
        const auto t2 = std::chrono::steady_clock::now();
        ours += std::chrono::duration<double>(t1 - t0).count();
        bare += std::chrono::duration<double>(t2 - t1).count();
    }
    benchmark::DoNotOptimize(bareIgnored);
    // One sender in four is ignored: 256 / 4 = 64 hits an iteration, so 10 iterations must give
    // 640.
    if (ignored != static_cast<int32_t>(state.iterations()) * kLines / 4)
        state.SkipWithError("the ignore look-ups came out wrong");
    state.counters["vs_bare"] = bare / ours;
    state.SetItemsProcessed(state.iterations() * kLines);
}
BENCHMARK(BM_ChatLineAgainstIgnores)->Unit(benchmark::kMicrosecond);

}  // namespace
