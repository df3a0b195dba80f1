/*
 * Brings whole pictures into host memory. LoadShared opens one argument's file, checks it,
 * reserves its size in the call's budget and hands the open decoder to LoadWhole, which loads the
 * pixels and then says the notes. TooMuch words the refusal when the reserve fails.
 */
#include "loading.h"

#include "call_messages.h"
#include "calls/pictures.h"
#include "strips.h"

namespace tinct::cli {

host::Picture LoadWhole(const CallContext &c, image::Decoder &decoder, const std::string &path,
                        int bits, image::Image &image) {
  host::Picture picture =
      calls::LoadPicture(c.host, decoder, path, bits, image, c.globals.autoOrient);
  // Needs `image` as LoadPicture left it, so it has to follow the load.
  NoteDecoded(c.console, path, image);
  return picture;
}

host::Picture LoadShared(const CallContext &c, size_t param, image::Image &image) {
  const Argument &a = c.call.args[param];
  image::Decoder decoder(a.file, LimitsOf(c.globals));
  // Every file of the call uses them: theirs for as long as the call lasts.
  decoder.CheckPixels();
  const uint64_t bytes = WholeBytes(decoder, a.bits);
  // Reserved before LoadWhole runs, so a picture that is too big is refused without being loaded.
  if (!c.budget.Keep(bytes))
    throw image::ImageError(TooMuch(a.file, decoder.header().width, decoder.header().height, "",
                                    bytes, c.budget.available()));
  host::Picture picture = LoadWhole(c, decoder, a.file, a.bits, image);
  WarnIfTurned(c.call, c.globals, a.file, image, c.console);
  return picture;
}

// With `why` empty, 40000 bytes needed and 30000 allowed, the message ends "needs about 40 KB,
// more than --max-memory leaves (30 KB)".
std::string TooMuch(const std::string &path, int32_t width, int32_t height, const std::string &why,
                    uint64_t bytes, uint64_t allowed) {
  return image::InputName(path) + ": a " + std::to_string(width) + "x" + std::to_string(height) +
         " picture" + (why.empty() ? "" : " processed whole (" + why + ")") + " needs about " +
         Megabytes(bytes) + ", more than --max-memory " + (why.empty() ? "leaves" : "allows") +
         " (" + Megabytes(allowed) + ")";
}

}  // namespace tinct::cli
