// The gw-webd command: serves a directory until SIGTERM, and says why it cannot.
#include <signal.h>

#include <regex>

#include "child_process.h"
#include "web_fixture.h"

namespace gw::test {
namespace {

class GwWebd : public WebFixture {
  protected:
    // Starts gw-webd on the fixture's root (given without a trailing '/') and reads its port.
    std::unique_ptr<ChildProcess> Start(std::vector<std::string> extra, uint16_t& port) {
        // Passes the fixture's root as --root; any extra arguments follow it.
        std::vector<std::string> argv = {GW_WEBD_PATH, "--root", root_.path().string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        auto child = std::make_unique<ChildProcess>(argv);
        // The first output line must carry the URL. If it does not arrive within kWaitBound or
        // shows no port, port stays 0 for the caller to check.
        std::optional<std::string> line = child->ReadOutputLine(
            std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound));
        std::smatch match;
        port = 0;
        if (line && std::regex_search(*line, match, std::regex("http://127\\.0\\.0\\.1:(\\d+)/"))) {
            port = static_cast<uint16_t>(std::stoi(match[1]));
        }
        return child;
    }
};

TEST_F(GwWebd, ServesTheDirectoryUntilTerminated) {
    Add("hello.txt", "hello");
    uint16_t port = 0;
    auto child = Start({"--threads", "2"}, port);
    ASSERT_NE(port, 0) << child->errors();
    EXPECT_EQ(Get(port, "/hello.txt").body, "hello");
    // SIGTERM must end the server with exit status 0.
    child->Signal(SIGTERM);
    EXPECT_EQ(child->Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound)), 0);
}

TEST_F(GwWebd, ReportsWhyItCannotServe) {
    uint16_t port = 0;
    auto first = Start({}, port);
    ASSERT_NE(port, 0);
    const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(kWaitBound);
    std::string output;
    // A second server on the first server's port must exit 1 and name the reason.
    EXPECT_EQ(
        RunToEnd({GW_WEBD_PATH, "--root", root_.path().string(), "--port", std::to_string(port)},
                 bound, &output),
        1);
    EXPECT_NE(output.find("Address already in use"), std::string::npos) << output;
    // Without --root the command must exit 2 and say that the option is required.
    EXPECT_EQ(RunToEnd({GW_WEBD_PATH, "--port", "80"}, bound, &output), 2);
    EXPECT_NE(output.find("--root is required"), std::string::npos) << output;
}

}  // namespace
}  // namespace gw::test
