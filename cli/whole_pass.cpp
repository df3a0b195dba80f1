// The pass of a picture processed whole: one strip of its own height, read
// and written at once, the method reporting its own progress.
#include <memory>
#include <utility>

#include "calls/pictures.h"
#include "loading.h"
#include "passes.h"

namespace tinct::cli {
namespace {

class Whole : public Pass {
 public:
  Whole(const InputRun &run, image::Decoder *decoder, std::string why)
      : run_(run), c_(run.context), decoder_(decoder), why_(std::move(why)) {}

  std::vector<Shape> Prepare(std::vector<host::Picture> &pictures) override;
  bool InStrips() const override { return false; }
  // Held before the picture is read, in Prepare.
  size_t Reserve(size_t) override { return 1; }
  bool Next(Strip &strip) override;
  void Write(Strip &strip) override;
  void Finish() override {}

 private:
  // Reads the main picture within --max-pixels and the memory it takes.
  host::Picture ReadMain();

  const InputRun &run_;
  const CallContext &c_;
  image::Decoder *decoder_;  // null without a main picture
  const std::string why_;
  std::vector<host::Picture> pictures_;
  image::Image main_;  // what the file held besides its pixels
  MemoryBudget::Hold hold_;
  bool given_ = false;  // the strip, to Next
};

host::Picture Whole::ReadMain() {
  const std::string &path = run_.input;
  const int bits = c_.call.args[static_cast<size_t>(c_.call.signature.mainPicture)].bits;
  // --max-pixels, then the memory the whole picture takes.
  decoder_->CheckPixels();
  const uint64_t bytes = WholeBytes(*decoder_, bits);
  bool fits = false;
  hold_ = c_.budget.Take(bytes, &fits);
  if (!fits)
    throw image::ImageError(TooMuch(path, decoder_->header().width, decoder_->header().height, why_,
                                    bytes, c_.budget.available()));
  host::Picture picture = LoadWhole(c_, *decoder_, path, bits, main_);
  main_.pixels = {};  // the picture holds them now
  main_.outer = {};
  WarnIfTurned(c_.call, c_.globals, path, main_, c_.console);
  return picture;
}

std::vector<Shape> Whole::Prepare(std::vector<host::Picture> &pictures) {
  std::vector<int> orientations = run_.sharedOrientations;
  if (decoder_) {
    for (size_t i : run_.deferred) {
      image::Image image;
      pictures[i] = LoadShared(c_, i, image);
      orientations[i] = NotTurned(c_.globals, image);
    }
    const auto main = static_cast<size_t>(c_.call.signature.mainPicture);
    pictures[main] = ReadMain();
    orientations[main] = NotTurned(c_.globals, main_);
  }
  pictures_ = pictures;
  std::vector<Shape> shapes = calls::ShapesOf(pictures);
  for (size_t i = 0; i < shapes.size(); ++i) shapes[i].orientation = orientations[i];
  return shapes;
}

bool Whole::Next(Strip &strip) {
  if (given_) return false;
  given_ = true;
  strip.pictures = std::move(pictures_);
  strip.args = c_.call.args;
  return true;
}

void Whole::Write(Strip &strip) {
  // Written from the picture's own rows where it can be; a result handed
  // back needs pixels of its own.
  image::Image out = calls::ForOutput(strip.result, main_, run_.result != nullptr,
                                      calls::MakesGrey(c_.call.signature, c_.call.args));
  // Every method keeps width and height; a result that did not could not
  // carry the input's transparency.
  if (decoder_ && out.width == main_.width && out.height == main_.height)
    out.alpha = std::move(main_.alpha);
  if (decoder_) calls::CarryMetadata(main_, out);
  for (const std::string &n : run_.file.Write(
           out, run_.format, OutputOptions(run_, main_, DeflateThreads(run_.threads, false))))
    c_.console.note("tinct: note: " + image::OutputName(run_.output) + ": " + n);
  if (run_.result) *run_.result = std::move(out);
}

}  // namespace

std::unique_ptr<Pass> WholePass(const InputRun &run, image::Decoder *decoder, std::string why) {
  return std::make_unique<Whole>(run, decoder, std::move(why));
}

}  // namespace tinct::cli
