// The project's own launcher: makes the two FIFOs, starts the client with
// "launcher" and its id, answers the handshake and trades messages with it.
// Its framing and message code is its own, written apart from the client's,
// so that the two check each other.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace launcherpeer {

struct Message {
    uint16_t opcode = 0;
    uint16_t version = 0;
    std::vector<uint8_t> payload;
};

// The handshake reply the launcher sends.
struct HandshakeAnswer {
    uint64_t endCode = 0;
    uint16_t messageVersion = 2;
    bool sendFolders = true;
    std::string cacheFolder;
    std::string userFolder;
    // 0: the reply ends after the folders.
    uint16_t launcherVersion = 4;
    bool settingsReset = false;
    bool sendTitle = false;  // the title also makes the window start hidden
    std::string title;
    bool sendSizes = false;
    uint16_t sizes[6] = {0, 0, 0, 0, 0, 0};  // min w, min h, max w, max h, w, h
    std::vector<uint8_t> savedRect;          // sent when not empty
};

// One launcher; not shared between threads.
class LoopbackLauncher {
public:
    // Makes /tmp/Tq9LauncherConnection_<ID>_i and _o (mode 0600); throws
    // std::runtime_error when a name is taken by something else.
    explicit LoopbackLauncher(uint64_t id);
    ~LoopbackLauncher();
    LoopbackLauncher(const LoopbackLauncher&) = delete;
    LoopbackLauncher& operator=(const LoopbackLauncher&) = delete;

    uint64_t Id() const { return id_; }
    // The pipe the launcher reads (the client writes) and the one it writes.
    const std::string& InPath() const { return inPath_; }
    const std::string& OutPath() const { return outPath_; }

    // program, the parameters, then "launcher" and the id in hexadecimal.
    std::vector<std::string> ClientArguments(const std::string& program,
                                             const std::vector<std::string>& params) const;
    // Starts the client (no shell); -1 on failure.
    pid_t Spawn(const std::string& program, const std::vector<std::string>& params);

    // Opens both pipes once the client has its reading end open.
    bool Open(int timeoutMs);
    // The next message; false at end of file (ClientClosed) or time-out.
    bool Receive(Message& out, int timeoutMs);
    bool Send(uint16_t opcode, uint16_t version, const std::vector<uint8_t>& payload);
    // Waits for the protocol version (opcode 0, version 4, payload 3), then replies.
    bool Handshake(const HandshakeAnswer& answer, int timeoutMs);

    bool SendQuit() { return Send(11, 1, {}); }
    bool SendFolders(const std::string& cacheFolder, const std::string& userFolder);
    bool SendQueryDiskUsage() { return Send(20, 1, {}); }
    bool SendShowWindow(bool show) { return Send(31, 1, {static_cast<uint8_t>(show ? 1 : 0)}); }
    bool SendSkippedValue() { return Send(10, 1, {0, 0}); }
    // Closes the launcher's ends, as a launcher that goes away does.
    void CloseWrite();
    void CloseRead();

    bool ClientClosed() const { return clientClosed_; }
    // One line: the message's name and fields.
    static std::string Describe(const Message& message);

private:
    uint64_t id_;
    std::string inPath_;
    std::string outPath_;
    int inFd_ = -1;
    int outFd_ = -1;
    bool clientClosed_ = false;
    std::vector<uint8_t> received_;
};

}  // namespace launcherpeer
