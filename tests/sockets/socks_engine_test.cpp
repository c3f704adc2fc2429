// The engine with a SOCKS firewall configured: the engine thread and the workers connect
// through dante, and a post still arrives whole.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dante_firewall.h"
#include "engine/engine.h"
#include "engine_harness.h"
#include "loopback.h"

namespace gw::test {
namespace {

// The engine always asks for the firewall at port 1080; an address of its own keeps the port
// clear of anything else on the machine.
constexpr char kFirewallHost[] = "127.0.0.3";
constexpr unsigned short kFirewallPort = 1080;
constexpr char kGroup[] = "alt.binaries.test";

// Connects that dante opened to port, as its log tells: "pass(N): tcp/connect [: client
// firewall -> firewall's-end destination".
int PassedConnects(const std::string& log, unsigned short port) {
    const std::string destination = " 127.0.0.1." + std::to_string(port);
    int count = 0;
    size_t line = 0;
    for (size_t end; (end = log.find('\n', line)) != std::string::npos; line = end + 1) {
        const std::string text = log.substr(line, end - line);
        count += text.find(": pass(") != std::string::npos &&
                 text.find("tcp/connect [") != std::string::npos && text.ends_with(destination);
    }
    return count;
}

TEST(SocksEngineTest, EngineAndWorkersDownloadThroughTheFirewall) {
    EngineHarness h;
    DanteFirewall dante(kFirewallHost, kFirewallPort, ClosedPort());
    constexpr int kPosts = 3;
    std::vector<std::string> posted;
    for (int i = 0; i < kPosts; ++i) {
        posted.push_back(EngineHarness::Bytes(30000, 7 + i));
        h.PostUuencoded(kGroup, "tunnel" + std::to_string(i) + ".bin", posted.back(), 2);
    }
    NNTP_ConnectInstall(kFirewallHost, "gleanwire", "not-sent");

    ASSERT_NO_FATAL_FAILURE(h.Run({kGroup}));
    for (int i = 0; i < kPosts; ++i) {
        EXPECT_EQ(ReadFile(h.GroupDirectory(kGroup) / ("tunnel" + std::to_string(i) + ".bin")),
                  posted[i]);
    }
    EXPECT_TRUE(h.ErrorTexts(0).empty());
    // The engine thread's connection and the workers', every one through dante.
    const int connections = static_cast<int>(h.server().Connections().size());
    EXPECT_GE(connections, 2);
    EXPECT_EQ(PassedConnects(dante.Log(), h.server().port()), connections) << dante.Log();
}

}  // namespace
}  // namespace gw::test
