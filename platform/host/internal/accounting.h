// What the host counts and the faults it injects: the keys the plug-in asked
// the resolver for and those withheld, the calls of each failable operation
// and the one armed to fail, newPicture's own failures, and the pixel-map
// library's counters as they stood when the host started. The Host methods
// that read and arm these live in accounting.cpp.
#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace tinct::host {

// The host operations that failCall can make fail; LockPixels is the
// pixel-map library's own.
inline constexpr std::array<std::string_view, 4> kFailableOperations = {
    "lockPictureDescription", "newPicture", "pluginPictureGraphicsGetter", "GetInterfaceRoutine"};

struct Accounting {
  Accounting();

  // Records a key the resolver is asked for; false when it is withheld.
  bool Resolves(const char *key);
  // Counts a call of a failable operation; true when failCall picked this
  // one to fail, whose target is then remembered.
  bool FailsNow(std::string_view operation, const void *target);
  // newPicture's own faults, counted down on each call from the plug-in:
  // `nil` when it is to give nil, else `lockless` when its picture's pixels
  // are never to lock.
  struct NewPictureFaults {
    bool nil = false, lockless = false;
    bool lie = false;  // made at the size and depth below instead
    int32_t depth = 0, width = 0, height = 0;
  };
  NewPictureFaults NextNewPicture();

  // Position of a failable operation in kFailableOperations; its size for
  // any other name.
  static size_t FailableIndex(std::string_view operation);

  mutable std::mutex mutex;  // guards everything below
  std::vector<std::string> keys;
  std::set<std::string> withheld;
  int failNewPictureIn = 0;
  int failNewPictureLockIn = 0;
  struct {
    int in = 0;
    int32_t depth = 0, width = 0, height = 0;
  } lie;  // the picture a lying "newPicture" makes
  std::array<int, kFailableOperations.size()> failCallIn{};
  std::array<int64_t, kFailableOperations.size()> callCounts{};
  const void *lastFailed = nullptr;
  const int64_t pixmapMisuseAtStart;
  const int64_t lockPixelsCallsAtStart;
};

}  // namespace tinct::host
