/*
 * Tests make_admin_directory, recorded_root and repository_of_directory against real files in a
 * scratch directory, with a fixture that makes a repository root holding proj/src. A helper writes
 * the smallest working directory the readers accept: a repository file and an empty Entries. The
 * tests cover what a new administrative directory contains, the -n (noexec) path, a staging
 * directory left behind, how a repository line is resolved against context.root, and moving an old
 * HOB.adm. Each failure is checked twice: once as a returned failure with nothing written to
 * stderr, and once through or_exit, which prints the message and exits with 1.
 */
#include "workdir/admin_dir.h"

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "workdir/workdir_test_support.h"

namespace {

class AdminDirTest : public ScratchDirectoryTest {
 protected:
  // The base SetUp runs first because root_ is built from scratch_. Later tests rely on proj and
  // proj/src existing and on nope and proj/gone not existing.
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    root_ = scratch_ + "/repos";
    std::filesystem::create_directories(root_ + "/proj/src");
  }

  // A working directory `dir` whose repository file holds `repository_text`.
  static void working_directory(const std::string& dir, const std::string& repository_text,
                                const char* admin = "HOB") {
    // An empty `dir` means the current directory, so the path stays relative, as "HOB" or
    // "HOB.adm".
    std::string admin_dir = dir.empty() ? admin : dir + "/" + admin;
    // The short name Reposit.ory is written directly, so these tests expect the 8.3 names from
    // admin_names.h.
    write_text(admin_dir + "/Reposit.ory", repository_text);
    // Entries must exist even when empty: without it repository_of_directory reports the
    // "administration files missing" panic.
    write_text(admin_dir + "/Entries", "");
  }

  // Absolute path of the repository root, under the scratch directory.
  std::string root_;
};

TEST_F(AdminDirTest, MakeCreatesTheAdministrativeFiles) {
  // The "./", doubled slash and trailing slash are all removed before writing: the repository file
  // reads back as root_/proj/src. With neither a tag nor a date, no Tag file is made.
  EXPECT_TRUE(make_admin_directory(context, "", root_ + "/./proj//src/", std::nullopt, std::nullopt));
  EXPECT_EQ(listing("HOB"), (std::vector<std::string>{"Entries", "Reposit.ory"}));
  EXPECT_EQ(read_text("HOB/Reposit.ory"), root_ + "/proj/src\n");
  EXPECT_EQ(read_text("HOB/Entries"), "");

  std::filesystem::create_directory("sub");
  // When both a tag and a date are given, Tag holds "T" followed by the tag and the date is not
  // written.
  EXPECT_TRUE(make_admin_directory(context, "sub", root_ + "/proj", "rel-1", "92.01.01.00.00.00"));
  EXPECT_EQ(listing("sub/HOB"), (std::vector<std::string>{"Entries", "Reposit.ory", "Tag"}));
  EXPECT_EQ(read_text("sub/HOB/Tag"), "Trel-1\n");

  std::filesystem::create_directory("dated");
  // With only a date, the Tag file holds "D" followed by that date.
  EXPECT_TRUE(make_admin_directory(context, "dated", root_, std::nullopt, "92.01.01.00.00.00"));
  EXPECT_EQ(read_text("dated/HOB/Tag"), "D92.01.01.00.00.00\n");
}

TEST_F(AdminDirTest, MakeRecordsTheRootAndRecordedRootReadsIt) {
  // A directory with no administrative directory is not an error: the returned value holds no
  // root.
  EXPECT_EQ(recorded_root("").value(), std::nullopt);  // no working directory at all
  // Root is written only when context.root is set. The earlier tests leave it empty, which is why
  // their listings have no Root file.
  context.root = root_;
  std::filesystem::create_directory("w");
  EXPECT_TRUE(make_admin_directory(context, "w", root_ + "/proj", std::nullopt, std::nullopt));
  EXPECT_EQ(listing("w/HOB"), (std::vector<std::string>{"Entries", "Reposit.ory", "Root"}));
  EXPECT_EQ(read_text("w/HOB/Root"), root_ + "\n");
  EXPECT_EQ(recorded_root("w").value(), root_);

  // A working directory without a Root file reads as no recorded root.
  working_directory("old", "proj\n");  // made before the root was recorded
  EXPECT_EQ(recorded_root("old").value(), std::nullopt);
  // An empty Root file also counts as no root.
  write_text("empty/HOB/Root", "");
  EXPECT_EQ(recorded_root("empty").value(), std::nullopt);
  // A trailing CR LF is removed along with the newline.
  write_text("crlf/HOB/Root", "/r\r\n");
  EXPECT_EQ(recorded_root("crlf").value(), "/r");
}

TEST_F(AdminDirTest, MakeRefusesAnExistingVersionOrAMissingRepository) {
  // An existing HOB in the target directory is refused.
  std::filesystem::create_directory("HOB");
  EXPECT_EXIT(make_admin_directory(context, "", root_, std::nullopt, std::nullopt).or_exit(),
              testing::ExitedWithCode(1),
              exactly("hob [update aborted]: there is a version here already\n"));
  // An old HOB.adm also blocks creation. Here it is even a plain file, not a directory.
  write_text("old/HOB.adm", "any kind of file\n");
  EXPECT_EXIT(make_admin_directory(context, "old", root_, std::nullopt, std::nullopt).or_exit(),
              testing::ExitedWithCode(1),
              exactly("hob [update aborted]: there is a version here already\n"));
  std::filesystem::create_directory("new");
  EXPECT_FALSE(make_admin_directory(context, "new", root_ + "/nope", std::nullopt, std::nullopt));
  EXPECT_EXIT(make_admin_directory(context, "new", root_ + "/nope", std::nullopt, std::nullopt).or_exit(),
              testing::ExitedWithCode(1),
              exactly("hob [update aborted]: there is no repository " + root_ + "/nope\n"));
  EXPECT_FALSE(std::filesystem::exists("new/HOB"));
}

TEST_F(AdminDirTest, MakeFillsAStagingDirectoryAndClearsOneLeftBehind) {
  // What a command killed while it made HOB leaves: its staging directory.
  write_text("w/HOB.new/Reposit.ory", root_ + "/other\n");
  write_text("w/HOB.new/Entries", "");
  EXPECT_TRUE(make_admin_directory(context, "w", root_ + "/proj", "rel-1", std::nullopt));
  // Only HOB is left, so the staging directory was filled and then renamed, not left beside it.
  EXPECT_EQ(listing("w"), (std::vector<std::string>{"HOB"}));
  EXPECT_EQ(read_text("w/HOB/Reposit.ory"), root_ + "/proj\n");
  EXPECT_EQ(read_text("w/HOB/Tag"), "Trel-1\n");

  // Anything but the administrative files stays, and so does the command.
  write_text("x/HOB.new/notes.txt", "mine\n");
  // A staging directory holding a foreign file cannot be removed. The message ends with the
  // system's error text and the command stops before creating HOB.
  EXPECT_EXIT(make_admin_directory(context, "x", root_ + "/proj", std::nullopt, std::nullopt).or_exit(),
              testing::ExitedWithCode(1),
              exactly("hob [update aborted]: cannot remove x/HOB.new, left by an interrupted "
                      "checkout: Directory not empty\n"));
  EXPECT_EQ(read_text("x/HOB.new/notes.txt"), "mine\n");
  EXPECT_FALSE(std::filesystem::exists("x/HOB"));
}

TEST_F(AdminDirTest, MakeUnderNoexecDoesNothing) {
  context.noexec = true;
  EXPECT_TRUE(make_admin_directory(context, "", root_ + "/nope", "rel", std::nullopt));
  std::filesystem::create_directory("HOB");
  EXPECT_TRUE(make_admin_directory(context, "", root_, std::nullopt, std::nullopt));
  EXPECT_EQ(listing("."), (std::vector<std::string>{"HOB", "repos"}));
  EXPECT_TRUE(listing("HOB").empty());
}

TEST_F(AdminDirTest, RepositoryFromAbsoluteAndRelativeLines) {
  struct {
    const char* line;
    const char* expected;  // under the repository root
  } cases[] = {
      {"proj/src\n", "/proj/src"},
      {"proj/./src//\n", "/proj/src"},
      {"proj\r\n", "/proj"},
      {"proj/src", "/proj/src"},  // no newline
      {"proj/../proj/./src\n", "/proj/src"},
      {"ROOT/proj/src\n", "/proj/src"},  // absolute, inside the root
      {"ROOT/x/../proj\n", "/proj"},
  };
  context.root = root_;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // HOB is removed on each round because working_directory writes into it again.
    std::filesystem::remove_all("HOB");
    std::string line = c.line;
    // A line starting with "ROOT" becomes an absolute path inside root_, to test absolute lines
    // against the root.
    if (line.starts_with("ROOT")) line.replace(0, 4, root_);
    working_directory("", line);
    // The third argument is only the name used in messages. Relative lines are joined to
    // context.root and normalized.
    EXPECT_EQ(repository_of_directory(context, "", "").value(), root_ + c.expected);
  }
  // An absolute line does not need the root at all.
  context.root.clear();
  working_directory("w", root_ + "/proj/./src/\n");
  EXPECT_EQ(repository_of_directory(context, "w", "w").value(), root_ + "/proj/src");
}

TEST_F(AdminDirTest, RepositoryProblemsAreFatal) {
  struct {
    const char* name;
    const char* admin;             // nullptr: no administrative directory
    const char* repository_text;   // nullptr: no repository file
    bool with_root;
    std::string expected;
  } cases[] = {
      {"no version", nullptr, nullptr, true,
       "hob update: in directory sub/dir:\n"
       "hob [update aborted]: there is no version here; do 'hob checkout' first\n"},
      {"no repository file", "HOB", nullptr, true,
       "hob update: in directory sub/dir:\n"
       "hob [update aborted]: *PANIC* administration files missing\n"},
      {"empty repository file", "HOB", "", true,
       "hob update: in directory sub/dir:\n"
       "hob [update aborted]: cannot read HOB/Reposit.ory\n"},
      {"dot dot", "HOB", "..\n", true,
       "hob update: in directory sub/dir:\n"
       "hob update: `..'-relative repositories are not supported.\n"
       "hob [update aborted]: illegal source repository\n"},
      {"dot dot slash", "HOB", "../src\n", true,
       "hob update: in directory sub/dir:\n"
       "hob update: `..'-relative repositories are not supported.\n"
       "hob [update aborted]: illegal source repository\n"},
      {"climbs out by the middle", "HOB", "proj/../../victim\n", true,
       "hob update: in directory sub/dir:\n"
       "hob update: repository `proj/../../victim' lies outside the repository root REPOS\n"
       "hob [update aborted]: illegal source repository\n"},
      {"absolute, outside the root", "HOB", "REPOS/../victim\n", true,
       "hob update: in directory sub/dir:\n"
       "hob update: repository `REPOS/../victim' lies outside the repository root REPOS\n"
       "hob [update aborted]: illegal source repository\n"},
      {"a reserved name", "HOB", "proj/src/RCS\n", true,
       "hob update: in directory sub/dir:\n"
       "hob update: repository `proj/src/RCS': `RCS': the name is reserved for hob's own use\n"
       "hob [update aborted]: illegal source repository\n"},
      {"relative without root", "HOB", "proj/src\n", false,
       "hob update: in directory sub/dir:\n"
       "hob update: must set the HOBROOT environment variable\n\n"
       "hob update: or specify the '-d' option to hob.\n"
       "hob [update aborted]: illegal repository setting\n"},
      {"no such repository", "HOB", "proj/gone\n", true,
       "hob update: in directory sub/dir:\n"
       "hob [update aborted]: there is no repository REPOS/proj/gone\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all("HOB");
    if (c.admin) std::filesystem::create_directory(c.admin);
    // Replaces every REPOS in a case's text with root_, in both the repository line and the
    // expected message.
    auto with_root = [this](std::string text) {
      for (auto at = text.find("REPOS"); at != std::string::npos; at = text.find("REPOS", at))
        text.replace(at, 5, root_);
      return text;
    };
    if (c.repository_text) write_text("HOB/Reposit.ory", with_root(c.repository_text));
    if (c.admin) write_text("HOB/Entries", "");
    // An empty root turns a relative line into the "must set the HOBROOT environment variable"
    // failure.
    context.root = c.with_root ? root_ : "";
    std::string expected = with_root(c.expected);
    // Returned, not said: saying it, and ending, is the command's part.
    ::testing::internal::CaptureStderr();
    // The first call must stay silent and only return the failure.
    auto found = repository_of_directory(context, "", "sub/dir");
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_FALSE(found);
    // Run again so or_exit prints the message. The message is preceded by an "in directory" line
    // carrying the display name.
    EXPECT_EXIT(repository_of_directory(context, "", "sub/dir").or_exit(), testing::ExitedWithCode(1),
                exactly(expected));
  }
}

TEST_F(AdminDirTest, MissingEntriesIsAPanicAndDisplayNameDefaultsToDot) {
  write_text("HOB/Reposit.ory", root_ + "\n");
  // An empty display name is shown as ".".
  EXPECT_EXIT(repository_of_directory(context, "", "").or_exit(), testing::ExitedWithCode(1),
              exactly("hob update: in directory .:\n"
                      "hob [update aborted]: *PANIC* administration files missing\n"));
}

TEST_F(AdminDirTest, BothAdministrativeDirectoriesAreRefused) {
  // HOB and HOB.adm side by side are refused, not merged.
  working_directory("", root_ + "\n");
  working_directory("", root_ + "\n", "HOB.adm");
  EXPECT_EXIT(repository_of_directory(context, "", "").or_exit(), testing::ExitedWithCode(1),
              exactly("hob update: in directory .:\n"
                      "hob [update aborted]: error: both `HOB' and `HOB.adm' exist; "
                      "I give up\n"));
}

TEST_F(AdminDirTest, OldAdministrativeDirectoryIsMovedAndConverted) {
  // The old Entries format: the revision, a bar, the time and the name, then a closing bar.
  const std::string old_entries = "1.2|Sat Apr  4 10:02:33 1992 main.c|\n";
  for (bool noexec : {false, true}) {
    SCOPED_TRACE(noexec ? "-n" : "plain");
    std::string dir = noexec ? "quiet" : "loud";
    write_text(dir + "/HOB.adm/Reposit.ory", "proj/src\n");
    write_text(dir + "/HOB.adm/Entries", old_entries);
    write_text(dir + "/HOB.adm/Files", "");
    write_text(dir + "/HOB.adm/Mod", "");
    context.root = root_;
    context.noexec = noexec;
    // The relative "proj/src" in the old directory resolves against root_ just as it would from a
    // new HOB.
    EXPECT_EQ(repository_of_directory(context, dir, dir).value(), root_ + "/proj/src");
    // The move is done even under -n; the conversion only without it.
    EXPECT_FALSE(std::filesystem::exists(dir + "/HOB.adm"));
    if (noexec) {
      // Under noexec the old files stay unconverted, with Files and Mod still present.
      EXPECT_EQ(listing(dir + "/HOB"),
                (std::vector<std::string>{"Entries", "Files", "Mod", "Reposit.ory"}));
      EXPECT_EQ(read_text(dir + "/HOB/Entries"), old_entries);
    } else {
      // Without noexec, Entries is rewritten as "/name/revision/time//", the old text is kept in
      // Entries.Bak, and Files and Mod are deleted.
      EXPECT_EQ(listing(dir + "/HOB"),
                (std::vector<std::string>{"Entries", "Entries.Bak", "Reposit.ory"}));
      EXPECT_EQ(read_text(dir + "/HOB/Entries"), "/main.c/1.2/Sat Apr  4 10:02:33 1992//\n");
      EXPECT_EQ(read_text(dir + "/HOB/Entries.Bak"), old_entries);
    }
  }
}

}  // namespace
