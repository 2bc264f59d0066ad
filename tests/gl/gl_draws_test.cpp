// The context's draws, clears and texture bindings, and the multi-range draw,
// on the real driver and checked by reading back what was drawn.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "gl/buffers/typed_buffers.h"
#include "gl/buffers/vertex_array.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/device/gl_api.h"
#include "gl/device/shader_object_cache.h"
#include "gl/device/shader_program.h"
#include "gl/draw/multi_range_draw.h"
#include "gl_draw_fixture.h"

namespace kel {
namespace {

// What the draws and binds asked of GL.
struct Calls {
    // The entry table as it was before Install. Each wrapper notes its arguments and then forwards
    // through this copy, so the drawing still happens and pixels can be checked too. Forwarding
    // through Gl() instead would call the wrapper again without end. Everything is static because
    // a GL entry point is a plain function with no room for an object.
    static inline GlApi saved{};
    // One mask for each clear call, in order, so a test can tell one combined clear from two
    // separate ones.
    static inline std::vector<GLbitfield> clears;
    static inline int drawElements = 0;
    static inline int drawRange = 0;
    static inline int multiDraws = 0;
    // -1 means no multi-draw since the last reset. Zero cannot serve for that, because a
    // multi-draw with no runs is a real outcome.
    static inline GLsizei lastMultiCount = -1;
    // Reset leaves these two and lastOffset as they were, so read them only after a counter shows
    // that a draw took place.
    static inline GLuint rangeStart = 0, rangeEnd = 0;
    // In bytes from the start of the index buffer: with a buffer bound, GL takes the pointer
    // argument as an offset. Plain and ranged draws both write it.
    static inline uintptr_t lastOffset = 0;
    static inline int activeTexture = 0;
    static inline int bindTexture = 0;
    // Pairs of location and value, in the order they were sent.
    static inline std::vector<std::pair<GLint, GLint>> uniforms;

    static void GLAPIENTRY Clear(GLbitfield mask) {
        clears.push_back(mask);
        saved.Clear(mask);
    }
    static void GLAPIENTRY Elements(GLenum m, GLsizei n, GLenum t, const void* o) {
        ++drawElements;
        lastOffset = reinterpret_cast<uintptr_t>(o);
        saved.DrawElements(m, n, t, o);
    }
    static void GLAPIENTRY Range(GLenum m, GLuint s, GLuint e, GLsizei n, GLenum t, const void* o) {
        ++drawRange;
        rangeStart = s;
        rangeEnd = e;
        lastOffset = reinterpret_cast<uintptr_t>(o);
        saved.DrawRangeElements(m, s, e, n, t, o);
    }
    static void GLAPIENTRY Multi(GLenum m, const GLsizei* n, GLenum t, const void* const* o, GLsizei d) {
        ++multiDraws;
        lastMultiCount = d;
        saved.MultiDrawElements(m, n, t, o, d);
    }
    static void GLAPIENTRY Active(GLenum unit) {
        ++activeTexture;
        saved.ActiveTexture(unit);
    }
    static void GLAPIENTRY Bind(GLenum target, GLuint name) {
        ++bindTexture;
        saved.BindTexture(target, name);
    }
    static void GLAPIENTRY Uniform(GLint location, GLint value) {
        uniforms.emplace_back(location, value);
        saved.Uniform1i(location, value);
    }
    // The table is copied before any entry is replaced. A second Install without a Remove between
    // them would save the wrappers as the originals, and the first call would then recurse
    // forever. Calls made directly to GL, such as a raw glBindTexture, do not pass through the
    // table and are not counted.
    static void Install() {
        saved = Gl();
        Reset();
        Gl().Clear = &Clear;
        Gl().DrawElements = &Elements;
        Gl().DrawRangeElements = &Range;
        Gl().MultiDrawElements = &Multi;
        Gl().ActiveTexture = &Active;
        Gl().BindTexture = &Bind;
        Gl().Uniform1i = &Uniform;
    }
    static void Reset() {
        clears.clear();
        uniforms.clear();
        drawElements = drawRange = multiDraws = activeTexture = bindTexture = 0;
        lastMultiCount = -1;
    }
    // Restores the whole table, so any other entry changed since Install goes back as well.
    static void Remove() { Gl() = saved; }
};

constexpr test::Rgba kBlack = {0, 0, 0, 255};
constexpr test::Rgba kRed = {255, 0, 0, 255};
constexpr test::Rgba kGreen = {0, 255, 0, 255};
constexpr test::Rgba kBlue = {0, 0, 255, 255};
constexpr test::Rgba kWhite = {255, 255, 255, 255};

// Columns of the viewport as quads: vertex 4c..4c+3 is column c, coloured
// by a per-vertex colour.
struct ColumnMesh {
    std::vector<float> vertices;  // x, y, r, g, b
    std::vector<uint16_t> indices;

    // With four colours each column is 0.5 wide in clip space, so column 1 runs from -0.5 to 0.
    // Its corners are vertices 4 to 7, in the order bottom left, bottom right, top left, top
    // right, and its indices 6 to 11 are 4, 5, 6, 6, 5, 7. Draws of six indices starting at a
    // multiple of six therefore fill exactly one column.
    explicit ColumnMesh(const std::vector<test::Rgba>& colours) {
        const float width = 2.0f / colours.size();
        for (size_t c = 0; c < colours.size(); ++c) {
            const float x0 = -1.0f + width * c, x1 = x0 + width;
            const float corners[4][2] = {{x0, -1}, {x1, -1}, {x0, 1}, {x1, 1}};
            for (const auto& p : corners) {
                vertices.insert(vertices.end(), {p[0], p[1], colours[c][0] / 255.0f, colours[c][1] / 255.0f,
                                                 colours[c][2] / 255.0f});
            }
            const uint16_t b = static_cast<uint16_t>(4 * c);
            indices.insert(indices.end(), {b, uint16_t(b + 1), uint16_t(b + 2), uint16_t(b + 2), uint16_t(b + 1),
                                           uint16_t(b + 3)});
        }
    }
};

class GlDrawsTest : public test::GlDrawFixture {
protected:
    void SetUp() override {
        GlDrawFixture::SetUp();
        // Comes after the base class has opened the context, so that the copy Install takes is of
        // the table in use.
        Calls::Install();
    }
    void TearDown() override {
        // The real entries go back first, so that closing the context does not run through the
        // wrappers.
        Calls::Remove();
        GlDrawFixture::TearDown();
    }

    // Uploads `mesh`, makes its vertex array current and its program in use.
    void Prepare(const ColumnMesh& mesh) {
        layout_.elements = Vector<VertexElement>();
        // The order follows the floats that ColumnMesh interleaves, position and then colour, and
        // the locations 0 and 1 given to the program below.
        const VertexElement elements[2] = {{0, "aPos", 1, false, kSemanticPosition, 0},
                                           {0, "aColour", 2, false, kSemanticColour, 0}};
        layout_.SetElements(elements, 2);
        // Sizes are in bytes: 4 for each float here and 2 for each 16-bit index below.
        ASSERT_TRUE(vertices_.Create(static_cast<uint32_t>(mesh.vertices.size() * 4), mesh.vertices.data()));
        ASSERT_TRUE(indices_.Create(static_cast<uint32_t>(mesh.indices.size() * 2), mesh.indices.data(),
                                    GL_UNSIGNED_SHORT));
        array_.Create();
        array_.SetupSingleStream(&layout_, &vertices_);
        array_.AttachIndexBuffer(&indices_);
        program_ = Program(
            "#version 120\nattribute vec2 aPos;\nattribute vec3 aColour;\nvarying vec3 vColour;\n"
            "void main() { vColour = aColour; gl_Position = vec4(aPos, 0.0, 1.0); }\n",
            "#version 120\nvarying vec3 vColour;\nvoid main() { gl_FragColor = vec4(vColour, 1.0); }\n",
            {{"aPos", 0}, {"aColour", 1}});
        const float black[4] = {0, 0, 0, 1};
        // Columns that a test does not draw must read as kBlack, so the buffer starts out black.
        context_->ClearColour(black);
        glUseProgram(program_);
        context_->BindVertexArray(&array_);
    }
    // Leaves no vertex array bound and no program in use. The program goes through raw GL, so the
    // context's own record of its current program is not touched here.
    void Finish() {
        context_->BindVertexArray(nullptr);
        glUseProgram(0);
    }
    // The colour in the middle of each of `n` columns.
    std::vector<test::Rgba> Columns(int n) {
        std::vector<test::Rgba> out;
        // For column 1 of 4 on a 64-pixel viewport this is 3 x 64 / 8 = 24, the middle of pixels
        // 16 to 31, well away from the edges where two columns meet.
        for (int c = 0; c < n; ++c) out.push_back(Pixel((2 * c + 1) * kWidth / (2 * n), kHeight / 2));
        return out;
    }

    VertexLayout layout_;
    VertexBuffer vertices_;
    IndexBuffer indices_;
    VertexArray array_;
    GLuint program_ = 0;
};

TEST_F(GlDrawsTest, ClearsFillTheScissorBoxOrTheWholeBuffer) {
    const float red[4] = {1, 0, 0, 1};
    const float blue[4] = {0, 0, 1, 1};
    context_->ClearColour(red);
    EXPECT_EQ(CountPixels(kRed), kWidth * kHeight);
    context_->SetScissor(true, 8, 4, 16, 10);
    context_->ClearColour(blue);
    // The box is 16 x 10 = 160 pixels. It starts at (8, 4), so its last pixel is (23, 13), and the
    // checks below look on both sides of that border.
    EXPECT_EQ(CountPixels(kBlue), 160);
    EXPECT_EQ(Pixel(8, 4), kBlue);
    EXPECT_EQ(Pixel(23, 13), kBlue);
    EXPECT_EQ(Pixel(24, 13), kRed);
    EXPECT_EQ(Pixel(7, 4), kRed);
    // With the scissor off, its zero-sized box must have no effect, and the next clear has to
    // reach every pixel again.
    context_->SetScissor(false, 0, 0, 0, 0);
    context_->ClearColour(blue);
    EXPECT_EQ(CountPixels(kBlue), kWidth * kHeight);
}

TEST_F(GlDrawsTest, DepthAndStencilClearTogetherInOneCallOrNotAtAll) {
    // Clears write only through the masks GL has; the defaults allow both.
    DepthStencilState writes;
    writes.depthTest = false;
    // The fixture turned depth writes off, and GL ignores a depth clear while they are off. The
    // depth test plays no part in a clear, so it can stay disabled.
    writes.depthWrite = true;
    context_->ApplyDepthStencilState(writes);
    auto depthAt = [](int x, int y) {
        // -1 lies outside the range of depth values, so a read that fails cannot look like a
        // cleared depth.
        float d = -1;
        glReadPixels(x, y, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &d);
        return d;
    };
    auto stencilAt = [](int x, int y) {
        uint8_t s = 0;
        glReadPixels(x, y, 1, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, &s);
        return s;
    };
    Calls::Reset();
    context_->ClearDepthStencil(0x5A, kClearDepth | kClearStencil, 0.25f);
    // One call with both bits, not one call for each buffer.
    ASSERT_EQ(Calls::clears.size(), 1u);
    EXPECT_EQ(Calls::clears[0], static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
    EXPECT_NEAR(depthAt(5, 5), 0.25f, 1e-4);
    EXPECT_EQ(stencilAt(5, 5), 0x5A);
    Calls::Reset();
    // With no flags GL is not called at all, and the depth keeps the 0.25 set before, although
    // other values were passed.
    context_->ClearDepthStencil(0x11, 0, 0.75f);
    EXPECT_TRUE(Calls::clears.empty());
    EXPECT_NEAR(depthAt(5, 5), 0.25f, 1e-4);
    // The stencil value 0x11 is passed but its flag is not, so the stencil must still read 0x5A
    // afterwards. The list was empty before this call, so no reset is needed to expect one entry.
    context_->ClearDepthStencil(0x11, kClearDepth, 0.75f);
    ASSERT_EQ(Calls::clears.size(), 1u);
    EXPECT_EQ(Calls::clears[0], static_cast<GLbitfield>(GL_DEPTH_BUFFER_BIT));
    EXPECT_NEAR(depthAt(5, 5), 0.75f, 1e-4);
    EXPECT_EQ(stencilAt(5, 5), 0x5A);
    device_->hasClearDepthf = false;  // the double form gives the same
    context_->ClearDepthStencil(0, kClearDepth, 0.5f);
    EXPECT_NEAR(depthAt(5, 5), 0.5f, 1e-4);
}

TEST(DepthClearFlagsTest, OnlyAPackedDepthStencilFormatClearsStencil) {
    EXPECT_EQ(DepthClearFlagsFor(14), kClearDepth | kClearStencil);
    // The values on either side of 14 are included, so a rule that took in a range of formats
    // around it would fail.
    for (int32_t other : {-1, 0, 13, 15, 32}) EXPECT_EQ(DepthClearFlagsFor(other), kClearDepth) << other;
}

// Counts framebuffer binds in the same way as Calls, but replaces a single entry. Its saved table
// is taken while the wrappers of Calls are installed, so it holds those too.
struct FramebufferBinds {
    static inline int calls = 0;
    static inline GlApi saved{};
    static void GLAPIENTRY Bind(GLenum target, GLuint name) {
        ++calls;
        saved.BindFramebuffer(target, name);
    }
};

TEST_F(GlDrawsTest, LeavingForTheDefaultFramebufferCallsGlOnlyWhenNeeded) {
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    int target = 0;  // stands for a render target; never looked into
    // The framebuffer was bound with raw GL, so the cache is told by hand. Otherwise it would
    // still name framebuffer 0 and the call under test would see nothing to do.
    context_->stateCache->currentFramebuffer = fbo;
    context_->stateCache->currentRenderTarget = reinterpret_cast<RenderTarget*>(&target);
    FramebufferBinds::saved = Gl();
    FramebufferBinds::calls = 0;
    Gl().BindFramebuffer = &FramebufferBinds::Bind;
    context_->BindDefaultFramebuffer();
    EXPECT_EQ(FramebufferBinds::calls, 1);
    GLint bound = -1;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);
    EXPECT_EQ(context_->stateCache->currentFramebuffer, 0u);
    EXPECT_EQ(context_->stateCache->currentRenderTarget, nullptr);
    // Now only the render target is out of date. The framebuffer is 0 both in GL and in the cache,
    // so the second call must clear the pointer without calling GL.
    context_->stateCache->currentRenderTarget = reinterpret_cast<RenderTarget*>(&target);
    context_->BindDefaultFramebuffer();
    EXPECT_EQ(FramebufferBinds::calls, 1) << "already there: only the target is forgotten";
    EXPECT_EQ(context_->stateCache->currentRenderTarget, nullptr);
    // Puts back only the entry replaced here and leaves the wrappers of Calls in place for
    // TearDown to remove.
    Gl().BindFramebuffer = FramebufferBinds::saved.BindFramebuffer;
    glDeleteFramebuffers(1, &fbo);
}

// A ranged draw's start and end must hold every vertex its indices name,
// whatever positions of the index buffer it draws from.
TEST_F(GlDrawsTest, ARangedDrawClaimsTheVerticesItsIndicesReach) {
    ColumnMesh mesh({kRed, kGreen, kBlue, kWhite});
    Prepare(mesh);
    // Indices 6..11 are column 1's: vertices 4..7. Index positions say 6..12.
    Calls::Reset();
    // The count comes first and then the position of the first index, as the later draw of 6 from
    // 18 shows: its offset is 18 x 2 = 36 bytes. Here it is 6 x 2 = 12.
    context_->DrawIndexedRange(6, 6, GL_UNSIGNED_SHORT, &indices_.span);
    ASSERT_EQ(Calls::drawRange, 1);
    // The claimed range may be wider than the vertices used, so both 4 to 7 and the whole mesh, 0
    // to 15, are accepted. A range of 6 to 12, taken from index positions, fails because vertices
    // 4 and 5 fall outside it.
    EXPECT_LE(Calls::rangeStart, 4u);
    EXPECT_GE(Calls::rangeEnd, 7u);
    EXPECT_LT(Calls::rangeEnd, 16u) << "no vertex past the buffer's last";
    EXPECT_EQ(Calls::lastOffset, 12u);
    std::vector<test::Rgba> cols = Columns(4);
    EXPECT_EQ(cols[0], kBlack);
    EXPECT_EQ(cols[1], kGreen);
    EXPECT_EQ(cols[2], kBlack);
    // Without a span nothing is claimed: a plain indexed draw.
    Calls::Reset();
    context_->DrawIndexedRange(6, 18, GL_UNSIGNED_SHORT);
    EXPECT_EQ(Calls::drawRange, 0);
    EXPECT_EQ(Calls::drawElements, 1);
    EXPECT_EQ(Calls::lastOffset, 36u);
    cols = Columns(4);
    // The buffer was not cleared between the two draws, so column 2 still being black shows that
    // neither of them touched it.
    EXPECT_EQ(cols[3], kWhite);
    EXPECT_EQ(cols[2], kBlack);
    Finish();
}

TEST_F(GlDrawsTest, IndexedDrawsCountCallsAndTriangles) {
    ColumnMesh mesh({kRed, kGreen});
    Prepare(mesh);
    // The counters run on for the life of the context, so tests compare with the values before the
    // draw.
    const int32_t calls = context_->drawCalls;
    const int32_t triangles = context_->triangles;
    // Seven indices make two triangles and one index left over: 7 / 3 = 2 is counted, and GL
    // ignores the incomplete third triangle.
    context_->DrawIndexedTriangles(7, GL_UNSIGNED_SHORT, &indices_.span);
    EXPECT_EQ(context_->drawCalls, calls + 1);
    EXPECT_EQ(context_->triangles, triangles + 2);
    EXPECT_EQ(Calls::lastOffset, 0u);
    std::vector<test::Rgba> cols = Columns(2);
    EXPECT_EQ(cols[0], kRed);
    Finish();
}

TEST_F(GlDrawsTest, AnArmDeviceNeverDrawsRanged) {
    GlCapabilityOverride arm;
    arm.vendor = "ARM";
    // The wrappers come off before the context is replaced and go on again afterwards, so that
    // `saved` holds the table that belongs to the new context.
    Calls::Remove();
    Open(&arm);
    Calls::Install();
    ASSERT_EQ(device_->vendorCode, kGpuVendorArm);
    ColumnMesh mesh({kRed, kGreen});
    Prepare(mesh);
    // The span is passed, which on the fixture's usual device gives a ranged draw. Here the vendor
    // alone turns it into a plain one.
    context_->DrawIndexedRange(6, 6, GL_UNSIGNED_SHORT, &indices_.span);
    EXPECT_EQ(Calls::drawRange, 0);
    EXPECT_EQ(Calls::drawElements, 1);
    EXPECT_EQ(Columns(2)[1], kGreen);
    Finish();
}

struct RunCase {
    const char* what;
    // Each range is a key, its first index and the index one past its last.
    std::vector<IndexRange> ranges;
    // A key together with a flag. Only a set flag hides the range, so a key listed with 0 stays
    // visible.
    std::vector<HiddenKey> hidden;
    std::vector<std::pair<int32_t, uint32_t>> runs;  // count, first index
};

// Visible ranges that follow one another join into one run. With keys 10, 20 and 30 over 0-6, 6-12
// and 12-24, hiding 20 leaves a run of 6 from index 0 and a run of 12 from index 12. Clearing its
// flag joins all three into one run of 24.
TEST(IndexRunsTest, VisibleNeighboursMergeIntoRuns) {
    // The first case hides key 7, which none of these ranges carries, so a hidden key without a
    // match must change nothing.
    const std::vector<IndexRange> five = {{1, 0, 6}, {2, 6, 12}, {3, 12, 30}, {4, 30, 36}, {5, 36, 42}};
    const std::vector<IndexRange> abc = {{10, 0, 6}, {20, 6, 12}, {30, 12, 24}};
    const RunCase cases[] = {
        {"nothing hidden", five, {{7, 1}}, {{42, 0}}},
        {"middle hidden", abc, {{20, 1}}, {{6, 0}, {12, 12}}},
        {"first hidden", {{10, 0, 6}, {20, 6, 18}}, {{10, 1}}, {{12, 6}}},
        {"all hidden", abc, {{10, 1}, {20, 1}, {30, 1}}, {}},
        {"flag clear", abc, {{20, 0}}, {{24, 0}}},
        {"last hidden", abc, {{30, 1}}, {{12, 0}}},
        {"lone visible between hidden", abc, {{10, 1}, {30, 1}}, {{6, 6}}},
    };
    for (const RunCase& c : cases) {
        // Given a pointer and a length from the case's own vector, which stays alive for the whole
        // loop.
        const HiddenKeyList hidden{c.hidden.data(), c.hidden.size()};
        IndexRunList runs;
        BuildIndexRuns(RangeRecordsOf(c.ranges.data(), static_cast<uint32_t>(c.ranges.size())), 0, &hidden,
                       GL_UNSIGNED_SHORT, runs);
        ASSERT_EQ(runs.Size(), c.runs.size()) << c.what;
        for (size_t i = 0; i < c.runs.size(); ++i) {
            EXPECT_EQ(runs.Counts()[i], c.runs[i].first) << c.what << " run " << i;
            // Offsets are in bytes while the expected run names an index, hence the factor 2 for
            // 16-bit indices.
            EXPECT_EQ(runs.Offsets()[i], 2u * c.runs[i].second) << c.what << " run " << i;
        }
    }
}

TEST(IndexRunsTest, RunsPastTheInlineRoomMoveToTheHeap) {
    IndexRunList runs;
    // Each run begins where the one before ended, yet the size checked below counts them all:
    // Append does not merge neighbours, and joining them is the work of BuildIndexRuns.
    for (uint32_t i = 0; i < IndexRunList::kInlineRuns; ++i) runs.Append(3, 3 * i, GL_UNSIGNED_INT);
    EXPECT_FALSE(runs.OnHeap());
    runs.Append(3, 900, GL_UNSIGNED_INT);
    EXPECT_TRUE(runs.OnHeap());
    ASSERT_EQ(runs.Size(), IndexRunList::kInlineRuns + 1);
    // Entries written before the move must survive it. Run i starts at index 3 x i, so with 4-byte
    // indices run 299 starts at byte 4 x 897 = 3588 and run 300 at 3600.
    EXPECT_EQ(runs.Offsets()[0], 0u);
    EXPECT_EQ(runs.Offsets()[299], 4u * 897);
    EXPECT_EQ(runs.Offsets()[300], 3600u);
}

TEST_F(GlDrawsTest, HiddenPartsAreLeftOutOfOneMultiDraw) {
    ColumnMesh mesh({kRed, kGreen, kBlue, kWhite});
    Prepare(mesh);
    const IndexRange parts[4] = {{100, 0, 6}, {200, 6, 12}, {300, 12, 18}, {400, 18, 24}};
    const HiddenKey hideThird[] = {{300, 1}};
    const HiddenKeyList hidden{hideThird, 1};
    const RangedMesh ranged{GL_UNSIGNED_SHORT, 48};
    const int32_t calls = context_->drawCalls;
    const int32_t triangles = context_->triangles;
    // Hiding the third part leaves indices 0 to 12 and 18 to 24. That makes two runs in a single
    // GL call, counted as one draw, with 18 indices or 6 triangles.
    DrawVisibleRanges(ranged, *context_, RangeRecordsOf(parts, 4), &hidden);
    EXPECT_EQ(Calls::multiDraws, 1);
    EXPECT_EQ(Calls::lastMultiCount, 2);
    EXPECT_EQ(context_->drawCalls, calls + 1);
    EXPECT_EQ(context_->triangles, triangles + 6);
    std::vector<test::Rgba> cols = Columns(4);
    EXPECT_EQ(cols[0], kRed);
    EXPECT_EQ(cols[1], kGreen);
    EXPECT_EQ(cols[2], kBlack);
    EXPECT_EQ(cols[3], kWhite);

    // Everything hidden: the call still goes out, with no runs.
    const float black[4] = {0, 0, 0, 1};
    // Cleared so that the columns of the first draw cannot be mistaken for output of the next one.
    context_->ClearColour(black);
    const HiddenKey hideAll[] = {{100, 1}, {200, 1}, {300, 1}, {400, 1}};
    const HiddenKeyList all{hideAll, 4};
    DrawVisibleRanges(ranged, *context_, RangeRecordsOf(parts, 4), &all);
    EXPECT_EQ(Calls::multiDraws, 2);
    // A multi-draw with no runs is valid in GL and draws nothing, but it still counts as a draw
    // call. The level-of-detail form behaves differently and skips the call.
    EXPECT_EQ(Calls::lastMultiCount, 0);
    EXPECT_EQ(context_->drawCalls, calls + 2);
    EXPECT_EQ(CountPixels(kBlack), kWidth * kHeight);

    // No list: the whole mesh.
    DrawVisibleRanges(ranged, *context_, RangeRecordsOf(parts, 4), nullptr);
    EXPECT_EQ(Calls::lastMultiCount, 1);
    cols = Columns(4);
    EXPECT_EQ(cols[2], kBlue);
    Finish();
}

TEST_F(GlDrawsTest, TheLevelOfDetailFormDrawsTheLevelAskedForOrTheLast) {
    ColumnMesh mesh({kRed, kGreen, kBlue, kWhite});
    Prepare(mesh);
    // Level 0 draws columns 0 and 1; level 1 (the last) draws columns 2 and 3.
    IndexBuffer level0, level1;
    // Twelve 16-bit indices are 24 bytes. Level 0 takes the first twelve, vertices 0 to 7, and
    // level 1 the next twelve, vertices 8 to 15.
    ASSERT_TRUE(level0.Create(24, mesh.indices.data(), GL_UNSIGNED_SHORT));
    ASSERT_TRUE(level1.Create(24, mesh.indices.data() + 12, GL_UNSIGNED_SHORT));
    LodMesh lod;
    lod.levelCount = 2;
    lod.levels[0] = &level0;
    lod.levels[1] = &level1;
    // Each part has one key and an index range for each level, counted within that level's own
    // buffer. This is why both levels use 0-6 and 6-12 although they draw different columns.
    IndexRangeLod parts[2] = {};
    parts[0] = {7, {{0, 6}, {0, 6}}};
    parts[1] = {8, {{6, 12}, {6, 12}}};

    // The test itself puts the buffer of level 1 into the vertex array. At the end it sets
    // indices_ again, because level1 is local and goes away before array_ does.
    array_.SetIndexBufferCached(*context_, &level1);
    // Level 4 is asked for but there are two, so the last one, level 1, is drawn. With no hidden
    // list the whole level goes out as one draw.
    DrawVisibleRangesLod(*context_, lod, 4, RangeRecordsOf(parts, 2), nullptr);
    std::vector<test::Rgba> cols = Columns(4);
    EXPECT_EQ(cols[0], kBlack);
    EXPECT_EQ(cols[2], kBlue);
    EXPECT_EQ(cols[3], kWhite);
    EXPECT_EQ(Calls::drawRange, 1) << "the level's span makes it ranged";
    EXPECT_LE(Calls::rangeStart, 8u);
    EXPECT_GE(Calls::rangeEnd, 15u);

    const HiddenKey hideSecond[] = {{8, 1}};
    const HiddenKeyList hidden{hideSecond, 1};
    const float black[4] = {0, 0, 0, 1};
    context_->ClearColour(black);
    // Key 8 covers the second half of level 1, so column 2 is drawn and column 3 stays black.
    DrawVisibleRangesLod(*context_, lod, 1, RangeRecordsOf(parts, 2), &hidden);
    cols = Columns(4);
    EXPECT_EQ(cols[2], kBlue);
    EXPECT_EQ(cols[3], kBlack);
    EXPECT_EQ(Calls::multiDraws, 1);

    const HiddenKey hideBoth[] = {{7, 1}, {8, 1}};
    const HiddenKeyList both{hideBoth, 2};
    const int32_t calls = context_->drawCalls;
    // The counters stay as they were: with no visible run this form returns without calling GL.
    DrawVisibleRangesLod(*context_, lod, 1, RangeRecordsOf(parts, 2), &both);
    EXPECT_EQ(Calls::multiDraws, 1) << "nothing visible, nothing drawn";
    EXPECT_EQ(context_->drawCalls, calls);
    array_.SetIndexBufferCached(*context_, &indices_);
    Finish();
}

// One-texel textures of a colour, made with raw GL as the texture code does.
// A driver may hand a deleted texture's name to the next texture; the
// compatibility profile lets a test do so on purpose by binding that name.
GLuint SolidTexture(const test::Rgba& c, GLuint reuse = 0) {
    GLuint name = reuse;
    if (name == 0) glGenTextures(1, &name);
    // Binds on whichever unit is active without telling the state cache. Callers use
    // RebindActiveTexture or ForgetTextureUnit afterwards to bring the two back in step.
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, c.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// Counts the location questions a bind asks of GL.
struct LocationCalls {
    // GLEW reaches this function through a pointer variable, which the fixture swaps for Count.
    // Count forwards through the pointer kept here.
    static inline PFNGLGETUNIFORMLOCATIONPROC real = nullptr;
    static inline int count = 0;
    static GLint GLAPIENTRY Count(GLuint program, const GLchar* name) {
        ++count;
        return real(program, name);
    }
};

// Passes on the position alone. The fragment shaders sample at a fixed point, so no texture
// coordinates are needed.
constexpr const char* kSamplingVertex =
    "#version 120\nattribute vec2 aPos;\nvoid main() { gl_Position = vec4(aPos, 0.0, 1.0); }\n";

// The binds set sampler units through the current program's value cache, so
// the programs here are the layer's own, made current by `UseProgram`.
class TextureBindingTest : public GlDrawsTest {
protected:
    void SetUp() override {
        GlDrawsTest::SetUp();
        vertexCache_ = std::make_unique<ShaderObjectCache>(GL_VERTEX_SHADER);
        fragmentCache_ = std::make_unique<ShaderObjectCache>(GL_FRAGMENT_SHADER);
        // Must be done before a test builds its first program, so that the program's shaders come
        // from these caches.
        ShaderObjectCache::SetInstances(vertexCache_.get(), fragmentCache_.get());
        LocationCalls::real = std::exchange(__glewGetUniformLocation, &LocationCalls::Count);
        // Set back to zero after the swap, since the static count carries over from the test
        // before.
        LocationCalls::count = 0;
    }
    void TearDown() override {
        // The order matters: the program is put out of use, then the programs go while the shader
        // caches and the context still exist, then the caches are withdrawn from the global slots
        // before they are destroyed. The base class closes the context last.
        __glewGetUniformLocation = LocationCalls::real;
        if (context_) context_->UseProgram(nullptr);
        programs.clear();
        ShaderObjectCache::SetInstances(nullptr, nullptr);
        fragmentCache_.reset();
        vertexCache_.reset();
        GlDrawsTest::TearDown();
    }

    // Draws the whole viewport with the current program; answers the middle pixel.
    test::Rgba Sample() {
        const float black[4] = {0, 0, 0, 1};
        context_->ClearColour(black);
        context_->BindVertexArray(&array_);
        // The mesh has a single column, so its six indices cover the viewport. PrepareMesh must
        // have run before this.
        context_->DrawIndexedTriangles(6, GL_UNSIGNED_SHORT, &indices_.span);
        context_->BindVertexArray(nullptr);
        return Pixel(kWidth / 2, kHeight / 2);
    }
    // A program showing the texel of the sampler `shown` at the middle and
    // also declaring `other`, made current.
    ShaderProgram& Sampling(const char* shown, const char* other = nullptr) {
        std::string fragment = "#version 120\nuniform sampler2D " + std::string(shown) + ";\n";
        if (other != nullptr) fragment += "uniform sampler2D " + std::string(other) + ";\n";
        fragment += "void main() { gl_FragColor = texture2D(" + std::string(shown) + ", vec2(0.5))";
        // Multiplying by the other sampler's alpha keeps that uniform active. The linker may drop
        // an unused one, and its location would then be -1. The test textures have full alpha, so
        // the colour shown does not change.
        if (other != nullptr) fragment += " * texture2D(" + std::string(other) + ", vec2(0.5)).a";
        fragment += "; }\n";
        static const char* const kAttributes[] = {"aPos"};
        // Held by pointer, so that the reference returned, and the context's record of its current
        // program, stay valid when the vector grows.
        programs.push_back(std::make_unique<ShaderProgram>());
        ShaderProgram& program = *programs.back();
        EXPECT_TRUE(program.CreateFromSource(kSamplingVertex, fragment.c_str(), kAttributes, 1, 0))
            << program.failureLog.CStr();
        context_->UseProgram(&program);
        return program;
    }
    // Call this before Sampling. Finish sets program 0 with raw GL, so after a later call the
    // context would still name its program as current while GL had none in use.
    void PrepareMesh() {
        ColumnMesh mesh({kWhite});
        Prepare(mesh);
        Finish();
    }
    static int32_t Location(ShaderProgram& program, const char* name) {
        return program.GetUniformLocation(UniformName(name, kDataInteger));
    }
    // What the program's value cache holds for `location` (word 0), and what GL holds.
    static uint32_t CachedUnit(ShaderProgram& program, int32_t location) {
        // The location is the key of the value cache. A location that was never set has no entry,
        // and the unset marker is returned, which no real unit equals.
        const UniformWords* entry = program.valueCache.Find(static_cast<uint64_t>(location));
        return entry != nullptr ? entry->words[0] : kUnsetUniformWord;
    }
    static GLint UnitInGl(const ShaderProgram& program, int32_t location) {
        GLint unit = -1;
        // Reads from the program object itself, so the program does not have to be the current
        // one.
        glGetUniformiv(program.programName, location, &unit);
        return unit;
    }

    // Owned here and only lent to the global slots, so TearDown must empty the slots before it
    // frees the caches.
    std::unique_ptr<ShaderObjectCache> vertexCache_;
    std::unique_ptr<ShaderObjectCache> fragmentCache_;
    std::vector<std::unique_ptr<ShaderProgram>> programs;
};

TEST_F(TextureBindingTest, ATextureAlreadyOnItsUnitIsNotBoundAgain) {
    PrepareMesh();
    ShaderProgram& program = Sampling("sTex");
    const int32_t location = Location(program, "sTex");
    ASSERT_GE(location, 0);
    const GLuint red = SolidTexture(kRed);
    // Creating the texture bound it on the active unit with raw GL. This puts back what the cache
    // says is there, so that the counts below start from an agreed state.
    context_->RebindActiveTexture();
    Calls::Reset();
    context_->BindTextureUnit2({red, GL_TEXTURE_2D}, location);
    context_->BindTextureUnit2({red, GL_TEXTURE_2D}, location);
    EXPECT_EQ(Calls::activeTexture, 1);
    EXPECT_EQ(Calls::bindTexture, 1);
    EXPECT_EQ(context_->stateCache->activeTextureUnit, 2u);
    EXPECT_EQ(context_->stateCache->boundTextures[2], red);
    // The sampler is told its unit once; the second bind finds it in the cache.
    ASSERT_EQ(Calls::uniforms.size(), 1u);
    EXPECT_EQ(Calls::uniforms[0], std::make_pair(location, 2));
    EXPECT_EQ(CachedUnit(program, location), 2u);
    EXPECT_EQ(UnitInGl(program, location), 2);
    EXPECT_EQ(Sample(), kRed);
    Calls::Reset();
    context_->BindTextureUnit2({red, GL_TEXTURE_2D}, -1);
    EXPECT_TRUE(Calls::uniforms.empty()) << "location -1 sets no sampler";
    glDeleteTextures(1, &red);
    // Deleting a texture makes GL unbind it, and the cache has to be told each time, because the
    // name may come back for another texture.
    context_->ForgetTexture(red);
}

// The sampler value is kept per program and per location, apart from the
// unit's texture: a second sampler, or a program new to the unit, is told.
TEST_F(TextureBindingTest, EachSamplerOfEachProgramIsToldItsUnitOnce) {
    PrepareMesh();
    ShaderProgram& first = Sampling("sTex", "sOther");
    const int32_t tex = Location(first, "sTex"), other = Location(first, "sOther");
    ASSERT_GE(tex, 0);
    ASSERT_GE(other, 0);
    const GLuint green = SolidTexture(kGreen);
    context_->RebindActiveTexture();
    Calls::Reset();
    // Slot n of this call is GL unit n + 1: slot 1 is unit 2, which is the value the samplers are
    // told below.
    context_->BindTextureUnit(1, {green, GL_TEXTURE_2D}, tex);
    context_->BindTextureUnit(1, {green, GL_TEXTURE_2D}, other);
    context_->BindTextureUnit(1, {green, GL_TEXTURE_2D}, other);
    EXPECT_EQ(Calls::bindTexture, 1);
    const std::vector<std::pair<GLint, GLint>> told = {{tex, 2}, {other, 2}};
    EXPECT_EQ(Calls::uniforms, told) << "the new location only, and once";
    EXPECT_EQ(Sample(), kGreen);

    ShaderProgram& second = Sampling("sTex");
    const int32_t secondTex = Location(second, "sTex");
    Calls::Reset();
    context_->BindTextureUnit(1, {green, GL_TEXTURE_2D}, secondTex);
    EXPECT_EQ(Calls::bindTexture, 0) << "the unit already holds the texture";
    ASSERT_EQ(Calls::uniforms.size(), 1u) << "but the program is new to it";
    EXPECT_EQ(UnitInGl(second, secondTex), 2);
    // Both programs may use the same location number, so a record kept by location alone would mix
    // them up.
    EXPECT_EQ(CachedUnit(first, tex), 2u) << "the first program's record stays its own";
    EXPECT_EQ(Sample(), kGreen);

    // Back to the first program: its cache still says unit 2, so nothing is sent.
    context_->UseProgram(&first);
    Calls::Reset();
    context_->BindTextureUnit(1, {green, GL_TEXTURE_2D}, tex);
    EXPECT_TRUE(Calls::uniforms.empty());
    glDeleteTextures(1, &green);
    context_->ForgetTexture(green);
}

// The cache must not skip a bind after some other path changed what GL has
// on the unit: a texture deleted (GL unbinds it everywhere; a new texture may
// get its name) or a raw bind on the active unit.
TEST_F(TextureBindingTest, ABindAfterTheUnitChangedBehindTheCacheReachesGl) {
    PrepareMesh();
    ShaderProgram& program = Sampling("sTex");
    const int32_t location = Location(program, "sTex");
    GLuint red = SolidTexture(kRed);
    context_->RebindActiveTexture();
    // Puts the same texture on a second unit, so that forgetting it has to clear more than one
    // cache entry. Location -1 leaves the samplers alone.
    context_->BindTextureUnit(0, {red, GL_TEXTURE_2D}, -1);
    context_->BindTextureUnit(2, {red, GL_TEXTURE_2D}, location);
    EXPECT_EQ(Sample(), kRed);

    glDeleteTextures(1, &red);
    context_->ForgetTexture(red);
    EXPECT_EQ(context_->stateCache->boundTextures[1], 0u) << "every unit that held it";
    EXPECT_EQ(context_->stateCache->boundTextures[3], 0u);
    // `red` still holds the deleted name, and green is made under it on purpose. Had the cache
    // kept that name for unit 3, the next bind would look unnecessary and be skipped.
    const GLuint green = SolidTexture(kGreen, red);
    context_->RebindActiveTexture();
    Calls::Reset();
    context_->BindTextureUnit(2, {green, GL_TEXTURE_2D}, location);
    EXPECT_EQ(Calls::bindTexture, 1);
    EXPECT_EQ(Sample(), kGreen);

    // A raw bind left on the active unit (unit 3 now), then told to the cache.
    const GLuint blue = SolidTexture(kBlue);
    // Shows that the raw bind of blue landed on unit 3, the unit the cache is told to forget. If
    // another unit were active, the step would prove nothing.
    ASSERT_EQ(context_->stateCache->activeTextureUnit, 3u);
    context_->ForgetTextureUnit(3);
    Calls::Reset();
    context_->BindTextureUnit(2, {green, GL_TEXTURE_2D}, location);
    // The cache held this same texture before, so only the forgotten entry makes the bind go to GL
    // again.
    EXPECT_EQ(Calls::bindTexture, 1);
    EXPECT_EQ(Sample(), kGreen);

    // A raw bind put back from the cache needs nothing further.
    glBindTexture(GL_TEXTURE_2D, blue);
    // Here the cache is still right and GL is wrong, so GL is corrected from the cache. After
    // ForgetTextureUnit it was the next bind that put GL right.
    context_->RebindActiveTexture();
    EXPECT_EQ(Sample(), kGreen);
    for (GLuint t : {green, blue}) {
        glDeleteTextures(1, &t);
        context_->ForgetTexture(t);
    }
}

TEST_F(TextureBindingTest, TheDiffuseMapGoesOnUnitThirteenAskingItsLocationOnce) {
    PrepareMesh();
    ShaderProgram& program = Sampling("uDiffuseMap");
    const GLuint blue = SolidTexture(kBlue);
    context_->RebindActiveTexture();
    // Building the program may already have asked for locations, so counting starts after it.
    LocationCalls::count = 0;
    Calls::Reset();
    context_->BindDiffuseMap(program, {blue, GL_TEXTURE_2D});
    context_->BindDiffuseMap(program, {blue, GL_TEXTURE_2D});
    EXPECT_EQ(LocationCalls::count, 1) << "the location comes from the program's own table";
    // The second bind finds the unit in the program's value cache and sends nothing.
    EXPECT_EQ(Calls::uniforms.size(), 1u);
    EXPECT_EQ(context_->stateCache->boundTextures[13], blue);
    const int32_t location = Location(program, "uDiffuseMap");
    EXPECT_EQ(CachedUnit(program, location), 13u);
    EXPECT_EQ(UnitInGl(program, location), 13);
    EXPECT_EQ(Sample(), kBlue);
    glDeleteTextures(1, &blue);
    context_->ForgetTexture(blue);
}

// A program that goes away, or drops its GL objects, is no longer the one the
// binds record sampler units in.
TEST_F(TextureBindingTest, AReleasedProgramIsCurrentNoMore) {
    ShaderProgram& program = Sampling("sTex");
    EXPECT_EQ(context_->currentProgram, &program);
    // Release drops the GL objects while the ShaderProgram object lives on in the vector, so the
    // context must let go of it before any destructor runs.
    program.Release();
    EXPECT_EQ(context_->currentProgram, nullptr);
    ShaderProgram& kept = Sampling("sTex");
    programs.push_back(std::make_unique<ShaderProgram>());
    // Destroys a program that was not current and leaves an empty pointer at the back of the
    // vector.
    programs.back().reset();
    EXPECT_EQ(context_->currentProgram, &kept) << "another program's end leaves it";
    // The vector holds the released program, `kept` and the empty pointer, so the second from the
    // end is `kept`. Erasing it destroys the current program, and the reference must not be used
    // after this.
    programs.erase(programs.end() - 2);
    EXPECT_EQ(context_->currentProgram, nullptr);
    Calls::Reset();
    // Location 0 could be a real sampler, so it is the absence of a current program that stops the
    // uniform from being sent.
    context_->BindTextureUnit(1, {0, GL_TEXTURE_2D}, 0);
    EXPECT_TRUE(Calls::uniforms.empty()) << "no program, no sampler to tell";
}

}  // namespace
}  // namespace kel
