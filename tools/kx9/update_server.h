// The project's own kx9 update server: serves what the data builder wrote on
// 127.0.0.1, over TCP (handshake, 6-byte requests, 102,400-byte blocks, urgent
// before normal at every block boundary) and over HTTP ("/ms?..." GETs). It
// can misbehave on request so the client's failure paths can be driven.
//
// Threads: one loop thread owns the sockets and connections; the public
// operations may be called from any thread and cross to it under `mutex_`
// (faults, stall release, stop) with a wake-up byte on a pipe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "kx9/data_builder.h"

namespace kel::kx9peer {

inline constexpr uint32_t kBlockSize = 102400;

inline constexpr ServedKey kNoItem{0xffffffffu, 0xffffffffu};

struct Kx9ServerFaults {
    int refuseStatus = -1;         // 1..255: answer the handshake with this status byte and close
    ServedKey dropItem = kNoItem;  // close the link after `dropAfter` bytes of this item's response
    uint32_t dropAfter = 0;
    ServedKey crcItem = kNoItem;     // this item goes out with one byte changed
    ServedKey digestItem = kNoItem;  // this item goes out changed with its CRC-32 kept
    int stallAfterBlocks = -1;       // per link: send nothing after this many blocks until Resume
    int holdArchive = -1;            // items of this archive wait until Resume, over TCP and HTTP
    // This item's container header declares `declaredLength` packed bytes;
    // the bytes that follow are the item's own.
    ServedKey lengthItem = kNoItem;
    uint32_t declaredLength = 0;
    int httpStatus = 200;
    std::string httpContentType = "application/octet-stream";
    bool httpNoLength = false;  // no Content-Length: the body ends where the server closes
};

struct Kx9ServerOptions {
    uint16_t tcpPort = 0;  // 0: any free port (read it back with TcpPort)
    uint16_t httpPort = 0;
    // HTTP on the TCP port as well: a link whose first bytes are "GET " is an
    // HTTP request. Needs the handshake blob, which never starts so.
    bool httpOnTcpPort = false;
    uint32_t answerWords = 27;  // up to 65,535, the client's field
    bool expectHandshake = true;  // false: the status byte goes out at connect, for an empty blob
};

struct Kx9ServedRequest {
    uint32_t archive = 0;
    uint32_t group = 0;
    bool urgent = false;
    uint32_t priority = 0;
    bool known = false;  // the item exists; unknown ones get no answer
};

struct Kx9ServerStats {
    std::vector<Bytes> handshakes;       // each blob as received
    std::vector<Bytes> controlMessages;  // 6-byte messages that are not requests
    std::vector<Kx9ServedRequest> requests;
    std::vector<std::string> httpTargets;  // request targets of HTTP GETs
    uint32_t blocksSent = 0;
    uint32_t linksAccepted = 0;  // connections on the TCP port
};

class Kx9UpdateServer {
public:
    Kx9UpdateServer(ServedData data, Kx9ServerOptions options = {});
    ~Kx9UpdateServer();
    Kx9UpdateServer(const Kx9UpdateServer&) = delete;
    Kx9UpdateServer& operator=(const Kx9UpdateServer&) = delete;

    // Binds both ports and starts the loop thread.
    void Start();
    void Stop();
    uint16_t TcpPort() const { return tcpPort_; }
    // The TCP port when HTTP shares it.
    uint16_t HttpPort() const { return httpPort_; }

    void SetFaults(const Kx9ServerFaults& faults);
    // Lifts the stall of every link stalled now; a link that reaches its stall
    // point later stalls again.
    void Resume();
    Kx9ServerStats Stats();
    // Waits until at least `n` TCP requests (or `n` HTTP GETs) have been read.
    bool WaitForRequests(size_t n, std::chrono::milliseconds timeout);
    bool WaitForHttp(size_t n, std::chrono::milliseconds timeout);
    bool WaitForBlocks(uint32_t n, std::chrono::milliseconds timeout);

    // The bytes the server sends for an item under the given faults (empty for
    // an unknown item); what a client must receive.
    static Bytes ItemBytes(const ServedData& data, ServedKey key, const Kx9ServerFaults& faults);

private:
    struct Link;
    void Loop();
    void Wake();

    ServedData data_;
    Kx9ServerOptions options_;
    int tcpListen_ = -1;
    int httpListen_ = -1;
    int wakePipe_[2] = {-1, -1};
    uint16_t tcpPort_ = 0;
    uint16_t httpPort_ = 0;
    std::thread thread_;

    std::mutex mutex_;
    std::condition_variable changed_;
    Kx9ServerFaults faults_;
    uint64_t resumeCount_ = 0;
    bool holdLifted_ = false;  // a Resume came after the last SetFaults
    bool stop_ = false;
    Kx9ServerStats stats_;
};

}  // namespace kel::kx9peer
