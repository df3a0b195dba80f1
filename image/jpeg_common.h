// What JPEG reading and writing share. libjpeg's errors arrive by longjmp,
// so, as for PNG, each stretch of libjpeg calls sits in a function holding
// nothing with a destructor, which returns false when libjpeg gave up.
#pragma once

#include <csetjmp>
#include <cstddef>
#include <cstdio>  // before jpeglib.h, which needs FILE and size_t

#include <jpeglib.h>

#include "codec.h"
#include "codec_limits.h"

namespace tinct::image::detail {

inline constexpr size_t kBufferBytes = 64 * 1024;
inline constexpr char kExifPrefix[6] = {'E', 'x', 'i', 'f', 0, 0};
inline constexpr char kXmpPrefix[] = "http://ns.adobe.com/xap/1.0/";  // and its terminating zero
inline constexpr char kPhotoshopPrefix[] = "Photoshop 3.0";  // APP13's, and its terminating zero
// An APP1 segment holds at most 65533 bytes after its length word.
inline constexpr size_t kMaxExif = limits::kJpegSegmentBytes - sizeof kExifPrefix;
inline constexpr size_t kMaxXmp = limits::kJpegSegmentBytes - sizeof kXmpPrefix;
inline constexpr size_t kMaxResources = limits::kJpegSegmentBytes - sizeof kPhotoshopPrefix;
// A profile goes in at most 255 APP2 markers of 65519 bytes each.
inline constexpr size_t kMaxIcc = size_t{255} * 65519;
// A file that ends inside its data, in the words of both the reader and the warning.
inline constexpr char kTruncated[] = "file ends early (truncated)";

struct JpegError {
  jpeg_error_mgr mgr;  // first: libjpeg hands back a pointer to it
  std::jmp_buf jump;
  char reason[JMSG_LENGTH_MAX + 64];
  Reports *reports = nullptr;  // decoding only
  // Where set, the decoder's warnings go here instead, to be added to
  // `reports` later and elsewhere (see jpeg_scan.h).
  void (*stage)(void *to, Report kind, const char *words) = nullptr;
  void *stageTo = nullptr;
};

// Reports each warning of the decoder (where `reports` is set) by its kind;
// errors end in a longjmp to `jump` with the words in `reason`.
void InitErrors(JpegError &error);
// Gives up on the file: a longjmp to `jump` with `reason` as the words.
[[noreturn]] void Abort(j_common_ptr cinfo, const char *reason);
// An error of reading or writing the file itself, in the words of `code`.
[[noreturn]] void IoError(j_common_ptr cinfo, const char *what, int code);

}  // namespace tinct::image::detail
