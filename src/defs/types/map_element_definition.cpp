// The map element decoder, its polygon and the two variable operations.
#include "defs/types/map_element_definition.h"

#include "core/memory/shared_block.h"
#include "defs/registry/lists/definition_type_list.h"

namespace kel {
namespace {

// The top byte moves to the bottom: 0x11223344 becomes 0x22334411.
uint32_t RotateLeft8(uint32_t v) {
    return v << 8 | v >> 24;
}

// Separate statements fix the order of the reads, which the operands of one expression would not
// have. Bytes 1, 2, 3 give 0x010203FF.
uint32_t ReadRgba(ByteBuffer& in) {
    const uint32_t r = in.ReadU8();
    const uint32_t g = in.ReadU8();
    const uint32_t b = in.ReadU8();
    return r << 24 | g << 16 | b << 8 | 0xFF;
}

MapCondition ReadCondition(ByteBuffer& in) {
    MapCondition c;
    c.varpbit = ReadU16Id(in);
    c.varp = ReadU16Id(in);
    c.min = static_cast<int32_t>(in.ReadU32());
    c.max = static_cast<int32_t>(in.ReadU32());
    return c;
}

int64_t Cross(const MapPolygon::Point& p, const MapPolygon::Point& a, const MapPolygon::Point& b) {
    return (int64_t{p.y} - b.y) * (int64_t{a.x} - b.x) - (int64_t{a.y} - b.y) * (int64_t{p.x} - b.x);
}

// The sign tells on which side of the line through p and a the point k lies; zero is on the line.
int64_t Side(const MapPolygon::Point& k, const MapPolygon::Point& p, const MapPolygon::Point& a) {
    return (int64_t{k.x} - p.x) * (int64_t{a.y} - p.y) - (int64_t{k.y} - p.y) * (int64_t{a.x} - p.x);
}

// Reads the value of a condition's variables: varp first when `varpFirst`.
bool ConditionValue(const VariantVariables& store, int32_t varp, int32_t varpbit, bool varpFirst, int32_t& out) {
    // The first id that is not -1 decides alone: when the store cannot give its value, the other
    // id is not tried. With both ids -1, `out` is left untouched.
    if (varpFirst) {
        if (varp != -1) return store.VarpValue(varp, out);
        if (varpbit != -1) return store.VarpBitValue(varpbit, out);
    } else {
        if (varpbit != -1) return store.VarpBitValue(varpbit, out);
        if (varp != -1) return store.VarpValue(varp, out);
    }
    return false;
}

}  // namespace

// Clips one corner at a time until two points remain. The square (0,0), (1,0), (1,1), (0,1) gives
// 3,0,1 and then 3,1,2. The indices refer to `points` as passed in, so the list stored beside the
// result must be the same one.
std::vector<int32_t> TriangulateMapPolygon(const std::vector<MapPolygon::Point>& points) {
    std::vector<int32_t> triangles;
    const size_t n = points.size();
    if (n < 3) return triangles;
    int32_t neg = 0, pos = 0;
    for (size_t i = 0; i < n; ++i) {
        const int64_t c = Cross(points[i], points[(i + n - 1) % n], points[(i + 1) % n]);
        (c < 0 ? neg : pos)++;
    }
    // The more frequent corner sign is taken as the winding; straight corners count as positive,
    // and so does a tie.
    const bool negative = pos < neg;
    std::vector<int32_t> work(n);
    for (size_t i = 0; i < n; ++i) work[i] = static_cast<int32_t>(i);
    while (work.size() > 2) {
        bool clipped = false;
        const size_t m = work.size();
        for (size_t i = 0; i < m && !clipped; ++i) {
            const int32_t ai = work[(i + m - 1) % m], pi = work[i], bi = work[(i + 1) % m];
            const auto& a = points[ai];
            const auto& p = points[pi];
            const auto& b = points[bi];
            const int64_t c = Cross(p, a, b);
            // A corner that is straight or turns against the winding cannot be clipped.
            if (negative ? c >= 0 : c <= 0) continue;
            // No other remaining point may lie in the triangle. Three equal signs mean inside,
            // whichever way the triangle winds.
            bool inside = false;
            for (size_t k = 0; k < m && !inside; ++k) {
                const int32_t ki = work[k];
                if (ki == ai || ki == pi || ki == bi) continue;
                const auto& q = points[ki];
                const bool s1 = Side(q, p, a) < 0;
                const bool s2 = Side(q, a, b) < 0;
                const bool s3 = Side(q, b, p) < 0;
                inside = s1 == s2 && s2 == s3;
            }
            if (inside) continue;
            // The order is swapped for a negative winding, so the triangles of either winding come
            // out with a positive Cross.
            if (negative)
                triangles.insert(triangles.end(), {bi, pi, ai});
            else
                triangles.insert(triangles.end(), {ai, pi, bi});
            work.erase(work.begin() + static_cast<std::ptrdiff_t>(i));
            clipped = true;
        }
        // Without a corner to clip the next pass would find the same, so the loop ends with the
        // triangles so far. Points all in one line end here with none.
        if (!clipped) break;
    }
    return triangles;
}

// Opcodes 15 and 23 both fill the polygon, in either order, so whichever comes first creates it
// and the other adds to it.
MapPolygon& MapElementDefinition::Polygon() {
    if (!polygon) {
        // Constructed in every slot, so a reused slot starts from the defaults.
        polygon = MakePooledShared<SharedObjectPool<MapPolygon, kMapPolygonPool>>();
        if (!polygon) KEL_THROW("no memory for the polygon of map element %d", id);
    }
    return *polygon;
}

// Each case must consume exactly its own bytes, or every later read is shifted. An unknown opcode
// consumes nothing and still answers ready.
LoadStatus MapElementDefinition::DecodeOpcode(ByteBuffer& in, uint8_t op) {
    switch (op) {
        case 1: spriteId = in.ReadBigSmart(); break;
        case 2: secondSpriteId = in.ReadBigSmart(); break;
        case 3: ReadRecordText(in, name); break;
        case 4: colourA = ReadRgba(in); break;
        case 5: colourB = ReadRgba(in); break;
        case 6: value6 = in.ReadU8(); break;
        case 7: {
            const uint8_t bits = in.ReadU8();
            // The two bits work in opposite senses: a clear bit 0 clears flag7a, a set bit 1 sets
            // flag7b. A value of 1 therefore leaves both defaults.
            if ((bits & 1) == 0) flag7a = 0;
            if (bits & 2) flag7b = 1;
            break;
        }
        case 8: flag8 = in.ReadU8() == 1 ? 1 : 0; break;
        case 9: {
            const MapCondition c = ReadCondition(in);
            condition1 = c;
            break;
        }
        case 10: case 11: case 12: case 13: case 14: {
            std::string text = ReadRecordText(in);
            // The list is either empty or five long, so opcode 12 alone fills index 2 and leaves
            // the other four blank.
            if (options.empty()) options.assign(5, std::string());
            options[op - 10] = std::move(text);
            break;
        }
        case 15: {
            const uint32_t n = in.ReadU8();
            // Four bytes per point, then four of fill colour and one colour count: 4 points need
            // 21 bytes.
            RequireRecordBytes(in, uint64_t{n} * 4 + 5, "map element polygon");
            std::vector<MapPolygon::Point> points(n);
            for (auto& p : points) {
                p.x = ReadI16(in) * 512;
                p.y = ReadI16(in) * 512;
            }
            const uint32_t fill = RotateLeft8(in.ReadU32());
            const uint32_t m = in.ReadU8();
            RequireRecordBytes(in, uint64_t{m} * 4 + n, "map element polygon colours");
            std::vector<uint32_t> colours(m);
            for (auto& c : colours) c = RotateLeft8(in.ReadU32());
            std::vector<int32_t> values(n);
            for (auto& v : values) v = ReadI8(in);
            // A last point that repeats the first is dropped, as the triangulation closes the
            // outline itself. `values` keeps its n entries, so it can be one longer than `points`.
            if (points.size() > 1 && points.back() == points.front()) points.pop_back();
            MapPolygon& poly = Polygon();
            // This must run before `points` is moved away, and after the closing point is gone, so
            // that the indices match the stored list.
            poly.triangles = TriangulateMapPolygon(points);
            poly.points = std::move(points);
            poly.fillColour = fill;
            poly.colours = std::move(colours);
            poly.pointValues = std::move(values);
            break;
        }
        case 16: flag16 = 0; break;
        case 17: ReadRecordText(in, textB); break;
        case 18: id18 = in.ReadBigSmart(); break;
        case 19: value19 = in.ReadU16(); break;
        case 20: condition2 = ReadCondition(in); break;
        case 21: colourD = RotateLeft8(in.ReadU32()); break;
        case 22: colourC = RotateLeft8(in.ReadU32()); break;
        case 23: {
            int32_t b[3];
            for (int32_t& v : b) v = in.ReadU8();
            MapPolygon& poly = Polygon();
            for (int k = 0; k < 3; ++k) poly.bytes23[k] = b[k];
            break;
        }
        case 24:
            position[0] = ReadI16(in) * 512;
            position[1] = ReadI16(in) * 512;
            break;
        case 25: id25 = in.ReadBigSmart(); break;
        case 26: case 27: {
            const int32_t varpbit = ReadU16Id(in);
            const int32_t varp = ReadU16Id(in);
            const int32_t fallback = op == 27 ? ReadU16Id(in) : -1;
            const uint32_t n = in.ReadU8();
            RequireRecordBytes(in, (uint64_t{n} + 1) * 2, "map element variants");
            // Only the ids are replaced; the min and max from opcode 9 stay if it came earlier. An
            // opcode 9 that comes later overwrites all four.
            condition1.varpbit = varpbit;
            condition1.varp = varp;
            // The count is one less than the choices, and the fallback goes last: n = 2 gives
            // choices at 0 to 2 and the fallback at 3. IsVisible and ResolveVariant rely on this
            // layout.
            variants.assign(n + 2, -1);
            for (uint32_t i = 0; i <= n; ++i) variants[i] = ReadU16Id(in);
            variants[n + 1] = fallback;
            break;
        }
        case 28: value28 = in.ReadU8(); break;
        case 29: value29 = in.ReadU8(); break;
        case 30: value30 = in.ReadU8(); break;
        case 249: ParamMap::ReadList(*this, in); break;
        default: break;
    }
    return LoadStatus::kReady;
}

// Runs on the final points, which are multiples of 512, so the division is exact. A polygon
// without points keeps its minimum above its maximum.
void MapElementDefinition::FinishDecode() {
    if (!polygon) return;
    for (const auto& p : polygon->points) {
        const int32_t x = p.x / 512, y = p.y / 512;
        polygon->minX = std::min(polygon->minX, x);
        polygon->minY = std::min(polygon->minY, y);
        polygon->maxX = std::max(polygon->maxX, x);
        polygon->maxY = std::max(polygon->maxY, y);
    }
}

// Hidden is a ready answer with `visible` false, which is why it is cleared first; failed means
// the question could not be decided.
LoadStatus MapElementDefinition::IsVisible(bool& visible, const VariantVariables* store) const {
    visible = false;
    const MapCondition& c1 = condition1;
    if (store == nullptr) {
        if (c1.varp != -1 || c1.varpbit != -1) return LoadStatus::kFailed;
        visible = true;
        return LoadStatus::kReady;
    }
    int32_t v = 0;
    // Without a variable in the first condition the element shows, and the second condition is not
    // consulted.
    if (c1.varp == -1 && c1.varpbit == -1) {
        visible = true;
        return LoadStatus::kReady;
    }
    if (!ConditionValue(*store, c1.varp, c1.varpbit, true, v)) v = 0;
    if (!variants.empty()) {
        const auto c = static_cast<int32_t>(variants.size());
        // With three choices and a fallback, c is 4: v = 1 looks at entry 1 alone, while v = 3 or
        // -5 goes to the fallback, where the range counts only if both its ends are set.
        if (v < 0 || v >= c - 1) {
            if (variants.back() == -1) return LoadStatus::kReady;
            if (c1.min != -1 && c1.max != -1 && (v < c1.min || v > c1.max)) return LoadStatus::kReady;
        } else if (variants[v] == -1) {
            return LoadStatus::kReady;
        }
    } else if (v < c1.min || v > c1.max) {
        return LoadStatus::kReady;
    }
    const MapCondition& c2 = condition2;
    int32_t w = 0;
    if (c2.varp == -1 && c2.varpbit == -1) {
        visible = true;
    } else {
        if (!ConditionValue(*store, c2.varp, c2.varpbit, true, w)) w = 0;
        visible = c2.min <= w && w <= c2.max;
    }
    return LoadStatus::kReady;
}

// An empty `out` means there is nothing to draw. An entry of -1 picked by the value gives that at
// once, without trying the fallback.
void MapElementDefinition::ResolveVariant(SharedRef<Definition>& out, const VariantVariables* store) const {
    if (variants.empty()) {
        out = SharedSelf();
        return;
    }
    const auto c = static_cast<int32_t>(variants.size());
    int32_t v = 0;
    const bool has = store != nullptr && ConditionValue(*store, condition1.varp, condition1.varpbit, false, v);
    int32_t chosen;
    if (has && v >= 0 && v < c - 1) {
        chosen = variants[v];
        if (chosen == -1) {
            out.Reset();
            return;
        }
    } else {
        chosen = variants.back();
        // When the fallback is -1, the last usable choice stands in: {10, 20, -1, -1} with v = 7
        // gives 20.
        for (int32_t i = c - 2; i >= 0 && chosen == -1; --i) chosen = variants[i];
        if (chosen == -1) {
            out.Reset();
            return;
        }
    }
    auto* list = dynamic_cast<DefinitionTypeList*>(owner);
    const SharedRef<Definition>* found = list ? list->Get(chosen, nullptr) : nullptr;
    if (found)
        out = *found;
    else
        out.Reset();
}

// A record that picks itself or has no variants ends the chain, but a loop through several records
// is stopped only by the step limit, which empties `out`. True also covers a step that gave no map
// element, so `out` still needs checking.
bool MapElementDefinition::ResolveVariantChain(SharedRef<Definition>& out, const VariantVariables* store) const {
    const MapElementDefinition* at = this;
    for (int32_t step = 0; step < kMaxVariantChain; ++step) {
        at->ResolveVariant(out, store);
        const MapElementDefinition* next = DefinitionAs<MapElementDefinition>(out);
        if (next == nullptr || next == at || next->variants.empty()) return true;
        at = next;
    }
    out.Reset();
    return false;
}

}  // namespace kel
