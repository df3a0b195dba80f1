// Making outputs last: a file's data synced before it is given its name, and
// its folder synced after, one file at a time or a batch's files together.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "codec.h"
#include "output_commit.h"

namespace tinct::image {
namespace detail {

namespace {

std::string Reason(int error) { return std::strerror(error); }

// A file system that cannot sync (a pipe's, some FUSE ones) says EINVAL:
// there is nothing more to be done for it.
int Synced(int fd) { return fsync(fd) != 0 && errno != EINVAL ? errno : 0; }

}  // namespace

std::string FolderOf(const std::string &path) {
  const std::string dir = std::filesystem::path(path).parent_path().string();
  return dir.empty() ? "." : dir;
}

int SyncFolder(const std::string &folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return 0;  // a folder we may write but not read: the rename stands
  const int error = Synced(fd);
  close(fd);
  return error;
}

int SyncData(int fd) { return Synced(fd); }

void RenameIntoPlace(TemporaryFile &temp, const std::string &target, const std::string &name) {
  if (std::rename(temp.path().c_str(), target.c_str()) != 0)
    Fail(name, "cannot write: " + Reason(errno));
  temp.Release();
  // The rename itself lasts once the folder is on disk.
  if (const int error = SyncFolder(FolderOf(target)))
    Fail(name, "written, but its folder could not be synced: " + Reason(error));
}

}  // namespace detail

struct OutputBatch::Impl {
  // A complete file waiting for its name.
  struct Handed {
    detail::TemporaryFile temp;
    int fd;  // kept open to sync it
    std::string target, name;
  };

  mutable std::mutex mutex;
  std::vector<Handed> handed;

  void HandOver(detail::TemporaryFile &temp, int fd, const std::string &target,
                const std::string &name) {
    // The kernel starts writing the data now, so that the sync at the
    // commit finds most of it on its way: the files' writeback overlaps
    // the batch's work, and one journal commit covers them together.
    sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
    const std::lock_guard<std::mutex> lock(mutex);
    handed.push_back({std::move(temp), fd, target, name});
  }
};

namespace {

// Where this many of the files lie on one file system, it is synced whole
// (syncfs) rather than file by file: one pass over its dirty data and one
// journal commit, where each fsync costs a commit and a flush of the
// device's cache of its own.
constexpr size_t kSyncWholeFileSystem = 4;

// Every file's data on disk: the errno of each that did not get there, or 0.
std::vector<int> SyncAll(const std::vector<OutputBatch::Impl::Handed> &files) {
  std::map<dev_t, std::vector<size_t>> systems;
  for (size_t i = 0; i < files.size(); ++i) {
    struct stat info {};
    systems[fstat(files[i].fd, &info) == 0 ? info.st_dev : 0].push_back(i);
  }
  std::vector<int> errors(files.size(), 0);
  for (const auto &[device, those] : systems) {
    // A writeback error anywhere on the file system fails every file synced
    // with it: which one it hit is not known.
    if (device && those.size() >= kSyncWholeFileSystem) {
      const int error = syncfs(files[those[0]].fd) != 0 ? errno : 0;
      for (size_t i : those) errors[i] = error;
      continue;
    }
    for (size_t i : those) errors[i] = detail::SyncData(files[i].fd);
  }
  return errors;
}

}  // namespace

OutputBatch::OutputBatch() : impl_(std::make_unique<Impl>()) {}

OutputBatch::~OutputBatch() {
  // The temporaries remove themselves.
  for (const Impl::Handed &h : impl_->handed)
    if (h.fd >= 0) close(h.fd);
}

size_t OutputBatch::pending() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->handed.size();
}

std::vector<std::string> OutputBatch::Commit(size_t atLeast) {
  std::vector<Impl::Handed> files;
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    if (impl_->handed.size() < atLeast) return {};
    files.swap(impl_->handed);
  }
  std::vector<std::string> failures;
  // Every file's data first, then the names: a file whose data did not
  // reach the disk keeps its path as it was.
  std::vector<int> errors = SyncAll(files);
  for (Impl::Handed &h : files) {
    close(h.fd);  // its data synced: nothing of it left to report
    h.fd = -1;
  }
  std::set<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    Impl::Handed &h = files[i];
    if (!errors[i] && std::rename(h.temp.path().c_str(), h.target.c_str()) != 0) errors[i] = errno;
    if (errors[i]) {
      failures.push_back(h.name + ": cannot write: " + std::strerror(errors[i]));
      continue;  // the temporary removes itself
    }
    h.temp.Release();
    folders.insert(detail::FolderOf(h.target));
  }
  // Each folder once, after all its renames.
  for (const std::string &folder : folders)
    if (const int error = detail::SyncFolder(folder))
      failures.push_back(folder +
                         ": written, but the folder could not be synced: " + std::strerror(error));
  return failures;
}

void OutputBatch::HandOver(detail::TemporaryFile &temp, int fd, const std::string &target,
                           const std::string &name) {
  impl_->HandOver(temp, fd, target, name);
}

}  // namespace tinct::image
