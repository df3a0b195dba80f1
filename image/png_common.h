// What PNG reading and writing share: libpng's callbacks and the state they
// report into. libpng reports errors by longjmp, so every call into it sits in
// a small function that owns nothing with a destructor and returns false
// when libpng gave up; the callers turn that into an ImageError.
#pragma once

#include <png.h>

#include <cstdio>

#include "codec.h"
#include "codec_limits.h"

namespace tinct::image::detail {

inline constexpr png_alloc_size_t kMaxChunk = limits::kPngChunkBytes;

struct PngIo {
  std::FILE *file = nullptr;   // writing; null: what is written goes nowhere
  Input *input = nullptr;      // reading
  Reports *reports = nullptr;  // reading
  bool ended = false;          // the input ran out
  bool broken = false;         // reading failed: fatal at every level
  char reason[256] = "";
  png_alloc_size_t largest = kMaxChunk;  // reading: the largest allocation libpng may make
  // Reading: the ancillary chunks that libpng reported damaged (in its
  // words' "iCCP: " prefix). libpng keeps some of them anyway, a profile
  // whose CRC is wrong among them; what they held is left out.
  static constexpr int kDamagedKinds = 8;
  char damaged[kDamagedKinds][5] = {};
  int damagedCount = 0;
  void NoteDamage(const char *message);
  bool Damaged(const char *type) const;
};

png_voidp Allocate(png_structp png, png_alloc_size_t size);
void Release(png_structp, png_voidp p);
void OnError(png_structp png, png_const_charp message);
void OnWriteWarning(png_structp, png_const_charp);
void OnReadWarning(png_structp png, png_const_charp message);
[[noreturn]] void IoError(png_structp png, PngIo *io, const char *what, int error);
void ReadData(png_structp png, png_bytep data, size_t length);
void WriteData(png_structp png, png_bytep data, size_t length);
void FlushData(png_structp);

// Puts into `header` the metadata of the chunks after a PNG's pixels,
// marked so, reading them where they lie without moving `input`'s reading.
// False where the file cannot be sought or its chunks cannot be walked:
// then they are known only once the pixels are read.
bool ReadTrailer(const Input &input, Image &header);

}  // namespace tinct::image::detail
