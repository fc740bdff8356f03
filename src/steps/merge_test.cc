/*
 * Tests for the merge step's helpers: the in-process conflict-marker test, the backup name a merge
 * uses, the binary-file test and the parsing of -j arguments. The conflict and backup tests work
 * with files the fixture writes and its context; the binary and join tests build their values
 * directly.
 */
#include "steps/merge.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "base/run_context.h"
#include "workdir/workdir_test_support.h"

namespace {

class ConflictMarkerTest : public ScratchDirectoryTest {};

TEST_F(ConflictMarkerTest, OnlyALineBeginningWithTheMarkerCounts) {
  struct Case {
    const char* text;
    int expected;
  } cases[] = {
      {">>>>>>> 1.2\n", 0},
      {"a\nb\n>>>>>>> 1.2\nc\n", 0},
      {"a\n>>>>>>> at the end without a newline", 0},
      {"a\r\n>>>>>>> 1.2\r\n", 0},
      {"", 1},
      {"a\nb\n", 1},
      {" >>>>>>> indented\n", 1},
      {">>>>>>>no blank\n", 1},
      {">>>>>> six only\n", 1},
      {"<<<<<<< f.c\n=======\n", 1},
  };
  // Every case overwrites the same f.c; only a line starting with seven '>' and a blank counts, so
  // an indent, a missing blank or six signs give 1.
  for (const Case& c : cases) {
    write_text("f.c", c.text);
    EXPECT_EQ(find_conflict_markers(context, "f.c"), c.expected) << c.text;
  }
}

TEST_F(ConflictMarkerTest, AnUnreadableFileIsTrouble) {
  EXPECT_EQ(find_conflict_markers(context, "missing.c"), 2);
}

// Under -n the file is not read, so even clean text answers 0, and the trace shows the grep
// command instead.
TEST_F(ConflictMarkerTest, TracedAsGrepAndFoundUnderNoExec) {
  write_text("f.c", "clean\n");
  context.trace = true;
  context.noexec = true;
  testing::internal::CaptureStderr();
  int result = find_conflict_markers(context, "f.c");
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(trace, "-> system('grep' '-s' '^>>>>>>> ' 'f.c')\n");
}

TEST_F(ConflictMarkerTest, BackupGoesToMergeBakWithShortNames) {
  // The entries revision does not appear in the Merge.Bak name.
  EXPECT_EQ(merge_backup_name(context, "f.c", "1.4"), "Merge.Bak/f.c");
  EXPECT_TRUE(is_directory("Merge.Bak"));
  // Made once; a second call finds it.
  EXPECT_EQ(merge_backup_name(context, "g.c", "1.1"), "Merge.Bak/g.c");
}

TEST(BinaryFileTest, TheKeywordOptionOrTheArchiveModeSays) {
  FileVersions v;
  EXPECT_FALSE(is_binary_file(v));
  v.archive = std::make_shared<RcsArchive>();
  v.archive->expand_mode = "o";
  EXPECT_FALSE(is_binary_file(v));
  // Archive mode b makes the file binary even when the keyword option is -kkv; once the mode is
  // cleared, a -kb in the entry or in keyword_options is enough.
  v.archive->expand_mode = "b";
  EXPECT_TRUE(is_binary_file(v)) << "whatever option is asked for";
  v.keyword_options = "-kkv";
  EXPECT_TRUE(is_binary_file(v));
  v.archive->expand_mode.clear();
  EXPECT_FALSE(is_binary_file(v));
  v.entry = EntryRecord{"1.1", "stamp", "-kb", std::nullopt, std::nullopt};
  EXPECT_TRUE(is_binary_file(v)) << "the entry's option";
  v.entry.reset();
  v.keyword_options = "-kb";
  EXPECT_TRUE(is_binary_file(v));
}

TEST(JoinRevisionsTest, SplitsAtTheFirstColonAndTakesTwoAtMost) {
  // TZ is fixed to UTC so the date's dotted form is the same on any machine.
  setenv("TZ", "UTC", 1);
  JoinRevisions join;
  EXPECT_FALSE(join.any());
  EXPECT_TRUE(join.add("BR:1 Jan 2002 10:20:30"));
  EXPECT_TRUE(join.any());
  EXPECT_EQ(join.revision1, "BR");
  EXPECT_EQ(join.date1, "2002.01.01.10.20.30");
  EXPECT_TRUE(join.add("1.4"));
  EXPECT_EQ(join.revision2, "1.4");
  EXPECT_FALSE(join.date2.has_value());
  // A third argument is refused and leaves the second pair unchanged.
  EXPECT_FALSE(join.add("1.5"));
  EXPECT_EQ(join.revision2, "1.4");
}

}  // namespace
