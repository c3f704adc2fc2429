// Entry point of the gleanwire program.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kUsage =
    "Usage: gleanwire [--help] [--version]\n"
    "Fetches the binary attachments posted to Usenet newsgroups and decodes them into files.\n"
    "\n"
    "  --help     show this text and exit\n"
    "  --version  show the version and exit\n";

// Descriptors 0-2 stay taken for the life of the process, so no socket can ever be
// descriptor 0, which the socket library reads as "no socket".
void KeepStandardDescriptorsOpen() {
    for (int fd = 0; fd <= 2; ++fd) {
        if (fcntl(fd, F_GETFD) == -1) open("/dev/null", O_RDWR);
    }
}

}  // namespace

int main(int argc, char** argv) {
    KeepStandardDescriptorsOpen();
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("gleanwire %s\n", GLEANWIRE_VERSION);
            return 0;
        }
        std::fprintf(stderr, "gleanwire: unknown option '%s'\n%s", argv[i], kUsage);
        return 2;
    }
    std::fputs(kUsage, stdout);
    return 0;
}
