#include "base/temp_files.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "base/file_util.h"
#include "base/signals.h"

TEST(TempFilesTest, LeftoversAreRemovedAtExitWithoutCrashing) {
  // A temporary still registered when the program exits is removed by the exit
  // handler, after the other static objects of the run have gone.
  EXPECT_EXIT(
      {
        std::string dir = make_temp_dir("hob");
        std::string file = make_temp_file("hob");
        std::exit(path_exists(dir) && path_exists(file) ? 7 : 8);
      },
      ::testing::ExitedWithCode(7), "");
}

TEST(TempFilesTest, RemoveTempFileDeletesAndForgets) {
  std::string file = make_temp_file("hob");
  ASSERT_TRUE(path_exists(file));
  remove_temp_file(file);
  EXPECT_FALSE(path_exists(file));
}

TEST(TempFilesTest, TerminationSignalRemovesFilesAndLinkDirectories) {
  // A fresh process (the test binary run again) makes a file and a directory
  // holding its one announced entry in a scratch TMPDIR and ends on SIGTERM
  // through the registry; the scratch directory must be empty afterwards.
  // The child runs this body again from the start: it finds the scratch
  // directory through the environment it inherits.
  std::string scratch;
  if (const char* inherited = std::getenv("HOB_TEMP_SIGNAL_SCRATCH")) {
    scratch = inherited;
  } else {
    scratch = "/tmp/hob-temp-signal-XXXXXX";
    ASSERT_NE(::mkdtemp(scratch.data()), nullptr);
    ::setenv("HOB_TEMP_SIGNAL_SCRATCH", scratch.c_str(), 1);
  }
  const char* saved = std::getenv("TMPDIR");
  std::string saved_tmpdir = saved ? saved : "";
  ::setenv("TMPDIR", scratch.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        // Registered first, so it runs last, as the driver's exit does.
        register_for_termination([](int) { _exit(1); });
        make_temp_file("hob");
        std::string dir = make_temp_dir("hob", "RCS");
        if (::symlink("/nonexistent", (dir + "/RCS").c_str()) != 0) _exit(3);
        ::raise(SIGTERM);
        _exit(5);
      },
      ::testing::ExitedWithCode(1), "");
  GTEST_FLAG_SET(death_test_style, "fast");
  if (saved) ::setenv("TMPDIR", saved_tmpdir.c_str(), 1); else ::unsetenv("TMPDIR");
  ::unsetenv("HOB_TEMP_SIGNAL_SCRATCH");
  auto left = sorted_directory_names(scratch);
  ASSERT_TRUE(left);
  EXPECT_TRUE(left->empty()) << (*left)[0];
  std::filesystem::remove_all(scratch);
}
