// The data-rate display: bits received per 500 ms tick over the last ten ticks, summed in 64
// bits (a 32-bit sum overflows above about 107 MB/s, which loopback reaches), and the Bps
// gauge's maximum, doubled once per tick while the rate exceeds it.
//
// GUI thread (the rate timer).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace gw {

inline constexpr std::uint32_t kInitialBpsMaximum = 10000;

class RateRing {
  public:
    static constexpr size_t kSamples = 10;
    static constexpr std::uint64_t kTicksPerSecond = 2;

    // One tick with the byte total of all workers (32-bit, wrapping); returns bits per second.
    std::uint64_t Tick(std::uint32_t total);
    std::uint32_t gaugeMaximum() const { return gaugeMaximum_; }

  private:
    std::uint32_t previous_ = 0;
    std::array<std::uint64_t, kSamples> samples_{};
    size_t next_ = 0;
    size_t filled_ = 0;
    std::uint32_t gaugeMaximum_ = kInitialBpsMaximum;
};

// The "Bytes Decoded" figure: three quarters of the bytes received, the share of the encoded
// text that decodes to data.
std::uint32_t DecodedBytes(std::uint32_t received);

}  // namespace gw
