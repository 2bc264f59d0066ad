// The single-value, browser, debug, marker, script, console and component
// value packets, each from bytes typed by hand or the loopback server's
// encoders (checked against typed bytes), into real client state: the local
// player's record, the camera system, the value tables, the marker slots and
// the interface's override table.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "core/captured_log.h"
#include "core/crypto/isaac.h"
#include "core/diag/kel_exception.h"
#include "gameserver/component_packets.h"
#include "gameserver/effect_packets.h"
#include "gameserver/state_packets.h"
#include "net/browser_debug_packets.h"
#include "net/component_value_packets.h"
#include "net/local_record_packets.h"
#include "net/marker_packet.h"
#include "net/script_console_packets.h"
#include "net/value_tables.h"
#include "script/script_event.h"
#include "world/actors/camera/camera_system.h"
#include "world/actors/player_ref.h"

namespace kel {
namespace {

namespace gs = ::gameserver;
using Bytes = std::vector<uint8_t>;

// Fixture that puts the handlers of five packet groups into one ServerPacketTable and hands them
// services that end in its own members. A test sends an opcode with its payload bytes, then checks
// the player, the camera, the tables or the recorded calls. Those members live for one test, so
// counters and lists add up over all the packets a test sends.
class StatePackets : public ::testing::Test {
protected:
    void SetUp() override {
        LocalRecordPacketServices record;
        // Asked anew at each call, so a test can take the player away after the handlers are
        // installed. The record itself stays in the fixture and can still be checked for having
        // been left alone.
        record.localPlayer = [this] { return hasPlayer ? &player : nullptr; };
        record.camera = &camera;
        record.minimap = &minimap;
        record.minimapFlag = [this](bool flag) { minimapFlag = flag; };
        // Three of the service sets add to this one counter, so a test's total covers the record,
        // browser and component value packets together.
        record.noteServerChange = [this] { ++notes; };
        InstallLocalRecordPackets(handlers, record);
        MarkerPacketServices markers;
        markers.markers = &minimap.markers;
        markers.markerFrames = [this] { return markerFrames; };
        // Removals go in as "-slot" and requests as "+slot/kind" in the same list, which lets a
        // test check their order against each other.
        markers.removeMarker = [this](int32_t slot) { sceneMarkers.push_back("-" + std::to_string(slot)); };
        markers.requestMarker = [this](const MarkerSlot& m) {
            sceneMarkers.push_back("+" + std::to_string(m.slot) + "/" + std::to_string(m.kind));
        };
        InstallMarkerPacket(handlers, std::move(markers));
        BrowserDebugPacketServices browser;
        browser.openUrl = [this](const std::string& url) { opened.push_back(url); };
        browser.debugCommand = [this](int32_t code) { debugCodes.push_back(code); };
        browser.camera = &camera;
        browser.valueTables = &tables;
        browser.noteServerChange = [this] { ++notes; };
        InstallBrowserDebugPackets(handlers, browser);
        ScriptConsolePacketServices scripts;
        scripts.runClientScript = [this](const ScriptEvent& e) { events.push_back(e); };
        scripts.runTrigger = [this](int32_t id) { triggers.push_back(id); };
        scripts.localPlayer = [this] { return hasPlayer ? &player : nullptr; };
        scripts.consoleCommand = [this](const std::string& line) { lines.push_back(line); };
        scripts.consoleCompletions = [this](const ConsoleCompletions& c) { completions.push_back(c); };
        scripts.preloadSoundGroup = [this](int32_t group) { preloads.push_back(group); };
        // Folds both numbers into one so that they fit the list the sound groups use: id 1234 with
        // kind 2 is recorded as 123402.
        scripts.preloadSceneryModels = [this](int32_t id, int32_t kind) {
            preloads.push_back(id * 100 + kind);
        };
        InstallScriptConsolePackets(handlers, scripts);
        ComponentValuePacketServices values;
        values.setServerValue = [this](int32_t id, uint32_t v) { serverValues[id] = v; };
        // Gives the same own setting for whatever component is asked, so a parameter of 5 in an
        // override can be traced to here. The setting is filled in even when the answer is false,
        // so the caller has to go by the returned value.
        values.ownEventSetting = [this](int32_t, EventMaskRecord& out) {
            out = {0x10, 5};
            return groupLoaded;
        };
        values.input = [this] { return &input; };
        values.noteServerChange = [this] { ++notes; };
        InstallComponentValuePackets(handlers, values);
    }
    // Runs one handler directly on a buffer of exactly the payload's size. The cipher is null
    // unless a test passes one, and it is the test's own object, so its stream moves on from one
    // call to the next.
    PacketResult Send(int32_t opcode, const Bytes& payload, IsaacCipher* cipher = nullptr) {
        ByteBuffer b(payload.size());
        // An empty vector's data() may be null, and memcpy must not be given a null pointer even
        // for a size of 0.
        if (!payload.empty()) std::memcpy(b.Data(), payload.data(), payload.size());
        const PacketResult r = (*handlers.Handler(opcode))(b, static_cast<int32_t>(payload.size()), cipher);
        // Kept for tests of how much a handler consumed. A handler that throws does not get here,
        // and the value of the call before stays.
        read = b.Position();
        return r;
    }

    ServerPacketTable handlers;
    PlayerRef player;
    bool hasPlayer = true;
    CameraSystem camera;
    MinimapServerState minimap;
    bool minimapFlag = true;
    int32_t markerFrames = 8;
    int notes = 0;
    ValueTableSet tables;
    std::vector<std::string> opened, lines;
    std::vector<int32_t> debugCodes, triggers, preloads;
    std::vector<ScriptEvent> events;
    std::vector<ConsoleCompletions> completions;
    std::map<int32_t, uint32_t> serverValues;
    // The walk's input, whose override table the event packets write.
    ComponentEventQueues queues;
    ChangeTracker tracker;
    // Built from the two members above, which therefore have to be declared before it: members are
    // constructed in the order of their declaration.
    ComponentInput input{queues, tracker};
    // The override of a slot as the walk finds it; {0, 0} for none.
    EventMaskRecord Override(int32_t id, int32_t slot) const {
        const EventMaskRecord* found = input.FindMaskOverride(id, slot);
        return found ? *found : EventMaskRecord{0, 0};
    }
    // Override cannot tell a missing record from a stored one with mask 0 and parameter 0, so
    // tests of presence ask here.
    bool HasOverride(int32_t id, int32_t slot) const { return input.FindMaskOverride(id, slot) != nullptr; }
    bool groupLoaded = true;
    uint64_t read = 0;
    // What the scene's marker set was told, in order.
    std::vector<std::string> sceneMarkers;
};

TEST_F(StatePackets, LocalPlayerRecordTakesEachByteForm) {
    // A signed 24-bit value, high byte first, then the flag. 0xFFFFFF has its top bit set and
    // reads as 0xFFFFFF - 0x1000000 = -1, while 0x7FFFFF below is the largest positive value.
    Send(126, {0xFF, 0xFF, 0xFF, 0x01});
    EXPECT_EQ(player.chatValue, -1);
    EXPECT_TRUE(player.freeChatBlocked);
    Send(126, {0x7F, 0xFF, 0xFF, 0x02});
    EXPECT_EQ(player.chatValue, 0x7FFFFF);
    EXPECT_FALSE(player.freeChatBlocked) << "only 1 blocks";
    // This byte is taken from 128, 128 - 108 = 20, whereas opcode 134 takes 128 from the byte, 135
    // - 128 = 7. Mixing up the two forms would only flip the sign.
    Send(141, {128 - 20});
    EXPECT_EQ(player.byteValueA, 20);
    Send(134, {128 + 7});
    EXPECT_EQ(player.byteValueB, 7);
    // -300 is 0xFED4. The low byte goes out as 0xD4 + 0x80 = 0x154, cut to 0x54, and the high byte
    // is unchanged.
    Send(150, {0xFE, 0x54});  // -300, low byte +128
    EXPECT_EQ(player.markedEntity, -300) << "sign-extended";
    Send(110, {0xDE, 0xAD, 0xBE, 0xEF});
    EXPECT_EQ(player.valueD, 0xDEADBEEFu);
    // The encoders write the same bytes.
    EXPECT_EQ(gs::LocalPlayerChatState(-1, true), (Bytes{0xFF, 0xFF, 0xFF, 0x01}));
    EXPECT_EQ(gs::LocalPlayerValueC(-300), (Bytes{0xFE, 0x54}));
    hasPlayer = false;
    Send(110, {0, 0, 0, 1});
    EXPECT_EQ(read, 4u) << "without a player the bytes are still read";
    EXPECT_EQ(player.valueD, 0xDEADBEEFu);
}

TEST_F(StatePackets, CameraMinimapAndShake) {
    // The byte is 0xF7, and negating it within eight bits gives back 9.
    Send(47, {static_cast<uint8_t>(-9)});
    EXPECT_EQ(camera.serverValue, 9);
    EXPECT_EQ(notes, 1);
    // The value 4 is stored as mode 1 with the flag off, and 2 is stored as itself with the flag
    // on. The flag starts on and is turned off here, so the second packet has to set it again for
    // the last check to hold.
    Send(137, {4});
    EXPECT_EQ(minimap.mode, 1);
    EXPECT_FALSE(minimapFlag);
    Send(137, {2});
    EXPECT_EQ(minimap.mode, 2);
    EXPECT_TRUE(minimapFlag);
    // a 128-, key neg, c, d, e with its low byte +128.
    Send(171, {128 - 10, static_cast<uint8_t>(-3), 30, 40, 0x01, 0x02 + 128});
    ASSERT_EQ(camera.gameCamera.effects.entries.size(), 1u);
    EXPECT_EQ(camera.gameCamera.effects.entries[0].key, 3);
    // The encoder takes the key first, while the wire carries the 10 ahead of it.
    EXPECT_EQ(gs::GameCameraModifier(3, 10, 30, 40, 0x0102),
              (Bytes{128 - 10, static_cast<uint8_t>(-3), 30, 40, 0x01, 0x02 + 128}));
}

TEST_F(StatePackets, FocusTileSetsAndClears) {
    // The tile is packed in one word: level from bit 28, x from bit 14, z from bit 0. Level 1 is
    // 0x10000000, and its 0x10 is the second byte here, so the word does not travel high byte
    // first.
    Send(64, {0x00, 0x10, 0x00, 0x00});
    EXPECT_TRUE(camera.focusTile.set);
    EXPECT_EQ(camera.focusTile.level, 1);
    EXPECT_EQ(camera.focusTile.tileX, 0);
    EXPECT_EQ(camera.focusTile.tileZ, 0);
    Send(64, gs::FocusTile(2u << 28 | 3200u << 14 | 3201u));
    EXPECT_EQ(camera.focusTile.level, 2);
    EXPECT_EQ(camera.focusTile.tileX, 3200);
    EXPECT_EQ(camera.focusTile.tileZ, 3201);
    // All bits set stands for no tile and is not unpacked: the level becomes -1 rather than a
    // number taken from the bits.
    Send(64, {0xFF, 0xFF, 0xFF, 0xFF});
    EXPECT_FALSE(camera.focusTile.set);
    EXPECT_EQ(camera.focusTile.level, -1);
    // Clearing the tile counts as a server change just as setting it does.
    EXPECT_EQ(notes, 3);
}

TEST_F(StatePackets, ValueTableRemoveTakesTheNegatedIndex) {
    for (uint32_t key : {1u, 2u, 3u}) {
        ValueTable t(static_cast<int32_t>(key));
        // Position -1 adds at the end, so keys 1, 2 and 3 sit at indices 0, 1 and 2.
        tables.Insert(t, -1);
    }
    Send(68, {0xFF});  // index 1
    ASSERT_EQ(tables.Size(), 2u);
    // Key 2 was at index 1. Removing it moves key 3 down from index 2, so indices are not stable
    // across removals.
    EXPECT_EQ(ValueTableKey(*tables.At(1)), 3u);
    Send(68, {0x00});
    ASSERT_EQ(tables.Size(), 1u);
    EXPECT_EQ(ValueTableKey(*tables.At(0)), 3u);
    // 0xFB negates to 5, past the one table left. The 0x01 after it has to come out as a signed
    // -1, so both ends of the range are tried.
    Send(68, {static_cast<uint8_t>(-5)});
    Send(68, {0x01});  // index -1
    EXPECT_EQ(tables.Size(), 1u) << "an index no table has removes nothing";
}

TEST_F(StatePackets, MarkerSlotsByKind) {
    // 0xE3: slot 7, kind 3, the tile's x edge at the middle of z.
    Send(78, {0xE3, 2, 1, 0x0C, 0x80, 0x0C, 0x81, 5, 0x00, 0x09, 0, 0, 0, 42});
    // The first byte holds the slot in its top three bits and the kind in the low five: 0xE3 is 7
    // << 5 | 3. The frame, level, x (0x0C80 is 3200), z, height, extra and value follow, 14 bytes
    // in all.
    const MarkerSlot& m = minimap.markers.records[7];
    EXPECT_TRUE(minimap.markers.shown[7]);
    // The kind on the wire also picks the spot within the tile, and the record keeps 2 for it.
    // Kind 5 is stored as 2 as well, as the scene's test shows.
    EXPECT_EQ(m.kind, 2);
    EXPECT_EQ(m.frame, 2);
    EXPECT_EQ(m.level, 1);
    // A tile is 512 units wide. Kind 3 adds nothing to x and half a tile, 256, to z.
    EXPECT_EQ(m.x, 3200.0f * 512);
    EXPECT_EQ(m.z, 3201.0f * 512 + 256);
    // The height byte is scaled by 8: 5 * 8 = 40.
    EXPECT_EQ(m.height, 40.0f);
    EXPECT_EQ(m.tileExtra, 9);
    EXPECT_EQ(m.value, 42);
    gs::MarkerRequest r;
    r.slot = 1;
    r.kind = 4;
    r.tileX = 3200;
    Send(78, gs::MarkerPayload(r));
    // Kind 4 lies at the opposite x edge: 3200 * 512 + 512 = 1,638,912.
    EXPECT_EQ(minimap.markers.records[1].x, 1638912.0f);
    r.kind = 10;
    r.entityIndex = 300;
    r.entityExtra = 7;
    r.value = 0x01020304;
    Send(78, gs::MarkerPayload(r));
    EXPECT_EQ(minimap.markers.records[1].kind, 10);
    EXPECT_EQ(minimap.markers.records[1].entityIndex, 300);
    EXPECT_EQ(minimap.markers.records[1].entityExtra, 7);
    EXPECT_EQ(minimap.markers.records[1].value, 0x01020304);
    // The record of a marker on an entity has -1 for its level.
    EXPECT_EQ(minimap.markers.records[1].level, -1);
    // Kind 0 takes the objects away and keeps the record; nothing else is read.
    EXPECT_EQ(Send(78, {1 << 5, 9, 9}), PacketResult::Done);
    EXPECT_EQ(read, 1u);
    EXPECT_FALSE(minimap.markers.shown[1]);
    EXPECT_EQ(minimap.markers.records[1].entityIndex, 300);
    // A frame past the sprite set leaves the record.
    Send(78, {7 << 5 | 2, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // With 8 frames the valid ones are 0 to 7, so 8 is the first refused. The 2 is left from the
    // first packet of this test, although the slot itself has been emptied.
    EXPECT_EQ(minimap.markers.records[7].frame, 2);
    EXPECT_FALSE(minimap.markers.shown[7]);
    // Without the sprite set the packet waits, its slot already empty.
    Send(78, gs::MarkerPayload(r));
    // The packet just sent filled slot 1 again, so finding it not shown after the Retry proves
    // that the waiting packet emptied it.
    markerFrames = 0;
    EXPECT_EQ(Send(78, gs::MarkerPayload(r)), PacketResult::Retry);
    EXPECT_FALSE(minimap.markers.shown[1]);
    // With no sprite set configured none can ever arrive: the packet is read
    // whole and dropped, so the packets behind it are not held up.
    markerFrames = -1;
    EXPECT_EQ(Send(78, gs::MarkerPayload(r)), PacketResult::Done);
    EXPECT_EQ(read, gs::MarkerPayload(r).size());
    EXPECT_FALSE(minimap.markers.shown[1]);
}

// The scene hears of every packet's slot before anything is read, and of a
// new marker only once its record is stored.
TEST_F(StatePackets, TheScenesMarkerGoesFirstAndComesBackWithTheRecord) {
    gs::MarkerRequest r;
    r.slot = 3;
    r.kind = 1;
    r.entityIndex = 10;
    Send(78, gs::MarkerPayload(r));
    Send(78, {3 << 5});                                             // kind 0
    Send(78, {3 << 5 | 1, 8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});  // frame past the set
    markerFrames = 0;
    EXPECT_EQ(Send(78, gs::MarkerPayload(r)), PacketResult::Retry);
    markerFrames = 8;
    r.kind = 5;
    Send(78, gs::MarkerPayload(r));
    // By packet: "-3", "+3/1" for the first, one "-3" each for kind 0, the refused frame and the
    // Retry, then "-3", "+3/2" for the last. A packet that is tried again removes its marker
    // again, so removeMarker has to accept a slot that is already empty.
    EXPECT_EQ(sceneMarkers, (std::vector<std::string>{"-3", "+3/1", "-3", "-3", "-3", "-3", "+3/2"}));
}

TEST_F(StatePackets, EncipheredAddressesUseOneStreamValueAByte) {
    const uint32_t seed[4] = {5, 6, 7, 8};
    IsaacCipher server, client;
    server.Init(seed);
    client.Init(seed);
    // Moves the server's stream on at each call, so texts have to be enciphered in the order in
    // which the client will read them.
    auto Encipher = [&server](const std::string& text) {
        Bytes out;
        // The sum is cut to a byte, so only the low eight bits of each stream value matter.
        for (char c : text) out.push_back(static_cast<uint8_t>(static_cast<uint8_t>(c) + server.Next()));
        // The terminator is a zero enciphered like any other character, and it uses up a value
        // too.
        out.push_back(static_cast<uint8_t>(server.Next()));
        return out;
    };
    Send(77, Encipher("https://example.test/a"), &client);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], "https://example.test/a");
    // An empty text takes exactly one value.
    Send(77, Encipher(""), &client);
    EXPECT_EQ(opened.back(), "");
    // Equal next values show that the client took exactly as many as the server. One too many or
    // too few would garble every text after it.
    EXPECT_EQ(client.Peek(), server.Peek());
    // Choice 1 with an empty second text opens the first.
    Bytes choice = {1};
    // The choice byte in front goes out plain and takes no stream value.
    for (uint8_t b : Encipher("https://one.test/")) choice.push_back(b);
    for (uint8_t b : Encipher("")) choice.push_back(b);
    Send(60, choice, &client);
    EXPECT_EQ(opened.back(), "https://one.test/");
    choice = {1};
    for (uint8_t b : Encipher("https://one.test/")) choice.push_back(b);
    for (uint8_t b : Encipher("https://two.test/")) choice.push_back(b);
    Send(60, choice, &client);
    EXPECT_EQ(opened.back(), "https://two.test/");
    // Choice 0: the bytes after the first text are not deciphered.
    choice = {0};
    for (uint8_t b : Encipher("https://three.test/")) choice.push_back(b);
    // Two plain bytes in place of a second text. If the handler deciphered them, the client's
    // stream would run ahead and the comparison below would fail.
    choice.push_back(0x55);
    choice.push_back(0x66);
    Send(60, choice, &client);
    EXPECT_EQ(opened.back(), "https://three.test/");
    EXPECT_EQ(client.Peek(), server.Peek());
    // A text that runs to the payload's end without its terminator ends there.
    Bytes cut = Encipher("https://cut.test/");
    // The server has already spent a stream value on the byte removed here, so the two streams
    // need not agree afterwards. This case has to stay the last one.
    cut.pop_back();
    Send(77, cut, &client);
    EXPECT_EQ(opened.back(), "https://cut.test/");
}

TEST_F(StatePackets, DebugCommandsPassTheirCode) {
    Send(24, gs::ServerDebugCommand(29));
    // Two bytes, high byte first: 0x0102 is 258.
    Send(24, {0x01, 0x02});
    EXPECT_EQ(debugCodes, (std::vector<int32_t>{29, 0x0102}));
}

TEST_F(StatePackets, RunClientScriptReadsTheArgumentsLastFirst) {
    // Signature "si": the int comes first on the wire, then the string.
    const Bytes typed = {'s', 'i', 0, 0, 0, 0, 9, 'h', 'i', 0, 0, 0, 0x01, 0x02};
    // The signature and its zero come first, then 9 in four bytes, then "hi" with its zero, and
    // the script id last. The event has the arguments back in signature order, so the 9 is at
    // index 1.
    EXPECT_EQ(gs::RunClientScript(0x0102, {std::string("hi"), 9}), typed);
    Send(156, typed);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].scriptId, 0x0102);
    ASSERT_EQ(events[0].arguments.Size(), 2u);
    EXPECT_EQ(events[0].arguments[1].AsInt(), 9);
    // An empty signature is just its terminator, and the script id follows at once.
    Send(156, {0, 0, 0, 0, 7});
    EXPECT_EQ(events.back().scriptId, 7);
    EXPECT_EQ(events.back().arguments.Size(), 0u);
    // An argument past the payload: the packet is malformed.
    EXPECT_THROW(Send(156, {'i', 0, 0, 0}), KelException);
    // The throw comes before the script is run, so a packet cut short leaves no event with half
    // its arguments.
    EXPECT_EQ(events.size(), 2u);
}

TEST_F(StatePackets, PlayerValuesRunTheirTriggerOnAChange) {
    Send(188, {0, 0, 0, 5});
    // The handler compares with the value in the player's record, so the first packet runs trigger
    // 21 and this one finds 5 already there.
    Send(188, {0, 0, 0, 5});
    EXPECT_EQ(player.recordValueB, 5);
    EXPECT_EQ(triggers, (std::vector<int32_t>{21})) << "the same value runs nothing";
    Send(194, {5, 0, 0, 0});  // little-endian
    EXPECT_EQ(player.recordValueA, 5);
    EXPECT_EQ(triggers, (std::vector<int32_t>{21, 19}));
    EXPECT_EQ(gs::SetPlayerValueA(5), (Bytes{5, 0, 0, 0}));
    hasPlayer = false;
    Send(194, {6, 0, 0, 0});
    EXPECT_EQ(read, 4u);
    // With no record to compare against, no trigger runs even though 6 is a new value.
    EXPECT_EQ(triggers.size(), 2u);
}

TEST_F(StatePackets, ConsoleAndCachePackets) {
    // 0xE9 is a single byte on the wire but U+00E9 in the line passed on, which takes two bytes in
    // UTF-8.
    Send(117, {'h', 'e', 'l', 'p', 0xE9, 0});
    EXPECT_EQ(lines, (std::vector<std::string>{"help\xC3\xA9"})) << "from the 8-bit code page";
    // 0x04D2 is 1234, and the last byte gives the kind: 23 becomes 2, 24 becomes 8, and 10 stays
    // 10.
    Send(124, {0, 0, 0x04, 0xD2, 23});
    Send(124, {0, 0, 0x04, 0xD2, 24});
    Send(124, {0, 0, 0x04, 0xD2, 10});
    Send(97, {0x01, 0x00});
    EXPECT_EQ(preloads, (std::vector<int32_t>{123402, 123408, 123410, 256}));
    Send(51, gs::ConsoleCompletions("t", "set", 12, {"volume: the volume", "speed"}));
    ASSERT_EQ(completions.size(), 1u);
    EXPECT_EQ(completions[0].serverMatches, 12);
    // The shared prefix is sent once and joined to each candidate with a space. The count of 12 is
    // the server's own and may exceed the two candidates carried.
    EXPECT_EQ(completions[0].candidates, (std::vector<std::string>{"set volume: the volume", "set speed"}));
}

TEST_F(StatePackets, ComponentValuesAndEventSettings) {
    // Component 13:6, then the end 8, which is not included, then a 24-bit value for each
    // component: 13:6 gets 0x123456 and 13:7 gets 1.
    Send(52, {0, 13, 0, 6, 0, 8, 0x12, 0x34, 0x56, 0, 0, 1});
    EXPECT_EQ(serverValues, (std::map<int32_t, uint32_t>{{13 << 16 | 6, 0x123456}, {13 << 16 | 7, 1}}));
    Send(52, {0, 13, 0, 6, 0, 6});
    EXPECT_EQ(read, 6u) << "no value when end is not past first";
    const int32_t id = 13 << 16 | 7;
    auto At = [&](int32_t slot) { return Override(id, slot); };
    // First 0xFFFF, last 3: slots -1 to 3; slot -1 keeps the component's parameter.
    Send(155, gs::ComponentEventMask(static_cast<uint32_t>(id), 0xFFFF, 3, 0x42));
    ASSERT_EQ(input.MaskOverrideCount(), 5u);
    // The 5 comes from the fixture's ownEventSetting. Slots from 0 up have no own setting to fall
    // back on and start with parameter -1.
    EXPECT_EQ(At(-1).targetParameter, 5);
    EXPECT_EQ(At(3).targetParameter, -1);
    EXPECT_EQ(At(3).mask, 0x42u);
    Send(179, gs::ComponentEventParam(static_cast<uint32_t>(id), 2, 4, 77));
    EXPECT_EQ(At(2).mask, 0x42u) << "the other half kept";
    EXPECT_EQ(At(2).targetParameter, 77);
    EXPECT_EQ(At(4).mask, 0u) << "a new slot has mask 0";
    Send(179, gs::ComponentEventParam(static_cast<uint32_t>(id), 5, 4, 1));
    Send(179, gs::ComponentEventParam(static_cast<uint32_t>(id), 5, 0xFFFF, 1));
    // The five slots of the mask packet and the new slot 4 make six.
    EXPECT_EQ(input.MaskOverrideCount(), 6u) << "last below first, or -1, names no slot";
    groupLoaded = false;
    // Slot -1 needs the component's own parameter for its other half. With none to be had, no
    // override is stored for it.
    Send(155, gs::ComponentEventMask(static_cast<uint32_t>(id + 1), 0xFFFF, 0, 1));
    EXPECT_FALSE(HasOverride(id + 1, -1)) << "the component's group is not loaded";
    // Seven packets were sent, and those that changed nothing count too.
    EXPECT_EQ(notes, 7);
}

TEST_F(StatePackets, EventOverridesKeepEverySlotOfTheirRangesUpToTheirCap) {
    const int32_t id = 13 << 16 | 7;
    // First 0xFFFF, last 0xFFFE: slots -1 to 65,534; then 0 to 65,534 of another.
    Send(155, gs::ComponentEventMask(static_cast<uint32_t>(id), 0xFFFF, 0xFFFE, 0x42));
    Send(179, gs::ComponentEventParam(static_cast<uint32_t>(id + 1), 0, 0xFFFE, 6));
    // 65,536 slots from -1 to 65,534 and 65,535 from 0 make 131,071. 0xFFFE is the highest slot a
    // packet can name, as 0xFFFF reads as -1.
    EXPECT_EQ(input.MaskOverrideCount(), 131071u) << "two full ranges, every slot kept";
    EXPECT_EQ(Override(id, -1).mask, 0x42u);
    EXPECT_EQ(Override(id, 0xFFFE).mask, 0x42u);
    EXPECT_EQ(Override(id + 1, 0xFFFE).targetParameter, 6);
    // Fourteen more full ranges and a part of one fill the table.
    int32_t next = id + 2;
    // Each round adds 65,535 slots and the loop stops once another full range would not fit, so
    // the packet after it is the one that overflows.
    while (input.MaskOverrideCount() + 65535 <= kMaxEventOverrides)
        Send(155, gs::ComponentEventMask(static_cast<uint32_t>(next++), 0, 0xFFFE, 0x43));
    // Slots are added from 0 upward, so with n places left, slots 0 to n - 1 get in and n is the
    // first refused.
    const size_t left = kMaxEventOverrides - input.MaskOverrideCount();
    test::CapturedLog log;
    Send(155, gs::ComponentEventMask(static_cast<uint32_t>(next), 0, 0xFFFE, 0x44));
    EXPECT_EQ(input.MaskOverrideCount(), kMaxEventOverrides);
    EXPECT_TRUE(HasOverride(next, static_cast<int32_t>(left) - 1));
    EXPECT_FALSE(HasOverride(next, static_cast<int32_t>(left))) << "new slots past the cap are refused";
    EXPECT_NE(log.Text().find("the event override table is full"), std::string::npos) << log.Text();
    // Settings the table holds still change.
    Send(179, gs::ComponentEventParam(static_cast<uint32_t>(id), 0xFFFE, 0xFFFE, 5));
    EXPECT_EQ(Override(id, 0xFFFE).targetParameter, 5);
    EXPECT_EQ(Override(id, 0xFFFE).mask, 0x42u);
    EXPECT_EQ(input.MaskOverrideCount(), kMaxEventOverrides);
}

TEST_F(StatePackets, AnAbsentOverrideTakesTheComponentsOwnHalf) {
    const int32_t id = 13 << 16 | 7;
    // Stored directly, without a packet. If this record counted as an override, its -1 would be
    // kept as the other half and the check below would not find the component's 5.
    input.SetMaskOverride(id, -1, {0, -1});
    Send(155, gs::ComponentEventMask(static_cast<uint32_t>(id), 0xFFFF, 0xFFFF, 0x42));
    EXPECT_EQ(Override(id, -1).targetParameter, 5) << "mask 0 with parameter -1 counts as no override";
    EXPECT_EQ(Override(id, -1).mask, 0x42u);
}

}  // namespace
}  // namespace kel
