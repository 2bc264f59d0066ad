// kx9-update-server: serves a folder written by kx9-build-data on 127.0.0.1
// until SIGINT or SIGTERM, optionally misbehaving as the flags ask.
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "kx9/update_server.h"

namespace {

// Turns the command line into server options and faults, loads the data folder and runs one server
// until a stop signal arrives. The flags are only collected at first; whether HTTP shares the TCP
// port is settled after the loop, because it depends on two of them together. The main thread then
// starts the server, prints its ports and sleeps in sigwait while the server's own thread does the
// work. The exit status is 2 for a usage error, 1 for an exception and 0 after a signal.
void Usage() {
    std::fprintf(stderr,
                 "usage: kx9-update-server --data DIR [--port P] [--http-port H] [--answer-words N]\n"
                 "         [--no-handshake] [--refuse-handshake STATUS] [--drop A:G:BYTES]\n"
                 "         [--corrupt-crc A:G] [--corrupt-digest A:G] [--stall-after-blocks N]\n"
                 "         [--http-status S] [--http-content-type T]\n"
                 "  A:G names an item as requested: 255:255 the master index, 255:a an index.\n"
                 "  HTTP shares the TCP port unless --http-port is given (or --no-handshake).\n");
}

// Reads A:G, or A:G:BYTES when `bytes` is not null: "2:10:5000" gives the key {2, 10} and 5000
// bytes. Both outputs are written only on success.
bool ParseItem(const char* text, kel::kx9peer::ServedKey& key, uint32_t* bytes) {
    unsigned a = 0, g = 0, n = 0;
    int used = 0;
    if (bytes) {
        // %n stores the number of characters read but is not counted in sscanf's result, so three
        // numbers return 3. The text must end at that point, which turns away "2:10:5000x".
        if (std::sscanf(text, "%u:%u:%u%n", &a, &g, &n, &used) != 3 || text[used] != 0) return false;
        *bytes = n;
    } else if (std::sscanf(text, "%u:%u%n", &a, &g, &used) != 2 || text[used] != 0) {
        return false;
    }
    key = {a, g};
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace kel::kx9peer;
    std::string dir;
    Kx9ServerOptions options;
    Kx9ServerFaults faults;
    bool httpPortGiven = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Moves `i` on to the value, so the loop does not read it as a flag.
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        bool ok = true;
        if (a == "--data")
            dir = next();
        else if (a == "--port")
            options.tcpPort = static_cast<uint16_t>(std::atoi(next()));
        else if (a == "--http-port") {
            options.httpPort = static_cast<uint16_t>(std::atoi(next()));
            // Kept apart from the port number because 0 is a valid request: "--http-port 0" gives
            // HTTP a free port of its own.
            httpPortGiven = true;
        } else if (a == "--answer-words")
            options.answerWords = static_cast<uint32_t>(std::atoi(next()));
        else if (a == "--no-handshake")
            options.expectHandshake = false;
        else if (a == "--refuse-handshake")
            faults.refuseStatus = std::atoi(next());
        else if (a == "--drop")
            ok = ParseItem(next(), faults.dropItem, &faults.dropAfter);
        else if (a == "--corrupt-crc")
            ok = ParseItem(next(), faults.crcItem, nullptr);
        else if (a == "--corrupt-digest")
            ok = ParseItem(next(), faults.digestItem, nullptr);
        else if (a == "--stall-after-blocks")
            faults.stallAfterBlocks = std::atoi(next());
        else if (a == "--http-status")
            faults.httpStatus = std::atoi(next());
        else if (a == "--http-content-type")
            faults.httpContentType = next();
        else
            ok = false;
        if (!ok) {
            Usage();
            return 2;
        }
    }
    if (dir.empty()) {
        Usage();
        return 2;
    }
    // Without a port of its own, HTTP is served on the TCP port.
    options.httpOnTcpPort = !httpPortGiven && options.expectHandshake;
    try {
        Kx9UpdateServer server(ReadServedData(dir), options);
        // Set before Start so that the first link already meets the faults.
        server.SetFaults(faults);
        // Blocked before the loop thread starts so only sigwait below takes them.
        sigset_t stopSignals;
        sigemptyset(&stopSignals);
        sigaddset(&stopSignals, SIGINT);
        sigaddset(&stopSignals, SIGTERM);
        // Threads inherit the mask of the one that starts them. A signal arriving before sigwait
        // stays pending, so an early stop is not lost.
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
        server.Start();
        std::printf("kx9-update-server: tcp 127.0.0.1:%u http http://127.0.0.1:%u\n",
                    unsigned(server.TcpPort()), unsigned(server.HttpPort()));
        // Output to a pipe is buffered, and a script that asked for port 0 needs this line to
        // learn the real ports.
        std::fflush(stdout);
        int signal = 0;
        sigwait(&stopSignals, &signal);
        server.Stop();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kx9-update-server: %s\n", e.what());
        return 1;
    }
    return 0;
}
