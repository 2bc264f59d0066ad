// Vertex layouts and vertex input on the real driver: the layout arithmetic,
// every attribute format drawn through a vertex array object, through two
// streams and on a driver without vertex array objects (read back from the
// pixels), and the GL calls the set-up makes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "gl/buffers/full_screen_quad.h"
#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_format_tables.h"
#include "gl_draw_fixture.h"

namespace kel {
namespace {

// Checks the arithmetic and the hash of vertex layouts, then draws with them and inspects pixels,
// buffer bindings and attribute state. For the format tests, ValueFor encodes a value as bytes and
// records the floats a shader should see, VertexShaderFor writes a shader to match, and Expected
// predicts the pixel; these read the same VertexFormatTable entry, and DrawFormat performs the
// draw. BindCount puts counting hooks into the shared GL function table, so a test installs it
// before the calls it measures and removes it afterwards.
VertexLayout LayoutOf(std::initializer_list<VertexElement> list) {
    VertexLayout layout;
    std::vector<VertexElement> v(list);
    layout.SetElements(v.data(), static_cast<uint32_t>(v.size()));
    return layout;
}

TEST(VertexLayoutTest, OffsetsStridesAndStreamsFollowTheElements) {
    VertexLayout quad = LayoutOf({{0, "aPos", 2, false, kSemanticPosition, 0},
                                  {0, "aTexCoord", 1, false, kSemanticTexCoord, 0}});
    EXPECT_EQ(quad.offsets[0], 0u);
    // Format 2 takes 12 bytes and format 1 takes 8, so the second element starts at 12 and the
    // stride is 12 + 8 = 20.
    EXPECT_EQ(quad.offsets[1], 12u);
    EXPECT_EQ(quad.strides[0], 20u);
    EXPECT_EQ(quad.streamCount, 1);

    VertexLayout alternating = LayoutOf({{0, "a", 0, false, 0, 0},
                                         {1, "b", 3, false, 0, 0},
                                         {0, "c", 12, true, 0, 0},
                                         {1, "d", 1, false, 0, 0}});
    EXPECT_EQ(alternating.streamCount, 4) << "each change of stream counts";
    // A stream met again starts over: its elements must be consecutive.
    EXPECT_EQ(alternating.offsets[2], 0u);
    EXPECT_EQ(alternating.strides[0], 4u);
    // Stream 1 shows the restart best: its first run is 16 bytes and its second 8, and the stride
    // is that of the later run, not the sum of 24.
    EXPECT_EQ(alternating.strides[1], 8u);

    VertexLayout gap = LayoutOf({{0, "aPos", 2, false, kSemanticPosition, 0},
                                 {0, "aColour", 12, true, kSemanticColour, 0},
                                 {0, "aDummy0", 3, false, kSemanticNone, 0},
                                 {0, "aTexCoord", 1, false, kSemanticTexCoord, 0}});
    // 12 bytes of position, 4 of colour and 16 of the unused element come first; the last
    // element's 8 bytes then bring the stride to 40.
    EXPECT_EQ(gap.offsets[3], 32u) << "an unused element keeps its bytes";
    EXPECT_EQ(gap.strides[0], 40u);

    VertexLayout matrices = LayoutOf({{0, "aPos", 1, false, 0, 0},
                                      {0, "aWorld", 29, false, kSemanticExtra, 0},
                                      {0, "aNormalMatrix", 28, false, kSemanticExtra, 1},
                                      {0, "aTexCoord", 1, false, kSemanticTexCoord, 0}});
    EXPECT_EQ(matrices.strides[0], 8u + 64u + 36u + 8u);
    // The matrices are packed without padding: 8 + 64 + 36 = 108.
    EXPECT_EQ(matrices.offsets[3], 108u);
    EXPECT_EQ(matrices.AttributeLocation(1), 1u);
    EXPECT_EQ(matrices.AttributeLocation(2), 5u) << "a 4x4 matrix takes four locations";
    // Locations run on from one element to the next: aPos has 0, aWorld 1 to 4, aNormalMatrix 5 to
    // 7 for its three columns, and aTexCoord 8, which makes nine in all.
    EXPECT_EQ(matrices.AttributeLocation(3), 8u);
    EXPECT_EQ(matrices.LocationCount(), 9u);
}

TEST(VertexLayoutTest, TheHashSeesEveryFieldAndTheNameText) {
    const std::string a = "aPos";
    const std::string b = "aPos";  // another pointer to the same text
    VertexLayout one = LayoutOf({{0, a.c_str(), 2, false, 0, 0}});
    VertexLayout same = LayoutOf({{0, b.c_str(), 2, false, 0, 0}});
    // The two names live in separate strings, so a hash of the pointer rather than the characters
    // would fail here.
    EXPECT_EQ(one.Hash(), same.Hash());
    // The first six variants change one field of the base element in turn: stream, name, format,
    // normalised flag, semantic, semantic index. The seventh repeats the unchanged element, so the
    // number of elements has to affect the hash too.
    const VertexLayout changed[] = {
        LayoutOf({{1, "aPos", 2, false, 0, 0}}),          LayoutOf({{0, "aPas", 2, false, 0, 0}}),
        LayoutOf({{0, "aPos", 3, false, 0, 0}}),          LayoutOf({{0, "aPos", 2, true, 0, 0}}),
        LayoutOf({{0, "aPos", 2, false, 5, 0}}),          LayoutOf({{0, "aPos", 2, false, 0, 1}}),
        LayoutOf({{0, "aPos", 2, false, 0, 0}, {0, "aPos", 2, false, 0, 0}}),
    };
    for (size_t i = 0; i < std::size(changed); ++i) EXPECT_NE(changed[i].Hash(), one.Hash()) << "variant " << i;
}

// One value per component of a format, written as the format stores it, and
// the float the shader should see for it.
struct FormatValue {
    // Tightly packed components, so the length must equal the format's byteSize; DrawFormat checks
    // this.
    std::vector<uint8_t> bytes;
    // Indexed by component, column after column; 16 is enough for a 4x4 matrix.
    float seen[16];
    bool normalised;
};

uint16_t HalfOf(float v) {
    // Exact for the quarter steps used here.
    if (v == 0.25f) return 0x3400;
    if (v == 0.5f) return 0x3800;
    if (v == 0.75f) return 0x3A00;
    // The bits of 1.0, which are also the answer for any input not listed above, so callers may
    // rely only on the four quarter steps.
    return 0x3C00;
}

// Writes `want` as a T scaled to `scale`, the type's largest value; answers
// the value the shader sees once the driver normalises it back.
template <typename T, typename Scale>
float PutNormalised(float want, Scale scale, uint8_t* raw, size_t& size) {
    // Rounding moves the value a little: 0.25 as an unsigned byte is 63.75, stored as 64, and the
    // shader sees 64 / 255, about 0.251. Returning that quotient instead of `want` keeps the
    // rounding out of the later comparison.
    const T v = static_cast<T>(std::llround(want * scale));
    std::memcpy(raw, &v, sizeof v);
    size = sizeof v;
    return static_cast<float>(v / scale);
}

FormatValue ValueFor(uint32_t format) {
    const VertexFormatEntry& f = VertexFormatTable[format];
    FormatValue out{};
    // Integer types are drawn normalised, so the shader gets fractions that fit a colour channel;
    // the two float types are passed as they are.
    out.normalised = f.componentType != GL_FLOAT && f.componentType != GL_HALF_FLOAT;
    const uint32_t n = f.componentCount * f.columns;
    for (uint32_t i = 0; i < n; ++i) {
        // Matrices carry their column index on the diagonal, zero elsewhere.
        float want = (i % 4 + 1) / 4.0f;
        // With three rows, i = 4 is column 1, row 1 and gets 0.5, while i = 5 is column 1, row 2
        // and gets 0.
        if (f.columns > 1) want = (i / f.componentCount == i % f.componentCount) ? (i / f.componentCount + 1) / 4.0f : 0.0f;
        // Room for one component of the widest type handled here, four bytes.
        uint8_t raw[4];
        size_t size = 0;
        switch (f.componentType) {
            case GL_FLOAT:
                std::memcpy(raw, &want, 4);
                size = 4;
                out.seen[i] = want;
                break;
            case GL_HALF_FLOAT: {
                const uint16_t h = HalfOf(want);
                std::memcpy(raw, &h, 2);
                size = 2;
                out.seen[i] = want;
                break;
            }
            case GL_BYTE:
                out.seen[i] = PutNormalised<int8_t>(want, 127.0f, raw, size);
                break;
            case GL_UNSIGNED_BYTE:
                out.seen[i] = PutNormalised<uint8_t>(want, 255.0f, raw, size);
                break;
            case GL_SHORT:
                out.seen[i] = PutNormalised<int16_t>(want, 32767.0f, raw, size);
                break;
            case GL_UNSIGNED_SHORT:
                out.seen[i] = PutNormalised<uint16_t>(want, 65535.0f, raw, size);
                break;
            default:  // GL_UNSIGNED_INT: its range needs double steps
                // A float cannot hold 4294967295 and would round it to 4294967296, so a wanted 1.0
                // would no longer fit in 32 bits. The double scale keeps it exact.
                out.seen[i] = PutNormalised<uint32_t>(want, 4294967295.0, raw, size);
                break;
        }
        out.bytes.insert(out.bytes.end(), raw, raw + size);
    }
    return out;
}

// The shader types and the colour it writes for a format's value.
std::string VertexShaderFor(uint32_t format) {
    const VertexFormatEntry& f = VertexFormatTable[format];
    std::string type, colour;
    if (f.columns == 4) {
        type = "mat4";
        colour = "vec4(aValue[0][0], aValue[1][1], aValue[2][2], aValue[3][3])";
    } else if (f.columns == 3) {
        type = "mat3";
        colour = "vec4(aValue[0][0], aValue[1][1], aValue[2][2], 1.0)";
    } else {
        static const char* const kTypes[] = {"float", "vec2", "vec3", "vec4"};
        // Components the format lacks are filled with 0, and alpha with 1. Expected starts from
        // the same defaults, so the two must change together.
        static const char* const kColours[] = {"vec4(aValue, 0.0, 0.0, 1.0)", "vec4(aValue, 0.0, 1.0)",
                                               "vec4(aValue, 1.0)", "aValue"};
        // Assumes one to four components; other counts would index outside both tables.
        type = kTypes[f.componentCount - 1];
        colour = kColours[f.componentCount - 1];
    }
    // GLSL 1.20 fits the GL 2.1 context that one of the tests opens, so the same source serves
    // every way of drawing.
    return "#version 120\nattribute vec2 aPos;\nattribute " + type + " aValue;\nvarying vec4 vColour;\n"
           "void main() { vColour = " + colour + "; gl_Position = vec4(aPos, 0.0, 1.0); }\n";
}

constexpr const char* kColourFragment =
    "#version 120\nvarying vec4 vColour;\nvoid main() { gl_FragColor = vColour; }\n";

test::Rgba Expected(uint32_t format, const FormatValue& v) {
    const VertexFormatEntry& f = VertexFormatTable[format];
    float c[4] = {0, 0, 0, 1};
    if (f.columns > 1) {
        // Picks the diagonal as the shader does: in a 3x3 matrix, k = 2 reads seen[8], which is
        // 0.75 before any rounding. Alpha keeps its 1 there.
        for (uint32_t k = 0; k < f.columns; ++k) c[k] = v.seen[k * f.componentCount + k];
    } else {
        for (uint32_t k = 0; k < f.componentCount; ++k) c[k] = v.seen[k];
    }
    test::Rgba out;
    // Mirrors the conversion to an 8-bit colour channel: 0.25 * 255 = 63.75 becomes 64.
    for (int k = 0; k < 4; ++k) out[k] = static_cast<uint8_t>(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255));
    return out;
}

bool Near(const test::Rgba& a, const test::Rgba& b) {
    // The slack of 2 covers rounding in the driver and the two GL rules for signed values: a
    // signed byte of 32 is 32 / 127 under one and 65 / 255 under the other, so 64 or 65 in the
    // pixel.
    for (int k = 0; k < 4; ++k)
        if (std::abs(int(a[k]) - int(b[k])) > 2) return false;
    return true;
}

// A triangle over the whole viewport.
constexpr float kCover[3][2] = {{-1, -1}, {3, -1}, {-1, 3}};

class VertexInputTest : public test::GlDrawFixture {
protected:
    // DrawFormat tests only for kTwoStreams. The other two kinds run the same code with one
    // interleaved buffer; what sets kNoVertexArrayObjects apart is the context the test has opened
    // beforehand.
    enum class Kind { kVertexArray, kTwoStreams, kNoVertexArrayObjects };

    // Draws the covering triangle with aValue in `format` and reads the middle.
    test::Rgba DrawFormat(uint32_t format, Kind kind) {
        const FormatValue value = ValueFor(format);
        const uint32_t valueBytes = VertexFormatTable[format].byteSize;
        // EXPECT rather than ASSERT throughout, because a gtest ASSERT cannot be used in a
        // function that returns a value.
        EXPECT_EQ(value.bytes.size(), valueBytes);
        const int32_t valueStream = kind == Kind::kTwoStreams ? 1 : 0;
        VertexLayout layout = LayoutOf({{0, "aPos", 1, false, kSemanticPosition, 0},
                                        {valueStream, "aValue", format, value.normalised, kSemanticExtra, 0}});
        // The same vertices in both arrangements. All three vertices carry the same value, so
        // interpolation leaves it constant over the triangle. Each position is two floats, the 8
        // bytes copied below.
        std::vector<uint8_t> positions, values, interleaved;
        for (const auto& p : kCover) {
            const uint8_t* pb = reinterpret_cast<const uint8_t*>(p);
            positions.insert(positions.end(), pb, pb + 8);
            values.insert(values.end(), value.bytes.begin(), value.bytes.end());
            interleaved.insert(interleaved.end(), pb, pb + 8);
            interleaved.insert(interleaved.end(), value.bytes.begin(), value.bytes.end());
        }
        // In the single-stream kinds `second` is never created, and the streams array that points
        // to it is not used.
        VertexBuffer first, second;
        if (kind == Kind::kTwoStreams) {
            EXPECT_TRUE(first.Create(static_cast<uint32_t>(positions.size()), positions.data()));
            EXPECT_TRUE(second.Create(static_cast<uint32_t>(values.size()), values.data()));
        } else {
            EXPECT_TRUE(first.Create(static_cast<uint32_t>(interleaved.size()), interleaved.data()));
        }
        const uint16_t indices[3] = {0, 1, 2};
        IndexBuffer index;
        EXPECT_TRUE(index.Create(sizeof indices, indices, GL_UNSIGNED_SHORT));
        // The program is linked with the locations the layout computes, so aValue starts at 1 and
        // a matrix takes the following locations as well.
        GLuint program = Program(VertexShaderFor(format).c_str(), kColourFragment,
                                 {{"aPos", layout.AttributeLocation(0)}, {"aValue", layout.AttributeLocation(1)}});
        VertexArray array;
        EXPECT_TRUE(array.Create());
        const VertexBuffer* const streams[2] = {&first, &second};
        if (kind == Kind::kTwoStreams)
            array.Setup(&layout, 2, streams);
        else
            array.SetupSingleStream(&layout, &first);
        array.AttachIndexBuffer(&index);
        const float black[4] = {0, 0, 0, 0};
        // A draw that produces nothing reads back with alpha 0, whereas Expected gives alpha 1 to
        // every format with fewer than four components or with three columns.
        context_->ClearColour(black);
        glUseProgram(program);
        context_->BindVertexArray(&array);
        context_->DrawIndexedTriangles(3, GL_UNSIGNED_SHORT, &index.span);
        // Unbound before the local array and buffers go out of scope, so the context is not left
        // with a pointer to a dead object.
        context_->BindVertexArray(nullptr);
        glUseProgram(0);
        return Pixel(kWidth / 2, kHeight / 2);
    }

    // Every vertex format, drawn the `kind` way, colours the centre as its
    // values say.
    void ExpectEveryFormatDraws(Kind kind) {
        // Failures here do not stop the loop, so one run reports each format that goes wrong.
        for (uint32_t format = 0; format < static_cast<uint32_t>(kVertexFormatCount); ++format) {
            const test::Rgba want = Expected(format, ValueFor(format));
            const test::Rgba got = DrawFormat(format, kind);
            EXPECT_TRUE(Near(got, want)) << "format " << format << ": got " << test::Describe(got) << " want "
                                         << test::Describe(want);
        }
    }

    // A member, so the pointer given to Open stays valid after the test body has returned.
    GlCapabilityOverride old_;
};

TEST_F(VertexInputTest, EveryFormatReachesTheShaderThroughAVertexArray) {
    // Without this a driver lacking the objects would pass while exercising the other path.
    ASSERT_TRUE(device_->hasVertexArrayObjects);
    ExpectEveryFormatDraws(Kind::kVertexArray);
}

TEST_F(VertexInputTest, EveryFormatReachesTheShaderFromASecondStream) {
    ExpectEveryFormatDraws(Kind::kTwoStreams);
}

TEST_F(VertexInputTest, EveryFormatReachesTheShaderWithoutVertexArrayObjects) {
    // Reopens the context as GL 2.1 with an empty extension list, which leaves vertex array
    // objects neither in the core version nor as an extension.
    old_.glMajor = 2;
    old_.glMinor = 1;
    old_.extensions = std::vector<std::string>{};
    Open(&old_);
    ASSERT_FALSE(device_->hasVertexArrayObjects);
    ExpectEveryFormatDraws(Kind::kNoVertexArrayObjects);
    VertexArray array;
    EXPECT_TRUE(array.Create());
    // Create succeeds here although no GL object is made, and the name stays 0.
    EXPECT_EQ(array.name, 0u);
}

// The full-screen pass path: the quad's buffer as stream 0 and attributes
// set up by the context, on the context's own vertex array object.
TEST_F(VertexInputTest, TheQuadDrawsTheWholeViewportWithItsTextureCoordinates) {
    FullScreenQuad quad;
    VertexLayout layout = LayoutOf({{0, "aPos", 2, false, kSemanticPosition, 0},
                                    {0, "aTexCoord", 1, false, kSemanticTexCoord, 0}});
    GLuint program = Program(
        "#version 120\nattribute vec3 aPos;\nattribute vec2 aTexCoord;\nvarying vec2 vUv;\n"
        "void main() { vUv = aTexCoord; gl_Position = vec4(aPos, 1.0); }\n",
        "#version 120\nvarying vec2 vUv;\nvoid main() { gl_FragColor = vec4(vUv, 0.0, 1.0); }\n",
        {{"aPos", 0}, {"aTexCoord", 1}});
    glUseProgram(program);
    // SetupVertexAttributes is given only the layout, so the buffer it applies to has to be set
    // first.
    context_->SetVertexBuffer(&quad.positionsUv);
    context_->SetupVertexAttributes(layout);
    const int32_t calls = context_->drawCalls;
    const int32_t triangles = context_->triangles;
    DrawFullscreenQuad(quad, *context_);
    glUseProgram(0);
    EXPECT_EQ(context_->drawCalls, calls + 1);
    // The full-screen quad is counted as a single triangle.
    EXPECT_EQ(context_->triangles, triangles + 1);
    // Texture coordinates are sampled at pixel centres, so the corners come close to 0 and 1
    // without reaching them, hence the margins below.
    const test::Rgba low = Pixel(0, 0);
    const test::Rgba high = Pixel(kWidth - 1, kHeight - 1);
    EXPECT_LE(low[0], 4);
    EXPECT_LE(low[1], 4);
    EXPECT_GE(high[0], 250);
    EXPECT_GE(high[1], 250);
    // The shader writes alpha 1, so a pixel with four zero channels cannot have come from this
    // draw.
    EXPECT_EQ(CountPixels({0, 0, 0, 0}), 0) << "the quad covers every pixel";
}

// Counts binds by replacing two entries of the table that Gl() returns. The state is static
// because a GL function pointer carries no object with it. Calls that do not go through the table
// are not counted.
struct BindCount {
    static inline int arrayBinds = 0;
    static inline int elementBinds = 0;
    static inline int vaoBinds = 0;
    static inline GlApi saved{};
    static void GLAPIENTRY Bind(GLenum target, GLuint name) {
        if (target == GL_ARRAY_BUFFER) ++arrayBinds;
        if (target == GL_ELEMENT_ARRAY_BUFFER) ++elementBinds;
        // Forwards through the saved copy; going through Gl() would call this hook again without
        // end.
        saved.BindBuffer(target, name);
    }
    static void GLAPIENTRY BindArray(GLuint name) {
        ++vaoBinds;
        saved.BindVertexArray(name);
    }
    static void Install() {
        // The copy must be taken before the entries are replaced. For the same reason Install must
        // not be repeated without Remove between, or `saved` would hold the hooks and they would
        // call themselves.
        saved = Gl();
        Reset();
        Gl().BindBuffer = &Bind;
        Gl().BindVertexArray = &BindArray;
    }
    static void Reset() { arrayBinds = elementBinds = vaoBinds = 0; }
    // Puts the whole table back, so other changes made to it since Install are lost as well.
    static void Remove() { Gl() = saved; }
};

TEST_F(VertexInputTest, SetupBindsEachStreamOncePerRunAndDisablesTheRest) {
    VertexBuffer a, b;
    // No data is needed, since the test inspects binds and attribute state and draws nothing.
    ASSERT_TRUE(a.Create(64, nullptr));
    ASSERT_TRUE(b.Create(64, nullptr));
    // Three things meet here: a change of stream after q, elements that share a bind within a run,
    // and s, which has no semantic but still takes location 3 and four bytes.
    VertexLayout two = LayoutOf({{0, "p", 2, false, 0, 0},
                                 {0, "q", 1, false, 5, 0},
                                 {1, "r", 12, true, 10, 0},
                                 {1, "s", 0, false, kSemanticNone, 0},
                                 {1, "t", 0, false, 14, 0}});
    VertexLayout one = LayoutOf({{0, "p", 2, false, 0, 0}, {0, "q", 1, false, 5, 0}});
    VertexArray array;
    ASSERT_TRUE(array.Create());
    BindCount::Install();
    const VertexBuffer* const streams[2] = {&a, &b};
    array.Setup(&two, 2, streams);
    const int twoStreamBinds = BindCount::arrayBinds;
    BindCount::Reset();
    VertexArray single;
    single.Create();
    single.SetupSingleStream(&one, &a);
    const int oneStreamBinds = BindCount::arrayBinds;
    // Removed before the checks, so the real table is back even if an expectation below fails.
    BindCount::Remove();
    EXPECT_EQ(twoStreamBinds, 2);
    EXPECT_EQ(oneStreamBinds, 1);

    // Attribute state belongs to the bound vertex array, so the array has to be current for the
    // queries. This goes round the context's cache, which RebindVertexArray makes good at the end.
    glBindVertexArray(array.name);
    auto enabled = [](GLuint i) {
        // Starts at -1, so a query that fails matches neither GL_TRUE nor GL_FALSE.
        GLint on = -1;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
        return on;
    };
    auto bufferOf = [](GLuint i) {
        GLint name = -1;
        glGetVertexAttribiv(i, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &name);
        return name;
    };
    EXPECT_EQ(enabled(0), GL_TRUE);
    EXPECT_EQ(enabled(2), GL_TRUE);
    EXPECT_EQ(enabled(3), GL_FALSE) << "an unused element's attribute is off";
    EXPECT_EQ(enabled(4), GL_TRUE);
    // The layout uses locations 0 to 4; those from 5 up to the driver's limit must be off.
    for (int j = 5; j < device_->maxVertexAttribs; ++j) EXPECT_EQ(enabled(j), GL_FALSE) << "attribute " << j;
    EXPECT_EQ(bufferOf(1), static_cast<GLint>(a.name));
    EXPECT_EQ(bufferOf(2), static_cast<GLint>(b.name));
    GLint stride = 0;
    glGetVertexAttribiv(4, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
    // r, s and t take 4 bytes each, so the unused s counts towards the stride too.
    EXPECT_EQ(stride, 12);
    void* offset = nullptr;
    glGetVertexAttribPointerv(4, GL_VERTEX_ATTRIB_ARRAY_POINTER, &offset);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(offset), 8u) << "after the unused element's four bytes";
    context_->RebindVertexArray();
}

TEST_F(VertexInputTest, AttachingAnIndexBufferTalksToGlOnlyOnChange) {
    const uint16_t indices[3] = {0, 1, 2};
    IndexBuffer index;
    ASSERT_TRUE(index.Create(sizeof indices, indices, GL_UNSIGNED_SHORT));
    VertexArray array;
    ASSERT_TRUE(array.Create());
    BindCount::Install();
    array.AttachIndexBuffer(&index);
    const int first = BindCount::elementBinds + BindCount::vaoBinds;
    array.AttachIndexBuffer(&index);
    // The counters have not been reset, so the first call's share is subtracted.
    const int second = BindCount::elementBinds + BindCount::vaoBinds - first;
    BindCount::Reset();
    array.AttachIndexBuffer(nullptr);
    const int detach = BindCount::elementBinds;
    // The context-aware form binds directly when the array is the bound one.
    context_->BindVertexArray(&array);
    // Reset after BindVertexArray, so that its own bind does not count against the call below.
    BindCount::Reset();
    array.SetIndexBufferCached(*context_, &index);
    const int cachedVaoBinds = BindCount::vaoBinds;
    BindCount::Remove();
    EXPECT_EQ(first, 3) << "array, element buffer, the cached array again";
    EXPECT_EQ(second, 0);
    EXPECT_EQ(detach, 1);
    EXPECT_EQ(cachedVaoBinds, 0);
    GLint bound = -1;
    // The element buffer binding is part of the vertex array's state, so this reads what `array`
    // holds while it is still bound.
    glGetIntegerv(GL_ELEMENT_ARRAY_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, static_cast<GLint>(index.name));
    context_->BindVertexArray(nullptr);
    GLint vao = -1;
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    // Binding null selects the context's own default array, not GL's name 0.
    EXPECT_EQ(vao, static_cast<GLint>(context_->defaultVertexArray));
    // Released only once the context has moved to another array; the name and the index buffer
    // pointer are both cleared.
    array.Release();
    EXPECT_EQ(array.name, 0u);
    EXPECT_EQ(array.indexBuffer, nullptr);
}

}  // namespace
}  // namespace kel
