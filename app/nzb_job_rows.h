// What the front ends show of each NZB job: its status and the time left, estimated from the
// rate of its done bytes over the last seconds, with the texts of the columns that need one.
//
// NzbJobRates belongs to the GUI thread; the texts are plain functions.
#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "nzb/nzb_queue.h"

namespace gw {

struct NzbJobRow {
    NzbJobStatus status;
    std::optional<std::chrono::seconds> timeLeft;  // none while unknown
};

class NzbJobRates {
  public:
    using Clock = std::chrono::steady_clock;
    // The rate is taken over this span, so a stall shows in the estimate within it.
    static constexpr std::chrono::seconds kWindow{10};
    // Below this span the rate is not known yet.
    static constexpr std::chrono::seconds kShortestSpan{1};

    // The rows of `jobs` as they stand at `now`. A downloading job has a time left once its done
    // bytes grew over at least kShortestSpan of the last kWindow; any other job has none.
    std::vector<NzbJobRow> Rows(std::vector<NzbJobStatus> jobs, Clock::time_point now);

  private:
    struct Sample {
        Clock::time_point at;
        std::uint64_t doneBytes;
    };
    std::map<std::int64_t, std::deque<Sample>> samples_;  // by job id, oldest first
};

// "1:02:03" from an hour on, "4:05" below; empty when unknown.
std::string TimeLeftText(std::optional<std::chrono::seconds> left);
// "512 B", "9.8 KB", "350 KB", "1.4 GB": powers of 1024, one decimal below 10.
std::string SizeText(std::uint64_t bytes);

}  // namespace gw
