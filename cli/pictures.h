// Decoded images in and out of host pictures.
#pragma once

#include "host.h"
#include "image/image.h"

namespace tinct::cli {

// A new host picture of `depth` holding the image: filled at 32 bits, then,
// for other depths, redrawn by the host's drawing rules. Empty when the host
// cannot make a picture that large.
host::Picture ToPicture(host::Host &host, const image::Image &image, int depth);

// The colours of a pixel-map picture: one grey channel for one- and 8-bit
// pictures (one-bit black 0, white 255), red, green and blue for the others.
image::Image FromPicture(const host::Picture &picture);

}  // namespace tinct::cli
