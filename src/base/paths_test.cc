/*
 * Table-driven tests of the path helpers. They cover normalize_path and resolve_path on tricky
 * inputs, the split and join helpers, and path_inside against roots written in several forms, with
 * paths that stay inside and paths that climb out.
 */
#include "base/paths.h"

#include <gtest/gtest.h>

// normalize_path keeps "..", so "a/../b" comes back unchanged; only resolve_path folds it.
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
    // The input is copied into a string because normalize_path edits in place.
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
  // A lone "/" survives stripping, while "a/b//" loses both trailing separators.
  std::string root = "/";
  strip_trailing_separators(root);
  EXPECT_EQ(root, "/");
  std::string dir = "a/b//";
  strip_trailing_separators(dir);
  EXPECT_EQ(dir, "a/b");
}

// Only components that are exactly "." or ".." count, so "x/.../y" and "..a/b" pass through as
// they are.
TEST(ResolvePath, Cases) {
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"a/./b/../c", "a/c"},   {"a/../../b", "../b"}, {"../../x", "../../x"},
      {"/a/../..", "/"},       {"/../etc", "/etc"},   {"/", "/"},
      {"", ""},                {".", ""},             {"a/..", ""},
      {"//r//x/", "/r/x"},     {"a/b/../../..", ".."}, {"../a/../b", "../b"},
      {"x/.../y", "x/.../y"},  {"..a/b", "..a/b"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_path(c.in), c.out) << "input " << c.in;
}

// A relative path is resolved on its own first. "a/b/../../../r/x" becomes "../r/x" and is
// refused, even though it ends by naming a path under the root.
TEST(PathInside, RepositoryRoot) {
  struct {
    const char* root;
    const char* path;
    std::optional<std::string> inside;
  } cases[] = {
      // Relative paths are taken from the root.
      {"/r", "proj", "proj"},
      {"/r", "proj/./src//", "proj/src"},
      {"/r", "proj/../other", "other"},
      {"/r", ".", ""},
      {"/r", "", ""},
      {"/r", "..", std::nullopt},
      {"/r", "../x", std::nullopt},
      {"/r", "proj/../../victim", std::nullopt},
      {"/r", "a/b/../../../r/x", std::nullopt},  // back in by name, but it left
      // Absolute paths must lie inside the root.
      {"/r", "/r", ""},
      {"/r", "/r/proj", "proj"},
      {"/r", "/r/./proj/", "proj"},
      {"/r", "/r/proj/../../etc", std::nullopt},
      {"/r", "/rx/proj", std::nullopt},
      {"/r", "/etc/passwd", std::nullopt},
      {"/r", "/", std::nullopt},
      // A root written with "." or ".." is compared resolved.
      {"/a/b/../r", "/a/r/proj", "proj"},
      {"/a/b/../r/", "/a/b/../r/proj", "proj"},
      {"/", "/etc", "etc"},
      {"/", "/", ""},
      // An empty root: the directory a command runs in.
      {"", "x/y", "x/y"},
      {"", "x/../y", "y"},
      {"", "x/../../y", std::nullopt},
      {"", "/tmp/x", std::nullopt},
  };
  // "/r/proj/../../etc" resolves to "/etc", which is not under "/r".
  for (const auto& c : cases)
    EXPECT_EQ(path_inside(c.root, c.path), c.inside) << "root " << c.root << " path " << c.path;
}
