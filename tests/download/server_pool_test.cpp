/*
 * Tests of the server pool. AskingOrder turns a list of server entries into the order in which
 * they are asked: enabled main-level servers first, then each backup level, each in list order.
 * ServerSlot is taken against a per-server limit and counted by pool.Held. Six threads taking
 * slots at once never push a server past its limit, and the count falls back to zero once slots
 * are released.
 */
#include "download/server_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

namespace gw {
namespace {

struct Listed {
    uint32_t level;
    bool enabled;
};

// Only level and enabled are set; every other field keeps the ServerEntry default.
std::vector<std::unique_ptr<ServerEntry>> ServersOf(const std::vector<Listed>& listed) {
    std::vector<std::unique_ptr<ServerEntry>> servers;
    for (const Listed& each : listed) {
        auto server = std::make_unique<ServerEntry>();
        server->level = each.level;
        server->enabled = each.enabled;
        servers.push_back(std::move(server));
    }
    return servers;
}

TEST(ServerPool, MainServersAreAskedFirstThenEachBackupLevelInListOrder) {
    struct Case {
        const char* name;
        std::vector<Listed> servers;
        std::vector<int> order;
    };
    // For example, levels {2,1,0,1} give index 2 (level 0), then 1 and 3 (level 1, in list order),
    // then 0 (level 2).
    const Case cases[] = {
        {"one server", {{0, true}}, {0}},
        {"a backup listed first", {{1, true}, {0, true}, {0, true}}, {1, 2, 0}},
        {"levels out of order", {{2, true}, {1, true}, {0, true}, {1, true}}, {2, 1, 3, 0}},
        {"disabled servers are never asked", {{0, false}, {1, true}, {0, true}}, {2, 1}},
        {"nothing enabled", {{0, false}}, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AskingOrder(ServersOf(c.servers)), c.order) << c.name;
    }
}

// However many workers ask at once, no server ever has more connections than its limit, and a
// slot given back can be taken again.
TEST(ServerPool, NoServerHoldsMoreConnectionsThanItsLimit) {
    ServerPool pool;
    constexpr int kWorkers = 6;
    constexpr int kRounds = 2000;
    std::atomic<uint32_t> most[2] = {0, 0};
    std::vector<std::thread> workers;
    for (int worker = 0; worker < kWorkers; ++worker) {
        workers.emplace_back([&pool, &most, worker] {
            for (int round = 0; round < kRounds; ++round) {
                // Shifting by worker and round makes every thread contend for both servers, whose
                // limits are 2 and 4.
                const int server = (worker + round) % 2;
                const uint32_t limit = server == 0 ? 2 : 4;
                ServerSlot slot = ServerSlot::Take(pool, server, limit);
                // A refused take is skipped; a held slot is released when it leaves scope at the
                // end of the round, which is why both counts are back to 0 after the joins.
                if (!slot.held()) continue;
                const uint32_t held = pool.Held(server);
                uint32_t seen = most[server].load();
                // This keeps a running maximum: a failed compare_exchange_weak reloads seen, and
                // the loop ends once seen is at least held.
                while (held > seen && !most[server].compare_exchange_weak(seen, held)) {
                }
            }
        });
    }
    for (std::thread& worker : workers) worker.join();
    EXPECT_LE(most[0].load(), 2u);
    EXPECT_LE(most[1].load(), 4u);
    EXPECT_EQ(pool.Held(0), 0u);
    EXPECT_EQ(pool.Held(1), 0u);

    ServerSlot first = ServerSlot::Take(pool, 0, 1);
    EXPECT_TRUE(first.held());
    // With a limit of 1, a second take while the first is held is refused.
    EXPECT_FALSE(ServerSlot::Take(pool, 0, 1).held());
    first.Reset();
    EXPECT_TRUE(ServerSlot::Take(pool, 0, 1).held());
}

}  // namespace
}  // namespace gw
