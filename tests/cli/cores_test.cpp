// How a call's files and their threads share the cores.
#include <gtest/gtest.h>

#include "cli/cores.h"

namespace tinct::cli {
namespace {

TEST(ShareCores, FilesTimesThreadsStayWithinTheCoresUnlessBothAreGiven) {
  struct Case {
    unsigned jobs, threads;  // given; 0: not
    size_t files;
    unsigned cores;
    CoreShare expected;
  };
  const Case cases[] = {
      {0, 0, 1, 15, {1, 15}},     // one file takes every core
      {0, 0, 4, 15, {4, 3}},      // a few files share them
      {0, 0, 500, 15, {15, 1}},   // many files: one core each
      {0, 0, 3, 1, {1, 1}},       // one core
      {5, 0, 100, 15, {5, 3}},    // -j given: the threads fill the cores
      {20, 0, 100, 15, {20, 1}},  // more files at once than cores: one thread each
      {8, 0, 2, 16, {2, 8}},      // -j beyond the files: as many as there are
      {0, 4, 100, 15, {3, 4}},    // --threads given: the files at once fill the cores
      {0, 32, 100, 15, {1, 32}},  // more threads than cores: one file at a time
      {0, 2, 1, 15, {1, 2}},      // --threads 2 for one file
      {6, 6, 100, 15, {6, 6}},    // both given: as given
  };
  for (const Case &c : cases) {
    Globals globals;
    globals.jobs = c.jobs;
    globals.threads = c.threads;
    const CoreShare share = ShareCores(globals, c.files, c.cores);
    EXPECT_EQ(share.jobs, c.expected.jobs)
        << "-j " << c.jobs << " --threads " << c.threads << ", " << c.files << " files";
    EXPECT_EQ(share.threads, c.expected.threads)
        << "-j " << c.jobs << " --threads " << c.threads << ", " << c.files << " files";
  }
  EXPECT_GE(Cores(), 1u);
}

}  // namespace
}  // namespace tinct::cli
