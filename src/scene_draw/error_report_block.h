// The client-state block of an error report: where the loaded world area
// is, where the local player stands, the window and render sizes, a few
// graphics settings, the client state, memory figures and the login bytes.
// Big-endian, as every report field.
#pragma once

#include <cstdint>
#include <string>

#include "core/text/byte_buffer.h"

namespace kel {

class SceneNode;

// What the block reports, gathered by the application.
struct ClientStateFacts {
    // The active world scene's loaded map squares (inclusive); absent: none.
    bool worldPresent = false;
    int32_t firstSquareX = 0, firstSquareZ = 0, lastSquareX = 0, lastSquareZ = 0;
    // The local player's scene node and level; null: no player.
    SceneNode* playerNode = nullptr;
    int32_t playerLevel = 0;
    bool graphicsSettingsPresent = false;
    int32_t antialiasingMode = 0;
    int32_t water = 0;
    int32_t bloom = 0;
    uint8_t windowState = 2;  // 1 visible with a size, 3 minimised, else 2
    int32_t renderWidth = 0, renderHeight = 0;
    size_t heapMaximum = 0;  // the C library's maximum total allocated bytes
    int32_t clientState = 0;
    uint32_t physicalMemoryMiB = 0;
    std::string loginBytes;
};

// A 16-bit smart: one byte up to 127, two bytes (v + 0x8000) up to 32767,
// nothing from 32768 on.
void WriteReportSmart(ByteBuffer& buffer, uint16_t value);

// Replaces `buffer` by a fresh one (room for 256 bytes and the login bytes)
// and writes the block; its position is the block's length.
void DescribeClientState(ByteBuffer& buffer, const ClientStateFacts& facts);

}  // namespace kel
