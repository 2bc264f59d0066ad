// The client's chat history: every line since the client last left the login
// screen, filed by message type newest first with at most 100 lines a type,
// and found by id. Ids rise from 0 until the next clear; each line knows the
// ids of the lines added just before and after it while those are kept.
#pragma once

#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>

#include "platform/client_state_listener.h"
#include "script/instructions/script_command_host.h"

namespace kel {

class ChangeTracker;

// One row of the sender rank table: the rank byte of a chat packet.
struct ChatSenderRank {
    int32_t rank;
    int32_t icon;       // the image shown before the sender, -1 none
    uint8_t staff;      // picks the staff variant of a message type
    uint8_t ignorable;  // passes through the ignore list and the free-chat gate
};

// The scripts' view (ScriptChatMessage) carries name, display name, plain
// name (the source text), channel (the fourth text), the rank's icon and the
// phrase id (the extra int); the rest is the history's own.
struct ChatMessage : ScriptChatMessage {
    int32_t nextId = -1;
    int32_t prevId = -1;
    int32_t tick = 0;
    const std::string& plainName() const { return sourceText; }
    const std::string& channel() const { return fourthText; }
    int32_t phraseId = -1;
    const ChatSenderRank* rank = nullptr;
};

// Main thread only.
class ChatHistory final : public ScriptChatHistory, public ClientStateListener {
public:
    static constexpr int32_t kPerType = 100;

    // tick: the client's tick counter; changes: where chat marks itself
    // changed (stamp 0). Either may be empty.
    ChatHistory(std::function<int32_t()> tick = {}, ChangeTracker* changes = nullptr);

    void AddMessage(int32_t type, int32_t value, std::string_view name, std::string_view displayName,
                    std::string_view plainName, std::string_view text, const ChatSenderRank* rank,
                    std::string_view channel, int32_t phraseId);
    void Add(int32_t type, int32_t value, std::string_view name, std::string_view displayName,
             std::string_view plainName, std::string_view text, const ChatSenderRank* rank) {
        AddMessage(type, value, name, displayName, plainName, text, rank, {}, -1);
    }
    void Clear();

    int32_t CountOfType(int32_t type) const;
    // The id of the n-th line of a type from the newest; -1 past the last.
    int32_t IdOfType(int32_t type, int32_t n) const;
    const ChatMessage* Find(int32_t id) const;
    int32_t NewestId() const { return nextId_ - 1; }
    int32_t NextId() const { return nextId_; }
    int32_t FilterMode1() const { return modes[0]; }
    int32_t FilterMode3() const { return modes[1]; }
    // The message types that hold lines, ascending.
    std::vector<int32_t> Types() const;

    // The script commands' view.
    void AddMessage(const ScriptChatMessage& message) override;
    const ScriptChatMessage* FindById(int32_t id) const override { return Find(id); }
    const ScriptChatMessage* NthOfType(int32_t type, int32_t n) const override { return Find(IdOfType(type, n)); }

    void OnStateChanged(int32_t oldState, int32_t newState) override;

    // The wall clock lines are stamped with; tests fix it.
    std::function<int64_t()> clock = [] { return static_cast<int64_t>(std::time(nullptr)); };

private:
    std::function<int32_t()> tick_;
    ChangeTracker* changes_;
    int32_t nextId_ = 0;
    std::map<int32_t, std::deque<int32_t>> byType_;  // ids, newest first
    std::unordered_map<int32_t, std::unique_ptr<ChatMessage>> byId_;
};

}  // namespace kel
