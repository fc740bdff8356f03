/*
 * Tests remove_tree in a fresh temporary directory per test. They check that links inside the
 * tree, or the path itself when it is a link, are removed while their targets survive. They also
 * check that -t writes the rm trace line and -n leaves everything in place, that missing paths and
 * refused names fail with the expected errno, and that one part of the tree that cannot be removed
 * does not stop the rest from going. SetUp creates the directory with mkdtemp and TearDown removes
 * it.
 */
#include "base/remove_tree.h"

#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/run_context.h"

namespace fs = std::filesystem;

namespace {

class RemoveTreeTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    // mkdtemp overwrites the trailing XXXXXX in place through pattern.data(), so afterwards the
    // string names the directory it created.
    std::string pattern = (fs::temp_directory_path() / "hob_rmtree_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Creates any missing parent directories first, so one call builds a whole nested path; an empty
  // text leaves an empty file.
  void write(const fs::path& file, const char* text) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << text;
  }

  fs::path dir_;
};

// The tree holds a nested file, an empty directory, a link to a directory outside, a link to a
// file outside and a dangling link; each link kind must go without its target being touched.
TEST_F(RemoveTreeTest, RemovesTheTreeButNothingBehindItsLinks) {
  fs::path outside = dir_ / "outside";
  write(outside / "keep.c", "keep\n");
  fs::path tree = dir_ / "HOB";
  write(tree / "a" / "b" / "deep.c", "x\n");
  write(tree / "top.c", "y\n");
  fs::create_directory(tree / "empty");
  fs::create_directory_symlink(outside, tree / "a" / "dirlink");
  fs::create_symlink(outside / "keep.c", tree / "filelink");
  fs::create_symlink(dir_ / "nowhere", tree / "dangling");

  EXPECT_EQ(remove_tree(context, tree.string(), true), 0);
  // symlink_status is used because a leftover link, dangling or not, still counts as existing;
  // exists(tree) alone would follow it.
  EXPECT_FALSE(fs::exists(fs::symlink_status(tree)));
  EXPECT_TRUE(fs::exists(outside / "keep.c"));
}

TEST_F(RemoveTreeTest, APathThatIsALinkLosesOnlyTheLink) {
  fs::path outside = dir_ / "outside";
  write(outside / "keep.c", "keep\n");
  fs::path link = dir_ / "link";
  fs::create_directory_symlink(outside, link);
  // A trailing separator must not lead into the linked directory either.
  EXPECT_EQ(remove_tree(context, link.string() + "/", false), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
  EXPECT_TRUE(fs::exists(outside / "keep.c"));
}

// With -n each call only prints the trace line and returns 0, and Entries stays; with -n off the
// same line is printed and the tree really goes.
TEST_F(RemoveTreeTest, TraceLinesAndNoexec) {
  fs::path tree = dir_ / "HOB";
  write(tree / "Entries", "");
  std::string name = tree.string();
  context.trace = true;
  context.noexec = true;
  struct {
    bool force;
    std::string expected;
  } cases[] = {
      {true, "-> system('rm' '-fr' '" + name + "')\n"},
      {false, "-> system('rm' '-r' '" + name + "')\n"},
  };
  for (const auto& c : cases) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(remove_tree(context, name, c.force), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.expected);
    EXPECT_TRUE(fs::exists(tree / "Entries"));
  }
  context.noexec = false;
  testing::internal::CaptureStderr();
  EXPECT_EQ(remove_tree(context, name, true), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), cases[0].expected);
  EXPECT_FALSE(fs::exists(tree));
}

// A missing path is fine only with force. ".", "..", "/" and "" are refused with EINVAL even with
// force, and nothing under sub may be touched.
TEST_F(RemoveTreeTest, MissingPathsAndRefusedNames) {
  std::string missing = (dir_ / "missing").string();
  EXPECT_EQ(remove_tree(context, missing, true), 0);
  errno = 0;
  EXPECT_EQ(remove_tree(context, missing, false), -1);
  EXPECT_EQ(errno, ENOENT);

  write(dir_ / "sub" / "f", "");
  for (std::string name : {(dir_ / "sub" / ".").string(), (dir_ / "sub" / "..").string(),
                           std::string("/"), std::string("")}) {
    errno = 0;
    EXPECT_EQ(remove_tree(context, name, true), -1) << name;
    EXPECT_EQ(errno, EINVAL) << name;
  }
  EXPECT_TRUE(fs::exists(dir_ / "sub" / "f"));
}

TEST_F(RemoveTreeTest, RemovesAPlainFile) {
  write(dir_ / "plain", "text\n");
  EXPECT_EQ(remove_tree(context, (dir_ / "plain").string(), false), 0);
  EXPECT_FALSE(fs::exists(dir_ / "plain"));
}

TEST_F(RemoveTreeTest, ReportsWhatCouldNotBeRemoved) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the superuser";
  fs::path tree = dir_ / "tree";
  write(tree / "locked" / "f", "");
  write(tree / "free" / "g", "");
  // Read and search but no write on locked, so its entry f cannot be unlinked (EACCES), while the
  // sibling free subtree is still removed.
  fs::permissions(tree / "locked", fs::perms::owner_read | fs::perms::owner_exec);
  errno = 0;
  EXPECT_EQ(remove_tree(context, tree.string(), true), -1);
  EXPECT_EQ(errno, EACCES);
  EXPECT_TRUE(fs::exists(tree / "locked" / "f"));
  EXPECT_FALSE(fs::exists(tree / "free"));  // the rest still goes
  // Write permission comes back so TearDown can remove the directory; an EXPECT failure above does
  // not skip this line.
  fs::permissions(tree / "locked", fs::perms::owner_all);
}

}  // namespace
