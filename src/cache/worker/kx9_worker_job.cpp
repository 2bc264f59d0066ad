// The update worker's commands, its link to the server and its replies.
#include "cache/worker/kx9_worker_job.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "cache/worker/container.h"
#include "cache/worker/crc32.h"
#include "cache/worker/group_layout.h"
#include "cache/worker/image_set.h"
#include "cache/worker/message_pool.h"
#include "cache/worker/whirlpool.h"
#include "core/memory/block_pool.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/threads/thread_pool.h"
#include "platform/socket/socket_stream.h"

namespace kel {

namespace {

// The tests in ConnectStep and PlanWait agree to the millisecond: an attempt is due when more than
// this has passed. After one at 5000 the next may start at 6001, which is why PlanWait adds 1 to
// its deadline; without it the worker would wake a moment early and find nothing to do.
constexpr uint64_t kReconnectDelayMs = 1000;
constexpr uint64_t kIdleCloseMs = 30000;
constexpr uint8_t kControlOpen[6] = {0x06, 0x00, 0x00, 0x04, 0x00, 0x00};
constexpr uint8_t kControlStart[6] = {0x03, 0x00, 0x00, 0x04, 0x00, 0x00};
// Commands handled before the link gets its next step, so a flood of them
// does not starve the socket.
constexpr int kCommandsPerPass = 64;
// Checks on the pool at once; past that the worker checks inline, which also
// holds back reading until the pool catches up.
constexpr uint32_t kMaxChecksInFlight = 16;
// The longest sleep even when nothing is due, in case a state is missed.
constexpr int64_t kLongestWaitMs = Kx9WorkerJob::kLongestWaitMs;

// Writes the bytes from the start of the block, whatever its position is, and adds no length.
// Callers write a length field first.
void WriteBlock(ByteBuffer& out, const ByteBuffer& block) {
    out.WriteBytes(block.Data(), block.Length());
}

// Reply 30, failure form.
SharedRef<ByteBuffer> GroupFailureMessage(uint32_t archive, uint32_t group, bool urgent, uint8_t status) {
    // 8 bytes: code, archive, a 4-byte group, the urgent flag and the status. There is no length
    // field after a failure status.
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(8);
    reply->WriteU8(kKx9Group);
    reply->WriteU8(static_cast<uint8_t>(archive));
    reply->WriteU32(group);
    reply->WriteU8(urgent ? 1 : 0);
    reply->WriteU8(status);
    return reply;
}

// Reply 30, single form: the bytes the disk cache stores.
SharedRef<ByteBuffer> GroupSingleMessage(uint32_t archive, uint32_t group, const ByteBuffer& bytes) {
    // The 12 bytes ahead of the data are code, archive, a 4-byte group, urgent flag, status and a
    // 4-byte length.
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(bytes.Length() + 12);
    reply->WriteU8(kKx9Group);
    reply->WriteU8(static_cast<uint8_t>(archive));
    reply->WriteU32(group);
    reply->WriteU8(0);  // not urgent
    reply->WriteU8(0);  // status: delivered
    reply->WriteU32(static_cast<uint32_t>(bytes.Length()));
    WriteBlock(*reply, bytes);
    return reply;
}

}  // namespace

// One check on the pool, from its hand-off until its task is gone. A task
// dropped unrun (a pool already stopping) still answers: "not sent".
class Kx9WorkerJob::CheckTicket {
public:
    CheckTicket(Kx9WorkerJob* job, uint64_t sequence, uint32_t archive, uint32_t group, bool urgent)
        : job_(job), sequence_(sequence), archive_(archive), group_(group), urgent_(urgent) {}
    // The ticket is moved along with the task that holds it. Clearing the source's job_ leaves one
    // live ticket per sequence, so the emptied ones are destroyed without answering.
    CheckTicket(CheckTicket&& other) noexcept
        : job_(std::exchange(other.job_, nullptr)),
          sequence_(other.sequence_),
          archive_(other.archive_),
          group_(other.group_),
          urgent_(other.urgent_) {}
    CheckTicket(const CheckTicket&) = delete;
    CheckTicket& operator=(const CheckTicket&) = delete;
    CheckTicket& operator=(CheckTicket&&) = delete;
    ~CheckTicket() {
        // Without this answer the slot in waiting_ would stay empty: later replies would be held
        // behind it and WaitForChecks would not return.
        if (job_ != nullptr) Complete(GroupFailureMessage(archive_, group_, urgent_, 6));
    }

    void Complete(const SharedRef<ByteBuffer>& reply) {
        // job_ is cleared before the call, so the destructor sees a finished ticket and does not
        // answer a second time. Call this at most once, on a ticket that has not been moved from.
        std::exchange(job_, nullptr)->CompleteCheck(sequence_, reply);
    }

private:
    Kx9WorkerJob* job_;
    uint64_t sequence_;
    uint32_t archive_;
    uint32_t group_;
    bool urgent_;
};

Kx9WorkerJob::Kx9WorkerJob() {
    // A negative period means the link is not to be polled yet. RunPasses and PlanWait both test
    // for it, and the connect command ends it by setting 5.
    SetTickPeriod(-1);
    wakeFd_ = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeFd_ < 0) KEL_THROW("update worker: no eventfd for its wake-ups (errno %d)", errno);
    // Both callbacks are handed to the requesters with each group request and capture this job, so
    // queued entries must not be used once it is gone.
    groupData = [this](uint32_t archive, uint32_t group, const SharedRef<ByteBuffer>& response,
                       ByteBuffer& body,
                       bool urgent) { CheckGroupData(archive, group, response, body, urgent); };
    groupFailure = [this](uint32_t archive, uint32_t group, bool urgent) {
        ReplyGroup(archive, group, urgent, 6);
    };
}

Kx9WorkerJob::~Kx9WorkerJob() {
    // Has to come first: tasks on the pool still hold a pointer to this job and will lock its
    // mutex and use its reply queue when they complete.
    WaitForChecks();
    // Queued requests and their callbacks go without replies.
    delete tcp;
    delete http;
    ::close(wakeFd_);
}

void Kx9WorkerJob::Wake() {
    const uint64_t one = 1;
    // A full counter (never, in practice) is still readable: nothing is lost.
    [[maybe_unused]] const ssize_t n = ::write(wakeFd_, &one, sizeof one);
}

void Kx9WorkerJob::RunPasses() {
    // Whatever ends the loop, the checks on the pool post before the thread
    // ends: the registry reaps the job after that.
    struct Drain {
        Kx9WorkerJob& job;
        ~Drain() {
            // The wait comes before the flag is cleared, and it runs on each way out of RunPasses,
            // a return or an exception alike. A later Tick then checks group data inline.
            job.WaitForChecks();
            job.offloadChecks_ = false;
        }
    } drain{*this};
    offloadChecks_ = true;
    for (;;) {
        int handled = 0;
        SharedRef<ByteBuffer> message;
        // The limit and the stop request are tested before TakeMessage, so a message is not taken
        // off the queue and then left unhandled.
        while (handled < kCommandsPerPass && !StopRequested() && TakeMessage(message)) {
            if (message.Get() != nullptr) {
                message->SetPosition(0);
                HandleCommand(*message);
            }
            message.Reset();
            ++handled;
        }
        if (StopRequested()) return;
        // Commands 10 to 40 queue requests that go out in this poll.
        if (TickPeriod() >= 0) Poll(Clock().NowNs());
        if (StopRequested()) return;
        // A pass that used up its 64 commands may have left more in the queue, so it goes straight
        // round again. With 63 or fewer the queue was found empty, and a Wake that came since then
        // leaves the eventfd readable, which ends the sleep at once.
        if (handled < kCommandsPerPass) WaitForWork(Clock().NowNs() / 1000000);
    }
}

// Works out how long the worker may sleep and which socket events should end the sleep. The
// branches follow the states of LinkStep and HandshakeStep, so a new state or deadline there needs
// its counterpart here, or the step is delayed by up to the longest wait.
Kx9WorkerJob::WaitPlan Kx9WorkerJob::PlanWait(uint64_t nowMs) {
    WaitPlan plan;
    const int32_t period = TickPeriod();
    if (period < 0) return plan;  // before command 2: commands only
    // Keeps the shortest of the limits given; a negative timeoutMs stands for no limit yet. A
    // deadline that has passed comes in negative and becomes 0, since poll() would take a negative
    // value as an endless wait.
    auto atMost = [&plan](int64_t ms) {
        ms = std::max<int64_t>(ms, 0);
        if (plan.timeoutMs < 0 || ms < plan.timeoutMs) plan.timeoutMs = ms;
    };
    atMost(kLongestWaitMs);
    // HTTP transfers finish on the pool and are collected by polling.
    if (http && http->Outstanding() > 0) atMost(period);
    SocketStream* s = socket.Get();
    if (s == nullptr) {
        // With the last attempt at 5000 and the time now 5200 this gives 5000 + 1000 + 1 - 5200 =
        // 801 ms. The unsigned sum wraps when the attempt is overdue, and the cast turns it back
        // into a negative number, which atMost makes 0.
        if (reconnectNeeded) atMost(static_cast<int64_t>(lastAttemptMs + kReconnectDelayMs + 1 - nowMs));
    } else if (s->state != SocketStream::kConnected) {
        atMost(s->state == SocketStream::kClosed ? 0 : period);  // the poll handles a failed link
    } else if (handshakeState == 0) {
        atMost(0);
    } else if (handshakeState == 1) {
        plan.events = POLLIN;
    } else if (handshakeState == 2) {
        // The answer words may come in pieces; a readable test would spin.
        atMost(period);
    } else if (tcp && tcp->Socket()) {
        plan.events = POLLIN;
        // POLLOUT is asked for just while bytes wait to go out. A connected socket is writable
        // nearly all the time, so asking for it without need would keep poll() from sleeping.
        if (s->PendingBytes() > 0) plan.events |= POLLOUT;
        // poll() sees what the kernel holds for the descriptor, not what the stream has already
        // taken into its own ring, so a filled ring rules out sleeping.
        if (s->RingCount() > 0) atMost(0);
        atMost(static_cast<int64_t>(tcp->lastActivityMs + kIdleCloseMs + 1 - nowMs));
    } else {
        atMost(0);
    }
    return plan;
}

// The wake descriptor is watched on each call, the socket just when the plan names events and the
// descriptor is valid. Which of them ended the sleep does not matter to the caller: the next pass
// looks at both the commands and the link.
void Kx9WorkerJob::WaitForWork(uint64_t nowMs) {
    const WaitPlan plan = PlanWait(nowMs);
    pollfd fds[2] = {{wakeFd_, POLLIN, 0}, {-1, 0, 0}};
    nfds_t count = 1;
    if (plan.events != 0 && socket && socket->connection.fd >= 0) {
        fds[1] = {socket->connection.fd, plan.events, 0};
        count = 2;
    }
    ::poll(fds, count, static_cast<int>(plan.timeoutMs));
    // One read sets the eventfd's counter back to zero however many wakes it holds: three calls of
    // Wake need a single read. Left unread, it would end each later sleep at once.
    if (fds[0].revents & POLLIN) {
        uint64_t value;
        [[maybe_unused]] const ssize_t n = ::read(wakeFd_, &value, sizeof value);
    }
}

// Counts the slots in waiting_, so ordinary replies queued behind a check are included as well as
// the checks themselves.
uint32_t Kx9WorkerJob::ChecksInFlight() {
    std::lock_guard<std::mutex> lock(checksMutex_);
    return static_cast<uint32_t>(handedOut_ - posted_);
}

// Returns once each slot handed out has been delivered, not merely computed, because posted_ rises
// after Deliver. The caller must not hold checksMutex_, which CompleteCheck needs to make
// progress.
void Kx9WorkerJob::WaitForChecks() {
    std::unique_lock<std::mutex> lock(checksMutex_);
    checksDone_.wait(lock, [this] { return handedOut_ == posted_; });
}

// May run on a pool thread and with checksMutex_ held, by way of DeliverInOrder. A `post` handler
// must therefore not call back into Post or ChecksInFlight, as the mutex is not recursive.
void Kx9WorkerJob::Deliver(const SharedRef<ByteBuffer>& message) {
    if (post) {
        post(message);
    } else {
        PostToMainThread(message);
    }
}

void Kx9WorkerJob::Post(const SharedRef<ByteBuffer>& message) {
    {
        // Behind checks still on the pool, a reply waits its turn: the main
        // thread hears everything in the order the worker meant it.
        std::lock_guard<std::mutex> lock(checksMutex_);
        // A difference between the counters means earlier slots are undelivered. The reply then
        // takes a slot of its own, already filled, and goes out when those before it have gone.
        if (handedOut_ != posted_) {
            waiting_.push_back(message);
            ++handedOut_;
            DeliverInOrder();
            return;
        }
    }
    // Reached when no slot is open. The lock can be let go first because new slots are opened by
    // Post and CheckGroupData, both meant for the worker thread, so none can appear in between.
    Deliver(message);
}

// Call with checksMutex_ held. The front of waiting_ belongs to sequence posted_, and an empty
// reference marks a check still running. Say 7 is running while 8 and 9 are filled: nothing moves
// until 7 completes, then the three go out in order and posted_ becomes 10.
void Kx9WorkerJob::DeliverInOrder() {
    while (!waiting_.empty() && waiting_.front().Get() != nullptr) {
        Deliver(waiting_.front());
        waiting_.pop_front();
        ++posted_;
    }
    if (handedOut_ == posted_) checksDone_.notify_all();
}

void Kx9WorkerJob::CompleteCheck(uint64_t sequence, const SharedRef<ByteBuffer>& reply) {
    std::lock_guard<std::mutex> lock(checksMutex_);
    // Sequence numbers keep rising while delivered slots leave the front, so the index is the
    // distance from posted_: with posted_ at 7, sequence 9 is waiting_[2]. The reply must not be
    // null, or the slot would still count as running and block those behind it.
    waiting_[sequence - posted_] = reply;
    DeliverInOrder();
}

void Kx9WorkerJob::DeliverReply(ByteBuffer& reply) {
    reply.SetPosition(0);
    if (replyHandler) replyHandler(reply);
}

// Does the same link and HTTP work as a pass of RunPasses. Unless RunPasses has switched
// offloading on, group data is then checked inline.
void Kx9WorkerJob::Tick(uint64_t nowNs, float) {
    Poll(nowNs);
}

bool Kx9WorkerJob::SocketConnected() const {
    return socket && socket->state == SocketStream::kConnected;
}

void Kx9WorkerJob::HandleCommand(ByteBuffer& message) {
    message.SetPosition(0);
    if (message.Length() == 0) return;
    const uint8_t code = message.ReadU8();
    switch (code) {
        case kKx9Connect: {
            message.ReadString(hostA);
            message.ReadString(httpBase);
            message.ReadString(hostB);
            gameIndex = message.ReadU8();
            const uint16_t blobLength = message.ReadU16();
            handshakeBlob = ByteBuffer(blobLength);
            message.ReadBytes(handshakeBlob.Data(), blobLength);
            answerWordCount = message.ReadU16();
            if (answerWordCount > handshakeAnswer.Length() / 4)
                Logger::Instance().Log("update link: %u answer words, only the first %llu are kept",
                                       answerWordCount,
                                       static_cast<unsigned long long>(handshakeAnswer.Length() / 4));
            // ResetLink picks the host by this toggle, so the new names and the 0 have to be in
            // place before it is called.
            hostToggle = 0;
            ResetLink();
            // One pool per thread: a pool for every connect would fill the
            // thread's pool table after a few hundred reconnects.
            if (!threadPoolAdded_) {
                CreateThreadBlockPool(16256, 4);
                threadPoolAdded_ = true;
            }
            SetTickPeriod(5);
            break;
        }
        case kKx9NewHosts:
            message.ReadString(hostA);
            message.ReadString(httpBase);
            message.ReadString(hostB);
            hostToggle = 0;
            ResetLink();
            break;
        case kKx9MasterIndex:
            // State 3 is reached with a requester in place, so tcp needs no null test here. In any
            // other state the request is not queued: the client gets an empty answer at once and
            // the link is asked for.
            if (handshakeState == 3) {
                auto onData = [this](uint32_t, uint32_t, const SharedRef<ByteBuffer>& response, ByteBuffer&,
                                     bool) { ReplyMasterIndexData(response); };
                if (!tcp->Request(255, 255, 0, true, onData, ByteBuffer(), 2)) ReplyMasterIndex();
            } else {
                reconnectNeeded = 1;
                ReplyMasterIndex();
            }
            break;
        case kKx9ArchiveIndex: {
            const uint32_t archive = message.ReadU8();
            const uint32_t crc = message.ReadU32();
            // 69 bytes: the CRC (4), a flag saying that a digest follows (1) and the digest (64).
            // CheckIndexData reads them back in this order when the response is complete.
            ByteBuffer body(69);
            body.WriteU32(crc);
            body.WriteU8(1);
            message.ReadBytes(body.Data() + 5, 64);
            if (handshakeState == 3) {
                // The request names archive 255; the index's own archive is its group.
                auto onData = [this](uint32_t, uint32_t g, const SharedRef<ByteBuffer>& response,
                                     ByteBuffer& b, bool) { CheckIndexData(g, response, b); };
                if (!tcp->Request(255, archive, 0, true, onData, std::move(body), 0))
                    ReplyArchiveIndex(archive, 3);
            } else {
                reconnectNeeded = 1;
                ReplyArchiveIndex(archive, 3);
            }
            break;
        }
        case kKx9Group: {
            const uint32_t archive = message.ReadU8();
            const uint32_t group = message.ReadU32();
            const uint32_t fileCount = message.ReadU32();
            const uint8_t transform = message.ReadU8();
            const uint8_t flags = message.ReadU8();
            const uint32_t crc = message.ReadU32();
            const uint32_t version = message.ReadU32();
            const uint8_t priority = message.ReadU8();
            const bool digest = (flags & kKx9DigestFollows) != 0;
            const bool urgent = (flags & kKx9Urgent) != 0;
            const bool viaHttp = (flags & kKx9ViaHttp) != 0;
            // The body travels with the request and tells VerifyGroup what to check: file count
            // (4), transform (1), via HTTP (1), CRC (4) and flags (1) make 11, and a digest adds
            // 64 for 75. Change the layout in both places together.
            ByteBuffer body(digest ? 75 : 11);
            body.WriteU32(fileCount);
            body.WriteU8(transform);
            body.WriteU8(viaHttp ? 1 : 0);
            body.WriteU32(crc);
            // The command's flags are repacked: bit 0 says a digest follows, bit 1 that the
            // container is to be kept. A command with both set stores 0x03.
            body.WriteU8(
                static_cast<uint8_t>((digest ? 0x01 : 0) | ((flags & kKx9KeepContainer) ? 0x02 : 0)));
            if (digest) message.ReadBytes(body.Data() + 11, 64);
            // State 3 alone is not enough, as the socket may have closed since the last poll while
            // the state still reads 3.
            if (handshakeState == 3 && SocketConnected()) {
                const bool queued =
                    viaHttp ? http->Request(archive, group, static_cast<int32_t>(crc),
                                            static_cast<int32_t>(version), 2, urgent, groupData, groupFailure,
                                            std::move(body), priority)
                            : tcp->Request(archive, group, 2, urgent, groupData, std::move(body), priority);
                if (!queued) ReplyGroup(archive, group, urgent, 6);
            } else {
                reconnectNeeded = 1;
                ReplyGroup(archive, group, urgent, 6);
            }
            break;
        }
        case kKx9HttpMasterIndex:
            if (handshakeState == 3) {
                auto onData = [this](uint32_t, uint32_t, const SharedRef<ByteBuffer>& response, ByteBuffer&,
                                     bool) { ReplyHttpMasterIndexData(response); };
                auto onFailure = [this](uint32_t, uint32_t, bool) { ReplyHttpMasterIndexFailure(); };
                if (!http->Request(255, 255, 0, 0, 0, true, onData, onFailure, ByteBuffer(), 2))
                    ReplyHttpMasterIndex();
            } else {
                reconnectNeeded = 1;
                ReplyHttpMasterIndex();
            }
            break;
        case kKx9CloseLink:
            // The queued entries survive this: they lose their partial responses and count as
            // unsent, ready for the next connection. Clearing connectStarted keeps LinkStep from
            // taking the close for a failed attempt, which would switch hosts and send a failure
            // status.
            if (socket) socket->Close();
            socket = nullptr;
            if (tcp) {
                tcp->DropSocket();
                tcp->ResetAfterHandshake();
            }
            handshakeState = 0;
            connectStarted = 0;
            // As after an idle close: what is still queued asks for the link again.
            reconnectNeeded = tcp && tcp->HasEntries() ? 1 : 0;
            break;
        case kKx9SendRaw: {
            // Only on a link past its handshake, beside the request queue.
            const uint64_t n = message.Length() - message.Position();
            if (handshakeState == 3 && SocketConnected() && n > 0) {
                socket->Send(message.Data() + message.Position(), n);
                socket->Flush();
            }
            break;
        }
        case kKx9Reconnect:
            // Takes effect while the link is down. On a running link the next HandshakeStep
            // overwrites it with the outcome of ReceiveStep.
            reconnectNeeded = 1;
            break;
        default:
            break;  // not a command of this protocol
    }
}

// Replaces both requesters while keeping what they have queued. The new ones are built first
// because the old ones must still exist to hand over their entries. Going through Request again
// makes the TCP entries start afresh, with no partial response carried to the new link.
void Kx9WorkerJob::ResetLink() {
    currentHost =
        String::FromRange((hostToggle == 1 ? hostB : hostA).Begin(), (hostToggle == 1 ? hostB : hostA).End());
    auto* freshTcp = new Kx9TcpRequester();
    auto* freshHttp = new Kx9HttpRequester(httpBase.CStr());
    if (tcp) {
        Vector<Kx9TcpEntry> carried = tcp->TakeEntries();
        for (Kx9TcpEntry& e : carried)
            freshTcp->Request(e.archive, e.group, e.trailerLength, e.urgent != 0, e.callback,
                              std::move(e.body), e.priority);
    }
    if (http) http->MoveEntriesTo(*freshHttp);
    delete tcp;
    delete http;
    tcp = freshTcp;
    http = freshHttp;
    reconnectNeeded = 1;
    handshakeState = 0;
}

void Kx9WorkerJob::Poll(uint64_t nowNs) {
    LinkStep(nowNs / 1000000);
    if (http) http->Step();
}

// connectStarted tells two kinds of closed socket apart. While it is set, an attempt was under way
// and its failure switches hosts and is reported; when it is clear, an established or idle link
// has ended, and ConnectStep reconnects to the same host if that is wanted.
void Kx9WorkerJob::LinkStep(uint64_t nowMs) {
    const uint32_t s = socket ? socket->state : SocketStream::kClosed;
    if (connectStarted) {
        if (!socket) {
            ConnectStep(nowMs);
            return;
        }
        if (s == SocketStream::kClosed) {
            // The toggle changes before ResetLink, which reads it, and connectStarted is cleared
            // before ConnectStep, which may set it again. An attempt made at 5000 that fails at
            // 5300 is still within the delay, so ConnectStep just releases the socket and the
            // other host is tried from 6001 on.
            hostToggle ^= 1;
            ResetLink();
            ReplyStatus(attemptCount + 1, -1);
            connectStarted = 0;
            ConnectStep(nowMs);
            return;
        }
        if (s == SocketStream::kConnected) HandshakeStep(nowMs);
        return;
    }
    if (s == SocketStream::kConnected) {
        HandshakeStep(nowMs);
    } else if (s == SocketStream::kClosed) {
        ConnectStep(nowMs);
    }
}

void Kx9WorkerJob::ConnectStep(uint64_t nowMs) {
    if (reconnectNeeded && nowMs - lastAttemptMs > kReconnectDelayMs) {
        socket = ResolveAndConnect(currentHost.CStr(), 4194304, 10240, 1048576, 8192, true);
        lastAttemptMs = nowMs;
        reconnectNeeded = 0;
        handshakeState = 0;
        connectStarted = 1;
        // Closing a stream that already reports an error lets the next LinkStep see a closed
        // socket with connectStarted set, and so treat it like any other failed attempt.
        if (socket && socket->lastError != 0) socket->Close();
        return;
    }
    // No attempt is due, so the dead socket is let go by the requester and by the job. The queued
    // requests stay where they are.
    if (socket) {
        if (tcp) tcp->DropSocket();
        socket = nullptr;
        handshakeState = 0;
    }
}

// Moves the link on by at most one state per call: 0 sends the blob, 1 awaits the status byte, 2
// awaits the answer words, 3 serves requests. When the expected bytes are not there yet the state
// stays and the next poll tries again, so the worker is not held up.
void Kx9WorkerJob::HandshakeStep(uint64_t nowMs) {
    switch (handshakeState) {
        case 0:
            if (handshakeBlob.Length() > 0) {
                socket->Send(handshakeBlob.Data(), handshakeBlob.Length());
                socket->Flush();
            }
            handshakeAnswerCount_ = 0;
            handshakeState = 1;
            break;
        case 1: {
            uint8_t status = 0;
            if (socket->Receive(&status, 1) == 1) {
                if (status == 0) {
                    handshakeState = 2;
                } else {
                    Logger::Instance().Log("update link: %s refused the handshake with status %u",
                                           currentHost.CStr(), status);
                    // A refusal keeps the same host, unlike a connection that fails. With
                    // connectStarted cleared LinkStep does not report the attempt a second time,
                    // and the retry waits for the usual delay.
                    socket->Close();
                    socket = nullptr;
                    handshakeState = 0;
                    reconnectNeeded = 1;
                    connectStarted = 0;
                    ReplyStatus(attemptCount + 1, status);
                }
            }
            break;
        }
        case 2: {
            const uint64_t need = uint64_t{answerWordCount} * 4;
            // Nothing is taken until the whole answer has arrived, so no count of partly read
            // words has to be kept between polls. Four words, for instance, need 16 bytes.
            if (socket->Available() < need) break;
            // The buffer keeps the first words; the rest are read past so the
            // link stays in step with the server.
            const uint64_t kept = std::min(need, handshakeAnswer.Length());
            if (kept > 0) socket->Receive(handshakeAnswer.Data(), kept);
            for (uint64_t left = need - kept; left > 0;) {
                uint8_t skip[256];
                const uint64_t got = socket->Receive(skip, std::min<uint64_t>(left, sizeof skip));
                if (got == 0) break;
                left -= got;
            }
            // The socket goes in first because SendControl writes to it, and the activity time is
            // renewed so that the idle test in state 3 does not measure from the previous
            // connection. The reset marks the queued entries unsent, and the next SendStep sends
            // them after the two control messages.
            tcp->SetSocket(socket);
            tcp->lastActivityMs = nowMs;
            tcp->SendControl(kControlOpen);
            tcp->SendControl(kControlStart);
            socket->Flush();
            tcp->ResetAfterHandshake();
            handshakeState = 3;
            reconnectNeeded = 0;
            connectStarted = 0;
            ReplyStatus(0, 0);
            break;
        }
        case 3:
            // With the last activity at 100000 the link closes from 130001 on. The test below then
            // finds no socket and asks for a new connection just when entries are still queued;
            // otherwise the link stays down until a command wants it.
            if (nowMs > kIdleCloseMs && nowMs - tcp->lastActivityMs > kIdleCloseMs && tcp->Socket()) {
                tcp->Socket()->Close();
                tcp->DropSocket();
            }
            if (!tcp->Socket()) {
                reconnectNeeded = tcp->HasEntries() ? 1 : 0;
                break;
            }
            tcp->SendStep();
            // On false the socket is already closed, so the next LinkStep goes to ConnectStep,
            // with the same host and the entries still queued.
            reconnectNeeded = tcp->ReceiveStep(nowMs) ? 0 : 1;
            break;
        default:
            break;
    }
}

// Answers with status 1 for a wrong CRC, 2 for a wrong digest, 3 for a container that does not
// decode, or 0 followed by the unpacked index. The CRC covers the whole response, as indexes are
// requested with no trailer.
void Kx9WorkerJob::CheckIndexData(uint32_t archive, const SharedRef<ByteBuffer>& response, ByteBuffer& body) {
    body.SetPosition(0);
    const uint32_t expectedCrc = body.ReadU32();
    if (Crc32(response->Data(), response->Length()) != expectedCrc) {
        ReplyArchiveIndex(archive, 1);
        return;
    }
    if (body.ReadU8() == 1) {
        uint8_t digest[64];
        Whirlpool::Digest(response->Data(), response->Length(), digest);
        // A body too short to hold a digest counts as a mismatch; testing that first keeps memcmp
        // from reading past its end.
        if (body.Remaining() < 64 || std::memcmp(digest, body.Data() + body.Position(), 64) != 0) {
            ReplyArchiveIndex(archive, 2);
            return;
        }
    }
    ByteBuffer decoded;
    int32_t failed = 0;
    // Assembly leaves the position at the end of the bytes written, so decoding has to go back to
    // the start.
    response->SetPosition(0);
    DecodeContainer(decoded, *response, failed);
    if (failed) {
        ReplyArchiveIndex(archive, 3);
        return;
    }
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(decoded.Length() + 7);
    reply->WriteU8(kKx9ArchiveIndex);
    reply->WriteU8(static_cast<uint8_t>(archive));
    reply->WriteU8(0);
    reply->WriteU32(static_cast<uint32_t>(decoded.Length()));
    WriteBlock(*reply, decoded);
    Post(reply);
}

void Kx9WorkerJob::CheckGroupData(uint32_t archive, uint32_t group, const SharedRef<ByteBuffer>& response,
                                  ByteBuffer& body, bool urgent) {
    // A response of 2 bytes or fewer is answered by VerifyGroup without any work, so it is not
    // worth a task.
    if (offloadChecks_ && response->Length() > 2) {
        uint64_t sequence = 0;
        bool room;
        {
            std::lock_guard<std::mutex> lock(checksMutex_);
            room = handedOut_ - posted_ < kMaxChecksInFlight;
            if (room) {
                // The slot is taken before the task exists, which fixes the reply's place in the
                // order however long the check runs. The lock is released before Submit, because a
                // task that is dropped or finishes quickly locks the same mutex in CompleteCheck.
                sequence = handedOut_++;
                waiting_.push_back(SharedRef<ByteBuffer>());
            }
        }
        if (room) {
            // The task owns its share of the response and the body; nothing of
            // the worker's own state is touched there.
            ThreadPool::Instance().Submit(
                [this, archive, group, response, checkBody = std::move(body), urgent,
                 ticket = CheckTicket(this, sequence, archive, group, urgent)]() mutable {
                    ticket.Complete(VerifyGroup(archive, group, response, checkBody, urgent));
                },
                "Kx9CheckGroup");
            return;
        }
    }
    // The body has not been moved from on this path, since the move happens just when there is
    // room. Post still places the result behind the checks in flight.
    Post(VerifyGroup(archive, group, response, body, urgent));
}

// May run on the worker or on a pool thread, so it must not read or change the job's members.
// Failures give status 1 for the CRC, 2 for the digest and 5 for data that is empty or cannot be
// unpacked or converted.
SharedRef<ByteBuffer> Kx9WorkerJob::VerifyGroup(uint32_t archive, uint32_t group,
                                               const SharedRef<ByteBuffer>& response, ByteBuffer& body,
                                               bool urgent) {
    // An empty body has nothing to check or unpack; the client still gets
    // its one reply for the group.
    if (response->Length() <= 2) {
        return GroupFailureMessage(archive, group, urgent, 5);
    }
    body.SetPosition(0);
    const uint32_t fileCount = body.ReadU32();
    const uint8_t transform = body.ReadU8();
    body.ReadU8();  // via HTTP
    const uint32_t expectedCrc = body.ReadU32();
    // The last two bytes are not part of what the CRC and digest cover: of 1000 bytes, 998 are
    // checked. The length test above keeps this subtraction from wrapping.
    const uint64_t checked = response->Length() - 2;
    if (Crc32(response->Data(), checked) != expectedCrc) {
        return GroupFailureMessage(archive, group, urgent, 1);
    }
    const uint8_t flags = body.ReadU8();
    if (flags & 0x01) {
        uint8_t digest[64];
        Whirlpool::Digest(response->Data(), checked, digest);
        if (body.Remaining() < 64 || std::memcmp(digest, body.Data() + body.Position(), 64) != 0) {
            return GroupFailureMessage(archive, group, urgent, 2);
        }
    }
    const bool keep = (flags & 0x02) != 0;
    // A kept container that is not needed now is passed on as received, trailer included, without
    // the cost of unpacking it.
    if (!urgent && keep) {
        return GroupSingleMessage(archive, group, *response);
    }
    ByteBuffer decoded;
    int32_t failed = 0;
    response->SetPosition(0);
    DecodeContainer(decoded, *response, failed);
    if (failed) {
        return GroupFailureMessage(archive, group, urgent, 5);
    }
    const ByteBuffer* forUse = &decoded;
    ByteBuffer converted;
    try {
        // The file count decides first: a group of several files is laid out anew even if its
        // transform is 3, and the image conversion applies to single files.
        if (fileCount > 1) {
            RelayoutGroupChunks(converted, decoded, decoded.Length(), fileCount, GroupRef{archive, group});
            forUse = &converted;
        } else if (transform == 3) {
            DecodeImageSet(converted, decoded);
            forUse = &converted;
        }
    } catch (const KelException& e) {
        Logger::Instance().Log("update link: archive %u group %u: %s", archive, group, e.what());
        return GroupFailureMessage(archive, group, urgent, 5);
    }
    if (!urgent) {
        return GroupSingleMessage(archive, group, *forUse);
    }
    // The first part goes to the disk cache, the second to immediate use. A
    // converted image set is stored converted whatever the keep flag says.
    const bool image = fileCount <= 1 && transform == 3;
    // Both parts may be the same buffer, in which case its bytes are written twice; the reader
    // gets two blocks with their own lengths either way.
    const ByteBuffer& first = keep && !image ? *response : *forUse;
    // The 16 extra bytes are the 8-byte head and two 4-byte lengths.
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(first.Length() + forUse->Length() + 16);
    reply->WriteU8(kKx9Group);
    reply->WriteU8(static_cast<uint8_t>(archive));
    reply->WriteU32(group);
    reply->WriteU8(1);
    reply->WriteU8(0);
    reply->WriteU32(static_cast<uint32_t>(first.Length()));
    WriteBlock(*reply, first);
    reply->WriteU32(static_cast<uint32_t>(forUse->Length()));
    WriteBlock(*reply, *forUse);
    return reply;
}

void Kx9WorkerJob::ReplyGroupSingle(uint32_t archive, uint32_t group, const ByteBuffer& bytes) {
    Post(GroupSingleMessage(archive, group, bytes));
}

// Also stores the count it reports. Failures pass attemptCount + 1 and success passes 0, so two
// failures and a success report 1, 2 and 0. A code of -1 is written as 0xFFFFFFFF, while a refusal
// carries the server's own status.
void Kx9WorkerJob::ReplyStatus(uint32_t attempts, int32_t code) {
    attemptCount = attempts;
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(9);
    reply->WriteU8(kKx9Status);
    reply->WriteU32(attempts);
    reply->WriteU32(static_cast<uint32_t>(code));
    Post(reply);
}

// Writes the code with no length or data, which is how a master index that could not be requested
// is answered.
void Kx9WorkerJob::ReplyMasterIndex() {
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(3);
    reply->WriteU8(kKx9MasterIndex);
    Post(reply);
}

void Kx9WorkerJob::ReplyMasterIndexData(const SharedRef<ByteBuffer>& response) {
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(response->Length() + 3);
    reply->WriteU8(kKx9MasterIndex);
    reply->WriteU16(static_cast<uint16_t>(response->Length()));
    WriteBlock(*reply, *response);
    Post(reply);
}

void Kx9WorkerJob::ReplyHttpMasterIndex() {
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(3);
    reply->WriteU8(kKx9HttpMasterIndex);
    Post(reply);
}

// To the client a failed transfer looks the same as a request that was not queued.
void Kx9WorkerJob::ReplyHttpMasterIndexFailure() {
    ReplyHttpMasterIndex();
}

void Kx9WorkerJob::ReplyHttpMasterIndexData(const SharedRef<ByteBuffer>& response) {
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(response->Length() + 3);
    reply->WriteU8(kKx9HttpMasterIndex);
    reply->WriteU16(static_cast<uint16_t>(response->Length()));
    WriteBlock(*reply, *response);
    Post(reply);
}

// For failures: the status ends the message. The successful form, with its length and data, is
// built in CheckIndexData.
void Kx9WorkerJob::ReplyArchiveIndex(uint32_t archive, uint8_t status) {
    SharedRef<ByteBuffer> reply = MakeMessageBuffer(3);
    reply->WriteU8(kKx9ArchiveIndex);
    reply->WriteU8(static_cast<uint8_t>(archive));
    reply->WriteU8(status);
    Post(reply);
}

void Kx9WorkerJob::ReplyGroup(uint32_t archive, uint32_t group, bool urgent, uint8_t status) {
    Post(GroupFailureMessage(archive, group, urgent, status));
}

// Suits commands that read nothing after their code, such as kKx9Reconnect, because the message is
// that single byte.
void PostKx9Command(Kx9WorkerJob& job, uint8_t code) {
    job.reconnectNeeded = 1;
    SharedRef<ByteBuffer> message = MakeMessageBuffer(1);
    message->WriteU8(code);
    job.Enqueue(message);
}

}  // namespace kel
