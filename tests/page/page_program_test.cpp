// The page in front of the program itself: an NZB file chosen in the page is downloaded from a
// test news server that sends slowly, the page shows its progress moving, a pause and a resume
// pressed in the page change the job's stage in the program, and the job ends in the history
// with its files whole. With GW_SCREENSHOT_DIR set, pictures of the page during the download.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "app_run_fixture.h"
#include "control/password_hash.h"
#include "page_driver.h"
#include "served_program.h"
#include "tools/postenc/nzb_writer.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;
using control::JobStage;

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
        control::ControlOptions options;
        options.port = 0;
        options.apiKey = control::NewApiKey();
        options.loginUser = kUser;
        options.loginHash = control::HashPassword(kPassword);
        program_ = std::make_unique<ServedProgram>(options);
        page_ = std::make_unique<PageDriver>(program_->port());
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

    // The program's job of that id in its queue or, with `ended`, its history.
    std::optional<control::JobView> Job(std::int64_t id, bool ended = false) {
        control::ControlBackend& backend = program_->backend();
        for (const control::JobView& job : ended ? backend.History() : backend.Queue()) {
            if (job.id == id) return job;
        }
        return std::nullopt;
    }
    bool JobComesTo(std::int64_t id, JobStage stage, bool ended = false) {
        return WaitUntil(
            [&] {
                const std::optional<control::JobView> job = Job(id, ended);
                return job && job->stage == stage;
            },
            ended ? kDownloadBound : kPageBound);
    }

    std::uint32_t seed_ = 0;
    std::unique_ptr<ServedProgram> program_;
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
    EXPECT_TRUE(JobComesTo(id, JobStage::kPaused));
    EXPECT_TRUE(page_->Shows(row + ".dataset.stage === 'paused'"));
    ASSERT_NO_FATAL_FAILURE(page_->Click(button + "resume]"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            const std::optional<control::JobView> job = Job(id);
            return !job || job->stage != JobStage::kPaused;
        },
        kPageBound));

    ASSERT_TRUE(JobComesTo(id, JobStage::kDone, true));
    EXPECT_TRUE(page_->Shows("document.querySelector(\"#history [data-job-id='" +
                             std::to_string(id) + "']\")?.dataset.stage === 'done'"));
    for (const auto& [name, bytes] : files) {
        EXPECT_TRUE(ReadFile(fs::path(Job(id, true)->storage) / name) == bytes) << name;
    }
}

}  // namespace
}  // namespace gw::test
