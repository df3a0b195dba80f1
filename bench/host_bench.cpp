// The host's side of a call: a whole call through the host (the output
// picture made, locked, written, released, dropped) beside the kernel alone
// on the same picture, and what a fresh picture's first touch costs.
#include <cstring>

#include "bench.h"
#include "kernel_table/kernel_table.h"

namespace tinct::bench {
namespace {

// Finds the kernel by its name in the table. A missing entry ends the program, so callers can use
// the reference without a check.
const kernels::Kernel &Brightness() {
  for (const kernels::Kernel &k : kernels::Kernels())
    if (std::string(k.name) == "Brightness") return k;
  std::abort();
}

void CallLines(int32_t side, int32_t depth) {
  host::Host &h = TheHost();
  host::Picture src, dst;
  if (side == kSide) {
    src = Pictures(depth).src;
    dst = Pictures(depth).dst;
  } else {
    src = h.newPicture(side, side, depth);
    dst = h.newPicture(side, side, depth);
  }
  const std::string size = std::to_string(side) + " x " + std::to_string(side) + ", " +
                           std::to_string(depth) + "-bit";
  const std::string key = std::to_string(side) + "/" + std::to_string(depth);
  const size_t bytes = 2 * Bytes(src);
  Add("call/" + key, bytes, [&h, src] {
    host::Picture out = h.callPicture("Brightness", {src, 20, nullptr, nullptr});
    benchmark::DoNotOptimize(out.picture());
  });
  Add("kernel/" + key, bytes, [src, dst, side, depth] {
    Brightness().run(kernels::KernelFrame{
        {src.row(0), kernels::Skip(src.rowBytes(), side, depth), dst.row(0),
         kernels::Skip(dst.rowBytes(), side, depth), side, side, depth / 8, nullptr, nullptr},
        {20}});
  });
  const std::string copy = side == kSide ? "memcpy/" + std::to_string(depth) : "";
  AddLine({"Brightness", "kernel alone, " + size, "kernel/" + key, copy, "", "", ""});
  AddLine({"Brightness", "whole call, " + size, "call/" + key, copy, "", "", "kernel/" + key});
  if (side != kSide) return;
  // The same without the pool of cleared buffers: every output a fresh
  // mapping. The pool keeps what it holds for the other lines.
  Add("call-fresh/" + key, bytes, [&h, src] {
    TinctBypassBufferPool(true);
    host::Picture out = h.callPicture("Brightness", {src, 20, nullptr, nullptr});
    benchmark::DoNotOptimize(out.picture());
    out = host::Picture();
    TinctBypassBufferPool(false);
  });
  AddLine({"Brightness", "whole call, fresh buffers, " + size, "call-fresh/" + key, copy, "", "",
           "kernel/" + key});
}

}  // namespace

void RegisterHostBenchmarks() {
  // At 1 x 1 the kernel has a single pixel to change, so the gap between the two lines is nearly
  // all the host's own cost.
  for (int32_t side : {1, 64}) CallLines(side, 32);
  for (int32_t depth : {32, 24}) CallLines(kSide, depth);

  host::Host &h = TheHost();
  const host::Picture &touched = Pictures(32).dst;
  Add("first-touch/32", Bytes(touched), [&h] {
    TinctBypassBufferPool(true);
    host::Picture fresh = h.newPicture(kSide, kSide, 32);
    std::memset(fresh.row(0), 0x55, Bytes(fresh));
    fresh = host::Picture();
    TinctBypassBufferPool(false);
  });
  // The same steps as first-touch without the bypass; the difference between the two is what a
  // fresh buffer costs.
  Add("reused-touch/32", Bytes(touched), [&h] {
    host::Picture reused = h.newPicture(kSide, kSide, 32);
    std::memset(reused.row(0), 0x55, Bytes(reused));
  });
  Add("memset/32", Bytes(touched),
      [&touched] { std::memset(touched.row(0), 0x55, Bytes(touched)); });
  AddLine({"new picture", "fresh buffer written once, 32-bit", "first-touch/32", "memcpy/32", "",
           "", ""});
  AddLine({"new picture", "reused buffer written once, 32-bit", "reused-touch/32", "memcpy/32", "",
           "", ""});
  AddLine({"memset", "picture written before, 32-bit", "memset/32", "memcpy/32", "", "", ""});
}

}  // namespace tinct::bench
