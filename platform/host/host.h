// A host runtime for picture plug-ins: it loads a plug-in, answers its
// resolver, owns the pictures and objects that pass between the two, and calls
// the plug-in's registered methods by name from their declarations.
//
// One Host is alive in a process at a time, because a plug-in's resolver takes
// no context. Methods may be called on several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "abi/plugin_abi.h"
#include "platform/pixmap/pixmap.h"

namespace tinct::host {

// Misuse of the host's own API: an unknown method, wrong arguments, a plug-in
// file that cannot be loaded.
class Error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The types a declaration may name. `Object` covers interfaces the host knows.
enum class Type { Integer, Double, Picture, Point, Object };

struct Param {
  std::string name;
  Type type;
  std::string typeName;  // as written in the declaration
};

struct Method {
  std::string name;         // host-language name, as declared
  std::string declaration;  // verbatim
  std::vector<Param> params;
  std::optional<Type> result;
  std::string resultTypeName;
  void *function = nullptr;
};

struct Interface {
  std::string name;
  uint32_t version = 0;
  std::vector<std::string> declarations;
};

// What the plug-in did at start-up, in order.
struct Registration {
  enum Kind { PluginVersion, Interface, Method, Refused } kind;
  std::string text;  // version number, interface name, declaration, or refusal message
};

// The row length of a new picture that is given none, before
// Options::extraRowBytes is added.
enum class RowLength {
  Words,    // the shortest that holds the pixels, rounded up to whole 32-bit words
  Minimal,  // the shortest that holds the pixels: for 24-bit, a lead byte and 3 x width
  Tight,    // for 24-bit, 3 x width: a row's last colour byte is the next row's lead byte
};

struct Options {
  double version = 6.0;                          // what "REALGetRBVersion" answers
  uint64_t maxPictureBytes = uint64_t{4} << 30;  // larger pixel buffers are refused
  int32_t extraRowBytes = 0;                     // added to every new picture's row length
  TinctPlacement placement = kTinctPlaceDefault;
  RowLength rowLength = RowLength::Words;  // of the pictures made with no row length given
};

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  friend bool operator==(const Rgb &, const Rgb &) = default;
};

class Host;
struct HostState;  // the host's own, in its private headers

// A counted reference to a host object; empty means nil.
class Object {
 public:
  Object() = default;
  Object(const Object &other);
  Object(Object &&other) noexcept;
  Object &operator=(Object other) noexcept;
  ~Object();

  explicit operator bool() const { return handle_ != nullptr; }
  REALobjectStruct *get() const { return handle_; }
  // Gives up this reference without dropping it.
  REALobjectStruct *release();
  // Takes over a reference the caller already holds.
  static Object adopt(REALobjectStruct *handle);

 protected:
  REALobjectStruct *handle_ = nullptr;
};

// A counted reference to a host picture, with access to its pixels for the
// host's side (tests, the command line). Pixel maps only, except for the
// description accessors.
class Picture : public Object {
 public:
  Picture() = default;
  static Picture adopt(REALpictureStruct *handle);
  REALpictureStruct *picture() const { return reinterpret_cast<REALpictureStruct *>(handle_); }

  int32_t pictureType() const;
  int32_t width() const;
  int32_t height() const;
  int32_t depth() const;     // the pixel map's bits per pixel (the description's for others)
  int32_t rowBytes() const;  // 0 for pictures that are not pixel maps
  uint8_t *row(int32_t y) const;

  Rgb rgb(int32_t x, int32_t y) const;  // by the host's layout of each depth
  void setRgb(int32_t x, int32_t y, Rgb c) const;
  // Fills every pixel from a function of its coordinates.
  void fill(const std::function<Rgb(int32_t x, int32_t y)> &colour) const;
};

using Arg = std::variant<std::monostate, REALpictureStruct *, REALobjectStruct *, int32_t, double>;

// One argument of a call: nil, a picture, an object, an Integer or a Double.
struct Value {
  Arg arg;
  Value(std::nullptr_t) : arg(std::monostate{}) {}
  Value(const Picture &p) : arg(p ? Arg(p.picture()) : Arg(std::monostate{})) {}
  Value(const Object &o) : arg(o ? Arg(o.get()) : Arg(std::monostate{})) {}
  Value(int32_t i) : arg(i) {}
  Value(double d) : arg(d) {}
};

struct PictureStats {
  int32_t descriptionLocks = 0;
  int32_t pixelLocks = 0;
  int32_t references = 0;
  friend bool operator==(const PictureStats &, const PictureStats &) = default;
};

struct PictureOptions {
  // 0: the host's default length (Options::rowLength). Any other is taken as
  // it is, down to 3 x width for 24-bit pictures, whose last row's last
  // colour byte then lies past the buffer: the host's own pixel access reads
  // that byte as 0 and never writes it.
  int32_t rowBytes = 0;
  std::optional<TinctPlacement> placement;
  // What the picture's description claims as its depth; its pixel map keeps
  // the real pixel size and buffer. For tests of a host that lies.
  std::optional<int32_t> describedDepth;
  // The caller's memory as the picture's pixels, rowBytes (which must then
  // be given) times height bytes from here, taken as they are: not cleared,
  // not freed, and alive as long as the picture is. For a host that shares
  // its memory with the pictures' owner (a WebAssembly module's callers).
  uint8_t *pixels = nullptr;
};

// Memory for the plug-in's next new picture of one size and depth (see
// Host::lendNewPicture), as PictureOptions::pixels.
struct LentPixels {
  uint8_t *pixels = nullptr;
  int32_t width = 0, height = 0, depth = 0, rowBytes = 0;
};

class Host {
 public:
  explicit Host(Options options = {});
  ~Host();
  Host(const Host &) = delete;
  Host &operator=(const Host &) = delete;

  // The live host, for the plug-in's resolver; null when there is none.
  static Host *current();
  // The resolver that plug-ins are started with, for programs that link a
  // plug-in's code directly instead of loading it (kernel tests, benchmarks).
  static REALResolver resolver();
  const Options &options() const;

  // Loads a plug-in and runs its start-up. Throws Error when the file cannot
  // be loaded or is not a plug-in.
  void load(const std::string &path);

  const std::vector<Registration> &registrations() const;
  const std::vector<Method> &methods() const;
  const std::vector<Interface> &interfaces() const;
  const Method *findMethod(std::string_view name) const;  // case-insensitive
  int32_t declaredPluginVersion() const;                  // -1 until declared
  // Every key the plug-in asked the resolver for, in order, repeats included.
  std::vector<std::string> resolvedKeys() const;

  // Calls a registered method. Throws Error for an unknown method or
  // arguments that do not fit its declaration.
  using Result = std::variant<std::monostate, Picture, int32_t, double>;
  Result call(std::string_view method, const std::vector<Value> &args);
  // The same for a method declared `as Picture`; empty means nil.
  Picture callPicture(std::string_view method, const std::vector<Value> &args);
  // The same for a method found once with findMethod, for a caller that
  // makes many calls of it.
  Result call(const Method &method, const std::vector<Value> &args);
  Picture callPicture(const Method &method, const std::vector<Value> &args);

  // Objects. A picture that cannot be made (depth other than 1, 8, 16, 24,
  // 32; a side below 1; too large) is empty.
  Picture newPicture(int32_t width, int32_t height, int32_t depth, PictureOptions options = {});
  // A picture that is not a pixel map: the host can draw it, nothing else.
  Picture newForeignPicture(int32_t width, int32_t height, int32_t depthWord, int32_t pictureType,
                            std::function<Rgb(int32_t x, int32_t y)> colour);
  Object newPoint(int32_t x, int32_t y);
  Object newProgressHandler(std::function<void(int32_t value, int32_t total)> onProgress);
  Object newPlainObject();  // implements no interface

  // The host's drawing: a new picture of `depth` holding `source` converted
  // by the drawing rules; empty if the host cannot make it.
  Picture convert(const Picture &source, int32_t depth);

  // The picture that the calling thread's last selected graphics draw into,
  // while it lives; null before any selection, after selecting nil, or once
  // that picture is gone. Releasing the graphics object keeps the selection.
  REALpictureStruct *selectedTarget() const;

  // The plug-in's next "newPicture" of lent.width x lent.height at
  // lent.depth, asked for on the calling thread, is made over lent.pixels
  // (PictureOptions::pixels), so that a method's result lands where its
  // caller wants it. Each thread has one lending armed at a time: this
  // replaces the calling thread's last, and a null `pixels` disarms it. A
  // call on another thread never takes it, so that two threads' results of
  // one size cannot share memory, and threads that lend at once keep each
  // their own.
  void lendNewPicture(const LentPixels &lent);

  // Accounting.
  PictureStats stats(const Picture &picture) const;
  int32_t references(const Object &object) const;
  size_t liveObjects() const;
  // Faults in the use of locks and references since the host started
  // (unlocking what is not locked, dropping a reference not held, handles
  // that are not live objects), joined in one message; empty when none.
  std::string misuse() const;
  // Locks still held on any live picture, joined in one message; empty when none.
  std::string heldLocks() const;

  // Fault injection.
  void failNewPicture(int nth = 1);      // the nth next "newPicture" from the plug-in gives nil
  void failNewPictureLock(int nth = 1);  // ... or gives a picture whose pixels never lock
  // The nth next "newPicture" from the plug-in makes a picture of this depth
  // and size instead of the one asked for (nil if the host cannot make it).
  void lieNewPicture(int32_t depth, int32_t width, int32_t height, int nth = 1);
  void failLockPixels(const Picture &picture, bool fail = true);
  void withholdKey(std::string key);  // the resolver answers null for it
  // The nth next call from the plug-in of one operation fails as the host or
  // platform would report it: "lockPictureDescription" locks nothing and
  // answers 0; "newPicture", "pluginPictureGraphicsGetter" and
  // "GetInterfaceRoutine" answer null; "LockPixels" reports false. One
  // failure is armed at a time: this disarms the last and forgets its
  // target. Throws Error for any other name.
  void failCall(std::string_view operation, int nth = 1);
  // Calls of one of those operations since the host started.
  int64_t callCount(std::string_view operation) const;
  // The picture that the last failure made by failCall was aimed at, if any.
  REALpictureStruct *lastFailedPicture() const;

 private:
  std::unique_ptr<HostState> state_;
};

}  // namespace tinct::host
