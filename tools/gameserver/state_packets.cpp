// Byte forms as the protocol gives them; the names of wire_bytes.h say which.
#include "gameserver/state_packets.h"

#include "gameserver/chat_packets.h"
#include "gameserver/wire_bytes.h"

namespace gameserver {

using namespace wire;

namespace {

// Builds the state, sound, camera and script payloads, each in a new Payload. Messages of a single
// number go through One, which takes the writer for its byte form as a function; longer ones call
// the writers in wire order. Both the order and the writer belong to the message, so neither can
// be swapped for a similar one, even where two functions look alike.
Payload One(void (*put)(Bytes&, uint32_t), uint32_t v) {
    Payload p;
    put(p, v);
    return p;
}

}  // namespace

Payload LocalPlayerChatState(int32_t value24, bool freeChatBlocked) {
    Payload p;
    // The mask keeps 24 bits of a negative value: -1 becomes 0xFFFFFF.
    U24(p, static_cast<uint32_t>(value24) & 0xFFFFFF);
    U8(p, freeChatBlocked ? 1 : 0);
    return p;
}
Payload LocalPlayerValueA(uint8_t value) {
    return One(U8Sub, value);
}
Payload LocalPlayerValueB(uint8_t value) {
    return One(U8Add, value);
}
Payload LocalPlayerValueC(int16_t value) {
    // Going through uint16_t stops the sign from spreading into the upper half: -1 is passed on as
    // 65535, not 0xFFFFFFFF.
    return One(U16LowAdd, static_cast<uint16_t>(value));
}
Payload LocalPlayerValueD(uint32_t value) {
    return One(U32, value);
}
Payload CameraSystemValue(uint8_t value) {
    return One(U8Neg, value);
}
Payload MinimapMode(uint8_t mode) {
    return One(U8, mode);
}
// The wire order is not the parameter order: `a` goes before `key`.
Payload GameCameraModifier(uint8_t key, uint8_t a, uint8_t c, uint8_t d, uint16_t e) {
    Payload p;
    U8Sub(p, a);
    U8Neg(p, key);
    U8(p, c);
    U8(p, d);
    U16LowAdd(p, e);
    return p;
}
Payload SoundCategoryVolume(int16_t category, uint16_t volume) {
    Payload p;
    U16(p, static_cast<uint16_t>(category));
    U16(p, volume);
    return p;
}
Payload StopSoundById(uint16_t id) {
    return One(U16, id);
}
Payload ReleaseSoundById(uint16_t id) {
    return One(U16, id);
}

Payload ServerDebugCommand(uint16_t code) {
    return One(U16, code);
}
Payload FocusTile(uint32_t packed) {
    return One(U32Middle, packed);
}
Payload ValueTableRemove(int8_t index) {
    // The cast turns index -1 into 255 before it is widened.
    return One(U8Neg, static_cast<uint8_t>(index));
}
// The tag goes last and in another byte form than in TaggedValueFade, where it goes first.
Payload TaggedFactorFade(uint8_t factor, uint16_t durationMs, int16_t tag) {
    Payload p;
    U8Neg(p, factor);
    U16LowAdd(p, durationMs);
    U16LeLowAdd(p, static_cast<uint16_t>(tag));
    return p;
}
Payload TaggedValueFade(int16_t tag, uint32_t value, uint16_t durationMs) {
    Payload p;
    U16LowAdd(p, static_cast<uint16_t>(tag));
    U32Inverse(p, value);
    U16LowAdd(p, durationMs);
    return p;
}

// The signature has one letter per argument, in the order given, and tells the reader which types
// follow. The arguments 5 and "ab" give the signature "is", then "ab", then 5, then the script id.
// With no arguments an empty signature and the id remain.
Payload RunClientScript(int32_t scriptId, const std::vector<ScriptArgument>& arguments) {
    Payload p;
    std::string signature;
    for (const ScriptArgument& a : arguments) signature += std::holds_alternative<std::string>(a) ? 's' : 'i';
    PutStr(p, signature);
    // Last argument first.
    for (auto a = arguments.rbegin(); a != arguments.rend(); ++a) {
        // get_if gives null when the argument is not a string, which leaves int32_t as the type to
        // read.
        if (const auto* text = std::get_if<std::string>(&*a))
            PutStr(p, *text);
        else
            U32(p, static_cast<uint32_t>(std::get<int32_t>(*a)));
    }
    U32(p, static_cast<uint32_t>(scriptId));
    return p;
}
Payload ConsoleCommand(std::string_view line) {
    Payload p;
    PutStr(p, line);
    return p;
}
Payload ConsoleCompletions(std::string_view text, std::string_view prefix, int32_t serverMatches,
                           const std::vector<std::string>& candidates) {
    Payload p;
    PutStr(p, text);
    PutStr(p, prefix);
    U32(p, static_cast<uint32_t>(serverMatches));
    // The count has 16 bits and must match the strings after it, so at most 65535 candidates fit.
    U16(p, static_cast<uint32_t>(candidates.size()));
    for (const std::string& c : candidates) PutStr(p, c);
    return p;
}
Payload PreloadSoundGroup(uint16_t group) {
    return One(U16, group);
}
Payload PreloadSceneryModels(int32_t sceneryId, uint8_t modelKind) {
    Payload p;
    U32(p, static_cast<uint32_t>(sceneryId));
    U8(p, modelKind);
    return p;
}
Payload SetPlayerValueB(int32_t value) {
    return One(U32, static_cast<uint32_t>(value));
}
// Uses U32Le where SetPlayerValueB uses U32, so the two payloads are not interchangeable.
Payload SetPlayerValueA(int32_t value) {
    return One(U32Le, static_cast<uint32_t>(value));
}

Payload ComponentValues(uint16_t interfaceId, uint16_t first, const std::vector<uint32_t>& values) {
    Payload p;
    U16(p, interfaceId);
    U16(p, first);
    // The end index is one past the last value: `first` 10 with three values gives 13. The number
    // of values is the difference of the two, so an empty list sends `first` twice. The sum must
    // fit in 16 bits.
    U16(p, static_cast<uint32_t>(first + values.size()));
    for (uint32_t v : values) U24(p, v);
    return p;
}

}  // namespace gameserver
