// Temporary files that a signal must not strand: their names sit in a fixed
// registry that a signal handler reads, and each is registered before it
// exists.
#pragma once

#include <string>

namespace tinct::image::detail {

class TemporaryFile {
 public:
  TemporaryFile() = default;
  TemporaryFile(const TemporaryFile &) = delete;
  TemporaryFile &operator=(const TemporaryFile &) = delete;
  // `other`'s file, still registered, becomes this one's to remove or release.
  TemporaryFile(TemporaryFile &&other) noexcept;
  // Unlinks the file unless Release came first.
  ~TemporaryFile();

  // Creates a new file, mode 0600, named `stem` and six random letters and
  // digits. Returns its descriptor, or -1 with errno set. Once only.
  int Create(const std::string &stem);
  const std::string &path() const { return path_; }
  // The file was renamed away: the name is no longer ours to remove.
  void Release();

 private:
  int slot_ = -1;  // in the registry; -1 when every slot was taken
  std::string path_;
  bool live_ = false;
};

// Installs the handler (see RemoveTemporariesOnSignals).
void InstallSignalCleanup();

}  // namespace tinct::image::detail
