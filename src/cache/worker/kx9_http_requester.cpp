// The HTTP form of the update protocol on the web request executor.
#include "cache/worker/kx9_http_requester.h"

#include <algorithm>
#include <cstring>

#include "cache/worker/message_pool.h"
#include "platform/http/http_request.h"

namespace kel {

// Only a running transfer is cancelled; an entry that was never started has no request at all.
Kx9HttpEntry::~Kx9HttpEntry() {
    if (request && request->State() == kHttpRunning) request->Cancel();
}

Kx9HttpRequester::Kx9HttpRequester(const char* baseUrl)
    : baseUrl_(String::FromCString(baseUrl ? baseUrl : "")) {
    // A null slot is free. The four slots are a starting size and not a limit: Step adds more when
    // none is free, and kMaxOutstanding bounds the total.
    pending_.Reserve(4);
    for (int i = 0; i < 4; ++i) slots_.PushBack(nullptr);
}

Kx9HttpRequester::~Kx9HttpRequester() {
    // Every entry goes without a callback.
    for (Pending& p : pending_) delete p.entry;
    for (Kx9HttpEntry* entry : slots_) delete entry;
}

size_t Kx9HttpRequester::Outstanding() const {
    size_t n = pending_.Size();
    for (const Kx9HttpEntry* entry : slots_) n += entry != nullptr;
    return n;
}

// Only queues the request; the next Step starts its transfer. On false, body has not been moved
// from and the caller still has it.
bool Kx9HttpRequester::Request(uint32_t archive, uint32_t group, int32_t crc, int32_t version,
                               int32_t trailerLength, bool urgent, const Kx9ResponseCallback& onData,
                               const Kx9FailureCallback& onFailure, ByteBuffer&& body, uint8_t priority) {
    if (Outstanding() >= kMaxOutstanding) return false;
    auto* entry = new Kx9HttpEntry();
    entry->archive = archive;
    entry->group = group;
    entry->crc = crc;
    entry->version = version;
    entry->urgent = urgent ? 1 : 0;
    entry->trailerLength = trailerLength;
    entry->body = std::move(body);
    entry->priority = priority;
    entry->onData = onData;
    entry->onFailure = onFailure;
    // Group 10 of archive 2 gets key 0xA02. pending_ stays sorted by this key and holds it at most
    // once, which the binary search relies on. Entries already in slots_ are not searched.
    const int32_t key = static_cast<int32_t>((group << 8) | (archive & 0xFF));
    Pending* at = std::lower_bound(pending_.begin(), pending_.end(), key,
                                   [](const Pending& p, int32_t k) { return p.key < k; });
    if (at != pending_.end() && at->key == key) {
        // A newer request for a group that has not started replaces it.
        delete at->entry;
        // The replaced entry goes without either of its callbacks being called.
        at->entry = entry;
    } else {
        pending_.Insert(at, Pending{key, entry});
    }
    return true;
}

// The limit of other is not checked here. It must be a different requester, because give changes
// other.pending_ while this pending_ is being walked.
void Kx9HttpRequester::MoveEntriesTo(Kx9HttpRequester& other) {
    auto give = [&other](Kx9HttpEntry* entry) {
        // An entry whose result is already settled has nothing left to start again.
        if (entry->done || entry->failed) {
            delete entry;
            return;
        }
        if (entry->request) entry->request->Cancel();
        // Dropping the cancelled request lets BuildUrl of the other requester create a fresh one.
        entry->request = nullptr;
        const int32_t key = static_cast<int32_t>((entry->group << 8) | (entry->archive & 0xFF));
        Pending* at = std::lower_bound(other.pending_.begin(), other.pending_.end(), key,
                                       [](const Pending& p, int32_t k) { return p.key < k; });
        if (at != other.pending_.end() && at->key == key) {
            delete at->entry;
            at->entry = entry;
        } else {
            other.pending_.Insert(at, Pending{key, entry});
        }
    };
    // Pending entries go first, so a running entry with the same key replaces the pending one in
    // other.
    for (Pending& p : pending_) give(p.entry);
    pending_.Clear();
    for (Kx9HttpEntry*& slot : slots_) {
        if (slot) give(slot);
        slot = nullptr;
    }
}

// Archive 2, group 10, crc -5 and version 7 give "/ms?m=0&a=2&g=10&c=-5&v=7" after the base; crc
// and version are printed signed.
void Kx9HttpRequester::BuildUrl(Kx9HttpEntry& entry) {
    if (entry.done) return;
    String url;
    url.AppendFormat("%s/ms?m=0&a=%u&g=%u&c=%d&v=%d", baseUrl_.CStr(), entry.archive, entry.group, entry.crc,
                     entry.version);
    entry.request = HttpRequest::Create();
    // Both values are set before Start, because the transfer runs on the pool from then on.
    entry.request->zeroTailBytes = entry.trailerLength;
    entry.request->maxResponseBytes = maxBodyBytes;
    entry.request->Start(url.CStr(), "");
}

// A callback may call Request: that changes pending_ only, not the slots being walked, and the
// second loop starts the new entry in this same step.
void Kx9HttpRequester::Step() {
    for (Kx9HttpEntry*& slot : slots_) {
        Kx9HttpEntry* entry = slot;
        if (entry == nullptr) continue;
        if (!entry->done && !entry->failed) {
            HttpRequest& request = *entry->request;
            const uint32_t state = request.State();
            if (state == kHttpRunning || state == kHttpNew) continue;
            // The content type must match exactly. A finished transfer with another type, like one
            // that ended in any other state, counts as failed.
            if (state == kHttpDone &&
                std::strcmp(request.contentType.CStr(), "application/octet-stream") == 0) {
                entry->done = 1;
                entry->response = MakeMessageBuffer(request.responseLength);
                if (request.responseLength > 0)
                    std::memcpy(entry->response->Data(), request.response->bytes, request.responseLength);
                if (entry->onData)
                    entry->onData(entry->archive, entry->group, entry->response, entry->body,
                                  entry->urgent != 0);
            } else {
                entry->failed = 1;
                if (entry->onFailure) entry->onFailure(entry->archive, entry->group, entry->urgent != 0);
            }
        }
        // Deleted only after the callback, which was handed the entry's own response and body.
        delete entry;
        slot = nullptr;
    }
    // BuildUrl calls no callback, so pending_ cannot change during this loop. The slots own the
    // entries from here on, and clearing pending_ drops only the pointers.
    for (Pending& p : pending_) {
        BuildUrl(*p.entry);
        Kx9HttpEntry** free = std::find(slots_.begin(), slots_.end(), nullptr);
        if (free != slots_.end()) {
            *free = p.entry;
        } else {
            slots_.PushBack(p.entry);
        }
    }
    pending_.Clear();
}

}  // namespace kel
