/*
 * Gives libtiff a set of client procedures that act on one Memory record, so the same calls serve
 * a descriptor or a byte buffer, in either direction. A constructor fills in that record and the
 * message record, then Open hands libtiff the addresses of both. From then on libtiff drives the
 * procedures, which share one position and one size, while OnError and OnWarning sort its
 * messages. Both records must stay in place until TIFFClose, since closing can still write and
 * report.
 */
#include "tiff_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <limits>
#include <mutex>

namespace tinct::image::detail {
namespace {

using Memory = TiffFile::Memory;

// pread and pwrite whole, however the kernel splits them.
template <typename Io>
tmsize_t FileIo(Memory &m, Io io, void *buffer, tmsize_t size) {
  if (size < 0) return 0;
  auto *bytes = static_cast<uint8_t *>(buffer);
  size_t done = 0;
  while (done < static_cast<size_t>(size)) {
    // The offset is passed explicitly because m.position moves only after the loop. A transfer of
    // 100 bytes split into 60 and 40 makes its second call at position + 60.
    const ssize_t n = io(m.fd, bytes + done, static_cast<size_t>(size) - done,
                         static_cast<off_t>(m.position + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) m.error = errno;
    // Zero bytes, as at the end of the file, stops the loop without setting m.error, so the caller
    // sees only a short count.
    if (n <= 0) break;
    done += static_cast<size_t>(n);
  }
  m.position += done;
  return static_cast<tmsize_t>(done);
}

tmsize_t ReadProc(thandle_t h, void *buffer, tmsize_t size) {
  auto *m = static_cast<Memory *>(h);
  if (m->fd >= 0 && !m->out) return FileIo(*m, pread, buffer, size);
  if (!m->data || size < 0 || m->position >= m->size) return 0;
  // Clamped to what is left: 100 bytes asked for at position 90 of 120 give 30.
  const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(size), m->size - m->position);
  std::memcpy(buffer, m->data + m->position, n);
  m->position += n;
  return static_cast<tmsize_t>(n);
}

tmsize_t WriteProc(thandle_t h, void *buffer, tmsize_t size) {
  auto *m = static_cast<Memory *>(h);
  if (m->fd >= 0 && !m->data) {
    const tmsize_t wrote = FileIo(
        *m, [](int fd, const void *b, size_t n, off_t at) { return pwrite(fd, b, n, at); }, buffer,
        size);
    // Size is a high-water mark: going back to patch an earlier offset must not shrink it, or a
    // later SEEK_END would land inside data already written.
    m->size = std::max(m->size, m->position);
    return wrote;
  }
  if (!m->out || size < 0) return 0;
  const uint64_t end = m->position + static_cast<uint64_t>(size);
  // Grown before data() is taken, since resizing may move the buffer. Writing 4 bytes at position
  // 10 of an 8-byte buffer makes it 14 long, with bytes 8 and 9 zero.
  if (end > m->out->size()) m->out->resize(end);
  std::memcpy(m->out->data() + m->position, buffer, static_cast<size_t>(size));
  m->position = end;
  m->size = std::max(m->size, end);
  return size;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto *m = static_cast<Memory *>(h);
  // Any whence other than SEEK_CUR and SEEK_END counts from the start.
  const uint64_t base = whence == SEEK_CUR ? m->position : whence == SEEK_END ? m->size : 0;
  // A negative offset arrives wrapped into toff_t; so does the sum. A place
  // beyond the end reads nothing.
  m->position = base + offset;
  return m->position;
}

// The descriptor or buffer belongs to the caller and stays open after TIFFClose.
int CloseProc(thandle_t) { return 0; }
toff_t SizeProc(thandle_t h) { return static_cast<Memory *>(h)->size; }

int MapProc(thandle_t h, void **base, toff_t *size) {
  auto *m = static_cast<Memory *>(h);
  // A file is read where libtiff asks, never mapped: its mapped pages
  // would count as the process's memory.
  if (!m->data) return 0;
  *base = const_cast<uint8_t *>(m->data);
  *size = m->size;
  // libtiff now reads the caller's bytes in place; returning 0 instead sends it through ReadProc.
  // Nothing is allocated here, so UnmapProc has nothing to undo.
  return 1;
}

void UnmapProc(thandle_t, void *, toff_t) {}

std::string Format(const char *module, const char *fmt, va_list ap) {
  char text[512];
  // Longer messages are cut to 511 characters and the terminator.
  std::vsnprintf(text, sizeof text, fmt, ap);
  return module && *module ? std::string(module) + ": " + text : text;
}

int OnError(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  auto *m = static_cast<TiffMessages *>(user);
  const std::string words = Format(module, fmt, ap);
  // A handle opened for writing has no reports, so its errors land in `error` whatever the phase,
  // and Close looks there.
  if (m->reports && m->phase != Report{})
    m->reports->Add(m->phase, words.c_str());
  else if (m->error.empty())
    m->error = words;
  // Nonzero tells libtiff the message is dealt with, so it does not go on to the process-wide
  // handler.
  return 1;
}

// A tag that libtiff does not know is a private tag, no damage.
int OnWarning(TIFF *, void *user, const char *module, const char *fmt, va_list ap) {
  auto *m = static_cast<TiffMessages *>(user);
  const std::string words = Format(module, fmt, ap);
  if (m->reports && words.find("Unknown field with tag") == std::string::npos)
    m->reports->Add(Report::Warning, words.c_str());
  return 1;
}

// Every message has a handle of its own; the process-wide handlers, which
// would print, are silenced once.
void SilenceGlobalHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
  });
}

TIFF *Open(const std::string &path, const char *mode, Memory &memory, TiffMessages &messages,
           uint64_t maxAlloc) {
  SilenceGlobalHandlers();
  TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
  if (!options) return nullptr;
  TIFFOpenOptionsSetErrorHandlerExtR(options, OnError, &messages);
  TIFFOpenOptionsSetWarningHandlerExtR(options, OnWarning, &messages);
  // 0 sets no limit. The cap is clamped before the cast because tmsize_t is signed: UINT64_MAX
  // would otherwise turn into -1.
  if (maxAlloc)
    TIFFOpenOptionsSetMaxSingleMemAlloc(
        options, static_cast<tmsize_t>(std::min<uint64_t>(
                     maxAlloc, static_cast<uint64_t>(std::numeric_limits<tmsize_t>::max()))));
  TIFF *tiff = TIFFClientOpenExt(path.c_str(), mode, &memory, ReadProc, WriteProc, SeekProc,
                                 CloseProc, SizeProc, MapProc, UnmapProc, options);
  // libtiff has copied what it needs from the options by now, so they are freed whether or not the
  // open succeeded.
  TIFFOpenOptionsFree(options);
  return tiff;
}

}  // namespace

TiffFile::TiffFile(const std::vector<uint8_t> &data, const std::string &path, uint64_t maxAlloc,
                   Reports &reports) {
  // Set before Open, because reading the header and first directory can already raise warnings.
  messages_.reports = &reports;
  memory_.data = data.data();
  memory_.size = data.size();
  tiff_ = Open(path, "r", memory_, messages_, maxAlloc);
}

TiffFile::TiffFile(int fd, const std::string &path, uint64_t maxAlloc, Reports &reports) {
  messages_.reports = &reports;
  memory_.fd = fd;
  struct stat info {};
  // FileIo does not consult this size; it answers SizeProc, SEEK_END and size().
  memory_.size = fstat(fd, &info) == 0 ? static_cast<uint64_t>(info.st_size) : 0;
  tiff_ = Open(path, "r", memory_, messages_, maxAlloc);
}

TiffFile::TiffFile(std::vector<uint8_t> &out, const std::string &path) {
  memory_.out = &out;
  tiff_ = Open(path, "w", memory_, messages_, 0);
}

TiffFile::TiffFile(int fd, const std::string &path) {
  // Size starts at 0 and is not taken from the descriptor, so it counts only what this handle
  // writes.
  memory_.fd = fd;
  tiff_ = Open(path, "w", memory_, messages_, 0);
}

TiffFile::~TiffFile() {
  if (tiff_) TIFFClose(tiff_);
}

bool TiffFile::Close() {
  if (!tiff_) return false;
  // Flushed separately because TIFFClose returns nothing. The error text is checked after closing,
  // to catch what the close itself reports.
  const bool flushed = TIFFFlush(tiff_) == 1;
  TIFFClose(tiff_);
  // Keeps the destructor from closing again; a second Close returns false.
  tiff_ = nullptr;
  return flushed && messages_.error.empty();
}

}  // namespace tinct::image::detail
