// The lighting, light pattern and environment records.
#include "defs/types/records/lighting_definitions.h"

#include <cmath>

#include "defs/types/records/record_utilities.h"

namespace kel {
namespace {

float U16Over256(ByteBuffer& in) {
    return static_cast<float>(in.ReadU16()) * 0.00390625f;
}

}  // namespace

LoadStatus LightingDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: setting1 = in.ReadU16(); break;
        case 2: setting2 = U16Over256(in); break;
        case 3: setting3 = in.ReadU16(); break;
        case 4: setting4 = U16Over256(in); break;
        case 5: setting5 = U16Over256(in); break;
        case 6: setting6 = ReadRgb(in); break;
        case 7:
            setting7a = in.ReadU16();
            setting7b = in.ReadU16();
            break;
        case 8: setting8 = in.ReadU16(); break;
        case 9: setting9 = in.ReadU16(); break;
        case 10: setting10 = U16Over256(in); break;
        case 11: setting11 = in.ReadU16(); break;
        case 12: setting12 = in.ReadU32(); break;
        case 13: setting13 = in.ReadU16(); break;
        case 14: setting14 = in.ReadU16(); break;
        case 15: setting15 = in.ReadU32(); break;
        case 16: setting16 = in.ReadU16(); break;
        case 17: setting17 = in.ReadU16(); break;
        case 18: setting18 = static_cast<float>(in.ReadU8()) * 0.03125f; break;
        case 19: setting19 = static_cast<float>(in.ReadU8()) * 0.03125f; break;
        case 20: setting20 = U16Over256(in); break;
        case 21: setting21 = in.ReadU16(); break;
        case 22: setting22 = in.ReadU16(); break;
        case 23: setting23 = static_cast<float>(in.ReadU8()); break;
        case 24: setting24 = static_cast<float>(in.ReadU8()) * 0.01f; break;
        case 25: setting25 = U16Over256(in); break;
        case 26:
            setting26a = U16Over256(in);
            setting26b = U16Over256(in);
            setting26c = U16Over256(in);
            break;
        case 27: setting27 = in.ReadU16(); break;
        case 28: setting28 = static_cast<int16_t>(in.ReadU16()); break;
        case 29: setting29 = in.ReadU16(); break;
        case 30: setting30 = in.ReadU16(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

LoadStatus LightPatternDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: waveform = in.ReadU8(); break;
        case 2: speed = in.ReadU16(); break;
        case 3: amplitude = in.ReadU16(); break;
        case 4: base = static_cast<int16_t>(in.ReadU16()); break;
        // Any other opcode leaves the record unfinished.
        default: return LoadStatus::kNotYet;
    }
    return LoadStatus::kReady;
}

int32_t LightPatternDefinition::LevelAt(int32_t phase, const float* noise) const {
    phase &= 0x7FF;
    switch (waveform) {
        case 1: return static_cast<int32_t>(std::lround((std::sin(phase * 0.0030679617) + 1) * 1024));
        case 2: return phase;
        case 3: return noise ? static_cast<int32_t>(std::lround(2048 * noise[phase])) : 2048;
        case 4: return (phase >> 10) << 11;
        case 5: return phase < 1024 ? phase * 2 : 4096 - phase * 2;
        default: return 2048;
    }
}

float LightPatternDefinition::IntensityAt(int32_t phase, const float* noise) const {
    const int64_t level = LevelAt(phase, noise);
    return static_cast<float>(base + ((level * amplitude) >> 11)) / 2048.0f;
}

LoadStatus EnvironmentDefinition::DecodeOpcode(ByteBuffer& in, uint8_t opcode) {
    switch (opcode) {
        case 1: opcode1Value = in.ReadU16(); break;
        case 2: {
            const uint32_t n = ReadCountU8(in, 2, "environment values");
            opcode2Values.assign(n, 0);
            for (uint32_t i = 0; i < n; ++i) opcode2Values[i] = static_cast<int16_t>(in.ReadU16());
            break;
        }
        case 3: opcode3Value = in.ReadU8(); break;
        case 4: opcode4Value = in.ReadU8(); break;
        case 5: model = in.ReadBigSmart(); break;
        case 6: secondModel = in.ReadBigSmart(); break;
        default: break;
    }
    return LoadStatus::kReady;
}

}  // namespace kel
