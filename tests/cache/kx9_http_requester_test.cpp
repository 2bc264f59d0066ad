// The HTTP form of the update protocol against a small HTTP server on
// 127.0.0.1: the URL, the trailer, the content-type rule, the limit of 20
// outstanding requests and the replacement of a pending one.
#include "cache/worker/kx9_http_requester.h"

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <memory>

#include "kx9/data_builder.h"
#include "kx9/index_writer.h"
#include "kx9/update_server.h"
#include "platform/tiny_http_server.h"

namespace kel {
namespace {

using test::Reply;
using test::TinyHttpServer;

// One finished request. bytes is the response as delivered, and body is the buffer the caller
// handed over with the request and gets back on success.
struct Outcome {
    uint32_t archive = 0, group = 0;
    bool ok = false;
    std::string bytes;
    std::string body;
};

// Both callbacks add to the same list, so its size counts finished requests whether they worked or
// not. They hold a pointer to this object, which must therefore stay in place while a request can
// still report.
struct Recorder {
    std::vector<Outcome> seen;
    Kx9ResponseCallback Data() {
        return [this](uint32_t a, uint32_t g, const SharedRef<ByteBuffer>& r, ByteBuffer& body, bool) {
            seen.push_back({a, g, true, std::string(reinterpret_cast<const char*>(r->Data()), r->Length()),
                            std::string(reinterpret_cast<const char*>(body.Data()), body.Length())});
        };
    }
    Kx9FailureCallback Failure() {
        return [this](uint32_t a, uint32_t g, bool) { seen.push_back({a, g, false, "", ""}); };
    }
};

// Polls as the worker does until `n` outcomes are in.
void StepUntil(Kx9HttpRequester& r, const Recorder& rec, size_t n) {
    // Gives up after 20,000 steps without reporting a failure, so callers check the number of
    // outcomes themselves.
    for (int i = 0; i < 20000 && rec.seen.size() < n; ++i) {
        r.Step();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

ByteBuffer Body(const char* text) {
    // The length leaves out the terminating zero, so "mine" makes four bytes.
    ByteBuffer b(std::strlen(text));
    std::memcpy(b.Data(), text, b.Length());
    return b;
}

TEST(Kx9HttpRequester, FetchesTheGroupUrlAndAddsTheTrailer) {
    TinyHttpServer server(Reply("200 OK", "application/octet-stream", "container"));
    Kx9HttpRequester r(server.Url("").c_str());
    Recorder rec;
    ASSERT_TRUE(r.Request(40, 7, -5, 3, 2, true, rec.Data(), rec.Failure(), Body("mine"), 1));
    StepUntil(r, rec, 1);
    ASSERT_EQ(rec.seen.size(), 1u);
    // rfind with position 0 matches only at the start, which makes this a prefix test. The first
    // four arguments become a, g, c and v, and a negative c keeps its sign.
    EXPECT_EQ(server.LastRequest().rfind("GET /ms?m=0&a=40&g=7&c=-5&v=3 HTTP/1.1\r\n", 0), 0u)
        << server.LastRequest();
    EXPECT_TRUE(rec.seen[0].ok);
    // The trailer is two zero bytes, so 9 + 2 = 11. The length has to be given, as the string
    // would otherwise end at the first zero.
    EXPECT_EQ(rec.seen[0].bytes, std::string("container\0\0", 11));
    EXPECT_EQ(rec.seen[0].body, "mine");
    // A finished request keeps its place until the next Step, which clears it away.
    r.Step();
    EXPECT_EQ(r.Outstanding(), 0u);
}

TEST(Kx9HttpRequester, OnlyAnOctetStreamCounts) {
    struct Case {
        std::string reply;
        bool ok;
    };
    // Each failing case breaks one condition: the wrong type, the wrong status with the right
    // type, and no type at all.
    const Case cases[] = {
        {Reply("200 OK", "application/octet-stream", "x"), true},
        {Reply("200 OK", "text/html", "<html>"), false},
        {Reply("404 Not Found", "application/octet-stream", ""), false},
        {Reply("200 OK", nullptr, "x"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply.substr(0, 40));
        TinyHttpServer server(c.reply);
        Kx9HttpRequester r(server.Url("").c_str());
        Recorder rec;
        ASSERT_TRUE(r.Request(255, 255, 0, 0, 0, true, rec.Data(), rec.Failure(), ByteBuffer(), 2));
        StepUntil(r, rec, 1);
        ASSERT_EQ(rec.seen.size(), 1u);
        EXPECT_EQ(rec.seen[0].ok, c.ok);
        EXPECT_EQ(rec.seen[0].archive, 255u);
    }
}

TEST(Kx9HttpRequester, TwentyOutstandingThenRoomAgain) {
    TinyHttpServer server(Reply("200 OK", "application/octet-stream", "x"));
    Kx9HttpRequester r(server.Url("").c_str());
    Recorder rec;
    // Step is not called while the places fill, so none of the twenty can finish early and make
    // room.
    for (uint32_t g = 0; g < 20; ++g)
        ASSERT_TRUE(r.Request(1, g, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2));
    EXPECT_FALSE(r.Request(1, 20, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2));
    StepUntil(r, rec, 20);
    EXPECT_EQ(rec.seen.size(), 20u);
    r.Step();
    EXPECT_TRUE(r.Request(1, 20, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2));
}

TEST(Kx9HttpRequester, APendingRequestIsReplacedAStartedOneIsNot) {
    TinyHttpServer server(Reply("200 OK", "application/octet-stream", "x"));
    Kx9HttpRequester r(server.Url("").c_str());
    Recorder rec;
    // Neither request has been started, so the second takes the first one's place, and the
    // replaced one reports nothing, not even a failure.
    r.Request(3, 9, 0, 0, 2, false, rec.Data(), rec.Failure(), Body("old"), 2);
    r.Request(3, 9, 0, 0, 2, false, rec.Data(), rec.Failure(), Body("new"), 2);
    EXPECT_EQ(r.Outstanding(), 1u);
    StepUntil(r, rec, 1);
    ASSERT_EQ(rec.seen.size(), 1u);
    EXPECT_EQ(rec.seen[0].body, "new");

    r.Request(3, 9, 0, 0, 2, false, rec.Data(), rec.Failure(), Body("a"), 2);
    r.Step();  // started
    r.Request(3, 9, 0, 0, 2, false, rec.Data(), rec.Failure(), Body("b"), 2);
    // One outcome from before plus these two makes three; a started request runs to its end beside
    // the new one.
    StepUntil(r, rec, 3);
    EXPECT_EQ(rec.seen.size(), 3u) << "both run";
}

TEST(Kx9HttpRequester, DestroyingTheRequesterCallsNothing) {
    TinyHttpServer server(Reply("200 OK", "application/octet-stream", "x"), 20000);
    // Declared outside the block so that it outlives the requester, and a callback made during
    // destruction would be recorded.
    Recorder rec;
    {
        Kx9HttpRequester r(server.Url("").c_str());
        r.Request(1, 1, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2);
        r.Request(1, 2, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2);
        r.Step();
        // Added after the Step, so the requester is destroyed with a request that was never
        // started as well as earlier ones.
        r.Request(1, 3, 0, 0, 2, false, rec.Data(), rec.Failure(), ByteBuffer(), 2);
    }
    EXPECT_TRUE(rec.seen.empty());
}

// Bodies are capped at the container bound; here a lower cap meets the update
// server's 250 kB group, with and without a Content-Length.
TEST(Kx9HttpRequester, ABodyPastTheCapFailsTheRequest) {
    kx9peer::SourceArchive archive{8, {}};
    kx9peer::SourceGroup group;
    group.id = 1;
    group.files[0] = kx9peer::Bytes(250000);
    // Pseudo-random bytes do not compress, so the served container is larger than the 250,000
    // bytes of the file.
    uint32_t x = 7;
    for (uint8_t& b : group.files[0]) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 23);
    }
    archive.groups.push_back(group);
    std::unique_ptr<EVP_PKEY, void (*)(EVP_PKEY*)> key(kx9peer::GenerateRsaKey(1024), EVP_PKEY_free);
    const kx9peer::ServedData data = kx9peer::BuildData({archive}, {}, key.get());
    const size_t served = data.at({8, 1}).size();
    ASSERT_GT(served, 250000u);
    EXPECT_EQ(Kx9HttpRequester(nullptr).maxBodyBytes, (256u << 20) + 9u);
    for (const bool declared : {true, false}) {
        SCOPED_TRACE(declared ? "Content-Length" : "ends at close");
        kx9peer::Kx9UpdateServer server(data);
        kx9peer::Kx9ServerFaults faults;
        faults.httpNoLength = !declared;
        server.SetFaults(faults);
        server.Start();
        const std::string base = "http://127.0.0.1:" + std::to_string(server.HttpPort());
        // One byte below the served size fails and the exact size passes, so the cap is inclusive.
        for (const uint64_t cap : {uint64_t{served - 1}, uint64_t{served}}) {
            Kx9HttpRequester r(base.c_str());
            r.maxBodyBytes = cap;
            Recorder rec;
            ASSERT_TRUE(r.Request(8, 1, 0, 0, 2, true, rec.Data(), rec.Failure(), ByteBuffer(), 1));
            StepUntil(r, rec, 1);
            ASSERT_EQ(rec.seen.size(), 1u);
            EXPECT_EQ(rec.seen[0].ok, cap == served) << "cap " << cap;
            if (rec.seen[0].ok) {
                // The two trailer bytes are added after the body and do not count against the cap.
                EXPECT_EQ(rec.seen[0].bytes.size(), served + 2);
            }
        }
        server.Stop();
    }
}

}  // namespace
}  // namespace kel
