// The pass in strips: the main picture decoded a band of rows at a time into
// a strip of its own, its masks cut to match or read alongside, and each
// result encoded in turn (see strip_pipeline.h for how the steps overlap).
// Next's state and Write's are apart, so that they may run on two threads.
#include <algorithm>
#include <memory>
#include <utility>

#include "calls/pictures.h"
#include "loading.h"
#include "mask_rows.h"
#include "passes.h"

namespace tinct::cli {
namespace {

class Strips : public Pass {
 public:
  Strips(const InputRun &run, image::Decoder &decoder, int32_t rows)
      : run_(run), c_(run.context), decoder_(decoder), header_(decoder.header()),
        name_(image::InputName(run.input)), width_(header_.width), height_(header_.height),
        main_(static_cast<size_t>(c_.call.signature.mainPicture)), bits_(c_.call.args[main_].bits),
        plan_(rows), shifted_(ShiftedPoint(c_.call.signature)) {}

  std::vector<Shape> Prepare(std::vector<host::Picture> &pictures) override;
  bool InStrips() const override { return true; }
  size_t Reserve(size_t inFlight) override;
  bool Next(Strip &strip) override;
  void Write(Strip &strip) override;
  void Finish() override;

 private:
  // The decoded rows of the next strip as a picture at the call's depth,
  // into strip.decoded where the decoder can; nil once the file has failed.
  host::Picture ReadStrip(Strip &strip);
  // The call's arguments for the strip: progress counts the strips instead,
  // and the point moves with the strip.
  std::vector<Argument> StripArguments() const;
  // What the strips take with `inFlight` of them at once.
  double Need(size_t inFlight) const;
  // One strip at a time is the one-thread path, the encoder's included.
  unsigned EncoderThreadsFor(size_t inFlight) const {
    if (inFlight <= 1) return 1;
    const unsigned share = DeflateThreads(run_.threads, true);
    // A JPEG's bands come at the decoder's pace and take about as long to
    // code as to decode: a few threads keep up, and more only wake on cold
    // cores, taking them from the threads that set the pace.
    return run_.format == image::Format::Jpeg ? std::min(share, kJpegBandThreads) : share;
  }
  static constexpr unsigned kJpegBandThreads = 3;
  image::ImageError TooLarge(int depth) const {
    return image::ImageError(name_ + ": the host cannot hold a " + SizeOf(width_, rows_) +
                             " strip at " + std::to_string(depth) + " bits");
  }

  const InputRun &run_;
  const CallContext &c_;
  image::Decoder &decoder_;
  const image::Image &header_;
  const std::string name_;
  const int32_t width_, height_;
  const size_t main_;
  const int bits_;
  const int32_t plan_;  // rows of each strip
  const int shifted_;
  std::vector<host::Picture> pictures_;                                 // whole, per parameter
  std::vector<size_t> masks_;                                           // cut from pictures_
  std::vector<std::pair<size_t, std::unique_ptr<MaskRows>>> streamed_;  // read alongside
  MemoryBudget::Hold hold_;
  // Next's.
  image::Image band_;
  bool failing_ = false;
  int32_t top_ = 0, rows_ = 0;  // the strip Next gave last
  // Write's.
  image::Image whole_;  // the output's size and metadata, alive until it ends
  bool begun_ = false;
  unsigned encoderThreads_ = 1;
};

std::vector<Shape> Strips::Prepare(std::vector<host::Picture> &pictures) {
  const Call &call = c_.call;
  if (Given(c_.globals, "--max-pixels")) decoder_.CheckPixels();
  // Decided once, on the whole picture.
  image::Image early;
  early.reducedFrom16Bits = header_.reducedFrom16Bits;
  NoteDecoded(c_.console, run_.input, early);
  WarnIfTurned(call, c_.globals, run_.input, header_, c_.console);
  // The masks not read yet come a band at a time beside the picture where
  // they can, else whole.
  std::vector<int> orientations = run_.sharedOrientations;
  for (size_t i : run_.deferred) {
    auto rows = std::make_unique<MaskRows>(c_.host, call.args[i], c_.globals);
    orientations[i] = NotTurned(c_.globals, rows->header());
    if (rows->streams(c_.globals)) {
      WarnIfTurned(call, c_.globals, call.args[i].file, rows->header(), c_.console);
      streamed_.emplace_back(i, std::move(rows));
    } else {
      rows.reset();
      image::Image image;
      pictures[i] = LoadShared(c_, i, image);
    }
  }
  std::vector<Shape> shapes = calls::ShapesOf(pictures);
  shapes[main_] = {width_, height_, bits_};
  for (const auto &[i, rows] : streamed_) shapes[i] = rows->shape();
  orientations[main_] = NotTurned(c_.globals, header_);
  for (size_t i = 0; i < shapes.size(); ++i) shapes[i].orientation = orientations[i];
  // The masks that cover the picture come in strips; the other pictures whole.
  for (size_t i = 0; i < pictures.size(); ++i)
    if (call.signature.params[i].serves == call.signature.mainPicture && pictures[i])
      masks_.push_back(i);
  pictures_ = pictures;
  band_.width = width_;
  return shapes;
}

double Strips::Need(size_t inFlight) const {
  const double most = plan_ + 1;  // rows of the largest strip
  // What each strip in flight holds: its decoded rows, the method's result,
  // its conversions and its masks.
  double strip = Bytes(width_, most, 32) + Bytes(width_, most, bits_) +
                 (decoder_.outerRows() ? 0 : Bytes(width_, most, 32));
  if (bits_ != 32) strip += Bytes(width_, most, bits_) + width_ * most * 3;
  for (size_t m : masks_) strip += Bytes(pictures_[m].width(), most, pictures_[m].depth());
  for (const auto &[i, rows] : streamed_) strip += rows->bytes(most);
  image::WriteOptions options;
  options.threads = EncoderThreadsFor(inFlight);
  return strip * static_cast<double>(inFlight) + static_cast<double>(decoder_.workingBytes()) +
         // the decoder's rows where they are not the strip's, and the encoder's
         (decoder_.outerRows() ? 0 : Bytes(width_, most, 32)) + static_cast<double>(width_) * 64 +
         (run_.format == image::Format::Png
              ? static_cast<double>(image::PngEncoderBytes(width_, options))
          : run_.format == image::Format::Tiff
              ? static_cast<double>(image::TiffEncoderBytes(width_, options))
          : run_.format == image::Format::Jpeg
              ? static_cast<double>(image::JpegEncoderBytes(width_, options))
              : 0);
}

size_t Strips::Reserve(size_t inFlight) {
  // Several strips at once, and the encoder on several threads, only where
  // their memory fits; else one strip at a time on one thread.
  if (inFlight > 1 && Need(inFlight) > static_cast<double>(c_.budget.available())) inFlight = 1;
  encoderThreads_ = EncoderThreadsFor(inFlight);
  const double need = Need(inFlight);
  bool fits = false;
  hold_ = c_.budget.Take(Saturated(need), &fits);
  if (!fits)
    throw image::ImageError(name_ + ": a " + SizeOf(width_, height_) + " picture in strips of " +
                            std::to_string(plan_) + " rows needs about " +
                            Megabytes(Saturated(need)) + ", more than --max-memory allows (" +
                            Megabytes(c_.budget.available()) + ")");
  return inFlight;
}

host::Picture Strips::ReadStrip(Strip &strip) {
  host::Picture &decoded = strip.decoded;
  if (decoder_.outerRows() && (!decoded || decoded.height() != rows_)) {
    decoded = c_.host.newPicture(width_, rows_, 32);
    if (!decoded) throw TooLarge(32);
  }
  band_.height = rows_;
  band_.outer = decoder_.outerRows()
                    ? image::OuterRows{decoded.row(0), static_cast<size_t>(decoded.rowBytes())}
                    : image::OuterRows{};
  decoder_.Read(band_);
  strip.alpha = std::move(band_.alpha);
  // Once the file fails, the rest is only read for the decoder's verdict.
  failing_ = failing_ || decoder_.failing() ||
             std::any_of(streamed_.begin(), streamed_.end(),
                         [](const auto &m) { return m.second->failing(); });
  if (failing_) return {};
  host::Picture picture = !band_.outer  ? calls::ToPicture(c_.host, band_, bits_)
                          : bits_ == 32 ? decoded
                                        : c_.host.convert(decoded, bits_);
  if (!picture) throw TooLarge(bits_);
  return picture;
}

std::vector<Argument> Strips::StripArguments() const {
  std::vector<Argument> args = c_.call.args;
  for (Argument &a : args)
    if (a.kind == Argument::Progress) a.kind = Argument::Nil;
  if (shifted_ >= 0) {
    const Argument &given = c_.call.args[static_cast<size_t>(shifted_)];
    Argument &a = args[static_cast<size_t>(shifted_)];
    a.kind = Argument::Point;  // nil is (0, 0)
    a.x = given.kind == Argument::Point ? given.x : 0;
    a.y = (given.kind == Argument::Point ? given.y : 0) - top_;
  }
  return args;
}

bool Strips::Next(Strip &strip) {
  for (top_ += rows_; top_ < height_; top_ += rows_) {
    rows_ = height_ - top_ <= plan_ + 1 ? height_ - top_ : plan_;
    host::Picture picture = ReadStrip(strip);
    // Not even read on once the decoder has given up on the file.
    if (failing_ && decoder_.exhausted()) return false;
    if (failing_) continue;
    strip.top = top_;
    strip.rows = rows_;
    strip.pictures = pictures_;
    strip.pictures[main_] = std::move(picture);
    for (size_t m : masks_)
      strip.pictures[m] = MaskStrip(c_.host, pictures_[m], top_, rows_, height_, name_);
    for (const auto &[i, mask] : streamed_)
      strip.pictures[i] = mask->Strip(top_, rows_, height_, name_);
    strip.args = StripArguments();
    return true;
  }
  return false;
}

void Strips::Write(Strip &strip) {
  const host::Picture &result = strip.result;
  if (result.width() != width_ || result.height() != strip.rows)
    throw image::ImageError(name_ + ": " + c_.call.signature.name() +
                            " returned a strip of another size");
  // Grey in every strip, or in none: decided by the call, not its rows.
  image::Image out =
      calls::ForOutput(result, header_, false, calls::MakesGrey(c_.call.signature, c_.call.args));
  out.alpha = std::move(strip.alpha);
  if (!begun_) {
    whole_.width = width_;
    whole_.height = height_;
    calls::CarryMetadata(header_, whole_);
    run_.file.Begin(whole_, run_.format, OutputOptions(run_, header_, encoderThreads_));
    begun_ = true;
  }
  run_.file.Rows(out);
  c_.console.report(run_.unit, strip.top + strip.rows, height_);
}

void Strips::Finish() {
  for (const auto &[i, mask] : streamed_) mask->Finish(c_.console);
  image::Image trailer;
  decoder_.Finish(trailer);
  NoteDecoded(c_.console, run_.input, trailer);
  // What a PNG had after its pixels goes after the output's, known only now from a stream.
  if (header_.source == image::Format::Png) calls::CarryMetadata(trailer, whole_);
  for (const std::string &n : run_.file.End())
    c_.console.note("tinct: note: " + image::OutputName(run_.output) + ": " + n);
}

}  // namespace

std::unique_ptr<Pass> StripPass(const InputRun &run, image::Decoder &decoder, int32_t rows) {
  return std::make_unique<Strips>(run, decoder, rows);
}

}  // namespace tinct::cli
