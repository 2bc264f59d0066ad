// The client's chat history: messages per type, newest first, at most 100
// of each, and a map from message id to message. Not built yet: it keeps
// nothing, so the chat commands read every message as not found and the
// lines scripts add are dropped. The chat packets will fill it.
#pragma once

#include "script/engine/instructions/script_command_host.h"

namespace kel {

// Main thread only.
class ChatHistory final : public ScriptChatHistory {
public:
    static constexpr int32_t kPerType = 100;

    void AddMessage(const ScriptChatMessage& message) override { (void)message; }
    const ScriptChatMessage* FindById(int32_t id) const override {
        (void)id;
        return nullptr;
    }
    const ScriptChatMessage* NthOfType(int32_t type, int32_t n) const override {
        (void)type;
        (void)n;
        return nullptr;
    }
};

}  // namespace kel
