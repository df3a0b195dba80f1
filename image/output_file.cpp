// Opening an output and completing it: standard output, special files written
// in place, and regular files replaced whole through a temporary file.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "codec.h"
#include "output_commit.h"
#include "temporaries.h"

namespace tinct::image {

using detail::Fail;

namespace {

namespace fs = std::filesystem;

std::string Reason(int error) { return std::strerror(error); }

// A temporary file is made 0600; a new picture gets the mode any new file
// would. The mask is read, not set and restored, because umask() is
// process-wide and writers may run on several threads.
mode_t NewFileMode() {
  mode_t mask = 022;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Umask:", 0) == 0)
      mask = static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return static_cast<mode_t>(0666 & ~mask);
}

std::string Parent(const std::string &path) {
  const std::string dir = fs::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

// Whether the folder holding `path` is /proc or lies below it.
bool InProc(const std::string &path) {
  char real[PATH_MAX];
  if (!realpath(Parent(path).c_str(), real)) return false;
  return std::strcmp(real, "/proc") == 0 || std::strncmp(real, "/proc/", 6) == 0;
}

struct Resolved {
  std::string file;         // the path with every symlink followed
  bool descriptor = false;  // it went through /proc: an open descriptor's magic link
};

// Follows symlinks one at a time, as far as they lead; a missing file ends
// the walk (a dangling link names the file to create). /proc's links name
// descriptors, which may be pipes with no path at all, so they stop it.
Resolved Follow(const std::string &path) {
  std::string at = path;
  for (int hop = 0; hop < 40; ++hop) {
    if (InProc(at)) return {at, true};
    struct stat info {};
    if (lstat(at.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) break;
    std::string link(PATH_MAX, '\0');
    const ssize_t length = readlink(at.c_str(), link.data(), link.size());
    if (length < 0) break;
    link.resize(static_cast<size_t>(length));
    at = !link.empty() && link[0] == '/' ? link : (fs::path(Parent(at)) / link).string();
  }
  return {at, false};
}

// Whether the caller may replace the regular file `target`, as cp and the
// image tools decide whether they may write over it: by the file's own write
// permission for the caller, not only the folder's (which alone lets a file
// be replaced by rename). A sticky folder (/tmp) lets only the file's owner,
// the folder's and root rename over it. 0, or the errno that refuses it.
int ReplaceRefusal(const std::string &target, const struct stat &file) {
  if (faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0) return errno;
  const uid_t me = geteuid();
  struct stat folder {};
  if (me != 0 && file.st_uid != me && stat(Parent(target).c_str(), &folder) == 0 &&
      (folder.st_mode & S_ISVTX) && folder.st_uid != me)
    return EPERM;
  return 0;
}

}  // namespace

struct Output::Impl {
  enum Kind { kStandardOutput, kInPlace, kReplace } kind = kReplace;
  std::string name;    // for messages
  std::string target;  // kReplace: the file renamed over
  std::FILE *file = nullptr;
  detail::TemporaryFile temp;
  OutputBatch *batch = nullptr;  // kReplace: makes the file last instead
  bool written = false;
  // Between Begin and End.
  const Image *header = nullptr;  // the caller's, alive until End
  detail::Notes notes;
  Format format = Format::Png;
  WriteOptions options;
  std::unique_ptr<detail::RowEncoder> encoder;
  int32_t rows = 0;  // written so far
  Image layout;      // the first band's channels, outer rows and alpha, without rows

  void Open(int fd, const std::string &what) {
    if (fd < 0) Fail(name, what + ": " + Reason(errno));
    file = fdopen(fd, "wb");
    if (!file) {
      const int error = errno;
      close(fd);
      Fail(name, "cannot write: " + Reason(error));
    }
  }

  // The mode of the file replaced, and its owner and group where they are
  // the caller's to keep, or a new file's mode.
  int TakeOverMode(int fd) const {
    struct stat old {};
    mode_t mode = 0;
    if (stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
      // The caller's own file keeps its group (one the caller belongs to);
      // root, who may give files away, keeps its owner too, as writing in
      // place would. Someone else's file that the caller may write becomes
      // the caller's: a group of theirs is not the caller's to hand on.
      const uid_t me = geteuid();
      const bool keeps = old.st_uid == me || me == 0;
      const uid_t owner = me == 0 ? old.st_uid : static_cast<uid_t>(-1);
      // A group the caller is not in is refused: the file stays in the caller's own.
      if (keeps && fchown(fd, owner, old.st_gid) != 0) {
      }
      // After the owner: changing it clears the set-id bits. Another's set-id
      // bits are not carried to the caller's own file.
      mode = old.st_mode & (keeps ? 07777 : 0777);
    } else {
      mode = NewFileMode();
    }
    return fchmod(fd, mode) == 0 ? 0 : errno;
  }

  void Complete() {
    int error = 0;
    errno = 0;
    // Errors of buffered writes may show only at the flush or the close.
    if (std::fflush(file) != 0 || std::ferror(file)) error = errno ? errno : EIO;
    const int fd = fileno(file);
    if (!error && kind == kReplace) error = TakeOverMode(fd);
    if (kind == kReplace && !error) return Last(fd);
    if (std::fclose(file) != 0 && !error) error = errno;
    file = nullptr;
    if (error) Fail(name, "cannot write: " + Reason(error));
  }

  // The temporary file, complete, made to last under the target's name, or
  // handed to the batch that does so together with others.
  void Last(int fd) {
    int kept = -1, error = 0;
    if (batch)
      error = (kept = fcntl(fd, F_DUPFD_CLOEXEC, 0)) < 0 ? errno : 0;
    else
      error = detail::SyncData(fd);
    if (std::fclose(file) != 0 && !error) error = errno;
    file = nullptr;
    if (error) {
      if (kept >= 0) close(kept);
      Fail(name, "cannot write: " + Reason(error));
    }
    if (batch) return batch->HandOver(temp, kept, target, name);
    detail::RenameIntoPlace(temp, target, name);
  }
};

Output::Output(const std::string &path, OutputBatch *batch) : impl_(std::make_unique<Impl>()) {
  Impl &o = *impl_;
  o.name = OutputName(path);
  o.batch = batch;
  if (path == "-") {
    o.kind = Impl::kStandardOutput;
    // A descriptor of its own, closed (and its errors seen) when complete.
    o.Open(fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0), "cannot write");
    return;
  }
  const Resolved resolved = Follow(path);
  struct stat info {};
  const bool exists = stat(path.c_str(), &info) == 0;
  if (!exists && errno != ENOENT) Fail(o.name, "cannot write: " + Reason(errno));
  if (exists && S_ISDIR(info.st_mode)) Fail(o.name, "cannot write: " + Reason(EISDIR));
  if (resolved.descriptor || (exists && !S_ISREG(info.st_mode))) {
    // Never replaced: the FIFO's reader, the terminal, the device stay as
    // they are. O_TRUNC is ignored by all but regular files.
    o.kind = Impl::kInPlace;
    o.Open(open(path.c_str(), O_WRONLY | O_TRUNC | O_NOCTTY | O_CLOEXEC), "cannot open");
    return;
  }
  o.target = resolved.file;
  if (exists)
    if (const int refused = ReplaceRefusal(o.target, info))
      Fail(o.name, "cannot write: " + Reason(refused));
  const std::string dir = Parent(o.target);
  // Hidden, and named after the target so that a stray one is recognisable;
  // shortened so that a target name near the length limit still gets one.
  // Appended rather than "." + ...: GCC 12 at -O3 warns falsely (-Wrestrict)
  // on a literal prepended to a temporary string.
  std::string name(1, '.');
  name += fs::path(o.target).filename().string().substr(0, 200) + ".";
  const std::string stem = (fs::path(dir) / name).string();
  if (o.batch) o.batch->WillWriteInto(dir);
  o.Open(o.temp.Create(stem), "cannot create a file in " + dir);
}

Output::~Output() {
  if (impl_->file) std::fclose(impl_->file);
}

namespace {

// What the format has no place for, said rather than dropped.
void NoteUncarried(const Image &header, Format format, detail::Notes &notes) {
  const char *name = format == Format::Png ? "PNG" : format == Format::Tiff ? "TIFF" : "WebP";
  if (!header.iptc.empty() && format != Format::Jpeg && format != Format::Tiff)
    notes.push_back(std::string("IPTC data left out: ") + name + " files have no place for it");
  if (!header.comment.empty() && format != Format::Jpeg)
    notes.push_back(std::string("JPEG comment left out: ") + name + " files have no place for it");
}

}  // namespace

std::vector<std::string> Output::Write(const Image &image, Format format,
                                       const WriteOptions &options) {
  if (format != Format::Webp) {
    Begin(image, format, options);
    Rows(image);
    return End();
  }
  Impl &o = *impl_;
  if (o.written || !o.file) Fail(o.name, "written once already");
  o.written = true;
  detail::CheckWritable(o.name, image, format, options);
  detail::CheckBand(o.name, image, image);
  detail::Notes notes;
  detail::WriteWebp(o.file, o.name, image, options, notes);
  NoteUncarried(image, format, notes);
  o.Complete();
  return notes;
}

void Output::Begin(const Image &header, Format format, const WriteOptions &options) {
  Impl &o = *impl_;
  if (o.written || !o.file) Fail(o.name, "written once already");
  o.written = true;
  if (format == Format::Webp)
    Fail(o.name, std::string(FormatName(format)) + " files are written whole, not in bands");
  detail::CheckWritable(o.name, header, format, options);
  o.header = &header;
  o.format = format;
  o.options = options;
}

void Output::Rows(const Image &band) {
  Impl &o = *impl_;
  if (!o.header || !o.file || o.rows + band.height > o.header->height ||
      band.width != o.header->width)
    Fail(o.name, "rows beyond the picture begun");
  detail::CheckBand(o.name, *o.header, band);
  if (!o.encoder) {
    const auto start = o.format == Format::Png    ? detail::StartPng
                       : o.format == Format::Jpeg ? detail::StartJpeg
                                                  : detail::StartTiff;
    o.encoder = start(o.file, o.name, *o.header, band, o.options, o.notes);
    o.layout.channels = band.channels;
    o.layout.outer = band.outer;
    o.layout.alpha.resize(band.alpha.empty() ? 0 : 1);
  } else if (band.channels != o.layout.channels || !band.outer != !o.layout.outer ||
             band.alpha.empty() != o.layout.alpha.empty()) {
    Fail(o.name, "a band laid out unlike the first");
  }
  o.encoder->Rows(band);
  o.rows += band.height;
}

std::vector<std::string> Output::End() {
  Impl &o = *impl_;
  if (!o.encoder || o.rows != o.header->height) Fail(o.name, "ended before the last row");
  o.encoder->End();
  o.encoder.reset();
  NoteUncarried(*o.header, o.format, o.notes);
  o.Complete();
  return std::move(o.notes);
}

std::string OutputName(const std::string &path) { return path == "-" ? "standard output" : path; }

}  // namespace tinct::image
