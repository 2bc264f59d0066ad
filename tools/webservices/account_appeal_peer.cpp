/*
 * Plays the service end of a two-step exchange. A request with data1=req gets two challenge words;
 * the following one carries a base64 payload whose RSA blocks yield an XTEA key, and that key both
 * opens the encrypted name and seals the page sent back. Respond drives both steps and tells them
 * apart by the query alone. Decoded payloads and the faults found gather under one mutex, so a
 * test can read them from its own thread while requests are being answered.
 */
#include "webservices/account_appeal_peer.h"

#include <openssl/bn.h>

#include <cstring>

namespace webservices {

namespace {

// Big-endian, whatever the host's byte order; b needs four readable bytes but no alignment.
uint32_t WordAt(const uint8_t* b) {
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}

void PutWord(uint8_t* b, uint32_t v) {
    b[0] = uint8_t(v >> 24);
    b[1] = uint8_t(v >> 16);
    b[2] = uint8_t(v >> 8);
    b[3] = uint8_t(v);
}

// Gives -1 for a non-digit, which FormDecode relies on to tell a real escape from a stray percent
// sign.
int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// c ^ d mod n of one block's number.
bool RsaOpen(const uint8_t* c, size_t k, std::string& message) {
    BIGNUM* n = nullptr;
    BIGNUM* d = nullptr;
    // BN_dec2bn allocates the number itself when handed a null pointer, so n and d are freed below
    // with the rest.
    BN_dec2bn(&n, kAppealModulus);
    BN_dec2bn(&d, kAppealPrivateExponent);
    BIGNUM* cb = BN_bin2bn(c, static_cast<int>(k), nullptr);
    BIGNUM* mb = BN_new();
    BN_CTX* ctx = BN_CTX_new();
    const bool ok = BN_mod_exp(mb, cb, d, n, ctx) == 1;
    // A BIGNUM keeps no leading zeros, so the message starts at its first nonzero byte and may be
    // shorter than k. The layout checks in DecodeAppealPayload count from that byte.
    message.assign(static_cast<size_t>(BN_num_bytes(mb)), '\0');
    BN_bn2bin(mb, reinterpret_cast<unsigned char*>(message.data()));
    BN_CTX_free(ctx);
    BN_free(mb);
    BN_free(cb);
    BN_free(d);
    BN_free(n);
    return ok;
}

// One length-prefixed RSA block at `at`: [len8] [N16] [0] [k bytes], N = k + 1.
bool TakeBlock(const std::string& bytes, size_t& at, std::string& message, std::string& error) {
    if (at >= bytes.size()) return (error = "no block length"), false;
    const size_t length = static_cast<uint8_t>(bytes[at++]);
    // At least three bytes must follow the length, since b[0] to b[2] are read next.
    if (length < 3 || at + length > bytes.size()) return (error = "block past the payload"), false;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(bytes.data()) + at;
    const size_t n = size_t(b[0]) << 8 | b[1];
    // The two lengths must agree: a 64-byte number gives N = 65 and a length byte of 67, and 67 -
    // 2 = 65.
    if (n != length - 2 || b[2] != 0) return (error = "block header"), false;
    at += length;
    if (!RsaOpen(b + 3, length - 3, message)) return (error = "rsa"), false;
    return true;
}

}  // namespace

// Works in place on whole 8-byte blocks, each on its own with no chaining. A tail of fewer than 8
// bytes stays as it is, so callers pass a multiple of 8.
void PeerXteaEncrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        uint32_t v0 = WordAt(bytes + at), v1 = WordAt(bytes + at + 4), sum = 0;
        for (int i = 0; i < 32; ++i) {
            // The first half picks its key word from sum before the step and the second half after
            // it; decryption has to mirror this order exactly.
            v0 += (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
            sum += 0x9E3779B9u;
            v1 += (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
        }
        PutWord(bytes + at, v0);
        PutWord(bytes + at + 4, v1);
    }
}

void PeerXteaDecrypt(uint8_t* bytes, size_t length, const uint32_t key[4]) {
    for (size_t at = 0; at + 8 <= length; at += 8) {
        // Starts from the sum that encryption ends with, 32 steps modulo 2^32, and walks it back
        // to zero.
        uint32_t v0 = WordAt(bytes + at), v1 = WordAt(bytes + at + 4), sum = 0x9E3779B9u * 32;
        for (int i = 0; i < 32; ++i) {
            v1 -= (((v0 << 4) ^ (v0 >> 5)) + v0) ^ (sum + key[(sum >> 11) & 3]);
            sum -= 0x9E3779B9u;
            v0 -= (((v1 << 4) ^ (v1 >> 5)) + v1) ^ (sum + key[sum & 3]);
        }
        PutWord(bytes + at, v0);
        PutWord(bytes + at + 4, v1);
    }
}

// Turns "a%2Bb+c" into "a+b c". A percent sign without two hex digits after it is copied
// unchanged, so this never fails.
std::string FormDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '+') {
            out.push_back(' ');
        } else if (text[i] == '%' && i + 2 < text.size() && HexDigit(text[i + 1]) >= 0 &&
                   HexDigit(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexDigit(text[i + 1]) << 4 | HexDigit(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// Fails on a length that is no multiple of 4. Empty text succeeds with empty bytes, and after a
// failure bytes may hold the groups decoded so far.
bool Base64Decode(const std::string& text, std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0) return false;
    bytes.clear();
    for (size_t at = 0; at < text.size(); at += 4) {
        uint32_t group = 0;
        int pad = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text[at + i];
            group <<= 6;
            // Padding counts only in the last two places of the last group. "TQ==" gives pad = 2
            // and the single byte 0x4D.
            if (c == '=' && at + 4 == text.size() && i >= 2) {
                ++pad;
                continue;
            }
            // A letter after padding, as in "TQ=A", is refused.
            if (pad) return false;
            const char* p = std::strchr(kAlphabet, c);
            // strchr also finds the terminating zero of the alphabet, so a zero byte in the text
            // needs its own test.
            if (!p || c == '\0') return false;
            group |= static_cast<uint32_t>(p - kAlphabet);
        }
        bytes.push_back(static_cast<char>(group >> 16));
        if (pad < 2) bytes.push_back(static_cast<char>(group >> 8));
        if (pad < 1) bytes.push_back(static_cast<char>(group));
    }
    return true;
}

std::string QueryValue(const std::string& path, const std::string& name) {
    const size_t query = path.find('?');
    if (query == std::string::npos) return {};
    size_t at = query + 1;
    // Equality is allowed so that a trailing "&" yields one last empty field; the next step then
    // passes the end and stops the loop.
    while (at <= path.size()) {
        size_t end = path.find('&', at);
        if (end == std::string::npos) end = path.size();
        const std::string field = path.substr(at, end - at);
        // Comparing the name together with its "=" keeps "data1" from matching "data10=x". The
        // first match wins, and its value is still percent-encoded.
        if (field.compare(0, name.size() + 1, name + "=") == 0) return field.substr(name.size() + 1);
        at = end + 1;
    }
    return {};
}

// Fills out as it goes, so after a failure some fields may already be set; use out only when this
// returns true.
bool DecodeAppealPayload(const std::string& bytes, AppealPayload& out, std::string& error) {
    if (bytes.empty() || bytes[0] != 2) return (error = "first byte is not 2"), false;
    size_t at = 1;
    std::string first, second;
    if (!TakeBlock(bytes, at, first, error) || !TakeBlock(bytes, at, second, error)) return false;
    // 57 bytes are the leading 10, then 16 random, 16 key, 8 for zeroWords and 16 random.
    if (first.size() != 57 || first[0] != 10) return (error = "block 1 layout"), false;
    // 59 bytes are the leading 10, then 12 random, 12 shared, 2 for the 16-bit value, 24 for
    // deviceUid and 8 random.
    if (second.size() != 59 || second[0] != 10) return (error = "block 2 layout"), false;
    const uint8_t* f = reinterpret_cast<const uint8_t*>(first.data()) + 1;
    for (int i = 0; i < 4; ++i) out.firstRandom[i] = WordAt(f + 4 * i);
    for (int i = 0; i < 4; ++i) out.key[i] = WordAt(f + 16 + 4 * i);
    for (int i = 0; i < 2; ++i) out.zeroWords[i] = WordAt(f + 32 + 4 * i);
    for (int i = 0; i < 4; ++i) out.firstRandom[4 + i] = WordAt(f + 40 + 4 * i);
    const uint8_t* s = reinterpret_cast<const uint8_t*>(second.data()) + 1;
    for (int i = 0; i < 3; ++i) out.secondRandom[i] = WordAt(s + 4 * i);
    for (int i = 0; i < 3; ++i) out.sharedValues[i] = WordAt(s + 12 + 4 * i);
    out.sharedValue16 = static_cast<uint16_t>(s[24] << 8 | s[25]);
    std::memcpy(out.deviceUid, s + 26, 24);
    for (int i = 0; i < 2; ++i) out.secondRandom[3 + i] = WordAt(s + 50 + 4 * i);
    if (at + 2 > bytes.size()) return (error = "no name length"), false;
    const size_t length = size_t(static_cast<uint8_t>(bytes[at])) << 8 | static_cast<uint8_t>(bytes[at + 1]);
    at += 2;
    // The name must run exactly to the end of the payload, in whole cipher blocks.
    if (at + length != bytes.size() || length == 0 || length % 8 != 0) return (error = "name length"), false;
    std::string name = bytes.substr(at, length);
    // Needs out.key, so the first RSA block has to be unpacked before the name.
    PeerXteaDecrypt(reinterpret_cast<uint8_t*>(name.data()), name.size(), out.key);
    const size_t zero = name.find('\0');
    if (zero == std::string::npos) return (error = "name without its zero"), false;
    if (name.find_first_not_of('\0', zero) != std::string::npos) return (error = "name filling"), false;
    // Only the filling needed to complete a block is accepted: a 10-character name takes 11 bytes
    // with its zero, then 5 of filling, for 16.
    if (length - (zero + 1) >= 8) return (error = "more filling than a block"), false;
    out.name = name.substr(0, zero);
    out.nameBlockLength = length;
    return true;
}

std::string SealAppealPage(const std::string& page, const uint32_t key[4]) {
    std::string bytes = page;
    bytes.push_back('\0');
    // Rounds up to a multiple of 8 after the zero is added: 7 characters make 8 bytes, while 8
    // characters make 16.
    bytes.resize((bytes.size() + 7) / 8 * 8, '\0');
    PeerXteaEncrypt(reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(), key);
    return bytes;
}

Answer AccountAppealPeer::Respond(const Request& request) {
    if (QueryValue(request.path, "data1") == "req") {
        std::string body(8, '\0');
        PutWord(reinterpret_cast<uint8_t*>(body.data()), challenge[0]);
        PutWord(reinterpret_cast<uint8_t*>(body.data()) + 4, challenge[1]);
        // Leaves the first word and one byte of the second; challengeTail zeros are still appended
        // after the cut.
        if (shortChallenge) body.resize(5);
        body.resize(body.size() + challengeTail, '\0');
        return {200, body, "application/octet-stream"};
    }
    std::string bytes, error;
    AppealPayload payload;
    const std::string data2 = QueryValue(request.path, "data2");
    const bool decoded = !data2.empty() && Base64Decode(FormDecode(data2), bytes) &&
                         DecodeAppealPayload(bytes, payload, error);
    // Decoding uses locals only, so the lock starts here, where the shared lists are touched.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!decoded) {
        // error is still empty when data2 is absent or fails as base64, hence the general text.
        faults_.push_back(error.empty() ? "data2 is no base64 payload" : error);
        return {200, "WRONG", "text/plain"};
    }
    if (QueryValue(request.path, "dest") != "passwordchoice.ws") faults_.push_back("dest");
    // The client is expected to repeat the challenge in the last two key words. A mismatch here,
    // or in dest, is noted as a fault but the request is still answered.
    if (payload.key[2] != challenge[0] || payload.key[3] != challenge[1]) faults_.push_back("key words");
    payloads_.push_back(payload);
    if (!refusal.empty()) return {200, refusal, "text/plain"};
    // The tail is added after sealing, so it goes out as plain zero bytes outside the cipher
    // blocks.
    return {200, SealAppealPage(page, payload.key) + std::string(pageTail, '\0'), "application/octet-stream"};
}

std::vector<AppealPayload> AccountAppealPeer::Payloads() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return payloads_;
}

std::vector<std::string> AccountAppealPeer::Faults() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return faults_;
}

}  // namespace webservices
