// gw-webd: serves a directory with the web-server library until SIGINT or SIGTERM.
#include <arpa/inet.h>
#include <pthread.h>
#include <signal.h>

#include <cstring>
#include <iostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/newsserver/command_args.h"
#include "web/webd.h"

namespace {

constexpr const char* kUsage =
    "Usage: gw-webd --root DIR [--port N] [--threads N] [--listen ADDRESS] [--allow ADDRESS]...\n"
    "Serves DIR over HTTP on 127.0.0.1 (or ADDRESS; 0.0.0.0 for every interface). Port 0, the\n"
    "default, picks a free port. The first line of standard output names the address; then\n"
    "one line per request. --allow turns access control on and admits ADDRESS besides\n"
    "127.0.0.1 (repeat it for more).\n";

// --threads takes 1 to kMaxThreads.
constexpr int kMaxThreads = 256;

struct Options {
    std::string root;
    unsigned short port = 0;
    int threads = 1;
    std::string listen = "127.0.0.1";
    std::vector<uint32_t> allowed;  // network byte order
};

// Returns the address in network byte order, as inet_pton writes it. Anything that is not a dotted
// IPv4 address throws invalid_argument naming the flag.
uint32_t ParseAddress(const std::string& flag, const std::string& text) {
    in_addr address{};
    if (inet_pton(AF_INET, text.c_str(), &address) != 1)
        throw std::invalid_argument(flag + " needs an IPv4 address, not '" + text + "'");
    return address.s_addr;
}

// Flags may come in any order. A repeated flag overwrites the earlier one, except --allow, which
// appends. Every error throws for RunCommand to report.
Options ParseArguments(int argc, char** argv) {
    Options options;
    gw::testnews::CommandArgs args(argc, argv);
    while (args.Next()) {
        std::string arg = args.current();
        if (arg == "--root") {
            options.root = args.Value();
        } else if (arg == "--port") {
            options.port = static_cast<unsigned short>(args.Number(0, UINT16_MAX));
        } else if (arg == "--threads") {
            options.threads = static_cast<int>(args.Number(1, kMaxThreads));
        } else if (arg == "--listen") {
            options.listen = args.Value();
            // The call only validates here; the text is kept for the banner and parsed again in
            // Run.
            ParseAddress(arg, options.listen);
        } else if (arg == "--allow") {
            options.allowed.push_back(ParseAddress(arg, args.Value()));
        } else {
            throw std::invalid_argument("unknown argument " + arg);
        }
    }
    if (options.root.empty()) throw std::invalid_argument("--root is required");
    return options;
}

int Run(const Options& options) {
    // Blocked before any thread starts, so only sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    // The library serves the directory before the last '/': make that DIR itself.
    std::string root = options.root.ends_with('/') ? options.root : options.root + "/";
    // Access control is on exactly when at least one --allow was given.
    cWebd server(root.c_str(), options.port, options.threads, !options.allowed.empty(),
                 options.allowed, ParseAddress("--listen", options.listen));
    if (!server.IsListening()) {
        throw std::runtime_error("cannot serve " + options.root + " on port " +
                                 std::to_string(options.port) + ": " +
                                 std::strerror(server.ListenError()));
    }
    // std::endl flushes, so a reader of the pipe sees the address line at once, with the actual
    // port even when port 0 was asked for.
    std::cout << "gw-webd: serving " << options.root << " at http://" << options.listen << ":"
              << server.Port() << "/" << std::endl;
    int signalNumber = 0;
    // Returns once SIGINT or SIGTERM arrives; server is destroyed as Run returns.
    sigwait(&stopSignals, &signalNumber);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    return gw::testnews::RunCommand("gw-webd", kUsage,
                                    [&] { return Run(ParseArguments(argc, argv)); });
}
