// What the front ends show of NZB jobs: the time left from the rate over the last seconds, the
// column texts, and the headless progress line.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

#include "app/headless_view.h"
#include "app/nzb_job_rows.h"

namespace gw::test {
namespace {

using std::chrono::seconds;

NzbJobStatus Job(std::int64_t id, NzbJobState state, std::uint64_t done,
                 std::uint64_t total = 1000000) {
    NzbJobStatus job;
    job.id = id;
    job.name = "job" + std::to_string(id);
    job.state = state;
    job.doneBytes = done;
    job.totalBytes = total;
    return job;
}

// Job 1 downloads 10,000 bytes a second; job 2 waits; the rate is over the last ten seconds.
TEST(NzbJobRates, TimeLeftComesFromTheRateOverTheLastSeconds) {
    NzbJobRates rates;
    const NzbJobRates::Clock::time_point start{};
    const auto at = [&](int second) { return start + seconds(second); };
    const auto left = [&](int second, std::uint64_t done, NzbJobState state) {
        return rates.Rows({Job(1, state, done), Job(2, NzbJobState::kQueued, 0)}, at(second));
    };

    EXPECT_EQ(left(0, 0, NzbJobState::kDownloading)[0].timeLeft, std::nullopt) << "one sample";
    const std::vector<NzbJobRow> rows = left(4, 40000, NzbJobState::kDownloading);
    EXPECT_EQ(rows[0].timeLeft, seconds(96));
    EXPECT_EQ(rows[1].timeLeft, std::nullopt) << "queued";
    EXPECT_EQ(rows[1].status.name, "job2");
    // Ten seconds without progress: the time left is not known.
    EXPECT_EQ(left(12, 50000, NzbJobState::kDownloading)[0].timeLeft, seconds(760));
    EXPECT_EQ(left(23, 50000, NzbJobState::kDownloading)[0].timeLeft, std::nullopt);
    // Paused and resumed: the rate starts again from nothing.
    EXPECT_EQ(left(24, 50000, NzbJobState::kPaused)[0].timeLeft, std::nullopt);
    EXPECT_EQ(left(25, 50000, NzbJobState::kDownloading)[0].timeLeft, std::nullopt);
    EXPECT_EQ(left(27, 150000, NzbJobState::kDownloading)[0].timeLeft, seconds(17));
}

TEST(NzbJobRows, ColumnTexts) {
    const std::pair<std::uint64_t, const char*> sizes[] = {
        {0, "0 B"},         {1023, "1023 B"},       {1024, "1.0 KB"},        {10189, "10 KB"},
        {358400, "350 KB"}, {1503238553, "1.4 GB"}, {1ull << 50, "1024 TB"},
    };
    for (const auto& [bytes, text] : sizes) EXPECT_EQ(SizeText(bytes), text) << bytes;
    const std::pair<std::optional<seconds>, const char*> times[] = {
        {std::nullopt, ""},       {seconds(0), "0:00"},       {seconds(65), "1:05"},
        {seconds(3599), "59:59"}, {seconds(3723), "1:02:03"}, {seconds(360000), "100:00:00"},
    };
    for (const auto& [left, text] : times) EXPECT_EQ(TimeLeftText(left), text);
}

// On a terminal the progress line names the NZB job downloading and its percentage.
TEST(HeadlessView, TheProgressLineShowsTheNzbJobDownloading) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    HeadlessView view(out, stderr, true);
    NzbJobStatus finished = Job(1, NzbJobState::kCompleted, 1000, 1000);
    NzbJobStatus downloading = Job(2, NzbJobState::kDownloading, 420, 1000);
    downloading.name = "holiday-pictures-2026-complete";
    const auto line = [&] {
        std::fflush(out);
        std::string text(static_cast<size_t>(std::ftell(out)), '\0');
        std::rewind(out);
        text.resize(std::fread(text.data(), 1, text.size(), out));
        std::rewind(out);
        ::ftruncate(::fileno(out), 0);
        return text;
    };

    view.ShowNzbJobs({{finished, std::nullopt}, {downloading, seconds(10)}});
    EXPECT_EQ(line(), "NZB holiday-pictures 42% 0 KB/s");
    view.ShowNzbJobs({{finished, std::nullopt}});
    EXPECT_EQ(line(), "\r\033[K0 KB/s");
    std::fclose(out);
}

}  // namespace
}  // namespace gw::test
