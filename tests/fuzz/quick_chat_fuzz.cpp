// The quick-chat packets with any bytes, applied to the client state: named,
// sourced, plain and the two channels' phrases, built from a chat phrase
// definition that is itself read from the input. Input: [definition length]
// [definition file][packets of [kind index][length, two bytes
// little-endian][payload]]. Whatever they say, nothing reads past its
// payload, and the history files each phrase under its type within the
// type's limit.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "client_state_fuzz_support.h"
#include "defs/types/records/chat_phrase_definition.h"

namespace {

constexpr int32_t kOpcodes[] = {kel::kNamedQuickChatOpcode, kel::kSlotChannelQuickChatOpcode,
                                kel::kPlainQuickChatOpcode, kel::kSourcedQuickChatOpcode,
                                kel::kJoinedChannelQuickChatOpcode};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const size_t definitionSize = data[0] < size - 1 ? data[0] : size - 1;
    kel::ChatPhraseDefinition phrase(nullptr, 7);
    kel::ByteBuffer file(definitionSize);
    if (definitionSize > 0) std::memcpy(file.Data(), data + 1, definitionSize);
    if (phrase.Decode(file) != kel::LoadStatus::kReady) return 0;
    phrase.FinishDecode();
    kel::fuzz::ClientState state;
    state.phrase = &phrase;
    kel::fuzz::ApplyPackets(state, data + 1 + definitionSize, size - 1 - definitionSize, kOpcodes);
    return 0;
}
