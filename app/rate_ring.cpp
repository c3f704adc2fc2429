#include "app/rate_ring.h"

#include <numeric>

namespace gw {
namespace {

constexpr std::uint64_t kBitsPerByte = 8;
// Doubling stops here, so the maximum stays a positive gauge value.
constexpr std::uint32_t kLargestBpsMaximum = 0x40000000u;

}  // namespace

std::uint64_t RateRing::Tick(std::uint32_t total) {
    const std::uint32_t delta = total - previous_;
    previous_ = total;
    samples_[next_] = std::uint64_t{delta} * kBitsPerByte;
    next_ = (next_ + 1) % kSamples;
    if (filled_ < kSamples) ++filled_;
    const std::uint64_t sum = std::accumulate(
        samples_.begin(), samples_.begin() + static_cast<long>(filled_), std::uint64_t{0});
    const std::uint64_t rate = sum / filled_ * kTicksPerSecond;
    if (rate > gaugeMaximum_ && gaugeMaximum_ < kLargestBpsMaximum) gaugeMaximum_ *= 2;
    return rate;
}

std::uint32_t DecodedBytes(std::uint32_t received) {
    return static_cast<std::uint32_t>(std::uint64_t{received} * 3 / 4);
}

}  // namespace gw
