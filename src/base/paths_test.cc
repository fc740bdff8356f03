#include "base/paths.h"

#include <gtest/gtest.h>

TEST(NormalizePath, Cases) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"/repo/./src//", "/repo/src"}, {"./a/b", "a/b"},   {"/a", "/a"},
      {"/", "/"},                      {"a/../b", "a/../b"}, {"x//y/./z/", "x/y/z"},
      {"a", "a"},                      {"//a", "/a"},
  };
  for (const auto& c : cases) {
    std::string path = c.in;
    normalize_path(path);
    EXPECT_EQ(path, c.out) << "input " << c.in;
  }
}

TEST(Paths, SplitAndJoin) {
  EXPECT_EQ(base_name("a/b/c.c"), "c.c");
  EXPECT_EQ(base_name("c.c"), "c.c");
  EXPECT_EQ(dir_name("a/b/c.c"), "a/b");
  EXPECT_EQ(dir_name("c.c"), "");
  EXPECT_EQ(dir_name("/c"), "/");
  EXPECT_EQ(join_path("", "f"), "f");
  EXPECT_EQ(join_path("d", "f"), "d/f");
  std::string root = "/";
  strip_trailing_separators(root);
  EXPECT_EQ(root, "/");
  std::string dir = "a/b//";
  strip_trailing_separators(dir);
  EXPECT_EQ(dir, "a/b");
}
