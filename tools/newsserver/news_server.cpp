/*
 * Serves the spool to test clients over loopback. Start binds a loopback listener, brings the
 * Message-ID index up to date and starts an accept thread. That thread gives each accepted
 * connection a record, then either a refusal line or a worker thread running an NntpSession. State
 * is also the SessionHost that sessions call back into for the fault plan, command records and
 * interruptible pauses. One mutex guards faults, records, open handles, the peak count and the
 * stopping flag, and the condition variable wakes both pauses and the Wait methods. Stop shuts
 * down the listener and every open socket, then joins the accept thread before the workers.
 */
#include "tools/newsserver/news_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "sockets/sockets.h"
#include "tools/newsserver/command_log.h"
#include "tools/newsserver/message_id_index.h"
#include "tools/newsserver/nntp_session.h"

namespace gw::testnews {
namespace {

// Queue length handed to listen for connections not yet accepted.
constexpr int kListenBacklog = 64;
// After a failed accept the loop pauses this long and retries; the pause returns false once Stop
// has begun, which ends the loop.
constexpr std::chrono::milliseconds kAcceptRetryPause{20};
// Sent to a client beyond kMaxConnections, whose connection then ends without a session.
constexpr const char* kTooManyConnections = "400 too many connections, try again later\r\n";

std::string PeerName(unsigned int handle) {
    SockAddress peer(handle);
    in_addr address{htonl(peer.ip(0))};
    char text[INET_ADDRSTRLEN] = "?";
    inet_ntop(AF_INET, &address, text, sizeof text);
    return std::string(text) + ":" + std::to_string(peer.port());
}

// Binds to 127.0.0.1 by hand: a stream socket given port 0 is left unbound by its constructor,
// and the listener must never fall back to every interface.
std::unique_ptr<InterSocket> Listen(uint16_t port) {
    auto listener = std::make_unique<InterSocket>(INADDR_LOOPBACK, 0, SOCK_STREAM);
    int fd = static_cast<int>(listener->sock());
    int on = 1;
    // SO_REUSEADDR lets a restart bind a port again while old connections on it are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure of either bind or listen throws, so Start never runs with a half-set-up listener.
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, kListenBacklog) != 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    listener->Listen(kListenBacklog);
    return listener;
}

// Reads the bound address back, so after Start(0) port() reports the port the kernel chose.
uint16_t LocalPort(InterSocket& listener) {
    sockaddr_in address{};
    listener.LocalName(reinterpret_cast<sockaddr*>(&address), sizeof address);
    return ntohs(address.sin_port);
}

}  // namespace

// Holds everything the server's threads share; it outlives every thread because Stop joins them
// all, and the destructor calls Stop.
struct NewsServer::State : SessionHost {
    explicit State(std::filesystem::path root) : spool(std::move(root)), message_ids(spool) {}

    // Returns a copy, so a session works from a snapshot and never holds the mutex while it
    // answers a command.
    FaultPlan Faults() const override {
        std::lock_guard lock(mutex);
        return faults;
    }

    // The command log is appended outside the mutex. The record at id - 1 always exists, because
    // AcceptLoop pushes it before it starts the worker that calls this.
    void RecordCommand(int connection_id, std::string command, CommandTiming timing) override {
        if (command_log) command_log->Append(connection_id, command);
        std::lock_guard lock(mutex);
        Connection& record = records[static_cast<size_t>(connection_id - 1)];
        record.commands.push_back(std::move(command));
        record.timings.push_back(timing);
    }

    // Sleeps for up to delay, but Stop's notify ends the wait early. Other notifications only
    // re-check the predicate. A false return tells the session to give up because the server is
    // stopping.
    bool Pause(std::chrono::milliseconds delay) override {
        std::unique_lock lock(mutex);
        changed.wait_for(lock, delay, [this] { return stopping; });
        return !stopping;
    }

    void AcceptLoop();
    void Serve(int id, unsigned int handle, const std::string& peer);
    void Refuse(int id, unsigned int handle, const std::string& peer);
    void Log(const std::string& line) const {
        if (log) log(line);
    }

    // Declared before message_ids, which keeps a reference to it, so it is constructed first.
    const SpoolReader spool;
    MessageIdIndex message_ids;
    std::function<void(std::string_view)> log;  // set before Start
    std::unique_ptr<CommandLog> command_log;    // set before Start

    mutable std::mutex mutex;
    mutable std::condition_variable changed;   // records, open handles or stopping changed
    FaultPlan faults;                          // guarded by mutex
    std::vector<Connection> records;           // guarded by mutex; index = id - 1
    std::map<int, unsigned int> open_handles;  // guarded by mutex; id -> socket handle
    // Counts served connections only; refused ones never enter open_handles.
    size_t peak_open = 0;                      // guarded by mutex; most handles open at once
    bool stopping = false;                     // guarded by mutex

    // Owned by the thread that calls Start and Stop; the accept thread uses them in between.
    std::unique_ptr<InterSocket> listener;
    uint16_t port = 0;
    std::thread accept_thread;

    // done is set after Serve returns, so AcceptLoop can join finished workers without blocking on
    // live ones.
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    // Touched only by the accept thread while it runs; Stop reads it after joining that thread.
    std::list<Worker> workers;  // accept thread while running; Stop after joining it
};

// Runs until an accept fails after Stop has begun: Stop's shutdown of the listener makes Accept
// throw, and Pause then returns false.
void NewsServer::State::AcceptLoop() {
    for (;;) {
        unsigned int handle = 0;
        try {
            handle = listener->Accept();
        } catch (const InterSocket::AcceptFail&) {
            if (!Pause(kAcceptRetryPause)) return;
            continue;
        }
        std::string peer = PeerName(handle);
        // Reaps finished workers on each accept, so a long test with many short connections does
        // not pile up ended threads.
        workers.remove_if([](Worker& worker) {
            if (!worker.done->load()) return false;
            worker.thread.join();
            return true;
        });
        std::unique_lock lock(mutex);
        // A connection accepted after Stop began gets no record and no session, and the loop ends.
        if (stopping) {
            lock.unlock();
            Socket closer(handle);
            return;
        }
        // Ids count from 1 in accept order. Refused connections also get a record (open false), so
        // they count for WaitForConnectionCount.
        int id = static_cast<int>(records.size()) + 1;
        // With kMaxConnections at 16 and 16 sessions open, the 17th client is refused. The count
        // drops as each Serve erases its handle.
        bool refused = open_handles.size() >= kMaxConnections;
        records.push_back({id, {}, !refused, {}});
        if (!refused) {
            open_handles[id] = handle;
            peak_open = std::max(peak_open, open_handles.size());
        }
        lock.unlock();
        // Wakes WaitForConnectionCount callers.
        changed.notify_all();
        if (refused) {
            Refuse(id, handle, peer);
            continue;
        }
        auto done = std::make_shared<std::atomic<bool>>(false);
        // peer is captured by value because the loop's string is gone by the time the thread runs.
        workers.push_back({std::thread([this, id, handle, peer, done] {
                               Serve(id, handle, peer);
                               done->store(true);
                           }),
                           done});
    }
}

void NewsServer::State::Refuse(int id, unsigned int handle, const std::string& peer) {
    BufferSocket socket(handle);
    try {
        // MSG_NOSIGNAL keeps a client that has already gone from raising SIGPIPE; a failed write
        // is ignored, since the connection ends either way.
        socket.write(kTooManyConnections,
                     static_cast<int>(std::string_view(kTooManyConnections).size()), MSG_NOSIGNAL);
    } catch (const Socket::WriteFail&) {
    }
    Log("connection " + std::to_string(id) + " from " + peer + ": refused, too many connections");
}

// Runs on the connection's own thread until the session ends. It then marks the record closed and
// writes one log line.
void NewsServer::State::Serve(int id, unsigned int handle, const std::string& peer) {
    // Replies are batched by the writer already; Nagle would hold a data block back behind its
    // status line until the client's delayed acknowledgement.
    int on = 1;
    setsockopt(static_cast<int>(handle), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    size_t bytes_sent = 0;
    {
        BufferSocket socket(handle);
        // The session runs to completion inside this scope, so the socket outlives it.
        NntpSession session(socket, spool, message_ids, *this, id);
        session.Run();
        bytes_sent = session.bytes_sent();
        std::lock_guard lock(mutex);
        open_handles.erase(id);  // before the socket closes, so Stop never touches a reused handle
    }
    size_t commands = 0;
    {
        std::lock_guard lock(mutex);
        Connection& record = records[static_cast<size_t>(id - 1)];
        // Marked closed only after the session ended; the notify that follows wakes
        // WaitForAllClosed.
        record.open = false;
        commands = record.commands.size();
    }
    changed.notify_all();
    Log("connection " + std::to_string(id) + " from " + peer + ": " + std::to_string(commands) +
        " commands, " + std::to_string(bytes_sent) + " bytes sent");
}

NewsServer::NewsServer(std::filesystem::path spool)
    : state_(std::make_unique<State>(std::move(spool))) {}

NewsServer::~NewsServer() {
    Stop();
}

void NewsServer::Start(uint16_t port) {
    // A second Start without Stop throws; after Stop the thread is joined, so Start works again.
    if (state_->accept_thread.joinable()) throw std::logic_error("news server already started");
    try {
        state_->listener = Listen(port);
    } catch (const InterSocket::ListenFail&) {
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    }
    // Read back here so that port() is already valid when Start returns.
    state_->port = LocalPort(*state_->listener);
    // The index is built before any client can connect, so lookups find every article present at
    // Start without an update.
    state_->message_ids.Update();
    state_->accept_thread = std::thread([this] { state_->AcceptLoop(); });
}

uint16_t NewsServer::port() const {
    return state_->port;
}

// Returns at once when not started, which makes repeated Stop calls and the destructor's call
// harmless.
void NewsServer::Stop() {
    if (!state_->accept_thread.joinable()) return;
    {
        std::lock_guard lock(state_->mutex);
        state_->stopping = true;
        // Done under the mutex, so no session can erase and close its handle in between. Shutting
        // the sockets unblocks the accept and every session's read.
        shutdown(static_cast<int>(state_->listener->sock()), SHUT_RDWR);
        for (const auto& [id, handle] : state_->open_handles)
            shutdown(static_cast<int>(handle), SHUT_RDWR);
    }
    state_->changed.notify_all();
    // The accept thread is joined first because it appends to workers; once it has ended the list
    // no longer changes.
    state_->accept_thread.join();
    for (State::Worker& worker : state_->workers) worker.thread.join();
    state_->workers.clear();
    state_->listener.reset();
    std::lock_guard lock(state_->mutex);
    // Cleared so a later Start accepts again; records and faults are left as they were.
    state_->stopping = false;
}

void NewsServer::SetConnectionLog(std::function<void(std::string_view)> log) {
    state_->log = std::move(log);
}

void NewsServer::SetCommandLog(const std::filesystem::path& file) {
    state_->command_log = std::make_unique<CommandLog>(file);
}

void NewsServer::SetGreeting(int code) {
    std::lock_guard lock(state_->mutex);
    state_->faults.greeting = code;
}

void NewsServer::RequireAccount(std::string user, std::string password) {
    std::lock_guard lock(state_->mutex);
    state_->faults.account = Account{std::move(user), std::move(password)};
}

void NewsServer::RefuseLogins(int code) {
    std::lock_guard lock(state_->mutex);
    state_->faults.login_refusal = code;
}

void NewsServer::MissingArticle(const std::string& group, uint64_t number) {
    std::lock_guard lock(state_->mutex);
    state_->faults.missing_articles.insert({group, number});
}

void NewsServer::MissingMessageId(const std::string& id) {
    std::lock_guard lock(state_->mutex);
    state_->faults.missing_message_ids.insert(id);
}

void NewsServer::CutArticleAfter(const std::string& group, uint64_t number, size_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->faults.cut_articles[{group, number}] = bytes;
}

void NewsServer::StallArticleAfter(const std::string& group, uint64_t number, size_t bytes) {
    std::lock_guard lock(state_->mutex);
    state_->faults.stalled_articles[{group, number}] = bytes;
}

void NewsServer::SilenceAfterGreeting() {
    std::lock_guard lock(state_->mutex);
    state_->faults.silent_after_greeting = true;
}

void NewsServer::DelayEveryLine(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->faults.line_delay = delay;
}

void NewsServer::SetReplyDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(state_->mutex);
    state_->faults.reply_delay = delay;
}

void NewsServer::SetRateLimit(uint64_t bytes_per_second) {
    std::lock_guard lock(state_->mutex);
    state_->faults.rate_limit = bytes_per_second;
}

void NewsServer::AnswerPipelinedOutOfOrder() {
    std::lock_guard lock(state_->mutex);
    state_->faults.answer_pipelined_out_of_order = true;
}

void NewsServer::CloseAfterFirstPipelined() {
    std::lock_guard lock(state_->mutex);
    state_->faults.close_after_first_pipelined = true;
}

void NewsServer::InvertGroupRange(const std::string& group) {
    std::lock_guard lock(state_->mutex);
    state_->faults.inverted_groups.insert(group);
}

void NewsServer::ReplyToGroup(const std::string& group, std::string reply) {
    std::lock_guard lock(state_->mutex);
    state_->faults.group_replies[group] = std::move(reply);
}

void NewsServer::EndlessListing(const std::string& group) {
    std::lock_guard lock(state_->mutex);
    state_->faults.endless_listings.insert(group);
}

void NewsServer::EndlessListingLine(const std::string& group) {
    std::lock_guard lock(state_->mutex);
    state_->faults.endless_listing_lines.insert(group);
}

void NewsServer::EndlessArticle(const std::string& group, uint64_t number) {
    std::lock_guard lock(state_->mutex);
    state_->faults.endless_articles.insert({group, number});
}

void NewsServer::GenerateGroups(size_t count) {
    std::lock_guard lock(state_->mutex);
    state_->faults.generated_groups = count;
}

// Resets every fault but the account, generated groups, reply delay and rate limit, which carry
// over into the fresh plan.
void NewsServer::ClearFaults() {
    std::lock_guard lock(state_->mutex);
    FaultPlan clean;
    clean.account = state_->faults.account;
    clean.generated_groups = state_->faults.generated_groups;
    clean.reply_delay = state_->faults.reply_delay;
    clean.rate_limit = state_->faults.rate_limit;
    state_->faults = clean;
}

std::vector<NewsServer::Connection> NewsServer::Connections() const {
    std::lock_guard lock(state_->mutex);
    return state_->records;
}

size_t NewsServer::PeakOpenConnections() const {
    std::lock_guard lock(state_->mutex);
    return state_->peak_open;
}

// The predicate is checked under the mutex on each notify; on timeout it returns the predicate's
// value at that moment.
bool NewsServer::WaitForConnectionCount(size_t n, std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] { return state_->records.size() >= n; });
}

bool NewsServer::WaitForAllClosed(std::chrono::milliseconds bound) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, bound, [&] {
        return std::none_of(state_->records.begin(), state_->records.end(),
                            [](const Connection& record) { return record.open; });
    });
}

}  // namespace gw::testnews
