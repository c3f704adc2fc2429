// The speed limit: all six workers together stay under it, measured from the bytes they read
// over a span of a steady clock, and lifting it lets workers that wait go on at once.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "engine/engine.h"
#include "engine/speed_limit.h"
#include "engine_api/process_engine.h"
#include "nzb_download_fixture.h"
#include "wait_until.h"

namespace gw::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kLimit = 2 * 1024 * 1024;
constexpr std::chrono::seconds kMeasuredSpan{4};
// Every worker may have read one line beyond what the bucket allowed before it waits.
constexpr std::uint64_t kLinesInFlight = kWorkers * 4000;

class SpeedLimited : public NzbDownload {
  protected:
    void SetUp() override {
        // Six files of 3 MB in many articles: every worker has work for longer than the span.
        for (int file = 0; file < kWorkers; ++file) {
            files_.push_back(
                {"file" + std::to_string(file) + ".bin",
                 EngineHarness::Bytes(3 * 1024 * 1024, static_cast<std::uint32_t>(file + 1)), 12});
        }
        OpenQueue();
        ASSERT_TRUE(queue_->Add(PostNzb("limited.nzb", files_), (h.dir() / "DOWNLOAD").string()));
    }

    void TearDown() override {
        DE_SetSpeedLimit(0);
        ProcessEngine()->SetPostSource(nullptr);
    }

    void StartQueue() {
        ProcessEngine()->SetPostSource(queue_.get());
        h.Start({});
    }

    bool JobCompleted() {
        const std::vector<NzbJobStatus> jobs = queue_->Jobs();
        return jobs.size() == 1 && jobs[0].state == NzbJobState::kCompleted;
    }

    std::vector<PostedFile> files_;
};

TEST_F(SpeedLimited, AllWorkersTogetherStayUnderTheLimit) {
    DE_SetSpeedLimit(kLimit);
    EXPECT_EQ(DE_GetSpeedLimit(), kLimit);
    const std::uint32_t before = DE_BytesReceived();
    StartQueue();
    // Measured once the transfers are under way, so connecting does not count as time.
    ASSERT_TRUE(WaitUntil([&] { return DE_BytesReceived() - before > 64 * 1024; }, kWaitBound));
    const std::uint32_t firstBytes = DE_BytesReceived();
    const Clock::time_point first = Clock::now();
    std::this_thread::sleep_for(kMeasuredSpan);
    const std::uint32_t lastBytes = DE_BytesReceived();
    const Clock::time_point last = Clock::now();

    const double seconds = std::chrono::duration<double>(last - first).count();
    const std::uint64_t bytes = lastBytes - firstBytes;
    const double allowed = kLimit * seconds * 1.05 +
                           static_cast<double>(SpeedLimit::BucketBytes(kLimit) + kLinesInFlight);
    EXPECT_LE(static_cast<double>(bytes), allowed) << bytes << " bytes in " << seconds << " s";
    EXPECT_GT(bytes, 0u);

    DE_SetSpeedLimit(0);
    h.WaitStopped();
    EXPECT_TRUE(JobCompleted());
}

// At 1 KB/s the job would take hours: it ends within the wait's bound only once lifted.
TEST_F(SpeedLimited, LiftingTheLimitWakesTheWaitingWorkers) {
    DE_SetSpeedLimit(1024);
    const std::uint32_t before = DE_BytesReceived();
    StartQueue();
    ASSERT_TRUE(WaitUntil([&] { return DE_BytesReceived() != before; }, kWaitBound));
    EXPECT_FALSE(JobCompleted());

    DE_SetSpeedLimit(0);
    h.WaitStopped();
    EXPECT_TRUE(JobCompleted());
    for (const PostedFile& file : files_) {
        EXPECT_TRUE(ReadFile(h.dir() / "DOWNLOAD" / "limited" / file.name) == file.bytes)
            << file.name;
    }
}

}  // namespace
}  // namespace gw::test
