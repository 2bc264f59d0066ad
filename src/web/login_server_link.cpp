// The login steps over a packet-layer link.
#include "web/login_server_link.h"

#include <cassert>

namespace kel {

void ServerConnectionLink::Connect(const char* host, uint16_t port) {
    // Bytes queued for an earlier connection must not go out on the new one.
    queue_.clear();
    connection_->BeginConnect(host, port, kConnectTimeoutMs);
    connecting_ = true;
}

bool ServerConnectionLink::IsConnecting() {
    if (!connecting_) return false;
    // Any answer but Pending ends the wait, success and failure alike; IsConnected then asks the
    // connection which it was.
    if (connection_->PollConnect() == ConnectProgress::Pending) return true;
    connecting_ = false;
    return false;
}

bool ServerConnectionLink::IsConnected() {
    // Polls first, so a caller that only asks IsConnected still sees the connect finish.
    if (connecting_) IsConnecting();
    return !connecting_ && connection_->IsConnected();
}

void ServerConnectionLink::Close() {
    connection_->Close();
    connecting_ = false;
    queue_.clear();
}

void ServerConnectionLink::SetSocketAside() {
    connection_->SetSocketAside();
    connecting_ = false;
    queue_.clear();
}

size_t ServerConnectionLink::BytesAvailable() {
    if (!IsConnected()) return 0;
    return static_cast<size_t>(connection_->BytesAvailable());
}

void ServerConnectionLink::Read(uint8_t* destination, size_t n) {
    // The call stands outside the assert so that it also runs where asserts are compiled out.
    [[maybe_unused]] const uint64_t got = connection_->ReceiveRaw(destination, n);
    assert(got == n);
}

bool ServerConnectionLink::Flush() {
    if (!IsConnected()) return false;
    if (queue_.empty()) return true;
    const bool sent = connection_->SendRaw(queue_.data(), queue_.size());
    // Emptied whatever SendRaw answered, so a later Flush never repeats these bytes.
    queue_.clear();
    return sent;
}

}  // namespace kel
