// Making an output last: its data synced before it is given its name, and
// its folder synced after.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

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

SyncCalls &BatchSyncs() {
  static SyncCalls calls = {[](int fd) { return syncfs(fd) != 0 ? errno : 0; }, SyncData};
  return calls;
}

void RenameIntoPlace(TemporaryFile &temp, const std::string &target, const std::string &name) {
  if (std::rename(temp.path().c_str(), target.c_str()) != 0)
    Fail(name, "cannot write: " + Reason(errno));
  temp.Release();
  // The rename itself lasts once the folder is on disk.
  if (const int error = SyncFolder(FolderOf(target)))
    Fail(name, "written, but its folder could not be synced: " + Reason(error));
}

}  // namespace detail

}  // namespace tinct::image
