// Web pictures of graphic components against a real HTTP server on
// 127.0.0.1: a good PNG becomes a texture read back texel for texel; a
// damaged one, a wrong content type and a refused address fail once and stay
// failed without being fetched or decoded again.
#include "asset/image/web_image.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "cache/image/image.h"
#include "gamedata/image_encoders.h"
#include "gl/gl_checked_context.h"
#include "platform/tiny_http_server.h"

namespace kel {
namespace {

using test::Reply;
using test::TinyHttpServer;

// Built from the iterator range, so the zero bytes a PNG contains stay in the string instead of
// ending it.
std::string AsText(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A 2 x 2 picture: red, green / blue, half-clear white.
const std::vector<uint8_t> kPixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};

std::string LocalBase(const TinyHttpServer& server) {
    std::string url = server.Url("");
    return url;
}

// Polls like a frame loop until the answer is no longer "not yet" or the
// request had ample time.
LoadStatus PollUntilSettled(WebImageRecord& record, const WebImageSource& source, int extraPolls = 0) {
    // Starting at kNotYet gets the loop to its first poll. If ten seconds pass unanswered, kNotYet
    // is returned and the caller's comparison fails, so a stuck request cannot hang the test.
    LoadStatus status = LoadStatus::kNotYet;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (status == LoadStatus::kNotYet && std::chrono::steady_clock::now() < until) {
        status = record.Poll(source);
        if (status == LoadStatus::kNotYet) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // These polls come after the answer has settled and overwrite the status, so a record that
    // left its final state would show here or in the caller's counts.
    for (int i = 0; i < extraPolls; ++i) status = record.Poll(source);
    return status;
}

class WebImageGl : public test::GlCheckedContext {};

TEST_F(WebImageGl, APngBecomesATextureOfItsPixels) {
    const std::string png = AsText(gamedata::EncodePng(2, 2, kPixels, 6, 8));
    TinyHttpServer server(Reply("200 OK", "image/png", png));
    WebImageRecord record(7);
    const WebImageSource source{LocalBase(server), true};
    ASSERT_EQ(PollUntilSettled(record, source), LoadStatus::kReady);
    // The space after .png ends the path in the request line, so the match also rules out a query
    // or a longer name.
    EXPECT_NE(server.LastRequest().find("GET /img/image_7.png "), std::string::npos) << server.LastRequest();
    ASSERT_TRUE(record.texture);
    EXPECT_FALSE(record.request) << "the request goes once the texture exists";
    EXPECT_EQ(record.texture->desc.width, 2u);
    EXPECT_EQ(record.texture->desc.height, 2u);
    // 2 x 2 texels of 4 bytes make 16. A row is 8 bytes, a multiple of GL's default pack alignment
    // of 4, so the read-back has no padding.
    std::vector<uint8_t> back(16);
    glBindTexture(GL_TEXTURE_2D, record.texture->Name());
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    // The last texel must come back as 255, 255, 255, 128; colour multiplied by alpha would read
    // about 128 in all four bytes.
    EXPECT_EQ(back, kPixels);
    // Ready from then on, with no second fetch.
    EXPECT_EQ(record.Poll(source), LoadStatus::kReady);
    EXPECT_EQ(server.Requests(), 1);
}

TEST_F(WebImageGl, ADamagedPictureIsFetchedAndDecodedOnce) {
    // The PNG signature takes 8 bytes and the IHDR chunk 25, so those 33 escape the spoiling,
    // which starts at 40. The last 12, left out too, are the closing IEND chunk.
    std::string png = AsText(gamedata::EncodePng(2, 2, kPixels, 6, 8));
    // The header stays whole; the image data is spoilt.
    for (size_t i = 40; i < png.size() - 12; ++i) png[i] = char(png[i] ^ 0x5A);
    TinyHttpServer server(Reply("200 OK", "image/png", png));
    WebImageRecord record(3);
    const WebImageSource source{LocalBase(server), true};
    EXPECT_EQ(PollUntilSettled(record, source, 50), LoadStatus::kFailed);
    EXPECT_EQ(record.decodeCount, 1);
    EXPECT_EQ(server.Requests(), 1);
    EXPECT_FALSE(record.texture);
}

TEST_F(WebImageGl, AnotherContentTypeFailsWithoutDecoding) {
    const std::string png = AsText(gamedata::EncodePng(2, 2, kPixels, 6, 8));
    TinyHttpServer server(Reply("200 OK", "image/jpeg", png));
    WebImageRecord record(4);
    const WebImageSource source{LocalBase(server), true};
    EXPECT_EQ(PollUntilSettled(record, source, 5), LoadStatus::kFailed);
    // The body is a good PNG, so only the content type can cause the failure, and the zero shows
    // that it is checked before any decoding.
    EXPECT_EQ(record.decodeCount, 0);
    EXPECT_FALSE(record.texture);
    EXPECT_EQ(server.Requests(), 1);
}

TEST_F(WebImageGl, PlainHttpOutsideALocalEnvironmentIsRefusedUnfetched) {
    const std::string png = AsText(gamedata::EncodePng(2, 2, kPixels, 6, 8));
    TinyHttpServer server(Reply("200 OK", "image/png", png));
    WebImageRecord record(5);
    const WebImageSource source{LocalBase(server), false};
    EXPECT_EQ(record.Poll(source), LoadStatus::kFailed);
    EXPECT_EQ(record.Poll(source), LoadStatus::kFailed);
    EXPECT_FALSE(record.request);
    // Leaves time for a wrongly sent request to arrive; counting at once could read 0 merely
    // because it was early.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(server.Requests(), 0);
}

TEST(WebImage, OnlyHttpsOrLocalPlainHttpIsAllowed) {
    // The local flag opens plain http to the numeric loopback host alone, with or without a port.
    // The host must match whole, so a longer name that begins with it is refused, and so is
    // localhost. https needs no flag but does need a host.
    struct Case {
        const char* url;
        bool local;
        bool allowed;
    } cases[] = {
        {"https://game.example/img/image_1.png", false, true},
        {"https://game.example:443/img/image_1.png", true, true},
        {"http://game.example/img/image_1.png", false, false},
        {"http://game.example/img/image_1.png", true, false},
        {"http://127.0.0.1:8080/img/image_1.png", true, true},
        {"http://127.0.0.1/img/image_1.png", true, true},
        {"http://127.0.0.1:8080/img/image_1.png", false, false},
        {"http://127.0.0.1.example/img/image_1.png", true, false},
        {"http://localhost:8080/img/image_1.png", true, false},
        {"ftp://game.example/img/image_1.png", true, false},
        {"https://", false, false},
        {"", true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(WebImageUrlAllowed(c.url, c.local), c.allowed) << c.url << " " << c.local;
}

TEST(WebImage, PicturesPastTheWebLimitsAreRefusedBeforeDecoding) {
    // The limit is 2048 on each side separately. Long thin pictures reach it with little data:
    // 2049 x 1 is only 8196 bytes of pixels.
    struct Case {
        uint32_t width, height;
        bool decodes;
    } cases[] = {{1, 1, true}, {2048, 1, true}, {2049, 1, false}, {1, 2049, false}};
    for (const Case& c : cases) {
        const std::vector<uint8_t> rgba(size_t(c.width) * c.height * 4, 200);
        const std::vector<uint8_t> png = gamedata::EncodePng(c.width, c.height, rgba, 6, 8);
        Image out;
        EXPECT_EQ(DecodeWebImage(png.data(), png.size(), out), c.decodes) << c.width << "x" << c.height;
        EXPECT_EQ(out.width, c.decodes ? int32_t(c.width) : 0);
    }
    // Not a PNG at all, and a cut header.
    const uint8_t junk[32] = {'G', 'I', 'F', '8', '9', 'a'};
    Image out;
    EXPECT_FALSE(DecodeWebImage(junk, sizeof junk, out));
    const std::vector<uint8_t> png = gamedata::EncodePng(1, 1, {1, 2, 3, 4}, 6, 8);
    // Twenty bytes hold the signature, the IHDR length and type, and the width; the height would
    // start at byte 20.
    EXPECT_FALSE(DecodeWebImage(png.data(), 20, out));
}

}  // namespace
}  // namespace kel
