// The update link's start-up steps.
#include "app/update_link.h"

#include <cctype>
#include <cstdio>
#include <system_error>

#include "app/launch_parameters.h"
#include "cache/client/master_index.h"
#include "cache/kx9_client.h"
#include "cache/worker/kx9_worker_job.h"
#include "cache/worker/message_pool.h"
#include "core/memory/shared_block.h"
#include "core/threads/thread_registry.h"
#include "core/diag/kel_exception.h"
#include "platform/user_folder.h"

namespace kel {

namespace {

// Prepares and starts the update worker. The launch parameters become four server endpoints, the
// access token and language become a handshake packet, and both are packed into one connect
// command that StartUpdateWorker hands to the client along with the running worker. Choosing the
// master index key is a separate step with its own error text. Start-up failures come back as
// false with a message, except an access token too long for the handshake, which throws.
constexpr uint32_t kBuild = 910;
constexpr uint32_t kSubBuild = 1;
constexpr uint8_t kHandshakeOpcode = 15;
constexpr uint16_t kConnectTrailer = 27;

uint16_t Port(const LaunchParameters& p, int32_t number) {
    return static_cast<uint16_t>(p.Integer(number));
}

}  // namespace

std::string ReduceServerAddress(const std::string& address) {
    std::string host = address;
    // The scheme must go first: its colon and slashes would otherwise be taken for the marks of
    // port and path, and only the scheme's name would be left.
    if (size_t at = host.find("//"); at != std::string::npos) host.erase(0, at + 2);
    if (size_t at = host.find('/'); at != std::string::npos) host.erase(at);
    if (size_t at = host.find(':'); at != std::string::npos) host.erase(at);
    return host;
}

UpdateLinkEndpoints BuildEndpoints(const LaunchParameters& p, const EndpointConfig* config) {
    const std::string reduced = ReduceServerAddress(p.Text(38));
    std::string lobbyHost = p.Text(43);
    std::string updateHost = p.Text(23);
    std::string httpHost = p.Text(14);
    // The local set-up runs every server on the one host it was given.
    if (const int32_t* environment = p.Environment(); environment && *environment == 4) {
        // Only empty hosts are filled in, so a host given by its own parameter still wins in the
        // local set-up.
        for (std::string* host : {&lobbyHost, &updateHost, &httpHost})
            if (host->empty()) *host = reduced;
    }
    // The initialisers are positional and must follow the field order of UpdateLinkEndpoints:
    // world, lobby, update, http. Only the world endpoint uses the reduced address in every
    // environment.
    return UpdateLinkEndpoints{
        ServerEndpoint(config, p.Integer(50), reduced.c_str(), EndpointKind::kWorld, Port(p, 8), Port(p, 19)),
        ServerEndpoint(config, p.Integer(54), lobbyHost.c_str(), EndpointKind::kLobby, Port(p, 29),
                       Port(p, 41)),
        ServerEndpoint(config, p.Integer(32), updateHost.c_str(), EndpointKind::kUpdate, Port(p, 12),
                       Port(p, 30)),
        ServerEndpoint(config, p.Integer(45), httpHost.c_str(), EndpointKind::kUpdate, Port(p, 44),
                       Port(p, 53)),
    };
}

ByteBuffer BuildKx9HandshakePacket(const std::string& accessToken, uint8_t language) {
    // The length byte counts what follows it; a longer token cannot be framed.
    if (accessToken.size() + 10 > 0xff)
        KEL_THROW("the access token is %zu bytes long, the handshake holds at most 245", accessToken.size());
    // Opcode, length byte, two 4-byte numbers, the token with its closing zero and the language
    // make 12 bytes besides the token. A token of 32 characters gives a 44-byte packet whose
    // length byte says 42, as it leaves out the opcode and itself.
    ByteBuffer packet(accessToken.size() + 12);
    packet.WriteU8(kHandshakeOpcode);
    packet.WriteU8(static_cast<uint8_t>(accessToken.size() + 10));
    packet.WriteU32(kBuild);
    packet.WriteU32(kSubBuild);
    // The extra byte is the closing zero, which marks where the token ends, as its length is not
    // sent separately.
    packet.WriteBytes(accessToken.c_str(), accessToken.size() + 1);
    packet.WriteU8(language);
    return packet;
}

std::string HostAndPort(const ServerEndpoint& endpoint, bool alternate) {
    String text;
    text.Reserve(200);
    text.Format("%s:%u", endpoint.host.CStr(),
                static_cast<unsigned>(alternate ? endpoint.alternatePort : endpoint.port));
    return std::string(text.CStr(), text.Length());
}

SharedRef<ByteBuffer> BuildKx9ConnectCommand(const UpdateLinkEndpoints& endpoints, uint8_t game,
                                             const ByteBuffer& handshake) {
    // The command carries the alternate address first, then the base address for http, then the
    // primary one. The texts are told apart by order and closing zeros alone, so the reader
    // depends on this sequence.
    const std::string alternate = HostAndPort(endpoints.update, true);
    const String baseUrl = endpoints.http.BaseUrl();
    const std::string primary = HostAndPort(endpoints.update, false);
    // The position is the number of bytes written, so the handshake must be passed as it was
    // built, not rewound.
    const uint64_t handshakeLength = handshake.Position();
    SharedRef<ByteBuffer> command =
        MakeMessageBuffer(alternate.size() + baseUrl.Length() + primary.size() + handshakeLength + 9);
    // The 9 bytes beyond the texts and the handshake are the command byte, three closing zeros,
    // the game byte, the 2-byte length and the 2-byte trailer. A new field must be added to this
    // sum.
    command->WriteU8(kKx9Connect);
    command->WriteBytes(alternate.c_str(), alternate.size() + 1);
    command->WriteBytes(baseUrl.CStr(), baseUrl.Length() + 1);
    command->WriteBytes(primary.c_str(), primary.size() + 1);
    command->WriteU8(game);
    // Two bytes are needed: a token of 245 characters makes a handshake of 257 bytes.
    command->WriteU16(static_cast<uint16_t>(handshakeLength));
    command->WriteBytes(handshake.Data(), handshakeLength);
    command->WriteU16(kConnectTrailer);
    return command;
}

std::string GameNameText(const LaunchParameters& p) {
    std::string name;
    if (const GameRow* game = p.Game()) name = game->displayName;
    // A display name of "Game" with a text of "beta" gives "Game-beta"; an empty text adds no
    // hyphen.
    if (!p.Text(47).empty()) name += "-" + p.Text(47);
    return name;
}

bool LoadMasterIndexKey(const char* baseFolder, MasterIndexKey& key, std::string& error, std::string* keyFile) {
    PathString path;
    std::string refused;
    const bool named = ReadPreference(baseFolder, "master_index_key", path, &refused);
    // An unreadable preferences file stops the start rather than falling back to the built-in key,
    // which would hide that a chosen key was ignored.
    if (!refused.empty()) {
        error = "myrclient: cannot start, the preferences file " + refused +
                "; make it a text file of key=value lines or remove it";
        return false;
    }
    // Without a preference the built-in key is used, and an emptied `keyFile` tells the caller
    // that no file was involved.
    if (!named) {
        key = MasterIndexKey::ProgramKey();
        if (keyFile) keyFile->clear();
        return true;
    }
    if (keyFile) *keyFile = path.CStr();
    // The message is begun before anything can fail; each failing step adds its ending, and
    // success clears it at the end.
    error = std::string("myrclient: cannot start, the master index key file \"") + path.CStr() + "\" ";
    FILE* file = std::fopen(path.CStr(), "rb");
    if (!file) {
        error += "cannot be opened";
        return false;
    }
    // 4096 bits are 1024 digits; anything far longer is not a key file.
    std::string text(16384, '\0');
    size_t got = std::fread(text.data(), 1, text.size(), file);
    // A completely filled buffer means there may be more to read, so a file of exactly 16384 bytes
    // is refused too. This is decided before trimming shortens the text.
    const bool tooLong = got == text.size();
    std::fclose(file);
    text.resize(got);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    size_t first = 0;
    while (first < text.size() && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    text.erase(0, first);
    if (tooLong || text.empty()) {
        error += tooLong ? "is too long" : "is empty";
        return false;
    }
    try {
        // A text that is no key throws, so `key` is assigned only on success and otherwise keeps
        // its earlier value.
        key = MasterIndexKey::FromHex("10001", text.c_str());
    } catch (const KelException& e) {
        error += std::string("holds no key: ") + e.Message();
        return false;
    }
    error.clear();
    return true;
}

bool StartUpdateWorker(Kx9Client& client, ThreadRegistry& registry, const UpdateLinkEndpoints& endpoints,
                       const LaunchParameters& p, const WorkerThreadStarter& starter, std::string& error) {
    const LanguageRow* language = p.Language();
    const GameRow* game = p.Game();
    // Built before the thread starts, so a token that is too long throws while there is nothing to
    // undo. A missing language is sent as 0.
    ByteBuffer handshake =
        BuildKx9HandshakePacket(p.Text(6), language ? static_cast<uint8_t>(language->id) : 0);
    SharedRef<Kx9WorkerJob> worker = MakeShared<Kx9WorkerJob>();
    bool started = false;
    try {
        // The starter can fail in two ways, by a system error or by returning false; both become
        // an error text here.
        started = starter(registry, "Kx9WorkerThread", worker);
    } catch (const std::system_error& e) {
        error = std::string("myrclient: cannot start, the update worker thread did not start: ") + e.what();
        return false;
    }
    if (!started) {
        error = "myrclient: cannot start, the update worker thread did not start";
        return false;
    }
    // Reached only once the thread has started, so after a failed start the client has not been
    // given a worker.
    client.SetWorker(worker,
                     BuildKx9ConnectCommand(endpoints, game ? static_cast<uint8_t>(game->id) : 0, handshake));
    return true;
}

}  // namespace kel
