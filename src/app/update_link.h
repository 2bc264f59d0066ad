// The start-up's preparation of the update link: the server endpoints from
// the launcher parameters, the handshake block of the update protocol, and
// the connect command that the update client's worker receives first.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "web/server_endpoint.h"

namespace kel {

class Kx9Client;
struct MasterIndexKey;
class ThreadRegistry;
class WorkerJob;
struct LaunchParameters;

// The server address reduced to its host: what follows "//", before "/",
// before ":".
std::string ReduceServerAddress(const std::string& address);

// The four endpoints: A the world server, B the lobby, C the update server,
// D the update server's HTTP side.
struct UpdateLinkEndpoints {
    ServerEndpoint world;
    ServerEndpoint lobby;
    ServerEndpoint update;
    ServerEndpoint http;
};

// From the launcher parameters; in the local environment (4) empty host
// texts become the reduced server address.
UpdateLinkEndpoints BuildEndpoints(const LaunchParameters& parameters, const EndpointConfig* config);

// Opcode 15, length, build 910, sub-build 1, the access token with its zero
// byte, the language id.
ByteBuffer BuildKx9HandshakePacket(const std::string& accessToken, uint8_t language);
// "host:port" with the alternate or the primary port.
std::string HostAndPort(const ServerEndpoint& endpoint, bool alternate);
// Command 2: both update-server addresses, the HTTP base, the game, the
// handshake and the trailer 27.
SharedRef<ByteBuffer> BuildKx9ConnectCommand(const UpdateLinkEndpoints& endpoints, uint8_t game,
                                             const ByteBuffer& handshake);
// The game row's display name, then "-" and the variant (parameter 47).
std::string GameNameText(const LaunchParameters& parameters);

// The key master indexes must be signed with: the program's own, unless the
// preferences under `baseFolder` name ("master_index_key") a file holding
// another key's modulus in hexadecimal. False, with `error` set, when that
// file cannot be read or holds no key.
// `keyFile` is the named file, empty for the program's own key.
bool LoadMasterIndexKey(const char* baseFolder, MasterIndexKey& key, std::string& error,
                        std::string* keyFile = nullptr);

// Starts a named worker thread; throws like StartNamedWorkerThread when the
// platform cannot make one.
using WorkerThreadStarter = std::function<bool(ThreadRegistry&, const char*, const SharedRef<WorkerJob>&)>;

// Makes the update worker, starts its "Kx9WorkerThread" and hands the client
// the worker and its connect command. False, with `error` set, when the
// thread cannot start: the client is then left without a worker.
bool StartUpdateWorker(Kx9Client& client, ThreadRegistry& registry, const UpdateLinkEndpoints& endpoints,
                       const LaunchParameters& parameters, const WorkerThreadStarter& starter,
                       std::string& error);

}  // namespace kel
