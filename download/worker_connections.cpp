/*
 * Keeps one worker's open server connections, at most one per server index, each holding a
 * ServerSlot so that a server's connection limit counts over all the workers. ForPost gives the
 * one connection that a scanned post uses and closes the others. ForArticle gives a connection for
 * one article fetched by Message-ID and goes through the pool's reach state for the run, so an
 * unreachable server is tried, and reported, once. A kept connection is reused only while its
 * server's settings are unchanged. LetGoOfUnused and CloseWhileWaiting trim the kept connections
 * between uses.
 */
#include "download/worker_connections.h"

#include <optional>

#include "download/worker_slot.h"
#include "engine/engine_failure.h"
#include "engine/engine_object.h"
#include "engine/nntp_connection.h"
#include "engine/server_read.h"
#include "sockets/sockets.h"

namespace gw {
namespace {

// Each Hold waits at most this long, so that the loop in WaitForSlot can check Stopped between
// waits.
constexpr std::chrono::milliseconds kSlotPoll{200};
// A server's end of the connection after QUIT: the replies to requests still outstanding, its
// reply line and the close, soon.
constexpr int kQuitReplySeconds = 2;
// Bounds the whole drain after QUIT, on top of the time limit of each read.
constexpr std::chrono::seconds kQuitBound{5};

using Clock = std::chrono::steady_clock;

// A change in any of these settings makes a kept connection unusable for that server.
bool SameServer(const ServerEntry& a, const ServerEntry& b) {
    return a.host == b.host && a.port == b.port && a.user == b.user && a.password == b.password &&
           a.tls == b.tls && a.tlsPin == b.tlsPin && a.connections == b.connections;
}

std::string WhyUnreachable(const ConnectFailure& failure) {
    switch (failure.fault) {
        case ConnectFault::kRefused:
            return "it refused the connection";
        case ConnectFault::kTimedOut:
            return "it did not answer";
        case ConnectFault::kClosed:
            return "it sent no greeting or a refusal";
        case ConnectFault::kLogin:
            return "it refused the login";
        case ConnectFault::kTls:
            // The TLS layer's own text is shown as the reason.
            return failure.tlsText;
        case ConnectFault::kOther:
            break;
    }
    return "the connection failed";
}

}  // namespace

struct WorkerConnections::Held {
    Held(const ServerEntry& server, ServerSlot held) : entry(server), slot(std::move(held)) {}
    // Under a limit the server counts connections, and may refuse one over it: it is told
    // QUIT, and its close awaited, before the slot goes to another worker.
    ~Held() {
        // Nothing is sent without a socket, or when the server's limit is at least kWorkerCount.
        if (!socket || entry.connections >= static_cast<uint32_t>(kWorkerCount)) return;
        // Exceptions are swallowed because they cannot leave a destructor.
        try {
            BoundReads(*socket, kQuitReplySeconds);
            SendLine(*socket, "QUIT");
            char line[kReplyLineLength + 1];
            const Clock::time_point bound = Clock::now() + kQuitBound;
            // Reads until the server closes, a read fails, or kQuitBound has passed.
            while (Clock::now() < bound && ReadServerLine(*socket, line, kReplyLineLength) >= 0) {
            }
        } catch (...) {
        }
    }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    // A copy of the settings, compared with the current ones when the connection is to be reused.
    const ServerEntry entry;
    std::unique_ptr<char[]> buffer;
    ServerSlot slot;  // given back after the socket is closed
    std::unique_ptr<BufferSocket> socket;
    Clock::time_point lastUse = Clock::now();
    bool forPost = false;  // a scanned post's connection is kept however long it idles
};

WorkerConnections::WorkerConnections(Engine& engine, ServerPool& pool, WorkerControl& control)
    : engine_(engine), pool_(pool), control_(control) {}

WorkerConnections::~WorkerConnections() = default;

WorkerConnections::Held* WorkerConnections::Kept(int server, const ServerEntry& entry) {
    const auto found = held_.find(server);
    if (found == held_.end()) return nullptr;
    if (SameServer(found->second->entry, entry)) return found->second.get();
    // Erasing the entry closes the connection and gives its slot back.
    held_.erase(found);
    return nullptr;
}

ServerSlot WorkerConnections::WaitForSlot(int server, const ServerEntry& entry) {
    // A limit of 0 is taken as 1.
    const uint32_t limit = std::max<uint32_t>(entry.connections, 1);
    if (pool_.TryHold(server, limit)) return ServerSlot(pool_, server);
    // Nothing of this worker may keep another worker waiting while it waits itself.
    CloseAll();
    while (!Stopped()) {
        // A stopped worker leaves the loop with an empty slot.
        if (pool_.Hold(server, limit, kSlotPoll)) return ServerSlot(pool_, server);
    }
    return {};
}

WorkerConnections::Got WorkerConnections::Lend(std::unique_ptr<BufferSocket> socket,
                                               ServerSlot slot, int server, bool forPost) {
    const ServerEntry& entry = *engine_.state().ServerAt(server);
    auto held = std::make_unique<Held>(entry, std::move(slot));
    held->buffer.reset(new (std::nothrow) char[kReceiveBufferSize]);
    // held is destroyed here with no socket in it, so its slot is given back and no QUIT is sent.
    if (!held->buffer) return {};
    socket->Buffer(held->buffer.get(), kReceiveBufferSize);
    // The engine's current read timeout is applied to every read on the connection.
    BoundReads(*socket, LoadSwitch(engine_.state().readTimeoutSeconds));
    held->socket = std::move(socket);
    held->forPost = forPost;
    Held& kept = *held;
    // Replaces any earlier entry for the server.
    held_[server] = std::move(held);
    return Use(kept, false);
}

WorkerConnections::Got WorkerConnections::Use(Held& held, bool kept) {
    // lastUse is what LetGoOfUnused measures idleness from.
    held.lastUse = Clock::now();
    BoundReads(*held.socket, LoadSwitch(engine_.state().readTimeoutSeconds));
    return {held.socket.get(), kept};
}

WorkerConnections::Got WorkerConnections::ForPost(int server) {
    const ServerEntry* entry = engine_.state().ServerAt(server);
    if (entry == nullptr) return {};
    Held* kept = Kept(server, *entry);
    // One connection per worker for scanned posts, as it always was.
    std::erase_if(held_, [server](const auto& each) { return each.first != server; });
    if (kept != nullptr) return Use(*kept, true);
    ServerSlot slot = WaitForSlot(server, *entry);
    if (!slot.held()) return {};
    std::unique_ptr<BufferSocket> socket = ConnectWithRetry(engine_, *entry, Connector::kWorker);
    if (!socket) return {};
    return Lend(std::move(socket), std::move(slot), server, true);
}

WorkerConnections::Got WorkerConnections::ForArticle(int server, SlotWait wait) {
    const ServerEntry* entry = engine_.state().ServerAt(server);
    if (entry == nullptr || Stopped()) return {};
    const uint32_t run = engine_.state().runNumber.load(std::memory_order_relaxed);
    if (Held* kept = Kept(server, *entry)) {
        // If any worker found the server down in this run, the kept connection is closed rather
        // than used.
        if (!pool_.IsDown(server, run)) return Use(*kept, true);
        Drop(server);
        return {};
    }
    // May block while another worker makes the run's first attempt on the server.
    const ServerPool::Reach reach = pool_.ReachOf(server, run);
    if (reach == ServerPool::Reach::kDown) return {};
    // kWait may block, and closes this worker's other connections; otherwise the slot is empty
    // when the limit is reached.
    ServerSlot slot =
        wait == SlotWait::kWait
            ? WaitForSlot(server, *entry)
            : ServerSlot::Take(pool_, server, std::max<uint32_t>(entry->connections, 1));
    std::optional<Expected<std::unique_ptr<BufferSocket>, ConnectFailure>> made;
    if (slot.held()) made.emplace(TryConnect(engine_, *entry));
    // made is empty when no slot was held, and holds an error when the connection failed.
    if (!made || !*made) {
        // A worker told to stop says nothing about the server.
        if (!made || Stopped()) {
            // Only the worker that holds the try gives it up, so that another worker can try the
            // server.
            if (reach == ServerPool::Reach::kTry) pool_.EndTry(server, run);
            return {};
        }
        MarkDown(server, WhyUnreachable(made->error()));
        return {};
    }
    if (reach == ServerPool::Reach::kTry) pool_.MarkReached(server, run);
    // The value is moved out; the slot goes into the Held, which releases it after the socket is
    // closed.
    return Lend(std::move(made->value()), std::move(slot), server, false);
}

void WorkerConnections::Drop(int server) {
    held_.erase(server);
}

void WorkerConnections::MarkDown(int server, const std::string& why) {
    // The connection is closed before the report, so nothing of the server is kept by this worker.
    held_.erase(server);
    const ServerEntry* entry = engine_.state().ServerAt(server);
    const uint32_t run = engine_.state().runNumber.load(std::memory_order_relaxed);
    if (entry == nullptr || !pool_.MarkDown(server, run)) return;
    Report(engine_, {kErrorServerDown, entry->host.substr(0, kMaxShownHostLength) +
                                           ": cannot be reached (" + why +
                                           "); its articles are asked of the other servers "
                                           "until the next run"});
}

void WorkerConnections::CloseAll() {
    held_.clear();
}

void WorkerConnections::LetGoOfUnused(int keep) {
    const Clock::time_point now = Clock::now();
    std::erase_if(held_, [&](const auto& each) {
        const auto& [server, held] = each;
        if (server == keep) return false;
        // keep always stays. Any other connection goes when another worker waits for its server.
        // An article connection also goes once it has idled for kIdleConnectionLimit or longer.
        return pool_.Wanted(server) ||
               (!held->forPost && now - held->lastUse >= kIdleConnectionLimit);
    });
}

void WorkerConnections::CloseWhileWaiting() {
    std::erase_if(held_, [](const auto& each) {
        const Held& held = *each.second;
        // Only post connections to servers whose limit is at least kWorkerCount are kept; every
        // other connection is closed.
        return !held.forPost || held.entry.connections < static_cast<uint32_t>(kWorkerCount);
    });
}

bool WorkerConnections::Stopped() const {
    // Only a terminate value of exactly 1 counts as stopped.
    return control_.terminate.load(std::memory_order_relaxed) == 1;
}

}  // namespace gw
