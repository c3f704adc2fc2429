// gw-test-fetch DIR PORT GROUP: one engine run over GROUP of the test news server at PORT,
// downloading into DIR/DOWNLOAD/GROUP, then exit 0. A separate process, so that a test can kill
// it mid-download.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "download/download_layout.h"
#include "download/article_downloader.h"
#include "engine/engine.h"
#include "engine_api/process_engine.h"

namespace {

std::mutex mutex;
std::condition_variable stopped_signal;
bool stopped = false;  // guarded by mutex

int OnFile(const char* group, const char*, const char* name, char* path, int, uint32_t, int) {
    if (name[0] == '\0') return 0;
    const std::string directory = gw::OutputDirectory("DOWNLOAD", group, true);
    gw::MakeOutputDirectories(directory);
    const std::string file = gw::JoinPath(directory, name);
    return std::snprintf(path, 512, "%s", file.c_str()) < 512 ? 0 : -1;
}

int OnEngineStopped() {
    std::lock_guard lock(mutex);
    stopped = true;
    stopped_signal.notify_all();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 || ::chdir(argv[1]) != 0) return 2;
    ::mkdir("DOWNLOAD", 0755);
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>());
    gw::ScopedProcessEngine installed(engine);
    DE_AddServer("127.0.0.1", nullptr, nullptr, std::atoi(argv[2]));
    DE_AddGroup(argv[3]);
    EngineCallbacks callbacks{};
    callbacks.onFile = OnFile;
    callbacks.onEngineStopped = OnEngineStopped;
    if (DE_StartEngine(&callbacks) != 0) return 1;
    std::unique_lock lock(mutex);
    stopped_signal.wait(lock, [] { return stopped; });
    return 0;
}
