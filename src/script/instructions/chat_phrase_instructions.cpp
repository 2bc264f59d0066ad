// Predefined chat phrases a script composes in its state and sends: the
// start, the reads of the phrase's parts, and the two sends. A phrase whose
// definition is not loaded yet makes the command wait with its ints pushed
// back; the values of the parts are filled by other commands.
#include "script/instructions/chat_phrase_instructions.h"

#include <memory>

#include "defs/types/records/chat_phrase_definition.h"
#include "defs/types/value_type_rows.h"
#include "script/instructions/definition_command_support.h"
#include "script/instructions/packet_payload.h"

namespace kel {
namespace {

using namespace instructions;

constexpr size_t kMaxPayload = 256;

// The loaded phrase of `phraseId`; null means wait (the ints go back).
const ChatPhraseDefinition* PhraseOrWait(ScriptClient& client, ScriptState& state,
                                         std::initializer_list<int32_t> popped, SharedRef<Definition>* handle = nullptr) {
    // The first int of `popped` is the lookup key, so callers must list the phrase id first and
    // the rest in the order they were popped.
    const SharedRef<Definition>* h =
        CommandHost().Lookup(client, ChatPhraseDefinition::kType, *popped.begin(), nullptr);
    if (h && *h) {
        // A caller that keeps the phrase beyond its own run takes this shared reference; the
        // returned raw pointer does not hold the definition.
        if (handle) *handle = *h;
        return DefinitionAs<ChatPhraseDefinition>(*h);
    }
    // Pushing in list order rebuilds the stack as it was: {7, 2} puts back 7, then 2 on top. The
    // command can then pop the same arguments when it runs again.
    for (int32_t v : popped) state.intStack.Push(v);
    return nullptr;
}

// The value-type row of a part's kind; null for a part or kind outside them.
const ValueTypeRow* KindOf(const ChatPhraseDefinition& phrase, int32_t part) {
    if (part < 0 || static_cast<size_t>(part) >= phrase.dynamicPartKinds.size()) return nullptr;
    return ValueTypeRowOf(phrase.dynamicPartKinds[static_cast<size_t>(part)]);
}

// Begins a new phrase with one zero value for each dynamic part. An earlier pending phrase is
// replaced only once the new definition is loaded; while the command waits, the old one stays.
ScriptStatus* ChatPhraseStart(ScriptClient& client, ScriptState& state) {
    int32_t phraseId;
    if (!PopInts(state, phraseId)) return Fail();
    SharedRef<Definition> handle;
    const ChatPhraseDefinition* phrase = PhraseOrWait(client, state, {phraseId}, &handle);
    if (!phrase) return ScriptStatus::Suspend;
    auto pending = std::make_unique<PendingChatPhrase>();
    pending->phraseId = static_cast<uint32_t>(phraseId);
    // Holding the reference here keeps the definition available to SendPending, which does no
    // lookup of its own.
    pending->definition = handle;
    pending->values.assign(phrase->dynamicPartKinds.size(), 0);
    state.pendingPhrase = std::move(pending);
    return ScriptStatus::Next;
}

ScriptStatus* ChatPhrasePartKindOf(ScriptClient& client, ScriptState& state) {
    int32_t phraseId, part;
    if (!PopInts(state, phraseId, part)) return Fail();
    const ChatPhraseDefinition* phrase = PhraseOrWait(client, state, {phraseId, part});
    if (!phrase) return ScriptStatus::Suspend;
    const ValueTypeRow* kind = KindOf(*phrase, part);
    // KindOf gives null for two cases that need different answers: a part outside the phrase
    // fails, while an existing part whose kind has no row pushes -1.
    if (part < 0 || static_cast<size_t>(part) >= phrase->dynamicPartKinds.size()) return Fail();
    return PushInt(state, kind ? kind->typeId : -1);
}

ScriptStatus* ChatPhrasePartOption(ScriptClient& client, ScriptState& state) {
    int32_t phraseId, part, option;
    if (!PopInts(state, phraseId, part, option)) return Fail();
    const ChatPhraseDefinition* phrase = PhraseOrWait(client, state, {phraseId, part, option});
    if (!phrase) return ScriptStatus::Suspend;
    const ValueTypeRow* kind = KindOf(*phrase, part);
    // Options are read only for parts whose kind has type id 0; another kind, or a part out of
    // range, is a script error.
    if (!kind || kind->typeId != 0) return Fail();
    const size_t p = static_cast<size_t>(part);
    // A missing option is no error. With options 40 and 41, option 1 pushes 41 and option 2 pushes
    // -1.
    if (p < phrase->partOptions.size() && option >= 0 &&
        static_cast<size_t>(option) < phrase->partOptions[p].size())
        return PushInt(state, phrase->partOptions[p][static_cast<size_t>(option)]);
    return PushInt(state, -1);
}

ScriptStatus* ChatPhraseLinkedId(ScriptClient& client, ScriptState& state) {
    int32_t phraseId, i;
    if (!PopInts(state, phraseId, i)) return Fail();
    const ChatPhraseDefinition* phrase = PhraseOrWait(client, state, {phraseId, i});
    if (!phrase) return ScriptStatus::Suspend;
    if (i < 0 || static_cast<size_t>(i) >= phrase->linkedIds.size()) return Fail();
    const int32_t id = phrase->linkedIds[static_cast<size_t>(i)];
    // A negative entry in the list fails just like an index outside it, so a script never receives
    // a negative id from here.
    if (id < 0) return Fail();
    return PushInt(state, id);
}

// Writes the pending phrase's id and part values after `head`; false (nothing
// sent) without a pending phrase or when the payload reaches 256 bytes.
bool SendPending(ScriptState& state, PacketPayload& p, uint16_t opcode) {
    // `p` may already hold what the caller wrote; the phrase is appended to it. The pending phrase
    // is only read and stays in the state, so it can be sent again.
    if (!state.pendingPhrase || !state.pendingPhrase->definition) return false;
    const PendingChatPhrase& pending = *state.pendingPhrase;
    const auto* phrase = DefinitionAs<ChatPhraseDefinition>(pending.definition);
    p.U16(static_cast<int32_t>(pending.phraseId));
    for (size_t i = 0; i < phrase->dynamicPartKinds.size() && i < pending.values.size(); ++i) {
        const ValueTypeRow* kind = KindOf(*phrase, static_cast<int32_t>(i));
        const int32_t width = kind ? kind->byteCount : 0;
        // A part without a row, or with a width outside 1..8, adds no bytes at all.
        if (width < 1 || width > 8) continue;
        // Widening through int64 repeats the sign of a negative value in the upper bytes of parts
        // wider than the value.
        const auto value = static_cast<uint64_t>(static_cast<int64_t>(pending.values[i]));
        // Most significant byte first: 300 in a width of 2 is written as 1, then 44. The shifted
        // value is not masked here, so this relies on U8 keeping the low byte.
        for (int32_t b = width - 1; b >= 0; --b) p.U8(static_cast<int32_t>(value >> (8 * b)));
    }
    // Counts the caller's head too. After a mode byte and the two id bytes, 252 bytes of parts
    // make 255 and are sent; 253 make 256 and are refused.
    if (p.bytes.size() >= kMaxPayload) return false;
    p.SendAs(opcode);
    return true;
}

ScriptStatus* ChatPhraseSendTo(ScriptClient&, ScriptState& state) {
    const ScriptValue* v = PopValues(state, 1);
    if (!v) return Fail();
    PacketPayload p;
    p.Text(TextOf(*v));
    // The text comes before the phrase id in the payload. It is popped even when there is no
    // phrase to send, and the command then fails.
    return SendPending(state, p, 115) ? ScriptStatus::Next : Fail();
}

ScriptStatus* ChatPhraseSend(ScriptClient&, ScriptState& state) {
    int32_t mode;
    if (!PopInts(state, mode)) return Fail();
    PacketPayload p;
    p.U8(mode);
    return SendPending(state, p, 17) ? ScriptStatus::Next : Fail();
}

}  // namespace

// ChatPhraseStart has to succeed before either send can. The three reads take a phrase id of their
// own and work without a pending phrase.
void InstallChatPhraseInstructions(ScriptOpcodeInstaller& installer) {
    installer.Install(456, ChatPhraseStart);
    installer.Install(771, ChatPhrasePartKindOf);
    installer.Install(734, ChatPhrasePartOption);
    installer.Install(285, ChatPhraseLinkedId);
    installer.Install(298, ChatPhraseSendTo);
    installer.Install(139, ChatPhraseSend);
}

}  // namespace kel
