// Interface component records, written field by field in file order.
#include "gamedata/interface_encoder.h"

#include <algorithm>
#include <map>

namespace kel::gamedata {

namespace {

// Turns one JSON interface component into its binary record, appending big-endian fields to a
// single buffer in file order. The small writers at the top store numbers and text, Block writes
// the part that depends on the component type, and Hook writes one script call.
// EncodeInterfaceComponent calls them in sequence, and the version decides which fields exist, -1
// being the oldest layout. Fields carry no names, so a write that is added, dropped or moved
// shifts everything after it.
void U8(Bytes& out, int64_t v) { out.push_back(static_cast<uint8_t>(v)); }
// Keeps the low 16 bits, as U8 cuts each part to a byte, so -1 is stored as 0xFFFF.
void U16(Bytes& out, int64_t v) {
    U8(out, v >> 8);
    U8(out, v);
}
void U24(Bytes& out, int64_t v) {
    U8(out, v >> 16);
    U16(out, v);
}
void U32(Bytes& out, int64_t v) {
    U16(out, v >> 16);
    U16(out, v);
}

// Two bytes up to 32766 (-1 as 0x7fff), else four with the top bit set.
void BigSmart(Bytes& out, int64_t v) {
    // The two-byte value 0x7fff is taken by -1, so 32767 itself needs the long form: 32766 is 7F
    // FE, while 32767 is 80 00 7F FF.
    if (v == -1) return U16(out, 0x7fff);
    if (v >= 0 && v < 0x7fff) return U16(out, v);
    U32(out, v | 0x80000000LL);
}

// UTF-8 source text as the client's 8-bit code page and a 0 byte; only the
// Latin-1 range is written, which every default text keeps to.
void Text(Bytes& out, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t c = static_cast<uint8_t>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            // Joins the two bytes of a UTF-8 pair and steps over the second: C3 A9 gives 3 << 6 |
            // 0x29 = 0xE9. The pair C4 80 gives 0x100, which no longer fits a byte and throws.
            const uint32_t point = (c & 0x1F) << 6 | (static_cast<uint8_t>(text[++i]) & 0x3F);
            if (point > 0xFF) throw SourceError("interface text: \"" + text + "\" leaves the Latin-1 range");
            out.push_back(static_cast<uint8_t>(point));
        } else {
            throw SourceError("interface text: \"" + text + "\" leaves the Latin-1 range");
        }
    }
    out.push_back(0);
}

// A missing key gives the fallback, but a key that is present with a null or a string throws.
// Booleans count as 0 and 1, so flags can be written either way in the source.
int64_t Int(const Json::Value& v, const char* key, int64_t fallback = 0) {
    if (!v.isMember(key)) return fallback;
    if (!v[key].isIntegral() && !v[key].isBool()) throw SourceError(std::string("interface: ") + key + " is not a number");
    return v[key].isBool() ? v[key].asBool() : v[key].asInt64();
}

// Accepts a name or the number itself. Numbers are not checked here; one that has no block is
// refused later by Block.
int32_t TypeNumber(const Json::Value& type) {
    static const std::map<std::string, int32_t> names = {{"container", 0}, {"rectangle", 3}, {"text", 4},
                                                         {"graphic", 5},   {"model", 6},     {"line", 9}};
    if (type.isIntegral()) return type.asInt();
    auto it = names.find(type.asString());
    if (it == names.end()) throw SourceError("interface: unknown type \"" + type.asString() + "\"");
    return it->second;
}

// The block a (type, content type) pair is read with: special content types
// take their own block only with the type they need.
int32_t BlockType(int32_t type, int64_t content) {
    // Content 1405 gives every type but 0 the text block: type 5 with it is written with block 4,
    // while the type byte of the record stays 5.
    if (content == 1405) return type == 0 ? 0 : 4;
    return type;
}

// Missing keys fall back to defaults, so an empty block object is valid for each type handled
// here. The version adds fields to types 4 and 5, and the two size modes matter only to type 6.
void Block(Bytes& out, int32_t blockType, int32_t version, const Json::Value& b, int64_t widthMode, int64_t heightMode) {
    switch (blockType) {
        case 0:
            U16(out, Int(b, "scrollWidth"));
            U16(out, Int(b, "scrollHeight"));
            break;
        case 3:
            U32(out, Int(b, "colour"));
            U8(out, Int(b, "filled"));
            U8(out, Int(b, "transparency"));
            break;
        case 9:
            U8(out, Int(b, "width", 1));
            U32(out, Int(b, "colour"));
            U8(out, Int(b, "mirrored"));
            break;
        case 4:
            BigSmart(out, Int(b, "font", -1));
            if (version >= 2) U8(out, Int(b, "flag", 1));
            Text(out, b.get("text", "").asString());
            U8(out, Int(b, "lineHeight"));
            U8(out, b.isMember("align") ? b["align"][0].asInt() : 0);
            U8(out, b.isMember("align") ? b["align"][1].asInt() : 0);
            U8(out, Int(b, "shadow"));
            U32(out, Int(b, "colour"));
            U8(out, Int(b, "transparency"));
            if (version >= 0) U8(out, Int(b, "maxLines"));
            break;
        case 5:
            U32(out, Int(b, "sprite", -1));
            U16(out, Int(b, "angle"));
            // Two flags share the byte: tiled is bit 0 and variant bit 1, so both together give 3.
            U8(out, Int(b, "tiled") | Int(b, "variant") << 1);
            U8(out, Int(b, "transparency"));
            U8(out, Int(b, "variantLevel"));
            U32(out, Int(b, "variantWord"));
            U8(out, Int(b, "vertical", 1));
            U8(out, Int(b, "horizontal", 1));
            U32(out, Int(b, "colour"));
            if (version > 2) U8(out, Int(b, "extra"));
            break;
        case 6: {
            BigSmart(out, Int(b, "model", -1));
            const Json::Value& view = b["view"];
            const bool two = view.isMember("two"), three = view.isMember("three");
            // Bits 0 and 1 tell which list of numbers follows, bit 2 is projection and bit 3
            // depthTest: a "three" view with depthTest 1 gives 2 | 8 = 10. The list itself is
            // written without a count.
            U8(out, (two ? 1 : 0) | (three ? 2 : 0) | Int(b, "projection") << 2 | Int(b, "depthTest") << 3);
            if (two)
                for (const auto& v : view["two"]) U16(out, v.asInt());
            else if (three)
                for (const auto& v : view["three"]) U16(out, v.asInt());
            BigSmart(out, Int(b, "animation", -1));
            // These two words exist only for a nonzero size mode, so they depend on the modes
            // written earlier in the record.
            if (widthMode != 0) U16(out, Int(b, "widthReference"));
            if (heightMode != 0) U16(out, Int(b, "heightReference"));
            break;
        }
        default:
            throw SourceError("interface: type " + std::to_string(blockType) + " has no block");
    }
}

void Hook(Bytes& out, const Json::Value& hook) {
    // An absent hook still takes its 0 byte, which keeps the later hooks in their places.
    if (hook.isNull()) return U8(out, 0);
    if (!hook.isArray() || hook.empty()) throw SourceError("interface: a hook is [script id, arguments...]");
    // The count includes the script id, and each entry is a kind byte and its value. [900, 5, "a"]
    // is written as 3, then 0 and 900 in four bytes, then 0 and 5 in four bytes, then 1, the
    // letter and a 0 byte. An object argument is its kind byte alone.
    U8(out, hook.size());
    U8(out, 0);
    U32(out, hook[0].asInt64());
    for (Json::ArrayIndex i = 1; i < hook.size(); ++i) {
        const Json::Value& a = hook[i];
        if (a.isIntegral()) {
            U8(out, 0);
            U32(out, a.asInt64());
        } else if (a.isString()) {
            U8(out, 1);
            Text(out, a.asString());
        } else {
            U8(out, Int(a, "kind", 2));
        }
    }
}

}  // namespace

Bytes EncodeInterfaceComponent(const Json::Value& c) {
    Bytes out;
    const int32_t version = static_cast<int32_t>(Int(c, "version", 0));
    const int32_t type = TypeNumber(c.get("type", "container"));
    const int64_t content = Int(c, "content");
    U8(out, version == -1 ? 255 : version);
    // The top bit announces that a name follows, so a named text component starts with 0x84.
    U8(out, type | (c.isMember("name") ? 0x80 : 0));
    if (c.isMember("name")) Text(out, c["name"].asString());
    U16(out, content);
    U16(out, Int(c, "x"));
    U16(out, Int(c, "y"));
    U16(out, Int(c, "width"));
    U16(out, Int(c, "height"));
    const Json::Value& modes = c["modes"];
    int64_t m[4] = {0, 0, 0, 0};
    // Modes that are not given stay 0. The first two belong to width and height and go on to
    // Block.
    for (Json::ArrayIndex i = 0; i < 4 && i < modes.size(); ++i) m[i] = modes[i].asInt();
    for (int64_t mode : m) U8(out, mode);
    // The aspect pair is present only for a size mode of 4, so it is demanded then instead of
    // being filled with a default.
    if (m[0] == 4 || m[1] == 4) {
        if (!c.isMember("aspect")) throw SourceError("interface: a size mode of 4 needs an aspect");
        U16(out, c["aspect"][0].asInt());
        U16(out, c["aspect"][1].asInt());
    }
    U16(out, Int(c, "parent", -1));
    // The opaque flag is bit 1 here, except in version -1, where it is a byte of its own after the
    // block and only for containers.
    U8(out, Int(c, "hidden") | (version != -1 ? Int(c, "opaque") << 1 : 0));
    Json::Value block = c.get("block", Json::Value(Json::objectValue));
    const int32_t blockType = BlockType(type, content);
    Block(out, blockType, version, block, m[0], m[1]);
    if (blockType == 0 && version == -1) U8(out, Int(c, "opaque"));

    const int64_t events = Int(c, "events");
    U24(out, events);
    for (const auto& key : c["keys"]) {
        const int64_t repeat = Int(key, "repeat", -1);
        // The interval has 12 bits, with 0xfff standing for no repeat. Its top four share a byte
        // with the slot: slot 2 and repeat 300, which is 0x12C, give 0x21 and 0x2C.
        const int64_t interval = repeat == -1 ? 0xfff : repeat;
        U8(out, Int(key, "slot") << 4 | (interval >> 8 & 0x0F));
        U8(out, interval);
        U8(out, Int(key, "key"));
        U8(out, Int(key, "modifiers"));
    }
    // The keys are written without a count; this 0 closes the list, also when it is empty.
    U8(out, 0);
    Text(out, c.get("opBase", "").asString());
    const Json::Value& ops = c["ops"];
    const Json::Value& cursors = c["opCursors"];
    // The low half holds the number of ops and the high half the number of cursors, so three ops
    // and one cursor give 0x13. Cursors past the second are dropped, here and in the loop below
    // alike.
    U8(out, ops.size() | std::min<Json::ArrayIndex>(cursors.size(), 2) << 4);
    for (const auto& op : ops) Text(out, op.asString());
    for (Json::ArrayIndex i = 0; i < cursors.size() && i < 2; ++i) {
        U8(out, cursors[i][0].asInt());
        U16(out, cursors[i][1].asInt());
    }
    Text(out, c.get("button", "").asString());
    const Json::Value& drag = c["drag"];
    for (Json::ArrayIndex i = 0; i < 3; ++i) U8(out, i < drag.size() ? drag[i].asInt() : 0);
    Text(out, c.get("targetVerb", "").asString());
    // Bits 11 to 17 of the events decide whether the three target words exist: events of 2048
    // write them, 1024 does not.
    if (events & 0x3F800) {
        const Json::Value& t = c["target"];
        U16(out, Int(t, "parameter", -1));
        U16(out, Int(t, "code", -1));
        U16(out, Int(t, "cursor", -1));
    }
    if (version != -1) {
        U16(out, Int(c, "hoverCursor", -1));
        U8(out, c["intParams"].size());
        for (const auto& p : c["intParams"]) {
            U24(out, p[0].asInt());
            U32(out, p[1].asInt64());
        }
        U8(out, c["stringParams"].size());
        for (const auto& p : c["stringParams"]) {
            U24(out, p[0].asInt());
            // A null value is the marker 1 with no text after it, which keeps it apart from an
            // empty string, written as 0 and a lone 0 byte.
            if (p[1].isNull()) {
                U8(out, 1);
            } else {
                U8(out, 0);
                Text(out, p[1].asString());
            }
        }
    }
    const Json::Value& hooks = c["hooks"];
    // The hook numbers are not stored, so position alone tells a reader which hook it has. The
    // order is that of the file and must not be sorted.
    for (int kind : {36, 4, 6, 16, 15, 18, 19, 20, 37, 38, 39, 5, 0, 1, 2, 3, 7, 8, 9, 21, 22}) {
        if (kind == 39 && version == -1) {
            // Version -1 has 20 places instead of 21. A hook 39 given for it is refused, not
            // silently lost.
            if (hooks.isMember("39")) throw SourceError("interface: the oldest layout has no hook 39");
            continue;
        }
        Hook(out, hooks.get(std::to_string(kind), Json::Value()));
    }
    const Json::Value& watch = c["watch"];
    // Five lists are always written, a missing one as a count of 0.
    for (Json::ArrayIndex i = 0; i < 5; ++i) {
        const Json::Value list = i < watch.size() ? watch[i] : Json::Value(Json::arrayValue);
        U8(out, list.size());
        for (const auto& id : list) U32(out, id.asInt64());
    }
    return out;
}

}  // namespace kel::gamedata
