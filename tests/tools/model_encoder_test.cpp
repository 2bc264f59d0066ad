// The model builder against model files typed from the file layout's tables,
// its text source, and the default models kept in the repo.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "gamedata/game_data_source.h"
#include "gamedata/model_encoder.h"
#include "gamedata/record_encoders.h"
#include "peer_test_util.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Hex;

// Keeps the hex digits and drops everything else, so expected bytes can be spaced and grouped
// freely. Digits pair up in order across spaces and joined literals: "fe ff" gives 0xFE, 0xFF. A
// last digit without a partner is dropped.
Bytes FromHex(std::string text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    // Testing i + 1 against the size keeps empty text out of the loop, where an unsigned size() -
    // 1 would wrap.
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(ModelEncoderTest, HalfFloatsMatchTheirBits) {
    struct Case {
        float value;
        uint16_t bits;
    };
    // The cases cover the edges of the format. 65504 is the largest finite half and 1e6 overflows
    // to infinity. 0.1 is 1.6 * 2^-4, so the exponent field is 11 and the fraction 614.4 rounds to
    // 0x266, giving 0x2E66. 1e-7 is about 1.68 steps of the smallest subnormal, 2^-24, and must
    // round to 2 where truncation would give 1.
    for (Case c : {Case{1.0f, 0x3C00}, Case{0.5f, 0x3800}, Case{-2.0f, 0xC000}, Case{0.0f, 0x0000},
                   Case{65504.0f, 0x7BFF}, Case{0.1f, 0x2E66}, Case{1e-7f, 0x0002}, Case{1e6f, 0x7C00},
                   Case{0.25f, 0x3400}})
        EXPECT_EQ(HalfFloat(c.value), c.bits) << c.value;
}

TEST(ModelEncoderTest, MeshRecordMatchesTheLayoutsBytes) {
    ModelSource m;
    ModelMeshSource mesh;
    mesh.flags = kMeshFaceColours | kMeshFaceAlpha | kMeshVertexLabels;
    mesh.layer = 2;
    // Materials go out one higher than given, so that zero is left to mean none: 4 is written as
    // 05 00.
    mesh.material = 4;
    ModelFace f;
    // The encoder writes a, b and c in the order given. The swap of a face's last two corners
    // belongs to the text reader, so this face stays 0, 1, 2.
    f.a = 0, f.b = 1, f.c = 2, f.colour = 0x1234, f.alpha = 0x80;
    mesh.faces = {f};
    ModelVertex v0, v1, v2;
    // Uneven, signed values show up a swapped axis or a lost sign: -2 becomes fe ff and the
    // normal's -127 becomes 81. Each attribute is written for all the vertices before the next one
    // starts, so the values of v0 are spread over the whole tail.
    v0.x = 1, v0.y = -2, v0.z = 3, v0.nx = 127, v0.nz = -127, v0.tangent = {1, 2, 3, 4}, v0.u = 1.0f,
    v0.v = 0.5f;
    v0.label = 7;
    v1.x = 256, v1.ny = 127, v1.label = 3;
    // v2 sets neither label nor tangent, which pins the defaults: ff ff for the label and 7f 00 00
    // 7f for the tangent.
    v2.z = -1, v2.nz = 127, v2.u = 0.25f, v2.v = 2.0f;
    mesh.vertices = {v0, v1, v2};
    m.meshes = {mesh};
    const std::string want =
        "00 00 00 "                    // not interpreted
        "01 00 00 00 00 "              // M = 1, B = T = P = 0
        "0b 00 00 00 02 05 00 "        // flags, sort layer, material 4 + 1
        "01 00 34 12 80 "              // N = 1, its colour and alpha
        "01 03 00 00 00 01 00 02 00 "  // one index list of three
        "03 00 "
        "01 00 fe ff 03 00 00 01 00 00 00 00 00 00 00 00 ff ff "  // positions
        "7f 00 81 00 7f 00 00 00 7f "                             // normals
        "01 02 03 04 7f 00 00 7f 7f 00 00 7f "                    // tangents
        "3c 00 00 38 00 00 00 00 34 00 00 40 "                    // u big-endian, v little-endian
        "07 00 03 00 ff ff ";                                     // vertex labels
    EXPECT_EQ(Hex(EncodeModelFile(m)), Hex(FromHex(want)));
}

TEST(ModelEncoderTest, FaceLabelsAndCoarserListsFollowTheLayout) {
    ModelSource m;
    ModelMeshSource mesh;
    // With the colour, alpha and vertex label flags clear, those arrays must be missing
    // altogether, not written as zeros. Only the face label follows the face count.
    mesh.flags = kMeshFaceLabels | kMeshNotDrawn;
    ModelFace f;
    f.a = 0, f.b = 1, f.c = 2, f.label = 9;
    mesh.faces = {f};
    // The list count includes the faces' own list, so two coarser lists make three. An empty one
    // still writes its length of zero.
    mesh.coarserLists = {{2, 1, 0}, {}};
    ModelVertex v;
    mesh.vertices = {v, v, v};
    m.meshes = {mesh};
    // The run of 54 zero digits is 27 bytes, three vertices of six position and three normal
    // bytes. The last 24 digits are the 12 bytes of three u, v pairs.
    const std::string want =
        "00 00 00 01 00 00 00 00 "
        "14 00 00 00 00 00 00 "                                      // flags 0x14, no material
        "01 00 09 00 "                                               // N, its label
        "03 03 00 00 00 01 00 02 00 03 00 02 00 01 00 00 00 00 00 "  // three lists, the last empty
        "03 00 " +
        std::string(18 * 3, '0') +  // zero positions and normals
        "7f 00 00 7f 7f 00 00 7f 7f 00 00 7f " + std::string(24, '0');
    EXPECT_EQ(Hex(EncodeModelFile(m)), Hex(FromHex(want)));
}

// A quad of a group whose size follows a label, written from its text: the
// labels B and C go out as given, A as none.
TEST(ModelEncoderTest, ASizeLabelledQuadFromTextMatchesTheLayoutsBytes) {
    // A material of -1 is stored as zero by the same add-one rule. The size 150 is the float
    // 0x43160000, hence 00 00 16 43 in little-endian order.
    const ModelSource m = ReadModelSource(
        "billboard material=-1 layer=1\n"
        "quad 0 0 0 150 150 colour=0x03C0 alpha=255 b=1 c=5 p=0\n");
    const std::string want =
        "00 00 00 00 00 01 00 00 "
        "01 00 00 00 00 01 00 "  // layer, no material, no second, Q = 1
        "00 00 00 00 00 00 00 00 00 00 00 00 00 00 16 43 00 00 16 43 "  // centre, width, height
        "c0 03 ff ff ff 01 00 05 00 00 ";  // colour, alpha, labels A B C, parameter
    EXPECT_EQ(Hex(EncodeModelFile(m)), Hex(FromHex(want)));
}

TEST(ModelEncoderTest, BillboardsAndEmittersMatchTheLayoutsBytes) {
    ModelSource m;
    BillboardGroupSource g;
    g.layer = 1;
    g.material = 2;
    BillboardQuad q;
    q.x = 1, q.z = -2, q.width = 2, q.height = 1, q.colour = 0xABCD, q.alpha = 0x40;
    q.labelA = 0x0105, q.labelC = 0x0205, q.parameter = 9;
    g.quads = {q};
    m.billboards = {g};
    // Emitters carry no point count of their own: a triangle emitter is its id and three points, a
    // point emitter its id and one. Each point is three floats and a 16-bit label, where -1 gives
    // ff ff.
    m.triangleEmitters = {{7, {{0, 0, 0, 1}, {1, 0, 0, -1}, {0, 1, 0, 2}}}};
    m.pointEmitters = {{0x0102, {{0.5f, 0, 0, -1}}}};
    const std::string want =
        "00 00 00 00 00 01 01 01 "
        "01 03 00 00 00 01 00 "  // layer, material 2 + 1, no second, Q = 1
        "00 00 80 3f 00 00 00 00 00 00 00 c0 00 00 00 40 00 00 80 3f "  // centre, width, height
        "cd ab 40 05 01 ff ff 05 02 09 "  // colour, alpha, labels A B C, parameter
        "07 00 "
        "00 00 00 00 00 00 00 00 00 00 00 00 01 00 "
        "00 00 80 3f 00 00 00 00 00 00 00 00 ff ff "
        "00 00 00 00 00 00 80 3f 00 00 00 00 02 00 "
        "02 01 00 00 00 3f 00 00 00 00 00 00 00 00 ff ff ";
    EXPECT_EQ(Hex(EncodeModelFile(m)), Hex(FromHex(want)));
}

TEST(ModelEncoderTest, RefusesWhatTheLayoutCannotHold) {
    ModelSource m;
    m.meshes.emplace_back();
    m.meshes[0].faces.push_back(ModelFace{0, 1, 2});
    EXPECT_THROW(EncodeModelFile(m), SourceError) << "a face names vertices the mesh lacks";
    ModelSource many;
    // The number of point emitters is a single byte in the file, so 256 is the first count that
    // cannot be written.
    many.pointEmitters.resize(256, EmitterSource{0, {{}}});
    EXPECT_THROW(EncodeModelFile(many), SourceError);
    ModelSource odd;
    odd.meshes.emplace_back();
    odd.meshes[0].vertices.resize(3);
    // Both indices name existing vertices, so the length of two is all that is wrong with this
    // list.
    odd.meshes[0].coarserLists = {{0, 1}};
    EXPECT_THROW(EncodeModelFile(odd), SourceError) << "coarser lists are whole triangles";
}

TEST(ModelEncoderTest, TextSetsFlagsColoursAndLabels) {
    // Settings such as colour and label hold for the lines after them until changed, and using one
    // sets the mesh's matching flag. The flags checked for the second mesh show that the first
    // mesh's settings do not carry over.
    const ModelSource m = ReadModelSource(
        "header 1 2 3\n"
        "mesh material=4 layer=2   # a comment\n"
        "colour hsl 4 5 6\n"
        "label 7\n"
        "v 0 0 0 uv 1 0.5\n"
        "v 10 0 0\n"
        "label none\n"
        "v 0 10 0 n 0 0 -1\n"
        "f 1 2 -1\n"
        "lod\n"
        "f 3 2 1\n"
        "mesh hidden\n"
        "facelabel 3\n"
        "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n"
        "billboard material=1 second=2 layer=3\n"
        "quad 1 2 3 4 5 colour=9 a=1 c=2 p=3\n"
        "point 5 1 2 3 4\n");
    EXPECT_EQ(m.header, (std::array<uint8_t, 3>{1, 2, 3}));
    ASSERT_EQ(m.meshes.size(), 2u);
    const ModelMeshSource& a = m.meshes[0];
    EXPECT_EQ(a.flags, kMeshFaceColours | kMeshVertexLabels);
    EXPECT_EQ(a.material, 4);
    EXPECT_EQ(a.layer, 2);
    ASSERT_EQ(a.faces.size(), 1u);
    // The three parts pack into 16 bits: 4 * 1024 + 5 * 128 + 6 = 4742.
    EXPECT_EQ(a.faces[0].colour, 4 << 10 | 5 << 7 | 6);
    EXPECT_EQ(a.faces[0].b, 2) << "-1 is the last vertex, and the file holds a face's last two swapped";
    ASSERT_EQ(a.coarserLists.size(), 1u);
    // Text indices count from one, so "f 3 2 1" is 2, 1, 0 from zero. Swapping the last two
    // corners, as for the main faces, gives 2, 0, 1.
    EXPECT_EQ(a.coarserLists[0], (std::vector<uint16_t>{2, 0, 1}));
    EXPECT_EQ(a.vertices[0].label, 7);
    EXPECT_EQ(a.vertices[2].label, kNoLabel);
    EXPECT_EQ(a.vertices[0].u, 1.0f);
    EXPECT_EQ(a.vertices[0].nz, 127) << "a face seen from +z turns counter-clockwise";
    EXPECT_EQ(a.vertices[2].nz, -127) << "a given normal wins";
    EXPECT_EQ(m.meshes[1].flags, kMeshNotDrawn | kMeshFaceLabels);
    EXPECT_EQ(m.meshes[1].faces[0].label, 3);
    ASSERT_EQ(m.billboards.size(), 1u);
    EXPECT_EQ(m.billboards[0].secondMaterial, 2);
    EXPECT_EQ(m.billboards[0].quads[0].labelA, 1);
    EXPECT_EQ(m.billboards[0].quads[0].labelB, kNoLabel);
    EXPECT_EQ(m.billboards[0].quads[0].parameter, 3);
    ASSERT_EQ(m.pointEmitters.size(), 1u);
    EXPECT_EQ(m.pointEmitters[0].points[0].label, 4);
}

// Each primitive's faces point away from its centre, and its normals with
// them. The file holds them clockwise seen from outside in this y-up frame,
// so each face's own cross product points inward.
TEST(ModelEncoderTest, PrimitivesFaceOutward) {
    struct Case {
        const char* text;
        size_t faces;
        double cx, cy, cz;
    };
    // A prism's side gives two triangles and an n-sided cap n - 2, so six sides make 12 + 8. A
    // radius of zero leaves one triangle per side and no cap at that end, so eight sides make 8 +
    // 6. Two cases run from the higher end to the lower, which must not turn the faces inside out.
    // The centre need only lie inside the shape, since these are convex; the cone uses y = 20.
    for (Case c : {Case{"box -10 0 -20 10 40 20", 12, 0, 20, 0},
                   Case{"prism y 6 0 0 0 100 20 10", 6 * 2 + 4 * 2, 0, 50, 0},
                   Case{"prism y 8 5 5 0 60 30 0", 8 + 6, 5, 20, 5},
                   Case{"prism z 8 0 30 -4 4 30 30", 16 + 12, 0, 30, 0},
                   Case{"prism x 5 0 0 50 10 8 8", 10 + 6, 30, 0, 0},
                   Case{"prism y 4 0 0 100 0 20 20", 8 + 4, 0, 50, 0}}) {
        const ModelSource m = ReadModelSource(std::string("mesh\n") + c.text + "\n");
        const ModelMeshSource& mesh = m.meshes.at(0);
        ASSERT_EQ(mesh.faces.size(), c.faces) << c.text;
        for (const ModelFace& f : mesh.faces) {
            const ModelVertex &a = mesh.vertices[f.a], &b = mesh.vertices[f.b], &d = mesh.vertices[f.c];
            const double ux = b.x - a.x, uy = b.y - a.y, uz = b.z - a.z, vx = d.x - a.x, vy = d.y - a.y,
                         vz = d.z - a.z;
            const double nx = uy * vz - uz * vy, ny = uz * vx - ux * vz, nz = ux * vy - uy * vx;
            // The vector from the shape's centre to the middle of the face stands for "outward".
            // On the box side at x = 10, mx is 10, so the cross product's x must be negative for
            // the sum to fall below zero.
            const double mx = (a.x + b.x + d.x) / 3 - c.cx, my = (a.y + b.y + d.y) / 3 - c.cy,
                         mz = (a.z + b.z + d.z) / 3 - c.cz;
            // The strict comparison also fails for a triangle without area, such as one left over
            // where a cone's end shrinks to a point.
            EXPECT_LT(nx * mx + ny * my + nz * mz, 0) << c.text << ": a face turns outward";
            EXPECT_GT(a.nx * mx + a.ny * my + a.nz * mz, 0) << c.text << ": a normal points inward";
        }
    }
}

TEST(ModelEncoderTest, TextErrorsNameTheirLine) {
    // In turn: a vertex before any mesh, a face past the last vertex, index zero where counting
    // starts at one, an unknown word, a coordinate beyond 16 signed bits, a hue beyond six bits,
    // too many coarser lists, a quad before any billboard, and a layer beyond one byte.
    for (const char* text : {"v 0 0 0\n", "mesh\nv 0 0 0\nf 1 2 3\n", "mesh\nv 0 0 0\nf 0 1 1\n",
                             "mesh\nwobble\n", "mesh\nv 40000 0 0\n", "mesh\ncolour hsl 64 0 0\n",
                             "mesh\nlod\nlod\nlod\nlod\nlod\n", "quad 0 0 0 1 1\n", "mesh layer=300\n"}) {
        try {
            ReadModelSource(text);
            ADD_FAILURE() << "no error for: " << text;
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
        }
    }
}

TEST(ModelEncoderTest, ModelsFolderBecomesTheModelArchive) {
    kx9peer::testing::TempDir temp;
    const std::filesystem::path dir = temp.Path();
    std::filesystem::create_directories(dir / "models");
    // The stream is a temporary, so the file is flushed and closed at the end of the statement,
    // before the folder is read.
    std::ofstream(dir / "models" / "12-cube.txt") << "mesh\nbox 0 0 0 1 1 1\n";
    std::ofstream(dir / "models" / "3-empty.txt") << "# nothing\n";
    const auto archives = ReadGameDataSource(dir.string());
    // Points into archives, which has to stay alive and unchanged while models is in use.
    const kx9peer::SourceArchive* models = nullptr;
    for (const auto& a : archives)
        if (a.id == kModelArchive) models = &a;
    ASSERT_NE(models, nullptr);
    ASSERT_EQ(models->groups.size(), 2u);
    // The number that starts the file name becomes the group id, and groups are in numeric order:
    // 3 comes before 12, though as text "12-cube.txt" sorts first.
    EXPECT_EQ(models->groups[0].id, 3u);
    // A model without parts is just its eight leading bytes: three of header, two for the mesh
    // count and one each for the other three counts.
    EXPECT_EQ(Hex(models->groups[0].files.at(0)), Hex(FromHex("00 00 00 00 00 00 00 00")));
    EXPECT_EQ(models->groups[1].id, 12u);
    // In order: leading bytes, mesh fields, face count, list count, list length, 36 indices,
    // vertex count, then 24 vertices of position, normal, tangent and u, v. That is 502 bytes. The
    // box has 24 vertices, not 8, as each side has its own four corners.
    EXPECT_EQ(models->groups[1].files.at(0).size(), 8u + 7 + 2 + 1 + 2 + 36 * 2 + 2 + 24 * (6 + 3 + 4 + 4));
}

}  // namespace
}  // namespace kel::gamedata
