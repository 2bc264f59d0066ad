// The error report's client-state block, field by field.
#include "scene_draw/error_report_block.h"

#include "scene_draw/scene_node.h"

namespace kel {

// The top bit of the first byte tells a reader which form follows: 100 is the single byte 0x64,
// 300 becomes 0x812C.
void WriteReportSmart(ByteBuffer& buffer, uint16_t value) {
    if (value <= 127)
        buffer.WriteU8(static_cast<uint8_t>(value));
    else if (value <= 32767)
        buffer.WriteU16(static_cast<uint16_t>(value + 0x8000));
}

void DescribeClientState(ByteBuffer& buffer, const ClientStateFacts& facts) {
    buffer = ByteBuffer(256 + facts.loginBytes.size());
    // This byte tells a reader whether the world fields follow; without a world they are left out,
    // not zeroed, and everything after moves up.
    buffer.WriteU8(facts.worldPresent ? 1 : 0);
    if (facts.worldPresent) {
        buffer.WriteU16(static_cast<uint16_t>(facts.firstSquareX));
        buffer.WriteU16(static_cast<uint16_t>(facts.firstSquareZ));
        // Both ends count, so squares 50 to 52 are sent as 3.
        WriteReportSmart(buffer, static_cast<uint16_t>(facts.lastSquareX - facts.firstSquareX + 1));
        WriteReportSmart(buffer, static_cast<uint16_t>(facts.lastSquareZ - facts.firstSquareZ + 1));
    }
    buffer.WriteU8(facts.playerNode ? 1 : 0);
    if (facts.playerNode) {
        const float* position = facts.playerNode->GetWorldPosition();
        // A tile is 512 world units, and the cast drops the fraction: 1300 is tile 2.
        const auto tileX = static_cast<int32_t>(position[0] * (1.0f / 512.0f));
        const auto tileZ = static_cast<int32_t>(position[2] * (1.0f / 512.0f));
        // The parts are ORed as they are, without masking.
        const uint32_t word = static_cast<uint32_t>(facts.playerLevel) << 28 | static_cast<uint32_t>(tileX) << 14 |
                              static_cast<uint32_t>(tileZ);
        // Level from bit 28, x from bit 14, z from bit 0: level 1 at tile 2, 3 gives 0x10008003.
        // The fields stay apart while both tiles lie in 0 to 16383.
        buffer.WriteU32(word);
    }
    // Fields carry no tags, so the constant bytes hold their places and the order must not change.
    buffer.WriteU8(1);
    // Absent settings are written as 0, the same as antialiasing turned off.
    buffer.WriteU8(facts.graphicsSettingsPresent && facts.antialiasingMode != 0 ? 1 : 0);
    buffer.WriteU8(facts.windowState);
    buffer.WriteU16(static_cast<uint16_t>(facts.renderWidth));
    buffer.WriteU16(static_cast<uint16_t>(facts.renderHeight));
    buffer.WriteU8(1);
    buffer.WriteU8(1);
    buffer.WriteU8(facts.graphicsSettingsPresent && facts.water == 2 ? 1 : 0);
    buffer.WriteU8(1);
    buffer.WriteU8(facts.graphicsSettingsPresent && facts.bloom != 0 ? 1 : 0);
    // Bytes to whole MiB, rounded down: 536870912 is sent as 512.
    buffer.WriteU16(static_cast<uint16_t>(facts.heapMaximum >> 20));
    buffer.WriteU8(static_cast<uint8_t>(facts.clientState));
    buffer.WriteU16(static_cast<uint16_t>(facts.physicalMemoryMiB));
    // No length goes before these bytes, so they stay last and run to the end of the block.
    if (!facts.loginBytes.empty()) buffer.WriteBytes(facts.loginBytes.data(), facts.loginBytes.size());
}

}  // namespace kel
