/*
 * Turns job statuses into display rows, keeping a window of timed done-byte samples for each
 * downloading job and estimating its remaining time from them; the other functions format that
 * time and byte sizes as column text. Rows is meant to be called again and again with advancing
 * times: a job's first call gives it one sample and so no estimate, and a job that is not
 * downloading in a call loses its samples.
 */
#include "app/nzb_job_rows.h"

#include <cstdio>
#include <iterator>
#include <set>

namespace gw {
namespace {

constexpr std::int64_t kSecondsPerMinute = 60;
constexpr std::int64_t kSecondsPerHour = 3600;
constexpr double kUnitStep = 1024.0;
// Below it a value shows one decimal: 9.95 would show as "10.0".
constexpr double kDecimalsBelow = 9.95;
constexpr const char* kUnits[] = {"B", "KB", "MB", "GB", "TB"};

// From the oldest sample of the window to the newest one, which is the job as it stands.
template <typename Samples>
std::optional<std::chrono::seconds> TimeLeft(const Samples& samples, const NzbJobStatus& job) {
    // Example: oldest sample 4 s back at 1,000,000 bytes, job now at 3,000,000 of 11,000,000:
    // 500,000 bytes a second, 8,000,000 left, 16 s.
    const auto span = samples.back().at - samples.front().at;
    if (span < NzbJobRates::kShortestSpan || job.doneBytes <= samples.front().doneBytes) {
        return std::nullopt;
    }
    const double bytesPerSecond = static_cast<double>(job.doneBytes - samples.front().doneBytes) /
                                  std::chrono::duration<double>(span).count();
    const double left = static_cast<double>(job.totalBytes - job.doneBytes) / bytesPerSecond;
    return std::chrono::seconds(static_cast<std::int64_t>(left + 0.5));
}

}  // namespace

std::vector<NzbJobRow> NzbJobRates::Rows(std::vector<NzbJobStatus> jobs, Clock::time_point now) {
    std::vector<NzbJobRow> rows;
    rows.reserve(jobs.size());
    std::set<std::int64_t> downloading;
    for (NzbJobStatus& job : jobs) {
        NzbJobRow& row = rows.emplace_back(NzbJobRow{std::move(job), std::nullopt});
        if (row.status.state != NzbJobState::kDownloading) continue;
        downloading.insert(row.status.id);
        std::deque<Sample>& samples = samples_[row.status.id];
        samples.push_back({now, row.status.doneBytes});
        while (now - samples.front().at > kWindow) samples.pop_front();
        row.timeLeft = TimeLeft(samples, row.status);
    }
    // A job that stopped downloading starts again from no rate.
    std::erase_if(samples_, [&](const auto& job) { return !downloading.contains(job.first); });
    return rows;
}

std::string TimeLeftText(std::optional<std::chrono::seconds> left) {
    if (!left) return {};
    const std::int64_t seconds = left->count();
    char text[32];
    if (seconds >= kSecondsPerHour) {
        // 3723 seconds gives 1:02:03; 245 gives 4:05.
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld",
                      static_cast<long long>(seconds / kSecondsPerHour),
                      static_cast<long long>(seconds % kSecondsPerHour / kSecondsPerMinute),
                      static_cast<long long>(seconds % kSecondsPerMinute));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld",
                      static_cast<long long>(seconds / kSecondsPerMinute),
                      static_cast<long long>(seconds % kSecondsPerMinute));
    }
    return text;
}

std::string SizeText(std::uint64_t bytes) {
    double value = static_cast<double>(bytes);
    size_t unit = 0;
    // Stops at TB, so larger sizes stay in TB. 1536 bytes is 1.5 KB; 10,239 bytes is about 9.999
    // KB, at or above 9.95, so it shows as 10 KB with no decimal.
    while (value >= kUnitStep && unit + 1 < std::size(kUnits)) {
        value /= kUnitStep;
        ++unit;
    }
    char text[32];
    if (unit > 0 && value < kDecimalsBelow) {
        std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    } else {
        std::snprintf(text, sizeof text, "%.0f %s", value, kUnits[unit]);
    }
    return text;
}

}  // namespace gw
