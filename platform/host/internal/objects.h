// How the host lays out its objects in memory, shared by its own files.
//
// Every handle the plug-in sees points at an ObjectHeader. An object's
// properties start `propertyOffset` bytes in (28 or 24, by host version), which
// is where the plug-in reads a Point's x and y.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "platform/host/host.h"
#include "platform/host/testing.h"  // MinimalRowBytes

namespace tinct::host {

enum class Kind : uint32_t { Picture = 1, Point, Progress, Plain, Graphics };

struct ObjectHeader {
  uint32_t magic;
  Kind kind;
  std::atomic<int32_t> refs;
  uint32_t serial;  // counts objects made, so a stale handle cannot pass for a newer object
  void *payload;
};
static_assert(sizeof(ObjectHeader) <= 24, "properties may start right after the header");

inline constexpr uint32_t kObjectMagic = 0x746E6374;  // "tnct"

struct PictureData {
  int32_t pictureType = kPixMapPictureType;
  GWorldPtr gworld = nullptr;  // null for pictures that are not pixel maps
  int32_t width = 0;
  int32_t height = 0;
  int32_t depth = 0;
  std::optional<int32_t> describedDepth;  // the description's depth word, when it lies
  std::atomic<int32_t> descriptionLocks{0};
  std::function<Rgb(int32_t, int32_t)> foreign;  // content of a picture that is not a pixel map
};

struct GraphicsData {
  ObjectHeader *target;  // the picture drawn into; the graphics object holds a reference on it
};

inline PictureData *PictureOf(const ObjectHeader *h) {
  return static_cast<PictureData *>(h->payload);
}

// The data behind a picture of the host's API; throws Error for nil.
const PictureData &DataOf(const Picture &p);

// First byte of row y of a pixel map.
uint8_t *RowOf(const PictureData &p, int32_t y);

// The first `reach` bytes of row y of a pixel map, for the layouts to read
// and write. Only a tight picture's last row lacks room for them all: its
// last colour byte would lie past the buffer. That row is worked on through
// a copy in which the missing byte reads as 0, and Store() puts back what
// was written to the copy, that byte excepted, which is never written.
class RowWindow {
 public:
  RowWindow(const PictureData &p, int32_t y, int64_t reach);
  uint8_t *bytes() { return copy_.empty() ? row_ : copy_.data(); }
  void Store() const;

 private:
  uint8_t *row_;
  size_t room_;  // bytes from the row's start to the buffer's end, when copied
  std::vector<uint8_t> copy_;
};

// The colour of pixel (x, y) of any picture the host knows, and the store of
// one into a pixel map, by the layouts of Picture::rgb.
Rgb ReadPixel(const PictureData &p, int32_t x, int32_t y);
void WritePixel(const PictureData &p, int32_t x, int32_t y, Rgb c);

// Draws `source` into the rectangle (left, top)-(right, bottom) of `target`
// (scaled to it by the nearest pixel when the sizes differ, clipped to the
// target), converting depths by the drawing rules of layouts.h. A target that
// is not a pixel map, or an empty rectangle, draws nothing.
void DrawPicture(const PictureData &source, const PictureData &target, int32_t left, int32_t top,
                 int32_t right, int32_t bottom);

}  // namespace tinct::host
