// NZB downloads over a list of several test news servers, each with its own settings and
// faults, sharing the harness's spool unless given a copy of their own.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "nzb_download_fixture.h"

namespace gw::test {

struct ServerSettings {
    uint32_t level = 0;
    uint32_t connections = kWorkerCount;
    std::string user{};
    std::string password{};
    uint32_t pipeline = kDefaultPipeline;
};

class SeveralServers : public NzbDownload {
  protected:
    // The harness's server is the first in the list; these settings make it what it is.
    void SetFirst(const ServerSettings& settings) { Configure(0, settings); }

    // Another test news server over the spool, or over `spool` (a copy with its own faults).
    testnews::NewsServer& AddNewsServer(const ServerSettings& settings,
                                        const fs::path& spool = {}) {
        more_.push_back(
            std::make_unique<testnews::NewsServer>(spool.empty() ? h.spool().root() : spool));
        more_.back()->Start();
        AddListed(more_.back()->port(), settings);
        return *more_.back();
    }

    void AddListed(uint16_t port, const ServerSettings& settings) {
        DE_AddServer("127.0.0.1", nullptr, nullptr, port);
        ServerEntry* entry = nullptr;
        int index = 0;
        while (DE_GetServer(index + 1, &entry) == 0) ++index;
        Configure(index, settings);
    }

    static void Configure(int index, const ServerSettings& settings) {
        ServerEntry* entry = nullptr;
        ASSERT_EQ(DE_GetServer(index, &entry), 0);
        entry->level = settings.level;
        entry->connections = settings.connections;
        entry->user = settings.user;
        entry->password = settings.password;
        entry->pipeline = settings.pipeline;
    }

    // How often each Message-ID was asked of the server.
    static std::map<std::string, int> BodiesAskedOf(const testnews::NewsServer& server) {
        std::map<std::string, int> asked;
        for (const auto& connection : server.Connections()) {
            for (const std::string& command : connection.commands) {
                if (IsBody(command)) ++asked[command.substr(6, command.size() - 7)];
            }
        }
        return asked;
    }

    std::vector<std::unique_ptr<testnews::NewsServer>> more_;
};

}  // namespace gw::test
