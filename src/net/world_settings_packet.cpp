// The world settings record's wire forms, one per value bit.
#include "net/world_settings_packet.h"

namespace kel {

namespace {

enum Form : uint8_t {
    kColour,         // uint32 kept as value * 256 + 255
    kFloat,          // f32
    kNegatedVector,  // 3 x f32, each negated
    kVector,         // 3 x f32
    kShort,          // uint16
    kShortSkip8,     // uint16, then 8 bytes dropped
    kShortFloat,     // uint16 and f32
    kFlag,           // uint32, set when 1
    kInt,            // uint32
    kColourFloats,   // uint32 as three floats of 0..1
};

// Groups count from 1, so the reader subtracts 1 to index groupPresent.
struct Slot {
    Form form;
    uint8_t group;  // 1..8
};

// The index is the flag bit: bit 16 is the uint16 with 8 dropped bytes, in group 4. Moving an
// entry would change how the bytes of every later value are read.
constexpr Slot kSlots[EnvironmentOverride::kValues] = {
    {kColour, 1}, {kFloat, 1},      {kFloat, 1},      {kFloat, 1},        {kNegatedVector, 1},
    {kFloat, 1},  {kColour, 2},     {kShort, 2},      {kFloat, 2},        {kFloat, 2},
    {kFloat, 2},  {kFloat, 2},      {kFloat, 3},      {kFloat, 3},        {kFloat, 3},
    {kShort, 4},  {kShortSkip8, 4}, {kShortFloat, 5}, {kShortFloat, 5},   {kShortFloat, 5},
    {kFlag, 6},   {kInt, 6},        {kFloat, 6},      {kFloat, 6},        {kFloat, 6},
    {kFloat, 6},  {kFloat, 6},      {kFlag, 7},       {kFloat, 7},        {kFloat, 7},
    {kFloat, 7},  {kFloat, 7},      {kVector, 7},     {kVector, 7},       {kVector, 7},
    {kFloat, 8},  {kFloat, 8},      {kFloat, 8},      {kFloat, 8},        {kFloat, 8},
    {kFloat, 8},  {kFloat, 8},      {kFloat, 8},      {kColourFloats, 8}, {kColourFloats, 8},
};

}  // namespace

EnvironmentOverride ReadWorldSettings(ByteBuffer& p) {
    EnvironmentOverride r;
    const uint64_t flags = p.ReadU64();
    // With no flags set, the payload holds just the closing uint16, and anyValue is not raised.
    if (flags == 0) {
        r.finalValue = p.ReadU16();
        return r;
    }
    r.anyValue = true;
    // Flag bits from kValues upwards are ignored and take no bytes from the payload.
    for (int32_t bit = 0; bit < EnvironmentOverride::kValues; ++bit) {
        if (!(flags >> bit & 1)) continue;
        const size_t i = static_cast<size_t>(bit);
        auto& f = r.floats[i];
        int32_t& n = r.ints[i];
        switch (kSlots[i].form) {
            case kColour:
                // The shift pushes the top byte out and leaves room for 0xFF: 0x00102030 becomes
                // 0x102030FF.
                n = static_cast<int32_t>(p.ReadU32() << 8 | 0xFF);
                break;
            case kFloat:
                f[0] = p.ReadFloat();
                break;
            case kNegatedVector:
                for (float& v : f) v = -p.ReadFloat();
                break;
            case kVector:
                for (float& v : f) v = p.ReadFloat();
                break;
            case kShort:
                n = p.ReadU16();
                break;
            case kShortSkip8:
                n = p.ReadU16();
                // Read and discarded so that the next value starts at its own first byte.
                p.ReadU64();
                break;
            case kShortFloat:
                n = p.ReadU16();
                f[0] = p.ReadFloat();
                break;
            case kFlag:
                // Values other than 1 count as unset, yet the slot is still marked present below.
                n = p.ReadU32() == 1 ? 1 : 0;
                break;
            case kInt:
                n = static_cast<int32_t>(p.ReadU32());
                break;
            case kColourFloats: {
                // The top byte is ignored. 0x00FF8000 gives 1.0, about 0.502 and 0.0.
                const uint32_t c = p.ReadU32();
                f = {static_cast<float>(c >> 16 & 0xFF) / 255.0f, static_cast<float>(c >> 8 & 0xFF) / 255.0f,
                     static_cast<float>(c & 0xFF) / 255.0f};
                break;
            }
        }
        // Marked after the read, so consumers can tell a sent zero from a value that was not sent.
        r.present[i] = 1;
        r.groupPresent[static_cast<size_t>(kSlots[i].group - 1)] = 1;
    }
    r.finalValue = p.ReadU16();
    return r;
}

}  // namespace kel
