// The particle definitions' opcodes: big-endian payloads, each field behind
// its opcode byte.
#include "gamedata/particle_encoders.h"

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

using kx9peer::Bytes;

// Because this never returns, callers such as Int can end a branch with it and need no return
// value after it.
[[noreturn]] void Bad(const std::string& what) {
    throw SourceError(what);
}

// Appends the low bytes of v, highest first: 0x1234 in two bytes gives 12 34. Signed values arrive
// cast to uint64_t, so -2 in two bytes gives FF FE. Higher bits are dropped silently, which is why
// callers check the range first.
void Put(Bytes& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

int64_t Int(const Json::Value& v, const std::string& name) {
    if (v.isString()) {
        const std::string s = v.asString();
        try {
            // Base 0 lets the prefix pick the base, so "0x10" is 16 and "010" is 8. A string
            // without digits or too large for 64 bits throws and is reported under the field's
            // name.
            return static_cast<int64_t>(std::stoull(s, nullptr, 0));
        } catch (const std::exception&) {
            Bad(name + ": \"" + s + "\" is not a number");
        }
    }
    if (!v.isIntegral()) Bad(name + ": expected an integer");
    return v.asInt64();
}

// The bounds are inclusive and must fit the byte width later given to Put.
int64_t Ranged(const Json::Value& v, const std::string& name, int64_t lo, int64_t hi) {
    const int64_t n = Int(v, name);
    if (n < lo || n > hi)
        Bad(name + ": " + std::to_string(n) + " lies outside " + std::to_string(lo) + ".." +
            std::to_string(hi));
    return n;
}

// Hands back the same reference, so a call can stand directly in a range-for. An n of 0 accepts an
// array of any length.
const Json::Value& Array(const Json::Value& v, const std::string& name, Json::ArrayIndex n) {
    if (!v.isArray() || (n != 0 && v.size() != n)) Bad(name + ": expected an array of " + std::to_string(n));
    return v;
}

// One count byte, then two bytes per id: [5, 300] becomes 02 00 05 01 2C. The 255 limit comes from
// that count byte; an empty list is a single 0.
void PutList(Bytes& out, const Json::Value& v, const std::string& name) {
    if (!v.isArray() || v.size() > 255) Bad(name + ": expected at most 255 ids");
    out.push_back(static_cast<uint8_t>(v.size()));
    for (const auto& id : v) Put(out, static_cast<uint64_t>(Ranged(id, name, 0, 65535)), 2);
}

// A pair of signed angles: k = 0 and one value when both ends are equal.
void PutAngles(Bytes& out, const Json::Value& v, const std::string& name) {
    const Json::Value& a = Array(v, name, 2);
    const int64_t lo = Ranged(a[0], name, -32768, 32767), hi = Ranged(a[1], name, -32768, 32767);
    // This byte tells a reader whether a second angle follows: [100, 100] gives 00 00 64, while
    // [-1, 1] gives 01 FF FF 00 01.
    out.push_back(lo == hi ? 0 : 1);
    Put(out, static_cast<uint64_t>(lo), 2);
    if (lo != hi) Put(out, static_cast<uint64_t>(hi), 2);
}

using Writer = std::function<void(Bytes&, const Json::Value&, const std::string&)>;
// The writer appends the payload alone; Encode puts the opcode in front of it.
struct Field {
    int opcode;
    Writer write;
};

Writer Pair(int bytes, int64_t lo, int64_t hi) {
    // Captures by value, since the writer lives on in a static table after this call has returned.
    return [=](Bytes& out, const Json::Value& v, const std::string& name) {
        const Json::Value& a = Array(v, name, 2);
        Put(out, static_cast<uint64_t>(Ranged(a[0], name, lo, hi)), bytes);
        Put(out, static_cast<uint64_t>(Ranged(a[1], name, lo, hi)), bytes);
    };
}

Writer One(int bytes, int64_t lo, int64_t hi) {
    return [=](Bytes& out, const Json::Value& v, const std::string& name) {
        Put(out, static_cast<uint64_t>(Ranged(v, name, lo, hi)), bytes);
    };
}

// A flag opcode with no payload: written when the field is true.
Writer Flag() {
    // Only checks the type. Encode has already written the opcode, and skips false before getting
    // here.
    return [](Bytes&, const Json::Value& v, const std::string& name) {
        if (!v.isBool()) Bad(name + ": expected true or false");
    };
}

const std::map<std::string, Field>& EmitterFields() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::map<std::string, Field> fields = {
        {"angles",
         {1,
          [](Bytes& out, const Json::Value& v, const std::string& name) {
              const Json::Value& a = Array(v, name, 4);
              for (const auto& x : a) Put(out, static_cast<uint64_t>(Ranged(x, name, 0, 65535)), 2);
          }}},
        {"speed", {3, Pair(4, INT32_MIN, UINT32_MAX)}},
        {"falloff",
         {4,
          [](Bytes& out, const Json::Value& v, const std::string& name) {
              const Json::Value& a = Array(v, name, 2);
              Put(out, static_cast<uint64_t>(Ranged(a[0], name, 0, 255)), 1);
              Put(out, static_cast<uint64_t>(Ranged(a[1], name, -128, 127)), 1);
          }}},
        {"colours", {6, Pair(4, 0, UINT32_MAX)}},
        {"lifetime", {7, Pair(2, 0, 65535)}},
        {"rate", {8, Pair(2, 0, 65535)}},
        {"coneEffectors", {9, PutList}},
        {"globalForces", {10, PutList}},
        {"lowerLevel", {12, One(1, -128, 127)}},
        {"upperLevel", {13, One(1, -128, 127)}},
        {"textureId", {15, One(2, 0, 65535)}},
        {"finalColour", {18, One(4, 0, UINT32_MAX)}},
        {"rotationSteps", {19, One(1, 0, 255)}},
        {"colourTime", {20, One(1, 0, 255)}},
        {"alphaTime", {21, One(1, 0, 255)}},
        {"targetSpeed", {22, One(4, INT32_MIN, UINT32_MAX)}},
        {"targetTime", {23, One(1, 0, 255)}},
        {"uncorrelated", {24, Flag()}},
        {"effectors", {25, PutList}},
        {"finalSize", {27, One(2, 0, 65535)}},
        {"sizeTime", {28, One(1, 0, 255)}},
        {"spin", {29, PutAngles}},
        {"size", {31, Pair(2, 0, 65535)}},
        {"rotation", {35, PutAngles}},
    };
    return fields;
}

const std::map<std::string, Field>& EffectorFields() {
    static const std::map<std::string, Field> fields = {
        {"cone", {1, One(2, 0, 65535)}},
        {"direction",
         {3,
          [](Bytes& out, const Json::Value& v, const std::string& name) {
              for (const auto& x : Array(v, name, 3))
                  Put(out, static_cast<uint64_t>(Ranged(x, name, INT32_MIN, INT32_MAX)), 4);
          }}},
        {"falloff",
         {4,
          [](Bytes& out, const Json::Value& v, const std::string& name) {
              const Json::Value& a = Array(v, name, 2);
              Put(out, static_cast<uint64_t>(Ranged(a[0], name, 0, 255)), 1);
              // Four unsigned bytes here, whereas the emitter's field of the same name ends in one
              // signed byte.
              Put(out, static_cast<uint64_t>(Ranged(a[1], name, 0, UINT32_MAX)), 4);
          }}},
        {"moves", {8, Flag()}},
        {"away", {9, Flag()}},
        {"invert", {10, Flag()}},
    };
    return fields;
}

Bytes Encode(const std::map<std::string, Field>& table, const Json::Value& fields, const std::string& kind) {
    if (!fields.isObject()) Bad(kind + ": expected an object of named fields");
    // Sorts the fields by opcode, so the output does not depend on the order or spelling of names
    // in the source. Names are all checked in this pass, before any byte is written, so the later
    // table.at always finds its entry.
    std::multimap<int, std::string> order;
    for (const auto& name : fields.getMemberNames()) {
        auto it = table.find(name);
        if (it == table.end()) Bad(kind + ": unknown field \"" + name + "\"");
        order.emplace(it->second.opcode, name);
    }
    Bytes out;
    for (const auto& [opcode, name] : order) {
        const Json::Value& v = fields[name];
        // A false flag is the default: nothing to write.
        if (v.isBool() && !v.asBool()) continue;
        out.push_back(static_cast<uint8_t>(opcode));
        table.at(name).write(out, v, kind + "." + name);
    }
    // Opcode 0 ends the definition, so no field may use it. An empty object encodes to this byte
    // alone, and a lone "lifetime" of [3, 4] to 07 00 03 00 04 00.
    out.push_back(0);
    return out;
}

}  // namespace

Bytes EncodeParticleEmitter(const Json::Value& fields) {
    // The key serves only as the prefix of error messages, as in key.field.
    return Encode(EmitterFields(), fields, kParticleEmitterKey);
}

Bytes EncodeParticleEffector(const Json::Value& fields) {
    return Encode(EffectorFields(), fields, kParticleEffectorKey);
}

}  // namespace kel::gamedata
