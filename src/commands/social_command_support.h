// What the friend and channel commands share: their localised messages, the
// chat history they go into, requests that carry one name, and names with a
// rank icon in front.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "net/chat_history.h"
#include "commands/component_command_context.h"
#include "script/instructions/packet_payload.h"

namespace kel::social_commands {

// English, German, French, Portuguese, two empty slots, Latin-American Spanish.
using Localised = const char* const[7];

// The text in the client's language.
inline std::string Text(const Localised& text) {
    ComponentCommandContext* context = ComponentCommands();
    const int32_t language = context ? context->LanguageIndex() : 0;
    return text[language >= 0 && language < 7 ? language : 0];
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
