// What the application gives the script commands: the database indexes of
// archive 49 through its update client, the player's variables for
// requirement and variant checks, the game connection's packets, the launch
// parameters, the client state, the chat history, the chat text codec and the
// channel holder's member lists.
#pragma once

#include "commands/member_commands.h"
#include "defs/types/db_index_cache.h"
#include "defs/types/player_variant_variables.h"
#include "net/script_packet_sink.h"
#include "script/instructions/script_command_host.h"

namespace kel {

class MyrApp;

// Main thread only.
class AppScriptCommandHost final : public ScriptCommandHost {
public:
    explicit AppScriptCommandHost(MyrApp& app);

    // The update client's archives and the definition language, once they exist.
    void BindSource(DefinitionSource* source, const uint32_t* language);

    DbIndexCache* DbIndexes() override { return &dbIndexes_; }
    const VariantVariables* PlayerVariables() override;
    ScriptPacketSink* Packets() override;
    int32_t ClientState() const override;
    std::string_view LauncherParam(int32_t number) const override;
    int32_t Language() const override { return language_ ? static_cast<int32_t>(*language_) : 0; }
    // The connection's, once its packet handlers exist.
    ScriptChatHistory* ChatHistory() override;
    bool EncodeChatText(std::string_view text, std::vector<uint8_t>& out) override;
    // The free-chat gate of the local player record and the login reply.
    bool ChatAllowed() override;
    int32_t LoginStep() const override;
    void StartSocialSignIn() override;
    void SetClientState(int32_t state) override;
    // The scripts' console lines and input line reach the developer console.
    void ConsoleLine(int32_t kind, std::string_view text) override;
    void SetConsoleInput(std::string_view text) override;
    // The channel holder's two member lists, as the server last sent them.
    ScriptChannel* Channel(int32_t which) override;
    // The world's local player reference, which the client always holds.
    ScriptLocalPlayer LocalPlayer() override;

private:
    MyrApp& app_;
    ArchiveDbIndexFiles indexFiles_{nullptr};
    DbIndexCache dbIndexes_{&indexFiles_};
    PlayerVariantVariables variables_{nullptr, nullptr};
    ConnectionScriptPacketSink packets_{nullptr};
    const uint32_t* language_ = nullptr;
    HeldChannelView channels_[2] = {HeldChannelView(0), HeldChannelView(1)};
};

}  // namespace kel
