// The page in front of the program itself, gleanwire --serve: an NZB file chosen in the page is
// downloaded from a test news server that sends slowly, the page shows its progress moving, a
// pause and a resume pressed in the page change the job's stage in the program, and the job ends
// in the history with its files whole. With GW_SCREENSHOT_DIR set, pictures of the page during
// the download.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app/control_secrets.h"
#include "app/registry_keys.h"
#include "app_run_fixture.h"
#include "free_port.h"
#include "http_client.h"
#include "page_driver.h"
#include "scoped_env.h"
#include "server_process.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr char kUser[] = "admin";
constexpr char kPassword[] = "correct horse";
constexpr std::uint64_t kBytesPerSecond = 8 * 1024;  // each connection's
constexpr std::size_t kFileBytes = 150 * 1024;
constexpr int kParts = 6;
constexpr auto kDownloadBound = std::chrono::seconds(90);

class PageOnTheProgram : public AppRun {
  protected:
    void SetUp() override {
        if (!DevToolsBrowser::Installed()) {
            GTEST_SKIP() << DevToolsBrowser::kChromium << " is not installed";
        }
        fs::remove("Groups.dat");  // no group to scan: the run only downloads NZB jobs
        server_.SetRateLimit(kBytesPerSecond);
        port_ = FreePort();
        SetDword(kControlKey, "Port", port_);
        const std::unique_ptr<CredentialStore> store = Credentials();
        const Expected<void, std::string> login = SetControlLogin(*store, kUser, kPassword);
        ASSERT_TRUE(login) << login.error();
        const Expected<std::string, std::string> key = ControlApiKey(*store);
        ASSERT_TRUE(key) << key.error();
        keyHeader_ = "X-Api-Key: " + *key + "\r\n";
        program_ = std::make_unique<ServerProcess>(
            std::vector<std::string>{GLEANWIRE_PATH, "--serve"}, dir_ / "serve.log");
        ASSERT_TRUE(program_->WaitListening("127.0.0.1", port_)) << TextOf(dir_ / "serve.log");
        page_ = std::make_unique<PageDriver>(port_);
    }
    void TearDown() override {
        if (page_) page_->ExpectNoPageErrors();
    }

    // yEnc posts of the files in the spool, and the NZB file at `path` that lists them; returns
    // the files' contents by name.
    std::map<std::string, std::string> PostNzb(const fs::path& path,
                                               const std::vector<std::string>& names) {
        postenc::PostOptions options;
        options.group = kGroup;
        postenc::NzbContents nzb;
        std::map<std::string, std::string> files;
        for (const std::string& name : names) {
            std::vector<uint64_t> numbers;
            files[name] = Bytes(kFileBytes, ++seed_);
            nzb.files.push_back(postenc::AddPostToSpool(
                spool_, kGroup, postenc::YencPost({name, files[name]}, kParts, options), 1700000000,
                {}, numbers));
        }
        postenc::WriteNzbFile(path, nzb);
        return files;
    }

    // The program's job of that id as its API gives it, from "queue" or "history"; an empty
    // object when it is not there.
    json Job(std::int64_t id, const std::string& list) {
        const HttpReply reply =
            Exchange(port_, "GET /api/v1/" + list + " HTTP/1.1\r\nHost: 127.0.0.1\r\n" +
                                keyHeader_ + "Connection: close\r\n\r\n");
        const json jobs = json::parse(reply.body, nullptr, false);
        if (reply.status == 200 && jobs.contains("jobs")) {
            for (const json& job : jobs["jobs"]) {
                if (job.value("id", std::int64_t{0}) == id) return job;
            }
        }
        return json::object();
    }
    bool JobComesTo(std::int64_t id, const std::string& list, const std::string& stage,
                    std::chrono::seconds bound = kPageBound) {
        return WaitUntil([&] { return Job(id, list).value("stage", "") == stage; }, bound,
                         std::chrono::milliseconds(100));
    }

    ScopedEnv bus_{"DBUS_SESSION_BUS_ADDRESS", nullptr};  // the credential file, never a keyring
    std::uint16_t port_ = 0;
    std::string keyHeader_;
    std::uint32_t seed_ = 0;
    std::unique_ptr<ServerProcess> program_;
    std::unique_ptr<PageDriver> page_;
};

TEST_F(PageOnTheProgram, ShowsAChosenNzbDownloadingAndPausesAndResumesIt) {
    const auto files =
        PostNzb(dir_ / "harbour-photos.nzb", {"harbour-at-dawn.jpg", "lighthouse.jpg"});
    PostNzb(dir_ / "sea-shanties.nzb", {"shanties.flac"});
    ASSERT_NO_FATAL_FAILURE(page_->LogIn(kUser, kPassword));

    page_->browser().SetInputFiles("#nzb-file",
                                   {dir_ / "harbour-photos.nzb", dir_ / "sea-shanties.nzb"});
    const std::string row =
        "[...document.querySelectorAll('#queue .job')]"
        ".find(r => r.querySelector('.name').textContent === 'harbour-photos')";
    const std::string percent = "parseInt(" + row + ".querySelector('.percent').textContent)";
    ASSERT_TRUE(page_->Shows("document.querySelectorAll('#queue .job').length === 2 && " + percent +
                             " > 0"))
        << page_->Text("#notice");
    const std::int64_t id = std::stoll(page_->Js(row + ".dataset.jobId").get<std::string>());
    const int earlier = page_->Js(percent).get<int>();
    EXPECT_TRUE(page_->Shows(percent + " !== " + std::to_string(earlier)))
        << "the progress stayed at " << earlier << "%";
    EXPECT_TRUE(
        page_->Shows("[...document.querySelectorAll('#workers .fill')]"
                     ".some(f => parseFloat(f.style.width) > 0)"));
    EXPECT_TRUE(page_->Shows("document.getElementById('state').textContent === 'downloading'"));
    page_->Picture("page-desktop");
    page_->browser().SetViewport(390, 844, true);
    page_->Picture("page-phone");
    page_->browser().SetViewport(1280, 800);

    const std::string button = "[data-job-id='" + std::to_string(id) + "'] [data-action=";
    ASSERT_NO_FATAL_FAILURE(page_->Click(button + "pause]"));
    EXPECT_TRUE(JobComesTo(id, "queue", "paused"));
    EXPECT_TRUE(page_->Shows(row + ".dataset.stage === 'paused'"));
    ASSERT_NO_FATAL_FAILURE(page_->Click(button + "resume]"));
    EXPECT_TRUE(WaitUntil([&] { return Job(id, "queue").value("stage", "") != "paused"; },
                          kPageBound, std::chrono::milliseconds(100)));

    ASSERT_TRUE(JobComesTo(id, "history", "done", kDownloadBound)) << TextOf(dir_ / "serve.log");
    EXPECT_TRUE(page_->Shows("document.querySelector(\"#history [data-job-id='" +
                             std::to_string(id) + "']\")?.dataset.stage === 'done'"));
    const fs::path storage = Job(id, "history").value("storage", "");
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(ReadFile(storage / name) == bytes) << name;
    }
}

}  // namespace
}  // namespace gw::test
