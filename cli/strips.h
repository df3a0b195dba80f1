// Whether a call on a picture goes in strips of rows, each strip a host
// picture of its own, or whole (see passes.h), and what either takes of
// memory. Only where every output byte is the same as one call on the whole
// picture gives does it go in strips; everything else is called whole.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "command_line.h"
#include "console.h"

namespace tinct::cli {

struct StripPlan {
  int32_t rows = 0;  // of each strip (the last may have one more); 0: one call on the whole picture
  std::string whole;  // why the picture is processed whole, for messages
};

// How to call `call` on the picture `decoder` has opened, written as
// `format`. `whole`: the caller needs the whole result.
StripPlan PlanStrips(const Call &call, const Globals &globals, const image::Decoder &decoder,
                     image::Format format, bool whole);

// Where TINCT_STRIP_ROWS is set (tests), says on standard error how the
// file is processed: in strips of how many rows, or whole and why.
void NotePlan(Console &console, const std::string &input, const StripPlan &plan);

// What a call on the whole picture takes, about: the picture at 32 bits and
// at `bits`, the result, and what the decoder holds.
uint64_t WholeBytes(const image::Decoder &decoder, int bits);

// The Point that places something on the picture and moves up by each
// strip's first row (Blend's location); -1 when none.
int ShiftedPoint(const Signature &signature);

// "WxH", as the messages give sizes.
std::string SizeOf(int32_t width, int32_t height);

// Estimates add in floating point: a hostile header's sides multiply past
// 64 bits. Bytes are those of `rows` host rows of `width` at `depth`;
// Saturated the estimate as a count, at most UINT64_MAX.
double Bytes(int32_t width, double rows, int depth);
uint64_t Saturated(double bytes);

}  // namespace tinct::cli
