// A whole engine run against the test news server, for the download tests: a spool and a
// download directory in a fresh working directory, the engine's events recorded (a fresh
// EngineEventLog), and a file hook that lays files out by group as the front end does.
//
// Each harness makes its own engine (TestEngine); the event log is process-wide, so one harness
// exists at a time. Its settings are made before a run, on the test's thread.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine_event_log.h"
#include "temp_dir.h"
#include "test_engine.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"

namespace gw::test {

// Bound on any wait of a test other than for the end of a run.
inline constexpr std::chrono::seconds kWaitBound{30};

class EngineHarness {
  public:
    // `env`, when given, is the engine's way to the system; it must outlive the harness.
    explicit EngineHarness(Env* env = nullptr);
    ~EngineHarness();

    // Deterministic bytes, different for every seed.
    static std::string Bytes(size_t count, uint32_t seed);

    // Posts a file uuencoded in `parts` articles and returns their numbers.
    std::vector<uint64_t> PostUuencoded(const std::string& group, const std::string& name,
                                        const std::string& bytes, int parts);
    uint64_t PostMime(const std::string& group, const std::vector<postenc::Attachment>& files);

    // Ends the engine (its run and its workers, whatever they are doing) and makes a fresh one
    // with the same server.
    void ReplaceEngine();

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
    void OnFirstProgress(std::function<void(int worker)> action);
    // A callback run by onSubject (once) on the engine thread, while the scan goes on.
    void OnFirstSubject(std::function<void()> action);
    // Waits (bounded) until a file has started; false after the bound.
    bool WaitForFileStart() const;

    const std::filesystem::path& dir() const { return temp_.path(); }
    postenc::Spool& spool() { return spool_; }
    testnews::NewsServer& server() { return server_; }
    EngineEventLog& events() const { return EngineEventLog::Get(); }

  private:
    void InstallFileHook();

    TempDir temp_;
    ScopedWorkingDir working_dir_;
    postenc::Spool spool_;
    testnews::NewsServer server_;
    std::string download_path_;
    Env* env_;
    std::unique_ptr<TestEngine> engine_;
    // Shared with the file hook, which a worker may still call after the harness has gone.
    struct FrontEnd {
        std::atomic<bool> refuse_existing{true};
        std::atomic<bool> hold_first_file{false};
    };
    std::shared_ptr<FrontEnd> front_end_ = std::make_shared<FrontEnd>();
};

}  // namespace gw::test
