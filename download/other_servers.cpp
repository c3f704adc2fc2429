/*
 * Asks the servers in AskingOrder, skipping the post's own, for one article by Message-ID with the
 * given verb, and returns the connection of the first that accepts the request, counting the
 * article for that server; nullptr when none does.
 */
#include "download/other_servers.h"

#include "download/message_id.h"
#include "download/server_pool.h"
#include "download/worker_connections.h"
#include "engine/engine_object.h"
#include "engine/engine_state.h"

namespace gw {

BufferSocket* OtherServers::Ask(const char* verb, const std::string& messageId, int postServer) {
    // A Message-ID that IsUsableMessageId rejects is sent to no server, and the result is nullptr,
    // as when no server has the article.
    if (!IsUsableMessageId(messageId)) return nullptr;
    const std::string command = std::string(verb) + " <" + messageId + ">";
    EngineState& state = engine_.state();
    for (const int server : AskingOrder(state.servers)) {
        if (server == postServer) continue;
        // A kept connection the server closed while it idled gets one new connection.
        for (bool again = true; again;) {
            const WorkerConnections::Got got =
                connections_.ForArticle(server, WorkerConnections::SlotWait::kNoWait);
            if (got.connection == nullptr) break;
            int code = 0;
            if (engine_.Request(*got.connection, command.c_str(), code) == 0) {
                state.CountArticleFrom(server);
                return got.connection;
            }
            // A reply with a code moves on to the next server and keeps the connection; no code at
            // all drops the connection, and only a kept one is tried again.
            again = code == 0 && got.kept;
            if (code == 0) connections_.Drop(server);
        }
    }
    return nullptr;
}

}  // namespace gw
