// A worker's connections to the news servers, at most one per server, each with a receive
// buffer of its own: the connection of the server a post or article is fetched from, and those
// opened for articles that server lacked, which the worker keeps beside its main one.
//
// A worker holds a server's connection only within the server's connection limit, counted over
// all workers by the engine's ServerPool; a worker that must wait for a slot lets go of its
// other connections first, so that no two workers wait for each other. A connection idle for a
// minute is closed, and so is one another worker is waiting for; a worker with nothing to do
// keeps none that counts against a limit.
//
// Used by the worker's thread only.
#pragma once

#include <chrono>
#include <map>
#include <memory>
#include <string>

#include "download/server_pool.h"
#include "engine/engine.h"

class BufferSocket;

namespace gw {

class Engine;
struct WorkerControl;

inline constexpr std::chrono::seconds kIdleConnectionLimit{60};

class WorkerConnections {
  public:
    WorkerConnections(Engine& engine, ServerPool& pool, WorkerControl& control);
    ~WorkerConnections();
    WorkerConnections(const WorkerConnections&) = delete;
    WorkerConnections& operator=(const WorkerConnections&) = delete;

    struct Got {
        BufferSocket* connection = nullptr;  // null: none could be had
        bool kept = false;                   // made for an earlier post or article
    };

    // A scanned post's connection to the server it was scanned on; the worker's other
    // connections are closed first, and each failed attempt is reported as it happens.
    Got ForPost(int server);
    // An article's connection to the server: kept, or made when the server can be reached in
    // this run. The first worker that finds a server unreachable reports it, once per run.
    // kNoWait: while another connection is in use, the worker cannot wait for a slot (that would
    // mean letting go of it); a server at its limit then gives none.
    enum class SlotWait { kWait, kNoWait };
    Got ForArticle(int server, SlotWait wait = SlotWait::kWait);

    // The connection is no longer usable.
    void Drop(int server);
    // The server is not asked again in this run; the first worker to find so says why.
    void MarkDown(int server, const std::string& why);
    void CloseAll();
    // Closes the connections idle for too long, and those another worker waits for, except the
    // server's about to be used.
    void LetGoOfUnused(int keep);
    // The worker has nothing to do: it closes every connection but a scanned post's to a server
    // without a limit, which it keeps for the next post as it always did.
    void CloseWhileWaiting();

  private:
    struct Held;

    // Drops the server's connection when its entry in the list changed.
    Held* Kept(int server, const ServerEntry& entry);
    // A slot of the server, waiting for one while the worker is not told to stop.
    ServerSlot WaitForSlot(int server, const ServerEntry& entry);
    // Keeps the new connection, with a receive buffer of its own.
    Got Lend(std::unique_ptr<BufferSocket> socket, ServerSlot slot, int server, bool forPost);
    Got Use(Held& held, bool kept);
    bool Stopped() const;

    Engine& engine_;
    ServerPool& pool_;
    WorkerControl& control_;
    std::map<int, std::unique_ptr<Held>> held_;
};

}  // namespace gw
