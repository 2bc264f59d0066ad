// The shared maths constants: every element exactly as the program relies on,
// already so when a file's static initialiser reads them, and the matrices
// aligned for whole 16-byte loads.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/math/matrix3.h"
#include "core/math/matrix4.h"
#include "core/math/vec3f.h"

namespace kel {
namespace {

// Compares the raw bytes of the shared maths constants with literal element lists, twice: once
// from a snapshot copied during this file's static initialisation and once from the live objects
// when the test runs. One table of cases feeds both, so a snapshot and its case are matched by
// position. The bytes are turned back into doubles first, which lets float and double constants
// share one comparison. A second test checks the addresses and one size that 16-byte block copies
// depend on.
struct ConstantCase {
    const char* name;
    const void* address;
    size_t size;
    bool doubles;
    std::vector<double> expected;
};

// Returned by value and built afresh on each call, so the call made during static initialisation
// does not depend on another static being ready. The rows must come out in the same order each
// time, because the snapshot is indexed by row.
std::vector<ConstantCase> Cases() {
    return {
        {"Vec3f::UnitX", &Vec3f::UnitX, sizeof(Vec3f), false, {1, 0, 0}},
        {"Vec3f::UnitY", &Vec3f::UnitY, sizeof(Vec3f), false, {0, 1, 0}},
        {"Vec3f::UnitZ", &Vec3f::UnitZ, sizeof(Vec3f), false, {0, 0, 1}},
        {"Vec3f::Zero", &Vec3f::Zero, sizeof(Vec3f), false, {0, 0, 0}},
        {"Vec3f::One", &Vec3f::One, sizeof(Vec3f), false, {1, 1, 1}},
        {"Vec2f::One", &Vec2f::One, sizeof(Vec2f), false, {1, 1}},
        {"Vec4f::Zero", &Vec4f::Zero, sizeof(Vec4f), false, {0, 0, 0, 0}},
        {"Matrix3::Identity", &Matrix3::Identity, sizeof(Matrix3), false, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"Matrix4::Identity",
         &Matrix4::Identity,
         sizeof(Matrix4),
         false,
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}},
        {"Matrix4::Zero", &Matrix4::Zero, sizeof(Matrix4), false, std::vector<double>(16, 0.0)},
        {"Matrix4x3::Identity",
         &Matrix4x3::Identity,
         sizeof(Matrix4x3),
         false,
         {1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0}},
        {"Vec3d::Zero", &Vec3d::Zero, sizeof(Vec3d), true, {0, 0, 0}},
        {"Vec3d::UnitX", &Vec3d::UnitX, sizeof(Vec3d), true, {1, 0, 0}},
        {"Vec3d::UnitY", &Vec3d::UnitY, sizeof(Vec3d), true, {0, 1, 0}},
        {"Vec3d::UnitZ", &Vec3d::UnitZ, sizeof(Vec3d), true, {0, 0, 1}},
    };
}

// The bytes of every constant as this file's static initialiser found them.
std::vector<std::vector<unsigned char>> TakeSnapshot() {
    std::vector<std::vector<unsigned char>> bytes;
    for (const ConstantCase& c : Cases()) {
        const auto* first = static_cast<const unsigned char*>(c.address);
        bytes.emplace_back(first, first + c.size);
    }
    return bytes;
}
// C++ leaves the order of dynamic initialisation between source files open. A constant that needed
// a run-time constructor in its own file could still be all zeros here, and this copy would keep
// that evidence.
const std::vector<std::vector<unsigned char>> gAtStaticInit = TakeSnapshot();

// The element count comes from the expected list, so padding behind the last element is ignored.
// The caller must make sure that many elements fit in the bytes. Widening a float to double is
// exact, so 1.0f compares equal to 1.0.
std::vector<double> Elements(const ConstantCase& c, const unsigned char* bytes) {
    std::vector<double> out;
    if (c.doubles) {
        for (size_t i = 0; i < c.expected.size(); ++i) {
            double d;
            std::memcpy(&d, bytes + i * sizeof d, sizeof d);
            out.push_back(d);
        }
    } else {
        for (size_t i = 0; i < c.expected.size(); ++i) {
            float f;
            std::memcpy(&f, bytes + i * sizeof f, sizeof f);
            out.push_back(f);
        }
    }
    return out;
}

TEST(StaticsConstants, EveryElementIsExactAlreadyDuringStaticInitialisation) {
    std::vector<ConstantCase> cases = Cases();
    ASSERT_EQ(cases.size(), gAtStaticInit.size());
    for (size_t i = 0; i < cases.size(); ++i) {
        const ConstantCase& c = cases[i];
        size_t elementSize = c.doubles ? sizeof(double) : sizeof(float);
        // Stops the test before Elements() could read past the object. Matrix3, for example, needs
        // at least 9 x 4 = 36 bytes; a larger size is accepted as padding.
        ASSERT_GE(c.size, c.expected.size() * elementSize) << c.name;
        EXPECT_EQ(Elements(c, gAtStaticInit[i].data()), c.expected)
            << c.name << " as a static initialiser saw it";
        EXPECT_EQ(Elements(c, static_cast<const unsigned char*>(c.address)), c.expected) << c.name;
    }
}

TEST(StaticsConstants, MatricesAreAlignedForWholeBlockCopies) {
    const std::pair<const char*, const void*> matrices[] = {{"Matrix4::Identity", &Matrix4::Identity},
                                                            {"Matrix4::Zero", &Matrix4::Zero},
                                                            {"Matrix4x3::Identity", &Matrix4x3::Identity}};
    for (const auto& [name, address] : matrices)
        EXPECT_EQ(reinterpret_cast<uintptr_t>(address) % 16, 0u) << name;
    // Four rows of three floats: 12 x 4 = 48 bytes, with no padding that a block copy would have
    // to skip.
    EXPECT_EQ(sizeof(Matrix4x3), 48u) << "the bone transform is copied as three 16-byte blocks";
}

}  // namespace
}  // namespace kel
