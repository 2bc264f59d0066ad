// Launcher message decoding and framing on their own: which parts of a
// handshake reply count as present, truncated fields, frames cut anywhere.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/diag/kel_exception.h"
#include "platform/launcher/launcher_protocol.h"

namespace kel {
namespace {

using Bytes = std::vector<uint8_t>;

ByteBuffer BufferOf(const Bytes& bytes) {
    ByteBuffer buffer(bytes.size());
    if (!bytes.empty()) buffer.WriteBytes(bytes.data(), bytes.size());
    buffer.SetPosition(0);
    return buffer;
}

Bytes Reply(std::initializer_list<Bytes> parts) {
    Bytes out = {0, 0, 0, 0, 0, 0, 0, 0};  // end code 0
    for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
    return out;
}

const Bytes kFolders = {'/', 'c', 0, '/', 'u', 0};

struct HandshakeCase {
    const char* name;
    uint16_t messageVersion;
    Bytes payload;
    uint16_t launcherVersion;
    bool settingsReset;
    uint16_t windowFlags;
    std::string title;
};

TEST(LauncherHandshakeDecodeTest, TrailingPartsArePresentOnlyWhenWhole) {
    const std::vector<HandshakeCase> cases = {
        {"folders only", 1, Reply({kFolders}), 1, false, 0, ""},
        {"one byte after folders", 1, Reply({kFolders, {9}}), 1, false, 0, ""},
        {"version 3 with bytes after", 1, Reply({kFolders, {0, 3, 0, 1, 'x', 0}}), 3, false, 0, ""},
        {"reset needs message version 2", 1, Reply({kFolders, {0, 3, 1}}), 3, false, 0, ""},
        {"reset with message version 2", 2, Reply({kFolders, {0, 3, 1}}), 3, true, 0, ""},
        {"reset byte other than 1", 2, Reply({kFolders, {0, 3, 2}}), 3, false, 0, ""},
        {"version 4 without flags", 1, Reply({kFolders, {0, 4}}), 4, false, 0, ""},
        {"title", 1, Reply({kFolders, {0, 4, 0, 1, 'T', 0}}), 4, false, 1, "T"},
        {"title cut short", 1, Reply({kFolders, {0, 4, 0, 1, 'T'}}), 4, false, 0, ""},
        {"sizes cut short", 1, Reply({kFolders, {0, 4, 0, 3, 'T', 0, 0, 1, 0, 2}}), 4, false, 1, "T"},
        {"rectangle longer than the rest", 1, Reply({kFolders, {0, 4, 0, 4, 0, 16, 1, 2}}), 4, false, 0, ""},
        {"version 2 reply with version 4 and reset", 2, Reply({kFolders, {0, 4, 1, 0, 0}}), 4, true, 0, ""},
    };
    for (const HandshakeCase& c : cases) {
        ByteBuffer message = BufferOf(c.payload);
        LauncherHandshake reply = DecodeLauncherHandshake(message, c.messageVersion);
        EXPECT_TRUE(reply.hasFolders) << c.name;
        EXPECT_EQ(reply.cacheFolder, "/c") << c.name;
        EXPECT_EQ(reply.userFolder, "/u") << c.name;
        EXPECT_EQ(reply.launcherVersion, c.launcherVersion) << c.name;
        EXPECT_EQ(reply.settingsReset, c.settingsReset) << c.name;
        EXPECT_EQ(reply.windowFlags, c.windowFlags) << c.name;
        EXPECT_EQ(reply.title, c.title) << c.name;
    }
}

TEST(LauncherHandshakeDecodeTest, AllBlocksAndANonZeroEndCode) {
    Bytes sizes = {0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6};
    Bytes rect = {0, 4, 9, 9, 9, 9};
    ByteBuffer message = BufferOf(Reply({kFolders, {0, 7, 0, 7, 'W', 0}, sizes, rect}));
    LauncherHandshake reply = DecodeLauncherHandshake(message, 1);
    EXPECT_EQ(reply.windowFlags, 7);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(reply.sizes[i], i + 1);
    EXPECT_EQ(reply.savedRect, (Bytes{9, 9, 9, 9}));

    ByteBuffer ended = BufferOf({0, 0, 0, 0, 0, 0, 1, 0, '/', 'c', 0});
    LauncherHandshake end = DecodeLauncherHandshake(ended, 1);
    EXPECT_EQ(end.endCode, 256u);
    EXPECT_FALSE(end.hasFolders);
}

TEST(LauncherHandshakeDecodeTest, MissingRequiredFieldsThrowNamingThem) {
    const std::vector<std::pair<Bytes, std::string>> cases = {
        {{0, 0, 0}, "end code"},
        {Reply({{'/', 'c'}}), "cache folder"},
        {Reply({{'/', 'c', 0, '/'}}), "user folder"},
    };
    for (const auto& [bytes, what] : cases) {
        ByteBuffer message = BufferOf(bytes);
        try {
            DecodeLauncherHandshake(message, 1);
            ADD_FAILURE() << "no error for a reply missing its " << what;
        } catch (const KelException& e) {
            EXPECT_NE(std::string(e.Message()).find(what), std::string::npos) << e.Message();
        }
    }
}

TEST(LauncherFrameReaderTest, FramesCutAtEveryPointComeOutWhole) {
    Bytes stream = {2, 0, 'a', 'b', 0, 0, 3, 0, 'x', 'y', 'z'};
    const std::vector<Bytes> expected = {{'a', 'b'}, {}, {'x', 'y', 'z'}};
    for (size_t cut = 0; cut <= stream.size(); ++cut) {
        LauncherFrameReader reader;
        std::vector<Bytes> got;
        Bytes frame;
        reader.Append(stream.data(), cut);
        while (reader.Next(frame)) got.push_back(frame);
        reader.Append(stream.data() + cut, stream.size() - cut);
        while (reader.Next(frame)) got.push_back(frame);
        EXPECT_EQ(got, expected) << "cut at " << cut;
        EXPECT_EQ(reader.Pending(), 0u) << "cut at " << cut;
    }
}

TEST(LauncherFrameTest, LengthIsLittleEndianAndTooLongIsRefused) {
    Bytes message(300, 7);
    Bytes frame = FrameLauncherMessage(message.data(), message.size());
    EXPECT_EQ(frame[0], 0x2C);
    EXPECT_EQ(frame[1], 0x01);
    EXPECT_EQ(frame.size(), 302u);
    Bytes huge(65536, 0);
    EXPECT_THROW(FrameLauncherMessage(huge.data(), huge.size()), KelException);
    ByteBuffer progress = BeginLauncherMessage(kLauncherProtocolVersion, 4, 2);
    progress.WriteU16(3);
    Bytes wire = FrameLauncherMessage(progress.Data(), progress.Position());
    EXPECT_EQ(wire, (Bytes{6, 0, 0, 0, 0, 4, 0, 3}));
}

}  // namespace
}  // namespace kel
