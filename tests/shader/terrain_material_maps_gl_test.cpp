// The terrain's material maps and the ETC channel swizzle on the real
// driver: a small atlas with its settings texture, laid out by hand as the
// settings blocks are, read through the terrain texturing include files. A
// tile whose material has a tilted normal map turns its normal toward the
// light; one without keeps the ground's. A plain model material reads its
// normal map from the same two-texture block. On an ETC2 atlas (which llvmpipe
// decodes) the atlas's own flat-normal and rough-surface blocks read right
// only with the swizzle. Like the program's atlases, the atlas is sRGB when
// the device has sRGB textures, and its maps still read as laid.
#include <GL/glew.h>
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gl/device/gl_device.h"
#include "gl/gl_program_fixture.h"
#include "shader/shader_files.h"
#include "shader/shader_source_stream.h"

namespace kel {
namespace {

constexpr int kAtlasSize = 32;  // 4 x 4 cells of 8 texels
constexpr int kCell = 8;
constexpr int kNormalMap = 51, kTextureAtlas = 53, kCompressedNormals = 58, kChannelSwizzle = 59;

// The program's atlases take the sRGB formats where the device has them.
bool SrgbAtlas() {
    const GlDevice* device = GlDevice::Get();
    return device != nullptr && device->hasSrgbTextures;
}

std::string File(const char* path) {
    const int32_t id = ShaderFileTable::Embedded().FindPath(path, strlen(path));
    EXPECT_GE(id, 0) << path;
    return id < 0 ? std::string() : std::string(ShaderFileSource(static_cast<uint32_t>(id)));
}

// The atlas's flat-normal (-2) and rough-surface (-3) default blocks in the
// ETC2 RGBA8 layout: EAC alpha block, then the colour block.
constexpr uint8_t kEtcFlatNormal[16] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                        0x88, 0x88, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff};
constexpr uint8_t kEtcRoughSurface[16] = {0xff, 0x10, 0x92, 0x49, 0x24, 0x92, 0x49, 0x24,
                                          0x00, 0x00, 0x00, 0x02, 0xff, 0xff, 0x00, 0x00};

class TerrainMaterialMapsGlTest : public test::GlProgramTest {
protected:
    void TearDown() override {
        if (atlas_ != 0) glDeleteTextures(1, &atlas_);
        if (settings_ != 0) glDeleteTextures(1, &settings_);
        test::GlProgramTest::TearDown();
    }
    void DropPrograms() override {
        if (context_) context_->UseProgram(nullptr);
        program_.reset();
    }

    // The settings texture, one 3 x 3 block of RGBA words per slot, 42
    // blocks to a row; `blocks` are those of slots 0, 1, ...
    void MakeSettings(const std::vector<std::array<std::array<uint8_t, 4>, 9>>& blocks) {
        std::vector<uint8_t> texels(128 * 128 * 4, 0);
        for (size_t slot = 0; slot < blocks.size(); ++slot)
            for (int word = 0; word < 9; ++word) {
                const size_t x = slot % 42 * 3 + word % 3, y = slot / 42 * 3 + word / 3;
                std::memcpy(&texels[(y * 128 + x) * 4], blocks[slot][word].data(), 4);
            }
        if (settings_ != 0) glDeleteTextures(1, &settings_);
        settings_ = NearestTexture();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 128, 128, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    // An RGBA8 atlas whose cell (i, 0) is `cells[i]` throughout.
    void MakePlainAtlas(const std::vector<std::array<uint8_t, 4>>& cells) {
        std::vector<uint8_t> texels(kAtlasSize * kAtlasSize * 4, 0);
        for (int y = 0; y < kCell; ++y)
            for (size_t c = 0; c < cells.size(); ++c)
                for (int x = 0; x < kCell; ++x)
                    std::memcpy(&texels[(y * kAtlasSize + c * kCell + x) * 4], cells[c].data(), 4);
        if (atlas_ != 0) glDeleteTextures(1, &atlas_);
        atlas_ = NearestTexture();
        glTexImage2D(GL_TEXTURE_2D, 0, SrgbAtlas() ? GL_SRGB8_ALPHA8 : GL_RGBA8, kAtlasSize, kAtlasSize, 0,
                     GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    }
    // An ETC2 atlas whose cell (i, 0) repeats the block `cells[i]`.
    void MakeEtcAtlas(const std::vector<const uint8_t*>& cells) {
        constexpr int blocksASide = kAtlasSize / 4;
        std::vector<uint8_t> bytes(blocksASide * blocksASide * 16, 0);
        for (int by = 0; by < kCell / 4; ++by)
            for (size_t c = 0; c < cells.size(); ++c)
                for (int bx = 0; bx < kCell / 4; ++bx)
                    std::memcpy(&bytes[(by * blocksASide + c * (kCell / 4) + bx) * 16], cells[c], 16);
        if (atlas_ != 0) glDeleteTextures(1, &atlas_);
        atlas_ = NearestTexture();
        glCompressedTexImage2D(
            GL_TEXTURE_2D, 0,
            SrgbAtlas() ? GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC : GL_COMPRESSED_RGBA8_ETC2_EAC, kAtlasSize,
            kAtlasSize, 0, static_cast<GLsizei>(bytes.size()), bytes.data());
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    }

    // The terrain includes with `bits` as defines, then `main`.
    bool Build(std::vector<int> bits, bool physicallyBased, const std::string& main) {
        return BuildWith(bits, physicallyBased,
                         {physicallyBased ? "Shared/TerrainTextureQX7.inc" : "Shared/TerrainTexture.inc"}, main);
    }
    // The settings and atlas look-ups, then `files`, the normal map
    // functions and `main`.
    bool BuildWith(std::vector<int> bits, bool physicallyBased, const std::vector<const char*>& files,
                   const std::string& main) {
        ShaderFeatureBits features;
        for (int bit : bits) features.Set(bit);
        if (physicallyBased) features.Set(49);
        EffectShaderSourceStream vertex(GL_VERTEX_SHADER, ShaderFeatureBits{});
        vertex << "void main()\n{\n"
                  "    gl_Position = vec4(float((gl_VertexID & 1) * 4 - 1), float((gl_VertexID & 2) * 2 - 1), "
                  "0.0, 1.0);\n}\n";
        EffectShaderSourceStream fragment(GL_FRAGMENT_SHADER, features);
        fragment << "uniform vec4 uAtlasMeta;\nuniform sampler2D uTextureAtlas;\n"
                    "uniform sampler2D uTextureAtlasSettings;\nuniform float uGridSize;\n"
                    "uniform vec3 uSlots;\n";
        fragment << TextureAtlasLookupSource(1).CStr();
        fragment << File(physicallyBased ? "Shared/TextureSettingsQX7.inc" : "Shared/TextureSettings.inc");
        for (const char* file : files) fragment << File(file);
        fragment << File("Shared/NormalMap.inc") << main;
        DropPrograms();
        program_ = std::make_unique<ShaderProgram>();
        const bool built =
            program_->CreateFromSource(vertex.Text().CStr(), fragment.Text().CStr(), nullptr, 0, 0);
        EXPECT_TRUE(built) << program_->failureLog.CStr();
        if (!built) return false;
        context_->UseProgram(program_.get());
        const GLuint name = program_->programName;
        glUniform1i(glGetUniformLocation(name, "uTextureAtlas"), 0);
        glUniform1i(glGetUniformLocation(name, "uTextureAtlasSettings"), 1);
        glUniform4f(glGetUniformLocation(name, "uAtlasMeta"), kAtlasSize / kCell, kCell, 1.0f / kAtlasSize, 0.0f);
        glUniform1f(glGetUniformLocation(name, "uGridSize"), 512.0f);
        return true;
    }
    test::Rgba DrawSlot(float slot) {
        glUniform3f(glGetUniformLocation(program_->programName, "uSlots"), slot, -1.0f, -1.0f);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, atlas_);
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, settings_);
        glActiveTexture(GL_TEXTURE0);
        const test::Rgba px = DrawWithCurrentProgram();
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, 0);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, 0);
        return px;
    }

    static GLuint NearestTexture() {
        GLuint t = 0;
        glGenTextures(1, &t);
        glBindTexture(GL_TEXTURE_2D, t);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
        return t;
    }

    std::unique_ptr<ShaderProgram> program_;
    GLuint atlas_ = 0;
    GLuint settings_ = 0;
};

// The ground faces up; the tile's normal, seen as a colour, and the light of
// a sun low in the east (+x) in alpha.
const char* kNormalMain =
    "void main()\n{\n"
    "    vec3 ground = vec3(0.0, 1.0, 0.0);\n"
    "    vec3 n = ApplyNormalMapTerrain(ground, SampleTerrainNormals(vec3(gl_FragCoord.x, 0.0, gl_FragCoord.y), "
    "uSlots, vec3(1.0), vec3(1.0, 0.0, 0.0)));\n"
    "    gl_FragColor = vec4(n * 0.5 + 0.5, max(dot(n, normalize(vec3(1.0, 0.2, 0.0))), 0.0));\n}\n";

const char* kSurfaceMain =
    "void main()\n{\n"
    "    vec3 n;\n    vec4 surface;\n"
    "    SampleTerrainNormalsAndSurfaces(vec3(gl_FragCoord.x, 0.0, gl_FragCoord.y), uSlots, vec3(1.0), "
    "vec3(1.0, 0.0, 0.0), n, surface);\n"
    "    gl_FragColor = surface;\n}\n";

const char* kNormalMainQX7 =
    "void main()\n{\n"
    "    vec3 mapped;\n    vec4 surface;\n"
    "    SampleTerrainNormalsAndSurfaces(vec3(gl_FragCoord.x, 0.0, gl_FragCoord.y), uSlots, vec3(1.0), "
    "vec3(1.0, 0.0, 0.0), mapped, surface);\n"
    "    vec3 n = ApplyNormalMapTerrain(vec3(0.0, 1.0, 0.0), mapped);\n"
    "    gl_FragColor = vec4(n * 0.5 + 0.5, 1.0);\n}\n";

using Block = std::array<std::array<uint8_t, 4>, 9>;

// Two-texture blocks: word 0 the albedo's and normal map's cells, word 1
// their sizes in cells.
Block TwoTextureBlock(uint8_t albedoX, uint8_t normalX) {
    Block b{};
    b[0] = {albedoX, 0, normalX, 0};
    b[1] = {1, 1, 0, 0};
    return b;
}

// Three-texture blocks: word 0 albedo and normal cells, word 1 the surface
// cell, word 2 the three sizes.
Block ThreeTextureBlock(uint8_t normalX, uint8_t surfaceX) {
    Block b{};
    b[0] = {0, 0, normalX, 0};
    b[1] = {surfaceX, 0, 0, 0};
    b[2] = {1, 1, 1, 0};
    return b;
}

TEST_F(TerrainMaterialMapsGlTest, ANormalMappedTileTurnsTowardTheLightAndAPlainOneDoesNot) {
    // Cell 0 white albedo, 1 the flat normal (x in red and alpha, y in
    // green), 2 a normal leaning 0.6 toward +x.
    MakePlainAtlas({{255, 255, 255, 255}, {128, 128, 255, 128}, {204, 128, 230, 204}});
    // Slot 0: no map of its own (the flat cell); slot 1: the tilted map.
    MakeSettings({TwoTextureBlock(0, 1), TwoTextureBlock(0, 2)});
    struct Case {
        const char* what;
        std::vector<int> bits;
        float slot;
        int r, g, b, light;
    };
    // The tangent is world x; the map's y runs along -z (the bitangent).
    const double tilted = std::sqrt(1.0 - 0.6 * 0.6);
    auto byte = [](double v) { return static_cast<int>(std::lround((v * 0.5 + 0.5) * 255.0)); };
    const int lit = static_cast<int>(std::lround(255.0 * (0.6 + 0.2 * tilted) / std::sqrt(1.04)));
    const int grazing = static_cast<int>(std::lround(255.0 * 0.2 / std::sqrt(1.04)));
    const Case cases[] = {
        {"plain material", {kNormalMap, kTextureAtlas, kCompressedNormals}, 0.0f, 128, 255, 128, grazing},
        {"mapped, compressed", {kNormalMap, kTextureAtlas, kCompressedNormals}, 1.0f, byte(0.6), byte(tilted),
         127, lit},
        {"mapped, plain normals", {kNormalMap, kTextureAtlas}, 1.0f, byte(0.6), byte(tilted), 127, lit},
        {"no slot", {kNormalMap, kTextureAtlas, kCompressedNormals}, -1.0f, 128, 255, 128, grazing},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(Build(c.bits, false, kNormalMain)) << c.what;
        const test::Rgba px = DrawSlot(c.slot);
        test::ExpectColour(px, c.r, c.g, c.b, c.what);
        EXPECT_NEAR(px.a, c.light, 3) << c.what;
    }
}

// A model's face looking up (+y) with its tangent along +x, lit by the
// same low sun; its material's slot is the first of the settings row.
const char* kModelNormalMain =
    "void main()\n{\n"
    "    vec3 n = ApplyNormalMap(vec3(0.0, 1.0, 0.0), vec4(1.0, 0.0, 0.0, 1.0), "
    "UnpackNormal(SampleNormalTexture(gl_FragCoord.xy / 8.0, vec2(uSlots.x, 0.0))));\n"
    "    gl_FragColor = vec4(n * 0.5 + 0.5, max(dot(n, normalize(vec3(1.0, 0.2, 0.0))), 0.0));\n}\n";

TEST_F(TerrainMaterialMapsGlTest, APlainModelMaterialTurnsItsNormalByItsSecondTexture) {
    // Cell 0 white albedo, 1 the flat normal, 2 a normal leaning 0.6 toward
    // +x; slot 0 names the flat map, slot 1 the tilted one.
    MakePlainAtlas({{255, 255, 255, 255}, {128, 128, 255, 128}, {204, 128, 230, 204}});
    MakeSettings({TwoTextureBlock(0, 1), TwoTextureBlock(0, 2)});
    const double tilted = std::sqrt(1.0 - 0.6 * 0.6);
    auto byte = [](double v) { return static_cast<int>(std::lround((v * 0.5 + 0.5) * 255.0)); };
    const int lit = static_cast<int>(std::lround(255.0 * (0.6 + 0.2 * tilted) / std::sqrt(1.04)));
    const int grazing = static_cast<int>(std::lround(255.0 * 0.2 / std::sqrt(1.04)));
    const std::vector<const char*> files = {"ConversionUtils.inc", "Shared/ModelGeometryUtils.inc",
                                            "Shared/ModelGeometryFragmentUtils.inc"};
    struct Case {
        const char* what;
        std::vector<int> bits;
        float slot;
        int r, g, b, light;
    };
    const Case cases[] = {
        {"a flat map", {kNormalMap, kTextureAtlas, kCompressedNormals}, 0.0f, 128, 255, 128, grazing},
        {"the tilted map, compressed", {kNormalMap, kTextureAtlas, kCompressedNormals}, 1.0f, byte(0.6),
         byte(tilted), 127, lit},
        {"the tilted map, plain normals", {kNormalMap, kTextureAtlas}, 1.0f, byte(0.6), byte(tilted), 127, lit},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(BuildWith(c.bits, false, files, kModelNormalMain)) << c.what;
        const test::Rgba px = DrawSlot(c.slot);
        test::ExpectColour(px, c.r, c.g, c.b, c.what);
        EXPECT_NEAR(px.a, c.light, 3) << c.what;
    }
}

TEST_F(TerrainMaterialMapsGlTest, ThePhysicallyBasedTerrainReadsNormalAndSurfaceMaps) {
    // Cell 1 the tilted normal, 2 a metal surface (metalness 1, roughness
    // 0.25, emission 0.5), 3 the rough dielectric default.
    MakePlainAtlas({{255, 255, 255, 255}, {204, 128, 230, 204}, {255, 64, 128, 0}, {0, 255, 0, 0}});
    MakeSettings({ThreeTextureBlock(1, 2), ThreeTextureBlock(1, 3)});
    ASSERT_TRUE(Build({kNormalMap, kTextureAtlas, kCompressedNormals}, true, kSurfaceMain));
    const test::Rgba metal = DrawSlot(0.0f);
    test::ExpectColour(metal, 255, 64, 128, "the metal surface");
    test::ExpectColour(DrawSlot(1.0f), 0, 255, 0, "the default surface");
    test::ExpectColour(DrawSlot(-1.0f), 0, 255, 0, "no slot: a rough dielectric");
    ASSERT_TRUE(Build({kNormalMap, kTextureAtlas, kCompressedNormals}, true, kNormalMainQX7));
    const double tilted = std::sqrt(1.0 - 0.6 * 0.6);
    test::ExpectColour(DrawSlot(0.0f), 204, static_cast<int>(std::lround((tilted * 0.5 + 0.5) * 255.0)), 127,
                       "the tilted normal");
}

TEST_F(TerrainMaterialMapsGlTest, AnEtcAtlasReadsItsChannelsRightOnlyWithTheSwizzle) {
    // Cell 0 the flat normal block, cell 1 the rough surface block.
    ASSERT_NO_FATAL_FAILURE(MakeEtcAtlas({kEtcFlatNormal, kEtcRoughSurface}));
    MakeSettings({ThreeTextureBlock(0, 1)});
    struct Case {
        const char* what;
        bool swizzle;
        int nr, ng, nb;  // the normal as a colour
        int sr, sg, sb, sa;
    };
    const Case cases[] = {
        // Without the swizzle the normal's x comes from the empty alpha (a
        // normal lying along -x) and the roughness from the empty green.
        {"no swizzle", false, 0, 128, 128, 0, 0, 0, 255},
        {"swizzle", true, 128, 255, 128, 0, 255, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<int> bits = {kNormalMap, kTextureAtlas, kCompressedNormals};
        if (c.swizzle) bits.push_back(kChannelSwizzle);
        ASSERT_TRUE(Build(bits, true, kNormalMainQX7)) << c.what;
        test::ExpectColour(DrawSlot(0.0f), c.nr, c.ng, c.nb, c.what);
        ASSERT_TRUE(Build(bits, true, kSurfaceMain)) << c.what;
        const test::Rgba surface = DrawSlot(0.0f);
        test::ExpectColour(surface, c.sr, c.sg, c.sb, c.what);
        EXPECT_NEAR(surface.a, c.sa, 2) << c.what;
    }
    // The plain terrain reads the same block layout's normal map position
    // from word 0 and its size from word 1: a two-texture block here.
    MakeSettings({TwoTextureBlock(1, 0)});
    ASSERT_TRUE(Build({kNormalMap, kTextureAtlas, kCompressedNormals, kChannelSwizzle}, false, kNormalMain));
    test::ExpectColour(DrawSlot(0.0f), 128, 255, 128, "plain terrain, swizzled");
}

}  // namespace
}  // namespace kel
