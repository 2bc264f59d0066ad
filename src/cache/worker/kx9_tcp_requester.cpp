// The update link's request queues and response framing.
#include "cache/worker/kx9_tcp_requester.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "cache/worker/container.h"
#include "cache/worker/message_pool.h"
#include "platform/socket/socket_stream.h"
#include "core/diag/logger.h"

namespace kel {

namespace {

// What a response holds before its bytes arrive. The header's length is the
// server's word only: a few headers declaring the bound must not cost their
// sum, so the buffer grows with what is received.
constexpr uint64_t kFirstResponseRoom = 4096;

// The shift drops the top 8 bits of group, so the flag in bit 31 of a response's group does not
// change the key: archive 5 gives 0x12305 for group 0x123 and for 0x80000123 alike.
int32_t KeyOf(uint32_t archive, uint32_t group) {
    return static_cast<int32_t>((group << 8) | (archive & 0xFF));
}

uint32_t ReadU32(const uint8_t* p) {
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

}  // namespace

Kx9TcpRequester::Kx9TcpRequester() {
    urgent_.Reserve(kQueueLimit);
    normal_.Reserve(kQueueLimit);
}

// The queue must be sorted by key. The pointer is good only until the queue next changes, as
// entries are stored by value and move on an insert or erase.
Kx9TcpEntry* Kx9TcpRequester::Find(Vector<Kx9TcpEntry>& queue, int32_t key) {
    Kx9TcpEntry* at = std::lower_bound(queue.begin(), queue.end(), key,
                                       [](const Kx9TcpEntry& e, int32_t k) { return e.key < k; });
    return at != queue.end() && at->key == key ? at : nullptr;
}

void Kx9TcpRequester::Remove(Vector<Kx9TcpEntry>& queue, int32_t key) {
    if (Kx9TcpEntry* entry = Find(queue, key)) queue.Erase(entry);
}

// Keeps the order Find needs. It does not look for an equal key; Request has removed or refused a
// duplicate before it comes here.
void Kx9TcpRequester::Insert(Vector<Kx9TcpEntry>& queue, Kx9TcpEntry&& entry) {
    Kx9TcpEntry* at = std::lower_bound(queue.begin(), queue.end(), entry.key,
                                       [](const Kx9TcpEntry& e, int32_t k) { return e.key < k; });
    queue.Insert(at, std::move(entry));
}

// True means the group is queued, not that this call's callback and body were taken: when an entry
// already queued is kept, they are dropped and body is not moved from. A full queue answers false
// even for a group it already holds.
bool Kx9TcpRequester::Request(uint32_t archive, uint32_t group, uint32_t trailerLength, bool urgent,
                              const Kx9ResponseCallback& callback, ByteBuffer&& body, uint8_t priority) {
    const int32_t key = KeyOf(archive, group);
    // A partial response belongs to the entry it was read for; a replaced
    // entry is never the one in progress, since only sent entries receive.
    if (!urgent) {
        if (normal_.Size() >= kQueueLimit) return false;
        // An urgent entry for the group already covers a normal request.
        if (Find(urgent_, key)) return true;
        if (Kx9TcpEntry* queued = Find(normal_, key)) {
            if (queued->sent) return true;
            normal_.Erase(queued);
        }
    } else {
        if (urgent_.Size() >= kQueueLimit) return false;
        if (Kx9TcpEntry* queued = Find(urgent_, key)) {
            // A lower number wins here: an unsent entry of priority 3 is replaced by a request of
            // priority 1, while one of priority 1 or 3 leaves it in place.
            if (queued->sent || queued->priority <= priority) return true;
            urgent_.Erase(queued);
        }
        // An unsent normal entry gives way to the urgent one. Once sent, it stays in the normal
        // queue, where ReceiveStep will look for its response.
        if (Kx9TcpEntry* queued = Find(normal_, key)) {
            if (queued->sent) return true;
            normal_.Erase(queued);
        }
    }
    Kx9TcpEntry entry;
    entry.key = key;
    entry.archive = archive;
    entry.group = group;
    entry.urgent = urgent ? 1 : 0;
    entry.trailerLength = trailerLength;
    entry.body = std::move(body);
    entry.priority = priority;
    entry.callback = callback;
    Insert(urgent ? urgent_ : normal_, std::move(entry));
    return true;
}

// Urgent requests go out before normal ones, each queue in key order. Sent entries stay queued,
// since their responses are matched against them.
void Kx9TcpRequester::SendStep() {
    if (!socket_) return;
    for (Vector<Kx9TcpEntry>* queue : {&urgent_, &normal_}) {
        for (Kx9TcpEntry& entry : *queue) {
            if (entry.sent) continue;
            // The first byte holds the priority in its high four bits and the urgent flag in the
            // lowest: priority 2, urgent, gives 0x21. The archive byte and the group, high byte
            // first, follow.
            request_[0] = static_cast<uint8_t>((entry.priority << 4) | entry.urgent);
            request_[1] = static_cast<uint8_t>(entry.archive);
            request_[2] = static_cast<uint8_t>(entry.group >> 24);
            request_[3] = static_cast<uint8_t>(entry.group >> 16);
            request_[4] = static_cast<uint8_t>(entry.group >> 8);
            request_[5] = static_cast<uint8_t>(entry.group);
            // A full send buffer keeps the rest unsent for the next step.
            if (socket_->Send(request_, 6) != 6) break;
            entry.sent = 1;
        }
    }
    socket_->Flush();
}

void Kx9TcpRequester::SendControl(const uint8_t (&message)[6]) {
    std::memcpy(request_, message, 6);
    if (socket_) socket_->Send(request_, 6);
}

// Entries keep their sent flags and partial responses here; ResetAfterHandshake clears them for
// the next connection.
void Kx9TcpRequester::CloseForResync() {
    if (socket_) socket_->Close();
    currentKey_ = -1;
    currentQueue_ = nullptr;
}

// Reads blocks, each opening with a 5-byte header of archive and group. The first block of a
// response goes on with the 5-byte container header, later ones with more of the body. Input may
// stop at any byte: the counters and the entry's response keep the place for the next call. False
// means the link has to be made again; having no socket gives true.
bool Kx9TcpRequester::ReceiveStep(uint64_t nowMs) {
    if (!socket_) return true;
    // The cap on passes returns control to the caller even while data keeps coming.
    for (uint32_t pass = 0; pass < kMaxReceivePasses; ++pass) {
        const uint64_t available = socket_->Available();
        if (available == 0) break;
        lastActivityMs = nowMs;

        // No response is in progress, so the next bytes are a block header. It can arrive in
        // pieces, and responseHeaderCount_ remembers how many of its 5 bytes are in.
        if (currentKey_ == -1) {
            responseHeaderCount_ += static_cast<uint32_t>(
                socket_->Receive(responseHeader_ + responseHeaderCount_,
                                 std::min<uint64_t>(5 - responseHeaderCount_, available)));
            if (responseHeaderCount_ < 5) continue;
            const uint32_t archive = responseHeader_[0];
            const uint32_t group = ReadU32(responseHeader_ + 1);
            const int32_t key = KeyOf(archive, group);
            // Bit 31 of the group says which queue the response belongs to: set for normal, clear
            // for urgent.
            Vector<Kx9TcpEntry>* queue = (group & 0x80000000u) ? &normal_ : &urgent_;
            responseHeaderCount_ = 0;
            Kx9TcpEntry* entry = Find(*queue, key);
            // Without a sent entry there is nothing to tell how long the response is, so the
            // stream cannot be followed past this block.
            if (!entry || !entry->sent) {
                Logger::Instance().Log(
                    "update link: a block for archive %u group %u that was not asked for; reconnecting",
                    archive, group & 0x7FFFFFFFu);
                CloseForResync();
                return false;
            }
            currentKey_ = key;
            currentQueue_ = queue;
            // The block header counts towards the block's size, so kBlockBytes - 5 bytes are left
            // for the container.
            blockCount_ = 5;
            containerHeaderCount_ = 0;
            continue;
        }

        // Looked up by key on every pass, because a request queued in between can move the
        // entries. The entry itself stays, as Request never removes a sent one.
        Kx9TcpEntry* entry = Find(*currentQueue_, currentKey_);
        assert(entry != nullptr);
        if (!entry->response) {
            containerHeaderCount_ += static_cast<uint32_t>(
                socket_->Receive(containerHeader_ + containerHeaderCount_,
                                 std::min<uint64_t>(5 - containerHeaderCount_, available)));
            if (containerHeaderCount_ < 5) continue;
            containerHeaderCount_ = 0;
            const uint8_t type = containerHeader_[0];
            const uint32_t length = ReadU32(containerHeader_ + 1);
            // The same bound as the unpacked length: no packed body is larger.
            if (type > 3 || length > kMaxUnpackedLength) {
                Logger::Instance().Log(
                    "update link: archive %u group %u came with container type %u and length %u; "
                    "reconnecting",
                    entry->archive, entry->group, type, length);
                CloseForResync();
                return false;
            }
            // A stored container (type 0) has 5 bytes before its body, the others 9 with the
            // unpacked length. Type 2 with length 1000 and a trailer of 2 gives 1011, of which
            // 1009 come from the socket.
            entry->responseLength = uint64_t{length} + (type == 0 ? 5 : 9) + entry->trailerLength;
            entry->response = MakeMessageBuffer(std::min(entry->responseLength, kFirstResponseRoom));
            std::memcpy(entry->response->Data(), containerHeader_, 5);
            // The position marks how many bytes have been received, and the next read continues
            // there.
            entry->response->SetPosition(5);
            blockCount_ += 5;
        } else {
            // The trailer is part of responseLength but is never sent, so it is left out of what
            // is still to come.
            const uint64_t missing =
                entry->responseLength - entry->trailerLength - entry->response->Position();
            const uint64_t blockRoom = blockCount_ < kBlockBytes ? kBlockBytes - blockCount_ : 0;
            // Reading past the block's end would take the next block's header for body bytes, and
            // reading past the response's end would take the next response's.
            const uint64_t want = std::min({available, blockRoom, missing});
            GrowResponse(*entry, entry->response->Position() + want);
            // The reference is taken after GrowResponse, which may have put another buffer in the
            // entry.
            ByteBuffer& response = *entry->response;
            const uint64_t got = socket_->Receive(response.Data() + response.Position(), want);
            response.SetPosition(response.Position() + got);
            blockCount_ += static_cast<uint32_t>(got);
        }
        // Only a stored container of length 0 is whole after its header; the
        // others still owe their 4-byte unpacked length.
        if (entry->response->Position() + entry->trailerLength == entry->responseLength) {
            // The trailer's zeros are the last of the declared length.
            GrowResponse(*entry, entry->responseLength);
            // The entry is erased from its queue in this call, so entry must not be used after it.
            CompleteResponse(*entry);
        } else if (blockCount_ >= kBlockBytes) {
            // The block is full but the response is not. Its buffer stays with the entry, so
            // blocks of other responses may come before its next one.
            currentKey_ = -1;
            currentQueue_ = nullptr;
            blockCount_ = 0;
        }
        if (socket_->state == 0) return false;
    }
    // A link that ended while nothing was waiting must be made again too.
    return socket_->state != 0;
}

// With 4096 bytes of room and a final length of 20000, a need of 5000 gives 8192; later steps give
// 16384 and then 20000, as the final length caps the doubling. Only the bytes before the position
// are copied, and the position carries over.
void Kx9TcpRequester::GrowResponse(Kx9TcpEntry& entry, uint64_t need) {
    ByteBuffer& old = *entry.response;
    if (need <= old.Length()) return;
    // Doubling keeps the copies to about the final length in all.
    const uint64_t length = std::min(entry.responseLength, std::max(need, old.Length() * 2));
    SharedRef<ByteBuffer> grown = MakeMessageBuffer(length);
    std::memcpy(grown->Data(), old.Data(), old.Position());
    grown->SetPosition(old.Position());
    entry.response = grown;
}

void Kx9TcpRequester::CompleteResponse(Kx9TcpEntry& entry) {
    Vector<Kx9TcpEntry>& queue = *currentQueue_;
    // The callback may queue new requests on this requester: the entry is
    // taken out first, so the queue can move under it safely.
    Kx9TcpEntry done = std::move(entry);
    // The queue still holds the moved-from element, which goes by its address. Clearing the
    // current key and queue before the callback leaves no response in progress when it runs.
    queue.Erase(&entry);
    currentKey_ = -1;
    currentQueue_ = nullptr;
    done.response->SetPosition(0);
    if (done.callback) done.callback(done.archive, done.group, done.response, done.body, done.urgent != 0);
}

// A new connection knows nothing of earlier requests: with sent cleared, SendStep asks for each
// entry again, and partial responses are dropped because theirs will start from the first byte.
void Kx9TcpRequester::ResetAfterHandshake() {
    for (Vector<Kx9TcpEntry>* queue : {&urgent_, &normal_}) {
        for (Kx9TcpEntry& entry : *queue) {
            entry.response = nullptr;
            entry.sent = 0;
        }
    }
    responseHeaderCount_ = 0;
    containerHeaderCount_ = 0;
    currentKey_ = -1;
    currentQueue_ = nullptr;
}

// Swaps the socket only. Sent flags and half-read headers of the previous link remain until
// ResetAfterHandshake.
void Kx9TcpRequester::SetSocket(const SharedRef<SocketStream>& socket) {
    socket_ = socket;
}

void Kx9TcpRequester::DropSocket() {
    socket_ = nullptr;
}

// Gives up the entries without calling them, urgent ones first and each queue in key order. They
// come back as unsent, with callback and body intact, so they can be requested again elsewhere.
Vector<Kx9TcpEntry> Kx9TcpRequester::TakeEntries() {
    Vector<Kx9TcpEntry> all;
    all.Reserve(urgent_.Size() + normal_.Size());
    for (Vector<Kx9TcpEntry>* queue : {&urgent_, &normal_}) {
        for (Kx9TcpEntry& entry : *queue) {
            entry.response = nullptr;
            entry.sent = 0;
            all.PushBack(std::move(entry));
        }
        queue->Clear();
    }
    // Both queues are empty by now; this clears the read state, which could still point at an
    // entry that was taken.
    ResetAfterHandshake();
    return all;
}

}  // namespace kel
