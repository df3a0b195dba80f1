/*
 * Makes the pictures the benchmarks run on, one set per depth, and keeps each set for the life of
 * the process. The first request for a depth allocates pictures through the shared host and fills
 * them from constant seeds, so repeated runs work on the same bytes. Later requests return the
 * cached set.
 */
#include <map>
#include <random>

#include "bench.h"
#include "kernel_table/kernel_table.h"

namespace tinct::bench {

// The host is created on the first call and never deleted, so pictures cached in statics do not
// outlive it when the process exits.
host::Host &TheHost() {
  static host::Host *h = [] {
    auto *made = new host::Host();
    made->load(TINCT_PLUGIN_PATH);
    kernels::ConnectHost(host::Host::resolver());
    return made;
  }();
  return *h;
}

size_t Bytes(const host::Picture &p) {
  return static_cast<size_t>(p.rowBytes()) * static_cast<size_t>(p.height());
}

namespace {

// Fills whole rows, including bytes past the last pixel, because it runs to rowBytes rather than
// to the width.
void Randomize(const host::Picture &p, uint32_t seed, bool maskLike) {
  std::mt19937 rng(seed);
  const int32_t bpp = p.depth() / 8;
  for (int32_t y = 0; y < p.height(); ++y) {
    uint8_t *row = p.row(y);
    for (int32_t i = 0; i < p.rowBytes(); ++i) row[i] = static_cast<uint8_t>(rng());
    if (!maskLike) continue;
    // A third of the mask black, so that both branches of the weighting run.
    for (int32_t x = 0; x < p.width(); ++x)
      if (rng() % 3 == 0) std::fill_n(row + ptrdiff_t{x} * bpp + 1, 3, uint8_t{0});
  }
}

}  // namespace

const Set &Pictures(int32_t depth) {
  static std::map<int32_t, Set> sets;
  auto it = sets.find(depth);
  if (it != sets.end()) return it->second;
  host::Host &h = TheHost();
  Set s{h.newPicture(kSide, kSide, depth), h.newPicture(kSide, kSide, depth),
        h.newPicture(kSide, kSide, depth)};
  Randomize(s.src, 1, false);
  Randomize(s.dst, 2, false);
  Randomize(s.fill, 3, false);
  // At depth 1 the three masks stay as Set initialises them.
  if (depth != 1) {
    s.mask24 = h.newPicture(kSide, kSide, 24);
    s.mask32 = h.newPicture(kSide, kSide, 32);
    s.mask1 = h.newPicture(kSide, kSide, 1);
    Randomize(s.mask24, 4, true);
    Randomize(s.mask32, 5, true);
    Randomize(s.mask1, 6, false);  // random bits: half the pixels selected
  }
  // Inserting into a std::map moves no existing element, so references returned for other depths
  // stay valid.
  return sets.emplace(depth, std::move(s)).first->second;
}

}  // namespace tinct::bench
