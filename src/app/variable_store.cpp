// The client variables' write-through to "vt-varc" (under the variable's id
// in decimal: ints and longs as integers, texts as their bytes), their
// read-back, and the batches of changed class-2 values sent to the server.
#include "app/variable_store.h"

#include <cstdio>
#include <string>

#include "app/client_session.h"
#include "core/containers/value_type_descriptor.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "net/protocol/client_packet.h"
#include "net/protocol/server_connection.h"
#include "platform/text_utils.h"

namespace kel {

namespace {

constexpr int32_t kKeptOnThisComputer = 1;
constexpr int32_t kSyncedWithServer = 2;

bool IsKind(const VarDefinition& variable, int32_t kind) {
    const ValueTypeDescriptor* base = variable.BaseType();
    return base && base->KindNumber() == kind;
}

}  // namespace

PersistentVarDomain* VariableStore::Loaded() const {
    PersistentVarDomain* domain = persistent_ ? persistent_() : nullptr;
    return domain && domain->loaded ? domain : nullptr;
}

const AnyValue& VariableStore::Find(const VarDefinition& variable) const {
    if (const auto* node = values.Find(variable.Id())) return node->value;
    if (variable.storageClass != kKeptOnThisComputer) return variable.DefaultValue();
    PersistentVarDomain* domain = Loaded();
    if (!domain) return variable.DefaultValue();
    char key[12];
    std::snprintf(key, sizeof key, "%d", variable.Id());
    if (domain->group.GetLength(key) == 0) return variable.DefaultValue();
    AnyValue value;
    if (IsKind(variable, ValueTypeDescriptor::kText)) {
        const std::string text = domain->GetText(variable.Id(), "");
        value.FromStringRange(text.data(), text.data() + text.size());
    } else if (IsKind(variable, ValueTypeDescriptor::kLong)) {
        value.Assign(domain->GetLong(variable.Id(), 0));
    } else {
        int32_t number = 0;
        if (!domain->group.GetInt(key, number)) return variable.DefaultValue();
        value.AssignInt(number);
    }
    const ValueTypeDescriptor* base = variable.BaseType();
    value.SetDescriptor(base ? base : &ValueTypeDescriptor::Integer());
    // Read once: the value of the earlier run becomes this run's.
    auto& table = const_cast<HashTable<int32_t, AnyValue>&>(values);
    AnyValue& slot = table.FindOrInsert(variable.Id()).node->value;
    slot = value;
    return slot;
}

bool CutToCharacters(const char* text, size_t length, size_t limit, PooledString& out) {
    // The count includes the 8-bit form's terminating 0.
    if (CountUtf8CodePoints(text, length) - 1 <= limit) return false;
    out = PooledString();
    size_t position = 0;
    for (size_t i = 0; i < limit; ++i) out.AppendUtf8(DecodeUtf8CodePoint(text, position, length));
    return true;
}

void VariableStore::Set(const VarDefinition& variable, const AnyValue& value) {
    if (variable.storageClass == kSyncedWithServer && IsKind(variable, ValueTypeDescriptor::kText) &&
        value.TypeNumber() == AnyValueTypeIdString()) {
        const PooledString& text = value.AsString();
        PooledString cut;
        if (CutToCharacters(text.CStr(), text.Length(), kTextLimit, cut)) {
            AnyValue shortened;
            shortened.FromString(std::move(cut));
            shortened.SetDescriptor(value.Descriptor());
            Store(variable, shortened);
            return;
        }
    }
    Store(variable, value);
}

void VariableStore::Store(const VarDefinition& variable, const AnyValue& value) {
    if (variable.storageClass == kKeptOnThisComputer) {
        // Values set before the group has loaded are not written through.
        if (PersistentVarDomain* domain = Loaded()) {
            if (value.TypeNumber() == AnyValueTypeIdString()) {
                const PooledString& text = value.AsString();
                domain->SetText(variable.Id(), std::string(text.CStr(), text.Length()));
            } else if (value.TypeNumber() == AnyValueTypeIdInt()) {
                domain->SetInt(variable.Id(), value.AsInt());
            } else if (value.TypeNumber() == AnyValueTypeId()) {
                domain->SetLong(variable.Id(), value.AsLong());
            }
        }
    } else if (variable.storageClass == kSyncedWithServer) {
        if (!AnyValue::Equals(Find(variable), value)) changed.insert(variable.Id());
    }
    VarStore::Set(variable, value);
}

bool WriteVariableSyncEntry(ByteBuffer& buffer, int32_t id, const AnyValue& value) {
    const uint64_t start = buffer.Position();
    const uint32_t type = value.TypeNumber();
    const bool known = type == AnyValueTypeIdInt() || type == AnyValueTypeId() || type == AnyValueTypeIdString() ||
                       type == AnyValueTypeIdPosition();
    if (!known) return false;
    try {
        buffer.WriteU16(static_cast<uint16_t>(id));
        if (type == AnyValueTypeIdInt()) {
            buffer.WriteU32(static_cast<uint32_t>(value.AsInt()));
        } else if (type == AnyValueTypeId()) {
            buffer.WriteU64(static_cast<uint64_t>(value.AsLong()));
        } else if (type == AnyValueTypeIdString()) {
            // The text form the server reads after a leading 0 byte.
            buffer.WriteU8(0);
            ValueTypeDescriptor::Text().Encode(value, buffer);
        } else {
            ValueTypeDescriptor::Position().Encode(value, buffer);
        }
    } catch (const KelException&) {
        buffer.SetPosition(start);
        return false;
    }
    return true;
}

void VariableStore::SyncToServer(ServerConnection* link, uint64_t nowMs) {
    if (nowMs < nextSyncMs_) return;
    if (pending_.empty()) {
        if (changed.empty()) return;
        pending_.reserve(changed.size());
        for (int32_t id : changed) {
            PendingEntry entry;
            entry.id = id;
            if (const auto* node = values.Find(id)) entry.value = node->value;
            pending_.push_back(std::move(entry));
        }
        changed.clear();
        nextPending_ = 0;
    }
    if (nextPending_ >= pending_.size()) return;
    // The batch waits for a link; making a packet takes a cipher value, so
    // none is made that is not queued.
    if (!link || !link->IsConnected() || link->QueuedBytes() > kQueuedLimit) return;
    SharedRef<ClientPacket> packet = MakeClientPacket(ClientOpcode::VariableSync, link->OutCipher());
    ByteBuffer& b = packet->buffer;
    const uint64_t lengthAt = b.Position();
    b.WriteU16(0);
    const uint64_t lastFlagAt = b.Position();
    b.WriteU8(0);
    const auto past = [&](int64_t extra) {
        return static_cast<int64_t>(link->QueuedBytes()) + static_cast<int64_t>(b.Position()) + extra > kPacketMark;
    };
    if (!past(1)) {
        size_t written = 0;
        while (nextPending_ < pending_.size()) {
            const PendingEntry& entry = pending_[nextPending_];
            if (!WriteVariableSyncEntry(b, entry.id, entry.value)) {
                // Room runs out only after other entries: this one leads the next packet.
                if (written > 0 && entry.value.TypeNumber() != 0) break;
                Logger::Instance().Log("Client variable %d is not sent: its value has no form that fits a packet",
                                       entry.id);
                ++nextPending_;
                continue;
            }
            ++written;
            ++nextPending_;
            // The entry that crosses the mark is the packet's last.
            if (past(0)) break;
        }
    }
    const bool last = nextPending_ >= pending_.size();
    const uint64_t end = b.Position();
    b.SetPosition(lengthAt);
    b.WriteU16(static_cast<uint16_t>(end - lastFlagAt));
    b.WriteU8(last ? 1 : 0);
    b.SetPosition(end);
    link->QueuePacket(packet);
    nextSyncMs_ = nowMs + kSyncIntervalMs;
    // The batch is the server's once its last packet is queued; the link
    // delivers it in order.
    if (last) {
        pending_.clear();
        nextPending_ = 0;
    }
}

void VariableStore::ClearPendingChanges() {
    changed.clear();
    pending_.clear();
    nextPending_ = 0;
}

}  // namespace kel
