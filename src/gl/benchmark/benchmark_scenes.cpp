// The benchmark scenes' GL objects and their one frame of work each.
#include "gl/benchmark/benchmark_scenes.h"

#include <GL/glew.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/math/view_projection.h"
#include "gl/benchmark/benchmark_host.h"
#include "gl/benchmark/render_target_scope.h"
#include "gl/benchmark/sphere_mesh.h"
#include "gl/buffers/vertex_layout.h"
#include "gl/builtin_programs.h"
#include "gl/device/gl_api.h"
#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/frame_step.h"
#include "gl/render_state_presets.h"

namespace kel {

namespace {

constexpr VertexElementFormat kFloat2 = 1;
constexpr VertexElementFormat kFloat3 = 2;
constexpr VertexElementFormat kFloat4 = 3;

// Uniform names are built once here and shared by the scenes, so drawing does not build them again
// for each sphere.
const UniformName kViewProjMat("uViewProjMat");
const UniformName kWorldMat("uWorldMat");
const UniformName kViewportWidth("uViewportWidth");
const UniformName kViewportHeight("uViewportHeight");
const UniformName kTime("uT");
const UniformName kMatA("uMatA");
const UniformName kMatAInv("uMatAInv");
const UniformName kSamplers[4] = {UniformName("sTexture0"), UniformName("sTexture1"), UniformName("sTexture2"),
                                  UniformName("sTexture3")};

// 28 bytes: position, colour.
struct ColouredVertex {
    float position[3];
    float colour[4];
};
// The struct is uploaded byte for byte, so padding or a new field would shift what the attributes
// read: 12 bytes of position and 16 of colour make 28.
static_assert(sizeof(ColouredVertex) == 28);

// 76 bytes: position, the same coordinate four times, four blend weights, colour.
struct TexturedVertex {
    float position[3];
    float texCoord[4][2];
    float blendWeights[4];
    float colour[4];
};
// 12 + 4 * 8 + 16 + 16 = 76 bytes, without padding.
static_assert(sizeof(TexturedVertex) == 76);

// Lists the fields of ColouredVertex in their order in memory; the two must change together. The
// layout is built on the first call and kept, so later calls return the same object.
const VertexLayout& PositionColourLayout() {
    static const VertexLayout layout = [] {
        const VertexElement elements[2] = {{0, "aPos", kFloat3, false, kSemanticPosition, 0},
                                           {0, "aColour", kFloat4, false, kSemanticColour, 0}};
        VertexLayout l;
        l.SetElements(elements, 2);
        return l;
    }();
    return layout;
}

// The same pairing for TexturedVertex. The four coordinate elements share one semantic and are
// told apart by their last number, 0 to 3, which follows the order of texCoord.
const VertexLayout& BlendedTextureLayout() {
    static const VertexLayout layout = [] {
        const VertexElement elements[7] = {{0, "aPos", kFloat3, false, kSemanticPosition, 0},
                                           {0, "aTexCoord0", kFloat2, false, kSemanticTexCoord, 0},
                                           {0, "aTexCoord1", kFloat2, false, kSemanticTexCoord, 1},
                                           {0, "aTexCoord2", kFloat2, false, kSemanticTexCoord, 2},
                                           {0, "aTexCoord3", kFloat2, false, kSemanticTexCoord, 3},
                                           {0, "aTexBlendWeights", kFloat4, false, kSemanticExtra, 0},
                                           {0, "aColour", kFloat4, false, kSemanticColour, 0}};
        VertexLayout l;
        l.SetElements(elements, 7);
        return l;
    }();
    return layout;
}

// Null until the built-in programs exist; the draws then skip their frame. The index is not
// checked, so it has to be one the programs array holds.
ShaderProgram* BuiltinProgram(int index) {
    BuiltinPrograms* programs = BuiltinPrograms::Get();
    return programs != nullptr ? &programs->programs[index] : nullptr;
}

// Null both without a host and when the host has no window, so callers need one test for the two
// cases.
GlContext* ContextOf(BenchmarkHost* host) {
    return host != nullptr ? host->BenchmarkContext() : nullptr;
}

// The offset goes into row 3, which fits row vectors multiplied from the left. It is also why the
// view comes before the projection in BenchmarkSphereViewProjection.
Matrix4 Translation(float x, float y, float z) {
    Matrix4 m = Matrix4::Identity;
    m.At(3, 0) = x;
    m.At(3, 1) = y;
    m.At(3, 2) = z;
    return m;
}

// Brings std::rand() into 0 to 1 where RAND_MAX is 2^31 - 1. The largest values round up to 2^31
// as floats, so exactly 1 can occur.
constexpr float kRandScale = 1.0f / 2147483648.0f;  // 2^-31

// The sphere buffers of tests 259 and 261: a failure leaves both empty and the
// test drawing nothing, which does not fail the test.
template <typename Vertex>
void CreateSphereBuffers(BenchmarkTest& test, const Vector<Vertex>& vertices) {
    Vector<uint32_t> indices;
    SphereMesh::BuildIndices(indices);
    const auto vertexBytes = static_cast<uint32_t>(vertices.Size() * sizeof(Vertex));
    const auto indexBytes = static_cast<uint32_t>(indices.Size() * sizeof(uint32_t));
    // The index buffer is tried only after the vertex buffer succeeded. The indices are 32 bits
    // wide, and the type given here must match the one the draws pass to DrawIndexedTriangles.
    if (!test.vertices.Create(vertexBytes, vertices.begin()) ||
        !test.indices.Create(indexBytes, indices.begin(), GL_UNSIGNED_INT)) {
        test.vertices.Release();
        test.indices.Release();
        // Draw tests indexCount before each sphere, so zero here is what keeps it from drawing out
        // of released buffers.
        test.indexCount = test.vertexStride = test.vertexCount = 0;
        return;
    }
    test.indexCount = SphereMesh::kIndexCount;
    test.vertexStride = sizeof(Vertex);
    test.vertexCount = SphereMesh::kVertexCount;
}

void ClearSphereBuffers(BenchmarkTest& test) {
    test.vertexStride = test.vertexCount = test.indexCount = 0;
    test.indices.Release();
    test.vertices.Release();
}

// Leaves any vertex array, makes the program current and points its
// attributes at the test's buffers.
void BindStream(GlContext& context, BenchmarkTest& test, ShaderProgram* program, const VertexLayout& layout) {
    // The order matters. GL records attribute pointers and the index buffer binding in the bound
    // vertex array, so that is left first; the attributes then need the current program and the
    // vertex buffer in place.
    context.ResetVertexArray();
    context.UseProgram(program);
    context.SetVertexBuffer(&test.vertices);
    context.SetupVertexAttributes(layout);
    // The fill-rate test makes no index buffer and draws from its vertices alone, so the name
    // stays 0 there.
    if (test.indices.name != 0) context.BindIndexBuffer(&test.indices);
}

// Makes a square texture with one level. `bytes` must hold size * size * 4 bytes; with null only
// the storage is made and its contents are undefined until an upload. False means the storage
// could not be made.
bool CreateFilledTexture(Texture2D& texture, uint32_t size, const void* bytes) {
    TextureDesc desc;
    desc.width = desc.height = size;
    desc.format = TextureFormat::RGBA8;
    desc.levels = 1;
    if (!texture.CreateStorage(desc)) return false;
    if (bytes != nullptr) texture.UpdateSubImage(0, 0, 0, size, size, TextureFormat::RGBA8, bytes);
    return true;
}

// False when the device or the context is unknown, so a missing context is not taken for an old
// one. TexturedMeshTest asks this both in Draw and in OnFinished, which keeps the skipped scene
// and the marked result in step.
bool IsOldAmdContext(BenchmarkHost* host) {
    const GlDevice* device = GlDevice::Get();
    const GlContext* context = ContextOf(host);
    return device != nullptr && context != nullptr && device->vendorCode == kGpuVendorAmd && context->glMajor < 4;
}

}  // namespace

Matrix4 BenchmarkSphereViewProjection() {
    Matrix4 view;
    BuildLookAtMatrix(view, Vec3f{0.0f, 0.0f, -15.0f}, Vec3f{0.0f, 0.0f, 0.0f}, Vec3f{0.0f, 1.0f, 0.0f}, 0.1f);
    const Matrix4 projection{{0.75f, 0, 0, 0,  //
                              0, 1, 0, 0,      //
                              0, 0, 1.000001f, 1,  //
                              0, 0, -0.001f, 0}};
    Matrix4 viewProjection;
    Matrix4Multiply(viewProjection, view, projection);
    return viewProjection;
}

Matrix4 BenchmarkSpherePlacement(float (*zFromFirst)(int)) {
    // Three separate statements fix the order of the random numbers; as arguments of one call
    // their order would be unspecified. The first gives z, the second y, the third x. For x and y,
    // 2^30 gives 2^30 * 20 / 2^31 - 10 = 0.
    const int r1 = std::rand();
    const int r2 = std::rand();
    const int r3 = std::rand();
    return Translation(static_cast<float>(r3) * 20.0f * kRandScale - 10.0f,
                       static_cast<float>(r2) * 20.0f * kRandScale - 10.0f, zFromFirst(r1));
}

// 256: five blended quads over the whole target.

FillRateTest::~FillRateTest() {
    // Virtual calls in a destructor do not reach a derived class; the qualified name states which
    // version runs.
    FillRateTest::ReleaseGlObjects();
}

bool FillRateTest::CreateGlObjects() {
    // Room for more than four vertices; the rest stays zero.
    uint8_t bytes[144] = {};
    const ColouredVertex quad[4] = {{{-1, 1, 0}, {1, 1, 0, 0.1f}},
                                    {{1, 1, 0}, {1, 1, 1, 0.1f}},
                                    {{-1, -1, 0}, {1, 1, 1, 0.1f}},
                                    {{1, -1, 0}, {1, 1, 1, 0.1f}}};
    // The quad fills 4 * 28 = 112 of the 144 bytes. Its corners are in strip order, upper pair and
    // then lower pair, as the triangle strip in Draw needs.
    std::memcpy(bytes, quad, sizeof quad);
    vertices.Create(sizeof bytes, bytes);
    vertexStride = sizeof(ColouredVertex);
    vertexCount = 4;
    return true;
}

void FillRateTest::ReleaseGlObjects() {
    vertices.Release();
}

void FillRateTest::Draw() {
    GlContext* context = ContextOf(client);
    const RenderStatePresets* presets = RenderStatePresets::Get();
    ShaderProgram* program = BuiltinProgram(0);
    if (context == nullptr || presets == nullptr || program == nullptr) return;
    RenderStateScope keep(*context);
    context->ApplyBlendState(presets->blend[2]);
    context->ApplyDepthStencilState(presets->depthStencil[5]);
    BindStream(*context, *this, program, PositionColourLayout());
    // Both matrices are the identity, so the corners at -1 and 1 are already clip coordinates and
    // the quad covers the whole viewport.
    program->SetUniformMatrix4(kViewProjMat, Matrix4::Identity.m, true);
    program->SetUniformMatrix4(kWorldMat, Matrix4::Identity.m, true);
    for (int i = 0; i < 5; ++i) {
        Gl().DrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        context->drawCalls += 1;
        context->triangles += 1;
    }
}

// 258: one 4 MiB upload per frame.

TextureUploadTest::TextureUploadTest(BenchmarkHost* host)
    : BenchmarkTest(kTextureUploadTestId, host), image(kSize * kSize * 4) {}

TextureUploadTest::~TextureUploadTest() {
    TextureUploadTest::ReleaseGlObjects();
}

bool TextureUploadTest::CreateGlObjects() {
    // Storage only: Draw replaces the whole image each frame, so there is nothing to fill in
    // beforehand.
    return CreateFilledTexture(texture, kSize, nullptr);
}

void TextureUploadTest::ReleaseGlObjects() {
    texture.Destroy();
}

void TextureUploadTest::Draw() {
    // The name is 0 when the storage was not made or has been destroyed; there is nothing to
    // upload into then.
    if (texture.Name() == 0) return;
    texture.UpdateSubImage(0, 0, 0, kSize, kSize, TextureFormat::RGBA8, image.data());
}

// 259: ten batches of a state change, a target switch and ten spheres.

StateChangeTest::~StateChangeTest() {
    StateChangeTest::ReleaseGlObjects();
}

// The lists are filled here and not in CreateGlObjects, so GL objects can be released and made
// again without adding every state twice. They hold pointers into the presets, which must outlive
// them. A second Init needs a Shutdown before it.
bool StateChangeTest::Init() {
    const RenderStatePresets* presets = RenderStatePresets::Get();
    if (presets == nullptr) return false;
    for (int i : {0, 2, 4, 5, 6}) depthStencilList.PushBack(&presets->depthStencil[i]);
    for (int i : {0, 1, 2, 3}) rasterList.PushBack(&presets->raster[i]);
    for (int i : {0, 1, 2, 3, 4, 6, 7, 9, 10, 11, 12}) blendList.PushBack(&presets->blend[i]);
    return CreateGlObjects();
}

void StateChangeTest::Shutdown() {
    ReleaseGlObjects();
    depthStencilList.Clear();
    rasterList.Clear();
    blendList.Clear();
}

bool StateChangeTest::CreateGlObjects() {
    Vector<SphereVertex> sphere;
    SphereMesh::BuildVertices(sphere);
    Vector<ColouredVertex> coloured;
    coloured.Reserve(sphere.Size());
    for (const SphereVertex& v : sphere)
        coloured.PushBack(ColouredVertex{{v.position[0], v.position[1], v.position[2]}, {1, 0, 0, 1}});
    CreateSphereBuffers(*this, coloured);

    bool allMade = true;
    for (int i = 0; i < kTargetCount; ++i) {
        // The sizes double from 2: 2, 4, 8 and so on. A target that fails makes the result false,
        // but the others are still made and each viewport is still set. Failed sphere buffers do
        // not count towards the result.
        const uint32_t size = 2u << i;
        if (!targets[i].CreateColourOnly(size, size, TextureFormat::RGBA8, false, false, 0)) allMade = false;
        viewports[i] = Viewport{0, 0, static_cast<int32_t>(size), static_cast<int32_t>(size), 0.0f, 1.0f};
    }
    return allMade;
}

void StateChangeTest::ReleaseGlObjects() {
    for (RenderTarget& target : targets) target.DeleteGlObjects();
    ClearSphereBuffers(*this);
}

void StateChangeTest::Draw() {
    GlContext* context = ContextOf(client);
    ShaderProgram* program = BuiltinProgram(0);
    // The list is empty before Init and after Shutdown, and the remainders below would then divide
    // by zero. Init fills the three lists together, so testing one is enough.
    if (context == nullptr || program == nullptr || depthStencilList.Empty()) return;
    RenderStateScope keepState(*context);
    RenderTargetScope keepTarget(*context);
    BindStream(*context, *this, program, PositionColourLayout());
    const Matrix4 viewProjection = BenchmarkSphereViewProjection();
    program->SetUniformMatrix4(kViewProjMat, viewProjection.m, true);
    for (size_t k = 0; k < 10; ++k) {
        // Each list wraps at its own length (5 depth, 11 blend, 4 raster), so the combinations
        // shift from batch to batch. Batch 7 takes depth entry 2, blend entry 7 and raster entry
        // 3, which are presets 4, 9 and 3.
        context->ApplyDepthStencilState(*depthStencilList[k % depthStencilList.Size()]);
        context->ApplyBlendState(*blendList[k % blendList.Size()]);
        context->ApplyRasterState(*rasterList[k % rasterList.Size()]);
        BindRenderTarget(*context, &targets[k % kTargetCount]);
        // The targets differ in size, so the viewport has to change along with the target, by the
        // same index.
        context->SetViewport(viewports[k % kTargetCount]);
        for (int s = 0; s < 10; ++s) {
            const Matrix4 world = BenchmarkSpherePlacement(
                [](int r1) { return -(static_cast<float>(r1) * 10.0f * kRandScale) - 20.0f; });
            program->SetUniformMatrix4(kWorldMat, world.m, true);
            if (indexCount != 0)
                context->DrawIndexedTriangles(static_cast<int32_t>(indexCount), GL_UNSIGNED_INT, &indices.span);
        }
    }
}

// 260: one full-target quad through the arithmetic-heavy program.

ShaderTest::~ShaderTest() {
    ShaderTest::ReleaseGlObjects();
}

bool ShaderTest::CreateGlObjects() {
    const ColouredVertex quad[4] = {{{-1, 1, 0}, {1, 0, 1, 1}},
                                    {{1, 1, 0}, {1, 0, 1, 1}},
                                    {{1, -1, 0}, {1, 0, 1, 1}},
                                    {{-1, -1, 0}, {1, 0, 1, 1}}};
    // Two triangles that share the edge from corner 2 to corner 0. The indices are single bytes,
    // so the draw has to pass GL_UNSIGNED_BYTE.
    const uint8_t quadIndices[6] = {0, 1, 2, 2, 3, 0};
    vertices.Create(sizeof quad, quad);
    indices.Create(sizeof quadIndices, quadIndices, GL_UNSIGNED_BYTE);
    vertexStride = sizeof(ColouredVertex);
    vertexCount = 4;
    indexCount = 6;
    String vertexText, fragmentText;
    // The buffers exist already when this returns false; ReleaseGlObjects frees them. Without a
    // host there are no program texts, so the test cannot be made.
    if (client == nullptr || !client->ArithmeticTestSources(vertexText, fragmentText)) return false;
    // The same names in the same order as in PositionColourLayout, which Draw binds to this
    // program.
    const char* const attributes[2] = {"aPos", "aColour"};
    return program.CreateFromSource(vertexText.CStr(), fragmentText.CStr(), attributes, 2, 0);
}

void ShaderTest::ReleaseGlObjects() {
    indices.Release();
    vertices.Release();
    program.Release();
}

void ShaderTest::Draw() {
    GlContext* context = ContextOf(client);
    const RenderStatePresets* presets = RenderStatePresets::Get();
    if (context == nullptr || presets == nullptr || !program.IsReady()) return;
    RenderStateScope keep(*context);
    context->ApplyBlendState(presets->blend[2]);
    BindStream(*context, *this, &program, PositionColourLayout());
    program.SetUniformMatrix4(kViewProjMat, Matrix4::Identity.m, true);
    program.SetUniform1f(kViewportWidth, static_cast<float>(viewportWidth));
    program.SetUniform1f(kViewportHeight, static_cast<float>(targetSize));
    const double seconds = static_cast<double>(FrameClock::Instance().currentMs) * 0.001;
    // The remainder is taken in double and only then narrowed. After 90061.25 seconds the program
    // gets about 0.25; a float of that size moves in steps of 1/128 second, which would make the
    // time jump.
    program.SetUniform1f(kTime, static_cast<float>(std::fmod(seconds, 1.0)));
    // A and its inverse: the product the program repeats stays the identity.
    program.SetUniformMatrix4(kMatA, Matrix4::Identity.m, true);
    program.SetUniformMatrix4(kMatAInv, Matrix4::Identity.m, true);
    Matrix4 scale = Matrix4::Identity;
    // The fourth diagonal element stays 1; scaling it as well would cancel the factor of 8 in the
    // divide by w.
    scale.At(0, 0) = scale.At(1, 1) = scale.At(2, 2) = 8.0f;
    program.SetUniformMatrix4(kWorldMat, scale.m, true);
    context->DrawIndexedTriangles(static_cast<int32_t>(indexCount), GL_UNSIGNED_BYTE, &indices.span);
    // The program is this test's own: nothing after it may find it current.
    context->UseProgram(nullptr);
}

// 261: fifty four-texture spheres.

TexturedMeshTest::~TexturedMeshTest() {
    TexturedMeshTest::ReleaseGlObjects();
}

bool TexturedMeshTest::CreateGlObjects() {
    Vector<SphereVertex> sphere;
    SphereMesh::BuildVertices(sphere);
    Vector<TexturedVertex> textured;
    textured.Reserve(sphere.Size());
    for (const SphereVertex& v : sphere) {
        TexturedVertex t;
        std::memcpy(t.position, v.position, sizeof t.position);
        for (auto& coord : t.texCoord) std::memcpy(coord, v.texCoord, sizeof coord);
        // Four weights of a quarter add up to 1, so the textures count equally and the sum is
        // neither brightened nor darkened.
        for (float& w : t.blendWeights) w = 0.25f;
        // Two random numbers a vertex, green and then blue, while red stays 1. They come from the
        // same std::rand() sequence that places the spheres.
        const float g = static_cast<float>(std::rand()) * kRandScale;
        const float b = static_cast<float>(std::rand()) * kRandScale;
        t.colour[0] = 1.0f;
        t.colour[1] = g;
        t.colour[2] = b;
        t.colour[3] = 1.0f;
        textured.PushBack(t);
    }
    CreateSphereBuffers(*this, textured);

    // Opaque green.
    std::vector<uint8_t> green(static_cast<size_t>(kTextureSize) * kTextureSize * 4);
    // The vector starts zeroed, so only the green and alpha bytes of each RGBA pixel need a value.
    for (size_t i = 0; i < green.size(); i += 4) {
        green[i + 1] = 255;
        green[i + 3] = 255;
    }
    bool allMade = true;
    for (Texture2D& texture : textures)
        if (!CreateFilledTexture(texture, kTextureSize, green.data())) allMade = false;
    return allMade;
}

void TexturedMeshTest::ReleaseGlObjects() {
    ClearSphereBuffers(*this);
    for (Texture2D& texture : textures) texture.Destroy();
}

// With drewNothing set, BenchmarkScoreOf returns frameNumber and ignores the timing, so the test
// scores 10 on such a context however fast its empty frames were.
void TexturedMeshTest::OnFinished(BenchmarkResult& result) {
    if (!IsOldAmdContext(client)) return;
    result.frameNumber = 10;
    result.drewNothing = true;
}

void TexturedMeshTest::Draw() {
    // Those drivers fail this scene; its result is marked instead.
    if (IsOldAmdContext(client)) return;
    GlContext* context = ContextOf(client);
    ShaderProgram* program = BuiltinProgram(5);
    if (context == nullptr || program == nullptr) return;
    BindStream(*context, *this, program, BlendedTextureLayout());
    for (int i = 0; i < kTextureCount; ++i) {
        context->BindTextureUnit(i, BoundTexture{textures[i].Name(), GL_TEXTURE_2D}, -1);
        program->SetUniform1i(kSamplers[i], i + 1);
    }
    const Matrix4 viewProjection = BenchmarkSphereViewProjection();
    program->SetUniformMatrix4(kViewProjMat, viewProjection.m, true);
    for (int s = 0; s < 50; ++s) {
        // The lambda captures nothing, so it converts to the plain function pointer the placement
        // takes. Here z runs from 0 to 10, which is 15 to 25 units in front of the eye.
        const Matrix4 world =
            BenchmarkSpherePlacement([](int r1) { return static_cast<float>(r1) * 10.0f * kRandScale; });
        program->SetUniformMatrix4(kWorldMat, world.m, true);
        if (indexCount != 0)
            context->DrawIndexedTriangles(static_cast<int32_t>(indexCount), GL_UNSIGNED_INT, &indices.span);
    }
}

// Creates the tests in the order 256, 260, 259, 258, 261. The result list sorts by id when it
// inserts, so this order does not change the order of the scores. The host is used again while the
// tests draw and must outlive them.
std::vector<std::unique_ptr<BenchmarkTest>> CreateBenchmarkTests(BenchmarkHost* host) {
    std::vector<std::unique_ptr<BenchmarkTest>> tests;
    tests.push_back(std::make_unique<FillRateTest>(host));
    tests.push_back(std::make_unique<ShaderTest>(host));
    tests.push_back(std::make_unique<StateChangeTest>(host));
    tests.push_back(std::make_unique<TextureUploadTest>(host));
    tests.push_back(std::make_unique<TexturedMeshTest>(host));
    return tests;
}

}  // namespace kel
