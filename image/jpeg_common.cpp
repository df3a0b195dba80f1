// libjpeg's errors and warnings as tinct reports them, for reading and
// writing alike (see jpeg_common.h).
#include "jpeg_common.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

// After jpeglib.h: which warnings exist depends on its configuration.
#include <jerror.h>

#include "codec.h"

namespace tinct::image::detail {

[[noreturn]] void Abort(j_common_ptr cinfo, const char *reason) {
  auto *error = reinterpret_cast<JpegError *>(cinfo->err);
  std::snprintf(error->reason, sizeof error->reason, "%s", reason);
  std::longjmp(error->jump, 1);
}

namespace {

[[noreturn]] void OnErrorExit(j_common_ptr cinfo) {
  auto *error = reinterpret_cast<JpegError *>(cinfo->err);
  cinfo->err->format_message(cinfo, error->reason);
  std::longjmp(error->jump, 1);
}

// libjpeg warns and carries on where the data is damaged, filling in what it
// lost with grey or garbage; what each warning says about the file.
Report KindOf(int code) {
  switch (code) {
    case JWRN_JPEG_EOF: return Report::Truncated;
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_ARITH_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_EXTRANEOUS_DATA:  // the scan decoded to its end with bytes to spare
    case JWRN_NOT_SEQUENTIAL:
    case JWRN_BOGUS_PROGRESSION: return Report::Error;
    default:  // a bad ICC marker, an unknown JFIF revision or Adobe transform
      return Report::Warning;
  }
}

void OnMessage(j_common_ptr cinfo, int level) {
  auto *error = reinterpret_cast<JpegError *>(cinfo->err);
  if (level >= 0 || !error->reports) return;  // trace output, or the encoder's
  ++cinfo->err->num_warnings;
  const int code = cinfo->err->msg_code;
  char words[JMSG_LENGTH_MAX];
  if (code == JWRN_JPEG_EOF)
    std::snprintf(words, sizeof words, "%s", kTruncated);
  else
    cinfo->err->format_message(cinfo, words);
  if (error->stage)
    error->stage(error->stageTo, KindOf(code), words);
  else
    error->reports->Add(KindOf(code), words);
}

}  // namespace

void InitErrors(JpegError &error) {
  jpeg_std_error(&error.mgr);
  error.mgr.error_exit = OnErrorExit;
  error.mgr.emit_message = OnMessage;
  error.reason[0] = '\0';
}

[[noreturn]] void IoError(j_common_ptr cinfo, const char *what, int code) {
  char reason[200];
  std::snprintf(reason, sizeof reason, "%s: %s", what, std::strerror(code));
  Abort(cinfo, reason);
}

}  // namespace tinct::image::detail
