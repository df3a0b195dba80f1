// A PNG's chunks after its pixels, read before them where the file can be
// sought: an eXIf there says how the picture is turned, which a caller may
// need to know before the first row, and the texts there are written after
// the pixels of an output begun before the input's end is reached.
#include <png.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <optional>

#include "codec.h"
#include "metadata.h"
#include "png_common.h"
#include "png_metadata.h"

namespace tinct::image::detail {
namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

uint32_t BigEndian32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
         static_cast<uint32_t>(p[2]) << 8 | p[3];
}

void Put32(std::vector<uint8_t> &out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

void PutChunk(std::vector<uint8_t> &out, const char *type, const std::vector<uint8_t> &data) {
  Put32(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32(out,
        static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// The bytes of the chunks between the last IDAT and IEND, found by their
// lengths alone (a few bytes read for each chunk, none of the pixels);
// nothing where the chunks cannot be walked to an IEND or they are more
// than a chunk may be.
std::optional<std::vector<uint8_t>> TrailingChunks(int fd) {
  uint64_t at = sizeof kSignature, trailer = 0;
  for (;;) {
    uint8_t head[8];
    if (pread(fd, head, sizeof head, static_cast<off_t>(at)) != sizeof head) return std::nullopt;
    const uint64_t next = at + 12 + BigEndian32(head);
    if (std::memcmp(head + 4, "IDAT", 4) == 0) trailer = next;
    if (std::memcmp(head + 4, "IEND", 4) == 0) break;
    at = next;
  }
  if (!trailer || at < trailer || at - trailer > limits::kPngChunkBytes) return std::nullopt;
  std::vector<uint8_t> bytes(at - trailer);
  if (!bytes.empty() && pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(trailer)) !=
                            static_cast<ssize_t>(bytes.size()))
    return std::nullopt;
  return bytes;
}

struct Closer {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

bool ReadChunks(png_structp png, png_infop info, PngIo &io) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_read_fn(png, &io, ReadData);
  png_set_benign_errors(png, 1);
  png_set_chunk_malloc_max(png, kMaxChunk);
  KeepUnknownChunks(png);
  png_read_info(png, info);
  return true;
}

}  // namespace

bool ReadTrailer(const Input &input, Image &header) {
  const int fd = input.seekable();
  if (fd < 0) return false;
  const std::optional<std::vector<uint8_t>> chunks = TrailingChunks(fd);
  if (!chunks) return false;
  if (chunks->empty()) return true;
  // The chunks read as if before the pixels of a 1 x 1 grey picture, which
  // libpng reads up to its first IDAT; the file's own reading reports what
  // is wrong with them.
  std::vector<uint8_t> file(kSignature, kSignature + sizeof kSignature);
  std::vector<uint8_t> ihdr;
  Put32(ihdr, 1);
  Put32(ihdr, 1);
  ihdr.insert(ihdr.end(), {8, PNG_COLOR_TYPE_GRAY, 0, 0, 0});
  PutChunk(file, "IHDR", ihdr);
  file.insert(file.end(), chunks->begin(), chunks->end());
  PutChunk(file, "IDAT", {});
  const std::unique_ptr<std::FILE, Closer> memory(fmemopen(file.data(), file.size(), "rb"));
  if (!memory) return false;
  Input in(memory.get(), input.name());
  Reports reports(FailOn::None);
  PngIo io;
  io.input = &in;
  io.reports = &reports;
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &io, OnError, OnReadWarning,
                                             &io, Allocate, Release);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const bool read = info && ReadChunks(png, info, io);
  if (read) {
    Image found;
    TakeTextAndTime(png, info, found);
    for (TextChunk &t : found.texts) {
      t.afterPixels = true;
      header.texts.push_back(std::move(t));
    }
    if (header.xmp.empty()) header.xmp = std::move(found.xmp);
    if (found.time.known()) header.time = found.time;
    if (header.exif.empty() && !io.Damaged("eXIf")) {
      header.exif = ExifChunk(png, info);
      header.exifAfterPixels = !header.exif.empty();
      header.orientation = ExifOrientation(header.exif);
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return read;
}

}  // namespace tinct::image::detail
