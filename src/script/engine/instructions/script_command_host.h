// What the definition, text, chat and account commands reach beyond the
// script client: the database indexes and the query results they leave, the
// player's variables, the game connection's packets, the sprite words and a
// few facts of the client. Upper layers implement it and the application
// sets it once at start-up; until then (and in tests that set none) a host
// that holds nothing answers, so the commands see no connection, no indexes
// and empty texts. Main thread only, like every script handler.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "script/engine/instructions/sprite_word_list.h"

namespace kel {

class DbIndexCache;
class Definition;
class ScriptClient;
class VariantVariables;

// Client packets the commands build: the payload after the length field; the
// sink frames it by the kind's size class.
class ScriptPacketSink {
public:
    virtual ~ScriptPacketSink() = default;
    // Queues packet `opcode` on the connected game link; false (nothing
    // queued) when no link is connected.
    virtual bool Send(uint16_t opcode, const uint8_t* payload, size_t length) = 0;
};

// The rows the last database query found, walked by later commands.
struct DbQueryResults {
    std::vector<uint32_t> rows;
    int32_t table = -1;
    int32_t position = 0;
};

// One chat line as the chat commands add it.
struct ScriptChatLine {
    int32_t type = 0;
    int32_t value = 0;
    std::string text;
};

class ScriptCommandHost {
public:
    virtual ~ScriptCommandHost() = default;

    // The definition of a type by id: the client registry's entry while it
    // is ready, else null (status failed).
    virtual const SharedRef<Definition>* Lookup(ScriptClient& client, int32_t type, int32_t id, LoadStatus* status);
    // One past the highest id of a type's list; 0 without a list.
    virtual int32_t IdLimit(ScriptClient& client, int32_t type);

    virtual DbIndexCache* DbIndexes() { return nullptr; }
    // The player variables requirement checks read; null when none.
    virtual const VariantVariables* PlayerVariables() { return nullptr; }
    virtual ScriptPacketSink* Packets() { return nullptr; }
    // The client state (10 login screen, 20 and 23 the states that allow
    // the friend requests).
    virtual int32_t ClientState() const { return 0; }
    // The text of launcher parameter `number`; empty when not given.
    virtual std::string_view LauncherParam(int32_t number) const {
        (void)number;
        return {};
    }
    // The language record's number (0 en/GB ... 6 es-mx/MX).
    virtual int32_t Language() const { return 0; }
    // Where chat lines go until the chat history holds them.
    virtual void AddChatLine(const ScriptChatLine& line) { (void)line; }
    // A console line of `kind`.
    virtual void ConsoleLine(int32_t kind, std::string_view text) {
        (void)kind;
        (void)text;
    }

    DbQueryResults dbResults;
    // The definitions the last item name search found, with its read position.
    std::vector<SharedRef<Definition>> entityResults;
    int32_t entityResultPosition = 0;
    SpriteWordList spriteWords;
};

// The host the commands use; never null.
ScriptCommandHost& CommandHost();
// Null puts back the host that holds nothing.
void SetScriptCommandHost(ScriptCommandHost* host);

}  // namespace kel
