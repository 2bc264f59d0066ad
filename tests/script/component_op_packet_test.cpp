// The component op payload's bytes, typed by hand, and the buffer decipher
// against the core cipher: whole blocks only, the position kept.
#include <gtest/gtest.h>

#include <vector>

#include "core/crypto/xtea.h"
#include "core/text/byte_buffer.h"
#include "script/component_op_packet.h"
#include "script/instructions/script_command_host.h"

namespace kel {
namespace {

// Keeps the last packet sent: assign replaces the earlier bytes, so a second send on the same sink
// is compared on its own.
class Sink final : public ScriptPacketSink {
public:
    bool Send(uint16_t opcode, const uint8_t* payload, size_t length) override {
        // A refused send returns before anything is stored, so empty bytes show that nothing got
        // through.
        if (!connected) return false;
        this->opcode = opcode;
        bytes.assign(payload, payload + length);
        return true;
    }
    bool connected = true;
    uint16_t opcode = 0;
    std::vector<uint8_t> bytes;
};

TEST(ComponentOpPacket, PayloadBytes) {
    Sink sink;
    ASSERT_TRUE(SendComponentOpPacket(&sink, 29, 258 << 16 | 3, 5, 300));
    EXPECT_EQ(sink.opcode, 29);
    // 300 is 0x012C: the low byte goes first with 128 added (0x2C + 128 = 172), then 1. The 5
    // follows in two bytes and 258 << 16 | 3 in four, both high byte first.
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{172, 1, 0, 5, 1, 2, 0, 3}));
    ASSERT_TRUE(SendComponentOpPacket(&sink, 111, -1, -1, 0x1234));
    EXPECT_EQ(sink.bytes, (std::vector<uint8_t>{0xB4, 0x12, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(ComponentOpPacket, NothingWithoutALink) {
    Sink sink;
    sink.connected = false;
    EXPECT_FALSE(SendComponentOpPacket(&sink, 29, 1, 0, 0));
    EXPECT_TRUE(sink.bytes.empty());
    EXPECT_FALSE(SendComponentOpPacket(nullptr, 29, 1, 0, 0));
}

TEST(XteaDecipherBuffer, WholeBlocksOnlyAndThePositionStays) {
    const uint32_t key[4] = {1, 2, 3, 4};
    for (uint64_t length : {uint64_t{15}, uint64_t{7}, uint64_t{16}}) {
        std::vector<uint8_t> plain(16);
        for (size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<uint8_t>(i * 7 + 1);
        std::vector<uint8_t> sealed = plain;
        XteaEncrypt(sealed.data(), sealed.size(), key);
        ByteBuffer buffer(16);
        buffer.WriteBytes(sealed.data(), sealed.size());
        // With the position at 3, the comparison below holds only if deciphering starts at the
        // buffer's first byte and not at the position.
        buffer.SetPosition(3);
        XteaDecipherBuffer(buffer, key, length);
        EXPECT_EQ(buffer.Position(), 3u);
        // Rounds down to blocks of 8 bytes: 15 gives 8, 7 gives 0 and 16 gives 16. The bytes from
        // there on must still be enciphered.
        const size_t whole = static_cast<size_t>(length / 8 * 8);
        for (size_t i = 0; i < 16; ++i)
            EXPECT_EQ(buffer.Data()[i], i < whole ? plain[i] : sealed[i]) << "length " << length << " byte " << i;
    }
}

}  // namespace
}  // namespace kel
