// The vertex records of model geometry: the float position kept until
// quantisation, the two GPU vertex stream elements of a mesh and the billboard
// vertex. The stream elements are laid out byte for byte as the vertex
// layouts read them, so their sizes are checked here.
#pragma once

#include <cstdint>

namespace kel {

// A mesh vertex position before quantisation, with its dense group indices.
struct GeometryVertex {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    uint8_t vertexGroup = 0;  // 0: none
    uint8_t faceGroup = 0;    // 0: none
};

// Vertex stream 0: the position divided by the geometry's position scale.
struct PackedPosition {
    int16_t x = 0;
    int16_t y = 0;
    int16_t z = 0;
    uint8_t vertexGroup = 0;
    uint8_t faceGroup = 0;
};
static_assert(sizeof(PackedPosition) == 8);

// Vertex stream 1. Bytes 12 to 23 stay zero after decoding; material-slot
// assignment and the scenery build fill them.
struct VertexAttributes {
    uint16_t u = 0;  // half floats, host order
    uint16_t v = 0;
    int8_t normal[3] = {0, 0, 0};
    uint8_t batchFlags = 0;
    int8_t tangent[4] = {0, 0, 0, 0};
    uint8_t colour[4] = {0, 0, 0, 0};                 // RGBA
    uint8_t unwhitenedColourLevel[4] = {0, 0, 0, 0};  // RGB and tile level
    uint8_t materialSlotTile[4] = {0, 0, 0, 0};       // slot x, y, tile x, z
};
static_assert(sizeof(VertexAttributes) == 24);

// One corner of a billboard quad.
struct BillboardVertex {
    float centre[3] = {0.0f, 0.0f, 0.0f};
    float quadParameter = 0.0f;
    uint8_t colour[4] = {0, 0, 0, 0};  // RGBA, written with the material slots
    float cornerOffset[2] = {0.0f, 0.0f};
    uint8_t materialSlot[2] = {0, 0};
    uint8_t cornerU = 0;
    uint8_t cornerV = 0;
    uint8_t labelB = 0;       // dense label-B index
    uint8_t labelA = 0;       // dense label-A index
    uint8_t labelCTwice = 0;  // dense label-C index x 2
    uint8_t reserved = 0;
};
static_assert(sizeof(BillboardVertex) == 36);

}  // namespace kel
