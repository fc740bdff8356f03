/*
 * Tests the reading of RCS archive headers and the finding of archives in a repository directory.
 * Archives come from the RCS programs run in a scratch repository, or from hand-written texts.
 * Reads go through read_archive, locate_archive, ArchivePlaces and archives_for_files, in both
 * ArchiveRead modes. ArchiveFieldReader is checked alone, from a string and from a descriptor
 * whose first read ends at every byte. Standard error is captured around the reader to show that
 * it never writes and only hands problems back; report_archive_problem alone turns a problem into
 * "hob test: ..." text. Further tests check kept header texts and known headers.
 */
#include "repo/rcs_archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "base/run_context.h"
#include "repo/test_archives.h"

namespace {

// Gives the revision numbers in the list's own order; the tests expect the order of the entries in
// the file, as in 1.2, 1.1, 1.1.1.1.
std::vector<std::string> versions_of(const RcsArchive& archive) {
  std::vector<std::string> numbers;
  for (const auto& node : archive.versions) numbers.push_back(*node.key);
  return numbers;
}

// Gives name and number pairs in list order, so that a test can check both which symbols were kept
// and their order.
std::vector<std::pair<std::string, std::string>> symbols_of(const RcsArchive& archive) {
  std::vector<std::pair<std::string, std::string>> symbols;
  for (const auto& node : archive.symbols) symbols.emplace_back(*node.key, node.data);
  return symbols;
}

// Each test gets a fresh scratch directory whose repository directory R already holds empty RCS
// and Attic directories.
class RcsArchiveTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    // An empty path means the scratch directory could not be made, and no test should run on it.
    ASSERT_FALSE(scratch_.path().empty());
    // Together with the next line, this makes every shown problem start with "hob test: ", which
    // the message checks below spell out.
    context.set_program_name("hob");
    context.set_command_name("test");
    repo_ = scratch_ / "R";
    ASSERT_EQ(0, run_rcs(scratch_.path(), "mkdir -p R/RCS R/Attic"));
  }

  // read_archive with whatever it writes to standard error (it should
  // write nothing) captured.
  ArchiveResult read_capturing(const std::string& path, std::string* said,
                               ArchiveRead read = ArchiveRead::kHeader) {
    ::testing::internal::CaptureStderr();
    // The captured text goes to `said`, so that a test can check both the result and the silence.
    auto found = read_archive(path, read);
    *said = ::testing::internal::GetCapturedStderr();
    return found;
  }

  // How report_archive_problem shows `problem`.
  static std::string shown(const ArchiveProblem& problem, bool really_quiet = false) {
    ::testing::internal::CaptureStderr();
    // This is the only call here that is expected to write, so its output is exactly what a
    // problem looks like to the user.
    report_archive_problem(problem, really_quiet);
    return ::testing::internal::GetCapturedStderr();
  }

  ScratchDir scratch_;
  std::string repo_;
};

// The shapes GNU RCS writes: tab-separated fields, one symbol or lock per
// line, "locks; strict;", "@" strings for comment and expand, dates with two-
// and four-digit years, and a description and log messages holding ";" and "@".
TEST_F(RcsArchiveTest, ReadsWhatRcsWrites) {
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo one > f && "
                       "ci -q -d'1992-04-03 12:00:00' '-t-desc; with @ and head 9.9;' "
                       "'-mfirst; @ message; @@' f && "
                       "co -q -l f && echo two >> f && "
                       "ci -q -d'2026-04-03 12:00:00' '-msecond; 1.7 date 99;' f && "
                       "co -q -l -r1.1 f && echo vendor > f && "
                       "ci -q -r1.1.1 -d'1995-01-01 00:00:00' -mvendor f && "
                       "co -q -l -r1.2 f && "
                       "rcs -q -nBR:1.1.0.2 -nREL:1.2 -nVENDOR:1.1.1 -b1.1.1 -kb f"));
  // value_or(nullptr) turns a problem into null, so that the one ASSERT below catches both a
  // problem and a missing archive.
  auto archive = read_archive(repo_ + "/RCS/f").value_or(nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->path, repo_ + "/RCS/f");
  // Only locating sets flags; a read by path leaves them clear.
  EXPECT_EQ(archive->flags, 0u);
  EXPECT_EQ(archive->head, "1.2");
  EXPECT_EQ(archive->default_branch, "1.1.1");
  EXPECT_EQ(archive->expand_mode, "b");
  EXPECT_TRUE(archive->is_binary());
  // RCS writes the newest symbol first, and the list keeps that order.
  EXPECT_EQ(symbols_of(*archive),
            (std::vector<std::pair<std::string, std::string>>{
                {"VENDOR", "1.1.1"}, {"REL", "1.2"}, {"BR", "1.1.0.2"}}));
  EXPECT_EQ(versions_of(*archive), (std::vector<std::string>{"1.2", "1.1", "1.1.1.1"}));

  const RcsRevision* trunk_head = archive->revision("1.2");
  ASSERT_TRUE(trunk_head);
  EXPECT_EQ(trunk_head->version, "1.2");
  // Dates are kept as written: a 2026 date has four digits of year, while the 1992 one below has
  // two (92).
  EXPECT_EQ(trunk_head->date, "2026.04.03.12.00.00");
  EXPECT_EQ(trunk_head->next, "1.1");
  EXPECT_TRUE(trunk_head->branches.empty());

  const RcsRevision* first = archive->revision("1.1");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->date, "92.04.03.12.00.00");
  EXPECT_EQ(first->next, "");
  // The trunk ends at 1.1 (next empty), and its branches field names the first revision of each
  // branch that sprouts there.
  EXPECT_EQ(first->branches, std::vector<std::string>{"1.1.1.1"});

  const RcsRevision* vendor = archive->revision("1.1.1.1");
  ASSERT_TRUE(vendor);
  EXPECT_EQ(vendor->date, "95.01.01.00.00.00");
  EXPECT_EQ(vendor->next, "");
  ASSERT_TRUE(archive->symbol("BR"));
  // A magic branch number is kept exactly as written and is not turned into a branch.
  EXPECT_EQ(*archive->symbol("BR"), "1.1.0.2");
  EXPECT_EQ(archive->symbol("NOSUCH"), nullptr);
}

TEST_F(RcsArchiveTest, DefaultBranchNamingARevisionMeansItsBranch) {
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo one > f && ci -q -t-d -m1 f && co -q -l f && echo v > f && "
                       "ci -q -r1.1.1 -mv f && rcs -q -b1.1.1.1 f && "
                       "echo g > g && ci -q -t-d -m1 g && rcs -q -b g"));
  auto revision_branch = read_archive(repo_ + "/RCS/f").value_or(nullptr);
  ASSERT_TRUE(revision_branch);
  EXPECT_EQ(revision_branch->default_branch, "1.1.1");
  auto no_branch = read_archive(repo_ + "/RCS/g").value_or(nullptr);
  ASSERT_TRUE(no_branch);
  EXPECT_EQ(no_branch->default_branch, "");
  EXPECT_EQ(no_branch->head, "1.1");
  // No expand field: the default mode, which is no binary one.
  EXPECT_EQ(no_branch->expand_mode, "");
  EXPECT_FALSE(no_branch->is_binary());
  EXPECT_TRUE(no_branch->symbols.empty());
}

// Hand-written headers for what RCS may write but the programs here do not
// produce on demand, and for damaged archives.
TEST_F(RcsArchiveTest, HandWrittenHeaders) {
  // Each case must read without a problem and without output. It gives the head, default branch,
  // symbols and versions expected.
  struct Case {
    const char* name;
    const char* text;
    const char* head;
    const char* default_branch;
    std::vector<std::pair<std::string, std::string>> symbols;
    std::vector<std::string> versions;
  } cases[] = {
      {"fields of newer RCS",
       "head 1.2;\naccess;\nsymbols;\nlocks; strict;\n"
       "integrity\t@@;\ncomment\t@# @;\nexpand\t@kv@;\n\n\n"
       "1.2\ndate\t2026.04.03.12.00.00;\tauthor tester;\tstate Exp;\nbranches;\n"
       "next\t1.1;\ncommitid\t10065F0A1B2C3D4E;\n\n"
       "1.1\ndate\t92.04.03.12.00.00;\tauthor tester;\tstate Exp;\nbranches;\nnext\t;\n"
       "commitid\t10065F0A1B2C3D4F;\n\n\ndesc\n@@\n",
       "1.2", "", {}, {"1.2", "1.1"}},
      {"comment string holding separators and keywords",
       "head 1.1;\ncomment\t@# ; head 7.7; @@ x;@;\nbranch 1.2;\nsymbols A:1.2 A:1.1 B:1.1;\n"
       "1.1 date 92.04.03.12.00.00; author a; state Exp; branches; next ;\n"
       "desc @1.9 date 92.01.01.00.00.00;@\n",
       "1.1", "1", {{"A", "1.2"}, {"B", "1.1"}}, {"1.1"}},
      {"symbol words without a colon are skipped",
       "head 1.1;\nsymbols NOCOLON :1.1 GOOD:1.1;\n"
       "1.1 date 92.04.03.12.00.00; author a; state Exp; branches; next ;\ndesc @@\n",
       "1.1", "", {{"GOOD", "1.1"}}, {"1.1"}},
      {"a repeated revision keeps the first entry",
       "head 1.1;\n"
       "1.1 date 92.04.03.12.00.00; author a; state Exp; branches; next ;\n"
       "1.1 date 93.01.01.00.00.00; author a; state Exp; branches; next 1.0;\ndesc @@\n",
       "1.1", "", {}, {"1.1"}},
      {"the archive ends in the middle of an entry",
       "head 1.2;\n"
       "1.2 date 2026.04.03.12.00.00; author a; state Exp; branches; next 1.1;\n"
       "1.1 date 92.04.03.12.00.00; author a; sta",
       "1.2", "", {}, {"1.2", "1.1"}},
      {"an entry without author and state keeps the one after it",
       "head 1.2;\n"
       "1.2 date 2026.04.03.12.00.00; next 1.1;\n"
       "1.1 date 92.04.03.12.00.00; author a; state Exp; branches; next ;\ndesc @@\n",
       "1.2", "", {}, {"1.2", "1.1"}},
  };
  // Every case rewrites the same archive path, so each read sees only that case's text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = repo_ + "/RCS/hand";
    write_text(path, c.text);
    std::string said;
    auto found = read_capturing(path, &said);
    ASSERT_TRUE(found);
    // A header with strange or cut-off parts is still no reason for the reader to speak.
    EXPECT_EQ(said, "");
    const RcsArchivePtr& archive = *found;
    EXPECT_EQ(archive->head, c.head);
    EXPECT_EQ(archive->default_branch, c.default_branch);
    EXPECT_EQ(symbols_of(*archive), c.symbols);
    EXPECT_EQ(versions_of(*archive), c.versions);
  }
}

TEST_F(RcsArchiveTest, EntryFieldsAreTakenByName) {
  write_text(repo_ + "/RCS/f",
             "head 1.2;\n"
             "1.2 date 2026.04.03.12.00.00; author a; state Exp; branches 1.2.1.1 1.2.2.1;\n"
             "next 1.1; commitid abc;\n"
             "1.1 date 92.04.03.12.00.00; next ;\n"
             "1.2.1.1 date 2026.05.01.00.00.00; author a; state Exp; branches; next 1.2.1.2;\n"
             "desc @@\n");
  auto archive = read_archive(repo_ + "/RCS/f").value_or(nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->revision("1.2")->branches,
            (std::vector<std::string>{"1.2.1.1", "1.2.2.1"}));
  EXPECT_EQ(archive->revision("1.2")->next, "1.1");
  EXPECT_EQ(archive->revision("1.1")->date, "92.04.03.12.00.00");
  EXPECT_EQ(archive->revision("1.1")->next, "");
  EXPECT_EQ(archive->revision("1.2.1.1")->next, "1.2.1.2");
}

// Every case fails with no_revision_entry: no entry is complete before the text ends or the
// description starts. In the last case the unterminated "@" string swallows the rest of the text.
TEST_F(RcsArchiveTest, BadArchivesGiveTheirProblem) {
  struct Case {
    const char* name;
    const char* text;
  } cases[] = {
      {"empty file", ""},
      {"no revision entry", "head 1.1;\naccess;\nsymbols;\nlocks; strict;\n\ndesc\n@@\n"},
      {"not an archive at all", "int main() { return 0; }\n"},
      {"ends inside the first entry", "head 1.1;\n1.1 date 92.04.03.12"},
      {"ends inside a string", "head 1.1;\ncomment @# ;\n1.1 date 92.04.03.12.00.00;"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = repo_ + "/RCS/bad";
    write_text(path, c.text);
    std::string said;
    auto found = read_capturing(path, &said);
    EXPECT_EQ(said, "");
    ASSERT_FALSE(found);
    EXPECT_TRUE(found.error().no_revision_entry);
    // The message names the archive path and is dropped entirely under -Q.
    EXPECT_EQ(shown(found.error()),
              "hob test: `" + path + "' does not appear to be a valid rcs file\n");
    // Not worth a word under -Q.
    EXPECT_EQ(shown(found.error(), true), "");
  }
}

// Links that lead back into the chain: the RCS programs would follow them for
// ever. Dangling links and a plain tree are not loops.
TEST_F(RcsArchiveTest, RevisionChainLoopsAreDamage) {
  // Builds one revision entry. The branches argument carries its own leading blank, because it is
  // appended right after the key.
  auto entry = [](const char* number, const char* branches, const char* next) {
    return std::string(number) + "\ndate 92.04.03.12.00.00; author a; state Exp;\nbranches" +
           branches + ";\nnext " + next + ";\n";
  };
  struct Case {
    const char* name;
    std::string revisions;
    const char* loop;  // nullptr: no loop
  } cases[] = {
      {"trunk", entry("1.3", "", "1.2") + entry("1.2", " 1.2.1.1", "1.1") + entry("1.1", "", "") +
                    entry("1.2.1.1", "", "1.2.1.2") + entry("1.2.1.2", "", ""),
       nullptr},
      {"dangling next", entry("1.3", "", "1.9") + entry("1.1", "", ""), nullptr},
      {"next to itself", entry("1.3", "", "1.3"), "1.3"},
      {"trunk back to the head", entry("1.3", "", "1.2") + entry("1.2", "", "1.1") +
                                     entry("1.1", "", "1.3"),
       "1.3"},
      {"branch back into itself", entry("1.3", "", "1.2") + entry("1.2", " 1.2.1.1", "") +
                                      entry("1.2.1.1", "", "1.2.1.2") +
                                      entry("1.2.1.2", "", "1.2.1.1"),
       "1.2.1.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string path = repo_ + "/RCS/chain";
    write_text(path, "head 1.3;\naccess;\nsymbols;\nlocks; strict;\n\n" + c.revisions +
                         "\ndesc\n@@\n");
    std::string said;
    auto found = read_capturing(path, &said);
    EXPECT_EQ(said, "");
    // A dangling next (1.9) ends the walk without counting as a loop, and the unreachable 1.1 is
    // not looked at.
    if (!c.loop) {
      EXPECT_TRUE(found);
    } else {
      ASSERT_FALSE(found);
      // Damage is said even under -Q.
      EXPECT_EQ(shown(found.error(), true),
                "hob test: `" + path + "' is damaged: its revision chain loops at " + c.loop +
                    "\n");
    }
  }
}

// A missing file fails at the open ("Couldn't open", ENOENT). A directory opens but fails at the
// read, so its message says "Couldn't read".
TEST_F(RcsArchiveTest, UnreadableArchives) {
  std::string said;
  std::string missing = repo_ + "/RCS/missing";
  auto found = read_capturing(missing, &said);
  EXPECT_EQ(said, "");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error().error, ENOENT);
  // -Q does not silence an open failure. The stored message carries no error text;
  // report_archive_problem adds the strerror text after it.
  EXPECT_EQ(shown(found.error(), true),
            "hob test: Couldn't open rcs file `" + missing + "': No such file or directory\n");

  std::string directory = repo_ + "/RCS/dir";
  ASSERT_EQ(0, ::mkdir(directory.c_str(), 0777));
  found = read_capturing(directory, &said);
  EXPECT_EQ(said, "");
  ASSERT_FALSE(found);
  EXPECT_EQ(shown(found.error()),
            "hob test: Couldn't read rcs file `" + directory + "': Is a directory\n");
}

// Headers larger than one read: a long comment string (with ";" and "@@"
// across the chunk border) and thousands of revisions.
TEST_F(RcsArchiveTest, LargeHeaders) {
  // 20000 repeats of "x;@@ " give a 100000-byte comment string. It is full of ";" and "@@", so
  // chunk borders are bound to fall among them.
  std::string text = "head 1.3000;\ncomment @";
  for (int i = 0; i < 20000; ++i) text += "x;@@ ";
  text += "@;\n";
  for (int n = 3000; n >= 1; --n) {
    text += "1." + std::to_string(n) + "\ndate\t2026.01.01.00.00.00;\tauthor a;\tstate Exp;\n";
    text += "branches;\nnext\t" + (n > 1 ? "1." + std::to_string(n - 1) : std::string()) +
            ";\n\n";
  }
  text += "\ndesc\n@@\n";
  // This proves the text is far larger than any one usual first read, so several refills are
  // needed.
  ASSERT_GT(text.size(), 200000u);
  write_text(repo_ + "/RCS/big", text);
  auto archive = read_archive(repo_ + "/RCS/big").value_or(nullptr);
  ASSERT_TRUE(archive);
  EXPECT_EQ(archive->head, "1.3000");
  // All 3000 entries arrive. The check of 1.2 looks at the end of the chain, the last part of the
  // header to be read.
  EXPECT_EQ(archive->versions.size(), 3000u);
  ASSERT_TRUE(archive->revision("1.1"));
  EXPECT_EQ(archive->revision("1.2")->next, "1.1");
}

TEST_F(RcsArchiveTest, ArchivePlaces) {
  // The repository path is joined as given, relative or absolute, with "/RCS/" or "/Attic/".
  EXPECT_EQ(archive_main_path("R", "main.c"), "R/RCS/main.c");
  EXPECT_EQ(archive_attic_path("R", "main.c"), "R/Attic/main.c");
  EXPECT_EQ(archive_main_path("/repo/src", "a.c"), "/repo/src/RCS/a.c");

  EXPECT_EQ(file_name_of_archive_entry("main.c"), "main.c");
  // A ",v" suffix is not stripped: the entry name is the file name as it stands. Names ending in
  // "_", including "_" itself, and the empty name stand for no file.
  EXPECT_EQ(file_name_of_archive_entry("main.c,v"), "main.c,v");
  EXPECT_EQ(file_name_of_archive_entry("main.c_"), "");
  EXPECT_EQ(file_name_of_archive_entry("_"), "");
  EXPECT_EQ(file_name_of_archive_entry(""), "");
}

// "live" stays in the main place, and "gone" is moved into the Attic by hand.
TEST_F(RcsArchiveTest, LocateArchiveLooksInTheMainPlaceThenTheAttic) {
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo a > live && ci -q -t-d -m1 live && "
                       "echo b > gone && ci -q -t-d -m1 gone && mv RCS/gone Attic/gone"));
  auto live = locate_archive("live", repo_).value_or(nullptr);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->path, repo_ + "/RCS/live");
  // Locating sets ARCHIVE_FOUND, and an archive found in the Attic also gets ARCHIVE_IN_ATTIC.
  EXPECT_EQ(live->flags, ARCHIVE_FOUND);
  EXPECT_TRUE(live->found());
  EXPECT_FALSE(live->in_attic());

  auto gone = locate_archive("gone", repo_).value_or(nullptr);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->path, repo_ + "/Attic/gone");
  EXPECT_EQ(gone->flags, ARCHIVE_FOUND | ARCHIVE_IN_ATTIC);
  EXPECT_EQ(gone->head, "1.1");

  ::testing::internal::CaptureStderr();
  // With no archive in either place the result is a success holding null, not a problem. The
  // capture started above also covers the damaged case below.
  auto never = locate_archive("never", repo_);
  ASSERT_TRUE(never);
  EXPECT_FALSE(*never);

  // A damaged archive in the main place hides the one in the Attic.
  ASSERT_EQ(0, run_rcs(repo_, "cp Attic/gone Attic/both && echo junk > RCS/both"));
  auto both = locate_archive("both", repo_);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_FALSE(both);
  EXPECT_EQ(both.error().message,
            "`" + repo_ + "/RCS/both' does not appear to be a valid rcs file");
}

TEST_F(RcsArchiveTest, ArchivesForFilesSharesEachArchive) {
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo a > a && ci -q -t-d -m1 a && "
                       "echo b > b && ci -q -t-d -m1 b && mv RCS/b Attic/b"));
  // The keys come in the order b, new, a. "new" has no archive anywhere, so it must get neither a
  // node nor a problem.
  KeyedList<int> files;
  files.insert("b");
  files.insert("new");
  files.insert("a");
  std::vector<ArchiveProblem> problems;
  ArchiveList archives = archives_for_files(files, repo_, problems);
  EXPECT_TRUE(problems.empty());
  std::vector<std::string> names;
  for (const auto& node : archives) names.push_back(*node.key);
  // The list follows the order of `files` and leaves out the file that has no archive.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(archives.lookup("b")->data->in_attic());

  // A file's versions record holds the archive beside the list; dropping the
  // list leaves it alive.
  RcsArchivePtr held = archives.lookup("a")->data;
  // There are two owners, the list node and `held`; clearing the list leaves `held` the only one,
  // with the archive still readable.
  EXPECT_EQ(held.use_count(), 2);
  archives.clear();
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(held->head, "1.1");
}

// Reading through the opened archive directories must give what the path-based locate_archive
// gives: the same path, flags and head.
TEST_F(RcsArchiveTest, ArchivePlacesFindWhatLocateArchiveFinds) {
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo a > a && ci -q -t-d -m1 a && "
                       "echo b > b && ci -q -t-d -m1 b && mv RCS/b Attic/b && "
                       "cp Attic/b Attic/both && echo junk > RCS/both"));
  ArchivePlaces places(repo_);
  for (const char* file : {"a", "b"}) {
    SCOPED_TRACE(file);
    auto by_name = places.locate(file).value_or(nullptr);
    auto by_path = locate_archive(file, repo_).value_or(nullptr);
    ASSERT_TRUE(by_name && by_path);
    EXPECT_EQ(by_name->path, by_path->path);
    EXPECT_EQ(by_name->flags, by_path->flags);
    EXPECT_EQ(by_name->head, by_path->head);
  }
  ::testing::internal::CaptureStderr();
  // A name absent from both places is null without a problem, as with locate_archive.
  EXPECT_FALSE(places.locate("never").value_or(nullptr));
  auto both = places.locate("both");
  ASSERT_FALSE(both);
  const ArchiveProblem& problem = both.error();
  EXPECT_EQ(problem.message, "`" + repo_ + "/RCS/both' does not appear to be a valid rcs file");
  EXPECT_TRUE(problem.no_revision_entry);
  EXPECT_FALSE(problem.unfinished);
  // Handed back, not shown.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  // A repository directory without archive directories holds no archive.
  std::string empty = repo_ + "/empty";
  ASSERT_EQ(0, ::mkdir(empty.c_str(), 0777));
  // With neither RCS nor Attic present, the directories are "not there at all" (error 0), so the
  // result is null rather than a problem.
  EXPECT_FALSE(ArchivePlaces(empty).locate("a").value_or(nullptr));
}

// What can't be opened is a problem, never "no archive": neither an archive
// nor an archive directory without read permission lets the Attic's (or no
// archive at all) stand in for it.
TEST_F(RcsArchiveTest, UnreadablePlacesAreProblemsNotAbsences) {
  // Root reads files whatever their mode bits, so the EACCES checks could not fail.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not hold for root";
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo a > a && ci -q -t-d -m1 a && cp RCS/a Attic/a && "
                       "echo b > b && ci -q -t-d -m1 b && chmod 0 RCS/a"));
  auto a = ArchivePlaces(repo_).locate("a");
  ASSERT_FALSE(a);
  // The message has no error text of its own; the EACCES goes in `error`.
  EXPECT_EQ(a.error().message, "Couldn't open rcs file `" + repo_ + "/RCS/a'");
  EXPECT_EQ(a.error().error, EACCES);
  a = locate_archive("a", repo_);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().error, EACCES);

  // With the RCS directory at mode 0 its entries cannot even be looked up. That too is EACCES for
  // b, not "not there".
  ASSERT_EQ(0, ::chmod((repo_ + "/RCS").c_str(), 0));
  auto b = ArchivePlaces(repo_).locate("b");
  ASSERT_FALSE(b);
  EXPECT_EQ(b.error().message, "Couldn't open rcs file `" + repo_ + "/RCS/b'");
  EXPECT_EQ(b.error().error, EACCES);
  // The directory and archive are opened up again here: the rcs -i step below must create RCS/c
  // inside that directory.
  ASSERT_EQ(0, ::chmod((repo_ + "/RCS").c_str(), 0755));
  ASSERT_EQ(0, ::chmod((repo_ + "/RCS/a").c_str(), 0444));

  // An archive without revisions is an unfinished creation, not damage.
  ASSERT_EQ(0, run_rcs(repo_, "rcs -q -i -t-d c"));
  auto c = ArchivePlaces(repo_).locate("c");
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().unfinished);
}

// The reader never speaks: whatever is wrong with an archive, by whichever
// way it is read, nothing reaches standard error and the problem comes back.
TEST_F(RcsArchiveTest, DamagedArchivesAreReturnedNotSaid) {
  // The header and entry pieces here are building blocks. The entry lacks its next field, so the
  // cases can add one or stop short of it.
  const std::string header = "head 1.1;\naccess;\nsymbols;\nlocks; strict;\n\n";
  const std::string entry = "1.1\ndate 92.04.03.12.00.00; author a; state Exp;\nbranches;\n";
  static const char kGarbage[] = "\x7f" "ELF\x02\x01\x01\0\0\0 ;;@@ junk\n";
  const char* not_archive = "`PATH' does not appear to be a valid rcs file";
  struct Case {
    const char* name;
    std::string text;          // written to the archive, unless a directory
    bool directory;            // the archive's name is a directory
    // A null `read_header` means the header read succeeds. Only the whole read must reach the
    // description.
    const char* read_header;   // the problem read as a header ("PATH": the archive), or none
    const char* read_whole;    // read whole
    int error;
  } cases[] = {
      {"empty file", "", false, not_archive, not_archive, 0},
      {"garbage", std::string(kGarbage, sizeof kGarbage - 1), false, not_archive, not_archive, 0},
      {"header cut off", "head 1.1;\naccess;\nsym", false, not_archive, not_archive, 0},
      {"cut off before its description", header + entry + "next ;\n", false, nullptr,
       "`PATH' is damaged: it ends before its description", 0},
      {"revision chain loops", header + entry + "next 1.1;\n\ndesc\n@@\n", false,
       "`PATH' is damaged: its revision chain loops at 1.1",
       "`PATH' is damaged: its revision chain loops at 1.1", 0},
      {"a directory", "", true, "Couldn't read rcs file `PATH'", "Couldn't read rcs file `PATH'",
       EISDIR},
  };
  // Each case gets its own name (bad1, bad2 ...): the directory case leaves a directory that a
  // later write_text could not replace.
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string file = "bad" + std::to_string(++n);
    const std::string path = repo_ + "/RCS/" + file;
    if (c.directory)
      ASSERT_EQ(0, ::mkdir(path.c_str(), 0777));
    else
      write_text(path, c.text);
    // Every case is tried in both read modes, through all four ways in: by path, by
    // locate_archive, by ArchivePlaces and by archives_for_files.
    for (ArchiveRead read : {ArchiveRead::kHeader, ArchiveRead::kWhole}) {
      SCOPED_TRACE(read == ArchiveRead::kHeader ? "header" : "whole");
      ::testing::internal::CaptureStderr();
      auto by_path = read_archive(path, read);
      auto located = locate_archive(file, repo_, read);
      auto placed = ArchivePlaces(repo_, read).locate(file);
      KeyedList<int> files;
      files.insert(file);
      std::vector<ArchiveProblem> problems;
      ArchiveList listed = archives_for_files(files, repo_, problems, read);
      // None of the four ways writes anything, whatever the damage.
      EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

      const char* wanted = read == ArchiveRead::kHeader ? c.read_header : c.read_whole;
      // A case with no expected problem, such as a header read of a text cut off before "desc",
      // must succeed every way.
      if (!wanted) {
        EXPECT_TRUE(by_path && located && placed);
        EXPECT_TRUE(problems.empty());
        continue;
      }
      std::string message = wanted;
      // "PATH" in the expected text is replaced by the archive's real path before comparing.
      message.replace(message.find("PATH"), 4, path);
      for (auto* found : {&by_path, &located, &placed}) {
        ASSERT_FALSE(*found);
        EXPECT_EQ(found->error().message, message);
        EXPECT_EQ(found->error().error, c.error);
      }
      // archives_for_files gives the file no node and exactly one problem, with `file` filled in.
      EXPECT_TRUE(listed.empty());
      ASSERT_EQ(problems.size(), 1u);
      EXPECT_EQ(problems[0].file, file);
      EXPECT_EQ(problems[0].message, message);
    }
  }
}

// Each text maps to the key and value groups expected, covering how white space and "@" strings
// are read. "@ab@cd" joins its two strings as "abcd". "x @y; z@" puts one blank before the string.
// "a@b" keeps its "@". Groups after "desc" are never read, and a group cut off by the end of input
// is not returned.
TEST(ArchiveFieldReader, Groups) {
  using Fields = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* text;
    Fields fields;
  } cases[] = {
      {"head\t1.3;\naccess;\nbranch;", {{"head", "1.3"}, {"access", ""}, {"branch", ""}}},
      {"symbols\n\tA:1.2\n\tB:1.1;", {{"symbols", "A:1.2 B:1.1"}}},
      {"  k \t a \n\n b  ;", {{"k", "a b"}}},
      {"comment\t@# @;\nnext 1.1;", {{"comment", "# "}, {"next", "1.1"}}},
      {"k @a;b@@c\n d@;", {{"k", "a;b@c\n d"}}},
      {"k a@b;", {{"k", "a@b"}}},
      {"k @ab@cd;", {{"k", "abcd"}}},
      {"k @@;", {{"k", ""}}},
      {"k x @y; z@;", {{"k", "x y; z"}}},
      {"head 1.1;\ndesc\n@x;@\nafter 1;", {{"head", "1.1"}}},
      {"head 1.1;\ntail 2", {{"head", "1.1"}}},
      {"head 1.1;\ntail", {{"head", "1.1"}}},
      {"head 1.1;\nk @unterminated;", {{"head", "1.1"}}},
      {"", {}},
  };
  auto read_all = [](ArchiveFieldReader& reader) {
    Fields fields;
    while (reader.next_field()) fields.emplace_back(reader.key(), reader.value());
    // Once next_field has returned false, key and value are both empty. Callers cannot see a
    // half-read group.
    EXPECT_EQ(reader.key(), "");
    EXPECT_EQ(reader.value(), "");
    return fields;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    ArchiveFieldReader reader(c.text);
    EXPECT_EQ(read_all(reader), c.fields);

    // From a file, the first read ending at every place in the text: a
    // group, a string or an "@@" split across two reads reads the same.
    std::string text = c.text;
    // First reads of 1 up to size-1 bytes put the chunk border at every place in the text. Each
    // split must give the same groups as the string reader.
    for (size_t first = 1; first < text.size(); ++first) {
      SCOPED_TRACE(first);
      FILE* file = std::tmpfile();
      ASSERT_TRUE(file);
      ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), file), text.size());
      // fflush moves the written bytes into the file, and rewind sets the descriptor's offset back
      // to the start before the reader reads through fileno.
      std::fflush(file);
      std::rewind(file);
      ArchiveFieldReader from_file(::fileno(file), first);
      EXPECT_EQ(read_all(from_file), c.fields);
      // The reader leaves the descriptor open; fclose here is what closes it.
      std::fclose(file);
    }
  }
}

// Only a path below the root loses it; the root itself and its siblings stay.
TEST(RepositoryRelativeName, StripsTheRootOnly) {
  RunContext context;
  struct {
    const char* root;
    const char* path;
    const char* expected;
  } cases[] = {
      {"/repos", "/repos/proj", "proj"},
      {"/repos", "/repos/proj/src", "proj/src"},
      {"/repos", "/repos", "/repos"},
      {"/repos", "/repository/proj", "/repository/proj"},
      {"/repos", "/other/proj", "/other/proj"},
      {"/repos", "", ""},
      {"/", "/proj", "proj"},
      {"", "/repos/proj", "/repos/proj"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.root) + " " + c.path);
    // The root is set directly on the context for each case.
    context.root = c.root;
    EXPECT_EQ(repository_relative_name(context, c.path), c.expected);
  }
}

}  // namespace

namespace {

// Every field the reader gives, for comparing two reads of one archive.
std::string fields_of(const RcsArchive& archive) {
  // One string holds every field, including the path, so that two reads of one archive are
  // compared with a single EXPECT_EQ.
  std::string out = archive.path + "|" + archive.head + "|" + archive.default_branch + "|" +
                    archive.expand_mode + "|" + (archive.strict_locking ? "strict" : "") + "|";
  for (const auto& node : archive.symbols) out += *node.key + ":" + node.data + " ";
  for (const auto& lock : archive.locks) out += lock.holder + "=" + lock.revision + " ";
  for (const auto& node : archive.versions) {
    const RcsRevision& r = node.data;
    out += "\n" + r.version + " " + r.date + " " + r.author + " " + r.state + " " + r.next;
    for (const auto& branch : r.branches) out += " " + branch;
  }
  return out;
}

}  // namespace

// Kept header texts (for HOB/Archives) read back to the same archive, from a
// header read and from a whole read alike; a header larger than the first
// read is not kept; a text cut short is no archive.
TEST_F(RcsArchiveTest, KeptHeaderTextsReadBackToTheSameArchive) {
  // 600 tags make the header of "big" larger than the first read, so its header text is not kept.
  std::string many_tags;
  for (int i = 0; i < 600; ++i) many_tags += " -nTAG_NUMBER_" + std::to_string(i) + ":1.1";
  // "f" gets a branch, a log message holding ";" and "@", the -ko mode, two symbols and a later
  // trunk revision. These give fields_of something to compare.
  ASSERT_EQ(0, run_rcs(repo_,
                       "echo one > f && ci -q -t-d -m1 f && co -q -l f && echo v > f && "
                       "ci -q -r1.1.1 '-mv; @' f && rcs -q -nREL:1.2 -nV:1.1.1 -ko f && "
                       "co -q -l f && echo two > f && ci -q -m2 f && "
                       "echo big > big && ci -q -t-d -m1 big && rcs -q" +
                           many_tags + " big"));
  // The header text is kept the same way whether the archive is read as a header or read whole.
  for (ArchiveRead read : {ArchiveRead::kHeader, ArchiveRead::kWhole}) {
    ArchivePlaces places(repo_, read);
    places.keep_headers();
    auto archive = places.locate("f").value_or(nullptr);
    ASSERT_TRUE(archive);
    ASSERT_TRUE(archive->identity);
    struct stat info {};
    ASSERT_EQ(0, ::stat((repo_ + "/RCS/f").c_str(), &info));
    // The kept identity equals what stat reports for the file now, so a later comparison against a
    // fresh stat finds no change.
    EXPECT_EQ(*archive->identity, archive_identity_of(info));
    // The text runs through "desc" and one byte after it, here the newline.
    ASSERT_TRUE(archive->header_text.ends_with("desc\n")) << archive->header_text;
    // Reading the kept text back as if from the same path must give every field that the file read
    // gave.
    auto again = archive_from_header_text(archive->header_text, archive->path);
    ASSERT_TRUE(again);
    EXPECT_EQ(fields_of(*again), fields_of(*archive));
    // Dropping the last 6 bytes removes "desc\n" and the newline before it. The text then no
    // longer holds the header whole, so it gives no archive.
    EXPECT_FALSE(archive_from_header_text(
        archive->header_text.substr(0, archive->header_text.size() - 6), archive->path));
  }
  ArchivePlaces places(repo_);
  places.keep_headers();
  auto big = places.locate("big").value_or(nullptr);
  ASSERT_TRUE(big);
  EXPECT_TRUE(big->identity);
  // The identity is kept, but the header text is empty, because it did not come whole in the first
  // read. All 600 symbols are still read.
  EXPECT_EQ(big->header_text, "");
  EXPECT_EQ(big->symbols.size(), 600u);
}

// A known header is used while the archive has the known identity; once the
// archive changes it is read again, and an Attic archive always is.
TEST_F(RcsArchiveTest, KnownHeadersAreUsedOnlyForTheSameFile) {
  ASSERT_EQ(0, run_rcs(repo_, "echo one > f && ci -q -t-d -m1 f"));
  ArchivePlaces first(repo_);
  first.keep_headers();
  auto archive = first.locate("f").value_or(nullptr);
  ASSERT_TRUE(archive && archive->identity);
  KnownHeaders known;
  // A header that says 1.9: seen only when the known header is taken.
  std::string text = archive->header_text;
  // The first "1.1" in the text is the head's value, since head is the first field. A head of 1.9
  // can therefore only come from the known text, not from the file.
  text.replace(text.find("1.1"), 3, "1.9");
  known.insert("f", KnownHeader{*archive->identity, text});
  {
    ArchivePlaces places(repo_);
    places.use_known(&known);
    auto taken = places.locate("f").value_or(nullptr);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->head, "1.9");
    // The archive taken from a known header still gets the flags and path of one found in the main
    // place.
    EXPECT_EQ(taken->flags, ARCHIVE_FOUND);
    EXPECT_EQ(taken->path, repo_ + "/RCS/f");
  }
  // "rcs -n" writes a new file and renames it into place, so the identity changes. The known text
  // is then ignored and the file is read: head 1.1 and the new symbol X.
  ASSERT_EQ(0, run_rcs(repo_, "rcs -q -nX:1.1 f"));
  {
    ArchivePlaces places(repo_);
    places.use_known(&known);
    auto read = places.locate("f").value_or(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->head, "1.1");
    EXPECT_EQ(read->symbols.size(), 1u);
  }
}
