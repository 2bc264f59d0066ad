// myr-launcher: the loopback launcher. Makes the launcher pipes, starts the
// client (or waits for one started by hand with the printed arguments),
// answers its handshake, prints every message it sends and passes requests
// typed on standard input: quit, folders CACHE USER, usage, show 0|1, skip.
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "launcher/loopback_launcher.h"

namespace {

// Runs one launcher session from the command line: it collects the handshake answer and the
// client's own arguments, makes the pipes, starts or waits for the client, and answers its
// handshake. After that a single thread alternates between printing client messages and reading
// requests from standard input, with waits of at most 50 ms on either. The session ends when the
// client closes its end of the link, not when the input ends. The pipes must exist before the
// client starts, and the handshake must be answered before requests are passed on.
void Usage() {
    std::fprintf(
        stderr,
        "usage: myr-launcher [--client PROGRAM] [--id HEX] [--end-code N] [--cache DIR] [--user DIR]\n"
        "                    [--title TEXT] [--size MINW MINH MAXW MAXH W H] [--reset]\n"
        "                    [--launcher-version N] [--timeout SECONDS] [NUMBER VALUE]...\n"
        "Requests on standard input: quit | folders CACHE USER | usage | show 0|1 | skip | close\n");
}

}  // namespace

int main(int argc, char** argv) {
    std::string client;
    // The id is part of the pipe names, so using the process id keeps launchers that run side by
    // side apart. An id given with --id is read as hexadecimal.
    uint64_t id = static_cast<uint64_t>(::getpid());
    int timeoutSeconds = 30;
    launcherpeer::HandshakeAnswer answer;
    std::vector<std::string> params;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Steps `i` on to the option's value; a missing value ends the program with status 2.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--client")
            client = next();
        else if (a == "--id")
            id = std::strtoull(next().c_str(), nullptr, 16);
        else if (a == "--end-code")
            answer.endCode = std::strtoull(next().c_str(), nullptr, 10);
        else if (a == "--cache")
            answer.cacheFolder = next();
        else if (a == "--user")
            answer.userFolder = next();
        else if (a == "--title") {
            answer.sendTitle = true;
            answer.title = next();
        } else if (a == "--size") {
            answer.sendSizes = true;
            // Takes one argument for each element of `sizes`, in the order the usage text gives.
            for (uint16_t& size : answer.sizes) size = static_cast<uint16_t>(std::atoi(next().c_str()));
        } else if (a == "--reset")
            answer.settingsReset = true;
        else if (a == "--launcher-version")
            answer.launcherVersion = static_cast<uint16_t>(std::atoi(next().c_str()));
        else if (a == "--timeout")
            timeoutSeconds = std::atoi(next().c_str());
        else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else
            params.push_back(a);
    }

    try {
        // Makes the pipes, so this has to come before Spawn; it throws if it cannot.
        launcherpeer::LoopbackLauncher launcher(id);
        pid_t pid = -1;
        std::vector<std::string> args =
            launcher.ClientArguments(client.empty() ? "myrclient" : client, params);
        std::string line;
        for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
        if (!client.empty()) {
            pid = launcher.Spawn(client, params);
            if (pid < 0) {
                std::fprintf(stderr, "myr-launcher: cannot start %s\n", client.c_str());
                return 1;
            }
            std::printf("started: %s (pid %d)\n", line.c_str(), static_cast<int>(pid));
        } else {
            std::printf("start the client with: %s\n", line.c_str());
        }
        // Open below may wait for the whole timeout, and a user starting the client by hand needs
        // the printed command before that.
        std::fflush(stdout);
        // Each of the two steps gets the full timeout for itself. Handshake is tried only once
        // Open has both ends.
        if (!launcher.Open(timeoutSeconds * 1000) || !launcher.Handshake(answer, timeoutSeconds * 1000)) {
            std::fprintf(stderr, "myr-launcher: no handshake from the client within %d s\n", timeoutSeconds);
            // Only a client started here is ended; one started by hand has no pid in this program.
            if (pid > 0) ::kill(pid, SIGTERM);
            return 1;
        }
        std::printf("handshake answered: end code %llu\n", static_cast<unsigned long long>(answer.endCode));
        std::fflush(stdout);
        bool inputOpen = true;
        for (;;) {
            launcherpeer::Message message;
            // A timeout of 0 takes what has already arrived without waiting. Draining comes before
            // the ClientClosed test so that messages sent just before the client closed are still
            // printed.
            while (launcher.Receive(message, 0))
                std::printf("client: %s\n", launcherpeer::LoopbackLauncher::Describe(message).c_str());
            std::fflush(stdout);
            if (launcher.ClientClosed()) break;
            pollfd fds[1] = {{0, POLLIN, 0}};
            if (inputOpen && ::poll(fds, 1, 50) > 0) {
                std::string request;
                if (!std::getline(std::cin, request)) {
                    // At end of input poll would report descriptor 0 as ready every time and the
                    // loop would spin, so it is no longer polled.
                    inputOpen = false;
                    continue;
                }
                std::istringstream words(request);
                std::string verb;
                words >> verb;
                bool sent = true;
                if (verb == "quit")
                    sent = launcher.SendQuit();
                else if (verb == "usage")
                    sent = launcher.SendQueryDiskUsage();
                else if (verb == "skip")
                    sent = launcher.SendSkippedValue();
                else if (verb == "show") {
                    // A bare "show" leaves the 1 in place, while "show x" fails to parse, which
                    // stores 0 and so hides the window.
                    int show = 1;
                    words >> show;
                    sent = launcher.SendShowWindow(show != 0);
                } else if (verb == "folders") {
                    // Folders are split at white space, so neither can contain a blank; one left
                    // out is sent as an empty text.
                    std::string cache, user;
                    words >> cache >> user;
                    sent = launcher.SendFolders(cache, user);
                } else if (verb == "close") {
                    // Closes only the sending side: messages from the client are still printed,
                    // while later requests fail.
                    launcher.CloseWrite();
                } else if (!verb.empty()) {
                    std::fprintf(stderr, "myr-launcher: unknown request '%s'\n", verb.c_str());
                }
                if (!sent) std::fprintf(stderr, "myr-launcher: the request could not be sent\n");
            } else if (!inputOpen) {
                // Without input to poll, this wait is what paces the loop. Receive has already
                // taken the message out of the buffer, so it must be printed here.
                if (launcher.Receive(message, 50))
                    std::printf("client: %s\n", launcherpeer::LoopbackLauncher::Describe(message).c_str());
            }
        }
        std::printf("client closed the link\n");
        if (pid > 0) {
            int status = 0;
            ::waitpid(pid, &status, 0);
            // A client ended by a signal is shown as 128 plus the signal number, so SIGKILL (9)
            // prints 137.
            std::printf("client exited with %d\n",
                        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
