// The animation text source, and the frame base, frame and keyframe-curve
// files made from it.
//
// An animation text, <source>/anims/<name>.txt, holds blocks, one statement
// a line ("#" starts a comment):
//   base <id>                       a frame base, file 0 of group <id> of archive 1
//     transform <name> <type> <label>...
//                                   type: origin translate rotate scale alpha
//                                   colour ttranslate trotate tscale, or a number
//     skeleton <sets>               the base has <sets> bone sets ...
//     bone <name> [parent=<bone>] at x y z [at x y z ...]
//                                   ... and this bone, placed at its joint in
//                                   model space (one "at" per set); the file holds
//                                   the translation from the parent's joint
//     origins <bone>...             the bone of each origin transform, in order
//   frameset <group> base <id> [version=n]
//     frame <file id>               a keyframe, file <file id> of group <group>
//       <transform> [x=v] [y=v] [z=v] [flags=n]
//   skeletal <id> base <id> frames <n> [a=n] [byte=n]
//     curve <transform> <x|y|z> [pre=n] [post=n] [mode=n] [weighted]
//       key <tick> <value> [in x y] [out x y]
// Values are in model space with y up: positions in model units, rotations in
// degrees, scales as factors, texture rotations in radians; alpha, colour and
// texture offsets as the file stores them. Frames store y of origins and
// translations negated, rotations as sines and cosines of 16383 to one,
// scales of 128 to one; a curve of a translation stores y negated too, one of
// a rotation radians. A key without tangents takes the slope through its
// neighbours, so a curve runs smooth; "in"/"out" set a tangent (ticks, and
// the curve's value units).
// Curves of translations, rotations and scales are of curve types 1, 2 and 3
// on components 1-3, 4-6 and 7-9.
#include "gamedata/animation_encoders.h"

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

// Copies the float's bits unchanged through memcpy, which avoids the undefined behaviour of
// reading a float through an integer pointer; 1.0 goes to PutU32 as 0x3F800000.
void PutFloat(kx9peer::Bytes& out, float f) {
    uint32_t bits = 0;
    std::memcpy(&bits, &f, 4);
    kx9peer::PutU32(out, bits);
}

[[noreturn]] void Fail(const std::string& what) {
    throw SourceError(what);
}

}  // namespace

// The size of the value picks the width: below 128 it takes one byte, otherwise two with 0x8000
// added. So 127 is written as the byte 0x7F and 128 as the 16-bit value 0x8080. The parameter is
// 64 bits wide so that a large count is refused here instead of being cut down on the way in.
void PutSmartUnsigned(kx9peer::Bytes& out, int64_t value) {
    if (value < 0 || value > 0x7FFF) Fail(std::to_string(value) + " has no smart form (0..32767)");
    if (value < 0x80)
        kx9peer::PutU8(out, static_cast<uint32_t>(value));
    else
        kx9peer::PutU16(out, static_cast<uint32_t>(value + 0x8000));
}

// Shifts the range so that nothing negative is written. One byte holds -64..63 as 0..127. Other
// values gain 0xC000, which puts them in 0x8000..0xFFFF: 64 becomes 0xC040, -65 becomes 0xBFBF and
// -16384 becomes 0x8000. The two forms therefore do not overlap.
void PutSmartSigned(kx9peer::Bytes& out, int64_t value) {
    if (value < -16384 || value > 16383)
        Fail(std::to_string(value) + " has no signed smart form (-16384..16383)");
    if (value >= -64 && value < 64)
        kx9peer::PutU8(out, static_cast<uint32_t>(value + 64));
    else
        kx9peer::PutU16(out, static_cast<uint32_t>(value + 0xC000));
}

// Writes the transforms column by column and not one after another: the count, then all types, all
// unread bytes, all label counts and all labels, followed by the bones and the origin bones. The
// separate loops are the file layout, so merging them would change the output.
kx9peer::Bytes EncodeFrameBase(const FrameBaseSource& base) {
    kx9peer::Bytes out;
    const size_t n = base.transforms.size();
    if (n > 0xFFFF) Fail("a frame base has at most 65535 transforms");
    if (base.bones.size() > 0xFFFF) Fail("a frame base has at most 65535 bones");
    if (base.originBones.size() > 0xFFFF) Fail("a frame base has at most 65535 origin bones");
    kx9peer::PutU16(out, static_cast<uint32_t>(n));
    for (const auto& t : base.transforms) out.push_back(t.type);
    // These bytes go out exactly as the source holds them; the text reader has no statement that
    // sets them.
    for (const auto& t : base.transforms) out.insert(out.end(), t.unread.begin(), t.unread.end());
    // The labels that follow carry no separators, so these counts are what divides them among the
    // transforms. A transform with more than 32767 labels fails in PutSmartUnsigned.
    for (const auto& t : base.transforms) PutSmartUnsigned(out, static_cast<int64_t>(t.labels.size()));
    for (const auto& t : base.transforms)
        for (uint16_t label : t.labels) PutSmartUnsigned(out, label);
    kx9peer::PutU16(out, static_cast<uint32_t>(base.bones.size()));
    out.push_back(base.setCount);
    for (const auto& bone : base.bones) {
        // The file gives one set count for the whole skeleton and none per bone, so a bone with a
        // different number of records would shift everything after it. The text reader's own check
        // uses the count known when the bone line is read, this one the final count.
        if (bone.sets.size() != base.setCount) Fail("every bone needs one record per bone set");
        // A negative parent, which the reader treats as no parent, keeps its two's complement
        // bits: -1 is written as 0xFFFF.
        kx9peer::PutU16(out, static_cast<uint16_t>(bone.parent));
        for (const BoneRecord& record : bone.sets)
            for (float f : record) PutFloat(out, f);
    }
    kx9peer::PutU16(out, static_cast<uint32_t>(base.originBones.size()));
    for (uint16_t b : base.originBones) kx9peer::PutU16(out, b);
    return out;
}

// Lays the entries out by transform index first, then writes one flag byte for every transform of
// the base, and after all of them the values of those that have an entry. The base must be the one
// the frame was made for, since its transform count and types decide the layout.
kx9peer::Bytes EncodeAnimationFrame(const AnimationFrameSource& frame, const FrameBaseSource& base) {
    const size_t n = base.transforms.size();
    // Points into frame.entries without copying; null marks a transform that the frame leaves
    // alone. Because the writing loops walk this table, the order of the entries has no effect on
    // the output.
    std::vector<const FrameEntryValues*> byTransform(n, nullptr);
    for (const auto& e : frame.entries) {
        if (e.transform >= n)
            Fail("a frame entry names transform " + std::to_string(e.transform) + " of " + std::to_string(n));
        if (byTransform[e.transform])
            Fail("transform " + std::to_string(e.transform) + " has two entries in one frame");
        // The flag byte has room for three component bits and two interpolation bits, so a stray
        // bit would run into its neighbour or be lost in the narrowing below.
        if ((e.components & ~7) || (e.interpolation & ~3))
            Fail("a frame entry's components are bits 0-2, its flags two bits");
        if (e.components == 0 && e.interpolation == 0)
            Fail("an entry of transform " + std::to_string(e.transform) +
                 " needs a component or a flag: a zero flag byte is no entry");
        byTransform[e.transform] = &e;
    }
    kx9peer::Bytes out{frame.version};
    kx9peer::PutU16(out, frame.baseId);
    kx9peer::PutU16(out, static_cast<uint32_t>(n));
    // Components fill bits 0-2 and the interpolation bits 3-4. An entry with x and z (5) and flags
    // 2 gives 5 | 2 << 3 = 21; a transform without an entry gives 0.
    for (const auto* e : byTransform)
        out.push_back(e ? static_cast<uint8_t>(e->components | e->interpolation << 3) : 0);
    for (size_t j = 0; j < n; ++j) {
        const FrameEntryValues* e = byTransform[j];
        if (!e) continue;
        // Type 6 is stored in the same way as a rotation, as the reader also assumes when it
        // converts the values.
        const uint8_t type = base.transforms[j].type == 6 ? kRotate : base.transforms[j].type;
        // With pairs set, each component writes two numbers, value and then second. For rotations
        // the reader puts the sine and the cosine there. Colours are written as pairs only in
        // frames of version 2 and up, so the version changes the length of the file.
        const bool pairs = type == kRotate || (type == kColour && frame.version > 1);
        for (int c = 0; c < 3; ++c) {
            // A component whose bit is clear writes nothing, not even a zero; the flag byte
            // already says that it is absent.
            if (!(e->components & (1 << c))) continue;
            PutSmartSigned(out, e->value[c]);
            if (pairs) PutSmartSigned(out, e->second[c]);
        }
    }
    return out;
}

// Appends to out instead of returning a buffer, so that curves can follow one another inside a
// skeletal animation and also stand alone after the leading byte of a seed. Keys are written in
// the order held, with no check that their times rise; the text reader makes sure of that.
void PutAnimationCurve(kx9peer::Bytes& out, const AnimationCurveSource& curve) {
    if (curve.keys.size() > 0xFFFF) Fail("a curve has at most 65535 keys");
    kx9peer::PutU16(out, static_cast<uint32_t>(curve.keys.size()));
    out.push_back(curve.mode);
    out.push_back(curve.preInfinity);
    out.push_back(curve.postInfinity);
    out.push_back(curve.weighted ? 1 : 0);
    for (const CurveKey& k : curve.keys) {
        // Times before zero keep their two's complement bits, so tick -1 is written as 0xFFFF.
        kx9peer::PutU16(out, static_cast<uint16_t>(k.time));
        for (float f : {k.value, k.inX, k.inY, k.outX, k.outY}) PutFloat(out, f);
    }
}

// Writes the header fields and the curve count, then for each curve its type, target and component
// ahead of the curve data. No lengths are stored, so the order of these calls is the format. A
// failure throws, and the partly built buffer is dropped with it.
kx9peer::Bytes EncodeSkeletalAnimation(const SkeletalAnimationSource& animation) {
    if (animation.curves.size() > 0xFFFF) Fail("a skeletal animation has at most 65535 curves");
    kx9peer::Bytes out{animation.first};
    kx9peer::PutU16(out, animation.baseId);
    kx9peer::PutU16(out, animation.headerA);
    kx9peer::PutU16(out, animation.frameCount);
    out.push_back(animation.headerByte);
    kx9peer::PutU16(out, static_cast<uint32_t>(animation.curves.size()));
    for (const SkeletalCurve& c : animation.curves) {
        if (c.type > 4) Fail("a curve's type is 0 to 4");
        if (c.component < 1 || c.component > 16) Fail("a curve's component is 1 to 16");
        out.push_back(c.type);
        // The target is the index of a transform in the base, held to the signed smart range, so
        // an index above 16383 is refused.
        PutSmartSigned(out, c.target);
        out.push_back(c.component);
        PutAnimationCurve(out, c.curve);
    }
    return out;
}

namespace {

// --- the text reader ---

double Number(const std::string& text, const std::string& where) {
    // stod stops quietly at the first character it cannot use, so the count of characters read is
    // compared with the length: "12abc" reads 3 fewer than it has and fails. Empty text and
    // numbers too large for a double make it throw, which ends in the same message.
    size_t used = 0;
    double v = 0;
    try {
        v = std::stod(text, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != text.size()) Fail(where + ": \"" + text + "\" is not a number");
    return v;
}

// Goes through Number, so any spelling of a whole number will do: "1e3" gives 1000 and "5.0" gives
// 5. NaN fails the first test because it differs even from its own floor, and infinities fail the
// range. Callers rely on low and high to make their narrowing casts exact.
long Integer(const std::string& text, const std::string& where, long low, long high) {
    const double v = Number(text, where);
    if (v != std::floor(v) || v < low || v > high)
        Fail(where + ": " + text + " is not a whole number in " + std::to_string(low) + ".." +
             std::to_string(high));
    return static_cast<long>(v);
}

// The names a transform line may use for its type. A word that is not here has to be a number,
// which Statement reads as the type itself.
const std::map<std::string, uint8_t>& TypeNames() {
    static const std::map<std::string, uint8_t> names = {{"origin", kOrigin},
                                                         {"translate", kTranslate},
                                                         {"rotate", kRotate},
                                                         {"scale", kScale},
                                                         {"alpha", kAlpha},
                                                         {"colour", kColour},
                                                         {"ttranslate", kTextureTranslate},
                                                         {"trotate", kTextureRotate},
                                                         {"tscale", kTextureScale},
                                                         {"none", 4}};
    return names;
}

constexpr double kPi = 3.14159265358979323846;
// This is also the largest value that Stored accepts, so a sine or cosine of exactly one still
// fits.
constexpr double kRotationOne = 16383.0;         // a stored sine or cosine of one
// 16383 of these units come to about pi, so the signed smart range covers about half a turn either
// way. One radian is stored as 5215.
constexpr double kTextureRadian = 0.0001917593;  // radians per stored texture-rotation unit

// Rounds to the nearest whole number, halves away from zero (2.5 to 3, -2.5 to -3), and tests the
// range after rounding: 16383.4 still fits, 16383.5 does not.
int32_t Stored(double v, const std::string& where) {
    const double r = std::round(v);
    if (r < -16384 || r > 16383) Fail(where + ": " + std::to_string(v) + " does not fit a signed smart");
    return static_cast<int32_t>(r);
}

// The base block being read. boneNames and joints serve only while the block is open, to resolve
// parents and origin bones, whereas Finish copies source and transformNames to the result.
struct Base {
    FrameBaseSource source;
    std::map<std::string, uint16_t> transformNames;
    std::map<std::string, uint16_t> boneNames;
    // Joints stay in model space here because the bone records hold only offsets from the parent,
    // and a child bone needs its parent's full position. Indexed like source.bones.
    std::vector<std::vector<std::array<double, 3>>> joints;  // per bone, per set
};

// Reads statements one by one into a block held in the members. Nothing marks the end of a block
// in the text: the next statement that opens one, or the end of the text, makes Finish,
// FinishFrame or FinishCurve store it. A frame lies inside its frame set and a curve inside its
// skeletal animation.
class AnimationReader {
public:
    // Keeps a reference, so files must outlive the reader. What it already holds counts: its bases
    // can be used, and its ids cannot be given again.
    explicit AnimationReader(AnimationFiles& files) : files_(files) {}

    void Read(const std::string& text) {
        std::istringstream lines(text);
        std::string line;
        int number = 0;
        while (std::getline(lines, line)) {
            // Counted before blank and comment lines are skipped, so that messages give the line
            // as an editor shows it.
            ++number;
            const size_t hash = line.find('#');
            if (hash != std::string::npos) line.resize(hash);
            std::istringstream in(line);
            // Splits at any white space, which also drops the carriage return that a file with
            // Windows line ends leaves at the end of each line.
            std::vector<std::string> w{std::istream_iterator<std::string>(in), {}};
            if (w.empty()) continue;
            where_ = "line " + std::to_string(number);
            Statement(w);
        }
        // No statement follows the last block, so it has to be stored here.
        Finish();
    }

private:
    enum class Block { None, Base, FrameSet, Frame, Skeletal, Curve };

    // The first word picks the statement, and each branch checks that the open block allows it.
    // Statements that open a top-level block call Finish before they touch any member, because the
    // finishing code still needs the ids of the old block.
    void Statement(const std::vector<std::string>& w) {
        const std::string& key = w[0];
        if (key == "base") {
            // Must run before baseId_ changes, or the base just read would be stored under the new
            // id. It also makes that base visible to the duplicate test below.
            Finish();
            if (w.size() != 2) Fail(where_ + ": base takes its id");
            baseId_ = static_cast<uint32_t>(Integer(w[1], where_, 0, 0xFFFF));
            if (files_.baseSources.count(baseId_)) Fail(where_ + ": base " + w[1] + " is given twice");
            base_ = Base{};
            block_ = Block::Base;
        } else if (key == "transform") {
            Base& b = InBase();
            if (w.size() < 3) Fail(where_ + ": transform takes a name, a type and labels");
            FrameBaseTransform t;
            auto type = TypeNames().find(w[2]);
            // Looks the word up as a type name first and falls back to a number, so a misspelt
            // name is reported by Integer as not a whole number.
            t.type = type != TypeNames().end() ? type->second
                                               : static_cast<uint8_t>(Integer(w[2], where_, 0, 255));
            for (size_t i = 3; i < w.size(); ++i)
                t.labels.push_back(static_cast<uint16_t>(Integer(w[i], where_, 0, 0x7FFF)));
            if (b.transformNames.count(w[1])) Fail(where_ + ": transform " + w[1] + " is named twice");
            // The size before the push is the index the transform is about to get; frames and
            // curves refer to it by that index.
            b.transformNames[w[1]] = static_cast<uint16_t>(b.source.transforms.size());
            b.source.transforms.push_back(t);
        } else if (key == "skeleton") {
            Base& b = InBase();
            if (w.size() != 2) Fail(where_ + ": skeleton takes its number of bone sets");
            b.source.setCount = static_cast<uint8_t>(Integer(w[1], where_, 0, 255));
        } else if (key == "bone") {
            Bone(w);
        } else if (key == "origins") {
            Base& b = InBase();
            // Adds to the list, so several origins lines join up in the order given. Each bone
            // must already have been declared.
            for (size_t i = 1; i < w.size(); ++i) b.source.originBones.push_back(BoneIndex(b, w[i]));
        } else if (key == "frameset") {
            Finish();
            if (w.size() < 4 || w[2] != "base")
                Fail(where_ + ": frameset takes <group> base <id> [version=n]");
            group_ = static_cast<uint32_t>(Integer(w[1], where_, 0, 0xFFFF));
            baseId_ = KnownBase(w[3]);
            // Set again for each frame set, so that a version given for one does not carry over to
            // the next.
            version_ = 1;
            for (size_t i = 4; i < w.size(); ++i) {
                if (w[i].rfind("version=", 0) != 0) Fail(where_ + ": unknown frameset key \"" + w[i] + "\"");
                version_ = static_cast<uint8_t>(Integer(w[i].substr(8), where_, 0, 255));
            }
            if (files_.frameSets.count(group_)) Fail(where_ + ": frame set " + w[1] + " is given twice");
            // The bare lookup creates an empty entry. A frame set without frames is thereby still
            // known to the duplicate test and still becomes a group.
            files_.frameSets[group_];
            files_.frameSetBases[group_] = static_cast<uint16_t>(baseId_);
            block_ = Block::FrameSet;
        } else if (key == "frame") {
            if (block_ != Block::FrameSet && block_ != Block::Frame)
                Fail(where_ + ": frame outside a frameset");
            // Stores the previous frame while fileId_ still names it, which also lets the test
            // below find a repeated id. FinishFrame is used and not Finish because the frame set
            // has to stay open.
            FinishFrame();
            if (w.size() != 2) Fail(where_ + ": frame takes its file id");
            fileId_ = static_cast<uint32_t>(Integer(w[1], where_, 0, 0xFFFF));
            if (files_.frameSets[group_].count(fileId_)) Fail(where_ + ": frame " + w[1] + " is given twice");
            frame_ = AnimationFrameSource{};
            frame_.version = version_;
            frame_.baseId = static_cast<uint16_t>(baseId_);
            block_ = Block::Frame;
        } else if (key == "skeletal") {
            Skeletal(w);
        } else if (key == "curve") {
            Curve(w);
        } else if (key == "key") {
            Key(w);
        } else if (block_ == Block::Frame) {
            // Inside a frame, a word that is not a keyword is taken as the name of a transform.
            // Keywords are matched first, so a transform named "key", for example, cannot head an
            // entry.
            Entry(w);
        } else {
            Fail(where_ + ": unknown statement \"" + key + "\"");
        }
    }

    Base& InBase() {
        if (block_ != Block::Base) Fail(where_ + ": outside a base block");
        return base_;
    }

    // Bases get into baseSources when their block is finished, so callers run Finish first. The
    // base may come from an earlier text, as files persists between them.
    uint32_t KnownBase(const std::string& text) {
        const uint32_t id = static_cast<uint32_t>(Integer(text, where_, 0, 0xFFFF));
        if (!files_.baseSources.count(id))
            Fail(where_ + ": base " + text + " is not given before it is used");
        return id;
    }

    static uint16_t BoneIndexOf(const Base& b, const std::string& name, const std::string& where) {
        auto found = b.boneNames.find(name);
        if (found == b.boneNames.end()) Fail(where + ": no bone \"" + name + "\"");
        return found->second;
    }
    uint16_t BoneIndex(const Base& b, const std::string& name) { return BoneIndexOf(b, name, where_); }

    // Names belong to one base, so this looks in the base that the open frame set or skeletal
    // animation uses. KnownBase has already made sure that it exists.
    uint16_t TransformIndex(const std::string& name) {
        const auto& names = files_.transformNames[baseId_];
        auto found = names.find(name);
        if (found == names.end()) Fail(where_ + ": no transform \"" + name + "\"");
        return found->second;
    }

    // Turns joints in model space into offsets from the parent, one record per bone set. A bone's
    // name is entered only at the end, so a parent has to come earlier in the text, and a bone
    // cannot name itself or a later one.
    void Bone(const std::vector<std::string>& w) {
        Base& b = InBase();
        if (w.size() < 2) Fail(where_ + ": bone takes a name");
        FrameBaseBone bone;
        std::vector<std::array<double, 3>> joints;
        for (size_t i = 2; i < w.size();) {
            if (w[i].rfind("parent=", 0) == 0) {
                bone.parent = static_cast<int16_t>(BoneIndex(b, w[i].substr(7)));
                ++i;
            } else if (w[i] == "at" && i + 3 < w.size()) {
                // The test above makes sure that three words follow "at"; with fewer, the line
                // falls through to the error.
                joints.push_back(
                    {Number(w[i + 1], where_), Number(w[i + 2], where_), Number(w[i + 3], where_)});
                i += 4;
            } else {
                Fail(where_ + ": bone takes a name, parent=<bone> and at x y z per bone set");
            }
        }
        if (joints.size() != b.source.setCount)
            Fail(where_ + ": bone " + w[1] + " needs one \"at\" per bone set (" +
                 std::to_string(b.source.setCount) + ")");
        for (size_t s = 0; s < joints.size(); ++s) {
            std::array<double, 3> from{0, 0, 0};
            if (bone.parent >= 0) from = b.joints[bone.parent][s];
            // Bone space has z turned: its joint at model z is stored at -z.
            BoneRecord r{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0};
            // The record starts as a 4x4 identity followed by three zeros, and slots 12-14 are its
            // translation. With the parent at 0 10 5 and the joint at 0 14 8 they become 0, 4 and
            // -3. A bone without a parent is measured from the model's origin.
            r[12] = static_cast<float>(joints[s][0] - from[0]);
            r[13] = static_cast<float>(joints[s][1] - from[1]);
            r[14] = static_cast<float>(-(joints[s][2] - from[2]));
            bone.sets.push_back(r);
        }
        if (b.boneNames.count(w[1])) Fail(where_ + ": bone " + w[1] + " is named twice");
        b.boneNames[w[1]] = static_cast<uint16_t>(b.source.bones.size());
        b.source.bones.push_back(bone);
        // Has to grow in step with source.bones, because a parent's index is used on both.
        b.joints.push_back(joints);
    }

    // Converts each value by the type of its transform as it is read, so the frame already holds
    // stored units when FinishFrame encodes it.
    void Entry(const std::vector<std::string>& w) {
        FrameEntryValues e;
        e.transform = TransformIndex(w[0]);
        const uint8_t type = files_.baseSources[baseId_].transforms[e.transform].type;
        for (size_t i = 1; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            // A word without "=" becomes a key with an empty value, which every case below
            // refuses.
            const std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (k == "flags") {
                e.interpolation = static_cast<uint8_t>(Integer(v, where_, 0, 3));
                continue;
            }
            const int c = k == "x" ? 0 : k == "y" ? 1 : k == "z" ? 2 : -1;
            if (c < 0 || v.empty()) Fail(where_ + ": an entry takes x=, y=, z= and flags=");
            // The bit records that the component was given, so x=0 is stored as a zero while a
            // missing x stores nothing.
            e.components |= static_cast<uint8_t>(1 << c);
            const double value = Number(v, where_);
            switch (type) {
                case kOrigin:
                case kTranslate:
                    // Only y changes sign: y=5 is stored as -5, while x and z are kept.
                    e.value[c] = Stored(c == 1 ? -value : value, where_);
                    break;
                case kRotate:
                case 6:
                    // The angle is kept as a pair, as one sine would not tell 0 from 180 degrees:
                    // 90 gives 16383 and 0, 180 gives 0 and -16383. Any angle fits, since neither
                    // number goes beyond one.
                    e.value[c] = Stored(std::sin(value * kPi / 180) * kRotationOne, where_);
                    e.second[c] = Stored(std::cos(value * kPi / 180) * kRotationOne, where_);
                    break;
                case kScale:
                case kTextureScale:
                    // A factor of 1 is stored as 128 and 1.5 as 192. The smart range therefore
                    // limits factors to about -128 up to just under 128.
                    e.value[c] = Stored(value * 128, where_);
                    break;
                case kTextureRotate:
                    // Here x is the component that changes sign, not y: z=1 is stored as 5215, x=1
                    // as -5215.
                    e.value[c] = Stored((c == 0 ? -value : value) / kTextureRadian, where_);
                    break;
                default:
                    e.value[c] = Stored(value, where_);
            }
        }
        if (e.components == 0 && e.interpolation == 0) Fail(where_ + ": an entry needs a value or flags=");
        // EncodeAnimationFrame refuses duplicates too, but by then the line is no longer known;
        // testing here lets the message name it.
        for (const auto& other : frame_.entries)
            if (other.transform == e.transform)
                Fail(where_ + ": transform " + w[0] + " has two entries in this frame");
        frame_.entries.push_back(e);
    }

    void Skeletal(const std::vector<std::string>& w) {
        // Comes first because the block being closed is stored under skeletalId_ or baseId_, both
        // of which are overwritten below.
        Finish();
        if (w.size() < 6 || w[2] != "base" || w[4] != "frames")
            Fail(where_ + ": skeletal takes <id> base <id> frames <n> [a=n] [byte=n]");
        skeletalId_ = static_cast<uint32_t>(Integer(w[1], where_, 0, 0xFFFF));
        if (files_.skeletalSources.count(skeletalId_))
            Fail(where_ + ": skeletal animation " + w[1] + " is given twice");
        // Drops the curves and header values of the previous animation, which Finish has already
        // stored.
        skeletal_ = SkeletalAnimationSource{};
        baseId_ = KnownBase(w[3]);
        skeletal_.baseId = static_cast<uint16_t>(baseId_);
        skeletal_.frameCount = static_cast<uint16_t>(Integer(w[5], where_, 0, 0xFFFF));
        for (size_t i = 6; i < w.size(); ++i) {
            if (w[i].rfind("a=", 0) == 0)
                skeletal_.headerA = static_cast<uint16_t>(Integer(w[i].substr(2), where_, 0, 0xFFFF));
            else if (w[i].rfind("byte=", 0) == 0)
                skeletal_.headerByte = static_cast<uint8_t>(Integer(w[i].substr(5), where_, 0, 255));
            else
                Fail(where_ + ": unknown skeletal key \"" + w[i] + "\"");
        }
        block_ = Block::Skeletal;
    }

    void Curve(const std::vector<std::string>& w) {
        if (block_ != Block::Skeletal && block_ != Block::Curve)
            Fail(where_ + ": curve outside a skeletal block");
        // Moves the previous curve into skeletal_ before curve_ is overwritten, and leaves the
        // block as Skeletal.
        FinishCurve();
        if (w.size() < 3) Fail(where_ + ": curve takes a transform and an axis");
        SkeletalCurve c;
        c.target = static_cast<int16_t>(TransformIndex(w[1]));
        const int axis = w[2] == "x" ? 0 : w[2] == "y" ? 1 : w[2] == "z" ? 2 : -1;
        if (axis < 0) Fail(where_ + ": a curve's axis is x, y or z");
        // Type and axis are kept in members because the key lines that follow name neither, and
        // CurveValue needs both to convert their values.
        curveType_ = files_.baseSources[baseId_].transforms[c.target].type;
        curveAxis_ = axis;
        if (curveType_ == kTranslate)
            c.type = 1, c.component = static_cast<uint8_t>(1 + axis);
        else if (curveType_ == kRotate || curveType_ == 6)
            c.type = 2, c.component = static_cast<uint8_t>(4 + axis);
        else if (curveType_ == kScale)
            c.type = 3, c.component = static_cast<uint8_t>(7 + axis);
        else
            Fail(where_ + ": curves drive translations, rotations and scales");
        for (size_t i = 3; i < w.size(); ++i) {
            const size_t eq = w[i].find('=');
            const std::string k = w[i].substr(0, eq), v = eq == std::string::npos ? "" : w[i].substr(eq + 1);
            if (k == "weighted" && v.empty())
                c.curve.weighted = true;
            else if (k == "pre")
                c.curve.preInfinity = static_cast<uint8_t>(Integer(v, where_, 0, 255));
            else if (k == "post")
                c.curve.postInfinity = static_cast<uint8_t>(Integer(v, where_, 0, 255));
            else if (k == "mode")
                c.curve.mode = static_cast<uint8_t>(Integer(v, where_, 0, 255));
            else
                Fail(where_ + ": unknown curve key \"" + w[i] + "\"");
        }
        curve_ = c;
        tangentsGiven_.clear();
        block_ = Block::Curve;
    }

    // Converts to the curve's units, which differ from those of a frame: 90 degrees become about
    // 1.5708 and a scale stays a plain factor. Each case only multiplies, with no offset, so the
    // same function also serves the y of a tangent, which is a difference of values.
    double CurveValue(double v) const {
        if (curveType_ == kTranslate && curveAxis_ == 1) return -v;
        if (curveType_ == kRotate || curveType_ == 6) return v * kPi / 180;
        return v;
    }

    void Key(const std::vector<std::string>& w) {
        if (block_ != Block::Curve) Fail(where_ + ": key outside a curve");
        if (w.size() < 3) Fail(where_ + ": key takes a tick and a value");
        CurveKey k;
        k.time = static_cast<int16_t>(Integer(w[1], where_, -32768, 32767));
        // Ticks must rise strictly, which also keeps the divisor in FinishCurve from being zero.
        if (!curve_.curve.keys.empty() && k.time <= curve_.curve.keys.back().time)
            Fail(where_ + ": keys go in rising ticks");
        k.value = static_cast<float>(CurveValue(Number(w[2], where_)));
        // Remembers which sides were written, in then out. A tangent given as zero could not
        // otherwise be told from one left out.
        std::array<bool, 2> given{false, false};
        for (size_t i = 3; i < w.size();) {
            if ((w[i] == "in" || w[i] == "out") && i + 2 < w.size()) {
                const float x = static_cast<float>(Number(w[i + 1], where_));
                const float y = static_cast<float>(CurveValue(Number(w[i + 2], where_)));
                if (w[i] == "in")
                    k.inX = x, k.inY = y, given[0] = true;
                else
                    k.outX = x, k.outY = y, given[1] = true;
                i += 3;
            } else {
                Fail(where_ + ": key takes <tick> <value> [in x y] [out x y]");
            }
        }
        curve_.curve.keys.push_back(k);
        tangentsGiven_.push_back(given);
    }

    // Keys without tangents: the slope through the neighbouring keys, as a
    // tangent one tick long.
    void FinishCurve() {
        // Runs only after the last key is known, as the slope at a key needs the one after it.
        if (block_ != Block::Curve) return;
        auto& keys = curve_.curve.keys;
        for (size_t i = 0; i < keys.size(); ++i) {
            // An end key stands in for its own missing neighbour. For ticks 0, 10, 20 with values
            // 0, 5, 20 the slopes are 0.5, 1 and 1.5. A single key has a equal to b and stays flat
            // at slope 0.
            const size_t a = i == 0 ? 0 : i - 1, b = i + 1 == keys.size() ? i : i + 1;
            float slope = 0;
            if (a != b)
                slope = (keys[b].value - keys[a].value) / static_cast<float>(keys[b].time - keys[a].time);
            // The two sides are filled separately, so a key with only "in" given keeps it and
            // still gets the slope on its "out" side.
            if (!tangentsGiven_[i][0]) keys[i].inX = 1, keys[i].inY = slope;
            if (!tangentsGiven_[i][1]) keys[i].outX = 1, keys[i].outY = slope;
        }
        skeletal_.curves.push_back(curve_);
        block_ = Block::Skeletal;
    }

    void FinishFrame() {
        // Does nothing unless a frame is open, so callers need not test for one.
        if (block_ != Block::Frame) return;
        std::sort(
            frame_.entries.begin(), frame_.entries.end(),
            [](const FrameEntryValues& a, const FrameEntryValues& b) { return a.transform < b.transform; });
        try {
            files_.frameSets[group_][fileId_] = EncodeAnimationFrame(frame_, files_.baseSources[baseId_]);
        } catch (const SourceError& e) {
            // Encoding errors do not know which block they concern, so the ids are put in front
            // here.
            Fail("frame set " + std::to_string(group_) + " frame " + std::to_string(fileId_) + ": " +
                 e.what());
        }
        block_ = Block::FrameSet;
    }

    // Closes whatever is open. The inner blocks go first: FinishCurve adds the last curve and sets
    // the block back to Skeletal, which the branch below then stores. In the other order that
    // curve would be missing. A frame set needs no branch, as its frames are stored one at a time.
    void Finish() {
        FinishCurve();
        FinishFrame();
        if (block_ == Block::Base) {
            // The source is kept beside the encoded bytes because frames and curves need the
            // transform types and count later.
            files_.baseSources[baseId_] = base_.source;
            files_.transformNames[baseId_] = base_.transformNames;
            try {
                files_.bases[baseId_] = EncodeFrameBase(base_.source);
            } catch (const SourceError& e) {
                Fail("base " + std::to_string(baseId_) + ": " + e.what());
            }
        } else if (block_ == Block::Skeletal) {
            files_.skeletalSources[skeletalId_] = skeletal_;
            try {
                files_.skeletal[skeletalId_] = EncodeSkeletalAnimation(skeletal_);
            } catch (const SourceError& e) {
                Fail("skeletal animation " + std::to_string(skeletalId_) + ": " + e.what());
            }
        }
        // With no block open, a second call does nothing, and statements that need a block are
        // refused until one is opened.
        block_ = Block::None;
    }

    AnimationFiles& files_;
    Base base_;
    std::string where_;
    Block block_ = Block::None;
    // baseId_ has two uses: inside a base block it is the id of the base being read, otherwise the
    // base that the open frame set or skeletal animation refers to.
    uint32_t baseId_ = 0, group_ = 0, fileId_ = 0, skeletalId_ = 0;
    uint8_t version_ = 1;
    AnimationFrameSource frame_;
    SkeletalAnimationSource skeletal_;
    SkeletalCurve curve_;
    uint8_t curveType_ = 0;
    int curveAxis_ = 0;
    // Runs parallel to the keys of curve_, so it is cleared and extended together with them.
    std::vector<std::array<bool, 2>> tangentsGiven_;
};

void WriteFile(const fs::path& path, const kx9peer::Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A failed open also leaves the stream in a failed state and turns the write into nothing, so
    // this one test covers both.
    if (!out) Fail("cannot write " + path.string());
}

// Joins a base and the data that depends on it into one seed: the kind byte, the length of the
// base, the base, and the rest. The length marks where the base stops and the rest begins.
kx9peer::Bytes WithBase(uint8_t kind, const kx9peer::Bytes& base, const kx9peer::Bytes& rest) {
    kx9peer::Bytes seed{kind};
    kx9peer::PutU32(seed, static_cast<uint32_t>(base.size()));
    seed.insert(seed.end(), base.begin(), base.end());
    seed.insert(seed.end(), rest.begin(), rest.end());
    return seed;
}

// Finds the archive or appends an empty one. The reference points into the vector, and a later
// call that appends can invalidate it, so finish with one archive before asking for the next.
kx9peer::SourceArchive& ArchiveOf(std::vector<kx9peer::SourceArchive>& archives, uint32_t id) {
    for (auto& a : archives)
        if (a.id == id) return a;
    archives.push_back(kx9peer::SourceArchive{});
    archives.back().id = id;
    return archives.back();
}

// Refuses an id that the archive already holds, whether it came from the texts or was there
// before, so existing groups are not replaced.
void AddGroup(kx9peer::SourceArchive& archive, uint32_t id, std::map<uint32_t, kx9peer::Bytes> files) {
    for (const auto& g : archive.groups)
        if (g.id == id)
            Fail("group " + std::to_string(id) + " of archive " + std::to_string(archive.id) +
                 " is given twice");
    kx9peer::SourceGroup group;
    group.id = id;
    group.files = std::move(files);
    archive.groups.push_back(std::move(group));
}

}  // namespace

// Uses a new reader for each text, so no open block carries over, while files gathers the results
// of all calls. If the text fails, what was stored before the error stays in files.
void ReadAnimationText(const std::string& text, AnimationFiles& files) {
    AnimationReader(files).Read(text);
}

AnimationFiles ReadAnimationFiles(const std::string& dir) {
    AnimationFiles files;
    const fs::path folder = fs::path(dir) / "anims";
    // A missing folder is not an error and gives an empty result.
    if (!fs::is_directory(folder)) return files;
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().extension() == ".txt") paths.push_back(entry.path());
    // Directory iteration has no set order, and a base must be read before the text that uses it.
    // Sorting makes the order repeatable: a.txt can supply a base to b.txt, but not the reverse.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        try {
            ReadAnimationText(text, files);
        } catch (const SourceError& e) {
            throw SourceError(path.string() + ": " + e.what());
        }
    }
    return files;
}

// Each kind of file is added only if there is one, so no empty archive is created. A base or
// skeletal animation becomes a group with the single file 0, while a frame set becomes a group
// with one file per frame.
void AddAnimationGroups(const std::string& dir, std::vector<kx9peer::SourceArchive>& archives) {
    AnimationFiles files = ReadAnimationFiles(dir);
    if (!files.bases.empty()) {
        auto& archive = ArchiveOf(archives, kFrameBaseArchive);
        for (auto& [id, bytes] : files.bases) AddGroup(archive, id, {{0, bytes}});
    }
    if (!files.frameSets.empty()) {
        auto& archive = ArchiveOf(archives, kFrameSetArchive);
        for (auto& [id, frames] : files.frameSets) AddGroup(archive, id, frames);
    }
    if (!files.skeletal.empty()) {
        auto& archive = ArchiveOf(archives, kSkeletalArchive);
        for (auto& [id, bytes] : files.skeletal) AddGroup(archive, id, {{0, bytes}});
    }
    // Sorts the groups of every archive passed in, not just those extended here, because AddGroup
    // appends at the end.
    for (auto& a : archives)
        std::sort(a.groups.begin(), a.groups.end(),
                  [](const kx9peer::SourceGroup& x, const kx9peer::SourceGroup& y) { return x.id < y.id; });
}

// Writes the encoded data as separate files in two folders. The leading byte tells the kinds apart
// within a folder, and its meaning depends on the folder: 0 is a base alone in animation_data, but
// a base with a skeletal animation in frame_sets.
void WriteAnimationSeeds(const std::string& dir, const std::string& out) {
    const AnimationFiles files = ReadAnimationFiles(dir);
    const fs::path data = fs::path(out) / "animation_data", sets = fs::path(out) / "frame_sets";
    fs::create_directories(data);
    fs::create_directories(sets);
    for (const auto& [id, bytes] : files.bases) {
        kx9peer::Bytes seed{0};
        seed.insert(seed.end(), bytes.begin(), bytes.end());
        WriteFile(data / ("base_" + std::to_string(id)), seed);
    }
    for (const auto& [group, frames] : files.frameSets) {
        // Both lookups succeed for any frame set that was read without error, since KnownBase
        // demanded the base and frameSetBases is filled along with frameSets.
        const kx9peer::Bytes& base = files.bases.at(files.frameSetBases.at(group));
        for (const auto& [file, bytes] : frames) {
            const std::string name = "frame_" + std::to_string(group) + "_" + std::to_string(file);
            WriteFile(data / name, WithBase(1, base, bytes));
            WriteFile(sets / name, WithBase(1, base, bytes));
        }
    }
    for (const auto& [id, source] : files.skeletalSources) {
        WriteFile(sets / ("skeletal_" + std::to_string(id)),
                  WithBase(0, files.bases.at(source.baseId), files.skeletal.at(id)));
        // Each curve is also written alone, encoded again from its source because the animation's
        // bytes do not show where a curve starts. The number in the name is its place in the text,
        // from 0.
        for (size_t k = 0; k < source.curves.size(); ++k) {
            kx9peer::Bytes seed{2};
            PutAnimationCurve(seed, source.curves[k].curve);
            WriteFile(data / ("curve_" + std::to_string(id) + "_" + std::to_string(k)), seed);
        }
    }
}

}  // namespace kel::gamedata
