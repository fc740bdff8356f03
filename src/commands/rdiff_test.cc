/*
 * Tests for rdiff_label and rdiff_patch_header. They check how a label is built and how diff's two
 * header lines are rewritten: temporary names give way to labels, text from the first tab is kept,
 * missing revisions show as "/dev/null" or "removed", and lines of the wrong format or without a
 * tab are refused.
 */
#include "commands/rdiff.h"

#include "base/run_context.h"

#include <gtest/gtest.h>

namespace {

TEST(RdiffLabelTest, UpdateDirectoryBeforeTheName) {
  EXPECT_EQ(rdiff_label("proj/sub", "s.c", "1.2"), "proj/sub/s.c:1.2");
  // An empty update directory adds no leading slash.
  EXPECT_EQ(rdiff_label("", "top.c", "1.1"), "top.c:1.1");
}

TEST(RdiffPatchHeaderTest, ContextHeaderNamesBothRevisionsThenTheFile) {
  auto header = rdiff_patch_header(false, "proj", "a.c", "1.1", "1.2",
                                   "*** /tmp/hobA\tMon Jan  1 00:00:00 2024\n",
                                   "--- /tmp/hobB\tMon Jan  1 00:00:01 2024\n");
  ASSERT_TRUE(header);
  // Only the old header line carries the revision, while the new one names the path alone. The
  // "diff -c" line names both full labels.
  EXPECT_EQ(*header,
            "diff -c proj/a.c:1.1 proj/a.c:1.2\n"
            "*** proj/a.c:1.1\tMon Jan  1 00:00:00 2024\n"
            "--- proj/a.c\tMon Jan  1 00:00:01 2024\n");
}

TEST(RdiffPatchHeaderTest, UnifiedNewAndRemovedFiles) {
  auto added = rdiff_patch_header(true, "", "n.c", std::nullopt, "1.1", "--- /tmp/x\tT1\n",
                                  "+++ /tmp/y\tT2\n");
  ASSERT_TRUE(added);
  // With no old revision, "/dev/null" stands in both the diff line and the old header line.
  EXPECT_EQ(*added, "diff -u /dev/null n.c:1.1\n--- /dev/null\tT1\n+++ n.c\tT2\n");

  auto removed = rdiff_patch_header(true, "d", "b.c", "1.3", std::nullopt, "--- /tmp/x\tT1\n",
                                    "+++ /tmp/y\tT2\n");
  ASSERT_TRUE(removed);
  // The missing new revision appears as "d/b.c:removed" only on the diff line. The "+++" line
  // still shows the plain path.
  EXPECT_EQ(*removed, "diff -u d/b.c:1.3 d/b.c:removed\n--- d/b.c:1.3\tT1\n+++ d/b.c\tT2\n");
}

TEST(RdiffPatchHeaderTest, TextFromTheFirstTabIsKeptAsItIs) {
  // Names with blanks and tabs in the time part: everything after the first
  // tab belongs to diff, including a missing newline.
  auto header = rdiff_patch_header(false, "my dir", "a b.c", "1.1", "1.2",
                                   "*** /tmp/t\tx\ty\n", "--- /tmp/u\tz");
  ASSERT_TRUE(header);
  // Blanks in names are copied as they are. The second line lacked a newline, and the header does
  // not add one.
  EXPECT_EQ(*header,
            "diff -c my dir/a b.c:1.1 my dir/a b.c:1.2\n"
            "*** my dir/a b.c:1.1\tx\ty\n"
            "--- my dir/a b.c\tz");
}

TEST(RdiffPatchHeaderTest, LinesOfTheOtherFormatOrWithoutATabAreRefused) {
  RunContext context;
  struct Case {
    bool unified;
    const char* first;
    const char* second;
  } cases[] = {
      {false, "--- a\tt\n", "+++ b\tt\n"},  // unified lines for a context patch
      {true, "*** a\tt\n", "--- b\tt\n"},   // and the other way round
      {false, "*** a t\n", "--- b\tt\n"},   // no tab in the first
      {false, "*** a\tt\n", "--- b t\n"},   // no tab in the second
      {false, "Binary files a and b differ\n", "\n"},
      {true, "", ""},
  };
  // Each case must give none, including empty lines and a binary-files message.
  for (const Case& c : cases)
    EXPECT_FALSE(rdiff_patch_header(c.unified, "p", "f", "1.1", "1.2", c.first, c.second))
        << c.first;
}

}  // namespace
