// One download engine: what it is set to, its lists, its runs, the pending posts, the job
// queue, the six workers, the read watchdog, the firewall settings and the TLS contexts of its
// connections, all owned here. A program
// makes one (main does) and hands it to the DE_ functions (engine_api/process_engine.h); a test
// makes one of its own, and two engines in one process share nothing but the socket library.
//
// Destroying an engine ends its run and its workers and joins their threads; from the start of
// its destruction no event reaches the front end any more.
//
// Threads: the functions below are called by the front end on one thread of its own, as the
// DE_ functions they stand behind (engine/engine.h tells what may be called during a run). The
// parts (state(), jobs(), ...) are for the engine's own threads and for tests.
#pragma once

#include <atomic>
#include <cstdarg>
#include <memory>
#include <thread>

#include "engine/engine.h"
#include "engine/engine_state.h"
#include "engine/engine_timing.h"
#include "engine/firewall_settings.h"
#include "engine/job_queue.h"
#include "engine/post_assembly.h"
#include "engine/post_downloader.h"
#include "engine/server_read.h"
#include "engine/workers.h"

class BufferSocket;

namespace wirelib {
class TlsContextCache;
}

namespace gw {

class Env;
class PostSource;

class Engine {
  public:
    // Without a downloader no worker starts: posts wait in the job queue for whoever takes them.
    explicit Engine(std::unique_ptr<PostDownloader> downloader = nullptr,
                    const EngineTiming& timing = {}, Env* env = nullptr);
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    // Runs: DE_StartEngine, DE_StopEngine. A run without groups starts only when the post
    // source has posts.
    int StartRun(const EngineCallbacks* callbacks);
    void StopRun();
    // Waits until the thread of the last run has ended (it ends right after onEngineStopped).
    // Not from an event function.
    void JoinRun();
    // True while a run or a download is in progress: the lists must not change then. Only the
    // front end's thread starts runs, so the answer holds until that thread starts one.
    bool ListsInUse() const;

    // The lists, as their DE_ functions.
    int AddGroup(const char* name);
    int DelGroup(const char* name);
    int FlushGroups();
    int AddServer(const char* host, const char* user, const char* password, int port);
    int GetServer(int index, ServerEntry** entry);
    int FlushServers();
    int ServerCount() const;
    int RemoveServer(const char* host);
    int SwapServers(int a, int b);
    int AddHeaders(const char* name);
    int FlushHeaders();

    // The switches, as their DE_ functions.
    void SetDebug(int on);
    int SetSpam(int limit);
    int SetRecycle(int on);
    void SkipGroup();
    int SkipServer();
    int SetReadTimeout(int seconds);
    int SetMaxPendingPosts(int count);
    int SetWriteBlockSize(int bytes);
    int SetMaxFileSize(uint32_t bytes);
    int SetTransferRetries(int count);

    // DE_DownloadGroups and DE_SendCommand.
    int DownloadGroups(int (*lineFn)(const char* line));
    int SendCommand(BufferSocket* connection, const char* format, va_list args);
    int SendCommand(BufferSocket* connection, const char* format, ...)
        __attribute__((format(printf, 3, 4)));
    // Sends one command line and reads the first reply line, which goes to onDetail: 0 for a
    // 2xx reply, else -1; `code` is the reply's code, or 0 when none could be read.
    int Request(BufferSocket& connection, const char* command, int& code);
    // The two halves of Request, for commands sent ahead of their replies. Send: false when the
    // connection cannot be written to. ReadReply reads the reply line of `command` into `reply`
    // (kReplyLineLength + 1 bytes) and returns as Request does.
    bool Send(BufferSocket& connection, const char* command);
    int ReadReply(BufferSocket& connection, const char* command, int& code, char* reply);

    // Calls one slot of the event table; an empty slot, or an engine being destroyed, counts
    // as 0.
    template <auto Slot, typename... Args>
    int Notify(Args... args) const {
        if (silenced_.load(std::memory_order_relaxed)) return 0;
        auto function = state_.callbacks.*Slot;
        return function ? function(args...) : 0;
    }
    // The event table of the current run, for the download path to call: an empty one once the
    // engine is being destroyed.
    const EngineCallbacks& Events() const {
        return silenced_.load(std::memory_order_relaxed) ? kNoEvents : state_.callbacks;
    }

    // Where a run finds posts besides the scan (null: nowhere). Set while no run is in
    // progress; the source outlives every run that uses it.
    void SetPostSource(PostSource* source) { postSource_.store(source); }
    PostSource* postSource() const { return postSource_.load(); }

    // Waits up to `pause` through the Env's clock; false, at once, when the engine is being
    // destroyed.
    bool Pause(std::chrono::milliseconds pause);

    EngineState& state() { return state_; }
    const EngineState& state() const { return state_; }
    JobQueue& jobs() { return jobs_; }
    PendingPosts& pending() { return pending_; }
    ReadWatchdog& watchdog() { return watchdog_; }
    FirewallSettings& firewall() { return firewall_; }
    wirelib::TlsContextCache& tlsContexts() { return *tlsContexts_; }
    Workers& workers() { return workers_; }
    const EngineTiming& timing() const { return timing_; }
    Env& env() { return env_; }

  private:
    static constexpr EngineCallbacks kNoEvents{};

    void RunMain();

    const EngineTiming timing_;
    Env& env_;
    std::atomic<bool> silenced_{false};
    std::atomic<PostSource*> postSource_{nullptr};
    // Declared before what uses it: it outlives the threads whose reads it watches.
    ReadWatchdog watchdog_;
    EngineState state_;
    FirewallSettings firewall_;
    std::unique_ptr<wirelib::TlsContextCache> tlsContexts_;
    JobQueue jobs_;
    PendingPosts pending_;  // touched by the engine thread only
    // True from StartRun until the engine thread is about to call onEngineStopped.
    std::atomic<bool> runInProgress_{false};
    std::thread runThread_;  // owned by the front end's thread
    Workers workers_;        // declared last: destroyed first
};

}  // namespace gw
