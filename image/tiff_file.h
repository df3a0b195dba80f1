// libtiff on a file that can be sought, read and written where libtiff asks
// without moving the descriptor's own offset, or on bytes in memory: a
// stream is read whole first, and a file for a stream is assembled in
// memory, because libtiff seeks back to link its directories. Messages go
// to the handle's own record, not to libtiff's process-wide handlers, so
// that threads reading different files do not mix them.
#pragma once

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codec.h"

namespace tinct::image::detail {

// libtiff's messages about one file. Until `phase` is set, an error is the
// file's end (its header or directory is unusable) and only the first is
// kept; from then on errors are reports of that kind, and warnings are
// reports of their own kind throughout.
struct TiffMessages {
  std::string error;
  Reports *reports = nullptr;  // reading
  Report phase{};              // 0 until the pixels are read
};

class TiffFile {
 public:
  // Reading `data`, which outlives the handle, reporting to `reports`;
  // `maxAlloc` bounds any one allocation of libtiff's.
  TiffFile(const std::vector<uint8_t> &data, const std::string &path, uint64_t maxAlloc,
           Reports &reports);
  // Reading the regular file open as `fd`, which outlives the handle.
  TiffFile(int fd, const std::string &path, uint64_t maxAlloc, Reports &reports);
  // Writing into `out`.
  TiffFile(std::vector<uint8_t> &out, const std::string &path);
  // Writing the regular file open as `fd` from its first byte.
  TiffFile(int fd, const std::string &path);
  ~TiffFile();
  TiffFile(const TiffFile &) = delete;
  TiffFile &operator=(const TiffFile &) = delete;

  TIFF *get() const { return tiff_; }
  const TiffMessages &messages() const { return messages_; }
  // From now on errors are reports of `kind`.
  void Phase(Report kind) { messages_.phase = kind; }
  // Flushes and closes a file being written; false on failure.
  bool Close();

  // The bytes' size: the file's, or what is written so far.
  uint64_t size() const { return memory_.size; }
  // The errno of the file's failed read or write, or 0.
  int error() const { return memory_.error; }

  // Used by the client procedures.
  struct Memory {
    const uint8_t *data = nullptr;        // reading memory
    std::vector<uint8_t> *out = nullptr;  // writing memory
    int fd = -1;                          // reading or writing a file
    uint64_t size = 0;
    uint64_t position = 0;
    int error = 0;  // the errno of a failed read or write of the file
  };

 private:
  Memory memory_;
  TiffMessages messages_;
  TIFF *tiff_ = nullptr;
};

}  // namespace tinct::image::detail
