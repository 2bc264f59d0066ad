// The accounts the loopback server serves and what they share: each is the
// other's friend, each ignores "Pest", both sit in the channel "Lakeside",
// in the player group "Lake crew", the ranked group "Lakeside guild" (slot A)
// and the group channel "Lakeside hall" (slot A).
// The n-th game session is the account accounts[n - 1] with player index n.
// It relays chat between them: public chat to every other session as a
// player's public chat, private chat to the named account as named chat;
// public chat of colour kGroupChatColour goes to the whole group as group
// chat, and of colour kHallChatColour to the hall as channel chat.
// Thread-safe: every session's reader and login call it.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gameserver/game_server.h"

namespace gameserver {

class SocialHost {
public:
    static constexpr int32_t kWorld = 1;
    static constexpr uint8_t kGroupChatColour = 250, kHallChatColour = 251;

    explicit SocialHost(std::vector<std::string> accounts) : accounts_(std::move(accounts)) {}
    void Attach(GameServer* server) { server_ = server; }
    // Wires both hooks of a server's options to this host.
    void Serve(GameServerOptions& options);

    // A game session logged in: its lists and channel, and it appears online
    // to the others.
    void OnGameLogin(GameSession& session);
    void OnPacket(GameSession& from, const ReceivedPacket& packet);
    // The account of a session; empty when the server does not know it.
    std::string AccountOf(const GameSession& session);
    uint32_t Relayed() const { return relayed_; }

private:
    std::vector<std::shared_ptr<GameSession>> GameSessions();
    // The groups' snapshots to a newcomer and its joining to the others.
    void SendGroups(GameSession& session, const std::vector<std::shared_ptr<GameSession>>& games);

    // The number of the next delta batch of each session's replicas.
    struct Batches {
        uint32_t group = 0, ranked = 0;
        uint64_t channel = 0;
    };
    std::mutex batchesMutex_;
    std::map<const GameSession*, Batches> batches_;  // under batchesMutex_

    std::vector<std::string> accounts_;
    GameServer* server_ = nullptr;
    std::atomic<uint32_t> nextId_{1};
    std::atomic<uint32_t> relayed_{0};
};

}  // namespace gameserver
