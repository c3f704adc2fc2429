// A whole engine run against the test news server, for the download tests: a spool and a
// download directory in a fresh working directory, the engine's event functions recorded, and
// an onFile that lays files out by group as the front end does.
//
// The engine, its workers and the event functions are process-wide, so one harness exists at a
// time; its recorder may be read from the test's thread while worker threads write to it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "temp_dir.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace gw::test {

inline constexpr std::chrono::seconds kRunBound{60};
// Bound on any other wait of a test.
inline constexpr std::chrono::seconds kWaitBound{30};

struct ErrorEvent {
    int code;
    std::string text;  // empty for a null text
};

struct FileEvent {
    std::string group;
    std::string subject;
    std::string name;  // empty in the end-of-post notice
    std::string path;
    int parts;
    uint32_t lines;
    int worker;
};

// Everything the event functions saw; guarded by mutex.
struct Recorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<ErrorEvent> errors;
    std::vector<FileEvent> starts;
    std::vector<FileEvent> ends;
    std::set<int> progress_workers;
    int most_posts_at_once = 0;
    int posts_now = 0;
    size_t ends_when_stopped = 0;
    bool stopped = false;
};

class EngineHarness {
  public:
    EngineHarness();
    ~EngineHarness();

    // Deterministic bytes, different for every seed.
    static std::string Bytes(size_t count, uint32_t seed);

    // Posts a file uuencoded in `parts` articles and returns their numbers.
    std::vector<uint64_t> PostUuencoded(const std::string& group, const std::string& name,
                                        const std::string& bytes, int parts);
    uint64_t PostMime(const std::string& group, const std::vector<postenc::Attachment>& files);

    // Starts the engine over these groups of the server.
    void Start(const std::vector<std::string>& groups);
    // Waits (bounded) for onEngineStopped and the end of the engine thread.
    void WaitStopped();
    void Run(const std::vector<std::string>& groups) {
        Start(groups);
        WaitStopped();
    }

    std::filesystem::path GroupDirectory(const std::string& group) const;
    // The files an engine run left in the group's directory (description files aside).
    std::vector<std::string> FilesIn(const std::string& group) const;
    std::vector<std::string> ErrorTexts(int code) const;
    // Connections on which the workers fetched articles (the engine's own only list subjects).
    std::vector<testnews::NewsServer::Connection> WorkerConnections() const;

    // Whether onFile refuses a path where a file exists already (the front end's check).
    void set_refuse_existing(bool refuse);
    // The first file's onFile waits (bounded) until a second file has started.
    void HoldFirstFileUntilAnotherStarts();
    // A callback run by onProgress (once) on the worker's thread, for mid-transfer requests.
    void OnFirstProgress(void (*action)(int worker));
    // A callback run by onSubject (once) on the engine thread, while the scan goes on.
    void OnFirstSubject(std::function<void()> action);

    const std::filesystem::path& dir() const { return temp_.path(); }
    postenc::Spool& spool() { return spool_; }
    testnews::NewsServer& server() { return server_; }
    Recorder& recorder();

  private:
    TempDir temp_;
    ScopedWorkingDir working_dir_;
    postenc::Spool spool_;
    testnews::NewsServer server_;
};

}  // namespace gw::test
