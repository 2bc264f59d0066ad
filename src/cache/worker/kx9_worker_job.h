// The update worker: one thread ("Kx9WorkerThread") that owns the TCP link to
// the update server, the HTTP requester and the checks of everything that
// arrives. The main thread talks to it only through messages: commands in,
// replies back through the thread registry's main-thread queue.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

#include "cache/worker/kx9_http_requester.h"
#include "cache/worker/kx9_tcp_requester.h"
#include "core/memory/shared_ref.h"
#include "core/text/byte_buffer.h"
#include "core/text/string.h"
#include "core/threads/worker_job.h"

namespace kel {

class SocketStream;

// Command and reply codes of the worker's messages.
enum Kx9Message : uint8_t {
    kKx9Status = 6,
    kKx9Connect = 2,
    kKx9NewHosts = 7,
    kKx9MasterIndex = 10,
    kKx9ArchiveIndex = 20,
    kKx9Group = 30,
    kKx9HttpMasterIndex = 40,
    // The session's own steps on the link: close it (its answer counters back
    // to zero), send bytes straight on its socket, ask for a new connection.
    kKx9CloseLink = 50,
    kKx9SendRaw = 51,
    kKx9Reconnect = 52,
};

// Flags of command 30.
enum Kx9GroupFlags : uint8_t {
    kKx9ViaHttp = 0x01,
    kKx9Urgent = 0x02,
    kKx9DigestFollows = 0x08,
    kKx9KeepContainer = 0x10,
};

// Threads: everything below runs on the worker thread, except the reply
// handler (main thread, from DeliverReply) and `reconnectNeeded`, which the
// main thread sets through PostKx9Command. Between polls the worker sleeps in
// poll() on its socket and on an eventfd that Enqueue and RequestStop signal.
// Run from that loop, the checks of arrived groups go to the thread pool; a
// check there touches only its own response and body. Replies still leave in
// the worker's order: checksMutex_ guards the sequence of replies handed out
// and posted, and those waiting behind a check that runs. The loop waits for
// every check before its thread ends, and the destructor before it frees.
class Kx9WorkerJob : public WorkerJob {
public:
    using ReplyHandler = std::function<void(ByteBuffer& reply)>;

    Kx9WorkerJob();
    ~Kx9WorkerJob() override;

    // Executes one command; codes not in the protocol are ignored.
    void HandleCommand(ByteBuffer& message);
    // One step of the link, then the HTTP step. The loop runs it after every
    // batch of commands, when the socket has bytes, and at the deadlines of
    // the link (reconnect delay, idle close); at least every tick period (5 ms)
    // while HTTP transfers run.
    void Poll(uint64_t nowNs);
    // Chooses the host by the toggle and replaces both requesters. Requests
    // the main thread still counts as outstanding move to the new ones and
    // go out again on the next link.
    void ResetLink();
    // Main thread: hands a reply to the reply handler.
    void DeliverReply(ByteBuffer& reply);

    // The checks of what arrived, on the worker thread.
    void CheckIndexData(uint32_t archive, const SharedRef<ByteBuffer>& response, ByteBuffer& body);
    void CheckGroupData(uint32_t archive, uint32_t group, const SharedRef<ByteBuffer>& response,
                        ByteBuffer& body, bool urgent);
    // The checks and unpacking of one group, on whichever thread runs it: its reply.
    SharedRef<ByteBuffer> VerifyGroup(uint32_t archive, uint32_t group, const SharedRef<ByteBuffer>& response, ByteBuffer& body,
                     bool urgent);
    // Checks of groups handed to the thread pool and not yet replied.
    uint32_t ChecksInFlight();

    // The longest the loop sleeps even when nothing is due.
    static constexpr int64_t kLongestWaitMs = 1000;
    // What the loop's next sleep waits for besides commands: the socket's
    // poll events (0: not the socket) and a timeout (-1: none).
    struct WaitPlan {
        int64_t timeoutMs = -1;
        short events = 0;
    };
    WaitPlan PlanWait(uint64_t nowMs);

    void ReplyStatus(uint32_t attempts, int32_t code);
    void ReplyMasterIndex();
    void ReplyMasterIndexData(const SharedRef<ByteBuffer>& response);
    void ReplyHttpMasterIndex();
    void ReplyHttpMasterIndexFailure();
    void ReplyHttpMasterIndexData(const SharedRef<ByteBuffer>& response);
    void ReplyArchiveIndex(uint32_t archive, uint8_t status);
    void ReplyGroup(uint32_t archive, uint32_t group, bool urgent, uint8_t status);
    // Reply 30 for a non-urgent request: the bytes the disk cache stores.
    void ReplyGroupSingle(uint32_t archive, uint32_t group, const ByteBuffer& bytes);

    ReplyHandler replyHandler;
    // Where replies go; the main-thread queue unless a test catches them.
    std::function<void(const SharedRef<ByteBuffer>&)> post;

    SharedRef<SocketStream> socket;
    Kx9TcpRequester* tcp = nullptr;
    Kx9HttpRequester* http = nullptr;
    String currentHost;
    String httpBase;
    String hostA;
    String hostB;
    uint8_t hostToggle = 0;
    uint8_t gameIndex = 0;
    ByteBuffer handshakeBlob;
    uint32_t answerWordCount = 0;
    std::atomic<uint8_t> reconnectNeeded{1};
    uint8_t connectStarted = 0;
    uint64_t lastAttemptMs = 0;
    uint32_t attemptCount = 0;
    int32_t handshakeState = 0;
    // The first 250 answer words; a larger count's rest is read and dropped.
    ByteBuffer handshakeAnswer{1000};
    Kx9ResponseCallback groupData;
    Kx9FailureCallback groupFailure;

protected:
    void RunPasses() override;
    void Wake() override;
    void Tick(uint64_t nowNs, float secondsSinceLastTick) override;
    void HandleMessage(ByteBuffer& message) override { HandleCommand(message); }
    void HandleMainThreadMessage(ByteBuffer& message) override { DeliverReply(message); }

private:
    void Post(const SharedRef<ByteBuffer>& message);
    void LinkStep(uint64_t nowMs);
    void ConnectStep(uint64_t nowMs);
    void HandshakeStep(uint64_t nowMs);
    bool SocketConnected() const;
    // Sleeps until a command, a stop request, the socket or the next deadline.
    void WaitForWork(uint64_t nowMs);
    class CheckTicket;
    void Deliver(const SharedRef<ByteBuffer>& message);
    // Under checksMutex_: posts the replies at the front that are ready.
    void DeliverInOrder();
    void CompleteCheck(uint64_t sequence, const SharedRef<ByteBuffer>& reply);
    void WaitForChecks();

    uint32_t handshakeAnswerCount_ = 0;
    bool threadPoolAdded_ = false;
    int wakeFd_ = -1;
    // Set while RunPasses runs: hand-driven tests keep their checks inline.
    bool offloadChecks_ = false;
    std::mutex checksMutex_;
    std::condition_variable checksDone_;
    uint64_t handedOut_ = 0;
    uint64_t posted_ = 0;
    // Replies handedOut_ - posted_ in order; empty while its check runs.
    std::deque<SharedRef<ByteBuffer>> waiting_;
};

// Main thread: sets the reconnect flag and sends a one-byte command (10, 40).
void PostKx9Command(Kx9WorkerJob& job, uint8_t code);

}  // namespace kel
