// The loopback server's login handshake.
#include "gameserver/login_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bn.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <memory>
#include <cstring>
#include <random>

#include "gameserver/login_test_key.h"

namespace kel::gameserver {

namespace {

// Big-endian, and just the low 16 bits are kept, so 0x1234 becomes 12 34. PutU32 relies on that
// order by writing its upper half first.
void PutU16(std::vector<uint8_t>& v, uint32_t x) {
    v.push_back(static_cast<uint8_t>(x >> 8));
    v.push_back(static_cast<uint8_t>(x));
}
void PutU32(std::vector<uint8_t>& v, uint32_t x) {
    PutU16(v, x >> 16);
    PutU16(v, x & 0xFFFF);
}
// The 0 byte marks the end for the reader, so a text that holds a 0 itself would be cut there and
// shift the fields behind it.
void PutText(std::vector<uint8_t>& v, const std::string& s) {
    v.insert(v.end(), s.begin(), s.end());
    v.push_back(0);
}

// A bounded reader over bytes from the client: every read checks the end.
struct Reader {
    const uint8_t* p;
    size_t n;
    size_t at = 0;
    // Sticks once set: each later read then fails without moving `at`. That lets the block parsers
    // read field after field and test this a single time at the end.
    bool bad = false;
    bool Has(size_t k) {
        if (n - at < k || at > n) bad = true;
        return !bad;
    }
    // Big-endian, 0 when too few bytes are left. A count above eight shifts the early bytes out,
    // so such calls, like the one for 26 bytes in ReadSecure, serve to skip fields.
    uint64_t Num(int bytes) {
        if (!Has(static_cast<size_t>(bytes))) return 0;
        uint64_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[at++];
        return v;
    }
    // If the bytes run out before the terminator, the characters gathered so far are returned and
    // `bad` is set by the failed Has.
    std::string Text() {
        std::string s;
        while (Has(1)) {
            const uint8_t c = p[at++];
            if (c == 0) return s;
            s.push_back(static_cast<char>(c));
        }
        return s;
    }
};

// send may take just part of the buffer, hence the loop. MSG_NOSIGNAL turns a write to a closed
// link into an error return instead of a SIGPIPE that would end the process.
bool WriteAll(int fd, const uint8_t* p, size_t n) {
    while (n) {
        ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Waits in slices of 50 ms so that a stop is noticed while the client is silent; there is no other
// time limit. On false the buffer may be partly filled. A count of 0 succeeds at once without
// touching the socket.
bool ReadExact(int fd, uint8_t* p, size_t n, const std::atomic<bool>& stop) {
    while (n) {
        pollfd pf{fd, POLLIN, 0};
        int r = poll(&pf, 1, 50);
        if (stop.load()) return false;
        if (r <= 0) continue;
        ssize_t k = ::recv(fd, p, n, 0);
        if (k <= 0) return false;
        p += k;
        n -= static_cast<size_t>(k);
    }
    return true;
}

// Holds the link open, reading and dropping, until the client closes it.
void Drain(int fd, const std::atomic<bool>& stop) {
    uint8_t sink[256];
    while (!stop.load()) {
        pollfd pf{fd, POLLIN, 0};
        // A timeout is no reason to leave: it only leads back to the check of the stop flag.
        if (poll(&pf, 1, 50) <= 0) continue;
        if (::recv(fd, sink, sizeof sink, 0) <= 0) return;
    }
}

// Sends `byte` without end, as fast as the client takes it, until the link
// breaks or the server stops; a client that stops reading only holds it back.
void Flood(int fd, uint8_t byte, const std::atomic<bool>& stop) {
    const std::vector<uint8_t> block(65536, byte);
    while (!stop.load()) {
        pollfd pf{fd, POLLOUT, 0};
        if (poll(&pf, 1, 50) <= 0) continue;
        if (pf.revents & (POLLERR | POLLHUP)) return;
        // MSG_DONTWAIT keeps a full socket buffer from blocking the thread inside send, where it
        // could not see the stop flag. The "try again" errors below therefore count as normal.
        const ssize_t k = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (k < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) return;
    }
}

// Binds to loopback alone. Port 0 lets the system pick a free port, which is why the real number
// is read back into `bound`; on failure `bound` is left as it was.
int ListenOn(uint16_t port, uint16_t& bound) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    int one = 1;
    // Lets a restarted server take its port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0) {
        ::close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    bound = ntohs(a.sin_port);
    return fd;
}

// m = c^d mod n, as minimal big-endian bytes.
bool RsaOpen(const std::string& nHex, const std::string& dHex, const uint8_t* c, size_t k, std::vector<uint8_t>& m) {
    // Starting from null makes BN_hex2bn allocate the numbers itself. They belong to this function
    // and are freed below on both outcomes.
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    BN_hex2bn(&n, nHex.c_str());
    BN_hex2bn(&d, dHex.c_str());
    BIGNUM* cb = BN_bin2bn(c, static_cast<int>(k), nullptr);
    BIGNUM* mb = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    // All allocations are tested together here; the frees below accept null, so one cleanup path
    // serves every case.
    const bool ok = n && d && cb && mb && ctx && BN_mod_exp(mb, cb, d, n, ctx) == 1;
    if (ok) {
        // Leading zero bytes of the result are dropped. A result of zero gives an empty vector,
        // which ReadSecure then rejects for lack of its marker.
        m.resize(static_cast<size_t>(BN_num_bytes(mb)));
        BN_bn2bin(mb, m.data());
    }
    BN_CTX_free(ctx);
    BN_free(mb);
    BN_free(cb);
    BN_free(d);
    BN_free(n);
    return ok;
}

// The plaintext of a credential block or a key block.
void ReadSecure(const std::vector<uint8_t>& m, bool keyBlock, bool previous, LoginAttempt& a) {
    Reader r{m.data(), m.size()};
    // The marker comes first and is not zero, so the minimal form from RsaOpen keeps the block's
    // full length. The size tests in this file depend on that.
    if (r.Num(1) != 10) {
        a.error = "the RSA block does not open to a login block (no marker 10)";
        return;
    }
    for (uint32_t& s : a.seeds) s = static_cast<uint32_t>(r.Num(4));
    const uint64_t key = r.Num(8);
    // The comparison is only recorded. A key that differs sets no error, and the parsing goes on.
    a.serverKeyMatches = key == a.serverKey;
    // A key block has no flag for the previous seeds, so its length tells. Marker 1, seeds 16,
    // server key 8, authentication 5, skipped fields 26, session 8 and two single bytes make 66;
    // four previous seeds add 16 and give 82.
    if (keyBlock) previous = m.size() == 82;
    a.hasPrevious = previous;
    if (previous)
        for (uint32_t& s : a.previousSeeds) s = static_cast<uint32_t>(r.Num(4));
    a.authMode = static_cast<uint8_t>(r.Num(1));
    a.authValue = static_cast<uint32_t>(r.Num(4));
    if (keyBlock) {
        r.Num(1 + 1 + 4 + 20);
        a.sessionId = r.Num(8);
        a.gameId = static_cast<uint8_t>(r.Num(1));
        a.keyBlockFiller = static_cast<uint8_t>(r.Num(1));
    } else if (!previous) {
        // Reached by a first login alone: a reconnecting client sends its previous seeds instead
        // of a password, and its block ends after the authentication fields.
        a.tokenFlag = static_cast<uint8_t>(r.Num(1));
        a.password = r.Text();
        if (a.tokenFlag == 0) {
            a.linkedKey = r.Num(8);
            a.sessionId = r.Num(8);
        }
    }
    // Too few bytes and bytes left over are both errors, so a field read at the wrong width shows
    // up here. Fields already stored in the attempt stay there, but rsaOk is not set.
    if (r.bad || r.at != m.size()) {
        a.error = "the RSA block's fields do not fill it";
        return;
    }
    a.rsaOk = true;
}

// A 0 byte, then a 0-terminated text.
std::string PrefixedText(Reader& r) {
    // A wrong prefix marks the reader bad, so Text returns an empty string and the caller's
    // closing check fails.
    if (r.Num(1) != 0) r.bad = true;
    return r.Text();
}

// False can come from one of the two fixed bytes, 7 and 1, without the reader being marked bad, so
// callers must test the result and not just r.bad. The fields read up to then remain in `s`.
bool ReadSystemInfo(Reader& r, SystemInfoSeen& s) {
    if (r.Num(1) != 7) return false;
    s.kind = static_cast<uint8_t>(r.Num(1));
    s.flag = static_cast<uint8_t>(r.Num(1));
    s.value3 = static_cast<uint8_t>(r.Num(1));
    r.Num(5 + 2);
    if (r.Num(1) != 1) return false;
    s.value4 = static_cast<uint32_t>(r.Num(3));
    r.Num(2);
    for (int i = 0; i < 4; ++i) s.texts[i] = PrefixedText(r);
    s.month = static_cast<uint8_t>(r.Num(1));
    s.year = static_cast<uint16_t>(r.Num(2));
    s.texts[4] = PrefixedText(r);
    s.texts[5] = PrefixedText(r);
    s.value7 = static_cast<uint8_t>(r.Num(1));
    s.value8 = static_cast<uint8_t>(r.Num(1));
    for (uint32_t& v : s.values9to12) v = static_cast<uint32_t>(r.Num(4));
    s.texts[6] = PrefixedText(r);
    return !r.bad;
}

// The second connection's XTEA part: the client's description, the system
// information and seven bytes of padding, nothing after.
void ReadLobbyLinkClear(std::vector<uint8_t> clear, const uint32_t seeds[4], LoginAttempt& a) {
    // The vector was passed by value, so decrypting in place leaves the caller's bytes alone.
    LoginXteaDecrypt(clear.data(), clear.size(), seeds);
    Reader r{clear.data(), clear.size()};
    a.parameter6 = r.Text();
    a.parameter24 = static_cast<uint16_t>(r.Num(2));
    a.parameters25And9 = r.Num(8);
    a.parameter1 = r.Text();
    a.languageId = static_cast<uint8_t>(r.Num(1));
    a.gameId = static_cast<uint8_t>(r.Num(1));
    // The check comes before the copy because memcpy goes round the reader's own bounds test; `at`
    // then has to be moved by hand.
    if (r.Has(24)) {
        std::memcpy(a.uid, clear.data() + r.at, 24);
        r.at += 24;
    }
    // The text is on the wire only when its flag byte is 1. Reading it regardless would swallow
    // the start of the system information.
    if (r.Num(1) == 1) a.parameter51 = r.Text();
    a.systemInfoOk = ReadSystemInfo(r, a.systemInfo);
    if (!a.systemInfoOk) {
        a.error = "the second connection's system information does not read";
        return;
    }
    // Seven is also the longest tail that decryption leaves untouched, so the fields themselves
    // always lie in whole blocks: 30 bytes of fields and 7 of padding make 37, of which 32 are
    // decrypted.
    if (r.bad || clear.size() - r.at != 7) {
        a.error = "the second connection's block does not end with its seven bytes of padding";
        return;
    }
    for (size_t i = r.at; i < clear.size(); ++i)
        if (clear[i] != 0) a.error = "the padding is not zero";
    // An error noted before this call, such as a wrong value after the build, also keeps this
    // false.
    a.clearOk = a.error.empty();
}

// The XTEA-wrapped part, field by field: the name, the client's description,
// its settings and system information, the counters and flags, and the
// archive values, which end the block.
void ReadClear(std::vector<uint8_t> clear, bool game, bool resume, const uint32_t seeds[4], LoginAttempt& a) {
    LoginXteaDecrypt(clear.data(), clear.size(), seeds);
    Reader r{clear.data(), clear.size()};
    // A resume login follows a key block and leaves out the name. In the other logins, flag 1
    // means a text name and 0 an eight-byte account id; another value fails the block.
    if (!resume) {
        a.nameFlag = static_cast<uint8_t>(r.Num(1));
        if (a.nameFlag == 1)
            a.userName = r.Text();
        else if (a.nameFlag == 0)
            a.accountId = r.Num(8);
        else
            r.bad = true;
    }
    // The two layouts part here and again after the run counter, so `game` has to match what the
    // client sent or all later fields shift.
    if (!game) {
        a.gameId = static_cast<uint8_t>(r.Num(1));
        a.languageId = static_cast<uint8_t>(r.Num(1));
    }
    a.windowState = static_cast<uint8_t>(r.Num(1));
    a.renderWidth = static_cast<uint16_t>(r.Num(2));
    a.renderHeight = static_cast<uint16_t>(r.Num(2));
    a.antialiasingMode = static_cast<uint8_t>(r.Num(1));
    if (r.Has(24)) {
        std::memcpy(a.uid, clear.data() + r.at, 24);
        r.at += 24;
    }
    r.Text();
    // Four bytes on the wire, of which the low 16 bits are kept; the second connection's block
    // sends the same field in two.
    if (game) a.parameter24 = static_cast<uint16_t>(r.Num(4));
    // The length byte must be 58, and the 58 bytes must be there before the iterators below are
    // formed from r.at.
    if (r.Num(1) != 58 || !r.Has(58)) {
        a.error = "the XTEA part does not hold the settings block where it belongs";
        return;
    }
    a.settings.assign(clear.begin() + static_cast<std::ptrdiff_t>(r.at),
                      clear.begin() + static_cast<std::ptrdiff_t>(r.at + 58));
    r.at += 58;
    a.systemInfoOk = ReadSystemInfo(r, a.systemInfo);
    if (!a.systemInfoOk) {
        a.error = "the system information block does not read";
        return;
    }
    a.scriptRunCounter = static_cast<uint32_t>(r.Num(4));
    // The same parameters arrive in different orders for the game and the lobby, so a field moved
    // in one branch must not be moved in the other by analogy.
    if (game) {
        a.parameters25And9 = r.Num(8);
        r.Num(8);
        a.parameter1 = r.Text();
        if (r.Num(1) == 1) a.parameter51 = r.Text();
        if (r.Num(1) != 1) r.bad = true;
        r.Num(1);
        a.modeValue = static_cast<uint8_t>(r.Num(1));
        r.Num(4);
        a.parameter6 = r.Text();
        a.endpointChangeFlag = static_cast<uint8_t>(r.Num(1));
        a.lobbyNodeId = static_cast<uint16_t>(r.Num(2));
    } else {
        a.parameter1 = r.Text();
        a.parameter24 = static_cast<uint16_t>(r.Num(4));
        r.Num(4);
        a.parameter6 = r.Text();
        a.modeValue = static_cast<uint8_t>(r.Num(1));
        a.regionFlag = static_cast<uint8_t>(r.Num(1));
    }
    for (uint32_t& v : a.archiveValues) v = static_cast<uint32_t>(r.Num(4));
    // This layout has no padding. When the length is no multiple of eight, the last bytes were not
    // touched by the decryption and are read as they arrived.
    if (r.bad || r.at != clear.size()) {
        a.error = "the XTEA part's fields do not fill it exactly (its archive values end it)";
        return;
    }
    // Positions whose id is 0 in the table have to carry 0. Position 5 is one of them, so a 9
    // there fails the block with "archive value 5", while position 1 may hold any value.
    for (size_t i = 0; i < 41; ++i)
        if (kArchiveValueIds[i] == 0 && a.archiveValues[i] != 0) {
            a.error = "archive value " + std::to_string(i) + " is not the constant 0";
            return;
        }
    a.clearOk = true;
}

// Reads the second connection's LobbyLinkLogin after its opcode byte.
bool ReadLobbyLinkBlock(int fd, const std::string& nHex, const std::string& dHex, const std::atomic<bool>& stop,
                        LoginAttempt& a, uint32_t seeds[4]) {
    a.opcode = 28;
    uint8_t length[2];
    if (!ReadExact(fd, length, 2, stop)) {
        a.error = "the link closed before the second connection's block";
        return false;
    }
    // The length is big-endian and does not count its own two bytes: 01 2C announces 300 bytes.
    std::vector<uint8_t> body(static_cast<size_t>(length[0] << 8 | length[1]));
    if (!ReadExact(fd, body.data(), body.size(), stop)) {
        a.error = "the second connection's block was cut short";
        return false;
    }
    Reader r{body.data(), body.size()};
    // The build takes two bytes here and four in the login blocks that RunLogin reads.
    a.build = static_cast<uint32_t>(r.Num(2));
    // The parsing goes on after this so that the attempt holds as much as can be read. The error
    // still makes the final return false.
    if (r.Num(2) != 1) a.error = "the second connection's block does not carry 1 after the build";
    const size_t total = r.Num(2);
    r.Num(1);
    // The length on the wire includes the byte just skipped, so 129 means 128 bytes of RSA data;
    // the guard keeps a length of 0 from wrapping round.
    a.rsaLength = total ? total - 1 : 0;
    if (r.bad || a.rsaLength == 0 || !r.Has(a.rsaLength)) {
        a.error = "the second connection's RSA block is empty or cut short";
        return false;
    }
    std::vector<uint8_t> m;
    if (!RsaOpen(nHex, dHex, body.data() + r.at, a.rsaLength, m)) {
        a.error = "the RSA block cannot be opened";
        return false;
    }
    r.at += a.rsaLength;
    // 10, the four seed words, ten filler words and a filler half-word.
    Reader plain{m.data(), m.size()};
    // 1 marker byte, 16 of seeds, 40 of filler words and 2 of the half-word make 59.
    if (plain.Num(1) != 10 || m.size() != 59) {
        a.error = "the second connection's RSA block is not 10, seeds and filler";
        return false;
    }
    for (uint32_t& w : a.seeds) w = static_cast<uint32_t>(plain.Num(4));
    a.rsaOk = true;
    // The caller gets its own copy because PlayScript needs the seeds later for the XTEA steps and
    // the server's stream.
    std::memcpy(seeds, a.seeds, sizeof a.seeds);
    ReadLobbyLinkClear(std::vector<uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(r.at), body.end()), seeds, a);
    return a.error.empty();
}

}  // namespace

// The builder calls append in order and return the script itself, so they chain. PlayScript
// carries the steps out in exactly that order.
LoginScript& LoginScript::Send(std::vector<uint8_t> b) {
    steps.push_back({LoginScriptStep::kSend, std::move(b), 0});
    return *this;
}
LoginScript& LoginScript::SendCiphered(std::vector<uint8_t> b) {
    steps.push_back({LoginScriptStep::kSendCiphered, std::move(b), 0});
    return *this;
}
LoginScript& LoginScript::SendXtea(std::vector<uint8_t> b) {
    steps.push_back({LoginScriptStep::kSendXtea, std::move(b), 0});
    return *this;
}
LoginScript& LoginScript::ExpectResume() {
    steps.push_back({LoginScriptStep::kExpectResume, {}, 0});
    return *this;
}
LoginScript& LoginScript::Expect(std::vector<uint8_t> b) {
    steps.push_back({LoginScriptStep::kExpect, std::move(b), 0});
    return *this;
}
LoginScript& LoginScript::Pause(int ms) {
    steps.push_back({LoginScriptStep::kPause, {}, ms});
    return *this;
}
LoginScript& LoginScript::Stall() {
    steps.push_back({LoginScriptStep::kStall, {}, 0});
    return *this;
}
LoginScript& LoginScript::Close() {
    steps.push_back({LoginScriptStep::kClose, {}, 0});
    return *this;
}

// The code and whatever follows it leave in one send. The stall then keeps the link open until the
// client closes it, and as handOver is not set here the login does not reach a session.
LoginScript LoginScript::Code(uint8_t code, std::vector<uint8_t> after) {
    LoginScript s;
    std::vector<uint8_t> bytes{code};
    bytes.insert(bytes.end(), after.begin(), after.end());
    s.Send(std::move(bytes)).Stall();
    return s;
}

// One byte is the whole answer, with no length or reply behind it, and the link then passes to the
// session.
LoginScript LoginScript::LobbyLinkSuccess() {
    LoginScript s;
    s.Send({2});
    s.handOver = true;
    return s;
}

// The reply's length travels in a single byte, so it must not exceed 255 bytes. LobbyFinalReply
// gives 63 bytes plus the host's length, which leaves room for a host of 192 characters.
LoginScript LoginScript::LobbySuccess(const std::vector<uint8_t>& finalReply) {
    LoginScript s;
    std::vector<uint8_t> bytes{2, static_cast<uint8_t>(finalReply.size())};
    bytes.insert(bytes.end(), finalReply.begin(), finalReply.end());
    s.Send(std::move(bytes));
    s.handOver = true;
    return s;
}

// The order is fixed: code 2, the variable chunks, a wait for the client, then the final reply.
// The last chunk should be the one built with `last` set, since nothing else marks the end of the
// chunks.
LoginScript LoginScript::GameSuccess(const std::vector<std::vector<uint8_t>>& chunks,
                                     const std::vector<uint8_t>& finalReply) {
    LoginScript s;
    s.Send({2});
    for (const std::vector<uint8_t>& chunk : chunks) {
        std::vector<uint8_t> bytes;
        // Chunks have a two-byte length, unlike the final reply with its single byte. An empty
        // last chunk is sent as 00 01 01: length 1, then the flag.
        PutU16(bytes, static_cast<uint32_t>(chunk.size()));
        bytes.insert(bytes.end(), chunk.begin(), chunk.end());
        s.Send(std::move(bytes));
    }
    // The final reply is held back until the client has sent the byte 26; another byte ends the
    // login with an error.
    s.Expect({26});
    std::vector<uint8_t> tail{2, static_cast<uint8_t>(finalReply.size())};
    tail.insert(tail.end(), finalReply.begin(), finalReply.end());
    s.Send(std::move(tail));
    s.handOver = true;
    return s;
}

// The fields have no tags or lengths, so the client finds each by its position: adding, dropping
// or widening one moves all that follow, including the world's address at the end.
std::vector<uint8_t> LobbyFinalReply(uint16_t worldNode, const std::string& host, uint16_t port,
                                     uint16_t alternatePort) {
    std::vector<uint8_t> v;
    v.push_back(0);  // no trust value
    v.push_back(2);  // rights
    v.push_back(0);
    v.push_back(0);
    v.insert(v.end(), {0, 0, 5});  // value24
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    for (int i = 0; i < 8; ++i) v.push_back(0);  // server time
    v.push_back(0);
    PutU32(v, 0);
    v.push_back(1);  // flag40
    PutU32(v, 0);
    PutU32(v, 0);
    PutU16(v, 0);
    PutU16(v, 0);
    PutU16(v, 0);
    PutU32(v, 0);
    v.push_back(0);
    PutU16(v, 0);
    PutU16(v, 0);
    v.push_back(0);
    v.push_back(0);
    PutText(v, "");
    v.push_back(0);
    PutU32(v, 0);
    PutU16(v, worldNode);
    v.push_back(0);
    PutText(v, host);
    PutU16(v, port);
    PutU16(v, alternatePort);
    return v;
}

// Differs from the lobby's reply in layout and not just in values. It takes 21 bytes plus the
// name, so 27 for "Player", and GameSuccess needs it to stay within 255.
std::vector<uint8_t> GameFinalReply(const std::string& displayName, uint16_t playerIndex) {
    std::vector<uint8_t> v;
    v.push_back(0);  // no trust value
    v.push_back(1);  // rights
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    v.push_back(0);
    v.push_back(1);  // world flag
    PutU16(v, playerIndex);
    v.push_back(0);
    v.insert(v.end(), {0xFF, 0xFF, 0xFE});  // value24 = -2
    v.push_back(0);
    PutText(v, displayName);
    PutU16(v, 1);
    PutU32(v, 0);
    return v;
}

// There is no entry count: after the flag byte each entry takes six bytes, so the chunk's length
// tells how many there are. Two entries make 13 bytes.
std::vector<uint8_t> IntVarChunk(bool last, const std::vector<std::pair<uint16_t, int32_t>>& entries) {
    std::vector<uint8_t> v{static_cast<uint8_t>(last ? 1 : 0)};
    for (const auto& [id, value] : entries) {
        PutU16(v, id);
        PutU32(v, static_cast<uint32_t>(value));
    }
    return v;
}

// Listed in the order the values have on the wire. A 0 marks a position that ReadClear requires to
// be zero, so an entry inserted or removed here shifts that check for all positions after it.
const int kArchiveValueIds[41] = {0,  1,  2,  3,  5,  0,  8,  0,  12, 13, 14, 16, 17, 18,
                                  19, 20, 21, 22, 23, 0,  0,  26, 27, 28, 29, 0,  0,  0,
                                  0,  0,  40, 0,  42, 47, 48, 49, 52, 0,  54, 55, 56};

// Padded to whole eight-byte blocks because LoginXteaEncrypt would leave a shorter tail readable.
// An address of 20 characters gives 22 bytes with the leading 0 and the terminator, padded to 24.
std::vector<uint8_t> SignInPageBlock(const std::string& address) {
    std::vector<uint8_t> v{0};
    PutText(v, address);
    while (v.size() % 8 != 0) v.push_back(0);
    return v;
}

// Sixteen bytes, which is two full XTEA blocks without padding. The id is cast to unsigned before
// the shift, so a negative one keeps its bit pattern: -1 becomes eight FF bytes.
std::vector<uint8_t> LinkedAccountBlock(int64_t accountId, uint64_t accountKey) {
    std::vector<uint8_t> v;
    PutU32(v, static_cast<uint32_t>(static_cast<uint64_t>(accountId) >> 32));
    PutU32(v, static_cast<uint32_t>(accountId));
    PutU32(v, static_cast<uint32_t>(accountKey >> 32));
    PutU32(v, static_cast<uint32_t>(accountKey));
    return v;
}

LoginServer::LoginServer() : LoginServer(kLoginTestModulus, kLoginTestPrivateExponent) {}

LoginServer::LoginServer(const char* modulusHex, const char* privateExponentHex)
    : modulusHex_(modulusHex), privateHex_(privateExponentHex) {}

LoginServer::~LoginServer() { Stop(); }

// Both sockets are bound, and both port numbers known, before the thread starts, since it reads
// them. If one port fails the other socket stays open until Stop closes it.
bool LoginServer::Listen(uint16_t port, uint16_t alternatePort) {
    listen_[0] = ListenOn(port, port_);
    listen_[1] = ListenOn(alternatePort, alternatePort_);
    if (listen_[0] < 0 || listen_[1] < 0) return false;
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

// The accept thread is joined first, so no worker can be added after the list is taken. The
// sockets are closed last, when no thread polls them any more.
void LoginServer::Stop() {
    stop_ = true;
    if (acceptThread_.joinable()) acceptThread_.join();
    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The workers are taken out under the lock but joined outside it: a worker that is ending
        // needs the same mutex to record its attempt, and joining with it held would deadlock.
        workers.swap(workers_);
    }
    for (std::thread& t : workers) t.join();
    for (int& fd : listen_) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
}

void LoginServer::SetScripts(std::vector<LoginScript> scripts) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripts_ = std::move(scripts);
}

// A chooser takes precedence and is called without the lock, on the link's own thread, so it may
// run for several links at once. Otherwise links take the scripts in turn and the last one
// repeats: with two scripts, the sixth link gets the second.
LoginScript LoginServer::ScriptFor(int index, uint16_t port) {
    if (chooser) return chooser(index, port);
    std::lock_guard<std::mutex> lock(mutex_);
    if (scripts_.empty()) return LoginScript::Code(3);
    return scripts_[std::min(static_cast<size_t>(index), scripts_.size() - 1)];
}

std::vector<LoginAttempt> LoginServer::Attempts() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The copy is made under the lock, so the caller can read it while links are still adding
    // attempts.
    return attempts_;
}

// Looks every 5 ms until the time is up. With an `ms` of 0 it returns false without looking, even
// if the count has been reached.
bool LoginServer::WaitForAttempts(size_t count, int ms) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (attempts_.size() >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void LoginServer::AcceptLoop() {
    while (!stop_.load()) {
        pollfd p[2] = {{listen_[0], POLLIN, 0}, {listen_[1], POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) continue;
        for (int i = 0; i < 2; ++i) {
            if (!(p[i].revents & POLLIN)) continue;
            int fd = accept4(listen_[i], nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            int one = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            // Counts accepted links over both ports together, so the second connection gets the
            // next script whichever port it uses.
            const int index = links_++;
            const uint16_t port = i == 0 ? port_ : alternatePort_;
            // Guards the list against Stop. A new worker may have to wait for this lock in
            // ScriptFor or in its record call, which is harmless as it is released right away.
            std::lock_guard<std::mutex> lock(mutex_);
            workers_.emplace_back([this, fd, port, index] { Serve(fd, port, index); });
        }
    }
}

namespace {

// After the block: the script chosen for what the block asked, then the
// hand-over with the server's direction ciphered from each seed + 50.
LoginEnd PlayScript(int fd, const LoginChooser& choose, LoginScript script, const uint32_t seeds[4],
                    const std::atomic<bool>& stop_, LoginAttempt& a, const std::function<void()>& record,
                    std::unique_ptr<LoginIsaac>& serverOut) {
    // Reports the attempt and ends the login, but does not close the socket: that is left to
    // whoever called RunLogin.
    auto finish = [&] {
        record();
        return LoginEnd::kClosed;
    };
    {
        // The block is read: the script may depend on what it asked for.
        LoginScript chosen = choose(a);
        // The second choice replaces the whole script, steps and password included; just this
        // hello setting is carried over from the first.
        chosen.stallHello = script.stallHello;
        script = std::move(chosen);
    }
    // The second connection's block carries no password.
    if (!script.password.empty() && a.opcode != 28 && a.tokenFlag == 0 && !a.hasPrevious &&
        a.password != script.password) {
        // Wrong details are refused with code 3.
        script = LoginScript::Code(3);
    }
    uint32_t outSeed[4];
    for (int i = 0; i < 4; ++i) outSeed[i] = seeds[i] + 50;
    // Made before the steps run because ciphered ones draw from it. The caller receives it at the
    // position they left it, so a session that continues with it stays in step with the client.
    serverOut = std::make_unique<LoginIsaac>(outSeed);
    LoginIsaac& out = *serverOut;
    for (const LoginScriptStep& s : script.steps) {
        switch (s.kind) {
            case LoginScriptStep::kSend:
                if (!WriteAll(fd, s.bytes.data(), s.bytes.size())) return finish();
                break;
            case LoginScriptStep::kSendCiphered: {
                std::vector<uint8_t> coded = s.bytes;
                // Each byte uses up one whole word of the stream, of which the low eight bits
                // count: 250 with a word ending in 0x0A gives 4. The step's own bytes are copied
                // first, since the script is const here.
                for (uint8_t& b : coded) b = static_cast<uint8_t>(b + out.Next());
                if (!WriteAll(fd, coded.data(), coded.size())) return finish();
                break;
            }
            case LoginScriptStep::kSendXtea: {
                std::vector<uint8_t> coded = s.bytes;
                // Uses the client's seeds as they came, not the ones raised by 50, and covers
                // whole blocks only.
                LoginXteaEncrypt(coded.data(), coded.size(), seeds);
                if (!WriteAll(fd, coded.data(), coded.size())) return finish();
                break;
            }
            case LoginScriptStep::kExpectResume: {
                // The short block: no key of its own, so it reads only with
                // the seeds the key block carried.
                uint8_t head[3];
                // One opcode byte, then a two-byte length that does not count these three.
                if (!ReadExact(fd, head, 3, stop_)) {
                    a.error = "the link closed before the resume login";
                    return finish();
                }
                if (head[0] != 30) {
                    a.error = "the browser sign-in went on with opcode " + std::to_string(head[0]) + ", not 30";
                    return finish();
                }
                std::vector<uint8_t> body(static_cast<size_t>(head[1] << 8 | head[2]));
                if (!ReadExact(fd, body.data(), body.size(), stop_)) {
                    a.error = "the resume login was cut short";
                    return finish();
                }
                // The key block carried no XTEA part, so this is where the client's description is
                // read. The script says which of the two layouts to expect, as the opcode is 30
                // for both.
                ReadClear(body, script.keyBlockOfGame, true, seeds, a);
                if (!a.clearOk) return finish();
                a.resumeOk = true;
                break;
            }
            case LoginScriptStep::kExpect: {
                std::vector<uint8_t> got(s.bytes.size());
                if (!ReadExact(fd, got.data(), got.size(), stop_)) {
                    a.error = "the link closed while the server waited for the client";
                    return finish();
                }
                // Stored before the comparison, so that the attempt shows what the client sent
                // even when it is wrong.
                a.received.insert(a.received.end(), got.begin(), got.end());
                if (got != s.bytes) {
                    a.error = "the client sent other bytes than the login expects";
                    return finish();
                }
                break;
            }
            case LoginScriptStep::kPause:
                std::this_thread::sleep_for(std::chrono::milliseconds(s.milliseconds));
                break;
            case LoginScriptStep::kStall:
                // Recorded before the wait, which can last until the client closes the link;
                // otherwise WaitForAttempts would not see the attempt in the meantime.
                record();
                Drain(fd, stop_);
                return finish();
            case LoginScriptStep::kClose:
                return finish();
        }
    }
    // The script is done: what the server saw can be read now.
    record();
    if (script.handOver) return LoginEnd::kHandOver;
    Drain(fd, stop_);
    return finish();
}

}  // namespace

LoginEnd RunLogin(int fd, const LoginChooser& choose, const std::string& modulusHex_,
                  const std::string& privateHex_, const std::atomic<bool>& stop_, LoginAttempt& a,
                  const std::function<void()>& record, std::unique_ptr<LoginIsaac>& serverOut) {
    // The first choice, made before a byte is read: it supplies the hello settings and the layout
    // of a key block. PlayScript chooses again once the block is known.
    LoginScript script = choose(a);
    auto finish = [&] {
        record();
        return LoginEnd::kClosed;
    };
    uint8_t op = 0;
    if (!ReadExact(fd, &op, 1, stop_)) {
        a.error = "the link closed before its first byte";
        return finish();
    }
    if (op == 28) {
        // The second connection: one block, no hello.
        uint32_t seeds[4] = {};
        if (!ReadLobbyLinkBlock(fd, modulusHex_, privateHex_, stop_, a, seeds)) return finish();
        return PlayScript(fd, choose, script, seeds, stop_, a, record, serverOut);
    }
    // A link opens with either 28 or 14; anything else ends here without an answer.
    if (op != 14) {
        a.error = "the link did not open with the login hello";
        return finish();
    }
    a.hello = true;
    if (script.stallHello) {
        Drain(fd, stop_);
        return finish();
    }
    if (script.floodHello) {
        Flood(fd, 0, stop_);
        return finish();
    }
    std::random_device device;
    a.serverKey = static_cast<uint64_t>(device()) << 32 | device();
    // Nine bytes: the status, then the key in big-endian order. The client returns the key inside
    // its RSA block, where ReadSecure compares it.
    std::vector<uint8_t> hello{script.helloStatus};
    for (int i = 7; i >= 0; --i) hello.push_back(static_cast<uint8_t>(a.serverKey >> (8 * i)));
    WriteAll(fd, hello.data(), hello.size());
    // A status other than 0 is the whole answer, so no login block is awaited.
    if (script.helloStatus != 0) return finish();

    uint32_t seeds[4] = {};
    bool haveSeeds = false;
    for (;;) {
        uint8_t head[3];
        if (!ReadExact(fd, head, 3, stop_)) {
            if (a.error.empty()) a.error = "the link closed before a login block";
            return finish();
        }
        a.opcode = head[0];
        std::vector<uint8_t> body(static_cast<size_t>(head[1] << 8 | head[2]));
        if (!ReadExact(fd, body.data(), body.size(), stop_)) {
            a.error = "the login block was cut short";
            return finish();
        }
        Reader r{body.data(), body.size()};
        if (a.opcode == 30) {
            if (!haveSeeds) {
                a.error = "a resume login without a key block first";
                return finish();
            }
            std::memcpy(a.seeds, seeds, sizeof seeds);
            ReadClear(body, script.keyBlockOfGame, true, seeds, a);
            break;
        }
        if (a.opcode != 16 && a.opcode != 19 && a.opcode != 29) {
            a.error = "unknown login opcode " + std::to_string(a.opcode);
            return finish();
        }
        a.build = static_cast<uint32_t>(r.Num(4));
        r.Num(4);
        // The flag byte is present for a game login and for the key block of one. In a lobby login
        // the RSA length comes at once, so reading a flag there would shift it.
        if (a.opcode == 16 || (a.opcode == 29 && script.keyBlockOfGame))
            a.reconnectFlag = static_cast<uint8_t>(r.Num(1));
        const size_t total = r.Num(2);
        r.Num(1);
        a.rsaLength = total ? total - 1 : 0;
        if (r.bad || !r.Has(a.rsaLength)) {
            a.error = "the RSA block is cut short";
            return finish();
        }
        if (a.rsaLength == 0) {
            a.error = "an empty RSA block";
            return finish();
        }
        std::vector<uint8_t> m;
        if (!RsaOpen(modulusHex_, privateHex_, body.data() + r.at, a.rsaLength, m)) {
            a.error = "the RSA block cannot be opened";
            return finish();
        }
        r.at += a.rsaLength;
        // Opcode 29 selects the key block's fields, and a game login with the flag at 1 those of a
        // reconnection. The seeds and rsaOk come back in the attempt.
        ReadSecure(m, a.opcode == 29, a.opcode == 16 && a.reconnectFlag == 1, a);
        if (!a.rsaOk) return finish();
        std::memcpy(seeds, a.seeds, sizeof seeds);
        haveSeeds = true;
        if (a.opcode == 29) {
            // The browser sign-in: the scripts send what follows (page, identity).
            break;
        }
        // What follows the RSA data is the XTEA part, keyed with the seeds just opened, so the RSA
        // data has to be read first. The result is left in clearOk and the error text.
        ReadClear(std::vector<uint8_t>(body.begin() + static_cast<std::ptrdiff_t>(r.at), body.end()),
                  a.opcode == 16, false, seeds, a);
        break;
    }
    return PlayScript(fd, choose, script, seeds, stop_, a, record, serverOut);
}

void LoginServer::Serve(int fd, uint16_t port, int index) {
    LoginAttempt a;
    a.port = port;
    bool recorded = false;
    auto record = [&] {
        // PlayScript records before a wait and again when it finishes. The first call counts, so
        // each link adds one attempt, and changes made to it afterwards are not stored.
        if (recorded) return;
        recorded = true;
        std::lock_guard<std::mutex> lock(mutex_);
        attempts_.push_back(a);
    };
    const LoginScript script = ScriptFor(index, port);
    std::unique_ptr<LoginIsaac> out;
    // Returns the same script for both of RunLogin's choices, since this server picks by link
    // index and port and not by what the block holds.
    const LoginEnd end = RunLogin(fd, [&](const LoginAttempt&) { return script; }, modulusHex_, privateHex_, stop_, a,
                                  record, out);
    // From here the socket belongs to the callback, which is why it is not closed below. The
    // cipher stream is lent only for the length of the call, and as that runs on a worker thread,
    // Stop waits for it to return.
    if (end == LoginEnd::kHandOver && onLoggedIn) {
        onLoggedIn(fd, a, *out);
        return;
    }
    if (end == LoginEnd::kHandOver) Drain(fd, stop_);
    ::close(fd);
}

}  // namespace kel::gameserver
