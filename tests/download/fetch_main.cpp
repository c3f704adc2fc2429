// gw-test-fetch DIR PORT GROUP: one engine run over GROUP of the test news server at PORT,
// downloading into DIR/DOWNLOAD/GROUP, then exit 0.
// gw-test-fetch DIR PORT --nzb FILE: one run over the NZB queue kept in DIR (FILE is added to it
// when the queue is empty), downloading into DIR/DOWNLOAD; exit 0 once every job is complete.
// A separate process, so that a test can kill it mid-download.
#include <sys/stat.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>

#include "download/article_downloader.h"
#include "download/download_layout.h"
#include "engine/engine.h"
#include "engine/engine_object.h"
#include "engine_api/process_engine.h"
#include "nzb/nzb_queue.h"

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

// The queue in the working directory, with `nzbFile` added unless it holds a job already.
std::shared_ptr<gw::NzbQueue> OpenQueue(const char* nzbFile) {
    auto queue = gw::NzbQueue::Open(gw::kNzbQueueFile);
    if (!queue) return nullptr;
    if (queue.value()->Jobs().empty() && !queue.value()->Add(nzbFile, "DOWNLOAD")) return nullptr;
    return queue.value();
}

}  // namespace

int main(int argc, char** argv) {
    const bool nzb = argc == 5 && std::strcmp(argv[3], "--nzb") == 0;
    if ((argc != 4 && !nzb) || ::chdir(argv[1]) != 0) return 2;
    ::mkdir("DOWNLOAD", 0755);
    gw::Engine engine(std::make_unique<gw::ArticleDownloader>());
    gw::ScopedProcessEngine installed(engine);
    DE_AddServer("127.0.0.1", nullptr, nullptr, std::atoi(argv[2]));
    std::shared_ptr<gw::NzbQueue> queue;
    if (nzb) {
        queue = OpenQueue(argv[4]);
        if (!queue) return 2;
        engine.SetPostSource(queue.get());
    } else {
        DE_AddGroup(argv[3]);
    }
    EngineCallbacks callbacks{};
    callbacks.onFile = OnFile;
    callbacks.onEngineStopped = OnEngineStopped;
    if (DE_StartEngine(&callbacks) != 0) return 1;
    std::unique_lock lock(mutex);
    stopped_signal.wait(lock, [] { return stopped; });
    if (!queue) return 0;
    for (const gw::NzbJobStatus& job : queue->Jobs()) {
        if (job.state != gw::NzbJobState::kCompleted) return 1;
    }
    return 0;
}
