// The chat phrase commands: installs their handlers.
#pragma once

#include <array>
#include <cstdint>

#include "script/script_opcode_table.h"

namespace kel {

// A dynamic part kind: the bytes the client writes for it (0: the server
// fills it), the bytes the server's chat packets carry and the arguments a
// phrase definition gives it.
struct ChatPhrasePartKind {
    int32_t kindId;
    int32_t clientWidth;
    int32_t serverWidth;
    int32_t extra;
};

// Indexed by kind; kinds 3 and 5 are empty rows.
inline constexpr std::array<ChatPhrasePartKind, 17> kChatPhrasePartKinds = {{
    {0, 2, 2, 1},   {1, 2, 2, 0},  {2, 4, 4, 0},  {-1, 0, 0, 0}, {4, 1, 1, 1},  {-1, 0, 0, 0},
    {6, 0, 4, 2},   {7, 0, 1, 1},  {8, 0, 4, 1},  {9, 0, 4, 1},  {10, 2, 2, 0}, {11, 0, 1, 2},
    {12, 0, 1, 0},  {13, 0, 1, 0}, {14, 0, 4, 1}, {15, 0, 1, 0}, {16, 0, 4, 2},
}};

void InstallChatPhraseInstructions(ScriptOpcodeInstaller& installer);

}  // namespace kel
