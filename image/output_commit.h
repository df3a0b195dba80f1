// How an output file is made to last: its data synced, then its name given
// by a rename, then its folder synced; one file at a time here, a batch's
// files together by OutputBatch.
#pragma once

#include <string>

#include "image.h"
#include "temporaries.h"

namespace tinct::image::detail {

// The folder a path lies in ("." for a bare name).
std::string FolderOf(const std::string &path);
// fsync of the folder; the errno of a failure, or 0.
int SyncFolder(const std::string &folder);
// fsync of the complete file open as `fd`, before it is given its name, so
// that a crash after the rename cannot leave an empty or partial picture
// under it; the errno of a failure, or 0.
int SyncData(int fd);
// Renames the synced temporary file over `target` and syncs its folder;
// throws ImageError naming `name`.
void RenameIntoPlace(TemporaryFile &temp, const std::string &target, const std::string &name);

// The calls a batch syncs its files' data by, each giving the errno of a
// failure or 0: the file system a descriptor lies on (syncfs), and one
// file. A test replaces them to see a failed sync fail the files it hit.
struct SyncCalls {
  int (*fileSystem)(int fd);
  int (*file)(int fd);
};
SyncCalls &BatchSyncs();

}  // namespace tinct::image::detail
