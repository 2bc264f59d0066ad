// The animation builders against frame base, frame and curve files typed
// from their layouts, the animation text, and the default animations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "gamedata/animation_encoders.h"
#include "gamedata/game_data_source.h"
#include "gamedata/record_encoders.h"
#include "peer_test_util.h"
#include "tools/json_test_support.h"

namespace kel::gamedata {
namespace {

using test::Hex;

// Drops whatever is not a hex digit, so expected strings can be spaced to show their fields. "80
// 85" gives the two bytes 0x80 and 0x85; an odd digit left at the end is ignored without an error.
Bytes FromHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text)
        if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return out;
}

TEST(AnimationEncodersTest, CompactNumbersMatchTheirForms) {
    struct Case {
        int64_t value;
        const char* hex;
    };
    // Up to 127 the value is its own byte. From 128 on it takes two big-endian bytes holding value
    // + 0x8000, so 128 becomes 0x8080 and the top bit of the first byte tells the two forms apart.
    for (Case c : {Case{0, "00"}, Case{5, "05"}, Case{127, "7f"}, Case{128, "80 80"}, Case{32767, "ff ff"}}) {
        Bytes out;
        PutSmartUnsigned(out, c.value);
        EXPECT_EQ(Hex(out), Hex(FromHex(c.hex))) << c.value;
    }
    // The signed form shifts the range: -64 to 63 is stored as value + 64 in one byte, the rest as
    // value + 0xC000 in two. So 64 gives 0xC040 and -65 gives 0xBFBF; the cases sit on both sides
    // of each switch.
    for (Case c : {Case{0, "40"}, Case{-64, "00"}, Case{63, "7f"}, Case{-16384, "80 00"},
                   Case{16383, "ff ff"}, Case{64, "c0 40"}, Case{-65, "bf bf"}}) {
        Bytes out;
        PutSmartSigned(out, c.value);
        EXPECT_EQ(Hex(out), Hex(FromHex(c.hex))) << c.value;
    }
    Bytes out;
    // One past each limit. 32768 + 0x8000 and 16384 + 0xC000 both need a 17th bit, while -16385 +
    // 0xC000 is 0x7FFF, whose clear top bit would read back as the one-byte form.
    EXPECT_THROW(PutSmartUnsigned(out, 32768), SourceError);
    EXPECT_THROW(PutSmartSigned(out, 16384), SourceError);
    EXPECT_THROW(PutSmartSigned(out, -16385), SourceError);
}

// A small base that still reaches the odd cases: a transform with no labels, label 133 that needs
// the two-byte form, a root without a parent and a child under it.
FrameBaseSource TwoBoneBase() {
    FrameBaseSource base;
    base.transforms = {
        {kOrigin, {1, 2, 3}, {5}}, {kRotate, {0, 0, 0}, {5, 133}}, {kTranslate, {0, 0, 0}, {}}};
    base.setCount = 1;
    // Nineteen floats: three rows of four that form an identity matrix, the translation at 12 to
    // 14, then 15 to 18. The child differs from the root in the translation and in float 16, so a
    // swapped record or a shifted index shows up in the bytes.
    BoneRecord root{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 10, 0, 1, 0, 0, 0};
    BoneRecord child = root;
    child[13] = 0, child[12] = -2, child[16] = 0.5f;
    // Parents are bone indices, with -1 for the root, which is written as ff ff. Every bone
    // carries as many records as setCount says, here one.
    base.bones = {{-1, {root}}, {0, {child}}};
    base.originBones = {1};
    return base;
}

TEST(AnimationEncodersTest, FrameBaseMatchesTheLayoutsBytes) {
    const std::string identityRows =
        "3f800000 00000000 00000000 00000000 00000000 3f800000 00000000 00000000 "
        "00000000 00000000 3f800000 00000000 ";
    // The transforms are stored by column, not one after the other: all types, then all skipped
    // bytes, all label counts and last the labels run together. A reader needs the counts to split
    // that last run.
    const std::string want =
        "00 03 00 02 01 "              // three transforms: Origin, Rotate, Translate
        "01 02 03 00 00 00 00 00 00 "  // three bytes each that are skipped
        "01 02 00 "                    // label counts
        "05 05 80 85 "                 // labels, 133 in the two-byte form
        "00 02 01 "                    // two bones, one bone set
        "ff ff " +
        identityRows +
        "00000000 41200000 00000000 3f800000 00000000 00000000 00000000 "
        "00 00 " +
        identityRows +
        "c0000000 00000000 00000000 3f800000 3f000000 00000000 00000000 "
        "00 01 00 01";  // the origin bones
    EXPECT_EQ(Hex(EncodeFrameBase(TwoBoneBase())), Hex(FromHex(want)));

    FrameBaseSource bare;
    bare.transforms = {{kScale, {0, 0, 0}, {1, 2}}};
    EXPECT_EQ(Hex(EncodeFrameBase(bare)), Hex(FromHex("00 01 03 00 00 00 02 01 02 00 00 00 00 00")))
        << "no skeleton: zero bones, zero sets, no origin bones";
}

TEST(AnimationEncodersTest, FrameMatchesTheLayoutsBytes) {
    FrameBaseSource base;
    base.transforms = {{kOrigin, {}, {5}}, {kTranslate, {}, {1}}, {kRotate, {}, {1}}, {kScale, {}, {1}}};
    AnimationFrameSource frame;
    frame.baseId = 0x0102;
    // An entry gives the transform's index, a mask of the components present, the interpolation
    // flag, the values and a second set of values. Its flag byte is the mask with the flag above
    // it: 0b011 and 1 give 0x0b.
    FrameEntryValues translate{1, 0b011, 1, {100, -3, 0}, {}};
    FrameEntryValues rotate{2, 0b010, 0, {0, 8192, 0}, {0, 14189, 0}};
    FrameEntryValues scale{3, 0b001, 0, {256, 0, 0}, {}};
    frame.entries = {translate, rotate, scale};
    // Transforms without an entry still get a zero flag byte, so the flag bytes line up with the
    // base by index. The values follow in the signed compact form: 100 is c0 64, -3 is 3d, and the
    // cosine 14189 is f7 6d.
    const std::string want =
        "01 01 02 00 04 "  // version, base id, four flag bytes
        "00 0b 02 01 "     // no Origin entry; x, y and interpolation flag 1; y; x
        "c0 64 3d "        // translate x 100, y -3
        "e0 00 f7 6d "     // rotate y: sine, then cosine
        "c1 00";           // scale x 256
    EXPECT_EQ(Hex(EncodeAnimationFrame(frame, base)), Hex(FromHex(want)));

    FrameBaseSource colour;
    colour.transforms = {{kColour, {}, {1}}};
    AnimationFrameSource tinted;
    // The second value, 7, is set in both runs but is absent from the version 1 bytes; version 2
    // appends it as 47 after the 45 that stands for 5.
    tinted.entries = {{0, 0b001, 0, {5, 0, 0}, {7, 0, 0}}};
    EXPECT_EQ(Hex(EncodeAnimationFrame(tinted, colour)), Hex(FromHex("01 00 00 00 01 01 45")));
    tinted.version = 2;
    EXPECT_EQ(Hex(EncodeAnimationFrame(tinted, colour)), Hex(FromHex("02 00 00 00 01 01 45 47")))
        << "from version 2 a colour component is a pair";

    AnimationFrameSource empty;
    empty.entries = {{0, 0, 0, {}, {}}};
    EXPECT_THROW(EncodeAnimationFrame(empty, colour), SourceError) << "a zero flag byte would be no entry";
    AnimationFrameSource outside;
    // The base has four transforms, so index 4 is the first one outside it.
    outside.entries = {{4, 1, 0, {}, {}}};
    EXPECT_THROW(EncodeAnimationFrame(outside, base), SourceError);
}

TEST(AnimationEncodersTest, CurvesAndSkeletalAnimationsMatchTheLayoutsBytes) {
    AnimationCurveSource curve;
    curve.preInfinity = 2, curve.postInfinity = 3, curve.weighted = true;
    // The second key gives just a time and a value. Its four tangent floats keep their default,
    // the largest finite float 7f7fffff, which marks them as not given.
    curve.keys = {{0, 1.0f, 1.0f, 0.0f, 1.0f, 0.5f}, {10, -1.0f}};
    const std::string curveHex =
        "00 02 00 02 03 01 "  // two keys; mode, pre, post, weighted
        "00 00 3f800000 3f800000 00000000 3f800000 3f000000 "
        "00 0a bf800000 7f7fffff 7f7fffff 7f7fffff 7f7fffff";  // no tangents
    Bytes out;
    PutAnimationCurve(out, curve);
    EXPECT_EQ(Hex(out), Hex(FromHex(curveHex)));

    SkeletalAnimationSource anim;
    anim.baseId = 1, anim.headerA = 0xFFFF, anim.frameCount = 48, anim.headerByte = 7;
    // The two fives are written differently: one as a signed compact number, 45, the other as a
    // plain byte, 05. The curve then follows in the same bytes that PutAnimationCurve gives on its
    // own.
    anim.curves = {{2, 5, 5, curve}};
    EXPECT_EQ(Hex(EncodeSkeletalAnimation(anim)),
              Hex(FromHex("00 00 01 ff ff 00 30 07 00 01 02 45 05 " + curveHex)));
    anim.curves[0].component = 17;
    EXPECT_THROW(EncodeSkeletalAnimation(anim), SourceError);
}

// Reads four big-endian bytes as a float. The bytes are widened before the shift, since shifting a
// promoted int by 24 could reach its sign bit, and memcpy moves the bits without a pointer cast.
// The index is not checked, so at + 3 must lie inside b.
float FloatAt(const Bytes& b, size_t at) {
    const uint32_t bits =
        uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

TEST(AnimationEncodersTest, TextGivesFramesInModelUnits) {
    AnimationFiles files;
    ReadAnimationText(
        "base 4\n"
        "  transform hip origin 5\n"
        "  transform leg rotate 5\n"
        "  transform body translate 1 2\n"
        "  transform size scale 1\n"
        "  skeleton 1\n"
        "  bone root at 0 100 5\n"
        "  bone knee parent=root at 0 50 5\n"
        "  origins knee\n"
        "frameset 9 base 4\n"
        "  frame 2\n"
        "    leg x=90 flags=2\n"
        "    body y=2\n"
        "    size x=0.5\n",
        files);
    ASSERT_EQ(files.bases.count(4), 1u);
    const Bytes& base = files.bases[4];
    // Transforms, skipped bytes, counts, labels, then two bones of one set.
    const size_t bones = 2 + 4 + 12 + 4 + 5 + 3;
    // A bone is a two-byte parent and 19 floats, 78 bytes. Two of them, the origin bone count and
    // one index make 30 + 156 + 4 = 190.
    EXPECT_EQ(base.size(), bones + 2 * (2 + 19 * 4) + 2 + 2);
    EXPECT_EQ(FloatAt(base, bones + 2 + 13 * 4), 100.0f) << "the root's translation row";
    EXPECT_EQ(FloatAt(base, bones + 2 + 14 * 4), -5.0f) << "bone space has z turned";
    // The text places both bones in model space, so the knee at 50 under a root at 100 is stored
    // as 50 - 100 = -50. Both have z 5, which leaves 0.
    EXPECT_EQ(FloatAt(base, bones + 78 + 2 + 13 * 4), -50.0f) << "a child is placed from its parent's joint";
    EXPECT_EQ(FloatAt(base, bones + 78 + 2 + 14 * 4), 0.0f);
    EXPECT_EQ(Hex(files.frameSets.at(9).at(2)),
              Hex(FromHex("01 00 04 00 04 00 11 02 01 "  // flags: rotate x with flag 2, translate y, scale x
                          "ff ff 40 "                    // sine 16383, cosine 0
                          "3e "                          // y up 2 is stored as -2
                          "c0 40")));                    // 0.5 is 64
    EXPECT_EQ(files.frameSetBases.at(9), 4);
}

TEST(AnimationEncodersTest, TextGivesCurvesWithSmoothTangents) {
    AnimationFiles files;
    ReadAnimationText(
        "base 1\n  transform leg rotate 5\n  transform body translate 1\n"
        "skeletal 3 base 1 frames 20 a=9 byte=2\n"
        "  curve leg x pre=2 post=2\n"
        "    key 0 0\n    key 10 90\n    key 20 0 out 1 5\n"
        "  curve body y\n    key 0 4\n",
        files);
    const SkeletalAnimationSource& anim = files.skeletalSources.at(3);
    EXPECT_EQ(anim.frameCount, 20);
    EXPECT_EQ(anim.headerA, 9);
    EXPECT_EQ(anim.headerByte, 2);
    ASSERT_EQ(anim.curves.size(), 2u);
    const SkeletalCurve& leg = anim.curves[0];
    EXPECT_EQ(leg.type, 2);
    EXPECT_EQ(leg.component, 4) << "rotation x";
    EXPECT_EQ(leg.curve.preInfinity, 2);
    ASSERT_EQ(leg.curve.keys.size(), 3u);
    // Rotation keys are written in degrees and kept in radians, so 90 becomes half of pi. Tangents
    // are slopes of the converted values per frame.
    EXPECT_FLOAT_EQ(leg.curve.keys[1].value, static_cast<float>(M_PI / 2));
    EXPECT_FLOAT_EQ(leg.curve.keys[1].outY, 0.0f) << "the slope through its neighbours";
    // An end key has one neighbour, so its slope runs to that one: half of pi over 10 frames. The
    // middle key uses both neighbours, (0 - 0) / 20 = 0.
    EXPECT_FLOAT_EQ(leg.curve.keys[0].outY, static_cast<float>(M_PI / 2 / 10));
    EXPECT_FLOAT_EQ(leg.curve.keys[2].outY, static_cast<float>(5 * M_PI / 180)) << "a given tangent stays";
    // The text gives this key an out tangent but no in tangent, so the missing side is still
    // worked out from the key before it.
    EXPECT_FLOAT_EQ(leg.curve.keys[2].inY, static_cast<float>(-M_PI / 2 / 10));
    const SkeletalCurve& body = anim.curves[1];
    EXPECT_EQ(body.type, 1);
    EXPECT_EQ(body.component, 2);
    EXPECT_EQ(body.target, 1);
    EXPECT_FLOAT_EQ(body.curve.keys[0].value, -4.0f) << "translation y is stored negated";
    EXPECT_EQ(files.skeletal.at(3), EncodeSkeletalAnimation(anim));
}

TEST(AnimationEncodersTest, TextErrorsNameTheirLine) {
    // Among the cases are a transform outside any base, a base given twice, a base or transform
    // nobody declared, an entry without components and key times that run backwards. The last one,
    // 20000, is past the signed compact limit of 16383, so an error from encoding must carry its
    // line as well.
    for (const char* text :
         {"transform a origin 1\n", "base 1\nbase 1\n", "frameset 1 base 2\n",
          "base 1\ntransform a rotate 1\nframeset 1 base 1\nframe 0\nb x=1\n",
          "base 1\ntransform a rotate 1\nframeset 1 base 1\nframe 0\na\n",
          "base 1\ntransform a alpha 1\nskeletal 1 base 1 frames 2\ncurve a x\n",
          "base 1\ntransform a scale 1\nskeletal 1 base 1 frames 2\ncurve a x\nkey 2 1\nkey 1 1\n",
          "base 1\nskeleton 1\nbone a\n",
          "base 1\ntransform a translate 1\nframeset 1 base 1\nframe 0\na x=20000\n"}) {
        // A fresh result for each text, as a base left over from the case before could hide an
        // error or cause a different one.
        AnimationFiles files;
        try {
            ReadAnimationText(text, files);
            ADD_FAILURE() << "no error for: " << text;
        } catch (const SourceError& e) {
            EXPECT_NE(std::string(e.what()).find("line "), std::string::npos) << e.what();
        }
    }
}

TEST(AnimationEncodersTest, AnimsFolderBecomesItsThreeArchives) {
    kx9peer::testing::TempDir temp;
    const std::filesystem::path dir = temp.Path();
    std::filesystem::create_directories(dir / "anims");
    std::ofstream(dir / "anims" / "a-base.txt") << "base 2\ntransform t translate 1\n";
    // Base 2 is declared in the other file, so this also needs declarations to carry over from one
    // file of the folder to the next.
    std::ofstream(dir / "anims" / "b-moves.txt") << "frameset 5 base 2\nframe 0\nt x=1\nframe 3\nt "
                                                    "y=1\nskeletal 6 base 2 frames 4\ncurve t x\nkey 0 1\n";
    const auto archives = ReadGameDataSource(dir.string());
    std::map<uint32_t, const kx9peer::SourceArchive*> by;
    for (const auto& a : archives) by[a.id] = &a;
    // Must be an ASSERT: the lookups below use operator[], which would insert a null pointer for a
    // missing archive and then follow it. The pointers refer into archives, which has to outlive
    // the map.
    ASSERT_TRUE(by.count(kFrameBaseArchive) && by.count(kFrameSetArchive) && by.count(kSkeletalArchive));
    EXPECT_EQ(by[kFrameBaseArchive]->groups.at(0).id, 2u);
    const auto& set = by[kFrameSetArchive]->groups.at(0);
    EXPECT_EQ(set.id, 5u);
    ASSERT_EQ(set.files.size(), 2u);
    // Frame numbers become file ids as they stand, with 1 and 2 left out. In the bytes, 02 is the
    // mask for y, and 3f is -1, as y is negated.
    EXPECT_EQ(Hex(set.files.at(3)), Hex(FromHex("01 00 02 00 01 02 3f"))) << "base 2 named at byte 1";
    EXPECT_EQ(by[kSkeletalArchive]->groups.at(0).id, 6u);
}

}  // namespace
}  // namespace kel::gamedata
