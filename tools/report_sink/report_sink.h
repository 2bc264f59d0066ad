// The project's own receiver of error reports: an HTTP server on 127.0.0.1
// that answers every request with 200, keeps what it received, and decodes
// the report's query fields and its "data" record (Base64 with "*" and "-").
// Written apart from the client's encoder so that the two check each other.
//
// Threads: one accept thread reads and answers the connections; the public
// operations may be called from any thread and share `mutex_` with it.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kel::reportsink {

struct ReceivedReport {
    std::string method;
    std::string path;                          // without the query
    std::map<std::string, std::string> query;  // form-decoded
    std::string body;
    // The decoded record; `error` names what was wrong when decoding failed.
    std::string error;
    std::string message;  // Windows-1252 bytes, without the 0
    uint16_t frameCount = 0;
    uint8_t addressWidth = 0;
    uint64_t anchor = 0;
    std::vector<uint64_t> frames;
    uint8_t framesEnd = 0xFF;
    std::vector<uint8_t> stateBlock;
};

// Decodes "%XX" and "+" of a form value.
std::string FormDecode(const std::string& text);
// Base64 with either "+/" or "*-" for 62 and 63; false on a bad character.
bool DecodeBase64(const std::string& text, std::vector<uint8_t>& out);
// Fills the record fields of `report` from a body "data=...". False, with
// `report.error` set, when the body is no well-formed report.
bool DecodeReportBody(const std::string& body, ReceivedReport& report);

class ReportSink {
public:
    // Listens on 127.0.0.1 at `port` (0: any free port).
    explicit ReportSink(uint16_t port = 0);
    ReportSink(const ReportSink&) = delete;
    ReportSink& operator=(const ReportSink&) = delete;
    ~ReportSink();

    uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>"
    std::string BaseUrl() const;

    std::vector<ReceivedReport> Reports();
    // Waits (bounded) until at least `count` requests were read in whole.
    bool WaitForReports(size_t count, int timeoutMs);
    // While held, requests are read but their answer waits for Release.
    void HoldReplies();
    void ReleaseReplies();
    // Called with each report once it is read (on the accept thread).
    void SetListener(std::function<void(const ReceivedReport&)> listener);

private:
    void Run();
    void Serve(int fd);

    int listenFd_ = -1;
    int wakeFds_[2] = {-1, -1};
    uint16_t port_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<ReceivedReport> reports_;
    bool hold_ = false;
    bool stop_ = false;
    std::function<void(const ReceivedReport&)> listener_;
    std::thread thread_;
};

}  // namespace kel::reportsink
