// libtiff on bytes in memory: a file to read is all at hand, and a file to
// write is assembled in memory, because libtiff seeks back to link its
// directories and an output may be a pipe. Messages go to the handle's own
// record, not to libtiff's process-wide handlers, so that threads reading
// different files do not mix them.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace tinct::image::detail {

struct TiffMessages {
  std::string error;  // the first one
  std::vector<std::string> warnings;
};

class TiffFile {
 public:
  // Reading `data`, which outlives the handle; `maxAlloc` bounds any one
  // allocation of libtiff's.
  TiffFile(const std::vector<uint8_t> &data, const std::string &path, uint64_t maxAlloc);
  // Writing into `out`.
  TiffFile(std::vector<uint8_t> &out, const std::string &path);
  ~TiffFile();
  TiffFile(const TiffFile &) = delete;
  TiffFile &operator=(const TiffFile &) = delete;

  TIFF *get() const { return tiff_; }
  const TiffMessages &messages() const { return messages_; }
  // Flushes and closes a file being written; false on failure.
  bool Close();

  // Used by the client procedures.
  struct Memory {
    const uint8_t *data = nullptr;  // reading
    std::vector<uint8_t> *out = nullptr;  // writing
    uint64_t size = 0;
    uint64_t position = 0;
  };

 private:
  Memory memory_;
  TiffMessages messages_;
  TIFF *tiff_ = nullptr;
};

}  // namespace tinct::image::detail
