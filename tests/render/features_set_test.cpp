// The feature set's switching rules with handlers that count what they are
// asked, the scope that restores bits, the texture-unit pool's order, the
// 96-bit key's operations, and the shader input tables: names, hashes (typed
// by hand) and the fixed layouts.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "gl/device/gl_context.h"
#include "gl/device/gl_device.h"
#include "gl/device/shader_program.h"
#include "render/feature_handlers.h"
#include "render/render_feature_set.h"
#include "render/shader_inputs.h"
#include "render/texture_unit_pool.h"
#include "render/view_uniform_blocks.h"

namespace kel::test {
namespace {

// Remembers every question; answers as told.
struct Calls {
    int canEnable = 0;
    int update = 0;
    int bind = 0;
    std::vector<int> quality;
};

// Stands in for a real handler: it counts each question, answers from can_ and updates_, and logs
// binds and levels. Those two flags are public so that a test can change the answer between two
// calls to Enable.
class CountingHandler final : public FeatureHandler {
public:
    // The counters and the bind log belong to the caller and are held by reference and pointer, so
    // they must stay in place while the handler is in use. A null bindOrder turns the log off.
    CountingHandler(Calls& calls, int bit, std::vector<int>* bindOrder, bool can = true, bool updates = true)
        : FeatureHandler(nullptr, nullptr),
          can_(can),
          updates_(updates),
          calls_(calls),
          bit_(bit),
          order_(bindOrder) {}
    bool CanEnable() override {
        ++calls_.canEnable;
        return can_;
    }
    bool Update() override {
        ++calls_.update;
        return updates_;
    }
    // Neither the context nor the program is touched, which is why the tests can bind with
    // default-constructed ones. Handlers of one set share the log, so it shows the order between
    // them.
    bool Bind(GlContext&, ShaderProgram&) override {
        ++calls_.bind;
        if (order_ != nullptr) order_->push_back(bit_);
        return true;
    }
    // Records the level without storing it in qualityLevel; a test that reads qualityLevel
    // therefore checks the code that calls this.
    void SetQuality(int32_t level) override { calls_.quality.push_back(level); }

    bool can_;
    bool updates_;

private:
    Calls& calls_;
    int bit_;
    std::vector<int>* order_;
};

// A set whose handled bits have counting handlers.
struct CountingSet {
    explicit CountingSet(std::initializer_list<int> bits) {
        for (int bit : bits) {
            // The handler keeps a reference into calls and a pointer to bindOrder, both members of
            // this struct. Bits must lie in 0 to 95 to index the arrays.
            auto handler = std::make_unique<CountingHandler>(calls[bit], bit, &bindOrder);
            // Taken before the move, since the unique_ptr is null afterwards. The set owns the
            // handler; this pointer just lets a test reach it.
            handlers[bit] = handler.get();
            set.Install(bit, std::move(handler), true);
        }
    }
    RenderFeatureSet set;
    Calls calls[96];
    // Stays null for bits not given to the constructor, so a test may dereference just the ones it
    // listed.
    CountingHandler* handlers[96] = {};
    std::vector<int> bindOrder;
};

// What a bind passes on to the handlers; no GL behind it.
struct BindTarget {
    GlDevice device;
    GlContext context;
    ShaderProgram program;
};

TEST(RenderFeatureSetTest, FirstEnableAsksTheHandlerOnceAndNeverAgain) {
    CountingSet s({65});
    s.set.Enable(65);
    s.set.Enable(65);
    EXPECT_EQ(s.calls[65].canEnable, 1);
    EXPECT_EQ(s.calls[65].update, 1);
    // Disabling clears the enabled and active states but not the initialised one. That is why the
    // third Enable leaves both counters at 1.
    s.set.Disable(65);
    EXPECT_FALSE(s.set.Enabled(65));
    EXPECT_FALSE(s.set.IsActive(65));
    s.set.Enable(65);
    EXPECT_EQ(s.calls[65].canEnable, 1);
    EXPECT_EQ(s.calls[65].update, 1);
    EXPECT_TRUE(s.set.IsActive(65));
    EXPECT_TRUE(s.set.Initialised(65));
}

TEST(RenderFeatureSetTest, RefusedCapabilityLeavesTheBitOffAndAsksAgainNextTime) {
    CountingSet s({89});
    s.handlers[89]->can_ = false;
    s.set.Enable(89);
    EXPECT_FALSE(s.set.Enabled(89));
    EXPECT_FALSE(s.set.Initialised(89));
    // A refusal stops the sequence before Update and leaves the bit uninitialised, so the next
    // Enable starts again from CanEnable.
    EXPECT_EQ(s.calls[89].update, 0);
    s.handlers[89]->can_ = true;
    s.set.Enable(89);
    // Two questions in all: the refused one and the granted one.
    EXPECT_EQ(s.calls[89].canEnable, 2);
    EXPECT_TRUE(s.set.Enabled(89));
}

TEST(RenderFeatureSetTest, FailedFirstUpdateInitialisesSoTheNextEnableTakesTheBitUnasked) {
    CountingSet s({87});
    s.handlers[87]->updates_ = false;
    s.set.Enable(87);
    // CanEnable said yes but Update said no: the bit stays off yet counts as initialised. The next
    // Enable then skips both questions and switches it on, although updates_ is still false.
    EXPECT_FALSE(s.set.Enabled(87));
    EXPECT_TRUE(s.set.Initialised(87));
    s.set.Enable(87);
    EXPECT_TRUE(s.set.Enabled(87));
    EXPECT_EQ(s.calls[87].update, 1);
    EXPECT_EQ(s.calls[87].canEnable, 1);
}

TEST(RenderFeatureSetTest, BitsAbove95ChangeNothing) {
    RenderFeatureSet set;
    for (int bit : {96, 127, 200, -1}) {
        set.Enable(bit);
        EXPECT_FALSE(set.IsEnabled(bit)) << bit;
    }
    EXPECT_TRUE(set.enabled.Empty());
    // Bits 96 to 127 would land in the upper half of the second 64-bit word, 96 at position 32 and
    // 127 at position 63. Looking at the raw word catches them even if Empty covers just the lower
    // 96 bits.
    EXPECT_EQ(set.enabled.words[1] >> 32, 0u);
}

TEST(RenderFeatureSetTest, DefaultHandlerBitIsEnabledButNeverActiveAndNeverBinds) {
    CountingSet s({65});
    BindTarget t;
    s.set.Enable(7);
    EXPECT_TRUE(s.set.Enabled(7));
    EXPECT_FALSE(s.set.IsActive(7));
    // The key names bit 7 and the bit is enabled, so being inactive is what has to keep it out of
    // the bind.
    s.set.BindUniformBlock(t.context, t.program, ShaderFeatureSet::FromIndices({7}));
    EXPECT_TRUE(s.bindOrder.empty());
}

TEST(RenderFeatureSetTest, BindVisitsKeyAndActiveBitsInAscendingOrder) {
    CountingSet s({27, 65, 72, 9, 89, 44});
    BindTarget t;
    // Bit 27 has a counting handler but is left off on purpose, so that naming it in a key shows
    // that a handler alone is not enough. The enabling order is scrambled to keep it apart from
    // the bind order.
    for (int bit : {65, 72, 89, 9, 44}) s.set.Enable(bit);
    // Key {27, 65} against active {65, 72, ...}: only 65.
    s.set.BindUniformBlock(t.context, t.program, ShaderFeatureSet::FromIndices({27, 65}));
    EXPECT_EQ(s.bindOrder, std::vector<int>({65}));
    s.bindOrder.clear();
    // The key is scrambled too, and 27 and 7 drop out because they were not enabled. The expected
    // list runs from the first 64-bit word (9, 44) into the second (65, 72, 89).
    s.set.BindUniformBlock(t.context, t.program, ShaderFeatureSet::FromIndices({89, 72, 9, 44, 65, 27, 7}));
    EXPECT_EQ(s.bindOrder, std::vector<int>({9, 44, 65, 72, 89}));
}

TEST(RenderFeatureSetTest, HandlerLevelOnlyForActiveBitsAndOnlyWhenItChanges) {
    CountingSet s({28, 44});
    // Dropped and not remembered: had this 2 been stored, the first 2 after Enable would count as
    // no change and the log would begin with 3.
    s.set.SetHandlerLevel(28, 2);  // not active yet
    s.set.Enable(28);
    s.set.SetHandlerLevel(28, 2);
    s.set.SetHandlerLevel(28, 2);
    s.set.SetHandlerLevel(28, 3);
    // Of the three calls made while active, the repeated 2 is swallowed, which leaves 2 and 3.
    EXPECT_EQ(s.calls[28].quality, std::vector<int>({2, 3}));
    EXPECT_EQ(s.handlers[28]->qualityLevel, 3);
    s.set.Disable(28);
    s.set.SetHandlerLevel(28, 1);
    // The 1 sent after Disable did not arrive, so the log still has two entries.
    EXPECT_EQ(s.calls[28].quality.size(), 2u);
}

TEST(RenderFeatureSetTest, TheInstalledHandlersAreTheSeventeenOfTheTable) {
    RenderFeatureSet set;
    const std::vector<int> handled = {9, 14, 26, 27, 28, 38, 42, 44, 45, 47, 65, 66, 72, 85, 86, 87, 89};
    std::vector<int> seen;
    for (int bit = 0; bit < 96; ++bit) {
        if (set.handled.Has(bit)) seen.push_back(bit);
        // The pointer form of dynamic_cast gives null on a mismatch. Comparing it with the handled
        // mask for each bit keeps the mask and the installed objects from drifting apart.
        const bool isDefault = dynamic_cast<DefaultFeatureHandler*>(&set.Handler(bit)) != nullptr;
        EXPECT_EQ(isDefault, !set.handled.Has(bit)) << bit;
    }
    // The loop collects bits in ascending order, so the expected list has to be kept sorted when a
    // handler is added.
    EXPECT_EQ(seen, handled);
    EXPECT_NE(dynamic_cast<ViewTransforms*>(&set.Handler(65)), nullptr);
    EXPECT_NE(dynamic_cast<SunlightShadows*>(&set.Handler(28)), nullptr);
    EXPECT_NE(dynamic_cast<RefractionBinding*>(&set.Handler(87)), nullptr);
    EXPECT_NE(dynamic_cast<ScreenProjectionOverride*>(&set.Handler(66)), nullptr);
}

TEST(RenderFeatureSetTest, FixedNamesByBit) {
    const struct {
        int bit;
        const char* name;
    } cases[] = {{0, "DEBUG_WIREFRAME"},        {7, "GAMMA_CORRECT_INPUTS"},  {28, "SUNLIGHT_SHADOWS"},
                 {44, "VOLUMETRIC_SCATTERING"}, {63, "ANIMATION_COLOUR_HSL"}, {64, "ANIMATION_COLOUR_RGB"},
                 {65, "VIEW_TRANSFORMS"},       {85, "VIEWPORTLOOKUPSCALE"},  {95, "DEBUG_DEFERRED_SHADOWS"}};
    for (const auto& c : cases) EXPECT_STREQ(RenderFeatureSet::Name(c.bit), c.name) << c.bit;
    EXPECT_EQ(RenderFeatureSet::Name(96), nullptr);
}

TEST(RenderFeatureScopeTest, RestoresEveryBitItChanged) {
    CountingSet s({28, 65, 72});
    s.set.Enable(28);
    s.set.Enable(65);
    {
        // Before the scope 28 and 65 are on and 72 is off. The 65 request changes nothing, 28 goes
        // off, 72 comes on, and 200 lies outside the 96 bits.
        RenderFeatureScope scope(s.set, {{65, true}, {28, false}, {72, true}, {200, true}});
        EXPECT_FALSE(s.set.Enabled(28));
        EXPECT_TRUE(s.set.Enabled(65));
        EXPECT_TRUE(s.set.Enabled(72));
        scope.RestoreAll();
        EXPECT_TRUE(s.set.Enabled(28));
        EXPECT_TRUE(s.set.Enabled(65));
        EXPECT_FALSE(s.set.Enabled(72));
        // Emptied: the end of the scope changes nothing more.
        s.set.Enable(72);
    }
    EXPECT_TRUE(s.set.Enabled(72));
    // Restoring never asked a handler: 72 was made once, by the scope.
    EXPECT_EQ(s.calls[72].update, 1);
    EXPECT_EQ(s.calls[28].update, 1);
    // Restoring brings back the active state as well, so the handler would take part in binds
    // again.
    EXPECT_TRUE(s.set.IsActive(28));
}

TEST(RenderFeatureScopeTest, EndOfScopeRestoresWhatWasNotRestoredExplicitly) {
    CountingSet s({86});
    {
        // One bit with a counting handler and one with the default handler, as both kinds must go
        // back when the scope ends.
        std::map<uint8_t, bool> requested{{86, true}, {7, true}};
        RenderFeatureScope scope(s.set, requested);
        EXPECT_TRUE(s.set.Enabled(86));
        EXPECT_TRUE(s.set.Enabled(7));
    }
    EXPECT_FALSE(s.set.Enabled(86));
    EXPECT_FALSE(s.set.Enabled(7));
    // The scope gives back the bit, not the first-time setup: the handler stays initialised.
    EXPECT_TRUE(s.set.Initialised(86));
}

TEST(ShaderFeatureSetTest, FromIndicesSkipsNumbersAbove95) {
    const uint8_t list[] = {3, 96, 200, 95};
    const ShaderFeatureSet set = ShaderFeatureSet::FromIndices(list, 4);
    EXPECT_EQ(set.words[0], uint64_t{1} << 3);
    // Bit 95 is position 95 - 64 = 31 of the second word. The entries 96 and 200 leave no trace in
    // either word.
    EXPECT_EQ(set.words[1], uint64_t{1} << 31);
    const ShaderFeatureSet other = ShaderFeatureSet::FromIndices({3, 64});
    EXPECT_EQ(ShaderFeatureSet::Intersect(set, other), ShaderFeatureSet::FromIndices({3}));
    // The search from 4 has to cross the empty rest of the first word to reach 95; with nothing
    // left it gives -1.
    EXPECT_EQ(set.NextSet(4), 95);
    EXPECT_EQ(set.NextSet(96), -1);
}

TEST(TextureUnitPoolTest, LowestUnitFirstOneUnitPerKeyAndNoneWhenExhausted) {
    TextureUnitPool pool;
    pool.Reset(5);  // units 0 to 3: 3 + 1 is the last the device has
    EXPECT_EQ(pool.Acquire(9), 0);
    EXPECT_EQ(pool.Acquire(3), 1);
    // A key that already holds a unit gets the same one back, so this call does not use up unit 1
    // or 2.
    EXPECT_EQ(pool.Acquire(9), 0);
    EXPECT_EQ(pool.Acquire(0), 2);
    EXPECT_EQ(pool.Acquire(12), 3);
    // All four units are taken, so a new key gets -1 and no record, while key 3 below still finds
    // its unit.
    EXPECT_EQ(pool.Acquire(7), -1);
    EXPECT_EQ(pool.Acquire(3), 1);
    // Fatal on mismatch because the lines below index up to 3.
    ASSERT_EQ(pool.granted.size(), 4u);
    // The records are ordered by key, not by time of grant: key 0 leads with unit 2, although key
    // 9 was served first.
    EXPECT_EQ(pool.granted[0], std::make_pair(0u, 2u));
    EXPECT_EQ(pool.granted[3], std::make_pair(12u, 3u));
}

TEST(ShaderInputsTest, HashesAreFnv1aOfTheNameBytes) {
    // Hashes worked out apart from the code.
    EXPECT_EQ(Fnv1aHash32("", 0), 0x811C9DC5u);
    EXPECT_EQ(Fnv1aHash32("a", 1), 0xE40C292Cu);
    // The length counts the name's bytes without the closing zero, hence 6.
    EXPECT_EQ(Fnv1aHash32("foobar", 6), 0xBF9CF968u);
    EXPECT_EQ(Uniforms::uViewportLookupScale.hash, 0xA8C1EF7Eu);
    EXPECT_EQ(Uniforms::uModelMatrix.hash, 0x74C10234u);
    EXPECT_EQ(UniformName("ViewTransforms").hash, 0x76F153D5u);
    // The two "uZBufferParams" descriptors share one cache key.
    EXPECT_EQ(Uniforms::uZBufferParams.hash, 0x888372DEu);
    EXPECT_EQ(Uniforms::uZBufferParams4.hash, 0x888372DEu);
    // With equal hashes, the data type is what tells the two descriptors apart.
    EXPECT_EQ(Uniforms::uZBufferParams.dataType, 2u);
    EXPECT_EQ(Uniforms::uZBufferParams4.dataType, 3u);
    EXPECT_EQ(UniformNameTable::Attributes()[1].hash, 0xA3FD0ED5u);
}

TEST(ShaderInputsTest, DescriptorTablesInDeclarationOrder) {
    // Uniforms are reached through an array of pointers to the shared descriptors, attributes
    // through an array of the descriptors themselves, hence the different access below.
    const UniformName* const* u = UniformNameTable::Uniforms();
    const struct {
        size_t index;
        const char* name;
        uint32_t type;
    } uniforms[] = {{0, "uModelMatrix", 29},      {7, "uZBufferParams", 2},
                    {16, "uSpecularFactor", 0},   {17, "uDiffuseMap", 9},
                    {104, "uCameraPosition", 2},  {106, "uTextureStep", 1},
                    {114, "uWaterRotMatrix", 28}, {161, "uStippleTransparencyClipFarParams", 1}};
    // The rows are samples spread over the table; inserting or removing a descriptor shifts the
    // indices behind it and shows up here as a wrong name.
    for (const auto& c : uniforms) {
        EXPECT_STREQ(u[c.index]->text, c.name) << c.index;
        EXPECT_EQ(u[c.index]->dataType, c.type) << c.name;
        EXPECT_EQ(u[c.index]->semantic, 14u) << c.name;
    }
    const UniformName* a = UniformNameTable::Attributes();
    const struct {
        size_t index;
        const char* name;
        uint32_t type;
        uint8_t normalised;
        uint32_t semantic;
    } attributes[] = {{0, "aVertexPosition2D", 14, 0, 0}, {13, "aVertexNormal", 15, 1, 3},
                      {18, "aVertexTangent", 8, 1, 6},    {41, "aWaterFlow", 14, 0, 14},
                      {42, "aVertexColour", 12, 1, 10},   {45, "aTextureUV", 26, 0, 5},
                      {48, "aDummy0", 17, 0, 15},         {55, "aDummy3", 9, 0, 15}};
    for (const auto& c : attributes) {
        EXPECT_STREQ(a[c.index].text, c.name) << c.index;
        EXPECT_EQ(a[c.index].dataType, c.type) << c.name;
        EXPECT_EQ(a[c.index].normalised, c.normalised) << c.name;
        EXPECT_EQ(a[c.index].semantic, c.semantic) << c.name;
    }
    // Compares addresses: the lookup must return the shared descriptor itself, not an equal copy.
    // An unknown name gives null.
    EXPECT_EQ(UniformNameTable::FindUniform("uClipPlane"), &Uniforms::uClipPlane);
    EXPECT_EQ(UniformNameTable::FindUniform("uNothing"), nullptr);
}

TEST(ShaderInputsTest, FixedLayoutsNameTheirAttributes) {
    uint32_t count = 0;
    const VertexElement* e = UniformNameTable::LayoutElements(kLayoutFourTexCoords, &count);
    // Fatal on mismatch, because elements 4 and 5 are read next and a shorter layout would be read
    // past its end.
    ASSERT_EQ(count, 7u);
    EXPECT_STREQ(e[4].name, "aTexCoord3");
    EXPECT_EQ(e[4].semanticIndex, 3u);
    EXPECT_EQ(e[5].format, 3u);
    EXPECT_EQ(UniformNameTable::Layout(kLayoutEnvironmentMap).ElementCount(), 2u);
    // aPos then aTexCoord: 12 + 8 bytes a vertex.
    EXPECT_EQ(UniformNameTable::Layout(kLayoutEnvironmentMap).strides[0], 20u);
}

}  // namespace
}  // namespace kel::test
