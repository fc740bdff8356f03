/*
 * Checks RevisionReader three ways. First, against a hand-written two-revision archive whose edit
 * script for 1.1 is given literally. Second, against broken scripts and texts, each of which must
 * fail with an exact message. Third, against an archive written by the real RCS programs, where
 * every revision must match what co -p -ko prints, byte for byte.
 */
#include "repo/revision_reader.h"
#include "base/run_context.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "repo/test_archives.h"

namespace {

// A hand-written archive: the edits of each revision exactly as given.
RcsArchivePtr archive_of(ScratchDir& dir, const std::string& head_text,
                         const std::string& older_edits) {
  // Head 1.2 holds its whole text, and 1.1 holds the edits that make it from 1.2. The log "first
  // @@ mail" exercises the unquoting of '@'.
  std::string text =
      "head 1.2;\naccess;\nsymbols;\nlocks; strict;\n\n"
      "1.2\ndate 2026.01.02.00.00.00; author bob; state Exp;\nbranches;\nnext 1.1;\n\n"
      "1.1\ndate 2026.01.01.00.00.00; author ann; state Exp;\nbranches;\nnext ;\n\n"
      "desc\n@@\n\n1.2\nlog\n@second@\ntext\n@" +
      head_text + "@\n\n1.1\nlog\n@first @@ mail@\ntext\n@" + older_edits + "@\n";
  write_text(dir / "f", text);
  return read_archive(dir / "f", ArchiveRead::kWhole).value_or(nullptr);
}

TEST(RevisionReaderTest, TextsLogsAndAnnotationOfAHandWrittenArchive) {
  ScratchDir dir;
  // 1.1: "a\nb\nc\n"; 1.2 deleted b, added x at the end.
  auto archive = archive_of(dir, "a\nc\nx @@\n", "a1 1\nb\nd3 1\n");
  ASSERT_TRUE(archive);
  RevisionReader reader(archive);
  ASSERT_TRUE(reader.ok()) << reader.error();
  std::string text;
  ASSERT_TRUE(reader.text("1.2", text));
  // The head's stored "x @@" comes back as "x @".
  EXPECT_EQ(text, "a\nc\nx @\n");
  text.clear();
  ASSERT_TRUE(reader.text("1.1", text)) << reader.error();
  // The script "a1 1\nb\nd3 1\n" keeps a, adds b, keeps c and deletes x.
  EXPECT_EQ(text, "a\nb\nc\n");
  std::string message;
  ASSERT_TRUE(reader.log_message("1.1", message));
  EXPECT_EQ(message, "first @ mail");
  std::vector<AnnotatedLine> lines;
  ASSERT_TRUE(reader.annotate("1.2", lines));
  ASSERT_EQ(lines.size(), 3u);
  // Annotating 1.2 walks down to 1.1. Its script deletes x, so x came with 1.2, while a and c fall
  // back to 1.1, the oldest revision.
  EXPECT_EQ(lines[0].revision->version, "1.1");
  EXPECT_EQ(lines[1].revision->version, "1.1");
  EXPECT_EQ(lines[2].revision->version, "1.2");
  EXPECT_EQ(lines[2].revision->author, "bob");
}

TEST(RevisionReaderTest, BrokenEditScriptsAndTextsAreRefusedWithAMessage) {
  RunContext context;
  struct Case {
    std::string head_text;
    std::string older_edits;
    std::string error;  // from the constructor when it ends "cannot be read"
  } cases[] = {
      {"a\n", "d2 1\n", "revision 1.1: its edit script deletes lines out of order or past the end"},
      {"a\n", "d0 1\n", "revision 1.1: its edit script deletes lines out of order or past the end"},
      {"a\nb\n", "d2 1\nd1 1\n",
       "revision 1.1: its edit script deletes lines out of order or past the end"},
      {"a\n", "a5 1\nx\n", "revision 1.1: its edit script adds lines out of order or past the end"},
      {"a\n", "a1 3\nx\n", "revision 1.1: its edit script ends inside added lines"},
      {"a\n", "x1 1\n", "revision 1.1: its edit script cannot be read"},
      {"a\n", "d1 99999999999\n", "revision 1.1: its edit script cannot be read"},
  };
  // In these cases, "d2 1" on a one-line text deletes past the end, "d2 1\nd1 1" goes backwards,
  // "a1 3" finds only one of three added lines, and 99999999999 is too large to be read as a
  // number at all.
  for (const Case& c : cases) {
    ScratchDir dir;
    auto archive = archive_of(dir, c.head_text, c.older_edits);
    ASSERT_TRUE(archive);
    RevisionReader reader(archive);
    // Edit scripts are read only when applied, so each reader still parses; the fault shows on the
    // first text() that reaches 1.1.
    ASSERT_TRUE(reader.ok()) << reader.error();
    std::string text;
    EXPECT_FALSE(reader.text("1.1", text)) << c.older_edits;
    EXPECT_EQ(reader.error(), "`" + archive->path + "' is damaged: " + c.error) << c.older_edits;
    std::vector<AnnotatedLine> lines;
    // annotate("1.2") already needs 1.1's script to date the head's lines, so the conjunction
    // fails at its first call.
    EXPECT_FALSE(reader.annotate("1.2", lines) && reader.annotate("1.1", lines));
  }
  // A revision without text, and texts cut off.
  ScratchDir dir;
  write_text(dir / "f",
             "head 1.1;\naccess;\nsymbols;\nlocks;\n\n1.1\ndate 2026.01.01.00.00.00; author a; "
             "state Exp;\nbranches;\nnext ;\n\ndesc\n@@\n");
  auto archive = read_archive(dir / "f", ArchiveRead::kWhole).value_or(nullptr);
  ASSERT_TRUE(archive);
  RevisionReader reader(archive);
  std::string text;
  // The description ends the bytes, so parse() succeeds with no entry for 1.1, and the failure
  // comes from looking up its text.
  EXPECT_FALSE(reader.text("1.1", text));
  EXPECT_EQ(reader.error(), "`" + archive->path + "' is damaged: it holds no text for revision 1.1");
  EXPECT_FALSE(reader.text("1.9", text));
  write_text(dir / "g",
             "head 1.1;\naccess;\nsymbols;\nlocks;\n\n1.1\ndate 2026.01.01.00.00.00; author a; "
             "state Exp;\nbranches;\nnext ;\n\ndesc\n@@\n\n1.1\nlog\n@x@\ntext\n@abc");
  RevisionReader cut(read_archive(dir / "g", ArchiveRead::kWhole).value_or(nullptr));
  // The text "@abc" has no closing '@', which parse() catches.
  EXPECT_FALSE(cut.ok());
  EXPECT_EQ(cut.error(), "`" + (dir / "g") + "' is damaged: the text of 1.1 cannot be read");
  // Read for the header only: no texts to give.
  RevisionReader header_only(read_archive(dir / "g").value_or(nullptr));
  EXPECT_FALSE(header_only.ok());
}

TEST(RevisionReaderTest, EveryRevisionOfRealArchivesIsWhatCoGives) {
  RunContext context;
  ScratchDir dir;
  ASSERT_EQ(run_rcs(dir.path(),
                    "mkdir RCS && printf 'one\\ntwo\\n' > f && ci -q -t-f -m1 f && "
                    "rcs -q -l f && printf 'one\\n2\\nthree' > f && ci -q -m2 f && "
                    "rcs -q -l1.1 f && printf 'one\\nbranch\\n' > f && ci -q -m3 -r1.1.1 f && "
                    "rcs -q -l1.1.1.1 f && : > f && ci -q -m4 -r1.1.1 f && "
                    "rcs -q -l f && printf '@@ @\\n' > f && ci -q -m5 f"),
            0);
  auto archive = read_archive(dir / "RCS/f", ArchiveRead::kWhole).value_or(nullptr);
  ASSERT_TRUE(archive);
  RevisionReader reader(archive);
  ASSERT_TRUE(reader.ok()) << reader.error();
  for (const char* revision : {"1.1", "1.2", "1.3", "1.1.1.1", "1.1.1.2"}) {
    std::string ours;
    ASSERT_TRUE(reader.text(revision, ours)) << reader.error();
    // co's unexpanded output for the same revision is the reference.
    ASSERT_EQ(run_rcs(dir.path(), std::string("co -q -p -ko -r") + revision + " f > out"), 0);
    std::ifstream in(dir / "out", std::ios::binary);
    std::string theirs((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(ours, theirs) << revision;
  }
}

}  // namespace
