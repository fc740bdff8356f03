/*
 * Tests the repository side of committing in a scratch directory that holds a repository and a
 * working directory with its HOB admin directory. They cover highest_trunk_number over Entries
 * revisions, where an archive is looked up (the main place before the Attic), how an added file's
 * archive is built aside, then published or discarded, and what interrupted commits leave behind.
 * They also check which adds revive an Attic archive and how removals retire archives to the
 * Attic. Every fixture test runs inside "work", so relative paths such as "HOB/P/f" name
 * working-directory files, while the repository is reached by an absolute path.
 */
#include "steps/commit_archive.h"

#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "repo/rcs_archive.h"
#include "repo/test_archives.h"
#include "workdir/workdir_test_support.h"

namespace {

// Names the files f0, f1, ... in the order given and fixes every other field, so only the
// revisions differ between cases.
EntriesList entries_with(std::initializer_list<const char*> revisions) {
  EntriesList list;
  int n = 0;
  for (const char* revision : revisions)
    list.insert("f" + std::to_string(n++), EntryRecord{revision, "stamp", "", {}, {}});
  return list;
}

TEST(HighestTrunkNumberTest, FirstComponentsOfTheEntries) {
  struct Case {
    std::initializer_list<const char*> revisions;
    int expected;
  };
  const Case cases[] = {
      {{}, 0},
      {{"0"}, 0},                    // only a new file
      {{"1.4", "2.1", "0"}, 2},
      {{"10.1", "9.5"}, 10},         // numbers, not text order
      {{"-3.1", "1.2"}, 1},          // a scheduled removal does not count
      {{"1.2.1.3", "1.9"}, 1},
  };
  for (const Case& c : cases) {
    EntriesList list = entries_with(c.revisions);
    EXPECT_EQ(highest_trunk_number(list), c.expected);
  }
}

class CommitArchiveTest : public ScratchDirectoryTest {
 protected:
  // The repository path is made absolute before the chdir so that it stays valid inside "work";
  // the chdir is asserted because every relative path in the tests depends on it.
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    context.set_command_name("commit");
    repository_ = std::filesystem::current_path().string() + "/repo";
    std::filesystem::create_directories(repository_);
    std::filesystem::create_directories("work/HOB");
    ASSERT_EQ(::chdir("work"), 0);
  }

  // Keeps the special bits as well as the permissions (07777); a path that cannot be stat'ed reads
  // as 0 rather than failing the test.
  static unsigned mode_of(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  std::string repository_;
};

// The order of the writes matters: the Attic copy alone is found, and once the main place also
// exists it wins.
TEST_F(CommitArchiveTest, ArchivePathPrefersTheMainPlaceThenTheAttic) {
  std::string main_place = repository_ + "/RCS/f";
  std::string attic_place = repository_ + "/Attic/f";
  EXPECT_EQ(commit_archive_path("f", repository_), main_place);  // where a new one goes
  write_text(attic_place, "x");
  EXPECT_EQ(commit_archive_path("f", repository_), attic_place);
  write_text(main_place, "x");
  EXPECT_EQ(commit_archive_path("f", repository_), main_place);
}

// The working file's mode 0750 is expected on the staged archive as 0550, which is the same mode
// without its write bits. The P file's "-kb" is expected to appear as the archive's expand field.
TEST_F(CommitArchiveTest, NewArchiveTakesOptionsDescriptionAndModeAndIsBuiltAside) {
  write_text("f", "text\n");
  ::chmod("f", 0750);
  write_text("HOB/P/f", "-kb\n\n");
  write_text("HOB/T/f", "what f is\n");

  std::optional<NewArchive> made = create_new_archive(context, "f", repository_, std::nullopt, {});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->place, repository_ + "/RCS/f");
  // The build directory carries this process's id, so concurrent commits in one directory build
  // apart.
  EXPECT_EQ(made->staged, repository_ + "/RCS/#hobnew." + std::to_string(::getpid()) + "/RCS/f");
  EXPECT_FALSE(path_exists(made->place));  // nobody sees it without a revision
  std::string text = read_text(made->staged);
  EXPECT_NE(text.find("expand\t@b@;"), std::string::npos) << text;
  EXPECT_NE(text.find("what f is"), std::string::npos) << text;
  EXPECT_TRUE(archive_holds_no_revision(made->staged));
  EXPECT_EQ(mode_of(made->staged), 0550u);
  EXPECT_EQ(mode_of(repository_ + "/RCS") & 020, 020u);  // shared with the group

  // A failed first check-in leaves nothing of it.
  discard_new_archive(*made);
  // Discarding the only new archive also takes the shared build directory with it, leaving RCS
  // empty.
  EXPECT_FALSE(path_exists(made->staging_dir));
  EXPECT_EQ(listing(repository_ + "/RCS"), std::vector<std::string>{});

  // Building again and publishing leaves only "f" in RCS, so a published last archive also removes
  // the build directory.
  made = create_new_archive(context, "f", repository_, std::nullopt, {});
  ASSERT_TRUE(made);
  ASSERT_EQ(publish_new_archive(context, *made), 0);
  EXPECT_EQ(listing(repository_ + "/RCS"), std::vector<std::string>{"f"});
}

TEST_F(CommitArchiveTest, WhatAnInterruptedCommitLeftIsCleared) {
  // A build directory of another process, and an archive without revisions
  // as an interrupted creation in place left it.
  write_text(repository_ + "/RCS/#hobnew.99999999/RCS/f", "half made");
  write_text("f", "text\n");
  write_text("HOB/T/f", "");
  write_text("HOB/P/f", "");
  // "rcs -i" makes an archive with no revision, as an interrupted creation in place would leave.
  ASSERT_EQ(run_rcs(repository_, "rcs -q -i -t-x RCS/f"), 0);
  ASSERT_TRUE(archive_holds_no_revision(repository_ + "/RCS/f"));
  testing::internal::CaptureStderr();
  std::optional<NewArchive> made = create_new_archive(context, "f", repository_, std::nullopt, {});
  std::string warnings = testing::internal::GetCapturedStderr();
  ASSERT_TRUE(made);
  // rcs names the archive by its place, not where it is built.
  EXPECT_EQ(warnings, "hob commit: removing " + repository_ +
                          "/RCS/f, an archive without revisions left by an interrupted commit\n"
                          "RCS file: " + repository_ + "/RCS/f\ndone\n");
  // Afterwards only this process's build directory remains: the other process's directory and the
  // revisionless archive are gone, and the new archive is still unpublished.
  EXPECT_EQ(listing(repository_ + "/RCS"),
            std::vector<std::string>{"#hobnew." + std::to_string(::getpid())});
  ASSERT_EQ(publish_new_archive(context, *made), 0);
}

// Neither HOB/T/g nor HOB/P/g exists; creation still succeeds, with one warning per missing file
// and an empty description and no options in their place.
TEST_F(CommitArchiveTest, BranchAddGoesToTheAtticAndMissingAddFilesCountAsEmpty) {
  write_text("g", "text\n");
  testing::internal::CaptureStderr();
  std::optional<NewArchive> made =
      create_new_archive(context, "g", repository_, std::string("br"), {});
  ASSERT_TRUE(made);
  std::string warnings = testing::internal::GetCapturedStderr();
  EXPECT_NE(warnings.find("hob commit: creating g with an empty description; cannot read "
                          "HOB/T/g: No such file or directory\n"),
            std::string::npos)
      << warnings;
  EXPECT_NE(warnings.find("hob commit: creating g without extra options; cannot read HOB/P/g: "
                          "No such file or directory\n"),
            std::string::npos)
      << warnings;
  EXPECT_EQ(made->place, repository_ + "/Attic/g");
  ASSERT_EQ(publish_new_archive(context, *made), 0);
  EXPECT_TRUE(path_exists(repository_ + "/Attic/g"));
  EXPECT_FALSE(path_exists(repository_ + "/RCS/g"));

  // A trunk number is no branch: the archive stays in the main place.
  write_text("h", "text\n");
  // "2" is a trunk number, not a branch, so the place stays RCS/h.
  made = create_new_archive(context, "h", repository_, std::string("2"), {});
  ASSERT_TRUE(made);
  EXPECT_EQ(made->place, repository_ + "/RCS/h");
}

// The keyword option of the Entries line is the new archive's own mode; an
// emulation option of old RCS versions is none.
TEST_F(CommitArchiveTest, NewArchiveTakesTheKeywordModeTheFileWasAddedWith) {
  // Each line has revision 0; the keyword options -ko and -kb are expected as the archive's expand
  // mode, while an empty option or -V4 is expected to leave it without one.
  write_text("HOB/Entries",
             "/o/0/Initial o/-ko/\n/b/0/Initial b/-kb/\n/t/0/Initial t//\n/v/0/Initial v/-V4/\n");
  EntriesList entries = read_entries(context, false).value();
  const std::pair<const char*, const char*> cases[] = {
      {"o", "expand\t@o@;"}, {"b", "expand\t@b@;"}, {"t", nullptr}, {"v", nullptr}};
  for (const auto& [file, expand] : cases) {
    SCOPED_TRACE(file);
    write_text(file, "text\n");
    write_text(std::string("HOB/P/") + file, "");
    write_text(std::string("HOB/T/") + file, "");
    std::optional<NewArchive> made =
        create_new_archive(context, file, repository_, std::nullopt, entries);
    ASSERT_TRUE(made);
    std::string text = read_text(made->staged);
    // Discarded before the check, so that each case starts without a build directory from the one
    // before.
    discard_new_archive(*made);
    if (expand)
      EXPECT_NE(text.find(expand), std::string::npos) << text;
    else
      EXPECT_EQ(text.find("expand"), std::string::npos) << text;
  }
}

// Only "gone" lies in the Attic alone. It is revived by no tag or by a trunk number, never by a
// symbolic branch or a branch number.
TEST_F(CommitArchiveTest, OnlyATrunkAddOfAFileWhoseArchiveIsInTheAtticRevivesIt) {
  write_text(repository_ + "/Attic/gone", "archive");
  write_text(repository_ + "/Attic/both", "archive");
  write_text(repository_ + "/RCS/both", "archive");
  write_text(repository_ + "/RCS/here", "archive");
  struct Case {
    const char* file;
    std::optional<std::string> tag;
    bool revives;
  } cases[] = {
      {"gone", std::nullopt, true},
      {"gone", "2", true},         // a trunk number
      {"gone", "br", false},       // a branch has no place for the trunk history
      {"gone", "1.2.2", false},
      {"both", std::nullopt, false},  // the main place wins
      {"here", std::nullopt, false},
      {"new", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.tag.value_or("-"));
    EXPECT_EQ(revives_old_archive(c.file, repository_, c.tag), c.revives);
  }
}

// f moves to the Attic, returns 0 and loses its entry. g refuses to overwrite Attic/g, returns 1,
// leaves both archives untouched and keeps its entry, so Entries ends up holding only g's line.
TEST_F(CommitArchiveTest, RemovalMovesToTheAtticButNeverOverAnArchiveThere) {
  write_text("HOB/Entries", "/f/-1.1/stamp//\n/g/-1.1/stamp//\n");
  EntriesList entries = read_entries(context, false).value();
  write_text(repository_ + "/RCS/f", "f archive");
  write_text(repository_ + "/RCS/g", "g archive");
  write_text(repository_ + "/Attic/g", "older g archive");

  EXPECT_EQ(retire_removed_file(context, "f", repository_, entries), 0);
  EXPECT_EQ(read_text(repository_ + "/Attic/f"), "f archive");
  EXPECT_FALSE(path_exists(repository_ + "/RCS/f"));

  EXPECT_EQ(retire_removed_file(context, "g", repository_, entries), 1);
  EXPECT_EQ(read_text(repository_ + "/Attic/g"), "older g archive");
  EXPECT_EQ(read_text(repository_ + "/RCS/g"), "g archive");

  EXPECT_EQ(read_text("HOB/Entries"), "/g/-1.1/stamp//\n");
}

}  // namespace
