// Entry point of the gleanwire program: the desktop window, or one headless run.
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/front_ends.h"
#include "download/article_downloader.h"
#include "engine_api/process_engine.h"

namespace {

constexpr const char* kUsage =
    "Usage: gleanwire [--headless [--nzb FILE...]] [--serve] [--show-api-key]\n"
    "                 [--set-login USER] [--help] [--version]\n"
    "Fetches the binary attachments posted to Usenet newsgroups and decodes them into files.\n"
    "\n"
    "  --headless  one download run with the stored settings, reported on the terminal\n"
    "    --nzb FILE...  queue these NZB files and download them in that run (no newsgroup\n"
    "                   needed)\n"
    "  --serve     run as a service until SIGTERM or SIGINT: NZB jobs from the watched\n"
    "              directory and the control server, scans of the subscribed groups\n"
    "  --show-api-key  print the control server's API key, making one when there is none\n"
    "  --set-login USER  store the page's login; the password is read from standard input\n"
    "  --help      show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Without an option the desktop window opens. Exit status: 0 done, 1 no server or\n"
    "newsgroup configured, no worker allowed (THREADS 0), or the run did not start, 2 bad\n"
    "usage, 3 the settings could not be read, 4 no display for the window, 5 (--nzb) a file\n"
    "of these NZB jobs did not complete (damaged, failed or not reached) or an NZB file\n"
    "could not be read. --serve ends with 0 after SIGTERM or SIGINT; --show-api-key and\n"
    "--set-login end with 3 when the key or the login could not be stored.\n";

// Descriptors 0-2 stay taken for the life of the process, so no socket can ever be
// descriptor 0, which the socket library reads as "no socket".
void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    }
}

// The window lives in a module beside the program, loaded only here: a headless run never maps
// Qt's libraries.
int RunWindow(int argc, char** argv) {
    std::error_code error;
    const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    const std::string module = (program.parent_path() / gw::kWindowModule).string();
    void* handle = error ? nullptr : dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
    void* entry = handle != nullptr ? dlsym(handle, gw::kWindowEntryName) : nullptr;
    if (entry == nullptr) {
        std::fprintf(stderr, "gleanwire: cannot load the window (%s); use --headless\n",
                     error ? error.message().c_str() : dlerror());
        return gw::kExitNoDisplay;
    }
    return reinterpret_cast<gw::WindowEntry>(entry)(argc, argv);
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsOpen();
    // gleanwire --headless --nzb FILE...: every argument after --nzb names a file.
    const bool nzbRun =
        argc > 3 && std::strcmp(argv[1], "--headless") == 0 && std::strcmp(argv[2], "--nzb") == 0;
    const bool loginRun = argc == 3 && std::strcmp(argv[1], "--set-login") == 0;
    if (argc > 2 && !nzbRun && !loginRun) {
        std::fputs(kUsage, stderr);
        return gw::kExitUsage;
    }
    // The engine of both front ends; its workers end with it, before the program does.
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>());
    gw::ScopedProcessEngine engineOfTheProgram(engine);
    if (argc == 1) return RunWindow(argc, argv);
    if (std::strcmp(argv[1], "--help") == 0) {
        std::fputs(kUsage, stdout);
        return gw::kExitDone;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("gleanwire %s\n", GLEANWIRE_VERSION);
        return gw::kExitDone;
    }
    if (nzbRun) return gw::RunHeadless(std::vector<std::string>(argv + 3, argv + argc));
    if (std::strcmp(argv[1], "--headless") == 0) return gw::RunHeadless();
    if (std::strcmp(argv[1], "--serve") == 0) return gw::RunService();
    if (std::strcmp(argv[1], "--show-api-key") == 0) return gw::ShowApiKey();
    if (loginRun) return gw::SetLogin(argv[2]);
    std::fprintf(stderr, "gleanwire: unknown option '%s'\n%s", argv[1], kUsage);
    return gw::kExitUsage;
}
