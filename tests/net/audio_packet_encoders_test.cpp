// The loopback server's audio packet payloads, against bytes typed by hand
// from the wire layout.
#include "gameserver/audio_packets.h"

#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

TEST(AudioPacketEncodersTest, WriteTheWireLayout) {
    struct Case {
        const char* what;
        Bytes got, expected;
    };
    // Several fields are altered on the wire. A preload id sends its high byte and then its low
    // byte + 128, so 0x0105 becomes 0x01, 0x85 and -1 becomes 0xFF, 0x7F after wrapping. The
    // jingle sends the shifted low byte first. A music volume goes out as 128 - v: 255 gives -127,
    // which is 0x81. The tile sounds pack two arguments into one byte, 5 << 4 | 2 = 0x52.
    const Case cases[] = {
        {"preload", gameserver::PreloadSound(0x0105), {0x01, 0x85}},
        {"preload none", gameserver::PreloadSound(-1), {0xFF, 0x7F}},
        {"jingle", gameserver::StartJingle(0x0204, 200), {0x84, 0x02, 200}},
        {"effect", gameserver::PlaySoundEffect(0x0102, 3, 40, 255, 300), {0x01, 0x02, 3, 0, 40, 255, 0x01, 0x2C}},
        {"held", gameserver::PlayHeldSound(7, 2, 1, 9, 256, 0x1234), {0, 7, 2, 0, 1, 9, 1, 0, 0x12, 0x34}},
        {"speech", gameserver::PlayGroup8Sound(8, 1, 0, 255), {0, 8, 1, 0, 0, 255}},
        {"music", gameserver::PlayMusic(5, 255), {0x00, 0x85, 0x81}},
        {"area music", gameserver::PlayAreaMusic(0x10028014, 200, 9, 0, 10),
         {0x80, 0x14, 0x10, 0x02, 200, 0, 0, 0, 9, 0x80, 0xF6}},
        {"category", gameserver::AddSoundCategory(40, 6, 0x8000), {0, 40, 0, 6, 0x80, 0}},
        {"tile sound", gameserver::TileSound(0x75, 3, 2, 5, 10, 128), {0x75, 0, 3, 0x52, 10, 128}},
        {"zone tile sound", gameserver::ZoneTileSound(0x75, 3, 2, 5, 10, 128, 256, 1),
         {0x75, 0, 3, 0x52, 10, 128, 1, 0, 1}},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the label tells which row failed.
    for (const Case& c : cases) EXPECT_EQ(c.got, c.expected) << c.what;
}

}  // namespace
