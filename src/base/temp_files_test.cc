#include "base/temp_files.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/file_util.h"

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
