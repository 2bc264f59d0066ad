// The record tables: each field names its opcode and operand layout. Ids
// given as -1 are written as the none value of their encoding (0xFFFF for a
// u16 id, 0x7FFF for a big smart).
#include "gamedata/definition_encoders.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <vector>

namespace kel::gamedata {
namespace {

// Encodes a JSON object of named fields as a binary record: fields write opcodes with their
// operands, and a zero byte ends the record. Op, Run, List and the special-case functions each
// build an Entry, which pairs a field's first opcode with the closure that writes it, and one
// table per record kind maps field names to entries. EncodeDefinitionRecord picks the table, sorts
// the fields by opcode and runs their writers, whose operands go through PutOne.
// WriteDefinitionRecordSeeds works on archives that are already encoded and stores their records
// as single files. Wrong input is reported through Fail as a SourceError.
[[noreturn]] void Fail(const std::string& what) {
    throw SourceError(what);
}

// Both bounds are allowed values. The key only serves the message, which names the field that was
// out of range.
int64_t Num(const Json::Value& v, const std::string& key, int64_t low, int64_t high) {
    if (!v.isIntegral()) Fail(key + ": expected an integer");
    const int64_t n = v.asInt64();
    if (n < low || n > high)
        Fail(key + ": " + std::to_string(n) + " is outside " + std::to_string(low) + ".." + std::to_string(high));
    return n;
}

// Handles the two operand types that need their own rules here and leaves the others to PutField.
void PutOne(Bytes& out, const std::string& type, const Json::Value& v, const std::string& key) {
    if (type == "u16id") {
        // 0xFFFF is not accepted as an id, because it is the value written for -1; the largest
        // real id is 0xFFFE.
        const int64_t n = Num(v, key, -1, 0xFFFE);
        kx9peer::PutU16(out, n == -1 ? 0xFFFF : static_cast<uint32_t>(n));
    } else if (type == "ssmart") {
        const int64_t n = Num(v, key, -16384, 16383);
        // Values from -64 to 63 take one byte, 0 to 127, with the top bit clear. Others take two
        // bytes from 0x8000 to 0xFFFF, so a reader can tell the forms apart by the top bit of the
        // first byte. 63 becomes 127, 64 becomes 0xC040 and -65 becomes 0xBFBF.
        if (n >= -64 && n < 64)
            out.push_back(static_cast<uint8_t>(n + 64));
        else
            kx9peer::PutU16(out, static_cast<uint32_t>(n + 0xC000));
    } else {
        try {
            // PutField does not get the field's name, so its message is caught and given the key
            // as a prefix.
            PutField(out, type, v);
        } catch (const SourceError& e) {
            Fail(key + ": " + e.what());
        }
    }
}

// A comma-separated operand layout; one field takes a value, several a list.
void PutLayout(Bytes& out, const std::string& layout, const Json::Value& v, const std::string& key) {
    std::vector<std::string> types;
    std::stringstream s(layout);
    for (std::string t; std::getline(s, t, ',');) types.push_back(t);
    // A single operand is given as the bare value, not as a list of one. Op deals with the empty
    // layout before it calls this function.
    if (types.size() == 1) return PutOne(out, types[0], v, key);
    // The size must match exactly, so a short list is refused rather than filled up, and the loop
    // below can index v by the types.
    if (!v.isArray() || v.size() != types.size())
        Fail(key + ": expected a list of " + std::to_string(types.size()) + " values");
    for (Json::ArrayIndex i = 0; i < types.size(); ++i) PutOne(out, types[i], v[i], key);
}

using Writer = std::function<void(Bytes&, const Json::Value&, const std::string&)>;

// The table holds these for as long as the program runs, so the writers capture their settings by
// value.
struct Entry {
    int order;  // the first opcode the field writes
    Writer write;
};

using Table = std::map<std::string, Entry>;

// An opcode with an operand of `layout`; an empty layout is a flag that must be true.
Entry Op(int op, const std::string& layout) {
    return {op, [op, layout](Bytes& out, const Json::Value& v, const std::string& key) {
                if (layout.empty()) {
                    // A flag has no operand: its presence is the whole message. False is therefore
                    // expressed by leaving the field out, and an explicit false or null is an
                    // error.
                    if (!v.isBool() || !v.asBool()) Fail(key + ": a flag opcode is written only for true");
                    out.push_back(static_cast<uint8_t>(op));
                    return;
                }
                out.push_back(static_cast<uint8_t>(op));
                PutLayout(out, layout, v, key);
            }};
}

// Up to `n` entries of `layout`, entry k as opcode first + k; null entries are skipped.
Entry Run(int first, int n, const std::string& layout) {
    // Null entries keep the positions of those after them. With first = 30, the list ["a", null,
    // "b"] writes opcode 30 with "a" and opcode 32 with "b".
    return {first, [first, n, layout](Bytes& out, const Json::Value& v, const std::string& key) {
                // The limit keeps a run out of the opcodes that belong to the next field: five
                // ground options of an item use 30 to 34, and its inventory options start at 35.
                if (!v.isArray() || v.size() > static_cast<Json::ArrayIndex>(n))
                    Fail(key + ": expected up to " + std::to_string(n) + " entries");
                for (Json::ArrayIndex k = 0; k < v.size(); ++k) {
                    if (v[k].isNull()) continue;
                    out.push_back(static_cast<uint8_t>(first + static_cast<int>(k)));
                    PutLayout(out, layout, v[k], key);
                }
            }};
}

// A count of `countType`, then that many entries of `layout`.
Entry List(int op, const std::string& countType, const std::string& layout) {
    // With the layout "u16,u16", each entry is itself a list of two. The value [[10, 20], [11,
    // 21]] under opcode 40 writes 40, the count 2 and then the four numbers in that order. An
    // empty list still writes the opcode and a count of 0.
    return {op, [op, countType, layout](Bytes& out, const Json::Value& v, const std::string& key) {
                if (!v.isArray()) Fail(key + ": expected a list");
                out.push_back(static_cast<uint8_t>(op));
                PutOne(out, countType, Json::Value(v.size()), key);
                for (const auto& e : v) PutLayout(out, layout, e, key);
            }};
}

// Opcode 249: {"<param id>": int or string}.
Entry Params() {
    return {249, [](Bytes& out, const Json::Value& v, const std::string& key) {
                // The count is stored in one byte, hence the limit of 255.
                if (!v.isObject() || v.size() > 255) Fail(key + ": expected {\"<param id>\": value}");
                out.push_back(249);
                out.push_back(static_cast<uint8_t>(v.size()));
                // The names come in text order rather than by number, so "10" is written before
                // "9".
                for (const auto& name : v.getMemberNames()) {
                    // JSON object keys are strings, so the id is converted and then checked
                    // against the range of its 24-bit operand.
                    const int64_t id = Num(Json::Value(Json::Int64(std::stoll(name))), key, 0, 0xFFFFFF);
                    // The JSON type of the value chooses the form: a string gets marker 1 and is
                    // written as text, and anything else gets marker 0 and has to be valid as an
                    // i32.
                    const bool text = v[name].isString();
                    out.push_back(text ? 1 : 0);
                    PutOne(out, "u24", Json::Value(Json::Int64(id)), key);
                    PutOne(out, text ? "string" : "i32", v[name], key);
                }
            }};
}

// Variants: {"varpbit", "varp", "default"?, "ids"}; `op` without a default,
// `opWithDefault` with one; the count is one less than the ids given.
Entry Variants(int op, int opWithDefault, const std::string& defaultType, const std::string& countType,
               const std::string& idType) {
    // The entry sorts under op even when opWithDefault is the opcode written, so an NPC's variants
    // take the place of opcode 106 although they may write 118.
    return {op, [=](Bytes& out, const Json::Value& v, const std::string& key) {
                // At least one id is needed because the stored count is the size less one, which
                // would wrap around for an empty list.
                if (!v.isObject() || !v["ids"].isArray() || v["ids"].empty())
                    Fail(key + ": expected {\"varpbit\", \"varp\", \"default\"?, \"ids\": [at least one]}");
                const bool withDefault = v.isMember("default");
                out.push_back(static_cast<uint8_t>(withDefault ? opWithDefault : op));
                // A missing varpbit or varp is taken as -1 and so written as 0xFFFF.
                PutOne(out, "u16id", v.get("varpbit", -1), key);
                PutOne(out, "u16id", v.get("varp", -1), key);
                // The default goes before the count, and only the opcode tells a reader that it is
                // there.
                if (withDefault) PutOne(out, defaultType, v["default"], key);
                // For the ids [5, 6, 7] this writes 2, followed by all three ids.
                PutOne(out, countType, Json::Value(v["ids"].size() - 1), key);
                for (const auto& id : v["ids"]) PutOne(out, idType, id, key);
            }};
}

// Each entry is a pair of u16 values. Retextures have the same form and use this too, under their
// own opcode.
Entry Recolours(int op) {
    return List(op, "u8", "u16,u16");
}

// Run entries take up a range of opcodes although only the first is visible: countVariants uses
// 100 to 109, scale 110 to 112, optionValuesA 142 to 146 and optionValuesB 150 to 154. A new field
// has to stay clear of these ranges.
Table ItemTable() {
    return {
        {"modelId", Op(1, "bigsmart")},
        {"name", Op(2, "string")},
        {"spriteZoom", Op(4, "u16")},
        {"spriteAngleA", Op(5, "u16")},
        {"spriteAngleB", Op(6, "u16")},
        {"spriteOffsetA", Op(7, "i16")},
        {"spriteOffsetB", Op(8, "i16")},
        {"stackable", Op(11, "")},
        {"cost", Op(12, "u32")},
        {"byte13", Op(13, "u8")},
        {"byte14", Op(14, "u8")},
        {"clear15", Op(15, "")},
        {"gated", Op(16, "")},
        {"id23", Op(23, "bigsmart")},
        {"id24", Op(24, "bigsmart")},
        {"id25", Op(25, "bigsmart")},
        {"id26", Op(26, "bigsmart")},
        {"byte27", Op(27, "u8")},
        {"groundOptions", Run(30, 5, "string")},
        {"inventoryOptions", Run(35, 5, "string")},
        {"recolours", Recolours(40)},
        {"retextures", Recolours(41)},
        {"palette", List(42, "u8", "u8")},
        {"value43", Op(43, "u32")},
        {"recolourMask", Op(44, "u16")},
        {"retextureMask", Op(45, "u16")},
        {"flag65", Op(65, "")},
        {"id78", Op(78, "bigsmart")},
        {"id79", Op(79, "bigsmart")},
        {"id90", Op(90, "bigsmart")},
        {"id91", Op(91, "bigsmart")},
        {"id92", Op(92, "bigsmart")},
        {"id93", Op(93, "bigsmart")},
        {"value94", Op(94, "u16")},
        {"spriteAngleC", Op(95, "u16")},
        {"byte96", Op(96, "u8")},
        {"notedLinked", Op(97, "u16")},
        {"notedTemplate", Op(98, "u16")},
        {"countVariants", Run(100, 10, "u16,u16")},
        {"scale", Run(110, 3, "u16")},
        {"ambient", Op(113, "i8")},
        {"value114", Op(114, "i8")},
        {"byte115", Op(115, "u8")},
        {"firstDiscardLinked", Op(121, "u16")},
        {"firstDiscardTemplate", Op(122, "u16")},
        {"offset1", Op(125, "i8,i8,i8")},
        {"offset2", Op(126, "i8,i8,i8")},
        {"extraIds", List(132, "u8", "u16")},
        {"byte134", Op(134, "u8")},
        {"secondDiscardLinked", Op(139, "u16")},
        {"secondDiscardTemplate", Op(140, "u16")},
        {"optionValuesA", Run(142, 5, "u16")},
        {"optionValuesB", Run(150, 5, "u16")},
        {"clear156", Op(156, "")},
        {"flag157", Op(157, "")},
        {"splitLinked", Op(161, "u16")},
        {"splitTemplate", Op(162, "u16")},
        {"splitCount", Op(163, "u16")},
        {"splitName", Op(164, "string")},
        {"stackMode2", Op(165, "")},
        {"flag167", Op(167, "")},
        {"clear168", Op(168, "")},
        {"params", Params()},
    };
}

// NPC opcode 102: a list whose null entries are clear bits; [id, index] pairs
// write the index plus one as a smart.
Entry Icons() {
    return {102, [](Bytes& out, const Json::Value& v, const std::string& key) {
                // Eight is the limit because the mask is a single byte with one bit per position.
                if (!v.isArray() || v.size() > 8) Fail(key + ": expected up to 8 entries");
                // The mask is built in a pass of its own because it is written ahead of the icons.
                // [[5, 0], null, [6, 2]] sets bits 0 and 2, giving 5, and then writes 5 with 1 and
                // 6 with 3.
                uint32_t mask = 0;
                for (Json::ArrayIndex i = 0; i < v.size(); ++i)
                    if (!v[i].isNull()) mask |= 1u << i;
                out.push_back(102);
                out.push_back(static_cast<uint8_t>(mask));
                // The pairs follow in the order of the set bits, which is all that ties a pair to
                // its position.
                for (const auto& e : v) {
                    if (e.isNull()) continue;
                    if (!e.isArray() || e.size() != 2) Fail(key + ": each icon is [id, index]");
                    PutOne(out, "bigsmart", e[0], key);
                    // An index of -1 is stored as 0, and the upper limit of 32766 keeps the sum
                    // within 32767.
                    PutOne(out, "smart", Json::Value(Num(e[1], key, -1, 32766) + 1), key);
                }
            }};
}

// Opcodes have a meaning only within one record kind: 44 and 45 match the item table, but 97 is
// scaleXZ here and notedLinked there. The number in a field name is not always its opcode either,
// as clear158 writes 159 and value39b writes 101.
Table NpcTable() {
    return {
        {"models", List(1, "u8", "bigsmart")},
        {"name", Op(2, "string")},
        {"value12", Op(12, "u8")},
        {"options", Run(30, 5, "string")},
        {"value39", Op(39, "i8")},
        {"recolours", Recolours(40)},
        {"retextures", Recolours(41)},
        {"palette", List(42, "u8", "u8")},
        {"recolourMask", Op(44, "u16")},
        {"retextureMask", Op(45, "u16")},
        {"headModels", List(60, "u8", "bigsmart")},
        {"clear93", Op(93, "")},
        {"value95", Op(95, "u16")},
        {"scaleXZ", Op(97, "u16")},
        {"scaleY", Op(98, "u16")},
        {"flag99", Op(99, "")},
        {"ambient", Op(100, "i8")},
        {"value39b", Op(101, "i8")},
        {"icons", Icons()},
        {"value103", Op(103, "u16")},
        {"variants", Variants(106, 118, "u16id", "smart", "u16id")},
        {"clear107", Op(107, "")},
        {"clear109", Op(109, "")},
        {"clear111", Op(111, "")},
        {"ignored113", Op(113, "u16,u16")},
        {"skipped114", Op(114, "u8,u8")},
        {"value119", Op(119, "u8")},
        {"partOffsets", List(121, "u8", "u8,i8,i8,i8")},
        {"overheadHeight", Op(123, "u16")},
        {"value125", Op(125, "i8")},
        {"value127", Op(127, "u16")},
        {"token128", Op(128, "u8")},
        {"ids134", Op(134, "u16id,u16id,u16id,u16id,u8")},
        {"value137", Op(137, "u16")},
        {"value138", Op(138, "bigsmart")},
        {"headMarker", Op(139, "bigsmart")},
        {"value140", Op(140, "u8")},
        {"flag141", Op(141, "")},
        {"value142", Op(142, "u16")},
        {"flag143", Op(143, "")},
        {"gatedOptions", Run(150, 5, "string")},
        {"tint", Op(155, "u8,u8,u8,u8")},
        {"set158", Op(158, "")},
        {"clear158", Op(159, "")},
        {"list160", List(160, "u8", "u16")},
        {"value163", Op(163, "u8")},
        {"values164", Op(164, "u16,u16")},
        {"value165", Op(165, "u8")},
        {"value168", Op(168, "u8")},
        {"clear169", Op(169, "")},
        {"values170", Run(170, 6, "u16")},
        {"clear178", Op(178, "")},
        {"box", Op(179, "ssmart,ssmart,ssmart,ssmart,ssmart,ssmart")},
        {"value180", Op(180, "u8")},
        {"values181", Op(181, "u16,u8")},
        {"flag182", Op(182, "")},
        {"params", Params()},
    };
}

// Scenery opcode 1: [{"shape", "models": [...]}, ...].
Entry Shapes() {
    // Writes a list of lists: the number of shapes, then for each one its shape byte, its model
    // count and its model ids. One shape 10 with models 100 and 101 gives opcode 1, count 1, 10, 2
    // and the two ids.
    return {1, [](Bytes& out, const Json::Value& v, const std::string& key) {
                if (!v.isArray() || v.size() > 255) Fail(key + ": expected a list of shapes");
                out.push_back(1);
                out.push_back(static_cast<uint8_t>(v.size()));
                for (const auto& s : v) {
                    // The model count is written as one byte, so a longer list is refused before
                    // anything of this shape is written.
                    if (!s.isObject() || !s["models"].isArray() || s["models"].size() > 255)
                        Fail(key + ": each shape is {\"shape\", \"models\": [...]}");
                    PutOne(out, "u8", s["shape"], key);
                    out.push_back(static_cast<uint8_t>(s["models"].size()));
                    for (const auto& m : s["models"]) PutOne(out, "bigsmart", m, key);
                }
            }};
}

// Scenery opcode 79: {"a", "b", "byte", "list"}.
Entry Extension79() {
    // The operands have a fixed order whatever the order in the JSON: a, b, the byte, the length
    // of the list and then its entries.
    return {79, [](Bytes& out, const Json::Value& v, const std::string& key) {
                if (!v.isObject() || !v["list"].isArray()) Fail(key + ": expected {\"a\", \"b\", \"byte\", \"list\"}");
                out.push_back(79);
                PutOne(out, "u16", v["a"], key);
                PutOne(out, "u16", v["b"], key);
                PutOne(out, "u8", v["byte"], key);
                out.push_back(static_cast<uint8_t>(v["list"].size()));
                for (const auto& e : v["list"]) PutOne(out, "u16", e, key);
            }};
}

// Runs cover opcodes 30 to 34, 65 to 67, 150 to 154, 164 to 166 and 190 to 195, and the fields
// next to them start right after, such as value167 and byte196. The params at 249 are written
// before the extensions from 250 up.
Table SceneryTable() {
    return {
        {"shapes", Shapes()},
        {"name", Op(2, "string")},
        {"value14", Op(14, "u8")},
        {"value15", Op(15, "u8")},
        {"blocked17", Op(17, "")},
        {"clear18", Op(18, "")},
        {"interactivity", Op(19, "u8")},
        {"mode1", Op(21, "")},
        {"flag22", Op(22, "")},
        {"model24", Op(24, "bigsmart")},
        // The same opcode read as what it names: the object's one animation.
        {"animation", Op(24, "bigsmart")},
        {"access27", Op(27, "")},
        {"value28", Op(28, "u8")},
        {"ambient", Op(29, "i8")},
        {"options", Run(30, 5, "string")},
        {"value39", Op(39, "i8")},
        {"recolours", Recolours(40)},
        {"retextures", Recolours(41)},
        {"palette", List(42, "u8", "u8")},
        {"recolourMask", Op(44, "u16")},
        {"retextureMask", Op(45, "u16")},
        {"flag62", Op(62, "")},
        {"scale", Run(65, 3, "u16")},
        {"value69", Op(69, "u8")},
        {"offsetX", Op(70, "i16")},
        {"offsetY", Op(71, "i16")},
        {"offsetZ", Op(72, "i16")},
        {"flag73", Op(73, "")},
        {"flag74", Op(74, "")},
        {"value75", Op(75, "u8")},
        {"variants", Variants(77, 92, "bigsmart", "smart", "bigsmart")},
        {"extension78", Op(78, "u16,u8")},
        {"extension79", Extension79()},
        {"mode2", Op(81, "u8")},
        {"flag82", Op(82, "")},
        {"clear88", Op(88, "")},
        {"clear89", Op(89, "")},
        {"gated", Op(91, "")},
        {"mode3", Op(93, "u16")},
        {"mode4", Op(94, "")},
        {"mode5", Op(95, "i16")},
        {"flag97", Op(97, "")},
        {"flag98", Op(98, "")},
        {"byte101", Op(101, "u8")},
        {"value102", Op(102, "u16")},
        {"extension104", Op(104, "u8")},
        {"flag105", Op(105, "")},
        {"weightedModels", List(106, "u8", "bigsmart,u8")},
        {"value107", Op(107, "u16")},
        {"gatedOptions", Run(150, 5, "string")},
        {"list160", List(160, "u8", "u16")},
        {"mode3Long", Op(162, "u32")},
        {"tint", Op(163, "u8,u8,u8,u8")},
        {"triple164", Run(164, 3, "i16")},
        {"value167", Op(167, "u16")},
        {"ignored170", Op(170, "ssmart")},
        {"ignored171", Op(171, "ssmart")},
        {"extension173", Op(173, "u16,u16")},
        {"extension178", Op(178, "u8")},
        {"extension179", Op(179, "")},
        {"value186", Op(186, "u8")},
        {"flag188", Op(188, "")},
        {"flag189", Op(189, "")},
        {"values190", Run(190, 6, "u16")},
        {"byte196", Op(196, "u8")},
        {"byte197", Op(197, "u8")},
        {"flag198", Op(198, "")},
        {"clear199", Op(199, "")},
        {"flag200", Op(200, "")},
        {"box", Op(201, "ssmart,ssmart,ssmart,ssmart,ssmart,ssmart")},
        {"params", Params()},
        {"extension250", Op(250, "u8")},
        {"extension251", Op(251, "u8")},
        {"extension252", Op(252, "u16,u16,u16")},
        {"extension253", Op(253, "u8")},
        {"extension254", Op(254, "u8")},
        {"extension255", Op(255, "u16,u16,u16")},
    };
}

// Map element opcode 15: {"points": [[x, y] in tiles], "fill": ARGB,
// "colours": [ARGB], "values": [one signed byte per point]}.
Entry Polygon() {
    // The parts are written as points, fill, colours and values. Points and colours carry their
    // own count byte, but the values do not, since there is one for each point.
    return {15, [](Bytes& out, const Json::Value& v, const std::string& key) {
                if (!v.isObject() || !v["points"].isArray() || v["points"].size() > 255)
                    Fail(key + ": expected {\"points\", \"fill\", \"colours\", \"values\"}");
                // A missing "values" reads as null, which is allowed and stands for zeros.
                const Json::Value& values = v["values"];
                if (!values.isNull() && (!values.isArray() || values.size() != v["points"].size()))
                    Fail(key + ": values needs one entry per point");
                out.push_back(15);
                out.push_back(static_cast<uint8_t>(v["points"].size()));
                for (const auto& p : v["points"]) PutLayout(out, "i16,i16", p, key);
                // Without a "fill" the colour 0 is written, because the operand has a fixed place
                // and cannot be left out.
                PutOne(out, "u32", v.get("fill", 0), key);
                // A missing "colours" becomes an empty list, which writes a count of 0 and no
                // colours.
                const Json::Value colours = v.get("colours", Json::Value(Json::arrayValue));
                out.push_back(static_cast<uint8_t>(colours.size()));
                for (const auto& c : colours) PutOne(out, "u32", c, key);
                // Runs over the points rather than the values, so that three points without values
                // still write three zero bytes.
                for (Json::ArrayIndex i = 0; i < v["points"].size(); ++i)
                    PutOne(out, "i8", values.isNull() ? Json::Value(0) : values[i], key);
            }};
}

// The options run takes opcodes 10 to 14, just below the polygon at 15. The variants here have a
// u8 count and 16-bit ids, unlike those of scenery, which use a smart count and big smart ids.
// Each condition is given as a list of four: two ids that may be -1, then two i32 values.
Table MapElementTable() {
    return {
        {"spriteId", Op(1, "bigsmart")},
        {"secondSpriteId", Op(2, "bigsmart")},
        {"name", Op(3, "string")},
        {"colourA", Op(4, "u24")},
        {"colourB", Op(5, "u24")},
        {"value6", Op(6, "u8")},
        {"bits7", Op(7, "u8")},
        {"value8", Op(8, "u8")},
        {"condition1", Op(9, "u16id,u16id,i32,i32")},
        {"options", Run(10, 5, "string")},
        {"polygon", Polygon()},
        {"clear16", Op(16, "")},
        {"textB", Op(17, "string")},
        {"id18", Op(18, "bigsmart")},
        {"value19", Op(19, "u16")},
        {"condition2", Op(20, "u16id,u16id,i32,i32")},
        {"colourD", Op(21, "u32")},
        {"colourC", Op(22, "u32")},
        {"polygonBytes", Op(23, "u8,u8,u8")},
        {"position", Op(24, "i16,i16")},
        {"id25", Op(25, "bigsmart")},
        {"variants", Variants(26, 27, "u16id", "u8", "u16id")},
        {"value28", Op(28, "u8")},
        {"value29", Op(29, "u8")},
        {"value30", Op(30, "u8")},
        {"params", Params()},
    };
}

// Of these fields only refId accepts -1 for none, through its u16id operand.
Table Type1Table() {
    return {
        {"legacy", Op(1, "u24")},
        {"refId", Op(2, "u16id")},
        {"scale", Op(3, "u16")},
        {"clearPrimary", Op(4, "")},
    };
}

const Table& TableOf(const std::string& key) {
    // Built together on the first call and kept until the program ends, so the returned reference
    // stays valid and the tables are not rebuilt for each record.
    static const Table item = ItemTable(), npc = NpcTable(), scenery = SceneryTable(),
                       mapElement = MapElementTable(), type1 = Type1Table();
    if (key == "item") return item;
    if (key == "npc") return npc;
    if (key == "scenery") return scenery;
    if (key == "mapElement") return mapElement;
    if (key == "type1") return type1;
    // Fail does not return, so no return statement is needed after it.
    Fail("no record kind \"" + key + "\"");
}

}  // namespace

// Checks the key list, not the tables. A new record kind needs a place in that list as well as a
// branch in TableOf.
bool IsDefinitionRecordKey(const std::string& key) {
    return std::find(std::begin(kDefinitionRecordKeys), std::end(kDefinitionRecordKeys), key) !=
           std::end(kDefinitionRecordKeys);
}

void WriteDefinitionRecordSeeds(const std::vector<kx9peer::SourceArchive>& archives, const std::string& out) {
    namespace fs = std::filesystem;
    struct Target {
        uint32_t archive;
        int32_t group;  // -1: every group
        const char* name;
    };
    // Map element records are limited to group 36 of archive 2, while the other three targets take
    // every group of their archive.
    const Target targets[] = {{19, -1, "item_records"}, {18, -1, "npc_records"}, {16, -1, "scenery_records"},
                              {2, 36, "map_element_records"}};
    for (const Target& t : targets) {
        const fs::path dir = fs::path(out) / t.name;
        // The folder is made before the archives are searched, so a target without records still
        // gets an empty one.
        fs::create_directories(dir);
        for (const auto& archive : archives) {
            if (archive.id != t.archive) continue;
            for (const auto& group : archive.groups) {
                // The sign is tested first, so the cast is only reached for a real group id.
                if (t.group >= 0 && group.id != static_cast<uint32_t>(t.group)) continue;
                for (const auto& [file, bytes] : group.files) {
                    // Variable value 1 picks the first real variant of most records.
                    Bytes seed{1};
                    // The record's bytes follow that leading byte unchanged.
                    seed.insert(seed.end(), bytes.begin(), bytes.end());
                    // File 17 of group 3 becomes "3_17"; both numbers are needed, as file ids
                    // repeat between groups. An existing file of that name is replaced, and other
                    // files in the folder are left alone.
                    const fs::path path = dir / (std::to_string(group.id) + "_" + std::to_string(file));
                    std::ofstream o(path, std::ios::binary | std::ios::trunc);
                    o.write(reinterpret_cast<const char*>(seed.data()), static_cast<std::streamsize>(seed.size()));
                    // A file that could not be opened also leaves the stream in a failed state, so
                    // this one test covers opening and writing.
                    if (!o) Fail("cannot write " + path.string());
                }
            }
        }
    }
}

// For {"cost": 5, "name": "x"} of an item, the result is opcode 2 with the text, opcode 12 with
// the cost and a closing 0. An empty object gives just the 0.
Bytes EncodeDefinitionRecord(const std::string& key, const Json::Value& record) {
    const Table& table = TableOf(key);
    if (!record.isObject()) Fail(key + ": expected an object of named fields");
    std::vector<std::pair<int, std::string>> order;
    for (const auto& name : record.getMemberNames()) {
        auto it = table.find(name);
        // An unknown name is an error rather than being skipped, so a misspelt field cannot
        // silently vanish from the record.
        if (it == table.end()) Fail(key + ": unknown field \"" + name + "\"");
        order.emplace_back(it->second.order, name);
    }
    // Opcode order, so that a field sized by an earlier one (NPC part
    // offsets after the models) follows it.
    std::sort(order.begin(), order.end());
    Bytes out;
    // The key passed down is the kind and the field, such as "item.cost", which is how the error
    // messages name the place.
    for (const auto& [op, name] : order) table.at(name).write(out, record[name], key + "." + name);
    // Marks the end of the record. No table uses 0 as an opcode, so a reader cannot take it for a
    // field.
    out.push_back(0);
    return out;
}

}  // namespace kel::gamedata
