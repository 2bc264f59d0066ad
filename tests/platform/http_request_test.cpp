// HTTP requests against a small HTTP server on 127.0.0.1 run by the test:
// GET or POST by body, the form body, status and content-type outcomes, the
// zero tail, cancellation and the empty URL.
#include "platform/http/http_request.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "platform/tiny_http_server.h"

namespace kel {
namespace {

using test::Reply;
using test::TinyHttpServer;

// Polls as the client tick does.
uint32_t WaitDone(HttpRequest& r) {
    // Waits for at least 20 seconds in steps of 1 ms. When the time is up the state is still
    // kHttpRunning, so the caller's comparison fails instead of the test hanging.
    for (int i = 0; i < 20000 && r.State() == kHttpRunning; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r.State();
}

std::string Body(const HttpRequest& r) {
    // The length comes from responseLength, not from a terminating zero, so zero bytes inside the
    // body or in its tail are kept. Before any data has arrived there is no buffer and the result
    // is empty.
    return r.response ? std::string(reinterpret_cast<const char*>(r.response->bytes), r.responseLength) : "";
}

TEST(HttpRequest, EmptyBodyIsAGetEvenWithAFormHeader) {
    TinyHttpServer server(Reply("200 OK", "text/plain", "hello"));
    SharedRef<HttpRequest> r = HttpRequest::Create();
    // Headers are added before Start, which hands the request over to the running transfer.
    r->AddHeader("Content-Type", "application/x-www-form-urlencoded");
    r->Start(server.Url("/get").c_str(), "");
    ASSERT_EQ(WaitDone(*r), kHttpDone) << r->errorText.CStr();
    // rfind with position 0 can match only at the very start, so this tests for a prefix without
    // searching the rest of the request.
    EXPECT_EQ(server.LastRequest().rfind("GET /get HTTP/1.1\r\n", 0), 0u) << server.LastRequest();
    EXPECT_NE(server.LastRequest().find("Content-Type: application/x-www-form-urlencoded\r\n"),
              std::string::npos);
    EXPECT_EQ(r->responseCode, 200);
    EXPECT_STREQ(r->contentType.CStr(), "text/plain");
    EXPECT_EQ(Body(*r), "hello");
}

TEST(HttpRequest, PostFormSendsUnescapedPairsStartingWithAmpersand) {
    TinyHttpServer server(Reply("200 OK", "application/json", "{}"));
    SharedRef<HttpRequest> r = HttpRequest::Create();
    // The space and the ampersand would be changed by form escaping, so these values show that the
    // pairs go out as given.
    const std::pair<const char*, const char*> fields[] = {{"grant_type", "a b"}, {"code", "x&y"}};
    r->PostForm(server.Url("/token").c_str(), fields, 2);
    ASSERT_EQ(WaitDone(*r), kHttpDone) << r->errorText.CStr();
    const std::string req = server.LastRequest();
    EXPECT_EQ(req.rfind("POST /token HTTP/1.1\r\n", 0), 0u) << req;
    // The blank line that ends the headers takes four characters; what follows them is the body.
    EXPECT_EQ(req.substr(req.find("\r\n\r\n") + 4), "&grant_type=a b&code=x&y");
    // A request that is no longer new is left alone.
    r->PostForm(server.Url("/again").c_str(), fields, 1);
    EXPECT_EQ(r->State(), kHttpDone);
}

TEST(HttpRequest, StatusAndContentTypeDecideTheOutcome) {
    struct Case {
        const char* status;
        const char* type;
        int32_t zeroTail;
        uint32_t state;
        int32_t code;
        std::string body;  // as the caller reads it, tail included
        const char* contentType;
    };
    // With a content type, 3 tail bytes turn "abc" into six readable bytes, zeros included;
    // without one the same setting leaves the length at 3. The 204 row asks for 4 and stays at 0
    // for the same reason. The 401 row fails but keeps its code and body, while its content type
    // stays empty although the server sent one.
    const Case cases[] = {
        {"401 Unauthorized", "text/plain", 0, kHttpFailed, 401, "denied", ""},
        {"204 No Content", nullptr, 4, kHttpDone, 204, "", ""},
        {"200 OK", "application/octet-stream", 3, kHttpDone, 200, std::string("abc\0\0\0", 6),
         "application/octet-stream"},
        {"200 OK", nullptr, 3, kHttpDone, 200, "abc", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.status) + (c.type ? " with a type" : " without a type"));
        // What the server sends is kept apart from the body expected in the table, because the
        // zero tail is added on the receiving side.
        const std::string payload = c.code == 401 ? "denied" : (c.code == 204 ? "" : "abc");
        TinyHttpServer server(Reply(c.status, c.type, payload));
        SharedRef<HttpRequest> r = HttpRequest::Create();
        r->zeroTailBytes = c.zeroTail;
        r->Start(server.Url().c_str(), "");
        EXPECT_EQ(WaitDone(*r), c.state) << r->errorText.CStr();
        EXPECT_EQ(r->responseCode, c.code);
        EXPECT_EQ(Body(*r), c.body);
        EXPECT_STREQ(r->contentType.CStr(), c.contentType);
    }
}

TEST(HttpRequest, LargeBodyArrivesWholeAcrossChunks) {
    std::string big(300000, '\0');
    // A period of 23 does not divide the usual power-of-two chunk sizes, so a lost chunk shifts
    // the letters: 16384 leaves a remainder of 8, and the text would go on eight letters off.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>('a' + i % 23);
    TinyHttpServer server(Reply("200 OK", "application/octet-stream", big));
    SharedRef<HttpRequest> r = HttpRequest::Create();
    r->Start(server.Url().c_str(), "");
    ASSERT_EQ(WaitDone(*r), kHttpDone) << r->errorText.CStr();
    // Compared as a truth value, so that a failure does not print 300,000 characters twice.
    EXPECT_TRUE(Body(*r) == big);
    EXPECT_EQ(r->receivedBytes, big.size());
}

// Many-megabyte bodies, declared or ending where the server closes, arrive
// whole.
TEST(HttpRequest, AMultiMegabyteBodyArrivesWhole) {
    std::string big(6 * 1024 * 1024 + 17, '\0');
    // The first term alone repeats every 256 bytes, so swapped blocks would look alike. The second
    // adds 1 for each 4096 bytes: byte 0 is 0, byte 4096 is 1.
    for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7 + i / 4096);
    // Without a Content-Length the client learns where the body ends only from the closed
    // connection.
    const std::string undeclared =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + big;
    const std::pair<const char*, std::string> cases[] = {
        {"declared", Reply("200 OK", "application/octet-stream", big)},
        {"undeclared", undeclared},
    };
    for (const auto& [what, reply] : cases) {
        SCOPED_TRACE(what);
        TinyHttpServer server(reply);
        SharedRef<HttpRequest> r = HttpRequest::Create();
        // The limit equals the size exactly, so a body that just fits must pass.
        r->maxResponseBytes = big.size();
        r->Start(server.Url().c_str(), "");
        ASSERT_EQ(WaitDone(*r), kHttpDone) << r->errorText.CStr();
        // The length is checked first and stops the test, since a wrong one makes the comparison
        // of several megabytes pointless.
        ASSERT_EQ(r->responseLength, big.size());
        EXPECT_TRUE(Body(*r) == big);
    }
}

// A body fed in 1,500 small chunks is moved a handful of times, not once a
// chunk, and never takes more room than the limit.
TEST(HttpRequest, ChunksAppendIntoRoomThatDoubles) {
    struct Case {
        uint64_t limit;
        // Room may run ahead of the data by one doubling, so 1,500,000 bytes may hold up to
        // 3,000,000. With a limit of 1,500,000 the last step has to stop there.
        uint64_t mostRoom;
    } cases[] = {{0, 2 * 1500 * 1000}, {1500 * 1000, 1500 * 1000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.limit);
        SharedRef<HttpRequest> r = HttpRequest::Create();
        r->maxResponseBytes = c.limit;
        std::string sent;
        const HttpBody* last = nullptr;
        int moves = 0;
        for (int i = 0; i < 1500; ++i) {
            const std::string chunk(1000, static_cast<char>('a' + i % 26));
            // Fed directly, without Start or a server, so the chunk sizes are exact. The return
            // value must equal the size given; libcurl takes any other count from a write callback
            // as an error.
            ASSERT_EQ(r->OnData(chunk.data(), chunk.size()), chunk.size());
            sent += chunk;
            // Adds 1 when the buffer object has changed since the last chunk. The first allocation
            // counts too, because last starts as null.
            moves += r->response.Get() != last;
            last = r->response.Get();
        }
        // Ten moves are the first allocation and nine doublings, which reach 1,500,000 bytes from
        // a first room of about 3,000. A move for each chunk would make 1,500.
        EXPECT_LE(moves, 10);
        EXPECT_LE(r->response->size, c.mostRoom);
        EXPECT_TRUE(Body(*r) == sent);
    }
}

// The limit holds for a length declared in the headers and for a body that
// only ends where the server closes, 300 kB in many chunks.
TEST(HttpRequest, ABodyPastTheLimitFails) {
    const std::string big(300000, 'z');
    const std::string undeclared =
        "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n" + big;
    struct Case {
        const char* what;
        std::string reply;
        // One byte decides: 299,999 fails and 300,000 passes for the same body. A limit of 0 means
        // none.
        uint64_t limit;
        uint32_t state;
    } cases[] = {
        {"declared, over", Reply("200 OK", "application/octet-stream", big), 299999, kHttpFailed},
        {"undeclared, over", undeclared, 299999, kHttpFailed},
        {"undeclared, at the limit", undeclared, 300000, kHttpDone},
        {"declared, no limit", Reply("200 OK", "application/octet-stream", big), 0, kHttpDone},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TinyHttpServer server(c.reply);
        SharedRef<HttpRequest> r = HttpRequest::Create();
        r->maxResponseBytes = c.limit;
        r->Start(server.Url().c_str(), "");
        ASSERT_EQ(WaitDone(*r), c.state) << r->errorText.CStr();
        if (c.state == kHttpDone) {
            EXPECT_EQ(r->responseLength, big.size());
        } else {
            EXPECT_NE(std::string(r->errorText.CStr()).find("passes the limit of 299999 bytes"),
                      std::string::npos)
                << r->errorText.CStr();
            // A failed request may keep what had arrived, but that must not exceed the limit
            // either.
            EXPECT_LE(r->responseLength, c.limit);
        }
    }
}

TEST(HttpRequest, EmptyUrlFailsAtOnce) {
    SharedRef<HttpRequest> r = HttpRequest::Create();
    r->Start("", "");
    EXPECT_EQ(WaitDone(*r), kHttpFailed);
    EXPECT_EQ(r->responseCode, 0);
    // Unlike a refused connection, this failure leaves no text, so the caller has only the state
    // to go by.
    EXPECT_EQ(r->errorText.Length(), 0u);
}

TEST(HttpRequest, ConnectionRefusedFailsWithLibcurlsText) {
    int port;
    {
        // Started and stopped at once to obtain a port on which nothing listens any more.
        TinyHttpServer gone(Reply("200 OK", "text/plain", ""));
        port = std::stoi(gone.Url().substr(17));
    }
    SharedRef<HttpRequest> r = HttpRequest::Create();
    r->Start(("http://127.0.0.1:" + std::to_string(port) + "/").c_str(), "");
    EXPECT_EQ(WaitDone(*r), kHttpFailed);
    EXPECT_NE(r->transferResult, 0);
    EXPECT_GT(r->errorText.Length(), 0u);
}

TEST(HttpRequest, CancelStopsARunningTransferAndTheOwnerMayLetGo) {
    TinyHttpServer server(Reply("200 OK", "text/plain", "late"), 20000);
    SharedRef<HttpRequest> r = HttpRequest::Create();
    r->Start(server.Url().c_str(), "");
    r->Cancel();
    EXPECT_EQ(WaitDone(*r), kHttpFailed);
    EXPECT_EQ(r->transferResult, 42 /* CURLE_ABORTED_BY_CALLBACK */);

    // The running task keeps its own handle: the record outlives its owner.
    SharedRef<HttpRequest> dropped = HttpRequest::Create();
    // A weak handle does not keep the record alive, so it can tell when the last strong one has
    // gone.
    WeakRef<HttpRequest> watch = dropped;
    dropped->Start(server.Url().c_str(), "");
    dropped->Cancel();
    // From here only the task's own handle holds the record. The loop below waits for that to go
    // as well, which shows that a cancelled transfer lets go of it.
    dropped = nullptr;
    for (int i = 0; i < 20000 && !watch.Expired(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(watch.Expired());
}

// The progress callback: new bytes restart the stall watch, a watch that ran
// out sets the abort flag, and a set flag aborts whatever the bytes. The
// watch counts processor time, the clock the callback reads.
TEST(HttpRequest, ProgressAbortsOnTheFlagOrAStallOnly) {
    struct Case {
        const char* what;
        int32_t stallSeconds;
        int64_t lastAgo;  // processor-clock microseconds since the last new byte
        uint64_t received;
        uint8_t abort;
        int result;
        bool restarted;  // the watch restarted from now
    } cases[] = {
        {"no watch, long quiet", 0, 100000000, 0, 0, 0, false},
        {"watch run out", 1, 2000000, 0, 0, 1, false},
        {"watch not run out", 5, 2000000, 0, 0, 0, false},
        {"new bytes restart the watch", 1, 2000000, 10, 0, 0, true},
        {"the flag, no new bytes", 0, 0, 0, 1, 1, false},
        {"the flag, new bytes", 0, 0, 10, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SharedRef<HttpRequest> r = HttpRequest::Create();
        r->stallTimeoutSeconds = c.stallSeconds;
        r->abortFlag.store(c.abort);
        // Read before the callback, so a restarted watch must show this value or a later one,
        // whereas an untouched watch keeps exactly the value set below.
        const int64_t before = static_cast<int64_t>(std::clock());
        // The last progress is dated back instead of waiting, as sleeping hardly advances
        // processor time. POSIX clocks count microseconds: 2,000,000 is two seconds, past a limit
        // of 1 and within a limit of 5.
        r->lastProgressClock = before - c.lastAgo;
        EXPECT_EQ(r->OnProgress(c.received, 300), c.result);
        // In each row the flag ends up equal to the result. It was either set beforehand or is set
        // by the stall, so later calls abort as well.
        EXPECT_EQ(r->abortFlag.load(), c.result) << "a stall sets the flag";
        EXPECT_EQ(r->receivedBytes, c.received);
        EXPECT_EQ(r->expectedBytes, 300u);
        if (c.restarted)
            EXPECT_GE(r->lastProgressClock, before);
        else
            EXPECT_EQ(r->lastProgressClock, before - c.lastAgo);
    }
    // Bytes already counted are no progress: the watch then runs out.
    SharedRef<HttpRequest> r = HttpRequest::Create();
    r->stallTimeoutSeconds = 1;
    EXPECT_EQ(r->OnProgress(50, 0), 0);
    // The call above counted 50 new bytes. The watch is now 1.5 seconds old against a limit of 1,
    // and reporting 50 again adds nothing, so it runs out.
    r->lastProgressClock = static_cast<int64_t>(std::clock()) - 1500000;
    EXPECT_EQ(r->OnProgress(50, 0), 1);
}

TEST(HttpRequest, FormHelpers) {
    String s;
    // The helper returns the string it was given, so calls can be nested and the inner pair comes
    // first. Each pair starts with an ampersand, and a value of "=" goes in as it is.
    AppendFormField(AppendFormField(s, "a", "1"), "b", "=");
    EXPECT_STREQ(s.CStr(), "&a=1&b==");
    String base = String::FromCString("https://example.invalid");
    EXPECT_STREQ(StringConcat(base, "/oauth2/token").CStr(), "https://example.invalid/oauth2/token");
    String auth;
    EXPECT_STREQ(AppendFormat(auth, "%s %s", "Bearer", "t0k").CStr(), "Bearer t0k");
}

}  // namespace
}  // namespace kel
