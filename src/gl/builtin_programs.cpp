// Building the built-in utility and copy programs for the device at hand.
#include "gl/builtin_programs.h"

#include <GL/glew.h>

#include "gl/device/gl_device.h"

namespace kel {

namespace {

// Borrowed, not owned: Build reads through this pointer again after each restored context, so the
// object behind it has to outlive the last rebuild.
BuiltinProgramSources* gSources = nullptr;

// The attribute names of each utility slot, bound to locations 0, 1, ...
struct AttributeList {
    // Points at one of the constant arrays below, which live for the whole program, so the struct
    // can be returned by value.
    const char* const* names;
    size_t count;
};

constexpr const char* kPosColour[] = {"aPos", "aColour"};
constexpr const char* kPosTexCoord[] = {"aPos", "aTexCoord"};
constexpr const char* kPosTexCoordColour[] = {"aPos", "aTexCoord", "aColour"};
constexpr const char* kBlendLayout[] = {"aPos",        "aTexCoord0", "aTexCoord1",      "aTexCoord2",
                                        "aTexCoord3", "aTexBlendWeights", "aColour"};
constexpr const char* kCopyLayout[] = {"aTexCoord"};

// The position in the array is the attribute location, and the count must equal the array's length
// because only a bare pointer is passed on. Slot 5, for example, puts aPos at 0 and aColour at 6.
AttributeList UtilityAttributes(int slot) {
    switch (slot) {
        case 0: return {kPosColour, 2};
        case 1:
        case 6: return {kPosTexCoord, 2};
        case 5: return {kBlendLayout, 7};
        default: return {kPosTexCoordColour, 3};
    }
}

}  // namespace

// The minor version counts only while the major is 1: 1.40 fails, 1.50 passes, and 3.30 passes by
// its major alone.
bool BuiltinMultisampleSupported(const GlDevice& device) {
    // Older GLSL reaches multisampled samplers only through an #extension
    // line, which cannot follow the prelude's code.
    return device.hasMultisampleTextures && (device.glslMajor > 1 || device.glslMinor >= 50);
}

namespace {

// Whether the device can run a utility slot at all; the others stay empty.
bool UtilitySlotSupported(const GlDevice& device, int slot) {
    // Build skips a slot that gets false here without counting it as a failure.
    switch (slot) {
        case 3:
        case 9: return BuiltinMultisampleSupported(device);
        case 4: return device.hasImageLoadStore;
        case 6: return device.hasDepthTextures;
        case 12: return device.hasTexture3D;
        default: return true;
    }
}

}  // namespace

CopyPrograms::~CopyPrograms() {
    Release();
}

bool CopyPrograms::Build(const GlDevice& device, BuiltinProgramSources& sources) {
    // A repeated Build with the buffer still in place keeps it and only builds the programs.
    if (quadBuffer.name == 0) {
        static const float kQuad[8] = {0.0f, 1.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f};
        quadBuffer.Create(sizeof kQuad, kQuad);
    }
    // Kept in a local for the whole function, since the lambda passes its character pointer to
    // each compile.
    const String vertex = sources.CopyVertexSource();
    auto build = [&](int slot) {
        const String fragment = sources.CopyFragmentSource(slot);
        return programs[slot].CreateFromSource(vertex.CStr(), fragment.CStr(), kCopyLayout, 1, 0);
    };
    // Colour alone first: it is the one every device can copy with.
    bool all = build(kColour);
    // build(slot) stands left of && on purpose: with the operands swapped, one failure would skip
    // the remaining slots. If slot 0 fails, slots 1, 3 and 4 are still tried, and the result stays
    // false.
    if (device.hasDepthTextures)
        for (int slot : {kColourAndDepth, kColourAndMaxDepth, kDepth, kMaxDepth}) all = build(slot) && all;
    if (BuiltinMultisampleSupported(device))
        for (int slot = kMultisampleColourAndDepth; slot <= kMultisampleMaxDepth; ++slot) all = build(slot) && all;
    return all;
}

void CopyPrograms::Release() {
    for (ShaderProgram& program : programs) program.Release();
    quadBuffer.Release();
}

BuiltinPrograms::BuiltinPrograms() : GlResource(1) {}

BuiltinPrograms::~BuiltinPrograms() {
    ReleaseGlObjects();
}

void BuiltinPrograms::SetSources(BuiltinProgramSources* sources) {
    gSources = sources;
}

BuiltinProgramSources* BuiltinPrograms::Sources() {
    return gSources;
}

bool BuiltinPrograms::Build() {
    const GlDevice* device = GlDevice::Get();
    if (gSources == nullptr || device == nullptr) return false;
    bool utility = true;
    // Unlike the copy set, this loop stops at the first failure, because the programs built so far
    // are thrown away anyway.
    for (int slot = 0; slot < kProgramCount && utility; ++slot) {
        if (!UtilitySlotSupported(*device, slot)) continue;
        const String vertex = gSources->UtilityVertexSource(slot);
        const String fragment = gSources->UtilityFragmentSource(slot);
        const AttributeList attributes = UtilityAttributes(slot);
        utility = programs[slot].CreateFromSource(vertex.CStr(), fragment.CStr(), attributes.names,
                                                  attributes.count, 0);
    }
    // One failure makes the whole utility set unusable.
    if (!utility)
        for (ShaderProgram& program : programs) program.Release();
    utilityUsable = utility;
    // Runs even when the utility set failed, so copying can work while the function returns false.
    const bool copied = copy.Build(*device, *gSources);
    return utility && copied;
}

void BuiltinPrograms::ReleaseGlObjects() {
    for (ShaderProgram& program : programs) program.Release();
    copy.Release();
}

// Codes other than these two are ignored. After a restore, utilityUsable tells whether the utility
// set came back.
void BuiltinPrograms::OnContextEvent(int32_t code) {
    if (code == kGlContextLost)
        ReleaseGlObjects();
    else if (code == kGlContextRestored)
        Build();
}

}  // namespace kel
