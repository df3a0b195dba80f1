// Files and pictures that the image tests make for themselves.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "image/image.h"

namespace tinct::image::test {

using Bytes = std::vector<uint8_t>;

// A fresh directory, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  std::vector<std::string> Entries() const;  // names, sorted

 private:
  std::string dir_;
};

// Smooth gradients plus a pixel-level texture, so that both codecs have real work.
Image Pattern(int32_t width, int32_t height, int channels, bool alpha);

Bytes ReadBytes(const std::string &path);
void WriteBytes(const std::string &path, const Bytes &bytes);

// A well-formed ICC profile without tags, of `size` bytes (at least 132),
// describing `space` ("RGB " or "GRAY").
std::vector<uint8_t> FakeIcc(const std::string &space, size_t size);
// A big-endian TIFF header with an empty IFD, padded to `size` bytes.
std::vector<uint8_t> FakeExif(size_t size);

// How WriteJpeg encodes: quality 75 is libjpeg's own default.
struct JpegOptions {
  int quality = 75;
  bool progressive = false;                     // in libjpeg's simple series of scans
  Subsampling subsampling = Subsampling::S420;  // libjpeg's default
  int restartRows = 0;                          // a restart marker after every so many rows of MCUs
  bool arithmetic = false;                      // arithmetic coding instead of Huffman's
};
// A JPEG written by libjpeg itself, for the readers to face files that are not
// tinct's own: `image` grey, RGB, or with 4 channels CMYK as stored (which
// libjpeg marks as Adobe's: ink inverted, 255 none), its `icc` in APP2 markers.
void WriteJpeg(const std::string &path, const Image &image, const JpegOptions &options = {});

// Reads the file in bands of 1, 2, 3, 1, 2, 3... rows (one band where the
// decoder is not banded), into one picture.
Image ReadInBands(const std::string &path, const ReadLimits &limits = {});
// The same pixels, transparency, profile, EXIF and count of defects.
void ExpectSame(const Image &a, const Image &b);

// Where the PngSuite lies, or empty when this checkout has no test data.
std::string PngSuiteDir();

// Runs `read` and expects an ImageError whose message names `path` and holds `reason`.
template <typename F>
void ExpectImageError(F &&read, const std::string &path, const std::string &reason) {
  try {
    read();
    ADD_FAILURE() << "no ImageError for " << path;
  } catch (const ImageError &e) {
    const std::string what = e.what();
    EXPECT_NE(what.find(path), std::string::npos) << what;
    EXPECT_NE(what.find(reason), std::string::npos) << what;
  }
}

}  // namespace tinct::image::test
