// Script, console and cache packets.
#include "net/script_console_packets.h"

#include <algorithm>
#include <memory>
#include <utility>

#include "core/text/string.h"
#include "net/wire_fields.h"
#include "script/script_event.h"
#include "world/actors/player_ref.h"

namespace kel {

using namespace wire;

namespace {

// Turns seven kinds of server packet into calls on one services block, which the installed
// handlers share and keep alive. Each handler reads its fields first and only then tests whether
// its callback is there, so an absent callback still leaves the payload consumed and the packet
// reported as done. The two player value packets also compare with and write to the local player
// before they fire their trigger.
std::string ReadText(ByteBuffer& p) {
    String s;
    p.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

}  // namespace

void InstallScriptConsolePackets(ServerPacketTable& handlers, ScriptConsolePacketServices services) {
    const auto s = std::make_shared<ScriptConsolePacketServices>(std::move(services));

    handlers.Install(kRunClientScriptOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const std::string signature = ReadText(p);
        // The arguments arrive last first.
        std::vector<AnyValue> values(signature.size());
        // Fills the slots from the back so they end in signature order: for "is" the string is
        // read first into values[1], then the number into values[0]. The test comes before the
        // decrement, so the unsigned index cannot wrap and an empty signature reads nothing.
        for (size_t i = signature.size(); i-- > 0;) {
            if (signature[i] == 's') {
                PooledString text;
                p.ReadPooledString(text);
                values[i].AssignString(text);
            } else {
                // Any letter but 's' counts as a four-byte integer.
                values[i].AssignInt(static_cast<int32_t>(p.ReadU32()));
            }
        }
        ScriptEvent event;
        // The script id follows the arguments, so it is read right only if the loop consumed
        // exactly what the signature names.
        event.scriptId = static_cast<int32_t>(p.ReadU32());
        for (AnyValue& v : values) event.arguments.PushBack(std::move(v));
        if (s->runClientScript) s->runClientScript(event);
        return PacketResult::Done;
    });
    handlers.Install(kConsoleCommandOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const std::string line = ReadText(p);
        if (s->consoleCommand) s->consoleCommand(line);
        return PacketResult::Done;
    });
    // Builds both value handlers; little picks the byte order and the field together.
    auto setValue = [s](bool little, int32_t trigger) {
        return [s, little, trigger](ByteBuffer& p, int32_t, IsaacCipher*) {
            const auto value = static_cast<int32_t>(little ? ReadU32Le(p) : p.ReadU32());
            PlayerRef* local = s->localPlayer ? s->localPlayer() : nullptr;
            if (!local) return PacketResult::Done;
            int32_t& held = little ? local->recordValueA : local->recordValueB;
            if (held == value) return PacketResult::Done;
            // Stored before the trigger runs, so the script finds the new value; an unchanged
            // value fires nothing.
            held = value;
            if (s->runTrigger) s->runTrigger(trigger);
            return PacketResult::Done;
        };
    };
    handlers.Install(kSetPlayerValueBOpcode, setValue(false, kPlayerValueBTrigger));
    handlers.Install(kSetPlayerValueAOpcode, setValue(true, kPlayerValueATrigger));
    handlers.Install(kPreloadSoundGroupOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t group = p.ReadU16();
        if (s->preloadSoundGroup) s->preloadSoundGroup(group);
        return PacketResult::Done;
    });
    handlers.Install(kPreloadSceneryModelsOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const auto id = static_cast<int32_t>(p.ReadU32());
        int32_t kind = p.ReadU8();
        // Kinds 23 and 24 are fetched as 2 and 8; other kinds pass through as sent.
        if (kind == 23) kind = 2;
        if (kind == 24) kind = 8;
        if (s->preloadSceneryModels) s->preloadSceneryModels(id, kind);
        return PacketResult::Done;
    });
    handlers.Install(kConsoleCompletionsOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        ConsoleCompletions c;
        c.text = ReadText(p);
        c.prefix = ReadText(p);
        c.serverMatches = static_cast<int32_t>(p.ReadU32());
        const uint32_t n = p.ReadU16();
        const std::string head = c.prefix.empty() ? std::string() : c.prefix + " ";
        // The count can reach 65535, so the reservation stops at the cap.
        c.candidates.reserve(std::min(n, kMaxCompletionCandidates));
        for (uint32_t i = 0; i < n; ++i) {
            std::string candidate = ReadText(p);
            if (i < kMaxCompletionCandidates) c.candidates.push_back(head + candidate);
        }
        if (s->consoleCompletions) s->consoleCompletions(c);
        return PacketResult::Done;
    });
}

}  // namespace kel
