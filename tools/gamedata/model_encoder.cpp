// The model text source and its model files.
//
// A model's text, <source>/models/<id>-<name>.txt, one statement a line:
//   # a comment
//   header b0 b1 b2          the file's first three bytes (default 0 0 0)
//   mesh key=value ...       starts a mesh record: layer=n, material=id
//                            (-1 none), hidden (format flag 0x10)
//   colour 0xHHHH            the face colour (16-bit HSL) of the faces that
//   colour hsl H S L         follow; a mesh with any colour line carries
//                            face colours (the faces before it get 0)
//   alpha n                  face alpha from here on; turns on face alpha
//   label n | none           vertex label (bone) of the vertices that follow;
//                            a mesh with any label line carries vertex labels
//   facelabel n | none       face label of the faces that follow
//   v x y z [uv u v] [n nx ny nz]
//                            a vertex; normals not given are made from the
//                            faces that use the vertex
//   f a b c                  a triangle of vertices numbered from 1 in this
//                            mesh (negative: counted back from the last one)
//   lod                      starts the next coarser index list (at most four);
//                            its f lines are indices only
//   box x0 y0 z0 x1 y1 z1    an axis-aligned box: 24 vertices, 12 faces
//   prism A n c1 c2 a0 a1 r0 r1
//                            an n-sided prism along axis A (x, y or z) from a0
//                            to a1 around (c1, c2) (y: x z; x: y z; z: x y),
//                            radius r0 at a0 and r1 at a1 (0: a cone), capped
//   billboard key=value ...  starts a billboard group: layer, material, second
//   quad x y z w h key=value ...
//                            a quad of the group: colour, alpha, a, b, c (its
//                            three labels), p (its parameter byte)
//   point id x y z [label]   a point emitter
//   triangle id x y z l x y z l x y z l
//                            a triangle emitter
// Faces turn counter-clockwise seen from outside in a right-handed frame
// with y up; the primitives are made that way. The file holds each face's
// last two corners swapped (see FinishMesh).
#include "gamedata/model_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "gamedata/record_encoders.h"

namespace kel::gamedata {
namespace {

namespace fs = std::filesystem;

void PutLe16(kx9peer::Bytes& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutLe32(kx9peer::Bytes& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutFloat(kx9peer::Bytes& out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    PutLe32(out, bits);
}

// Texture coordinates go out with u big-endian and v little-endian. The
// format's text names both big-endian, yet the bytes 3C 00 00 38 must read
// as u = 1.0 and v = 0.5, which holds only in this order; the client reads
// them the same way, so every model file here is written so.
void PutTextureCoordinates(kx9peer::Bytes& out, float u, float v) {
    const uint16_t hu = HalfFloat(u), hv = HalfFloat(v);
    out.push_back(static_cast<uint8_t>(hu >> 8));
    out.push_back(static_cast<uint8_t>(hu));
    out.push_back(static_cast<uint8_t>(hv));
    out.push_back(static_cast<uint8_t>(hv >> 8));
}

// Guards the narrowing casts: a count larger than its field would otherwise be cut to its low
// bits, and the file would hold more records than it announces.
void CheckCount(size_t n, size_t max, const std::string& what) {
    if (n > max) throw SourceError(what + ": " + std::to_string(n) + " is more than " + std::to_string(max));
}

// Material ids go out one higher so that 0 can stand for none: -1 becomes 0, 0 becomes 1 and 65534
// becomes 65535, the last value 16 bits hold.
uint16_t MaterialNumber(int32_t material, const std::string& what) {
    if (material < -1 || material > 0xFFFE) throw SourceError(what + ": material id out of range -1..65534");
    return static_cast<uint16_t>(material + 1);
}

// Writes each attribute as a run over all faces or vertices, not record by record. The flags go
// first, since they tell which of the optional runs follow. The runs carry no marks of their own,
// so their order is the format, and a new one can't be slipped in without the reader knowing.
void PutMesh(kx9peer::Bytes& out, const ModelMeshSource& mesh, size_t index) {
    const std::string what = "mesh " + std::to_string(index);
    CheckCount(mesh.faces.size(), 0xFFFF, what + " faces");
    CheckCount(mesh.vertices.size(), 0xFFFF, what + " vertices");
    CheckCount(mesh.coarserLists.size(), 4, what + " coarser index lists");
    PutLe32(out, mesh.flags);
    out.push_back(mesh.layer);
    PutLe16(out, MaterialNumber(mesh.material, what));
    const size_t n = mesh.faces.size();
    PutLe16(out, static_cast<uint32_t>(n));
    if (mesh.flags & kMeshFaceColours)
        for (const ModelFace& f : mesh.faces) PutLe16(out, f.colour);
    if (mesh.flags & kMeshFaceAlpha)
        for (const ModelFace& f : mesh.faces) out.push_back(f.alpha);
    if (mesh.flags & kMeshFaceLabels)
        for (const ModelFace& f : mesh.faces) PutLe16(out, f.label);
    // The count includes the full-detail list, which comes first, so a mesh without coarser lists
    // writes 1.
    out.push_back(static_cast<uint8_t>(1 + mesh.coarserLists.size()));
    // Tighter than the face limit above: three indices a face in a 16-bit count allow 65535 / 3 =
    // 21845 faces.
    CheckCount(n * 3, 0xFFFF, what + " indices");
    PutLe16(out, static_cast<uint32_t>(n * 3));
    for (const ModelFace& f : mesh.faces) {
        for (uint16_t i : {f.a, f.b, f.c}) {
            if (i >= mesh.vertices.size())
                throw SourceError(what + ": a face names vertex " + std::to_string(i));
            PutLe16(out, i);
        }
    }
    for (const auto& list : mesh.coarserLists) {
        if (list.size() % 3 != 0) throw SourceError(what + ": a coarser index list is not whole triangles");
        CheckCount(list.size(), 0xFFFF, what + " indices");
        PutLe16(out, static_cast<uint32_t>(list.size()));
        for (uint16_t i : list) {
            if (i >= mesh.vertices.size())
                throw SourceError(what + ": a coarser list names vertex " + std::to_string(i));
            PutLe16(out, i);
        }
    }
    PutLe16(out, static_cast<uint32_t>(mesh.vertices.size()));
    if (mesh.vertices.empty()) return;
    for (const ModelVertex& v : mesh.vertices) {
        PutLe16(out, static_cast<uint16_t>(v.x));
        PutLe16(out, static_cast<uint16_t>(v.y));
        PutLe16(out, static_cast<uint16_t>(v.z));
    }
    for (const ModelVertex& v : mesh.vertices)
        for (int8_t c : {v.nx, v.ny, v.nz}) out.push_back(static_cast<uint8_t>(c));
    for (const ModelVertex& v : mesh.vertices) out.insert(out.end(), v.tangent.begin(), v.tangent.end());
    for (const ModelVertex& v : mesh.vertices) PutTextureCoordinates(out, v.u, v.v);
    if (mesh.flags & kMeshVertexLabels)
        for (const ModelVertex& v : mesh.vertices) PutLe16(out, v.label);
}

void PutPoint(kx9peer::Bytes& out, const EmitterPoint& p) {
    PutFloat(out, p.x);
    PutFloat(out, p.y);
    PutFloat(out, p.z);
    PutLe16(out, static_cast<uint16_t>(p.label));
}

// --- the text reader ---

struct Vec3 {
    double x = 0, y = 0, z = 0;
};
Vec3 operator-(Vec3 a, Vec3 b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
// The result is at right angles to both arguments and as long as the area of the parallelogram
// they span. For a face's edges it points to the side from which the corners turn
// counter-clockwise.
Vec3 Cross(Vec3 a, Vec3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Only a 0x prefix is treated apart, so 010 is ten here. The whole word must be used up: "1.5m"
// fails instead of reading as 1.5.
double Number(const std::string& text, const std::string& where) {
    size_t used = 0;
    double v = 0;
    try {
        if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
            v = static_cast<double>(std::stol(text, &used, 16));
        else
            v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) throw SourceError(where + ": \"" + text + "\" is not a number");
    return v;
}

// Goes through double, so 12.0 and 1e2 pass as whole numbers. A NaN is unequal to its own floor
// and infinity lies beyond the bounds, so both are refused before the cast.
long Integer(const std::string& text, const std::string& where, long low, long high) {
    const double v = Number(text, where);
    if (v != std::floor(v) || v < low || v > high)
        throw SourceError(where + ": " + text + " is not a whole number in " + std::to_string(low) + ".." +
                          std::to_string(high));
    return static_cast<long>(v);
}

// Rounds to the nearest unit, halves away from zero: 1.5 becomes 2 and -1.5 becomes -2. The range
// is tested after rounding, so 32767.4 still fits.
int16_t Coordinate(double v, const std::string& where) {
    const double r = std::round(v);
    if (r < -32768 || r > 32767) throw SourceError(where + ": a position must fit 16 bits");
    return static_cast<int16_t>(r);
}

uint16_t Label(const std::string& text, const std::string& where) {
    return text == "none" ? kNoLabel : static_cast<uint16_t>(Integer(text, where, 0, 0xFFFE));
}

// The per-line state a mesh's faces and vertices take.
struct Pen {
    // These values hold until a colour, alpha, label or facelabel line changes them, and a new
    // mesh starts again from the defaults. Faces ahead of the first alpha line thus get 255 once
    // the mesh carries alpha.
    uint16_t colour = 0;
    uint8_t alpha = 0xFF;
    uint16_t label = kNoLabel;
    uint16_t faceLabel = kNoLabel;
};

// Reads the text line by line into model_, where the open mesh or billboard group is the last of
// its list. FinishMesh has to run exactly once for each mesh, as it swaps face corners: a mesh or
// billboard line runs it for the mesh before, and Read runs it for the last one. Read moves the
// model out and doesn't reset the other state, so one reader serves one text.
class ModelReader {
public:
    ModelSource Read(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            ++number;
            // A # ends the statement anywhere in the line, not only at its start as in the map
            // text.
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream in(line);
            std::vector<std::string> words{std::istream_iterator<std::string>(in), {}};
            if (words.empty()) continue;
            where_ = "line " + std::to_string(number);
            Statement(words);
        }
        FinishMesh();
        return std::move(model_);
    }

private:
    void Need(const std::vector<std::string>& w, size_t n) {
        if (w.size() != n)
            throw SourceError(where_ + ": " + w[0] + " takes " + std::to_string(n - 1) + " values");
    }

    // Statements that belong to a mesh get it through here, so that such a line before the first
    // mesh or after a billboard line throws. The reference holds until the next mesh is added.
    ModelMeshSource& Mesh() {
        if (model_.meshes.empty() || !inMesh_) throw SourceError(where_ + ": no mesh started");
        return model_.meshes.back();
    }

    void Statement(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        if (key == "header") {
            Need(w, 4);
            for (int i = 0; i < 3; ++i)
                model_.header[i] = static_cast<uint8_t>(Integer(w[i + 1], where_, 0, 255));
        } else if (key == "mesh") {
            // Has to come before emplace_back, because FinishMesh works on the last mesh of the
            // list.
            FinishMesh();
            model_.meshes.emplace_back();
            inMesh_ = true;
            pen_ = Pen{};
            for (size_t i = 1; i < w.size(); ++i) {
                const auto [k, v] = Split(w[i]);
                if (k == "layer")
                    Mesh().layer = static_cast<uint8_t>(Integer(v, where_, 0, 255));
                else if (k == "material")
                    Mesh().material = static_cast<int32_t>(Integer(v, where_, -1, 0xFFFE));
                else if (k == "hidden" && v.empty())
                    Mesh().flags |= kMeshNotDrawn;
                else
                    throw SourceError(where_ + ": unknown mesh key \"" + w[i] + "\"");
            }
        } else if (key == "colour") {
            if (w.size() == 5 && w[1] == "hsl") {
                const long h = Integer(w[2], where_, 0, 63), s = Integer(w[3], where_, 0, 7),
                           l = Integer(w[4], where_, 0, 127);
                // Six bits of hue, three of saturation and seven of lightness: hsl 10 3 64 gives
                // 10240 + 384 + 64 = 10688, or 0x29C0.
                pen_.colour = static_cast<uint16_t>(h << 10 | s << 7 | l);
            } else {
                Need(w, 2);
                pen_.colour = static_cast<uint16_t>(Integer(w[1], where_, 0, 0xFFFF));
            }
            Mesh().flags |= kMeshFaceColours;
        } else if (key == "alpha") {
            Need(w, 2);
            pen_.alpha = static_cast<uint8_t>(Integer(w[1], where_, 0, 255));
            Mesh().flags |= kMeshFaceAlpha;
        } else if (key == "label") {
            Need(w, 2);
            pen_.label = Label(w[1], where_);
            Mesh().flags |= kMeshVertexLabels;
        } else if (key == "facelabel") {
            Need(w, 2);
            pen_.faceLabel = Label(w[1], where_);
            Mesh().flags |= kMeshFaceLabels;
        } else if (key == "v") {
            Vertex(w);
        } else if (key == "f") {
            Need(w, 4);
            uint16_t idx[3];
            for (int i = 0; i < 3; ++i) idx[i] = VertexNumber(w[i + 1]);
            // An lod line changes where f lines go: the faces before it carry colour, alpha and
            // label from the pen, those after it add three bare indices to the newest coarser
            // list. They may use any vertex the mesh has so far.
            if (Mesh().coarserLists.empty())
                AddFace(idx[0], idx[1], idx[2]);
            else
                Mesh().coarserLists.back().insert(Mesh().coarserLists.back().end(), idx, idx + 3);
        } else if (key == "lod") {
            Need(w, 1);
            if (Mesh().coarserLists.size() == 4)
                throw SourceError(where_ + ": a mesh has at most five index lists");
            Mesh().coarserLists.emplace_back();
        } else if (key == "box") {
            Need(w, 7);
            double c[6];
            for (int i = 0; i < 6; ++i) c[i] = Number(w[i + 1], where_);
            // Sorting each axis lets the two corners be given in either order; Box needs low
            // before high, or its faces could turn inward.
            Box({std::min(c[0], c[3]), std::min(c[1], c[4]), std::min(c[2], c[5])},
                {std::max(c[0], c[3]), std::max(c[1], c[4]), std::max(c[2], c[5])});
        } else if (key == "prism") {
            Need(w, 9);
            if (w[1] != "x" && w[1] != "y" && w[1] != "z")
                throw SourceError(where_ + ": a prism's axis is x, y or z");
            const long sides = Integer(w[2], where_, 3, 64);
            double v[6];
            for (int i = 0; i < 6; ++i) v[i] = Number(w[i + 3], where_);
            Prism(w[1][0], static_cast<int>(sides), v[0], v[1], v[2], v[3], v[4], v[5]);
        } else if (key == "billboard") {
            FinishMesh();
            // Cleared after FinishMesh, which needs it still set. Mesh statements now throw until
            // the next mesh line, and quad lines are accepted.
            inMesh_ = false;
            model_.billboards.emplace_back();
            for (size_t i = 1; i < w.size(); ++i) {
                const auto [k, v] = Split(w[i]);
                auto& g = model_.billboards.back();
                if (k == "layer")
                    g.layer = static_cast<uint8_t>(Integer(v, where_, 0, 255));
                else if (k == "material")
                    g.material = static_cast<int32_t>(Integer(v, where_, -1, 0xFFFE));
                else if (k == "second")
                    g.secondMaterial = static_cast<int32_t>(Integer(v, where_, -1, 0xFFFE));
                else
                    throw SourceError(where_ + ": unknown billboard key \"" + w[i] + "\"");
            }
        } else if (key == "quad") {
            Quad(w);
        } else if (key == "point") {
            if (w.size() != 5 && w.size() != 6) throw SourceError(where_ + ": point takes id x y z [label]");
            EmitterSource e;
            e.id = static_cast<uint16_t>(Integer(w[1], where_, 0, 0xFFFF));
            e.points.push_back(Point(w, 2, w.size() == 6));
            model_.pointEmitters.push_back(e);
        } else if (key == "triangle") {
            Need(w, 14);
            EmitterSource e;
            e.id = static_cast<uint16_t>(Integer(w[1], where_, 0, 0xFFFF));
            for (size_t at = 2; at < 14; at += 4) e.points.push_back(Point(w, at, true));
            model_.triangleEmitters.push_back(e);
        } else {
            throw SourceError(where_ + ": unknown statement \"" + key + "\"");
        }
    }

    // A word without = comes back with an empty value, which lets a bare word such as hidden work
    // as a switch, while a key that needs a number fails on the empty text.
    static std::pair<std::string, std::string> Split(const std::string& word) {
        const size_t eq = word.find('=');
        if (eq == std::string::npos) return {word, ""};
        return {word.substr(0, eq), word.substr(eq + 1)};
    }

    EmitterPoint Point(const std::vector<std::string>& w, size_t at, bool withLabel) {
        EmitterPoint p;
        p.x = static_cast<float>(Number(w[at], where_));
        p.y = static_cast<float>(Number(w[at + 1], where_));
        p.z = static_cast<float>(Number(w[at + 2], where_));
        if (withLabel) p.label = static_cast<int16_t>(Integer(w[at + 3], where_, -32768, 32767));
        return p;
    }

    void Quad(const std::vector<std::string>& w) {
        if (model_.billboards.empty() || inMesh_)
            throw SourceError(where_ + ": quad outside a billboard group");
        if (w.size() < 6) throw SourceError(where_ + ": quad takes x y z w h key=value...");
        BillboardQuad q;
        q.x = static_cast<float>(Number(w[1], where_));
        q.y = static_cast<float>(Number(w[2], where_));
        q.z = static_cast<float>(Number(w[3], where_));
        q.width = static_cast<float>(Number(w[4], where_));
        q.height = static_cast<float>(Number(w[5], where_));
        for (size_t i = 6; i < w.size(); ++i) {
            const auto [k, v] = Split(w[i]);
            if (k == "colour")
                q.colour = static_cast<uint16_t>(Integer(v, where_, 0, 0xFFFF));
            else if (k == "alpha")
                q.alpha = static_cast<uint8_t>(Integer(v, where_, 0, 255));
            else if (k == "a")
                q.labelA = Label(v, where_);
            else if (k == "b")
                q.labelB = Label(v, where_);
            else if (k == "c")
                q.labelC = Label(v, where_);
            else if (k == "p")
                q.parameter = static_cast<uint8_t>(Integer(v, where_, 0, 255));
            else
                throw SourceError(where_ + ": unknown quad key \"" + w[i] + "\"");
        }
        model_.billboards.back().quads.push_back(q);
    }

    void Vertex(const std::vector<std::string>& w) {
        if (w.size() < 4) throw SourceError(where_ + ": v takes x y z [uv u v] [n nx ny nz]");
        Vec3 p{Number(w[1], where_), Number(w[2], where_), Number(w[3], where_)};
        float u = 0, v = 0;
        bool hasNormal = false;
        Vec3 n;
        // uv and n may come in either order. The size tests make sure that all their numbers are
        // there, so "uv 0.5" at the end of a line falls through to the error instead of reading
        // past the words.
        for (size_t i = 4; i < w.size();) {
            if (w[i] == "uv" && i + 2 < w.size()) {
                u = static_cast<float>(Number(w[i + 1], where_));
                v = static_cast<float>(Number(w[i + 2], where_));
                i += 3;
            } else if (w[i] == "n" && i + 3 < w.size()) {
                n = {Number(w[i + 1], where_), Number(w[i + 2], where_), Number(w[i + 3], where_)};
                hasNormal = true;
                i += 4;
            } else {
                throw SourceError(where_ + ": v takes x y z [uv u v] [n nx ny nz]");
            }
        }
        const uint16_t at = AddVertex(p, u, v);
        // Kept aside instead of being written to the vertex: FinishMesh scales it to length and
        // lets it override the sum of the faces.
        if (hasNormal) given_[at] = n;
    }

    // The single way into the vertex list, for v lines and primitives alike, so both round their
    // positions, take the current label and obey the limit. With 65535 vertices the largest index
    // is 65534.
    uint16_t AddVertex(Vec3 p, float u, float v) {
        ModelMeshSource& mesh = Mesh();
        if (mesh.vertices.size() == 0xFFFF) throw SourceError(where_ + ": a mesh has at most 65535 vertices");
        ModelVertex vertex;
        vertex.x = Coordinate(p.x, where_);
        vertex.y = Coordinate(p.y, where_);
        vertex.z = Coordinate(p.z, where_);
        vertex.u = u;
        vertex.v = v;
        vertex.label = pen_.label;
        mesh.vertices.push_back(vertex);
        return static_cast<uint16_t>(mesh.vertices.size() - 1);
    }

    uint16_t VertexNumber(const std::string& text) {
        const long count = static_cast<long>(Mesh().vertices.size());
        long n = Integer(text, where_, -count, count);
        if (n == 0) throw SourceError(where_ + ": vertex numbers start at 1");
        // With 8 vertices so far, 3 gives index 2, -1 gives 7 and -8 gives 0. Negative numbers
        // count back from the vertices read up to this line, so the same number can mean another
        // vertex further down.
        return static_cast<uint16_t>(n > 0 ? n - 1 : count + n);
    }

    void AddFace(uint16_t a, uint16_t b, uint16_t c) {
        ModelMeshSource& mesh = Mesh();
        // At most 21845 faces, whose 65535 indices just fill the 16-bit count in PutMesh.
        if (mesh.faces.size() == 0xFFFF / 3) throw SourceError(where_ + ": too many faces in one mesh");
        ModelFace f;
        f.a = a, f.b = b, f.c = c;
        f.colour = pen_.colour;
        f.alpha = pen_.alpha;
        f.label = pen_.faceLabel;
        mesh.faces.push_back(f);
    }

    // A flat quad p0..p3 counter-clockwise seen from outside.
    void Quad4(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3) {
        // The first three corners fix the normal for all four, so the quad must be flat. Its
        // corners are new vertices, not shared with neighbouring sides, which keeps the edges of
        // boxes and prisms sharp.
        const Vec3 n = Cross(p1 - p0, p2 - p0);
        uint16_t i[4];
        const Vec3 ps[4] = {p0, p1, p2, p3};
        for (int k = 0; k < 4; ++k) {
            // Texture coordinates run (0,0), (1,0), (1,1), (0,1) over p0 to p3, so each quad spans
            // the whole 0..1 range once.
            i[k] = AddVertex(ps[k], k == 1 || k == 2 ? 1.0f : 0.0f, k >= 2 ? 1.0f : 0.0f);
            given_[i[k]] = n;
        }
        AddFace(i[0], i[1], i[2]);
        AddFace(i[0], i[2], i[3]);
    }

    void Box(Vec3 lo, Vec3 hi) {
        // Each 0 or 1 picks the low or high bound of its axis, so P(1, 0, 1) is the corner at high
        // x, low y and high z. The four corners of each side below are listed counter-clockwise as
        // seen from outside.
        auto P = [&](int x, int y, int z) { return Vec3{x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z}; };
        Quad4(P(0, 0, 1), P(1, 0, 1), P(1, 1, 1), P(0, 1, 1));  // +z
        Quad4(P(1, 0, 0), P(0, 0, 0), P(0, 1, 0), P(1, 1, 0));  // -z
        Quad4(P(1, 0, 1), P(1, 0, 0), P(1, 1, 0), P(1, 1, 1));  // +x
        Quad4(P(0, 0, 0), P(0, 0, 1), P(0, 1, 1), P(0, 1, 0));  // -x
        Quad4(P(0, 1, 1), P(1, 1, 1), P(1, 1, 0), P(0, 1, 0));  // +y
        Quad4(P(0, 0, 0), P(1, 0, 0), P(1, 0, 1), P(0, 0, 1));  // -y
    }

    // Points of a prism in a y-up frame, then turned onto its axis. The turns
    // keep the handedness, so faces keep their winding.
    void Prism(char axis, int sides, double c1, double c2, double a0, double a1, double r0, double r1) {
        // Gives the point at radius r, the given angle and position a along the axis. A growing
        // angle turns the ring counter-clockwise seen from the positive end, for all three axes;
        // the winding of sides and caps rests on this.
        auto At = [&](double r, double angle, double a) {
            const double s = r * std::cos(angle), t = r * std::sin(angle);
            // y axis: (x, z) = (c1 + s, c2 - t) keeps the ring counter-clockwise seen from +y.
            if (axis == 'y') return Vec3{c1 + s, a, c2 - t};
            if (axis == 'x') return Vec3{a, c1 + s, c2 + t};
            return Vec3{c1 + s, c2 + t, a};  // z
        };
        const double step = 2 * M_PI / sides;
        // With a1 below a0 the prism is built downward, and the same corner order would face
        // inward; each branch then takes its ring points in reverse.
        const bool flip = a1 < a0;
        for (int k = 0; k < sides; ++k) {
            const double t0 = k * step, t1 = (k + 1) * step;
            // A zero radius makes a cone. Its sides are triangles, as a quad with two corners in
            // the tip would hold one face without area.
            if (r1 == 0) {
                Vec3 p0 = At(r0, t0, a0), p1 = At(r0, t1, a0), apex = At(0, 0, a1);
                Triangle(flip ? p1 : p0, flip ? p0 : p1, apex);
            } else if (r0 == 0) {
                Vec3 p0 = At(r1, t0, a1), p1 = At(r1, t1, a1), apex = At(0, 0, a0);
                Triangle(flip ? p0 : p1, flip ? p1 : p0, apex);
            } else if (flip) {
                Quad4(At(r0, t1, a0), At(r0, t0, a0), At(r1, t0, a1), At(r1, t1, a1));
            } else {
                Quad4(At(r0, t0, a0), At(r0, t1, a0), At(r1, t1, a1), At(r1, t0, a1));
            }
        }
        // Caps: a fan facing away from the prism along its axis.
        auto Cap = [&](double r, double a, bool facingUp) {
            if (r == 0) return;
            std::vector<Vec3> ring;
            for (int k = 0; k < sides; ++k) ring.push_back(At(r, k * step, a));
            // Splits the ring into sides - 2 triangles from its first point. A six-sided prism
            // with both caps thus has 6 * 2 side faces and 2 * 4 cap faces, 20 in all.
            for (int k = 1; k + 1 < sides; ++k) {
                if (facingUp)
                    Triangle(ring[0], ring[k], ring[k + 1]);
                else
                    Triangle(ring[0], ring[k + 1], ring[k]);
            }
        };
        // The a0 end faces down the axis and the a1 end up it, unless a1 lies below a0 and the two
        // change places.
        Cap(r0, a0, flip);
        Cap(r1, a1, !flip);
    }

    void Triangle(Vec3 p0, Vec3 p1, Vec3 p2) {
        const Vec3 n = Cross(p1 - p0, p2 - p0);
        uint16_t i[3];
        const Vec3 ps[3] = {p0, p1, p2};
        for (int k = 0; k < 3; ++k) {
            i[k] = AddVertex(ps[k], 0, 0);
            given_[i[k]] = n;
        }
        AddFace(i[0], i[1], i[2]);
    }

    // Normals: those given (or made by a primitive), else the area-weighted
    // sum of the full-detail faces around the vertex.
    void FinishMesh() {
        if (!inMesh_ || model_.meshes.empty()) {
            given_.clear();
            return;
        }
        ModelMeshSource& mesh = model_.meshes.back();
        std::vector<Vec3> sum(mesh.vertices.size());
        auto pos = [&](uint16_t i) {
            const ModelVertex& v = mesh.vertices[i];
            return Vec3{double(v.x), double(v.y), double(v.z)};
        };
        for (const ModelFace& f : mesh.faces) {
            // The length of this product is twice the face's area, so adding it unscaled gives a
            // large face more weight than a small one.
            const Vec3 n = Cross(pos(f.b) - pos(f.a), pos(f.c) - pos(f.a));
            for (uint16_t i : {f.a, f.b, f.c}) sum[i] = {sum[i].x + n.x, sum[i].y + n.y, sum[i].z + n.z};
        }
        // Comes after the sums, since a given normal replaces what the faces added and isn't mixed
        // with it.
        for (const auto& [i, n] : given_) sum[i] = n;
        for (size_t i = 0; i < mesh.vertices.size(); ++i) {
            const double len = std::sqrt(sum[i].x * sum[i].x + sum[i].y * sum[i].y + sum[i].z * sum[i].z);
            // A vertex that no face uses, or whose faces cancel out, has no direction to scale; it
            // keeps its default normal and the division by zero is avoided.
            if (len == 0) continue;
            // Scaled so that full length is 127: the direction (1, 1, 0) gives 0.7071 * 127 =
            // 89.8, stored as 90, 90, 0. A given normal therefore needn't have length 1.
            mesh.vertices[i].nx = static_cast<int8_t>(std::lround(sum[i].x / len * 127));
            mesh.vertices[i].ny = static_cast<int8_t>(std::lround(sum[i].y / len * 127));
            mesh.vertices[i].nz = static_cast<int8_t>(std::lround(sum[i].z / len * 127));
        }
        // The file's faces wind the other way round: the client's world and
        // models lie in a frame with x east, y up and z north, mirrored to
        // this text's, where a face seen from outside turns as the terrain's
        // faces do seen from above. The normals were made first, outward.
        for (ModelFace& f : mesh.faces) std::swap(f.b, f.c);
        // The coarser lists need the same swap, or their faces would turn the opposite way to the
        // full-detail ones.
        for (auto& list : mesh.coarserLists)
            for (size_t k = 0; k + 2 < list.size(); k += 3) std::swap(list[k + 1], list[k + 2]);
        // Vertex indices start at 0 again in the next mesh, so entries left here would be taken
        // for its vertices.
        given_.clear();
    }

    ModelSource model_;
    bool inMesh_ = false;
    Pen pen_;
    // Normals of the open mesh by vertex index, from v lines or primitives, of any length until
    // FinishMesh scales them.
    std::map<size_t, Vec3> given_;
    std::string where_;
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace

uint16_t HalfFloat(float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF);
    uint32_t mantissa = bits & 0x7FFFFF;
    // All exponent bits set means infinity or NaN. A NaN gets mantissa bit 0x200, as dropping the
    // low bits of its mantissa could otherwise leave infinity.
    if (exponent == 0xFF) return static_cast<uint16_t>(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    // Moves the exponent from the float's bias of 127 to the half's 15: 1.0 has 127, gives 15, and
    // ends as 15 << 10 = 0x3C00.
    int32_t e = exponent - 127 + 15;
    if (e >= 0x1F) return static_cast<uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        if (e < -10) return static_cast<uint16_t>(sign);
        // Too small for a normal half: the implied leading 1 is made explicit and shifted down
        // with the rest. 2^-15 has e = 0, so 0x800000 >> 14 gives 0x200, which is 512 steps of
        // 2^-24.
        mantissa |= 0x800000;
        const int shift = 14 - e;
        uint32_t half = mantissa >> shift;
        const uint32_t rest = mantissa & ((1u << shift) - 1), midway = 1u << (shift - 1);
        if (rest > midway || (rest == midway && (half & 1))) ++half;
        return static_cast<uint16_t>(sign | half);
    }
    uint32_t half = static_cast<uint32_t>(e) << 10 | mantissa >> 13;
    // The 13 bits cut off decide the rounding; an exact tie goes to the even neighbour. 65520 lies
    // midway above 65504 (0x7BFF), so it rounds to 0x7C00, infinity.
    const uint32_t rest = mantissa & 0x1FFF;
    if (rest > 0x1000 || (rest == 0x1000 && (half & 1))) ++half;  // a carry may round up into the exponent
    return static_cast<uint16_t>(sign | half);
}

// The counts of all four kinds stand near the front, and the records follow in the same order
// without lengths. The limits are the widths of the count fields, 16 bits for meshes and one byte
// for the others. A ModelSource may also be built without the text reader, so sizes are checked
// here as well.
kx9peer::Bytes EncodeModelFile(const ModelSource& model) {
    CheckCount(model.meshes.size(), 0xFFFF, "meshes");
    CheckCount(model.billboards.size(), 255, "billboard groups");
    CheckCount(model.triangleEmitters.size(), 255, "triangle emitters");
    CheckCount(model.pointEmitters.size(), 255, "point emitters");
    kx9peer::Bytes out(model.header.begin(), model.header.end());
    PutLe16(out, static_cast<uint32_t>(model.meshes.size()));
    out.push_back(static_cast<uint8_t>(model.billboards.size()));
    out.push_back(static_cast<uint8_t>(model.triangleEmitters.size()));
    out.push_back(static_cast<uint8_t>(model.pointEmitters.size()));
    for (size_t i = 0; i < model.meshes.size(); ++i) PutMesh(out, model.meshes[i], i);
    for (size_t i = 0; i < model.billboards.size(); ++i) {
        const BillboardGroupSource& g = model.billboards[i];
        const std::string what = "billboard group " + std::to_string(i);
        CheckCount(g.quads.size(), 0xFFFF, what + " quads");
        out.push_back(g.layer);
        PutLe16(out, MaterialNumber(g.material, what));
        PutLe16(out, MaterialNumber(g.secondMaterial, what));
        PutLe16(out, static_cast<uint32_t>(g.quads.size()));
        for (const BillboardQuad& q : g.quads) {
            for (float f : {q.x, q.y, q.z, q.width, q.height}) PutFloat(out, f);
            PutLe16(out, q.colour);
            out.push_back(q.alpha);
            PutLe16(out, q.labelA);
            PutLe16(out, q.labelB);
            PutLe16(out, q.labelC);
            out.push_back(q.parameter);
        }
    }
    for (const EmitterSource& e : model.triangleEmitters) {
        // The file holds no number of points, so any other count would shift the records after it.
        if (e.points.size() != 3) throw SourceError("a triangle emitter has three points");
        PutLe16(out, e.id);
        for (const EmitterPoint& p : e.points) PutPoint(out, p);
    }
    for (const EmitterSource& e : model.pointEmitters) {
        if (e.points.size() != 1) throw SourceError("a point emitter has one point");
        PutLe16(out, e.id);
        PutPoint(out, e.points[0]);
    }
    return out;
}

ModelSource ReadModelSource(const std::string& text) {
    return ModelReader().Read(text);
}

std::map<uint32_t, kx9peer::Bytes> ReadModelFiles(const std::string& dir) {
    std::map<uint32_t, kx9peer::Bytes> files;
    const fs::path folder = fs::path(dir) / "models";
    if (!fs::is_directory(folder)) return files;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        const std::string stem = path.stem().string();
        // Without a dash, find gives npos and the whole stem is taken, so 42.txt is model 42 as
        // well.
        const std::string id = stem.substr(0, stem.find('-'));
        // Nine digits at most keep the number below 2^32, so stoul can't overflow and the cast
        // loses nothing.
        if (id.empty() || id.find_first_not_of("0123456789") != std::string::npos || id.size() > 9)
            throw SourceError(path.string() + ": the file name must be <model id>-<name>.txt");
        const uint32_t modelId = static_cast<uint32_t>(std::stoul(id));
        if (files.count(modelId)) throw SourceError(path.string() + ": model " + id + " is given twice");
        try {
            files[modelId] = EncodeModelFile(ReadModelSource(ReadText(path)));
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    return files;
}

// Adds each model as a group with the single file 0, making the archive when it is absent. Unlike
// a map square, a model can't join an existing group: the same id in the archive is an error, and
// the groups added before it stay.
void AddModelGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    auto files = ReadModelFiles(dir);
    if (files.empty()) return;
    auto archive = std::find_if(archives.begin(), archives.end(),
                                [](const kx9peer::SourceArchive& a) { return a.id == kModelArchive; });
    if (archive == archives.end()) {
        archives.push_back(kx9peer::SourceArchive{});
        archives.back().id = kModelArchive;
        archive = archives.end() - 1;
    }
    for (auto& [id, bytes] : files) {
        for (const auto& g : archive->groups)
            if (g.id == id) throw SourceError("model " + std::to_string(id) + " is given twice");
        kx9peer::SourceGroup group;
        group.id = id;
        group.files[0] = std::move(bytes);
        archive->groups.push_back(std::move(group));
    }
    std::sort(archive->groups.begin(), archive->groups.end(),
              [](const kx9peer::SourceGroup& a, const kx9peer::SourceGroup& b) { return a.id < b.id; });
}

// Each seed is an encoded model file named by its id alone. An existing file of that name is
// replaced; others in the folder are left as they are.
void WriteModelSeeds(const std::string& dir, const std::string& out) {
    const fs::path folder = fs::path(out) / "model_file";
    fs::create_directories(folder);
    for (const auto& [id, bytes] : ReadModelFiles(dir)) {
        const fs::path path = folder / std::to_string(id);
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        if (!file) throw SourceError("cannot write " + path.string());
    }
}

}  // namespace kel::gamedata
