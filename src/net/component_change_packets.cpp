// The component change packets' fields in their wire orders, and the change
// records they write. A record's values carry the script int type so the
// replay reads them as the values a script would have set.
#include "net/component_change_packets.h"

#include <memory>
#include <string>
#include <utility>

#include "core/text/string.h"
#include "net/wire_fields.h"
#include "script/component_change_log.h"
#include "script/script_value.h"

namespace kel {

using namespace wire;
namespace k = change_kind;

// Server packets that alter interface components are decoded here and turned into records in a
// change log. Installing the handlers creates one shared writer; each handler reads its fields in
// wire order, then has the writer find or add the record for a kind and key, touch it and fill its
// values. Most handlers finish by advancing the log's update counter and raising its confirm flag.
// The log is looked up afresh through the services on every write, and without one the write is
// dropped.
uint32_t ColourFrom15Bit(uint32_t c) {
    // Each five-bit channel moves to the top of its own byte and leaves the low three bits zero:
    // 0x7C00 becomes 0xF80000, and 0x7FFF becomes 0xF8F8F8 rather than full white. The masks
    // discard bit 15 and the neighbouring channels' bits.
    return ((c << 9) & 0xF80000) | ((c << 6) & 0xF800) | ((c & 0x1F) << 3);
}

namespace {

class ChangeWriter {
public:
    explicit ChangeWriter(ComponentChangePacketServices s) : s_(std::move(s)) {}

    ComponentChangeLog* Log() const { return s_.changeLog ? s_.changeLog() : nullptr; }

    // Writes the first `count` slots of (kind, key) as ints.
    void Ints(int32_t kind, uint32_t key, int32_t a, int32_t b = 0, int32_t c = 0, int count = 1) {
        ComponentChangeLog* log = Log();
        if (!log) return;
        ComponentChangeRecord& record = log->GetOrAdd(kind, static_cast<int32_t>(key));
        log->Touch(record);
        const int32_t values[3] = {a, b, c};
        // Slots from count on keep what the record held before, so a caller must pass a count
        // covering every slot its kind uses. The local array limits count to 3.
        for (int i = 0; i < count; ++i) record.values[static_cast<size_t>(i)] = ScriptIntValue(values[i]);
    }
    void Text(uint32_t key, const std::string& text) {
        ComponentChangeLog* log = Log();
        if (!log) return;
        ComponentChangeRecord& record = log->GetOrAdd(k::kText, static_cast<int32_t>(key));
        log->Touch(record);
        record.values[0] = ScriptStringValue(text.data(), text.data() + text.size());
    }
    // A model of a kind: its value, the kind and the kind's extra value.
    void Model(uint32_t id, int32_t value, int32_t kind, int32_t extra) {
        // All three slots are written each time, so a model of one kind leaves no value behind
        // from an earlier model of another kind on the same component.
        Ints(k::kModel, id, value, kind, extra, 3);
        NoteServerChange();
    }
    void NoteServerChange() {
        if (ComponentChangeLog* log = Log()) {
            ++log->updateCounter;
            log->confirmFlag = 1;
        }
    }
    // Without a callback the index is -1, and the self handlers store that as the model's value.
    int32_t LocalPlayer() const { return s_.localPlayerIndex ? s_.localPlayerIndex() : -1; }

    const ComponentChangePacketServices& Services() const { return s_; }

private:
    ComponentChangePacketServices s_;
};

using Writer = std::shared_ptr<ChangeWriter>;

void On(ServerPacketTable& handlers, int32_t opcode, const Writer& w,
        void (*read)(ChangeWriter&, ByteBuffer&)) {
    // The lambda holds a share of the writer, which keeps the services alive as long as any
    // handler is installed. Every handler reports Done, even when it had no log to write to.
    handlers.Install(opcode, [w, read](ByteBuffer& payload, int32_t, IsaacCipher*) {
        read(*w, payload);
        return PacketResult::Done;
    });
}

int32_t S(uint32_t v) {
    // Keeps the 32 bits and reads them as signed, so 0xFFFFFFFF from the wire becomes -1.
    return static_cast<int32_t>(v);
}

}  // namespace

void InstallComponentChangePackets(ServerPacketTable& handlers, ComponentChangePacketServices services) {
    const Writer w = std::make_shared<ChangeWriter>(std::move(services));

    On(handlers, kSetComponentTextOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        String text;
        p.ReadString(text);
        const uint32_t id = p.ReadU32();
        // The text is copied with its explicit length, and the record's value is then built from
        // that same range, so nothing here depends on a terminator.
        c.Text(id, std::string(text.CStr(), text.Length()));
        c.NoteServerChange();
    });
    On(handlers, kSetComponentModel1Opcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = p.ReadU32();
        c.Model(id, S(p.ReadU32()), 1, -1);
    });
    On(handlers, kSetComponentModel2Opcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Le(p);
        c.Model(id, S(ReadU32Inverse(p)), 2, -1);
    });
    On(handlers, kSetComponentModel3Opcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = p.ReadU32();
        // Fields are read into locals first because C++ does not fix the order in which call
        // arguments are evaluated. Two reads inside one call could take each other's bytes, so
        // keep at most one there.
        const int32_t extra = S(ReadU32Inverse(p));
        c.Model(id, ReadU16LowAdd(p), 3, extra);
    });
    On(handlers, kSetComponentModel3SelfOpcode, w,
       [](ChangeWriter& c, ByteBuffer& p) { c.Model(p.ReadU32(), c.LocalPlayer(), 3, 0); });
    On(handlers, kSetComponentModel5Opcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t extra = S(ReadU32Le(p));
        const int32_t value = ReadU16LeLowAdd(p);
        c.Model(p.ReadU32(), value, 5, extra);
    });
    On(handlers, kSetComponentModel5SelfOpcode, w,
       [](ChangeWriter& c, ByteBuffer& p) { c.Model(ReadU32Middle(p), c.LocalPlayer(), 5, 0); });
    On(handlers, kSetComponentModel5RefOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t n = ReadU8Add(p);
        // The value is shifted below -1 so that it cannot be confused with a player index or with
        // the -1 of a missing local player: n = 3 is stored as -5.
        c.Model(ReadU32Inverse(p), -2 - n, 5, 0);
    });
    On(handlers, kSetComponentModel7Opcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t extra = ReadU16Le(p);
        const int32_t high = ReadU16LeLowAdd(p);
        const int32_t low = ReadU16LowAdd(p);
        // Two 16-bit halves form one value, with the half read first on top: high 1 and low 2 give
        // 65538.
        c.Model(ReadU32Inverse(p), high << 16 | low, 7, extra);
    });
    On(handlers, kSetComponentAnimationOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Inverse(p);
        c.Ints(k::kAnimation, id, S(ReadU32Inverse(p)));
        c.NoteServerChange();
    });
    On(handlers, kSetComponentColourOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Middle(p);
        c.Ints(k::kColour, id, S(ColourFrom15Bit(static_cast<uint32_t>(ReadU16LeLowAdd(p)))));
        c.NoteServerChange();
    });
    On(handlers, kSetComponentHiddenOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        // Only 1 hides.
        const bool hidden = p.ReadU8() == 1;
        c.Ints(k::kHidden, ReadU32Inverse(p), hidden ? 1 : 0);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentModelViewOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Le(p);
        const int32_t zoom = ReadU16Le(p);
        const int32_t b = ReadU16LowAdd(p);
        // The wire order is zoom, b, a, while the record holds a, b, zoom; swapping these two
        // reads would exchange the first two slots.
        const int32_t a = ReadU16LowAdd(p);
        c.Ints(k::kModelView, id, a, b, zoom, 3);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentItemOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Middle(p);
        const int32_t count = S(p.ReadU32());
        int32_t item = ReadU16LeLowAdd(p);
        // An unsigned 16-bit field cannot carry -1, so 0xFFFF stands for it. The conversion comes
        // before both the record and the item lookup, so both see -1.
        if (item == 0xFFFF) item = -1;
        c.Ints(k::kItem, id, item, count, 0, 2);
        // Without the item's definition the picture camera stays as it was;
        // the item and count still show.
        ItemViewValues view;
        if (c.Services().itemView && c.Services().itemView(item, view)) {
            c.Ints(k::kModelView, id, view.a, view.b, view.c, 3);
            c.Ints(k::kModelOffset, id, view.d, view.e, view.f, 3);
        }
        c.NoteServerChange();
    });
    On(handlers, kSetComponentPositionOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        // The cast through int16_t restores the sign, so 0xFFF6 becomes -10 instead of 65526. The
        // scroll handler below has no such cast and keeps its value unsigned.
        const int32_t x = static_cast<int16_t>(p.ReadU16());
        const int32_t y = static_cast<int16_t>(ReadU16LowAdd(p));
        c.Ints(k::kPosition, ReadU32Inverse(p), x, y, 0, 2);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentScrollOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t scroll = p.ReadU16();
        c.Ints(k::kScroll, ReadU32Inverse(p), scroll);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentSpriteOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t sprite = S(ReadU32Le(p));
        c.Ints(k::kSprite, ReadU32Middle(p), sprite);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentTextValueOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Inverse(p);
        c.Ints(k::kTextValue, id, S(ReadU32Inverse(p)));
        c.NoteServerChange();
    });
    On(handlers, kSetComponentModelTableAOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t index = ReadU8Neg(p);
        const int32_t second = ReadU16LowAdd(p);
        const int32_t first = p.ReadU16();
        const uint32_t id = ReadU32Inverse(p);
        // The index is folded into the key so that entries of one component get separate records:
        // id 0x10000 with index 2 is filed under 0x1000A. Slot 0 keeps the plain index.
        c.Ints(k::kModelTableA, id | static_cast<uint32_t>(index * 5), index, first, second, 3);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentModelTableBOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t second = ReadU16Le(p);
        const int32_t index = p.ReadU8();
        const uint32_t id = ReadU32Le(p);
        // This field follows the id on the wire, unlike in the table A handler, though both store
        // index, first, second.
        const int32_t first = ReadU16LowAdd(p);
        c.Ints(k::kModelTableB, id | static_cast<uint32_t>(index * 5), index, first, second, 3);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentSpriteFlagOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Middle(p);
        // Any byte other than 1 clears the flag.
        c.Ints(k::kSpriteFlag, id, p.ReadU8() == 1 ? 1 : 0);
        c.NoteServerChange();
    });
    On(handlers, kSetComponentTextFlagOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const bool on = ReadU8Sub(p) == 1;
        c.Ints(k::kTextFlag, ReadU32Le(p), on ? 1 : 0);
        c.NoteServerChange();
    });
    On(handlers, kSetTileMarkerOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const int32_t x = ReadU8Sub(p);
        const int32_t z = ReadU8Sub(p);
        // These -1 values are what gets recorded when x is 255; z has been read by then but is
        // ignored.
        int32_t fineX = -1, fineZ = -1;
        int32_t baseX = 0, baseZ = 0;
        // 255 takes the marker away; without a scene there is nowhere to put it.
        if (x != 255) {
            if (!c.Services().sceneBase || !c.Services().sceneBase(baseX, baseZ)) return;
            // Tile offsets are made absolute and scaled by 512 units a tile: base 3200 and x 10
            // give 1643520.
            fineX = (baseX + x) * 512;
            fineZ = (baseZ + z) * 512;
        }
        // The key is fixed at 0, so there is a single marker record and each new marker replaces
        // the last.
        c.Ints(k::kTileMarker, 0, fineX, fineZ, 0, 2);
    });
    On(handlers, kSetComponentModelViewCOpcode, w, [](ChangeWriter& c, ByteBuffer& p) {
        const uint32_t id = ReadU32Inverse(p);
        const int32_t value = S(p.ReadU32());
        // The zoom goes straight to the callback and no record is written; the server change is
        // noted even when no callback is set.
        if (c.Services().setModelZoom) c.Services().setModelZoom(id, value);
        c.NoteServerChange();
    });
}

}  // namespace kel
