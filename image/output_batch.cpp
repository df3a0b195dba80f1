// A batch's outputs made lasting together: the data of a group of files
// synced at once, then their renames, then each folder synced once; the
// groups committed by a thread of the batch's own while the files go on
// being made.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>

#include "codec.h"
#include "output_commit.h"

namespace tinct::image {

namespace {

using Clock = std::chrono::steady_clock;

// A group is committed once this many files wait: one sync of their file
// system costs about what one file's fsync does, so a dozen or so share it.
// While a group is being committed the next one gathers what is handed over
// meanwhile, however many files that is, so a slow disk makes groups larger
// and syncs fewer rather than holding the batch up.
constexpr size_t kGroupFiles = 16;
// Or once this much data waits: its writeback was started as each file was
// handed over, and more of it only makes the outputs appear later.
constexpr uint64_t kGroupBytes = uint64_t{64} << 20;
// Or once the oldest file has waited this long, so that a batch of slow
// files shows its outputs as it goes.
constexpr auto kGroupAge = std::chrono::seconds(1);
// Files handed over and not yet being committed, at most: each holds a
// registered temporary file (which a signal removes), so a disk that falls
// behind holds the workers up here, with at most twice this many files
// between their hand-over and their rename, rather than outgrow the
// registry however long the batch.
constexpr size_t kMostWaiting = 192;

// Where this many of a group's files lie on one file system, it is synced
// whole (syncfs) rather than file by file: one pass over its dirty data and
// one journal commit, where each fsync costs a commit and a flush of the
// device's cache of its own. It also syncs whatever other programs have
// left dirty there, which a few files do not justify.
constexpr size_t kSyncWholeFileSystem = 4;

// A group's renames, a thread for each this many, at most kMostRenamers
// besides the committer.
constexpr size_t kRenamesAThread = 8;
constexpr size_t kMostRenamers = 7;

}  // namespace

struct OutputBatch::Impl {
  // A complete file waiting for its name.
  struct Handed {
    detail::TemporaryFile temp;
    // Kept open to sync it by, and so that its writeback errors stay with
    // it; -1 once enough files wait on its file system that it will be
    // synced whole, through a watcher.
    int fd;
    dev_t device;  // of its file system; 0 if not known
    std::string target, name;
  };
  // A folder opened when the batch first wrote into its file system, kept
  // to sync that file system by: syncfs reports the writeback errors that
  // came after the descriptor was opened, so one opened before any of the
  // batch's files there misses none of theirs.
  struct Watcher {
    dev_t device;
    int fd;
  };

  mutable std::mutex mutex;
  std::condition_variable changed;  // files handed, taken, or the batch ending
  std::vector<Handed> handed;
  uint64_t handedBytes = 0;
  Clock::time_point oldest;  // when handed's first file came
  std::vector<Watcher> watchers;
  std::vector<std::string> failures;  // of groups committed, not yet returned
  std::thread committer;
  bool background = false;  // the committer runs
  bool byHanders = false;   // no thread for it: whoever fills a group commits it
  bool ending = false;      // commit what is left, then stop
  bool abandoned = false;   // stop after the group being committed

  bool Ripe(Clock::time_point now) const {
    return handed.size() >= kGroupFiles || handedBytes >= kGroupBytes ||
           (!handed.empty() && now - oldest >= kGroupAge) || (ending && !handed.empty());
  }

  // The watcher of a file system, or -1. Under the lock.
  int WatcherOf(dev_t device) const {
    for (const Watcher &w : watchers)
      if (device && w.device == device) return w.fd;
    return -1;
  }
  // Files waiting on a file system. Under the lock.
  size_t WaitingOn(dev_t device) const {
    size_t n = 0;
    for (const Handed &h : handed) n += h.device == device;
    return n;
  }

  std::vector<Handed> Take() {
    std::vector<Handed> group;
    group.swap(handed);
    handedBytes = 0;
    return group;
  }

  void CommitInTurn();
  std::vector<std::string> CommitGroup(std::vector<Handed> &files);
  std::vector<int> SyncAll(const std::vector<Handed> &files);
};

void OutputBatch::Impl::CommitInTurn() {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (abandoned || (ending && handed.empty())) return;
    if (!Ripe(Clock::now())) {
      if (handed.empty())
        changed.wait(lock);
      else
        changed.wait_until(lock, oldest + kGroupAge);
      continue;
    }
    std::vector<Handed> group = Take();
    lock.unlock();
    changed.notify_all();  // room for the files held up
    std::vector<std::string> failed = CommitGroup(group);
    lock.lock();
    failures.insert(failures.end(), failed.begin(), failed.end());
  }
}

// Every file's data on disk: the errno of each that did not get there, or 0.
std::vector<int> OutputBatch::Impl::SyncAll(const std::vector<Handed> &files) {
  std::map<dev_t, std::vector<size_t>> systems;
  for (size_t i = 0; i < files.size(); ++i) systems[files[i].device].push_back(i);
  std::vector<int> errors(files.size(), 0);
  for (const auto &[device, those] : systems) {
    int watcher = -1;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      watcher = WatcherOf(device);
    }
    // A writeback error anywhere on the file system fails every file synced
    // with it: which one it hit is not known.
    if (watcher >= 0 && those.size() >= kSyncWholeFileSystem) {
      const int error = detail::BatchSyncs().fileSystem(watcher);
      for (size_t i : those) errors[i] = error;
      continue;
    }
    for (size_t i : those) errors[i] = detail::BatchSyncs().file(files[i].fd);
  }
  return errors;
}

namespace {

// Each synced file renamed over its target, the errno of a rename that
// failed recorded in `errors`. A rename over a file frees the file replaced,
// which on a journalled file system costs several times the rename itself
// and is done outside the folder's lock: several threads share a large
// group's renames.
void RenameAll(std::vector<OutputBatch::Impl::Handed> &files, std::vector<int> &errors) {
  std::atomic<size_t> next{0};
  const auto rename = [&] {
    for (size_t i; (i = next.fetch_add(1)) < files.size();)
      if (!errors[i] && std::rename(files[i].temp.path().c_str(), files[i].target.c_str()) != 0)
        errors[i] = errno;
  };
  std::vector<std::thread> helpers;
  try {
    while (helpers.size() < std::min(files.size() / kRenamesAThread, kMostRenamers))
      helpers.emplace_back(rename);
  } catch (const std::system_error &) {
    // No more threads to be had: those there are do the renames.
  }
  rename();
  for (std::thread &t : helpers) t.join();
}

}  // namespace

std::vector<std::string> OutputBatch::Impl::CommitGroup(std::vector<Handed> &files) {
  std::vector<std::string> failed;
  // Every file's data first, then the names: a file whose data did not
  // reach the disk keeps its path as it was.
  std::vector<int> errors = SyncAll(files);
  for (Handed &h : files) {
    if (h.fd >= 0) close(h.fd);  // its data synced: nothing of it left to report
    h.fd = -1;
  }
  RenameAll(files, errors);
  std::set<std::string> folders;
  for (size_t i = 0; i < files.size(); ++i) {
    Handed &h = files[i];
    if (errors[i]) {
      failed.push_back(h.name + ": cannot write: " + std::strerror(errors[i]));
      continue;  // the temporary removes itself
    }
    h.temp.Release();
    folders.insert(detail::FolderOf(h.target));
  }
  // Each folder once, after all its renames.
  for (const std::string &folder : folders)
    if (const int error = detail::SyncFolder(folder))
      failed.push_back(folder +
                       ": written, but the folder could not be synced: " + std::strerror(error));
  return failed;
}

OutputBatch::OutputBatch() : impl_(std::make_unique<Impl>()) {}

OutputBatch::~OutputBatch() {
  {
    const std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->abandoned = true;
  }
  impl_->changed.notify_all();
  if (impl_->committer.joinable()) impl_->committer.join();
  // The temporaries remove themselves.
  for (const Impl::Handed &h : impl_->handed)
    if (h.fd >= 0) close(h.fd);
  for (const Impl::Watcher &w : impl_->watchers) close(w.fd);
}

size_t OutputBatch::pending() const {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  return impl_->handed.size();
}

void OutputBatch::CommitAsHanded() {
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  if (impl_->background || impl_->ending) return;
  try {
    impl_->committer = std::thread([this] { impl_->CommitInTurn(); });
    impl_->background = true;
  } catch (const std::system_error &) {
    impl_->byHanders = true;
  }
}

std::vector<std::string> OutputBatch::Commit() {
  Impl &b = *impl_;
  std::unique_lock<std::mutex> lock(b.mutex);
  if (b.background) {
    b.ending = true;
    lock.unlock();
    b.changed.notify_all();
    b.committer.join();  // it commits what is left before it stops
    lock.lock();
    b.background = false;
  }
  std::vector<Impl::Handed> rest = b.Take();
  lock.unlock();
  b.changed.notify_all();
  std::vector<std::string> failed = b.CommitGroup(rest);
  lock.lock();
  failed.insert(failed.begin(), b.failures.begin(), b.failures.end());
  b.failures.clear();
  return failed;
}

void OutputBatch::WillWriteInto(const std::string &folder) {
  struct stat info {};
  if (stat(folder.c_str(), &info) != 0) return;  // the file's creation will say why
  const std::lock_guard<std::mutex> lock(impl_->mutex);
  for (const Impl::Watcher &w : impl_->watchers)
    if (w.device == info.st_dev) return;
  // A folder we may write but not read: its files are synced one by one.
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) impl_->watchers.push_back({info.st_dev, fd});
}

void OutputBatch::HandOver(detail::TemporaryFile &temp, int fd, const std::string &target,
                           const std::string &name) {
  // The kernel starts writing the data now, so that the sync at the
  // commit finds most of it on its way: the files' writeback overlaps
  // the batch's work, and one journal commit covers them together.
  sync_file_range(fd, 0, 0, SYNC_FILE_RANGE_WRITE);
  struct stat info {};
  const bool known = fstat(fd, &info) == 0;
  const uint64_t bytes = known ? static_cast<uint64_t>(info.st_size) : 0;
  Impl &b = *impl_;
  std::unique_lock<std::mutex> lock(b.mutex);
  b.changed.wait(lock, [&] {
    return b.handed.size() < kMostWaiting || !b.background || b.ending || b.abandoned;
  });
  const dev_t device = known ? info.st_dev : 0;
  // The group it will be in syncs this file system whole: the file needs
  // no descriptor of its own, and the files waiting hold only a few.
  if (b.WatcherOf(device) >= 0 && b.WaitingOn(device) + 1 >= kSyncWholeFileSystem) {
    close(fd);
    fd = -1;
  }
  if (b.handed.empty()) b.oldest = Clock::now();
  b.handed.push_back({std::move(temp), fd, device, target, name});
  b.handedBytes += bytes;
  if (b.byHanders && b.handed.size() >= kGroupFiles) {
    std::vector<Impl::Handed> group = b.Take();
    lock.unlock();
    std::vector<std::string> failed = b.CommitGroup(group);
    lock.lock();
    b.failures.insert(b.failures.end(), failed.begin(), failed.end());
    return;
  }
  // The first file sets the committer's clock going; a full group sets it to work.
  if (b.handed.size() == 1 || b.Ripe(Clock::now())) {
    lock.unlock();
    b.changed.notify_all();
  }
}

}  // namespace tinct::image
