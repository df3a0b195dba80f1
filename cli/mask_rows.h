// The masks of a picture processed in strips, cut to each strip: from a
// mask read whole, or read a band of rows at a time beside the picture.
#pragma once

#include <cstdint>
#include <string>

#include "call_messages.h"

namespace tinct::cli {

// Rows [top, top + rows) of `mask` as a picture of their own. A mask
// shorter than the whole picture (of `height` rows) is made one row shorter
// than the strip, so that the method refuses it on every strip as it would
// on the whole picture; its rows are not looked at then.
host::Picture MaskStrip(host::Host &host, const host::Picture &mask, int32_t top, int32_t rows,
                        int32_t height, const std::string &path);

// A mask read a band of rows at a time beside the picture it covers, each
// strip as MaskStrip cuts it from a mask read whole.
class MaskRows {
 public:
  MaskRows(host::Host &host, const Argument &argument, const Globals &globals);

  // Whether it can come in bands as it is read whole (see PlanStrips).
  bool streams(const Globals &globals) const;
  const image::Image &header() const { return decoder_.header(); }
  Shape shape() const { return {header().width, header().height, bits_}; }
  // What it holds for strips of `rows` rows.
  double bytes(double rows) const;
  bool failing() const { return decoder_.failing(); }

  // The strip for the picture's rows [top, top + rows) of `height`.
  host::Picture Strip(int32_t top, int32_t rows, int32_t height, const std::string &name);

  // Reads what the picture did not need, for the decoder's verdict.
  void Finish(Console &console);

 private:
  // The rows from the last read one to `end`, at the mask's depth; nil when
  // there are none.
  host::Picture ReadTo(int32_t end);

  host::Host &host_;
  std::string path_;
  int bits_;
  image::Decoder decoder_;
  int32_t next_ = 0;  // the first row not read
};

}  // namespace tinct::cli
