#include "tinct.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <new>

#include "cli/demo/demo.h"
#include "command_line.h"
#include "help.h"
#include "run.h"

namespace tinct::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char *kPluginFile = "tinct_plugin.so";

// The plug-in of tinct's own installation, found from the executable's real
// path (links resolved): beside it, as in the build tree, else in the
// installation's plug-in folder. Empty when neither holds one, with
// `missing` saying where it was looked for.
std::string DefaultPlugin(const std::string &program, std::string &missing) {
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec) exe = fs::weakly_canonical(fs::path(program), ec);
  const fs::path dir = exe.parent_path();
  const fs::path beside = dir / kPluginFile;
  const fs::path installed = (dir / TINCT_PLUGIN_FROM_BIN / kPluginFile).lexically_normal();
  for (const fs::path &p : {beside, installed})
    if (fs::exists(p, ec)) return fs::canonical(p, ec).string();
  missing = "no plug-in: neither " + beside.string() + " nor " + installed.string() +
            " exists (--plugin PATH loads one)";
  return {};
}

int Usage(const UsageError &e) {
  std::cerr << "tinct: " << e.what() << "\n";
  if (e.method().empty())
    std::cerr << "Run 'tinct --help' for usage.\n";
  else
    std::cerr << "Run 'tinct help " << e.method()
              << "' for its parameters, 'tinct --help' for usage.\n";
  return kUsage;
}

struct FileCloser {
  void operator()(std::FILE *f) const { std::fclose(f); }
};

// Flushes and closes `file`: the errno of the first failure, of an earlier
// write too, or 0.
int Close(std::FILE *file) {
  int error = 0;
  errno = 0;
  if (std::fflush(file) != 0)
    error = errno ? errno : EIO;
  else if (std::ferror(file))
    error = EIO;
  if (std::fclose(file) != 0 && !error) error = errno;
  return error;
}

// The versions of tinct, the plug-in (when it loaded) and the host.
int Version(const host::Host &host, const std::string &plugin, const std::string &loadError,
            double hostVersion) {
  std::cout << "tinct " << TINCT_VERSION << "\n";
  if (loadError.empty())
    std::cout << "plug-in " << plugin << ": version " << host.declaredPluginVersion() << ", "
              << host.methods().size() << (host.methods().size() == 1 ? " method" : " methods")
              << "\n";
  std::cout << "host: version " << VersionText(hostVersion) << "\n";
  if (loadError.empty()) return kWritten;
  std::cerr << "tinct: " << loadError << "\n";
  return kFileError;
}

// A call or the demo, with the console, the progress log and the options'
// warnings.
int Work(host::Host &host, const CommandLine &cl) {
  std::unique_ptr<std::FILE, FileCloser> log;
  if (!cl.globals.progressLog.empty()) {
    log.reset(std::fopen(cl.globals.progressLog.c_str(), "w"));
    if (!log) {
      std::perror(("tinct: " + cl.globals.progressLog).c_str());
      return kFileError;
    }
  }
  Console console(cl.globals.quiet, cl.globals.progress || isatty(STDERR_FILENO), log.get());
  for (const std::string &w : cl.warnings) console.note("tinct: warning: " + w);
  int status;
  if (cl.kind == CommandLine::Demo) {
    status = demo::RunDemo(host, cl.topic, cl.globals, console);
  } else {
    try {
      status = RunCall(host, *cl.call, cl.globals, console);
    } catch (const UsageError &e) {
      return Usage(e);
    }
  }
  if (log) {
    const int logged = console.logError();
    const int closed = Close(log.release());
    const int error = logged ? logged : closed;
    if (error) {
      std::cerr << "tinct: " << cl.globals.progressLog << ": cannot write: " << std::strerror(error)
                << "\n";
      status = std::max(status, static_cast<int>(kFileError));
    }
  }
  return status;
}

int Run(const std::string &program, const std::vector<std::string> &args) {
  const Globals loading = ParseLoading(args);
  host::Host host(host::Options{.version = loading.hostVersion});
  std::string loadError;
  const std::string plugin = loading.plugin.empty() ? DefaultPlugin(program, loadError)
                                                    : loading.plugin;
  try {
    if (!plugin.empty()) host.load(plugin);
  } catch (const host::Error &e) {
    loadError = e.what();
  }

  CommandLine cl;
  try {
    cl = Parse(args, host.methods());
  } catch (const UsageError &e) {
    // Without the plug-in no method is known: say that first.
    if (!loadError.empty()) {
      std::cerr << "tinct: " << loadError << "\n";
      return kFileError;
    }
    return Usage(e);
  }
  if (cl.kind == CommandLine::Version) return Version(host, plugin, loadError, loading.hostVersion);
  // The options that do nothing here; a call's or a demo's go with their other notes.
  if ((cl.kind == CommandLine::Help || cl.kind == CommandLine::List) && !cl.globals.quiet)
    for (const std::string &w : cl.warnings) std::cerr << "tinct: warning: " << w << "\n";
  if (cl.kind == CommandLine::Help) {
    if (cl.topic.empty())
      std::cout << GeneralHelp(loadError.empty() ? &host.methods() : nullptr);
    else
      std::cout << MethodHelp(*cl.method);
    return kWritten;
  }
  if (!loadError.empty()) {
    std::cerr << "tinct: " << loadError << "\n";
    return kFileError;
  }
  if (cl.kind == CommandLine::List) {
    std::cout << MethodList(host.methods());
    return kWritten;
  }

  return Work(host, cl);
}

// What help and list print, and anything else on standard output, counts
// only once it is out: a failed write, flush or close is an error.
int CloseStandardOutput() {
  // std::cout writes straight into stdout's buffer (synced with stdio).
  int error = 0;
  errno = 0;
  if (std::fflush(stdout) != 0)
    error = errno ? errno : EIO;
  else if (std::ferror(stdout))
    error = EIO;
  // A descriptor closed before tinct started and never written to has lost nothing.
  if (std::fclose(stdout) != 0 && !error && errno != EBADF) error = errno;
  if (!error) return kWritten;
  std::cerr << "tinct: standard output: cannot write: " << std::strerror(error) << "\n";
  return kFileError;
}

}  // namespace

int Main(const std::string &program, const std::vector<std::string> &args) {
  image::RemoveTemporariesOnSignals();
  int status = kFileError;
  try {
    status = Run(program, args);
  } catch (const UsageError &e) {
    status = Usage(e);
  } catch (const std::bad_alloc &) {
    std::cerr << "tinct: out of memory\n";
  } catch (const std::exception &e) {
    std::cerr << "tinct: " << e.what() << "\n";
  }
  return std::max(status, CloseStandardOutput());
}

}  // namespace tinct::cli
