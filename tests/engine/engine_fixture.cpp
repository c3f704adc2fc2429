#include "engine_fixture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <stdexcept>

#include "engine/engine_state.h"
#include "engine/engine_thread.h"
#include "engine/engine_timing.h"
#include "engine/job_queue.h"
#include "engine/post_assembly.h"

namespace gw::test {
namespace {

constexpr auto kJobPoll = std::chrono::milliseconds(10);

std::string Text(const char* text) {
    return text ? text : "(null)";
}

std::string WithoutLineEnd(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

int OnError(int code, const char* text) {
    EngineEvents::Get().Add("error " + std::to_string(code) + " " + Text(text));
    return 0;
}
int OnStarted() {
    EngineEvents::Get().Add("started");
    return 0;
}
int OnStopped() {
    EngineEvents::Get().Add("stopped");
    EngineEvents::Get().MarkStopped();
    return 0;
}
int OnServer(const char* host) {
    EngineEvents::Get().Add("server " + Text(host));
    return 0;
}
int OnDetail(const char* command, const char* reply) {
    EngineEvents::Get().Add("detail " + Text(command) + " -> " + WithoutLineEnd(Text(reply)));
    return 0;
}
int OnGroup(const char* group, uint32_t* first, uint32_t* last) {
    EngineEvents& events = EngineEvents::Get();
    events.Add("group " + Text(group) + " " + std::to_string(*first) + "-" + std::to_string(*last));
    if (events.groupHook) events.groupHook(group, first, last);
    return 0;
}
int OnSubject(uint32_t first, uint32_t last, uint32_t article, char* subject) {
    EngineEvents& events = EngineEvents::Get();
    events.Add("subject " + std::to_string(first) + "-" + std::to_string(last) + " " +
               std::to_string(article) + " " + Text(subject));
    return events.subjectHook ? events.subjectHook(article, subject) : 0;
}

std::string Describe(const PostJob& job) {
    std::string text = std::to_string(job.server) + " " + job.group + " " + job.subject + " [";
    for (const ArticleRecord& record : job.parts) {
        if (text.back() != '[') text += ' ';
        text += std::to_string(record.part) + "@" + std::to_string(record.articleNumber);
    }
    return text + "]";
}

}  // namespace

EngineEvents& EngineEvents::Get() {
    // The engine thread may still report after a failed test has moved on.
    static EngineEvents* const events = new EngineEvents;
    return *events;
}

void EngineEvents::Reset() {
    std::lock_guard guard(lock_);
    lines_.clear();
    stoppedSeen_ = false;
    groupHook = nullptr;
    subjectHook = nullptr;
}

std::vector<std::string> EngineEvents::Lines() const {
    std::lock_guard guard(lock_);
    return lines_;
}

std::vector<std::string> EngineEvents::Lines(const std::string& prefix) const {
    std::vector<std::string> matching;
    for (const std::string& line : Lines()) {
        if (line.rfind(prefix, 0) == 0) matching.push_back(line);
    }
    return matching;
}

bool EngineEvents::WaitForStop(std::chrono::seconds bound) const {
    std::unique_lock guard(lock_);
    return stopped_.wait_for(guard, bound, [this] { return stoppedSeen_; });
}

void EngineEvents::Add(std::string line) {
    std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
}

void EngineEvents::MarkStopped() {
    std::lock_guard guard(lock_);
    stoppedSeen_ = true;
    stopped_.notify_all();
}

EngineCallbacks EngineEvents::Table() {
    EngineCallbacks table{};
    table.onError = OnError;
    table.onEngineStarted = OnStarted;
    table.onEngineStopped = OnStopped;
    table.onServer = OnServer;
    table.onDetail = OnDetail;
    table.onGroup = OnGroup;
    table.onSubject = OnSubject;
    return table;
}

JobCollector::JobCollector() {
    thread_ = std::thread([this] {
        while (!stop_.load()) {
            std::unique_ptr<PostJob> job = TakeJobFor(kJobPoll);
            if (!job) continue;
            {
                std::lock_guard guard(lock_);
                jobs_.push_back(Describe(*job));
            }
            FinishJob(std::move(job));
        }
    });
}

JobCollector::~JobCollector() {
    stop_.store(true);
    thread_.join();
}

std::vector<std::string> JobCollector::Jobs() const {
    std::lock_guard guard(lock_);
    return jobs_;
}

void EngineTest::SetUp() {
    inWorkDir_ = std::make_unique<ScopedWorkingDir>(workDir.path());
    ResetEngine();
}

void EngineTest::ResetEngine() {
    events.Reset();
    DE_FlushServers();
    DE_FlushGroups();
    DE_SetRecycle(0);
    ProcessPendingPosts().Clear();
    // The real workers stay idle: the tests take the queued posts themselves.
    DE_SetMaxThreads(0);
    SetEngineTiming(
        {std::chrono::milliseconds(1), std::chrono::milliseconds(5), std::chrono::milliseconds(5)});
}

void EngineTest::TearDown() {
    JoinEngineThread();
    inWorkDir_.reset();
}

void EngineTest::RunEngine() {
    EngineCallbacks table = EngineEvents::Table();
    ASSERT_EQ(DE_StartEngine(&table), 0);
    ASSERT_TRUE(events.WaitForStop()) << "the engine run did not end";
    JoinEngineThread();
}

void AddLocalServer(uint16_t port, const char* user, const char* password) {
    DE_AddServer("127.0.0.1", user, password, port);
}

RefusingPort::RefusingPort() : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        throw std::runtime_error("no port to refuse connections on");
    }
    port_ = ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
    if (fd_ >= 0) close(fd_);
}

}  // namespace gw::test
