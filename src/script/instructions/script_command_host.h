// What the definition, text, chat and account commands reach beyond the
// script client: the database indexes and the query results they leave, the
// player's variables, the game connection's packets, the sprite words and a
// few facts of the client. Upper layers implement it and the application
// sets it once at start-up; until then (and in tests that set none) a host
// that holds nothing answers, so the commands see no connection, no indexes
// and empty texts. Main thread only, like every script handler.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "cache/load_status.h"
#include "core/memory/shared_ref.h"
#include "core/text/definition_text_search.h"
#include "script/instructions/sprite_word_list.h"

namespace kel {

class ChatPhraseDefinition;
class DbIndexCache;
class DefinitionTypeList;
class Definition;
class ScriptClient;
class ScriptState;
class VariantVariables;

// Client packets the commands build: the payload after the length field; the
// sink frames it by the kind's size class.
class ScriptPacketSink {
public:
    virtual ~ScriptPacketSink() = default;
    // Queues packet `opcode` on the connected game link; false (nothing
    // queued) when no link is connected.
    virtual bool Send(uint16_t opcode, const uint8_t* payload, size_t length) = 0;
    // Queues it on the game link alone, even while only the other link is
    // up; false (nothing queued) when the game link is down. A sink with one
    // link sends there.
    virtual bool SendOnGameLink(uint16_t opcode, const uint8_t* payload, size_t length) {
        return Send(opcode, payload, length);
    }
};

// The rows the last database query found, walked by later commands.
struct DbQueryResults {
    std::vector<uint32_t> rows;
    int32_t table = -1;
    int32_t position = 0;
};

// A chat message with every field the chat commands read and write.
struct ScriptChatMessage {
    int32_t id = -1;
    int32_t type = 0;
    int32_t value = 0;
    int64_t addedAt = 0;  // seconds since 1970
    std::string senderName;
    std::string displayName;
    std::string sourceText;
    std::string fourthText;
    int32_t icon = -1;
    std::string text;
    bool hasExtra = false;
    int32_t extra = -1;
};

// The chat history as the commands see it: messages per type, newest first.
class ScriptChatHistory {
public:
    virtual ~ScriptChatHistory() = default;
    virtual void AddMessage(const ScriptChatMessage& message) = 0;
    // Null when no message has the id.
    virtual const ScriptChatMessage* FindById(int32_t id) const = 0;
    // The n-th newest message of a type (0 the newest); null past the last.
    virtual const ScriptChatMessage* NthOfType(int32_t type, int32_t n) const = 0;
    // The first and third chat modes.
    int32_t modes[2] = {0, 0};
};

// One member of a chat channel's member list.
struct ScriptChannelMember {
    int32_t memberCode = -1;   // a signed byte from the server
    int32_t memberNumber = 0;  // a 16-bit value from the server
    std::string name;
};

// A chat channel's member list as the commands read it.
class ScriptChannel {
public:
    virtual ~ScriptChannel() = default;
    virtual size_t MemberCount() const = 0;
    // Member `index`, below MemberCount().
    virtual ScriptChannelMember Member(size_t index) const = 0;
    // The list's own text.
    virtual std::string_view Text() const = 0;
    // The name-sorted view: member indexes by canonical name, rebuilt by its
    // reader whenever its size differs from the member count.
    virtual std::vector<int32_t>& SortedView() = 0;
    // The list itself: two views of one list give the same.
    virtual const void* Identity() const = 0;
};

// A chat channel's settings as the commands read them.
class ScriptChannelSettings {
public:
    virtual ~ScriptChannelSettings() = default;
    virtual std::string_view Text() const = 0;
    // The leading text of record i; null outside the records.
    virtual const std::string* RecordText(int32_t i) const = 0;
    // Text i of the list of texts; null outside it.
    virtual const std::string* ListText(int32_t i) const = 0;
};

// The account screens' session: the key the handshake gave and the four
// reply words, -3 while a request waits for its answer.
struct ScriptAccountSession {
    std::array<uint32_t, 4> sessionKey = {0, 0, 0, 0};
    int32_t state = 0;  // 30 once established
    int32_t replyA = 0, replyB = 0, replyC = 0, replyD = 0;
    std::string replyMessage;
    uint8_t underAgeFlag = 0;
};

// The local player as the text commands read it.
struct ScriptLocalPlayer {
    bool present = false;
    std::string name;         // the explicit name, else the entity's
    std::string displayName;  // empty when the slot holds no player entity
    int64_t address = -1;     // IPv4 in memory order, -1 none
};

class ScriptCommandHost {
public:
    virtual ~ScriptCommandHost() = default;

    // The definition of a type by id: the client registry's entry while it
    // is ready, else null (status failed).
    virtual const SharedRef<Definition>* Lookup(ScriptClient& client, int32_t type, int32_t id,
                                                LoadStatus* status);
    // One past the highest id of a type's list; 0 without a list.
    virtual int32_t IdLimit(ScriptClient& client, int32_t type);
    // A type's whole list while the registry is ready; null otherwise.
    virtual DefinitionTypeList* TypeListOf(ScriptClient& client, int32_t type);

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
    // The client's chat history; null while there is none.
    virtual ScriptChatHistory* ChatHistory() { return nullptr; }
    // The chat text codec: the text's code-page length and bit codes; false
    // (nothing written) while its table is not loaded.
    virtual bool EncodeChatText(std::string_view text, std::vector<uint8_t>& out) {
        (void)text;
        (void)out;
        return false;
    }
    // Whether the local player may send chat now.
    virtual bool ChatAllowed() { return true; }
    // The friend list's chat mode (the second of the three).
    int32_t friendChatMode = 0;
    // The channel holder's member list: 0 the first channel's, 1 the
    // second's; null while absent.
    virtual ScriptChannel* Channel(int32_t which) {
        (void)which;
        return nullptr;
    }
    // The member list the state's run made its current one; null when none.
    virtual ScriptChannel* CurrentChannel(ScriptState& state);
    // The settings object the state's run bound; null when none.
    virtual ScriptChannelSettings* BoundSettings(ScriptState& state);
    // A console line of `kind`.
    virtual void ConsoleLine(int32_t kind, std::string_view text) {
        (void)kind;
        (void)text;
    }
    // Replaces the console's input line, cursor at its end.
    virtual void SetConsoleInput(std::string_view text) { (void)text; }
    virtual ScriptLocalPlayer LocalPlayer() { return {}; }
    // The login flow's current step; 0 while no login runs.
    virtual int32_t LoginStep() const { return 0; }
    // The social sign-in: the one-time sign-in's initiate request, then a
    // lobby login that waits for its token.
    virtual void StartSocialSignIn() {}
    // Moves the client to another state, telling its listeners.
    virtual void SetClientState(int32_t state) { (void)state; }

    ScriptAccountSession account;
    DbQueryResults dbResults;
    // The definitions the last item name search found, with its read position.
    std::vector<SharedRef<Definition>> entityResults;
    int32_t entityResultPosition = 0;
    // The last phrase search's ids, with its read position.
    DefinitionTextSearch phraseSearch{nullptr};
    SpriteWordList spriteWords;
};

// The host the commands use; never null.
ScriptCommandHost& CommandHost();
// Null puts back the host that holds nothing.
void SetScriptCommandHost(ScriptCommandHost* host);

}  // namespace kel
