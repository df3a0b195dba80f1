// The host's side of its objects: counted references (Object, Picture) and a
// picture's pixels. A reference is taken and dropped through the same
// operations the plug-in resolves, so both sides count alike.
#include <utility>

#include "objects.h"
#include "operations.h"

namespace tinct::host {

// A copy takes a reference of its own, which its destructor drops.
Object::Object(const Object &other) : handle_(other.handle_) {
  if (handle_) LockObject(handle_);
}
// The reference changes owner without being counted again; clearing the source keeps its
// destructor from dropping it.
Object::Object(Object &&other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
// The parameter is by value, so the new reference is held before the old one goes. After the swap,
// the old handle is dropped when the parameter is destroyed, and self-assignment works too.
Object &Object::operator=(Object other) noexcept {
  std::swap(handle_, other.handle_);
  return *this;
}
Object::~Object() {
  if (handle_) UnlockObject(handle_);
}
// The caller now owns the reference and must drop it.
REALobjectStruct *Object::release() {
  REALobjectStruct *h = handle_;
  handle_ = nullptr;
  return h;
}
// Takes over a reference that is already counted. Adopting a borrowed handle would drop one
// reference too many.
Object Object::adopt(REALobjectStruct *handle) {
  Object o;
  o.handle_ = handle;
  return o;
}
Picture Picture::adopt(REALpictureStruct *handle) {
  Picture p;
  p.handle_ = reinterpret_cast<REALobjectStruct *>(handle);
  return p;
}

// The result refers to the picture's own data, so it must not outlive the picture.
const PictureData &DataOf(const Picture &p) {
  if (!p) throw Error("nil picture");
  return *PictureOf(reinterpret_cast<const ObjectHeader *>(p.get()));
}

int32_t Picture::pictureType() const { return DataOf(*this).pictureType; }
int32_t Picture::width() const { return DataOf(*this).width; }
int32_t Picture::height() const { return DataOf(*this).height; }
int32_t Picture::depth() const {
  const PictureData &d = DataOf(*this);
  return d.gworld ? (*GetGWorldPixMap(d.gworld))->pixelSize : d.depth;
}
int32_t Picture::rowBytes() const {
  const PictureData &d = DataOf(*this);
  return d.gworld ? (*GetGWorldPixMap(d.gworld))->rowBytes : 0;
}
uint8_t *Picture::row(int32_t y) const {
  const PictureData &d = DataOf(*this);
  if (!d.gworld || y < 0 || y >= d.height) throw Error("no such row");
  // Widened before multiplying, so that a large picture's offset does not overflow 32 bits.
  return TinctGWorldBytes(d.gworld) + static_cast<ptrdiff_t>(y) * rowBytes();
}

Rgb Picture::rgb(int32_t x, int32_t y) const {
  const PictureData &d = DataOf(*this);
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) throw Error("pixel outside the picture");
  return ReadPixel(d, x, y);
}

void Picture::setRgb(int32_t x, int32_t y, Rgb c) const {
  const PictureData &d = DataOf(*this);
  if (x < 0 || y < 0 || x >= d.width || y >= d.height) throw Error("pixel outside the picture");
  WritePixel(d, x, y, c);
}

void Picture::fill(const std::function<Rgb(int32_t, int32_t)> &colour) const {
  const PictureData &d = DataOf(*this);
  // The loops stay within the picture, so setRgb's bounds check is not needed.
  for (int32_t y = 0; y < d.height; ++y)
    for (int32_t x = 0; x < d.width; ++x) WritePixel(d, x, y, colour(x, y));
}

}  // namespace tinct::host
