/*
 * Implements the job collector and the engine fixture. The collector's thread polls the engine's
 * job queue, records a description of each post under a lock and returns the job through Finish,
 * until the destructor raises stop and joins the thread. The fixture enters a temporary working
 * directory and builds a fresh engine registered as the process engine. Every teardown drops that
 * registration before the engine it points to.
 */
#include "engine_fixture.h"

namespace gw::test {
namespace {

constexpr auto kJobPoll = std::chrono::milliseconds(10);

// For example, server 0, group alt.one, subject X with parts 1@1 and 2@3 gives "0 alt.one X [1@1
// 2@3]"; a space precedes every record but the first, which is found by the text still ending in
// '['.
std::string Describe(const PostJob& job) {
    std::string text = std::to_string(job.server) + " " + job.group + " " + job.subject + " [";
    for (const ArticleRecord& record : job.parts) {
        if (text.back() != '[') text += ' ';
        text += std::to_string(record.part) + "@" + std::to_string(record.articleNumber);
    }
    return text + "]";
}

}  // namespace

JobCollector::JobCollector(Engine& engine) : queue_(engine.jobs()) {
    thread_ = std::thread([this] {
        // Taking with a timeout instead of blocking lets the thread see stop_ within kJobPoll
        // after the destructor sets it, so join cannot hang.
        while (!stop_.load()) {
            std::unique_ptr<PostJob> job = queue_.TakeFor(kJobPoll);
            if (!job) continue;
            {
                std::lock_guard guard(lock_);
                jobs_.push_back(Describe(*job));
            }
            // The job goes back to the queue only after its description is stored.
            queue_.Finish(std::move(job));
        }
    });
}

JobCollector::~JobCollector() {
    stop_.store(true);
    thread_.join();
}

std::vector<std::string> JobCollector::Jobs() const {
    std::lock_guard guard(lock_);
    // Returns a copy, so the caller never holds the lock while the thread keeps adding.
    return jobs_;
}

void EngineTest::SetUp() {
    inWorkDir_ = std::make_unique<ScopedWorkingDir>(workDir.path());
    ResetEngine();
}

void EngineTest::ResetEngine() {
    // The log is shared by every test, so the previous engine's events are cleared first.
    events.Reset();
    // The process-engine registration goes before the engine it refers to.
    processEngine_.reset();
    engine_.reset();
    // No workers: the tests take the queued posts themselves.
    engine_ = std::make_unique<Engine>(
        nullptr, EngineTiming{std::chrono::milliseconds(1), std::chrono::milliseconds(5),
                              std::chrono::milliseconds(5), std::chrono::milliseconds(1)});
    processEngine_ = std::make_unique<ScopedProcessEngine>(*engine_);
}

void EngineTest::TearDown() {
    // Same order as ResetEngine, with the working directory left last, after the engine is gone.
    processEngine_.reset();
    engine_.reset();
    inWorkDir_.reset();
}

void EngineTest::StartEngine() {
    EngineCallbacks table = EngineEventLog::Table();
    events.ExpectRun();
    ASSERT_EQ(DE_StartEngine(&table), 0);
}

void EngineTest::RunEngine() {
    ASSERT_NO_FATAL_FAILURE(StartEngine());
    // The stop event only marks the end of the run; joining afterwards ensures the engine thread
    // is finished before the test inspects state.
    ASSERT_TRUE(events.WaitForStop()) << "the engine run did not end";
    JoinEngineThread();
}

void AddLocalServer(uint16_t port, const char* user, const char* password) {
    DE_AddServer("127.0.0.1", user, password, port);
}

}  // namespace gw::test
