// The single-value, browser, debug, marker, script, console and component
// value packets and the tagged objects' fades with any bytes: nothing reads
// past its payload, a marker slot stays one of eight, the value tables stay
// within their limit and the override table within its cap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <map>
#include <vector>

#include "core/crypto/isaac.h"
#include "core/diag/kel_exception.h"
#include "core/diag/logger.h"
#include "core/memory/shared_block.h"
#include "core/text/byte_buffer.h"
#include "net/browser_debug_packets.h"
#include "net/component_value_packets.h"
#include "net/local_record_packets.h"
#include "net/marker_packet.h"
#include "net/script_console_packets.h"
#include "net/tagged_object_packets.h"
#include "net/value_tables.h"
#include "packet_fuzz_support.h"
#include "script/script_event.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"

namespace {

// A packet's kind index picks its opcode from this list. Each opcode here needs a handler from one
// of the Install calls below, because the packet loop dereferences the looked-up handler without
// testing it.
constexpr int32_t kOpcodes[] = {126, 141, 134, 150, 110, 47, 137, 171, 162, 95,  92, 78,  77, 60,
                                24,  64,  68,  156, 117, 51, 97,  124, 188, 194, 52, 155, 179, 144, 107};

// A tagged object that keeps the last fade each packet started.
struct FadeRecord final : kel::TaggedSceneObject {
    int32_t Tag() const override { return tag; }
    void FadeFactor(float target, int32_t t) override {
        factor = target;
        ticks = t;
    }
    // Both kinds of fade write the same tick count, so one check on it covers either. The flag is
    // dropped, and the value is kept without being checked.
    void FadeValue(uint32_t target, bool, int32_t t) override {
        value = target;
        ticks = t;
    }
    // Zero starting values lie inside the checked ranges, so an object that no packet has reached
    // passes too.
    int32_t tag = 0, ticks = 0;
    float factor = 0.0f;
    uint32_t value = 0;
};

}  // namespace

// Input: packets of [kind index][length, two bytes little-endian][payload].
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A static initialiser runs once per process, while the fuzzer calls this function for many
    // inputs; opening the null device on each call would use up file handles.
    static const bool quiet = [] {
        kel::Logger::Instance().SetOutput(std::fopen("/dev/null", "w"));
        return true;
    }();
    (void)quiet;
    // State from here on is built anew for each input: its packets act on what earlier ones left,
    // but nothing carries over to the next input, so a failing input can be replayed alone.
    kel::PlayerRef player;
    kel::CameraSystem camera;
    kel::MinimapServerState minimap;
    kel::ValueTableSet tables;
    for (uint32_t key = 1; key <= 3; ++key) {
        kel::ValueTable t(static_cast<int32_t>(key));
        tables.Insert(t, -1);
    }
    kel::ComponentEventQueues queues;
    kel::ChangeTracker tracker;
    kel::ComponentInput input{queues, tracker};
    // A fixed seed starts the cipher in the same state for every input, which keeps runs
    // repeatable.
    const uint32_t seed[4] = {1, 2, 3, 4};
    kel::IsaacCipher cipher;
    cipher.Init(seed);
    size_t urlBytes = 0;

    kel::ServerPacketTable handlers;
    kel::LocalRecordPacketServices record;
    record.localPlayer = [&player] { return &player; };
    record.camera = &camera;
    record.minimap = &minimap;
    kel::InstallLocalRecordPackets(handlers, record);
    // The 4 returned here is the same bound that the marker check applies to frames after each
    // packet, so the two must change together.
    kel::InstallMarkerPacket(handlers, {&minimap.markers, [] { return 4; }, nullptr, nullptr});
    kel::BrowserDebugPacketServices browser;
    browser.openUrl = [&urlBytes](const std::string& url) { urlBytes = url.size(); };
    browser.camera = &camera;
    browser.valueTables = &tables;
    kel::InstallBrowserDebugPackets(handlers, browser);
    kel::ScriptConsolePacketServices scripts;
    scripts.runClientScript = [](const kel::ScriptEvent&) {};
    scripts.localPlayer = [&player] { return &player; };
    kel::InstallScriptConsolePackets(handlers, scripts);
    kel::ComponentValuePacketServices values;
    values.ownEventSetting = [](int32_t, kel::EventMaskRecord&) { return true; };
    values.input = [&input] { return &input; };
    kel::InstallComponentValuePackets(handlers, values);
    std::vector<kel::SharedRef<FadeRecord>> tagged;
    // The tags differ, so a lookup finds one object at most: tag 5 gives the third, tag 7 an empty
    // list.
    for (int32_t tag : {-1, 0, 5}) {
        tagged.push_back(kel::MakeShared<FadeRecord>());
        tagged.back()->tag = tag;
    }
    kel::TaggedObjectPacketServices fades;
    // The list shares ownership of the objects in tagged, so a fade started through it shows up in
    // the records checked after the packet.
    fades.findTagged = [&tagged](int32_t tag) {
        std::vector<kel::SharedRef<kel::TaggedSceneObject>> found;
        for (const auto& o : tagged)
            if (o->tag == tag) found.emplace_back(o);
        return found;
    };
    kel::InstallTaggedObjectPackets(handlers, fades);

    kel::fuzz::ForEachPacket(
        data, size, kOpcodes, [&](int32_t opcode, kel::ByteBuffer& buffer, size_t length, const uint8_t*) {
            // Overrides pile up over the packets of one input, so growth is measured from here:
            // with 10 before, more than 65546 after one packet traps, as does passing the overall
            // cap.
            const size_t before = input.MaskOverrideCount();
            // Each address is checked against its own packet's length.
            urlBytes = 0;
            // A KelException is an accepted answer to a bad payload. The checks below still run
            // after it, so a packet dropped halfway must also leave the state within its limits;
            // any other exception type ends the run.
            try {
                (*handlers.Handler(opcode))(buffer, static_cast<int32_t>(length), &cipher);
            } catch (const kel::KelException&) {
            }
            if (buffer.Position() > length) __builtin_trap();
            // A UTF-8 character takes at most three bytes for one wire byte.
            if (urlBytes > 3 * length) __builtin_trap();
            if (tables.Size() > kel::ValueTableSet::kMaxRows) __builtin_trap();
            if (input.MaskOverrideCount() > before + 65536 || input.MaskOverrideCount() > kel::kMaxEventOverrides)
                __builtin_trap();
            // The range test is negated as a whole so that a NaN factor, which fails every
            // comparison, traps as well.
            for (const auto& o : tagged)
                if (o->ticks < 0 || !(o->factor >= 0.0f && o->factor <= 2.55f)) __builtin_trap();
            // Every slot is checked after each packet, so slots that no packet has set must also
            // hold values in range.
            for (const kel::MarkerSlot& m : minimap.markers.records)
                if (m.slot < 0 || m.slot > 7 || m.frame < 0 || m.frame >= 4) __builtin_trap();
            if (minimap.mode < 0 || minimap.mode > 2) __builtin_trap();
        });
    return 0;
}
