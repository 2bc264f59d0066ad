// The loopback game and lobby server's login side: it answers the hello
// with its server key, opens the RSA block with its private key, checks the
// XTEA-wrapped part, answers with the reply script a test or the run chose,
// and hands the link and its seeds to the session once the login is done.
// One thread accepts on both ports; each link is served on a thread of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gameserver/login_ciphers.h"

namespace kel::gameserver {

// One move of a reply script.
struct LoginScriptStep {
    // kSendXtea sends the bytes with their whole 8-byte blocks under XTEA keyed
    // with the login's seeds (the browser sign-in's page and identity blocks);
    // kExpectResume reads the short login block (opcode 30) that follows them.
    enum Kind { kSend, kSendCiphered, kSendXtea, kExpect, kExpectResume, kStall, kClose, kPause } kind = kSend;
    std::vector<uint8_t> bytes;  // sent, or the bytes expected from the client
    int milliseconds = 0;        // kPause
};

// What the server does with one link.
struct LoginScript {
    bool stallHello = false;  // never answer the hello
    bool floodHello = false;  // answer the hello with 0 bytes without end
    uint8_t helloStatus = 0;
    std::string password;     // a password the login must carry; empty: any
    bool handOver = false;    // the link goes to the session at the script's end
    // A key block (opcode 29) is a game login's, with its reconnect byte; false: a lobby login's.
    bool keyBlockOfGame = true;
    std::vector<LoginScriptStep> steps;  // after the login block

    LoginScript& Send(std::vector<uint8_t> b);
    LoginScript& SendCiphered(std::vector<uint8_t> b);
    LoginScript& SendXtea(std::vector<uint8_t> b);
    LoginScript& ExpectResume();
    LoginScript& Expect(std::vector<uint8_t> b);
    LoginScript& Pause(int ms);
    LoginScript& Stall();
    LoginScript& Close();

    // A reply code with nothing after it (the refusals, 1, 23, 35 ...).
    static LoginScript Code(uint8_t code, std::vector<uint8_t> after = {});
    // The whole success of a lobby login (reply 2, final reply) or of a game
    // login (reply 2, variable chunks, continue, final code 2, final reply).
    // The second connection's reply 2, then the session.
    static LoginScript LobbyLinkSuccess();
    static LoginScript LobbySuccess(const std::vector<uint8_t>& finalReply);
    static LoginScript GameSuccess(const std::vector<std::vector<uint8_t>>& chunks,
                                   const std::vector<uint8_t>& finalReply);
};

// A final reply of a lobby login naming a world, and one of a game login.
std::vector<uint8_t> LobbyFinalReply(uint16_t worldNode, const std::string& host, uint16_t port, uint16_t alternatePort);
std::vector<uint8_t> GameFinalReply(const std::string& displayName, uint16_t playerIndex);
// A variable chunk: the last flag and (id, int value) entries.
std::vector<uint8_t> IntVarChunk(bool last, const std::vector<std::pair<uint16_t, int32_t>>& entries);
// The browser sign-in's page block before XTEA: a 0 byte, the address, a 0
// byte, zero-padded to whole 8-byte blocks.
std::vector<uint8_t> SignInPageBlock(const std::string& address);
// The identity block of a finished browser sign-in before XTEA.
std::vector<uint8_t> LinkedAccountBlock(int64_t accountId, uint64_t accountKey);

// The archive values' order in every login block, typed as the protocol
// states it: an entry 0 is the constant 0 (the list has no archive 0), the
// others name the archive whose index CRC the word holds.
extern const int kArchiveValueIds[41];

// The system-information block as the server read it.
struct SystemInfoSeen {
    uint8_t kind = 0, flag = 0, value3 = 0;
    uint32_t value4 = 0;
    uint8_t month = 0;
    uint16_t year = 0;
    uint8_t value7 = 0, value8 = 0;
    uint32_t values9to12[4] = {};
    std::string texts[7];
};

// What the server read from one link, decoded.
struct LoginAttempt {
    uint16_t port = 0;         // the port the link came in on
    bool hello = false;
    uint8_t opcode = 0;        // 16, 19, 28, 29 or 30; 0 when no block came
    uint32_t build = 0;
    uint8_t reconnectFlag = 0;
    size_t rsaLength = 0;      // the RSA block's k
    bool rsaOk = false;
    uint32_t seeds[4] = {};
    uint64_t serverKey = 0;
    bool serverKeyMatches = false;
    bool hasPrevious = false;
    uint32_t previousSeeds[4] = {};
    uint8_t authMode = 0;
    uint32_t authValue = 0;
    uint8_t tokenFlag = 0;
    std::string password;  // or the token
    uint64_t linkedKey = 0;
    uint64_t sessionId = 0;
    bool clearOk = false;  // the XTEA part read as the client's fields
    uint8_t nameFlag = 0;
    std::string userName;
    uint64_t accountId = 0;
    // The client's description (lobby, game and second-connection blocks).
    uint8_t windowState = 0;
    uint16_t renderWidth = 0, renderHeight = 0;
    uint8_t antialiasingMode = 0;
    uint8_t languageId = 0, gameId = 0;
    uint8_t uid[24] = {};
    SystemInfoSeen systemInfo;
    bool systemInfoOk = false;
    // The second connection's block (opcode 28).
    std::string parameter6, parameter1, parameter51;
    uint16_t parameter24 = 0;
    uint64_t parameters25And9 = 0;
    std::vector<uint8_t> settings;  // the 58-byte settings block
    // The fields after the system information (game and lobby blocks).
    uint32_t scriptRunCounter = 0;
    uint8_t modeValue = 0;
    uint8_t regionFlag = 0;          // lobby blocks
    uint8_t endpointChangeFlag = 0;  // game blocks
    uint16_t lobbyNodeId = 0;        // game blocks
    uint32_t archiveValues[41] = {};
    uint8_t keyBlockFiller = 0;  // the key block's last byte
    // The short block of a browser sign-in came and read with the key block's seeds.
    bool resumeOk = false;
    std::string error;              // what the server found wrong
    std::vector<uint8_t> received;  // bytes after the block (continue packets ...)
};

// How a login ended: the link was closed (or is to be), or it goes to the session.
enum class LoginEnd { kClosed, kHandOver };
// Picks the script of a link: first with no block read (opcode 0), again
// once the block is read.
using LoginChooser = std::function<LoginScript(const LoginAttempt&)>;

// Runs the login on a fresh link. On kHandOver the link stays open and
// `serverOut` codes the server's own direction from where the script left
// it; `record` is called once what the server saw is final. The caller closes
// the link on kClosed.
LoginEnd RunLogin(int fd, const LoginChooser& choose, const std::string& modulusHex,
                  const std::string& privateExponentHex, const std::atomic<bool>& stop, LoginAttempt& attempt,
                  const std::function<void()>& record, std::unique_ptr<LoginIsaac>& serverOut);

class LoginServer {
public:
    // The key pair's texts in hexadecimal; the program's test key by default.
    LoginServer();
    LoginServer(const char* modulusHex, const char* privateExponentHex);
    ~LoginServer();
    LoginServer(const LoginServer&) = delete;
    LoginServer& operator=(const LoginServer&) = delete;

    // Listens on 127.0.0.1; a port of 0 takes a free one. False when a port is taken.
    bool Listen(uint16_t port, uint16_t alternatePort);
    uint16_t Port() const { return port_; }
    uint16_t AlternatePort() const { return alternatePort_; }
    void Stop();

    // The script of the n-th link (0 first); the last one given serves the rest.
    void SetScripts(std::vector<LoginScript> scripts);
    // Tells whether a login for a kind (1 lobby, 2 game) took the `script`: the run's chooser.
    std::function<LoginScript(int index, uint16_t port)> chooser;
    // Called on the link's thread with the open socket and the login's seeds.
    // The session owns the socket from then on; the server's own direction
    // is ciphered from each seed + 50.
    std::function<void(int fd, const LoginAttempt& attempt, LoginIsaac& serverOut)> onLoggedIn;

    std::vector<LoginAttempt> Attempts();
    int Links() const { return links_.load(); }
    // Waits until `count` links have ended, at most `ms`.
    bool WaitForAttempts(size_t count, int ms);

private:
    void AcceptLoop();
    void Serve(int fd, uint16_t port, int index);
    LoginScript ScriptFor(int index, uint16_t port);

    std::string modulusHex_, privateHex_;
    int listen_[2] = {-1, -1};
    uint16_t port_ = 0, alternatePort_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> links_{0};
    std::thread acceptThread_;
    std::mutex mutex_;  // guards scripts_, attempts_, workers_
    std::vector<LoginScript> scripts_;
    std::vector<LoginAttempt> attempts_;
    std::vector<std::thread> workers_;
};

}  // namespace kel::gameserver
