// The social list packets' handlers. Each reads its records whole before it
// applies them, so a packet cut short changes nothing.
#include "net/social_packets.h"

#include <memory>
#include <vector>

#include "core/text/canonical_name.h"
#include "core/text/string.h"
#include "ui/change_tracker.h"

namespace kel {

namespace {

// Merges the server's friends, ignores, channel roster and player options into the client's own
// state. One handler object, shared by all five installed packets, holds the services. The list
// packets are decoded into local records, then matched by name against the present entries, and
// entries without a match are added. Change stamps and refresh callbacks tell the rest of the
// client, which need not compare the lists itself.
std::string ReadSocialText(ByteBuffer& p) {
    String s;
    p.ReadString(s);
    return std::string(s.CStr(), s.Length());
}

// The rename mark decides how the record is matched and is not kept in the list, so it sits beside
// the entry.
struct FriendRecord {
    bool rename;
    FriendEntry entry;
};

// Keeps opposite notices from piling up. If a notice for the name holds world 301 and the friend
// now goes to world 0, the old notice is erased and none is added. A move from 301 to 302 is no
// opposite, so a second notice is appended.
void SettleNotices(ChatNameList& names, const std::string& name, int32_t world, uint64_t now) {
    bool removed = false;
    for (auto it = names.notices.begin(); it != names.notices.end();) {
        if (it->name == name && ((world == 0 && it->world != 0) || (world != 0 && it->world == 0))) {
            it = names.notices.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    if (!removed) names.notices.push_back({now, name, world});
}

// True when a goes before b in the friends order.
bool Ahead(const FriendEntry& a, const FriendEntry& b, int32_t currentWorld) {
    // The keys are tried in turn: on the current world, on a world other than 0, flagA, then
    // flagB. Full equals give false both ways, which is what ends the swapping and keeps their
    // order.
    const bool aHere = a.world == currentWorld, bHere = b.world == currentWorld;
    if (aHere != bHere) return aHere;
    if ((a.world != 0) != (b.world != 0)) return a.world != 0;
    if (a.flagA != b.flagA) return a.flagA;
    if (a.flagB != b.flagB) return a.flagB;
    return false;
}

// The names and channel pointers are used without a test, so both must be set; the change tracker,
// the options and the callbacks may be absent.
class SocialHandlers {
public:
    explicit SocialHandlers(SocialPacketServices s) : s_(std::move(s)) {}

    PacketResult Friends(ByteBuffer& p, int32_t size) {
        std::vector<FriendRecord> records;
        // There is no record count: records follow each other until the read position reaches the
        // payload size.
        while (p.Position() < static_cast<uint64_t>(size)) {
            FriendRecord r;
            r.rename = p.ReadU8() == 1;
            std::string name = ReadSocialText(p);
            std::string previousName = ReadSocialText(p);
            // The matching below relies on the names filled in here, the canonical previous name
            // among them.
            SetListedNames(r.entry, std::move(name), std::move(previousName), s_.names->nameMode);
            r.entry.world = p.ReadU16();
            r.entry.rank = p.ReadU8();
            const uint8_t flags = p.ReadU8();
            r.entry.flagB = (flags & 1) != 0;
            r.entry.flagA = (flags & 2) != 0;
            // The three world fields are on the wire only for a world other than 0. Reading them
            // regardless would shift every field after them; extraText follows in both cases.
            if (r.entry.world != 0) {
                r.entry.worldText = ReadSocialText(p);
                r.entry.worldByte = p.ReadU8();
                r.entry.worldValue = static_cast<int32_t>(p.ReadU32());
            }
            r.entry.extraText = ReadSocialText(p);
            records.push_back(std::move(r));
        }
        ChatNameList& names = *s_.names;
        const uint64_t now = s_.nowSeconds ? s_.nowSeconds() : 0;
        for (FriendRecord& r : records) {
            bool matched = false;
            const std::string& previous = r.entry.canonicalPrevious;
            for (FriendEntry& e : names.friends) {
                // A plain record replaces the entry of the same name. The notice is settled first,
                // while the entry still holds the old world to compare with. A rename record skips
                // this and can match only by the previous name.
                if (!r.rename && e.name == r.entry.name) {
                    if (e.world != r.entry.world) SettleNotices(names, e.name, r.entry.world, now);
                    e = r.entry;
                    matched = true;
                    break;
                }
                // The previous name finds the entry under its old name, and the names are then
                // copied over without a notice. The empty test keeps a record with no previous
                // name from matching an entry whose canonical name is empty.
                if (!previous.empty() && previous == e.canonicalName) {
                    CopyListedNames(e, r.entry);
                    matched = true;
                    break;
                }
            }
            // An unmatched record joins the list without a notice; once the list is full it is
            // dropped.
            if (!matched && names.friends.size() < ChatNameList::kMaxEntries)
                names.friends.push_back(r.entry);
        }
        // Reached for an empty payload too, so a list of no friends also sets the state.
        names.friendsState = 2;
        if (s_.changes) s_.changes->StampChange(1);
        // A stable insertion sort: an entry passes its predecessor only when the order decides for it.
        const int32_t world = s_.currentWorld ? s_.currentWorld() : -1;
        std::vector<FriendEntry>& f = names.friends;
        for (size_t i = 1; i < f.size(); ++i)
            for (size_t j = i; j > 0 && Ahead(f[j], f[j - 1], world); --j) std::swap(f[j], f[j - 1]);
        if (s_.refreshFriendFlags) s_.refreshFriendFlags();
        return PacketResult::Done;
    }

    PacketResult Ignores(ByteBuffer& p, int32_t size) {
        struct Record {
            uint8_t flags;
            IgnoreEntry entry;
        };
        ChatNameList& names = *s_.names;
        std::vector<Record> records;
        while (p.Position() < static_cast<uint64_t>(size)) {
            Record r;
            r.flags = p.ReadU8();
            std::string name = ReadSocialText(p);
            std::string previousName = ReadSocialText(p);
            SetListedNames(r.entry, std::move(name), std::move(previousName), names.nameMode);
            r.entry.extraText = ReadSocialText(p);
            r.entry.flag = (r.flags & 2) != 0;
            records.push_back(std::move(r));
        }
        for (Record& r : records) {
            // Only a reference into the record: it must not be read once the entry has been moved
            // out below.
            const IgnoreEntry& n = r.entry;
            IgnoreEntry* match = nullptr;
            for (IgnoreEntry& e : names.ignores) {
                // Bit 0 of the flags allows a match by previous name as well; the current name is
                // tried either way, and the first entry that fits wins.
                const bool byPrevious =
                    (r.flags & 1) && SameName(n.previousName, n.canonicalPrevious, e.name, e.canonicalName);
                if (byPrevious || SameName(n.name, n.canonicalName, e.name, e.canonicalName)) {
                    match = &e;
                    break;
                }
            }
            if (match) {
                // The move overwrites the whole entry, so the old flag is saved and put back. The
                // packet's own flag therefore counts only for new entries.
                const bool flag = match->flag;
                *match = std::move(r.entry);
                match->flag = flag;
            } else if (names.ignores.size() < ChatNameList::kMaxEntries) {
                names.ignores.push_back(std::move(r.entry));
            }
        }
        if (s_.changes) s_.changes->StampChange(1);
        if (s_.refreshFriendFlags) s_.refreshFriendFlags();
        return PacketResult::Done;
    }

    // Serves both the full roster and the single update. With a null removed pointer a rank of
    // -128 is an ordinary rank; otherwise it marks a removal.
    ChannelMember ReadMember(ByteBuffer& p, bool* removed) {
        ChannelMember m;
        m.name = ReadSocialText(p);
        // The optional second text is read only to move past it.
        if (p.ReadU8() == 1) ReadSocialText(p);
        m.world = p.ReadU16();
        m.rank = static_cast<int8_t>(p.ReadU8());
        if (removed) {
            *removed = m.rank == -128;
            // A removal record ends at the rank. The world text is not read, and the canonical
            // name stays empty.
            if (*removed) return m;
        }
        m.worldText = ReadSocialText(p);
        m.canonicalName = CanonicalText(m.name, 1);
        return m;
    }

    PacketResult Channel(ByteBuffer& p, int32_t size) {
        ChannelRoster& c = *s_.channel;
        if (s_.changes) s_.changes->StampChange(3);
        // An empty payload means no channel: the roster is cleared and both ranks return to -1.
        if (size == 0) {
            c.name.clear();
            c.title.clear();
            c.members.clear();
            c.ownRank = -1;
            c.rankSetting = -1;
            return PacketResult::Done;
        }
        const std::string title = ReadSocialText(p);
        if (p.ReadU8() == 1) ReadSocialText(p);
        const std::string name = ReadSocialText(p);
        const int32_t rankSetting = static_cast<int8_t>(p.ReadU8());
        const uint8_t count = p.ReadU8();
        std::vector<ChannelMember> members;
        // 255 is not a count but says that no member list follows; title, name and rank setting
        // are still taken and the present members stay.
        if (count != 255) {
            // Each member takes at least six bytes: a count the payload cannot hold is refused before it
            // sizes anything.
            if (static_cast<uint64_t>(count) * 6 > p.Remaining())
                throw MalformedPacket(__FILE__, __LINE__, "the channel's member count passes its payload");
            members.reserve(count);
            for (uint32_t i = 0; i < count; ++i) members.push_back(ReadMember(p, nullptr));
        }
        // The roster is written only from here on, so a read that throws above leaves its title,
        // name and members as they were.
        c.title = title;
        c.name = name;
        c.rankSetting = rankSetting;
        if (count == 255) return PacketResult::Done;
        const std::string local = s_.localName ? s_.localName() : std::string();
        // Must run before the members are moved away. If the local name is unknown or not listed,
        // ownRank keeps its former value.
        for (const ChannelMember& m : members)
            if (!local.empty() && m.name == local) c.ownRank = m.rank;
        c.members = std::move(members);
        c.SortMembers();
        if (c.onChange) c.onChange();
        return PacketResult::Done;
    }

    PacketResult Member(ByteBuffer& p) {
        ChannelRoster& c = *s_.channel;
        if (s_.changes) s_.changes->StampChange(3);
        bool removed = false;
        ChannelMember m = ReadMember(p, &removed);
        if (removed) {
            if (c.members.empty()) return PacketResult::Done;
            // Removal needs name and world to agree, so a removal for world 301 leaves an entry of
            // the same name on 302 alone.
            for (auto it = c.members.begin(); it != c.members.end(); ++it)
                if (it->name == m.name && it->world == m.world) {
                    c.members.erase(it);
                    break;
                }
            if (c.onChange) c.onChange();
            return PacketResult::Done;
        }
        const std::string local = s_.localName ? s_.localName() : std::string();
        if (!local.empty() && m.name == local) c.ownRank = m.rank;
        bool found = false;
        // An update compares the name alone, so a member who changed world is updated in place.
        // The loop does not stop at the first match: all entries of that name take the new values.
        for (ChannelMember& e : c.members)
            if (e.name == m.name) {
                e.canonicalName = m.canonicalName;
                e.world = m.world;
                e.rank = m.rank;
                e.worldText = m.worldText;
                found = true;
            }
        if (!found) c.members.push_back(m);
        if (c.members.size() >= 2) c.SortMembers();
        if (c.onChange) c.onChange();
        return PacketResult::Done;
    }

    PacketResult Option(ByteBuffer& p) {
        // Only the byte 128 sets the flag.
        const bool flag = p.ReadU8() == 128;
        std::string text = ReadSocialText(p);
        // The number is sent as 128 minus itself, modulo 256: byte 127 gives 1 and byte 120 gives
        // 8. Byte 200 gives 184, which the range check below refuses.
        const int32_t number = static_cast<uint8_t>(128 - p.ReadU8());
        int32_t value = p.ReadU16();
        if (value == 0xFFFF) value = -1;
        if (number < 1 || number > 8 || !s_.playerOptions) return PacketResult::Done;
        // The literal text "null" clears the option's text, while its value and flag are still
        // stored.
        if (text == "null") text.clear();
        (*s_.playerOptions)[static_cast<size_t>(number - 1)] = {text, value, flag};
        return PacketResult::Done;
    }

private:
    SocialPacketServices s_;
};

}  // namespace

void InstallSocialPackets(ServerPacketTable& handlers, SocialPacketServices services) {
    // Each installed lambda holds a share of this object, so it lives as long as any of them does.
    auto h = std::make_shared<SocialHandlers>(std::move(services));
    handlers.Install(kFriendListUpdateOpcode,
                     [h](ByteBuffer& p, int32_t size, IsaacCipher*) { return h->Friends(p, size); });
    handlers.Install(kIgnoreListUpdateOpcode,
                     [h](ByteBuffer& p, int32_t size, IsaacCipher*) { return h->Ignores(p, size); });
    handlers.Install(kChannelStateOpcode,
                     [h](ByteBuffer& p, int32_t size, IsaacCipher*) { return h->Channel(p, size); });
    handlers.Install(kChannelMemberUpdateOpcode,
                     [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->Member(p); });
    handlers.Install(kSetPlayerOptionOpcode,
                     [h](ByteBuffer& p, int32_t, IsaacCipher*) { return h->Option(p); });
}

}  // namespace kel
