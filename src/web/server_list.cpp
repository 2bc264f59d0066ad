// The server list message's decoder and the list's sort order. The message
// is read whole into a draft first, so that a cut or malformed one leaves
// the list as the last good message left it.
#include "web/server_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "core/diag/kel_exception.h"
#include "core/diag/log_limiter.h"
#include "core/text/string.h"

namespace kel {

namespace {

constexpr uint8_t kFormat = 2;

std::string OptionalText(ByteBuffer& b) {
    String s;
    b.ReadMarkedString(s, true);
    return std::string(s.CStr(), s.Length());
}

// The texts in their bytes as they came, case included: "Zeah" sorts
// before "asgarnia".
int32_t CompareBytes(const std::string& a, const std::string& b) {
    const int c = a.compare(b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

const std::string& ShownName(const ServerListEntry& e) {
    return e.alternativeCategoryId != 0 ? e.alternativeName : e.categoryName;
}

int32_t Bit(uint32_t flags, int bit) {
    return static_cast<int32_t>(flags >> bit & 1);
}

struct DraftEntry {
    int32_t rawKey;
    int32_t categoryIndex;
    uint32_t flags;
    int32_t alternativeId;
    std::string alternativeName, text1, text2;
};

struct Draft {
    bool full = false;
    std::vector<ServerListCategory> categories;
    int32_t minKey = 0, maxKey = 0, entryCount = 0;
    std::vector<DraftEntry> entries;
    uint32_t valueWord = 0;
    std::vector<std::pair<int32_t, int32_t>> statuses;
};

}  // namespace

int32_t ServerListEntry::Compare(const ServerListEntry& other, int32_t keyKind, uint8_t descending) const {
    const ServerListEntry& a = *this;
    const ServerListEntry& b = other;
    switch (keyKind) {
        case 1: {
            int32_t x = a.status, y = b.status;
            if (!descending) {
                if (x == -1) x = 2001;
                if (y == -1) y = 2001;
            }
            return x - y;
        }
        case 2:
            return CompareBytes(ShownName(a), ShownName(b));
        case 3: {
            const bool x = a.text1 == "-", y = b.text1 == "-";
            if (x && y) return 0;
            if (x) return descending ? -1 : 1;
            if (y) return descending ? 1 : -1;
            return CompareBytes(a.text1, b.text1);
        }
        case 4:
            return Bit(a.flags, 3) - Bit(b.flags, 3);
        case 5:
            return Bit(a.flags, 1) - Bit(b.flags, 1);
        case 6:
            return Bit(a.flags, 2) - Bit(b.flags, 2);
        case 7:
            return Bit(a.flags, 0) - Bit(b.flags, 0);
        case 8: {
            int32_t x = a.ping, y = b.ping;
            if (!descending) {
                if (x == -1) x = 1000;
                if (y == -1) y = 1000;
            } else {
                if (x == 1000) x = -1;
                if (y == 1000) y = -1;
            }
            return x - y;
        }
        default:
            return a.number - b.number;
    }
}

bool ServerListState::ApplyMessage(const uint8_t* bytes, uint64_t count) {
    if (count < 1 || bytes[0] != kFormat) return true;
    ByteBuffer b(count);
    b.WriteBytes(bytes, count);
    b.SetPosition(1);
    Draft d;
    try {
        d.full = b.ReadU8() == 1;
        int32_t statusCount = list.entryCount;
        if (d.full) {
            d.categories.assign(b.ReadSmart(), ServerListCategory{});
            for (ServerListCategory& c : d.categories) {
                c.id = b.ReadSmart();
                c.name = OptionalText(b);
            }
            d.minKey = b.ReadSmart();
            d.maxKey = b.ReadSmart();
            d.entryCount = b.ReadSmart();
            // Each entry takes at least nine bytes: a count past what is left is a cut message.
            if (static_cast<uint64_t>(d.entryCount) > b.Remaining())
                KEL_THROW("%d entries in %llu bytes", d.entryCount,
                          static_cast<unsigned long long>(b.Remaining()));
            d.entries.reserve(d.entryCount);
            for (int32_t i = 0; i < d.entryCount; ++i) {
                DraftEntry e;
                e.rawKey = b.ReadSmart();
                e.categoryIndex = b.ReadU8();
                e.flags = b.ReadU32();
                e.alternativeId = b.ReadSmart();
                if (e.alternativeId != 0) e.alternativeName = OptionalText(b);
                e.text1 = OptionalText(b);
                e.text2 = OptionalText(b);
                d.entries.push_back(std::move(e));
            }
            d.valueWord = b.ReadU32();
            statusCount = d.entryCount;
        }
        if (static_cast<uint64_t>(statusCount) > b.Remaining())
            KEL_THROW("%d status records in %llu bytes", statusCount,
                      static_cast<unsigned long long>(b.Remaining()));
        d.statuses.reserve(statusCount);
        for (int32_t i = 0; i < statusCount; ++i) {
            const int32_t key = b.ReadSmart();
            const int32_t value = b.ReadU16();
            d.statuses.emplace_back(key, value == 0xFFFF ? -1 : value);
        }
    } catch (const KelException& e) {
        // A server may send such messages without end: through the limiter.
        Refusals().Log("Server list message of %llu bytes cannot be decoded whole: %s; the list stays",
                       static_cast<unsigned long long>(count), e.Message());
        return false;
    }
    if (d.full) {
        list.categories = std::move(d.categories);
        list.minKey = d.minKey;
        list.maxKey = d.maxKey;
        list.entryCount = d.entryCount;
        for (DraftEntry& e : d.entries) {
            std::unique_ptr<ServerListEntry>& slot = list.entries[e.rawKey];
            if (!slot) slot = std::make_unique<ServerListEntry>();
            ServerListEntry& entry = *slot;
            entry.rawKey = e.rawKey;
            entry.categoryIndex = e.categoryIndex;
            const bool named = static_cast<size_t>(e.categoryIndex) < list.categories.size();
            entry.categoryId = named ? list.categories[e.categoryIndex].id : -1;
            entry.categoryName = named ? list.categories[e.categoryIndex].name : std::string();
            entry.flags = e.flags;
            entry.alternativeCategoryId = e.alternativeId;
            entry.alternativeName = std::move(e.alternativeName);
            entry.number = e.rawKey + d.minKey;
            entry.text1 = std::move(e.text1);
            entry.text2 = std::move(e.text2);
            entry.status = -1;
            entry.ping = 0;
        }
        list.valueWord = d.valueWord;
        list.valid = true;
    }
    for (const auto& [key, value] : d.statuses) {
        auto found = list.entries.find(key);
        if (found != list.entries.end()) found->second->status = value;
    }
    return true;
}

void ServerListState::RebuildSorted() {
    sorted.clear();
    if (list.valid) {
        sorted.reserve(static_cast<size_t>(std::max(list.entryCount, 0)));
        for (int32_t n = list.minKey; n <= list.maxKey; ++n) {
            auto found = list.entries.find(n - list.minKey);
            if (found != list.entries.end()) sorted.push_back(found->second.get());
        }
    }
    if (worlds == nullptr) return;
    worlds->Clear();
    for (ServerListEntry* entry : sorted) {
        // A full list moves new texts in: the host is taken again each time.
        entry->host = entry->text2.empty() ? nullptr : entry->text2.c_str();
        worlds->PushBack(entry);
    }
}

void ServerListState::TakeChunk(bool last, const uint8_t* bytes, uint64_t count, int64_t nowMs) {
    if (!collect) {
        collect = std::make_unique<ByteBuffer>(kCollectLimit);
        collect->SetPosition(0);
    }
    // A message longer than the buffer is cut at its end.
    const uint64_t room = kCollectLimit - collect->Position();
    if (count > room) count = room;
    if (count > 0) collect->WriteBytes(bytes, count);
    if (!last) return;
    sorted.clear();
    ApplyMessage(collect->Data(), collect->Position());
    RebuildSorted();
    flag = 0;
    lastMessageMs = nowMs;
    collect.reset();
}

void InstallServerListPacket(ServerPacketTable& handlers, std::function<ServerListState*()> list,
                             std::function<int64_t()> nowMs) {
    handlers.Install(kServerListChunkOpcode, [list = std::move(list), nowMs = std::move(nowMs)](
                                                 ByteBuffer& p, int32_t, IsaacCipher*) {
        const bool last = p.ReadU8() == 1;
        const uint64_t end = p.Length();
        const uint64_t at = p.Position();
        const uint64_t count = end > at ? end - at : 0;
        if (ServerListState* state = list ? list() : nullptr)
            state->TakeChunk(last, p.Data() + at, count, nowMs ? nowMs() : 0);
        p.SetPosition(at + count);
        return PacketResult::Done;
    });
}

}  // namespace kel
