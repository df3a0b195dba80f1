// The registry of live temporary files and the signal handler that removes
// them. The handler may run on any thread at any moment, so it only reads
// atomics and fixed buffers and calls unlink, signal and raise, all
// async-signal-safe.
#include "temporaries.h"

#include <fcntl.h>
#include <limits.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <random>

#include "image.h"

namespace tinct::image {
namespace detail {
namespace {

// More than the command ever writes at once (one file per job, at most 1024
// jobs); a file beyond them is still written, only not cleaned up.
constexpr int kSlots = limits::kLiveTemporaries;
enum State : int { kFree, kClaimed, kLive };

struct Slot {
  std::atomic<int> state{kFree};
  char *path = nullptr;  // PATH_MAX bytes, made on first claim and never freed
};
Slot slots[kSlots];
static_assert(std::atomic<int>::is_always_lock_free);

int Claim() {
  for (int i = 0; i < kSlots; ++i) {
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire))
      continue;
    if (!slots[i].path) slots[i].path = new char[PATH_MAX];
    return i;
  }
  return -1;
}

std::string RandomLetters() {
  static constexpr char kAlphabet[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 random{std::random_device{}() ^
                                      (static_cast<uint64_t>(getpid()) << 32)};
  std::string out(6, ' ');
  for (char &c : out) c = kAlphabet[random() % (sizeof kAlphabet - 1)];
  return out;
}

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};

void OnSignal(int signal) {
  for (Slot &s : slots)
    if (s.state.load(std::memory_order_acquire) == kLive) unlink(s.path);
  // Blocked while the handler runs: the process ends as it returns.
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

}  // namespace

int TemporaryFile::Create(const std::string &stem) {
  slot_ = Claim();
  for (int attempt = 0; attempt < 100; ++attempt) {
    path_ = stem + RandomLetters();
    if (path_.size() >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // Registered before it exists, so that a signal at any moment finds it;
    // a name that turns out to be taken is withdrawn before the next try.
    if (slot_ >= 0) {
      std::memcpy(slots[slot_].path, path_.c_str(), path_.size() + 1);
      slots[slot_].state.store(kLive, std::memory_order_release);
    }
    const int fd = open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      live_ = true;
      return fd;
    }
    const int error = errno;
    if (slot_ >= 0) slots[slot_].state.store(kClaimed, std::memory_order_release);
    if (error != EEXIST) {
      errno = error;
      return -1;
    }
  }
  errno = EEXIST;
  return -1;
}

TemporaryFile::TemporaryFile(TemporaryFile &&other) noexcept
    : slot_(other.slot_), path_(std::move(other.path_)), live_(other.live_) {
  other.slot_ = -1;
  other.live_ = false;
}

void TemporaryFile::Release() {
  live_ = false;
  if (slot_ >= 0) slots[slot_].state.store(kFree, std::memory_order_release);
  slot_ = -1;
}

TemporaryFile::~TemporaryFile() {
  if (live_) unlink(path_.c_str());
  Release();
}

void InstallSignalCleanup() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (int s : kSignals) {
      struct sigaction old {};
      // A signal ignored by whoever started the process (nohup) stays ignored.
      if (sigaction(s, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
      sigaction(s, &action, nullptr);
    }
  });
}

}  // namespace detail

void RemoveTemporariesOnSignals() { detail::InstallSignalCleanup(); }

}  // namespace tinct::image
