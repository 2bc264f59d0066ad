// Server values and event settings of components.
#include "net/component_value_packets.h"

#include <memory>
#include <utility>

#include "core/diag/logger.h"
#include "net/wire_fields.h"

namespace kel {

using namespace wire;

namespace {

using Services = std::shared_ptr<ComponentValuePacketServices>;

// The callback is optional, and calling an empty std::function throws, so it is tested first.
void Note(const Services& s) {
    if (s->noteServerChange) s->noteServerChange();
}

// A setting with mask 0 and targetParameter -1 counts as none even when the table holds it:
// ApplyToSlots then starts from the component's own settings or a default record instead.
bool Absent(const EventMaskRecord& setting) {
    return setting.mask == 0 && setting.targetParameter == -1;
}

// 0xFFFF is -1; a first slot of -1 runs from -1 up to last.
void ApplyToSlots(const Services& s, int32_t opcode, int32_t componentId, int32_t first, int32_t last,
                  bool mask, uint32_t maskValue, int32_t parameter) {
    ComponentInput* input = s->input ? s->input() : nullptr;
    if (!input) return;
    const int32_t from = first == 0xFFFF ? -1 : first;
    const int32_t to = last == 0xFFFF ? -1 : last;
    // First 0xFFFF with last 2 covers slots -1, 0, 1 and 2, while first 5 with last 0xFFFF is
    // dropped before any slot is looked at.
    if (from != -1 && to == -1) return;
    // Counted once and carried on by hand as slots are added, so the limit also holds in the
    // middle of a range.
    size_t held = input->MaskOverrideCount();
    int32_t refused = 0;
    for (int32_t slot = from; slot <= to; ++slot) {
        EventMaskRecord setting;
        const EventMaskRecord* found = input->FindMaskOverride(componentId, slot);
        // The walk goes on after a refusal, because a later slot of the range may already have a
        // setting, and that one can still change.
        if (!found && held >= kMaxEventOverrides) {
            ++refused;
            continue;
        }
        // The packet brings only the mask or only the parameter; starting from the held record
        // keeps the other half.
        if (found && !Absent(*found)) {
            setting = *found;
        } else if (slot == -1) {
            // Slot -1 can only be the first one visited, so returning here leaves the whole range
            // unchanged.
            if (!s->ownEventSetting || !s->ownEventSetting(componentId, setting)) return;
        }
        if (mask)
            setting.mask = maskValue;
        else
            setting.targetParameter = parameter;
        if (!found) ++held;
        input->SetMaskOverride(componentId, slot, setting);
    }
    if (refused > 0)
        Logger::Instance().Log("server packet %d: the event override table is full (%zu settings); %d new slots of "
                               "component %d refused",
                               opcode, kMaxEventOverrides, refused, componentId);
}

}  // namespace

void InstallComponentValuePackets(ServerPacketTable& handlers, ComponentValuePacketServices services) {
    const Services s = std::make_shared<ComponentValuePacketServices>(std::move(services));

    handlers.Install(kSetComponentValuesOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const int32_t interfaceId = p.ReadU16();
        const int32_t first = p.ReadU16();
        const int32_t end = p.ReadU16();
        for (int32_t i = first; i < end; ++i) {
            // Read outside the test below, so the buffer moves on by one value per component even
            // without a callback. The end is exclusive: first 3 and end 5 read values for 3 and 4.
            const uint32_t value = ReadU24(p);
            // The interface takes the high 16 bits and the component the low 16: interface 2,
            // component 3 gives 131075.
            if (s->setServerValue) s->setServerValue(interfaceId << 16 | i, value);
        }
        Note(s);
        return PacketResult::Done;
    });
    handlers.Install(kSetComponentEventParamOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        // The last slot comes before the first one here, and the fields differ in byte order, so
        // the reads must stay in this sequence.
        const int32_t last = p.ReadU16();
        const int32_t parameter = p.ReadU16();
        const int32_t first = ReadU16Le(p);
        const auto id = static_cast<int32_t>(ReadU32Inverse(p));
        Note(s);
        ApplyToSlots(s, kSetComponentEventParamOpcode, id, first, last, false, 0, parameter);
        return PacketResult::Done;
    });
    handlers.Install(kSetComponentEventMaskOpcode, [s](ByteBuffer& p, int32_t, IsaacCipher*) {
        const auto id = static_cast<int32_t>(ReadU32Middle(p));
        const int32_t first = ReadU16Le(p);
        const uint32_t mask = ReadU32Inverse(p);
        const int32_t last = ReadU16LowAdd(p);
        Note(s);
        ApplyToSlots(s, kSetComponentEventMaskOpcode, id, first, last, true, mask, 0);
        return PacketResult::Done;
    });
}

}  // namespace kel
