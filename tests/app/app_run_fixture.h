// Whole application runs against the test news server: a spool in the working directory, the
// server on a loopback port, the registry pointed at it, and an Application with a
// RecordingView driven the way a front end's timer drives it.
#pragma once

#include <chrono>
#include <thread>

#include "app/application.h"
#include "app_fixture.h"
#include "test_bytes.h"
#include "tools/newsserver/news_server.h"
#include "tools/postenc/posts.h"
#include "tools/postenc/spool.h"
#include "wait_until.h"

namespace gw::test {

inline constexpr char kGroup[] = "alt.binaries.test";
inline constexpr std::chrono::seconds kRunBound{20};

class AppRun : public AppTest {
  protected:
    AppRun() {
        std::filesystem::create_directories(dir_ / "spool");
        server_.Start();
        const std::string list = std::string("127.0.0.1") + '\0' + '\0';
        RegConfig(kServersKey, HKEY_LOCAL_MACHINE, 1)
            .MultiString("Servers", list.data(), static_cast<int>(list.size()));
        SetDword("SOFTWARE\\GLEANWIRE\\PARAMETERS\\SERVERS\\127.0.0.1", "Port", server_.port());
        SetDword(kModeKey, "THREADS", 6);
        WriteFile("Groups.dat", std::string(kGroup) + "\n");
    }

    static std::string Bytes(size_t count, uint32_t seed) { return TestBytes(count, seed); }

    std::vector<uint64_t> PostUuencoded(const std::string& name, const std::string& bytes,
                                        int parts) {
        postenc::PostOptions options;
        options.group = kGroup;
        return postenc::AddToSpool(spool_, kGroup,
                                   postenc::UuencodedPost({name, bytes}, parts, options));
    }

    std::unique_ptr<Application> StartApplication() {
        auto app = std::make_unique<Application>(view_, Credentials());
        app->StartUp();
        return app;
    }

    // Presses Start and ticks until the run and its downloads are over.
    static void RunOnce(Application& app) {
        app.Command(command::kStart);
        ASSERT_FALSE(app.startRefused());
        TickUntil(app, [&] { return !app.running(); });
        JoinEngineThread();
        app.Tick();
    }

    // The application's timer ticks between the looks, as the front ends' timers would.
    template <typename Done>
    static void TickUntil(Application& app, Done done) {
        ASSERT_TRUE(WaitUntil(
            [&] {
                if (done()) return true;
                app.Tick();
                return false;
            },
            kRunBound))
            << "no end within the bound";
    }

    static std::filesystem::path GroupDirectory() {
        return std::filesystem::path("DOWNLOAD") / kGroup;
    }

    postenc::Spool spool_{dir_ / "spool"};
    testnews::NewsServer server_{dir_ / "spool"};
};

}  // namespace gw::test
