#include "workdir/journal.h"
#include "base/run_context.h"

#include <gtest/gtest.h>

#include "workdir/workdir_test_support.h"

namespace {

TEST(JournalStepTest, LinesRoundTripAndOddLinesAreNoSteps) {
  const JournalStep steps[] = {
      {JournalStep::Kind::kMerge, "a.c", "Merge.Bak/a.c", 0},
      {JournalStep::Kind::kCheckIn, "name with blanks", "", 12},
      {JournalStep::Kind::kCheckIn, "b.c", "", 3, 1765600000},
  };
  for (const JournalStep& step : steps) EXPECT_EQ(parse_journal_step(format_journal_step(step)), step);
  EXPECT_EQ(format_journal_step(steps[0]), "/M/a.c/Merge.Bak/a.c");
  EXPECT_EQ(format_journal_step(steps[1]), "/C/name with blanks/12");
  // A check-in records when it started; an older record has no time.
  EXPECT_EQ(format_journal_step(steps[2]), "/C/b.c/3/1765600000");
  for (const char* line : {"", "/M/", "/M/a.c/", "/X/a.c/1", "/C/a.c/x", "/C/a.c/1x", "//a.c/1",
                           "/C//3", "/C/a.c/1/", "/C/a.c/1/x", "/C/a.c/1/2/3", "/C/a.c/1/-2"})
    EXPECT_FALSE(parse_journal_step(line)) << line;
}

// The journal may come from someone else's working directory: a merge step
// names its backup here or in Merge.Bak, never a file elsewhere to copy back.
TEST(JournalStepTest, StepsNameNothingOutsideTheDirectory) {
  EXPECT_TRUE(parse_journal_step("/M/a.c/.#a.c.1.1"));
  for (const char* line : {"/M/a.c/../../secret", "/M/a.c//home/u/.ssh/id_rsa",
                           "/M/a.c/Merge.Bak/b.c", "/M/a.c/..", "/M/../a.c", "/C/../5"})
    EXPECT_FALSE(parse_journal_step(line)) << line;
}

class JournalTest : public ScratchDirectoryTest {};

TEST_F(JournalTest, StepsAreStruckOutByFileAndTheLastTakesTheFile) {
  std::filesystem::create_directories("HOB");
  EXPECT_TRUE(journal_begin(context, {JournalStep::Kind::kMerge, "a.c", "Merge.Bak/a.c", 0}));
  EXPECT_TRUE(journal_begin(context, {JournalStep::Kind::kCheckIn, "b.c", "", 3}));
  EXPECT_EQ(read_text("HOB/Journal"), "/M/a.c/Merge.Bak/a.c\n/C/b.c/3\n");
  EXPECT_TRUE(journal_end(context, "a.c"));
  EXPECT_EQ(journal_steps()->size(), 1u);
  EXPECT_TRUE(journal_end(context, "b.c"));
  EXPECT_FALSE(std::filesystem::exists("HOB/Journal"));

  context.noexec = true;
  EXPECT_TRUE(journal_begin(context, {JournalStep::Kind::kMerge, "a.c", "Merge.Bak/a.c", 0}));
  EXPECT_FALSE(std::filesystem::exists("HOB/Journal"));
  context.noexec = false;
}

// A journal that can't be read is no empty journal: the problem comes back,
// unsaid, for the command to end the run with.
TEST_F(JournalTest, AnUnreadableJournalIsAProblem) {
  std::filesystem::create_directories("HOB/Journal");
  ::testing::internal::CaptureStderr();
  auto steps = journal_steps();
  Status begun = journal_begin(context, {JournalStep::Kind::kMerge, "a.c", "Merge.Bak/a.c", 0});
  Status ended = journal_end(context, "a.c");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(steps);
  EXPECT_EQ(steps.error().message, "cannot read HOB/Journal");
  EXPECT_EQ(steps.error().error, EISDIR);
  ASSERT_FALSE(begun);
  EXPECT_EQ(begun.error().message, "cannot read HOB/Journal");
  EXPECT_FALSE(ended);
}

}  // namespace
