// The connection: the server connector, the packet handlers and the packet
// state, the keyed lists, the second login connection, the login flow and
// the web sign-in (credential store, web session, one-time login). The login
// flow's hooks are wired in login_wiring.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "app/login_record.h"
#include "core/memory/shared_ref.h"
#include "web/server_endpoint.h"

namespace kel {

class AccountAppealRequest;
class ChatHistory;
struct GroupRecordHolder;
class PlayerGroupState;
class ValueTableSet;
struct MinorServerState;
struct MinimapServerState;
class ChatNameList;
struct ChannelRoster;
struct PlayerOption;
class CredentialStore;
class HuffmanCodec;
class KeyedListMap;
class StateValueDefaults;
class LoginConnection;
class LoginFlow;
class MyrApp;
class ObjectLedger;
class OneTimeLogin;
class PacketHandlerOwner;
class PacketStateHolder;
class ServerConnector;
class SharedPairHolder;
class WebSession;
struct UpdateLinkEndpoints;

// Main thread only.
class ConnectionArea {
public:
    ConnectionArea(MyrApp& app, ObjectLedger& objects);
    ConnectionArea(const ConnectionArea&) = delete;
    ConnectionArea& operator=(const ConnectionArea&) = delete;
    ~ConnectionArea();

    void CreateConnector(const UpdateLinkEndpoints& endpoints);
    void CreatePacketState();
    // The handlers with the sub-interface packets installed.
    void CreatePacketHandlers();
    // The keyed lists, the second connection and the shared pair.
    void CreateLinks();
    // The web sign-in, then the login flow, which the packet handlers ask
    // whether a login step is under way.
    void CreateLoginFlow();

    // The tick's packet step: the change log advances, then the link the
    // state uses reads its packets, keeps alive and flushes.
    // `processPackets` false: the link is kept alive and flushed, but the
    // server's packets wait.
    void TickPackets(uint32_t tick, bool processPackets);
    // In the game: the changed client variables go to the game server, a
    // packet a second at most.
    void SyncClientVariables();
    // The login record's timer counts down by one a tick while above 0.
    void TickLoginTimer();
    // The web sign-in's replies, read before the login steps.
    void TickWebSignIn();

    void DeleteLoginFlow();
    void DeleteConnector();

    // What every server endpoint's base address depends on; set by the start-up.
    EndpointConfig endpointConfig;
    std::unique_ptr<ServerConnector> serverConnector;
    std::unique_ptr<PacketStateHolder> packetState;
    std::unique_ptr<PacketHandlerOwner> packetHandlers;
    // The chat lines and the chat text codec, made with the packet handlers;
    // the history empties on each return to the login screen.
    std::unique_ptr<HuffmanCodec> chatCodec;
    std::unique_ptr<ChatHistory> chatHistory;
    // The friends and ignore lists, the chat channel's roster and the
    // right-click menu's player options, as the social packets keep them.
    std::unique_ptr<ChatNameList> chatNames;
    std::unique_ptr<ChannelRoster> chatChannel;
    std::unique_ptr<std::array<PlayerOption, 8>> playerOptions;
    // The player group (empty while there is none) and the ranked groups and
    // group channels, as the group packets keep them; the login screen
    // empties them.
    SharedRef<PlayerGroupState> playerGroup;
    std::unique_ptr<GroupRecordHolder> groupRecords;
    // The server's value tables, which the script commands read.
    std::unique_ptr<ValueTableSet> valueTables;
    // The minor state packets' values that no other object holds.
    std::unique_ptr<MinorServerState> minorState;
    // The minimap's mode and the server's markers, which the minimap reads.
    std::unique_ptr<MinimapServerState> minimapState;
    std::unique_ptr<KeyedListMap> keyedLists;
    std::unique_ptr<LoginConnection> loginConnection;  // the second connection of state 23
    std::unique_ptr<SharedPairHolder> sharedPair;
    std::unique_ptr<StateValueDefaults> stateDefaults;
    // The web sign-in (app/web_sign_in.h), made just before the login flow.
    std::unique_ptr<CredentialStore> credentialStore;
    std::unique_ptr<WebSession> webSession;
    std::unique_ptr<OneTimeLogin> oneTimeLogin;
    // The login screen's account-appeal exchange (script command 500).
    std::unique_ptr<AccountAppealRequest> accountAppeal;
    // The web services address; empty: the "web_services_url" preference.
    std::string webServicesUrl;
    std::unique_ptr<LoginFlow> loginFlow;
    // What the login's final reply told the client (app/login_wiring.cpp).
    ClientLoginRecord loginRecord;

private:
    // The chat codec, the history and the chat packets' handlers.
    void InstallSubInterfaceWiring();
    void InstallMinorStateWiring();
    void InstallComponentChangeWiring();
    void InstallChatWiring();
    // The player group's and the group records' handlers.
    void InstallGroupWiring();
    // The variable, value table and minor packets' handlers.
    void InstallVariableWiring();

    MyrApp& app_;
    ObjectLedger& objects_;
};

}  // namespace kel
