// A set of 64-bit keys that may claim a key it was never given but never misses one it was:
// it spares lookups in a large index that would find nothing. 256 KB, so it stays in cache
// where the index does not. Keys cannot be taken out; Clear and refill it instead.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace gw {

class KeyFilter {
  public:
    void Add(uint64_t key) { words_[Word(key)] |= Bits(key); }
    bool MayHold(uint64_t key) const {
        uint64_t bits = Bits(key);
        return (words_[Word(key)] & bits) == bits;
    }
    void Clear() { std::fill(words_.begin(), words_.end(), 0); }

  private:
    static constexpr uint64_t kWords = uint64_t{1} << 15;

    static uint64_t Mix(uint64_t key) {
        key ^= key >> 33;
        key *= 0xff51afd7ed558ccdull;
        key ^= key >> 33;
        return key;
    }
    static uint64_t Word(uint64_t key) { return Mix(key) >> 49; }
    // Two bits of one word: one memory access per look.
    static uint64_t Bits(uint64_t key) {
        uint64_t mixed = Mix(key);
        return (uint64_t{1} << (mixed & 63)) | (uint64_t{1} << ((mixed >> 6) & 63));
    }

    std::vector<uint64_t> words_ = std::vector<uint64_t>(kWords);
};

}  // namespace gw
