/*
 * Tests IgnoreList against a scratch directory that holds an empty HOBROOT, so run_ignore_list
 * finds a root but only the files a test writes there. Each test builds its own list, either empty
 * or from run_ignore_list, and checks patterns() for order and contents or match() for single
 * names. HOBIGNORE is unset before and after every test so that one test's environment cannot
 * reach another. The file-name test expects the build's short names, and the repository-file test
 * relies on them when it writes HOBROOT/ignore.hob.
 */
#include "repo/ignore_list.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/run_context.h"

namespace fs = std::filesystem;

namespace {

using Patterns = std::vector<std::string>;

class IgnoreListTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    // The process id keeps concurrent test processes apart; removing first clears anything left by
    // an earlier run that stopped before TearDown.
    dir_ = fs::temp_directory_path() / ("hob_ignore_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "HOBROOT");
    context.root = dir_.string();
    ::unsetenv("HOBIGNORE");
  }
  void TearDown() override {
    ::unsetenv("HOBIGNORE");
    fs::remove_all(dir_);
  }
  // Writes `text` to a file under the scratch directory and returns its path.
  std::string write(const std::string& name, const std::string& text) {
    fs::path file = dir_ / name;
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
    return file.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

// Cases that hinge on fnmatch details: ".x.o" is caught by "*.o" because a leading dot needs no
// explicit match, "HOBROOT" by "HOB*", while "x.Bak" escapes both "*.bak" and "*.BAK", and "tmp#"
// escapes "#*", which wants the "#" first.
TEST_F(IgnoreListTest, DefaultsMatchBuildProductsAndAdministrativeNames) {
  IgnoreList list;
  list.add(kDefaultIgnorePatterns, false);
  struct {
    const char* name;
    bool ignored;
  } cases[] = {
      {"foo.o", true},   {"core", true},    {"HOBROOT", true},  {"x.orig", true},
      {"#tmp", true},    {".#f.c", true},   {",f.c", true},     {"lib.a", true},
      {"f.c~", true},    {"RCS", true},     {"HOB", true},      {".", true},
      {"..", true},      {".x.o", true},    {"foo.c", false},   {"Makefile", false},
      {"x.Bak", false},  {"cores", false},  {"f.orig.c", false}, {"tmp#", false},
  };
  for (const auto& c : cases) EXPECT_EQ(list.match(c.name), c.ignored) << c.name;
}

TEST_F(IgnoreListTest, PatternsMatchWithoutFnmatchFlags) {
  IgnoreList list;
  list.add("a*", false);
  EXPECT_TRUE(list.match("a/b"));  // "*" crosses a separator
  EXPECT_FALSE(list.match("A"));   // case counts
  list.add("*z", false);
  EXPECT_TRUE(list.match(".z"));  // "*" matches a leading dot
}

// Every case starts from "x y", so the traces show what a run-wide word keeps: in "a b ! c" the
// "!" drops x, y, a and b; in "a * b" the "*" drops x, y and a; "a!" and "!b" are ordinary
// patterns because only the whole word "!" is special; tabs and newlines separate words like
// spaces.
TEST_F(IgnoreListTest, RunWideBangAndStar) {
  struct {
    const char* text;
    Patterns expected;
  } cases[] = {
      {"!", {}},
      {"a b ! c", {"c"}},
      {"a * b", {"*", "b"}},
      {"  a\tb \n c  ", {"x", "y", "a", "b", "c"}},
      {"", {"x", "y"}},
      {"a! !b *.c", {"x", "y", "a!", "!b", "*.c"}},
  };
  for (const auto& c : cases) {
    IgnoreList list;
    list.add("x y", false);
    list.add(c.text, false);
    EXPECT_EQ(list.patterns(), c.expected) << "text '" << c.text << "'";
  }
}

// The carriage return is a separator for add, so "gen" is stored without it, and the blank line
// adds nothing. The last four patterns show the repository file read after the defaults, and
// HOBIGNORE last.
TEST_F(IgnoreListTest, SetupReadsDefaultsRepositoryFileThenEnvironment) {
  write("HOBROOT/ignore.hob", "*.log  gen\r\n\nout*\n");
  ::setenv("HOBIGNORE", "*.tmp", 1);
  IgnoreList list = run_ignore_list(context);
  const Patterns& patterns = list.patterns();
  ASSERT_GE(patterns.size(), 4u);
  EXPECT_EQ(patterns.front(), ".");
  EXPECT_EQ(Patterns(patterns.end() - 4, patterns.end()),
            (Patterns{"*.log", "gen", "out*", "*.tmp"}));
  EXPECT_TRUE(list.match("build.log"));
  EXPECT_TRUE(list.match("gen"));
  EXPECT_TRUE(list.match("x.tmp"));
  EXPECT_TRUE(list.match("core"));
  EXPECT_FALSE(list.match("main.c"));
}

TEST_F(IgnoreListTest, SetupWithoutRepositoryFileOrEnvironmentHasDefaultsOnly) {
  IgnoreList list = run_ignore_list(context);
  IgnoreList defaults;
  defaults.add(kDefaultIgnorePatterns, false);
  EXPECT_EQ(list.patterns(), defaults.patterns());
}

// The "!" in HOBIGNORE comes after the defaults in the same list, so it drops them and only "*.c"
// remains.
TEST_F(IgnoreListTest, EnvironmentBangReplacesDefaults) {
  ::setenv("HOBIGNORE", "! *.c", 1);
  IgnoreList list = run_ignore_list(context);
  EXPECT_EQ(list.patterns(), Patterns{"*.c"});
  EXPECT_FALSE(list.match("core"));
  EXPECT_TRUE(list.match("main.c"));
}

TEST_F(IgnoreListTest, OptionBangEmptiesTheList) {
  IgnoreList list = run_ignore_list(context);
  list.add("!", false);
  EXPECT_TRUE(list.patterns().empty());
  EXPECT_FALSE(list.match("core"));
  EXPECT_FALSE(list.match("foo.o"));
}

TEST_F(IgnoreListTest, DirectoryPatternsLastOneDirectory) {
  IgnoreList list = run_ignore_list(context);
  std::string a = write("a/ignore.hob", "*.tmp\n");
  list.add_file(a, true);
  EXPECT_TRUE(list.match("x.tmp"));
  EXPECT_TRUE(list.match("foo.o"));

  // add_file trims back to the run-wide part before it tries to read, so the missing file in b
  // still drops a's "*.tmp".
  list.add_file(path("b/ignore.hob"), true);  // b has no file
  EXPECT_FALSE(list.match("x.tmp"));
  EXPECT_TRUE(list.match("foo.o"));
}

// One list serves every case: reading the missing file in "next" must put the list back to exactly
// the defaults, or the next case would start from a different state. The third case checks that a
// second "!" empties only the directory's own patterns while the set-aside run-wide ones survive.
TEST_F(IgnoreListTest, DirectoryBangAppliesOnlyInThatDirectory) {
  IgnoreList list = run_ignore_list(context);
  IgnoreList defaults;
  defaults.add(kDefaultIgnorePatterns, false);

  struct {
    const char* file;
    bool keeps_run_wide;
    Patterns own;
  } cases[] = {
      {"! x\n", false, {"x"}},
      {"y\n!\nx\n", false, {"x"}},
      {"! x\n! y\n", false, {"y"}},  // a second "!" must not lose the run-wide part
      {"* q\n", true, {"*", "q"}},    // per-directory "*" is appended, not a reset
  };
  for (const auto& c : cases) {
    list.add_file(write("d/ignore.hob", c.file), true);
    Patterns expected = c.keeps_run_wide ? defaults.patterns() : Patterns{};
    expected.insert(expected.end(), c.own.begin(), c.own.end());
    EXPECT_EQ(list.patterns(), expected) << c.file;

    list.add_file(path("next/ignore.hob"), true);
    EXPECT_EQ(list.patterns(), defaults.patterns()) << "after " << c.file;
  }
}

// With the run-wide part emptied first, its recorded end is 0, and moving on to b must still trim
// the list to nothing.
TEST_F(IgnoreListTest, EmptyRunWidePartStillForgetsDirectoryPatterns) {
  IgnoreList list;
  list.add("!", false);
  list.add_file(write("a/ignore.hob", "*.tmp\n"), true);
  EXPECT_TRUE(list.match("x.tmp"));
  list.add_file(path("b/ignore.hob"), true);
  EXPECT_TRUE(list.patterns().empty());
}

// A 3000-blank lead-in and a last line without a newline: both words must still arrive whole and
// in order.
TEST_F(IgnoreListTest, FilesAreReadInWholeLines) {
  std::string line(3000, ' ');
  line += "very-long-pattern.xyz\r\n";
  IgnoreList list;
  list.add_file(write("long", line + "last"), false);
  EXPECT_EQ(list.patterns(), (Patterns{"very-long-pattern.xyz", "last"}));
}

TEST_F(IgnoreListTest, UnreadableFileAddsNothing) {
  IgnoreList list;
  list.add("a", false);
  list.add_file(path("missing"), false);
  EXPECT_EQ(list.patterns(), Patterns{"a"});
}

TEST(IgnoreFileNames, ShortNames) {
  EXPECT_STREQ(kRepositoryIgnoreFile, "ignore.hob");
  EXPECT_STREQ(kUpdateIgnoreFile, "ignore.hob");
  EXPECT_STREQ(kImportIgnoreFile, ".hobignore");
}

}  // namespace
