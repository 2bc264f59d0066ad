// The record formats of the smaller definition types, field by field from
// their opcode tables. Integers are big-endian.
#include "gamedata/record_type_encoders.h"

#include <functional>
#include <map>
#include <set>

namespace kel::gamedata {
namespace {

using Put = std::function<void(Bytes&, const Json::Value&, const std::string&)>;

// Encodes the smaller definition types from a table instead of one function per type. Types maps a
// type name to its fields, and a field joins a JSON key, an opcode and a function that writes the
// operand; makers such as Of, ListOf and Flag build those functions from the operand names
// PutField knows. EncodeDefinition looks up the type, refuses unknown keys, walks the fields in
// table order and appends opcode 0. World areas take a side path through PutWorldAreaLists,
// because two of their opcodes repeat. Database indexes have no opcodes and are written by
// EncodeDbIndex.
struct Field {
    std::string key;
    int op;
    // Gets the output, the field's JSON value and the key for messages. EncodeDefinition has
    // already written the opcode byte when it calls this, so the function adds the operand and
    // nothing else.
    Put put;
};
using Fields = std::vector<Field>;

// The unnamed namespace keeps this function apart from the one of the same name in
// record_encoders.cpp, so both can be linked together.
[[noreturn]] void Fail(const std::string& what) {
    throw SourceError(what);
}

// Hands back the same list it was given, so a caller can check and loop in one expression. A
// missing key arrives as null and is refused, which makes a list field inside an object required.
const Json::Value& List(const Json::Value& v, const std::string& key, Json::ArrayIndex maxCount) {
    if (!v.isArray()) Fail(key + ": expected a list");
    if (v.size() > maxCount) Fail(key + ": at most " + std::to_string(maxCount) + " entries");
    return v;
}

// The list length must have been checked against MaxOf or a fixed limit first, so that the count
// fits its type.
void PutCount(Bytes& out, const std::string& countType, Json::ArrayIndex n) {
    PutField(out, countType, Json::Value(n));
}

// The largest count each count type can hold. Any name other than "u8" and "smart" is treated as a
// u16, so a new count type needs a case here.
Json::ArrayIndex MaxOf(const std::string& countType) {
    return countType == "u8" ? 255 : countType == "smart" ? 32767 : 65535;
}

// The opcode alone; the value must be true.
Put Flag() {
    return [](Bytes&, const Json::Value& v, const std::string& key) {
        // There is no operand to carry a false, so false is refused and the key has to be left out
        // instead.
        if (!v.isBool() || !v.asBool()) Fail(key + ": a flag field is written only as true");
    };
}

// One operand, or a tuple of operands given as a list.
Put Of(std::vector<std::string> types) {
    // The types are captured by value because the returned function is stored in the static table
    // and outlives the call that made it.
    return [types](Bytes& out, const Json::Value& v, const std::string& key) {
        // A single operand is given bare and not as a list of one: "sprite": 5, but "hotspot": [3,
        // 4].
        if (types.size() == 1) {
            PutField(out, types[0], v);
            return;
        }
        if (!v.isArray() || v.size() != types.size())
            Fail(key + ": expected a list of " + std::to_string(types.size()) + " values");
        for (Json::ArrayIndex i = 0; i < types.size(); ++i) PutField(out, types[i], v[i]);
    };
}

// A count, then each entry's operands (an entry of one operand is a plain value).
Put ListOf(std::string countType, std::vector<std::string> types) {
    return [countType, types](Bytes& out, const Json::Value& v, const std::string& key) {
        // The length is checked before the count is written, so a list that is too long fails and
        // is not cut short.
        List(v, key, MaxOf(countType));
        PutCount(out, countType, v.size());
        // Each entry follows the same rule as a field made by Of. A list of {"u16"} is written [7,
        // 9], while a list of {"u8", "u8"} is written [[1, 2], [3, 4]].
        for (const auto& entry : v) Of(types)(out, entry, key);
    };
}

// A leading 0 then the text; an empty text is the single byte 1.
void PutFlaggedString(Bytes& out, const Json::Value& v, const std::string& key) {
    if (!v.isString()) Fail(key + ": expected text");
    // The empty text has no terminator, just the byte 1. "ab" becomes 0, then the two letters,
    // then the closing 0.
    if (v.asString().empty()) {
        out.push_back(1);
        return;
    }
    out.push_back(0);
    PutField(out, "string", v);
}

// [[kind, value]...], kind 0 an int, 1 a text: opcode 249's list.
void PutParams(Bytes& out, const Json::Value& v, const std::string& key) {
    if (!v.isObject()) Fail(key + ": expected {\"<param id>\": value}");
    if (v.size() > 255) Fail(key + ": at most 255 parameters");
    out.push_back(static_cast<uint8_t>(v.size()));
    // The parameter id is the member name, so an id occurs once per object. Names come back in
    // text order and not by number, which puts "10" before "2" in the output.
    for (const auto& name : v.getMemberNames()) {
        const Json::Value& value = v[name];
        // The value's JSON type picks the form: a text is kind 1, anything else must be a 32-bit
        // integer and is kind 0. {"7": "x"} gives 01, 01, 00 00 07, then "x" and a 0.
        out.push_back(value.isString() ? 1 : 0);
        PutField(out, "u24", Json::Value(std::stoi(name)));
        PutField(out, value.isString() ? "string" : "i32", value);
    }
}

// {"size": n, "entries": [[index, value]...]}: the dense forms of enumerations.
Put DenseArray(const std::string& valueType) {
    return [valueType](Bytes& out, const Json::Value& v, const std::string& key) {
        if (!v.isObject()) Fail(key + ": expected {\"size\", \"entries\"}");
        // "size" is the length of the full array and comes from the source; the count after it
        // covers just the entries listed. Both are u16, and each entry names its own index.
        PutField(out, "u16", v["size"]);
        const Json::Value& entries = List(v["entries"], key, 65535);
        PutCount(out, "u16", entries.size());
        for (const auto& e : entries) Of({"u16", valueType})(out, e, key);
    };
}

// [[duration, frame id]...]: all durations, then the low halves, then the high ones.
void PutFrames(Bytes& out, const Json::Value& v, const std::string& key, const std::string& countType,
               bool withDurations) {
    List(v, key, MaxOf(countType));
    PutCount(out, countType, v.size());
    // With durations an entry is a pair and the id is its second member; without them the entry is
    // the id itself.
    auto idOf = [&](const Json::Value& e) -> uint32_t {
        const Json::Value& id = withDurations ? e[1] : e;
        if (!id.isIntegral()) Fail(key + ": a frame id is an integer");
        return id.asUInt();
    };
    if (withDurations)
        for (const auto& e : v) PutField(out, "u16", e[0]);
    // The ids are split over two passes, so the list must keep the same order in both. Id
    // 0x00012345 puts 23 45 in the first run and 00 01 in the second. An empty list writes its
    // count alone.
    for (const auto& e : v) kx9peer::PutU16(out, idOf(e) & 0xFFFF);
    for (const auto& e : v) kx9peer::PutU16(out, idOf(e) >> 16);
}

// [[packed 24-bit entry, alternative ids...] or [] per frame].
void PutSounds(Bytes& out, const Json::Value& v, const std::string& key) {
    List(v, key, 65535);
    kx9peer::PutU16(out, v.size());
    for (const auto& frame : v) {
        List(frame, key, 255);
        // The count covers the packed entry and its alternatives together. A frame without a sound
        // is the single byte 0, and it must stay in the list because a frame is known by its
        // position.
        out.push_back(static_cast<uint8_t>(frame.size()));
        for (Json::ArrayIndex j = 0; j < frame.size(); ++j) PutField(out, j == 0 ? "u24" : "u16", frame[j]);
    }
}

// Tuple values are written by the kind of their type id: 36 (text) as a
// 0-terminated text, every other id used here as a 4-byte int.
// The field form of a script value type: text, the 64-bit types, the tile
// vector (type 50), and 32 bits for every other.
std::string ValueTypeOf(int64_t typeId) {
    // "i64" and "vector" are names for PutValue and are unknown to PutField, so the result of this
    // function has to go through PutValue.
    if (typeId == 36) return "string";
    if (typeId == 49 || typeId == 56 || typeId == 71 || typeId == 110 || typeId == 118) return "i64";
    if (typeId == 50) return "vector";
    return "i32";
}

// A tagged vector: [tag, x, y, z] as one byte and three 32-bit integers.
void PutVector(Bytes& out, const Json::Value& v, const std::string& key) {
    if (!v.isArray() || v.size() != 4) Fail(key + ": a vector is [tag, x, y, z]");
    // The tag is an unsigned byte, while the three coordinates are signed and may be negative.
    PutField(out, "u8", v[0]);
    for (Json::ArrayIndex i = 1; i < 4; ++i) PutField(out, "i32", v[i]);
}

void PutValue(Bytes& out, const std::string& type, const Json::Value& v, const std::string& key) {
    if (type == "vector") {
        PutVector(out, v, key);
    } else if (type == "i64") {
        if (!v.isIntegral()) Fail(key + ": expected a 64-bit integer");
        // Values above the signed range are read as unsigned, others as signed, so the source may
        // use either spelling of the same 64 bits. -1 gives two halves of 0xFFFFFFFF, and
        // 4294967301 gives 1 and 5.
        const auto bits = static_cast<uint64_t>(v.isUInt64() && !v.isInt64() ? v.asUInt64() : v.asInt64());
        PutField(out, "u32", Json::Value(Json::UInt64(bits >> 32)));
        PutField(out, "u32", Json::Value(Json::UInt64(bits & 0xFFFFFFFFu)));
    } else
        PutField(out, type, v);
}

// The tuple count is a smart, hence the limit of 32767. The values carry no type marks of their
// own: a reader relies on the type list written just before, so types and values must match in
// number and order.
void PutColumnTuples(Bytes& out, const Json::Value& types, const Json::Value& tuples, const std::string& key) {
    List(tuples, key, 32767);
    PutField(out, "smart", Json::Value(tuples.size()));
    for (const auto& tuple : tuples) {
        if (!tuple.isArray() || tuple.size() != types.size()) Fail(key + ": a tuple needs one value per type");
        for (Json::ArrayIndex i = 0; i < types.size(); ++i) PutValue(out, ValueTypeOf(types[i].asInt64()), tuple[i], key);
    }
}

// {"count": c, "columns": [{"column": n, "types": [...], "defaults"|"tuples": [...]}...]}.
Put Columns(bool table) {
    // The table flag separates the two layouts: a table column may come with defaults or without,
    // while a row column has to have its tuples.
    return [table](Bytes& out, const Json::Value& v, const std::string& key) {
        if (!v.isObject()) Fail(key + ": expected {\"count\", \"columns\"}");
        // This number comes from the source and not from the length of the column list.
        PutField(out, "u8", v["count"]);
        for (const auto& c : List(v["columns"], key, 254)) {
            int64_t column = c["column"].asInt64();
            if (column < 0 || column > (table ? 127 : 254)) Fail(key + ": column number out of range");
            const bool withTuples = table ? c.isMember("defaults") : true;
            // In a table the top bit of the column byte says that defaults follow, so column 5 is
            // written as 0x85 with them and 0x05 without. In a row the whole byte is the column
            // number.
            out.push_back(static_cast<uint8_t>(column | (table && withTuples ? 0x80 : 0)));
            const Json::Value& types = List(c["types"], key, 255);
            out.push_back(static_cast<uint8_t>(types.size()));
            for (const auto& t : types) PutField(out, "smart", t);
            // For a row, a missing "tuples" key arrives as null and is refused by the list check.
            if (withTuples) PutColumnTuples(out, types, c[table ? "defaults" : "tuples"], key);
        }
        // The columns end with a 255 of their own; the opcode 0 that closes the record comes
        // later, from EncodeDefinition.
        out.push_back(255);
    };
}

// Seven bits a byte, low first, bit 7 set on every byte but the last.
void PutVarint(Bytes& out, const Json::Value& v, const std::string& key) {
    if (!v.isIntegral() || v.asInt64() < 0 || v.asInt64() > 0xFFFFFFFFll) Fail(key + ": expected 0..2^32-1");
    uint64_t n = v.asUInt64();
    // The test stands at the end so that 0 still writes one byte. 300 gives AC 02: the low seven
    // bits 0x2C with the top bit set, then 2. Five bytes are enough for the largest value allowed.
    do {
        uint8_t b = n & 0x7F;
        n >>= 7;
        if (n) b |= 0x80;
        out.push_back(b);
    } while (n);
}

// {"bit", "var", "default"?, "ids": [...]}: at least one id; -1 is written as 0xFFFF.
Put Variants(bool withDefault) {
    return [withDefault](Bytes& out, const Json::Value& v, const std::string& key) {
        // A missing number counts as -1, so "bit", "var" and "default" may be left out and become
        // FF FF.
        auto id16 = [&](const Json::Value& x) {
            int64_t n = x.isNull() ? -1 : x.asInt64();
            kx9peer::PutU16(out, n == -1 ? 0xFFFF : static_cast<uint32_t>(n));
        };
        id16(v["bit"]);
        id16(v["var"]);
        if (withDefault) id16(v["default"]);
        const Json::Value& ids = List(v["ids"], key, 256);
        if (ids.empty()) Fail(key + ": a variant list has at least one id");
        // Storing the length less one lets 256 ids fit in a byte, and it is also why an empty list
        // has no form: one id is written as 0, 256 ids as 255.
        out.push_back(static_cast<uint8_t>(ids.size() - 1));
        for (const auto& id : ids) id16(id);
    };
}

// Built on the first call and shared after that, so the references handed out stay valid for the
// rest of the run. The order of a field list is the order in the file, which need not be numeric:
// in "sequence", 112 comes before 13. A new field needs an entry here and nothing more, unless its
// opcode repeats. DefinitionTypeNames and DefinitionFieldNames read the same table and follow
// along.
const std::map<std::string, Fields>& Types() {
    static const std::map<std::string, Fields> types = {
        {"requirement",
         {{"text1", 1, PutFlaggedString},
          {"text2", 2, PutFlaggedString},
          {"varThresholds", 3, ListOf("u8", {"u16", "u32", "u32"})},
          {"varpbitThresholds", 4, ListOf("u8", {"u16", "u32", "u32"})},
          {"value5", 5, Of({"u16"})},
          {"value6", 6, Of({"u8"})},
          {"value7", 7, Of({"u8"})},
          {"flag8", 8, Flag()},
          {"value9", 9, Of({"u8"})},
          {"coordinates", 10, ListOf("u8", {"u32"})},
          {"coordinate", 12, Of({"u32"})},
          {"prerequisites", 13, ListOf("u8", {"u16"})},
          {"pairs", 14, ListOf("u8", {"u8", "u8"})},
          {"value15", 15, Of({"u16"})},
          {"id17", 17, Of({"bigsmart"})},
          {"varConditions", 18, ListOf("u8", {"u32", "u32", "u32", "string"})},
          {"varpbitConditions", 19, ListOf("u8", {"u32", "u32", "u32", "string"})},
          {"params", 249, PutParams}}},
        {"floor",
         {{"colour", 1, Of({"u24"})},
          {"texture8", 2, Of({"u8"})},
          {"texture", 3, Of({"u16"})},
          {"blendColour", 7, Of({"u24"})},
          {"textureScale", 9, Of({"u16"})},
          {"noFlag10", 10, Flag()},
          {"setting11", 11, Of({"u8"})},
          {"flag12", 12, Flag()},
          {"rgb", 13, Of({"u24"})},
          {"setting14", 14, Of({"u8"})},
          {"setting16", 16, Of({"u8"})},
          {"setting20", 20, Of({"u16"})},
          {"flag21", 21, Of({"u8"})},
          {"setting22", 22, Of({"u16"})}}},
        {"inventory", {{"size", 2, Of({"u16"})}, {"stock", 4, ListOf("u8", {"u16", "u16"})}}},
        {"paramset", {{"params", 249, PutParams}}},
        {"cursor", {{"sprite", 1, Of({"bigsmart"})}, {"hotspot", 2, Of({"u8", "u8"})}}},
        {"mapmarker",
         {{"sprite", 1, Of({"bigsmart"})},
          {"rgb", 2, Of({"u24"})},
          {"sizeToScenery", 3, Flag()},
          {"noSprite", 4, Flag()},
          {"flag5", 5, Flag()}}},
        {"enum",
         {{"keyChar", 1, Of({"u8"})},
          {"valueChar", 2, Of({"u8"})},
          {"defaultString", 3, Of({"string"})},
          {"defaultInt", 4, Of({"i32"})},
          {"stringEntries", 5, ListOf("u16", {"i32", "string"})},
          {"intEntries", 6, ListOf("u16", {"i32", "i32"})},
          {"stringArray", 7, DenseArray("string")},
          {"intArray", 8, DenseArray("i32")},
          {"keyTypeId", 101, Of({"smart"})},
          {"valueTypeId", 102, Of({"smart"})}}},
        {"sequence",
         {{"frames", 1, [](Bytes& o, const Json::Value& v, const std::string& k) { PutFrames(o, v, k, "u16", true); }},
          {"loopOffset", 2, Of({"u16"})},
          {"ignoredList", 3, ListOf("smart", {"smart"})},
          {"priority", 5, Of({"u8"})},
          {"mainHandPart", 6, Of({"u16"})},
          {"offHandPart", 7, Of({"u16"})},
          {"loopCount", 8, Of({"u8"})},
          {"blendModeA", 9, Of({"u8"})},
          {"blendModeB", 10, Of({"u8"})},
          {"replayMode", 11, Of({"u8"})},
          {"secondaryFrames", 12,
           [](Bytes& o, const Json::Value& v, const std::string& k) { PutFrames(o, v, k, "u8", false); }},
          {"secondaryFramesWide", 112,
           [](Bytes& o, const Json::Value& v, const std::string& k) { PutFrames(o, v, k, "u16", false); }},
          {"sounds", 13, PutSounds},
          {"volume", 19, Of({"u8", "u8"})},
          {"volumeWide", 119, Of({"u16", "u8"})},
          {"rate", 20, Of({"u8", "u16", "u16"})},
          {"rateWide", 120, Of({"u16", "u16", "u16"})},
          {"soundExtra", 22, Of({"u8"})},
          {"ignored23", 23, Of({"u16"})},
          {"mask", 24, Of({"u16"})},
          {"skeletalAnimation", 25, Of({"u16"})},
          {"params", 249, PutParams}}},
        {"sequencemask",
         {{"parts", 2, ListOf("smart", {"smart"})},
          {"weights", 3,
           [](Bytes& o, const Json::Value& v, const std::string& k) {
               // The base byte stands ahead of the pair count, so this field cannot be expressed
               // with ListOf alone and reads its two parts from an object.
               PutField(o, "u8", v["base"]);
               // ListOf gives back a function, which is called here at once with the pairs.
               ListOf("smart", {"smart", "u8"})(o, v["pairs"], k);
           }}}},
        {"animationset",
         {{"standWalk", 1, Of({"bigsmart", "bigsmart"})},  {"slow", 2, Of({"bigsmart"})},
          {"slowBack", 3, Of({"bigsmart"})},               {"slowSideA", 4, Of({"bigsmart"})},
          {"slowSideB", 5, Of({"bigsmart"})},              {"run", 6, Of({"bigsmart"})},
          {"runBack", 7, Of({"bigsmart"})},                {"runSideA", 8, Of({"bigsmart"})},
          {"runSideB", 9, Of({"bigsmart"})},               {"pairA", 26, Of({"u8", "u8"})},
          {"skip27", 27, ListOf("u8", {"u8", "u8"})},      {"skip28", 28, ListOf("u8", {"u8"})},
          {"skip29", 29, Of({"u8"})},                      {"skip30", 30, Of({"u16"})},
          {"skip31", 31, Of({"u8"})},                      {"skip32", 32, Of({"u16"})},
          {"skip33", 33, Of({"u16"})},                     {"skip34", 34, Of({"u8"})},
          {"skip35", 35, Of({"u16"})},                     {"skip36", 36, Of({"u16"})},
          {"skip37", 37, Of({"u8"})},                      {"turnInPlaceA", 38, Of({"bigsmart"})},
          {"turnInPlaceB", 39, Of({"bigsmart"})},          {"walkBack", 40, Of({"bigsmart"})},
          {"walkSideA", 41, Of({"bigsmart"})},             {"walkSideB", 42, Of({"bigsmart"})},
          {"extraAnimA", 43, Of({"bigsmart"})},            {"extraAnimB", 44, Of({"bigsmart"})},
          {"extraValue", 45, Of({"u16"})},                 {"slowTurnA", 46, Of({"bigsmart"})},
          {"slowTurnB", 47, Of({"bigsmart"})},             {"runTurnA", 48, Of({"bigsmart"})},
          {"runTurnB", 49, Of({"bigsmart"})},              {"walkTurnA", 50, Of({"bigsmart"})},
          {"walkTurnB", 51, Of({"bigsmart"})},             {"idles", 52, ListOf("u8", {"bigsmart", "u8"})},
          {"clearSetFlag", 53, Flag()},                    {"pairB", 54, Of({"u8", "u8"})},
          {"skip55", 55, Of({"u24"})},                     {"skip56", 56, Of({"hex"})}}},
        {"bodykit",
         {{"bodyPart", 1, Of({"u8"})},
          {"models", 2, ListOf("u8", {"bigsmart"})},
          {"kitFlag", 3, Flag()},
          {"recolours", 40, ListOf("u8", {"u16", "u16"})},
          {"retextures", 41, ListOf("u8", {"u16", "u16"})},
          {"recolourMask", 44, Of({"u16"})},
          {"retextureMask", 45, Of({"u16"})},
          {"headModel0", 60, Of({"bigsmart"})},
          {"headModel1", 61, Of({"bigsmart"})},
          {"headModel2", 62, Of({"bigsmart"})},
          {"headModel3", 63, Of({"bigsmart"})},
          {"headModel4", 64, Of({"bigsmart"})}}},
        {"spoteffect",
         {{"model", 1, Of({"bigsmart"})},
          {"animation", 2, Of({"bigsmart"})},
          {"scaleHorizontal", 4, Of({"u16"})},
          {"scaleVertical", 5, Of({"u16"})},
          {"rotationDegrees", 6, Of({"u16"})},
          {"lightness", 7, Of({"i8"})},
          {"ignored8", 8, Of({"u8"})},
          {"override9", 9, Flag()},
          {"restartOnRepeat", 10, Flag()},
          {"override15", 15, Of({"u16"})},
          {"override16", 16, Of({"u32"})},
          {"recolours", 40, ListOf("u8", {"u16", "u16"})},
          {"retextures", 41, ListOf("u8", {"u16", "u16"})},
          {"ignored44", 44, Of({"u16"})},
          {"ignored45", 45, Of({"u16"})},
          {"clearFlag46", 46, Flag()}}},
        {"chatphrase",
         {{"text", 1, Of({"string"})},
          {"linkedIds", 2, ListOf("u8", {"u16"})},
          // [[kind, arguments...]...]: the arguments as the kind carries them.
          {"dynamicParts", 3,
           [](Bytes& o, const Json::Value& v, const std::string& k) {
               List(v, k, 255);
               o.push_back(static_cast<uint8_t>(v.size()));
               for (const auto& part : v) {
                   if (!part.isArray() || part.empty()) Fail(k + ": a part is [kind, arguments...]");
                   // The kind and its arguments are all written as u16 with no argument count, so
                   // the source must give exactly as many as the kind takes. One part [1, 5]
                   // becomes 01, 00 01, 00 05.
                   for (const auto& x : part) PutField(o, "u16", x);
               }
           }},
          {"clearFlag", 4, Flag()}}},
        {"chatphrasegroup",
         {{"text", 1, Of({"string"})},
          {"groupEntries", 2, ListOf("u8", {"u16", "u8"})},
          {"phraseEntries", 3, ListOf("u8", {"u16", "u8"})},
          {"groupFlag", 4, Flag()}}},
        {"dbtable", {{"columns", 1, Columns(true)}}},
        {"dbrow", {{"columns", 3, Columns(false)}, {"table", 4, PutVarint}}},
        {"worldarea",
         {{"key", 2, Of({"u24"})},
          // Opcodes 3 and 4 repeat once per link and tile: PutWorldAreaLists.
          {"links", 3, [](Bytes&, const Json::Value&, const std::string&) {}},
          {"tiles", 4, [](Bytes&, const Json::Value&, const std::string&) {}}}},
        {"lighting",
         {{"setting1", 1, Of({"u16"})},   {"setting2", 2, Of({"u16"})},   {"setting3", 3, Of({"u16"})},
          {"setting4", 4, Of({"u16"})},   {"setting5", 5, Of({"u16"})},   {"setting6", 6, Of({"u24"})},
          {"setting7", 7, Of({"u16", "u16"})},                            {"setting8", 8, Of({"u16"})},
          {"setting9", 9, Of({"u16"})},   {"setting10", 10, Of({"u16"})}, {"setting11", 11, Of({"u16"})},
          {"setting12", 12, Of({"u32"})}, {"setting13", 13, Of({"u16"})}, {"setting14", 14, Of({"u16"})},
          {"setting15", 15, Of({"u32"})}, {"setting16", 16, Of({"u16"})}, {"setting17", 17, Of({"u16"})},
          {"setting18", 18, Of({"u8"})},  {"setting19", 19, Of({"u8"})},  {"setting20", 20, Of({"u16"})},
          {"setting21", 21, Of({"u16"})}, {"setting22", 22, Of({"u16"})}, {"setting23", 23, Of({"u8"})},
          {"setting24", 24, Of({"u8"})},  {"setting25", 25, Of({"u16"})},
          {"setting26", 26, Of({"u16", "u16", "u16"})},                   {"setting27", 27, Of({"u16"})},
          {"setting28", 28, Of({"i16"})}, {"setting29", 29, Of({"u16"})}, {"setting30", 30, Of({"u16"})}}},
        {"lightpattern",
         {{"waveform", 1, Of({"u8"})}, {"speed", 2, Of({"u16"})}, {"amplitude", 3, Of({"u16"})},
          {"base", 4, Of({"i16"})}}},
        {"environment",
         {{"value1", 1, Of({"u16"})},
          {"values2", 2, ListOf("u8", {"i16"})},
          {"value3", 3, Of({"u8"})},
          {"value4", 4, Of({"u8"})},
          {"model", 5, Of({"bigsmart"})},
          {"secondModel", 6, Of({"bigsmart"})}}},
        {"actoroverlay",
         {{"ignored1", 1, Of({"u16"})},    {"order", 2, Of({"u8"})},          {"setting3", 3, Of({"u8"})},
          {"zeroSetting11", 4, Flag()},    {"setting5", 5, Of({"u16"})},      {"ignored6", 6, Of({"u16"})},
          {"spriteA", 7, Of({"bigsmart"})}, {"spriteB", 8, Of({"bigsmart"})}, {"spriteC", 9, Of({"bigsmart"})},
          {"spriteD", 10, Of({"bigsmart"})}, {"setting11", 11, Of({"u16"})},  {"spriteE", 12, Of({"bigsmart"})},
          {"spriteF", 13, Of({"bigsmart"})}}},
        {"actorlabel",
         {{"sprite1", 1, Of({"bigsmart"})}, {"colour", 2, Of({"u24"})},     {"sprite3", 3, Of({"bigsmart"})},
          {"sprite4", 4, Of({"bigsmart"})}, {"sprite5", 5, Of({"bigsmart"})}, {"sprite6", 6, Of({"bigsmart"})},
          {"offset7", 7, Of({"i16"})},      {"text", 8, PutFlaggedString},  {"setting9", 9, Of({"u16"})},
          {"offset10", 10, Of({"i16"})},    {"zeroSetting14", 11, Flag()},  {"setting12", 12, Of({"u8"})},
          {"offset13", 13, Of({"i16"})},    {"setting14", 14, Of({"u16"})},
          {"offset16", 16, Of({"i16", "i16"})},                             {"variants", 17, Variants(false)},
          {"variantsWithDefault", 18, Variants(true)},                      {"setting19", 19, Of({"i16"})},
          {"setting20", 20, Of({"i16"})}}},
    };
    return types;
}

// World areas repeat opcodes 3 and 4 once per link and tile.
void PutWorldAreaLists(Bytes& out, const Json::Value& record) {
    // Gives a tile as the unsigned 32-bit number that the u32 form of PutField accepts. A number
    // in the source is reduced to its low 32 bits, which turns -1 into 0xFFFFFFFF.
    auto packed = [](const Json::Value& c, const std::string& key) -> Json::Value {
        // A packed number as given; -1 is the packed form of no tile.
        if (c.isIntegral()) return Json::Value(Json::UInt64(static_cast<uint32_t>(c.asInt64())));
        if (!c.isArray() || c.size() != 3) Fail(key + ": a tile is [level, x, z] or a packed number");
        const int64_t level = c[0].asInt64(), x = c[1].asInt64(), z = c[2].asInt64();
        // The limits match the widths of the packed parts, two bits of level and fourteen each of
        // x and z, so no part spills into its neighbour.
        if (level < 0 || level > 3 || x < 0 || x > 0x3FFF || z < 0 || z > 0x3FFF) Fail(key + ": tile out of range");
        // [1, 3200, 3200] gives 268435456 + 52428800 + 3200 = 320867456.
        return Json::Value(Json::UInt64(level << 28 | x << 14 | z));
    };
    // No count is written for either list. Every item has an opcode of its own, and the closing 0
    // of the record ends the run; an empty list leaves no trace in the output.
    if (record.isMember("links"))
        for (const auto& link : List(record["links"], "links", 1u << 20)) {
            out.push_back(3);
            PutField(out, "u32", packed(link[0], "links"));
            PutField(out, "u32", packed(link[1], "links"));
        }
    if (record.isMember("tiles"))
        for (const auto& tile : List(record["tiles"], "tiles", 1u << 20)) {
            out.push_back(4);
            PutField(out, "u32", packed(tile[0], "tiles"));
            // The second member of a tile entry is a plain unsigned number and is not packed as a
            // tile, so -1 is refused here although it is accepted for the first member.
            PutField(out, "u32", tile[1]);
        }
}

}  // namespace

// The names come in alphabetical order because the table is a std::map. Database indexes are not
// among them, as they are not in the table.
std::vector<std::string> DefinitionTypeNames() {
    std::vector<std::string> names;
    for (const auto& [name, fields] : Types()) names.push_back(name);
    return names;
}

// An unknown type gives an empty list here, whereas EncodeDefinition throws for it. "type" itself
// is not in the result, though each record must carry it.
std::vector<std::string> DefinitionFieldNames(const std::string& type) {
    std::vector<std::string> names;
    auto found = Types().find(type);
    if (found != Types().end())
        for (const Field& f : found->second) names.push_back(f.key);
    return names;
}

// The result starts with the key type and has neither opcodes nor a closing 0, so it must not be
// read as a definition. Key type 0 with the single entry [5, [1, 300]] gives 00, 01, 00 00 00 05,
// 02, 01, AC 02.
Bytes EncodeDbIndex(const Json::Value& index) {
    if (!index.isObject()) Fail("dbindex: expected {\"keyType\", \"entries\"}");
    const int64_t keyType = index["keyType"].asInt64();
    static const char* const kKeyTypes[] = {"i32", "i64", "string", "vector"};
    // This check also guards the lookup in kKeyTypes, so a new key type needs both a name in that
    // array and a higher limit here.
    if (keyType < 0 || keyType > 3) Fail("dbindex: keyType is 0 to 3");
    Bytes out{static_cast<uint8_t>(keyType)};
    const Json::Value& entries = List(index["entries"], "entries", 1u << 24);
    PutVarint(out, Json::Value(entries.size()), "entries");
    for (const auto& e : entries) {
        if (!e.isArray() || e.size() != 2) Fail("dbindex: an entry is [key, [row ids]]");
        // One key type holds for the entire index, which is why it is written once at the front
        // and not with each key.
        PutValue(out, kKeyTypes[keyType], e[0], "dbindex");
        const Json::Value& rows = List(e[1], "rows", 1u << 24);
        PutVarint(out, Json::Value(rows.size()), "rows");
        for (const auto& row : rows) PutVarint(out, row, "rows");
    }
    return out;
}

// The order of keys in the JSON has no effect on the output. {"type": "cursor", "hotspot": [3, 4],
// "sprite": 5} gives 01 00 05, 02 03 04, 00. A record with nothing but its type is the single byte
// 0.
Bytes EncodeDefinition(const Json::Value& record) {
    if (!record.isObject() || !record["type"].isString()) Fail("a definition needs {\"type\": name}");
    const std::string type = record["type"].asString();
    auto found = Types().find(type);
    if (found == Types().end()) Fail("no definition type \"" + type + "\"");
    // "type" selects the field list and is never written, but it has to be in the set or the check
    // below would refuse every record.
    std::set<std::string> known = {"type"};
    for (const Field& f : found->second) known.insert(f.key);
    for (const auto& name : record.getMemberNames())
        if (!known.count(name)) Fail(type + ": unknown field \"" + name + "\"");
    Bytes out;
    for (const Field& f : found->second) {
        if (!record.isMember(f.key)) continue;
        // The table lists these two so that their names pass the check above, but their functions
        // write nothing. Without this skip a stray opcode with no operand would go out ahead of
        // the real entries.
        if (type == "worldarea" && (f.op == 3 || f.op == 4)) continue;
        out.push_back(static_cast<uint8_t>(f.op));
        try {
            f.put(out, record[f.key], f.key);
        } catch (const SourceError& e) {
            // Puts the type in front of the message, as in "cursor.hotspot: expected a list of 2
            // values". The partly filled vector is local and is dropped with the exception, so a
            // caller never sees half a record.
            throw SourceError(type + "." + e.what());
        }
    }
    // Runs after the other fields and before the closing 0, since anything behind that 0 lies
    // outside the record.
    if (type == "worldarea") PutWorldAreaLists(out, record);
    out.push_back(0);
    return out;
}

}  // namespace kel::gamedata
