// What the friend and channel commands share: their localised messages, the
// chat history they go into, requests that carry one name, and names with a
// rank icon in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "commands/component_command_context.h"
#include "core/text/localised_text.h"
#include "net/chat_history.h"
#include "script/instructions/packet_payload.h"

namespace kel::social_commands {

// The text in the client's language.
inline std::string Text(LocalisedText::Id text) {
    ComponentCommandContext* context = ComponentCommands();
    return LocalisedText::Get(text, context ? context->LanguageIndex() : 0);
}

inline ChatHistory* History() {
    ComponentCommandContext* context = ComponentCommands();
    return context ? context->Chat() : nullptr;
}

inline void AddMessage(int32_t type, const std::string& text) {
    if (ChatHistory* history = History()) history->Add(type, 0, {}, {}, {}, text, nullptr);
}

// The name as typed, 0-terminated; the sink sends nothing while no link is
// connected or when the name does not fit the packet's one-byte length.
inline void SendName(uint16_t opcode, std::string_view name) {
    instructions::PacketPayload p;
    p.Text(name);
    p.SendAs(opcode);
}

// The rank icons 0 and 1 in front of a name do not count.
inline std::string_view WithoutIcon(std::string_view name) {
    if (name.starts_with("<img=0>") || name.starts_with("<img=1>")) name.remove_prefix(7);
    return name;
}

}  // namespace kel::social_commands
