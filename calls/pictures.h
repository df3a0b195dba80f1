// Decoded images in and out of host pictures.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "image/image.h"
#include "platform/host/host.h"

namespace tinct::calls {

// A new host picture of `depth` holding the image: filled at 32 bits, then,
// for other depths, redrawn by the host's drawing rules. Empty when the host
// cannot make a picture that large.
host::Picture ToPicture(host::Host &host, const image::Image &image, int depth);

// Reads the image file at `path` into a new host picture of `depth`: colour
// files that the codecs deliver 4 bytes a pixel are decoded straight into a
// 32-bit picture's rows, others through `ToPicture`. `image` receives what
// the file held besides (size, transparency, metadata), its colour in
// `pixels` or named in `outer` (rows of the 32-bit picture, alive no longer
// than the returned picture when `depth` is 32, not at all otherwise).
// Throws image::ImageError, naming `path`, for unreadable files and for
// pictures the host cannot hold.
// With `upright`, a picture whose orientation is not upright is turned as
// it is meant to be shown first, and `image` says so.
host::Picture LoadPicture(host::Host &host, const std::string &path,
                          const image::ReadLimits &limits, int depth, image::Image &image,
                          bool upright = false);
// The same for a file whose header `decoder` has read.
host::Picture LoadPicture(host::Host &host, image::Decoder &decoder, const std::string &path,
                          int depth, image::Image &image, bool upright = false);

// The bytes of a host picture's pixels: `rows` rows of `width` at `depth`.
uint64_t PictureBytes(int32_t width, int64_t rows, int depth);

// `width` bools (any byte but 0 true) as a one-bit row, a set bit for true
// (black, the effect applied), from the most significant bit; the last
// byte's bits past `width` 0: the bits of the same mask in black and white
// drawn at one bit onto a new picture.
void BoolsToOneBitRow(const uint8_t *in, uint8_t *out, size_t width);

// What the command says of a file it read, besides its pixels, a line each
// without the "tinct: " before it: "warning: NAME: decoded anyway: ..." for
// the decoder's reports that were let through, then "note: NAME: ..." for
// 16-bit channels reduced and for the reader's own notes.
std::vector<std::string> ReadReport(const std::string &path, const image::Image &image);

// The colours of a 32-bit picture as outer rows, alive as long as the
// picture; the others as FromPicture gives them.
image::Image ViewOf(const host::Picture &picture);

// A 32-bit mask of the picture's transparency, as the methods read masks:
// black where it is opaque (the full effect), white where it is clear
// (none), grey between. Nil when the host cannot make it.
host::Picture MaskFromAlpha(host::Host &host, const image::Image &image);

// Whether an alpha channel (a byte a pixel; empty for none) lets anything
// through. Opaque throughout, a mask of it would change nothing but the
// method's path.
bool Transparent(const std::vector<uint8_t> &alpha);

// An RGB picture without colour (every pixel's three channels alike) made
// grey; any other left as it is.
void GreyIfColourless(image::Image &image);

// A method's result as it goes to a file: its own pixels when `own`, else a
// view of a 32-bit picture's rows; one bit a pixel when the picture is
// one-bit, else shaped by LikeInput.
image::Image ForOutput(const host::Picture &picture, const image::Image &input, bool own,
                       bool makesGrey = false);

// A result written like the file it came from: grey when it has no colour
// and `input` was grey or `makesGrey` (calls::MakesGrey); one bit a pixel
// when `input` was and the result is grey of two levels still.
void LikeInput(image::Image &out, const image::Image &input, bool makesGrey = false);

// What an output carries of its main input besides the pixels and their
// transparency: its metadata, as image::CopyMetadata says.
void CarryMetadata(const image::Image &input, image::Image &out);

// The chroma subsampling of an output: the one asked for, else a JPEG
// input's own when the output is a JPEG too (a 4:4:4 file would lose colour
// detail on every call otherwise), else the writer's default.
image::Subsampling OutputSubsampling(image::Format format, std::optional<image::Subsampling> asked,
                                     const image::Image &input);

// The colours of a pixel-map picture: one grey channel for one- and 8-bit
// pictures (one-bit black 0, white 255), red, green and blue for the others.
image::Image FromPicture(const host::Picture &picture);

}  // namespace tinct::calls
