// How predictable a block's bytes are, from a sample of them: what the
// deflating writers read to choose their coding at the default level
// without spending zlib's effort to find out.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace tinct::image::detail {

// A histogram of bytes.
struct ByteCounts {
  uint32_t counts[256] = {};
  uint64_t total = 0;

  void Add(uint8_t byte) {
    ++counts[byte];
    ++total;
  }

  // Order-0 entropy, as a fraction of 8 bits a byte: about what Huffman
  // coding alone makes of bytes so distributed. 1 for no bytes.
  double Entropy() const {
    if (total == 0) return 1;
    double bits = 0;
    for (uint32_t c : counts)
      if (c) bits -= c * std::log2(static_cast<double>(c) / static_cast<double>(total));
    return bits / (8.0 * static_cast<double>(total));
  }
};

// Calls `each(i)` for an eighth of the offsets below `bytes`, in spans
// spread over the whole: enough to tell noise from picture, at a small
// part of one pass's cost.
template <class Each>
void ForEachSampled(size_t bytes, Each each) {
  constexpr size_t kSpan = 512, kEvery = 4096;
  for (size_t at = 0; at < bytes; at += kEvery) {
    const size_t end = std::min(bytes, at + kSpan);
    for (size_t i = at; i < end; ++i) each(i);
  }
}

// Above this, neither Huffman coding nor runs save a few percent: the
// bytes are better stored.
inline constexpr double kWorthCoding = 0.97;
// Below this, the bytes are mostly the same few values (a smooth picture's
// small differences), and runs of them pay.
inline constexpr double kSmooth = 0.5;

}  // namespace tinct::image::detail
