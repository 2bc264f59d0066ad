// report-sink [port]: receives error reports on 127.0.0.1 and prints each one's
// fields, one report per block, until it is stopped.
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "report_sink/report_sink.h"

namespace {
volatile std::sig_atomic_t gStop = 0;
}

int main(int argc, char** argv) {
    uint16_t port = argc > 1 ? static_cast<uint16_t>(std::atoi(argv[1])) : 0;
    std::signal(SIGINT, [](int) { gStop = 1; });
    std::signal(SIGTERM, [](int) { gStop = 1; });
    kel::reportsink::ReportSink sink(port);
    std::printf("listening %s\n", sink.BaseUrl().c_str());
    std::fflush(stdout);
    sink.SetListener([](const kel::reportsink::ReceivedReport& r) {
        std::printf("%s %s\n", r.method.c_str(), r.path.c_str());
        for (const auto& [name, value] : r.query) {
            // The token is a credential: say only whether one came.
            if (name == "clientToken")
                std::printf("  clientToken: %s\n", value.empty() ? "(empty)" : "(given)");
            else
                std::printf("  %s: %s\n", name.c_str(), value.c_str());
        }
        if (!r.error.empty()) {
            std::printf("  undecodable: %s\n", r.error.c_str());
        } else {
            std::printf("  message: %s\n  frames: %u anchor: %016llX\n", r.message.c_str(), r.frameCount,
                        static_cast<unsigned long long>(r.anchor));
            for (uint64_t frame : r.frames)
                std::printf("    %016llX\n", static_cast<unsigned long long>(frame));
            std::printf("  state block: %zu bytes\n", r.stateBlock.size());
        }
        std::fflush(stdout);
    });
    while (!gStop) pause();
    return 0;
}
