/*
 * Exercises the revision lookups and name checks against archives built once per suite by running
 * the RCS programs, and against hand-written damaged archives with loops, broken links and
 * impossible dates. RevisionLookupTest builds its shared archives in SetUpTestSuite, and each
 * table test resolves a request and compares the shown result, where shown turns no result into
 * "(none)". The death tests set the program and command names on a RunContext first, because
 * or_exit() prints both in its message before exiting with status 1. OptionDateTest pins TZ to UTC
 * around each test so that free-form dates convert the same on every machine.
 */
#include "repo/revision_lookup.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <string>

#include "base/run_context.h"
#include "repo/test_archives.h"

namespace {

// One archive with every kind of name, made once by the real RCS programs:
//
//   trunk    1.1 (92.04.03)  1.2 (99.12.31 23:59:59)  1.3 (2026.04.03)
//   vendor   1.1.1.1 (95.01.01) from 1.1
//   branch   1.2.2.1 (2000.06.01)  1.2.2.2 (2026.05.01) from 1.2
//   symbols  REL1:1.2 TIP:1.3 RBR:1.2.0.2 (magic, with revisions)
//            EMPTY:1.2.0.4 (magic, no revisions) NUMBR:1.2.2 VENDOR:1.1.1
//            ONBR:1.2.2.1
//
// Copies: "v" with default branch 1.1.1; "w" with a first revision 1.2.4.1 on
// EMPTY's branch; "gone" moved to the Attic.
class RevisionLookupTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  // Runs once before any test of the suite. The archives it fills are shared by every test, so a
  // test that wants to alter one must work on a copy, as LoopingChainsEnd does with its own
  // archive.
  static void SetUpTestSuite() {
    RunContext context;  // the archives are made once for the suite
    scratch_ = std::make_unique<ScratchDir>();
    // The lookups below expect locate_archive to find "gone" under R as well, although it lives
    // only in R/Attic.
    std::string repo = *scratch_ / "R";
    // One chain joined by &&, so any failing step gives a nonzero status. Each co -l before a ci
    // locks the revision that the next check-in grows from: -r1.1.1 starts the vendor branch off
    // 1.1, and -r1.2.2 starts 1.2.2 off 1.2, which the following ci extends to 1.2.2.2. The copy v
    // gets default branch 1.1.1 through rcs -b. The copy w is checked in from 1.2 onto 1.2.4,
    // giving EMPTY's branch its first revision.
    int status = run_rcs(
        scratch_->path(),
        "mkdir -p R/RCS R/Attic && cd R && "
        "echo 1 > f && ci -q -d'1992-04-03 12:00:00' -t-d -m1.1 f && "
        "co -q -l f && echo 2 > f && ci -q -d'1999-12-31 23:59:59' -m1.2 f && "
        "co -q -l f && echo 3 > f && ci -q -d'2026-04-03 12:00:00' -m1.3 f && "
        "co -q -l -r1.1 f && echo v > f && ci -q -r1.1.1 -d'1995-01-01 00:00:00' -mv f && "
        "co -q -l -r1.2 f && echo b1 > f && ci -q -r1.2.2 -d'2000-06-01 00:00:00' -mb f && "
        "co -q -l -r1.2.2 f && echo b2 > f && ci -q -d'2026-05-01 00:00:00' -mb f && "
        "rcs -q -nREL1:1.2 -nTIP:1.3 -nRBR:1.2.0.2 -nEMPTY:1.2.0.4 -nNUMBR:1.2.2 "
        "-nVENDOR:1.1.1 -nONBR:1.2.2.1 f && "
        "cp RCS/f RCS/v && rcs -q -b1.1.1 v && "
        "cp RCS/f RCS/w && co -q -l -r1.2 w && echo w > w && "
        "ci -q -r1.2.4 -d'2026-06-01 00:00:00' -mw w && "
        "cp RCS/f Attic/gone");
    // Stops setup on the first failure, before any archive of a half-built repository is looked
    // up.
    ASSERT_EQ(status, 0);
    // value_or(nullptr) turns a failed lookup into null, so that ASSERT_TRUE reports which archive
    // is absent.
    for (const char* name : {"f", "v", "w", "gone"}) {
      auto archive = locate_archive(name, repo).value_or(nullptr);
      ASSERT_TRUE(archive) << name;
      archives_[name] = archive;
    }
  }
  // Drops the shared archives before the scratch directory that holds their files is removed.
  static void TearDownTestSuite() {
    archives_.clear();
    scratch_.reset();
  }
  // The names set here are the ones any message printed during the test would carry.
  void SetUp() override {
    context.set_program_name("hob");
    context.set_command_name("test");
  }

  // operator[] inserts a null entry for an unknown name. A misspelled name therefore yields a null
  // archive, which every lookup accepts, rather than a crash.
  static const RcsArchive* archive(const std::string& name) {
    return archives_[name].get();
  }

  static inline std::unique_ptr<ScratchDir> scratch_;
  static inline std::map<std::string, RcsArchivePtr> archives_;
};

// Gives a table row a single string to compare, so that "no revision" can be written as the text
// (none).
std::string shown(const std::optional<std::string>& revision) {
  return revision ? *revision : "(none)";
}

// Without force, a name that does not apply falls back to the head: 1.7, 2 and NOSUCH give 1.3.
// With force the same names give nothing. A branch under a revision with no branches at all
// (1.3.2) gives nothing even without force. Trailing dots are dropped, so "1." reads as branch 1
// and "1.2.." as 1.2. A magic branch with no revisions (EMPTY in f) gives its sprouting revision,
// 1.2. In v, the forced trunk branch 1 still reaches 1.3, and a date before the vendor revision
// gives 1.1.
TEST_F(RevisionLookupTest, ResolveRevision) {
  struct Case {
    const char* archive;
    const char* tag;
    const char* date;
    bool force;
    const char* expected;  // "(none)" for no revision
  } cases[] = {
      // The head, by default and by name.
      {"f", "", "", false, "1.3"},
      {"f", "HEAD", "", false, "1.3"},
      {"f", "HEAD", "", true, "1.3"},
      // Revision and branch numbers.
      {"f", "1.2", "", false, "1.2"},
      {"f", "1.2.2.1", "", true, "1.2.2.1"},
      {"f", "1.7", "", false, "1.3"},
      {"f", "1.7", "", true, "(none)"},
      {"f", "1", "", false, "1.3"},
      {"f", "1.", "", true, "1.3"},
      {"f", "1.2..", "", true, "1.2"},
      {"f", "2", "", false, "1.3"},
      {"f", "2", "", true, "(none)"},
      {"f", "1.2.2", "", true, "1.2.2.2"},
      {"f", "1.1.1", "", true, "1.1.1.1"},
      {"f", "1.2.7", "", false, "1.3"},
      {"f", "1.2.7", "", true, "(none)"},
      {"f", "1.9.2", "", false, "1.3"},
      {"f", "1.9.2", "", true, "(none)"},
      {"f", "1.3.2", "", false, "(none)"},  // 1.3 has no branches at all
      // Symbols.
      {"f", "REL1", "", true, "1.2"},
      {"f", "TIP", "", true, "1.3"},
      {"f", "ONBR", "", true, "1.2.2.1"},
      {"f", "NUMBR", "", true, "1.2.2.2"},
      {"f", "RBR", "", true, "1.2.2.2"},
      {"f", "EMPTY", "", true, "1.2"},
      {"w", "EMPTY", "", true, "1.2.4.1"},
      {"f", "VENDOR", "", true, "1.1.1.1"},
      {"f", "NOSUCH", "", false, "1.3"},
      {"f", "NOSUCH", "", true, "(none)"},
      // Dates on the trunk; a four-digit year is later than any two-digit one.
      {"f", "", "2030.01.01.00.00.00", true, "1.3"},
      {"f", "", "2026.04.03.12.00.00", true, "1.3"},
      {"f", "", "2026.04.03.11.59.59", true, "1.2"},
      {"f", "", "2000.01.01.00.00.00", true, "1.2"},
      {"f", "", "99.12.31.23.59.59", true, "1.2"},
      // Between 1.1 and 1.2 the vendor revision, once it exists, wins.
      {"f", "", "99.12.31.23.59.58", true, "1.1.1.1"},
      {"f", "", "95.01.01.00.00.00", true, "1.1.1.1"},
      {"f", "", "94.12.31.23.59.59", true, "1.1"},
      // Older than everything: the oldest revision, or nothing when forced.
      {"f", "", "91.01.01.00.00.00", false, "1.1"},
      {"f", "", "91.01.01.00.00.00", true, "(none)"},
      // A tag and a date: the date picks on the tag's branch.
      {"f", "RBR", "2001.01.01.00.00.00", true, "1.2.2.1"},
      {"f", "RBR", "2026.12.31.00.00.00", true, "1.2.2.2"},
      {"f", "RBR", "99.01.01.00.00.00", true, "(none)"},
      {"f", "NUMBR", "2030.01.01.00.00.00", true, "1.2.2.2"},
      {"f", "1.2.2.2", "2001.01.01.00.00.00", true, "1.2.2.1"},
      {"f", "REL1", "2030.01.01.00.00.00", true, "(none)"},
      {"f", "EMPTY", "2030.01.01.00.00.00", true, "(none)"},
      {"f", "NOSUCH", "2030.01.01.00.00.00", true, "(none)"},
      // Default branch 1.1.1.
      {"v", "", "", false, "1.1.1.1"},
      {"v", "HEAD", "", true, "1.1.1.1"},
      {"v", "NOSUCH", "", false, "1.1.1.1"},
      {"v", "1", "", true, "1.3"},
      {"v", "1.7", "", false, "1.1.1.1"},
      {"v", "", "2030.01.01.00.00.00", true, "1.1.1.1"},
      {"v", "", "94.01.01.00.00.00", true, "1.1"},
      // A removed file has no head for a forced request.
      {"gone", "HEAD", "", true, "(none)"},
      {"gone", "", "", true, "1.3"},
      {"gone", "HEAD", "", false, "1.3"},
      {"gone", "REL1", "", true, "1.2"},
  };
  // SCOPED_TRACE labels each failure with its row, since every row shares the one EXPECT below.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.archive) + " tag '" + c.tag + "' date '" + c.date +
                 "' force " + (c.force ? "on" : "off"));
    EXPECT_EQ(shown(resolve_revision(archive(c.archive), c.tag, c.date, c.force)), c.expected);
  }
}

// Calls the pieces that resolve_revision builds on, then checks that each of them gives nothing
// for a null archive.
TEST_F(RevisionLookupTest, PartsOfTheLookup) {
  const RcsArchive* f = archive("f");
  EXPECT_EQ(shown(default_head(f)), "1.3");
  EXPECT_EQ(shown(default_head(archive("v"))), "1.1.1.1");
  EXPECT_EQ(shown(branch_tip(f, "1.2.2", true)), "1.2.2.2");
  EXPECT_EQ(shown(branch_tip(f, "1", true)), "1.3");
  EXPECT_EQ(shown(revision_for_tag(f, "", false)), "1.3");
  EXPECT_EQ(shown(revision_on_branch_by_date(f, "2026.05.01.00.00.00", "1.2.2")), "1.2.2.2");
  // The trunk given as branch 1 yields nothing here. Trunk dates are answered by revision_for_date
  // instead, as the next check shows.
  EXPECT_EQ(shown(revision_on_branch_by_date(f, "2030.01.01.00.00.00", "1")), "(none)");
  EXPECT_EQ(shown(revision_for_date(f, "2026.04.03.11.59.59", false)), "1.2");

  // A null archive gives nothing even for the unforced default, which would otherwise fall back to
  // the head.
  EXPECT_EQ(shown(resolve_revision(nullptr, "", "", false)), "(none)");
  EXPECT_EQ(shown(revision_for_tag(nullptr, "HEAD", false)), "(none)");
  EXPECT_EQ(shown(branch_tip(nullptr, "1", false)), "(none)");
  EXPECT_EQ(shown(default_head(nullptr)), "(none)");
  EXPECT_EQ(shown(revision_for_date(nullptr, "2030.01.01.00.00.00", false)), "(none)");
  EXPECT_EQ(shown(revision_on_branch_by_date(nullptr, "2030.01.01.00.00.00", "1.2.2")),
            "(none)");
}

TEST_F(RevisionLookupTest, NewBranchNumber) {
  // 1.2.2 has revisions and EMPTY holds 1.2.0.4.
  EXPECT_EQ(new_branch_number(archive("f"), "1.2"), "1.2.0.6");
  // In w, branch 1.2.4 now has revisions as well, but it still blocks only 4.
  EXPECT_EQ(new_branch_number(archive("w"), "1.2"), "1.2.0.6");
  // 1.3 has no branches and no symbols on it, so the first even number, 2, is free.
  EXPECT_EQ(new_branch_number(archive("f"), "1.3"), "1.3.0.2");
  // The vendor branch 1.1.1 is odd; odd numbers are never handed out.
  EXPECT_EQ(new_branch_number(archive("f"), "1.1"), "1.1.0.2");
  // A revision on a branch gets its own magic form by appending .0.2 to the full revision number.
  EXPECT_EQ(new_branch_number(archive("f"), "1.2.2.1"), "1.2.2.1.0.2");
  // With no archive nothing can be taken, so the first even number is given.
  EXPECT_EQ(new_branch_number(nullptr, "1.4"), "1.4.0.2");
}

TEST_F(RevisionLookupTest, TagsThatNameBranches) {
  ArchiveList archives;
  archives.insert("f", archives_["f"]);
  struct Case {
    const char* file;
    const char* tag;
    bool is_branch;
    const char* branch;
  } cases[] = {
      {"f", "RBR", true, "1.2.2"},     {"f", "EMPTY", true, "1.2.4"},
      {"f", "NUMBR", true, "1.2.2"},   {"f", "VENDOR", true, "1.1.1"},
      {"f", "REL1", false, "(none)"},  {"f", "ONBR", false, "(none)"},
      {"f", "NOSUCH", false, "(none)"}, {"other", "RBR", false, "(none)"},
      // Numbers count by their dots and are no symbols.
      {"f", "1.2.2", true, "(none)"},  {"f", "1.2", false, "(none)"},
      {"other", "1", true, "(none)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.tag);
    EXPECT_EQ(tag_is_branch(c.file, c.tag, archives), c.is_branch);
    EXPECT_EQ(shown(branch_of_tag(c.file, c.tag, archives)), c.branch);
  }
}

TEST_F(RevisionLookupTest, TagChangesThatWouldDestroyABranchName) {
  struct Case {
    const char* tag;
    bool branch;
    const char* revision;
    TagChange change;
  } cases[] = {
      {"NOSUCH", false, "1.3", TagChange::kNew},
      {"REL1", false, "1.2", TagChange::kSame},
      {"REL1", false, "1.3", TagChange::kMoveRevisionTag},
      {"RBR", false, "1.2", TagChange::kBranchToRevision},   // magic, with revisions
      {"EMPTY", false, "1.2", TagChange::kBranchToRevision},  // magic, none yet
      {"NUMBR", false, "1.2.2.1", TagChange::kBranchToRevision},
      {"REL1", true, "1.2", TagChange::kRevisionToBranch},
      {"RBR", true, "1.2", TagChange::kSame},  // sprouts from 1.2
      {"NUMBR", true, "1.2", TagChange::kSame},
      {"EMPTY", true, "1.3", TagChange::kMoveBranch},
      {"VENDOR", true, "1.2", TagChange::kMoveBranch},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.tag) + (c.branch ? " -b " : " ") + c.revision);
    EXPECT_EQ(judge_tag_change(*archive("f"), c.tag, c.branch, c.revision), c.change);
  }
  EXPECT_EQ(refused_tag_change(TagChange::kMoveBranch, *archive("f"), "EMPTY", "f", "1.3"),
            "branch tag EMPTY in f names branch 1.2.0.4; not moved to 1.3 (-F does that)");
  // Moving a revision tag needs no -F, so there is no refusal text.
  EXPECT_EQ(refused_tag_change(TagChange::kMoveRevisionTag, *archive("f"), "REL1", "f", "1.3"), "");
}

// 1.1's 92.04.03.12.00.00 is 702302400 seconds. An offset of 1 subtracts one second, giving
// 702302399 and a dotted time one second earlier. For 1.2 at 99.12.31.23.59.59, an offset of -1
// moves one second forward to 946684800, the first second of 2000, and the dotted year switches to
// four digits.
TEST_F(RevisionLookupTest, RevisionTime) {
  const RcsArchive* f = archive("f");
  std::string dotted;
  EXPECT_EQ(revision_time(f, "1.1", &dotted, 0), 702302400);
  EXPECT_EQ(dotted, "92.04.03.12.00.00");
  EXPECT_EQ(revision_time(f, "1.1", &dotted, 1), 702302399);
  EXPECT_EQ(dotted, "92.04.03.11.59.59");
  EXPECT_EQ(revision_time(f, "1.3", &dotted, 0), 1775217600);
  EXPECT_EQ(dotted, "2026.04.03.12.00.00");
  // One second after 1.2 the year needs four digits.
  EXPECT_EQ(revision_time(f, "1.2", &dotted, -1), 946684800);
  EXPECT_EQ(dotted, "2000.01.01.00.00.00");
  EXPECT_EQ(revision_time(f, "1.2.2.1", nullptr, 0), 959817600);

  // An unknown revision returns -1 and leaves dotted untouched, so a caller cannot rely on it
  // being overwritten.
  dotted = "unchanged";
  EXPECT_EQ(revision_time(f, "1.9", &dotted, 0), -1);
  EXPECT_EQ(dotted, "unchanged");
  // A null archive returns 0, which is distinct from the -1 for an unknown revision.
  EXPECT_EQ(revision_time(nullptr, "1.1", &dotted, 0), 0);
}

// The year's width switches at 946684800: the second before it is still written with two digits.
TEST(FormatRcsDate, TwoDigitYearsBefore2000) {
  EXPECT_EQ(format_rcs_date(0), "70.01.01.00.00.00");
  EXPECT_EQ(format_rcs_date(946684799), "99.12.31.23.59.59");
  EXPECT_EQ(format_rcs_date(946684800), "2000.01.01.00.00.00");
}

// Length decides first, so 99 dates come before 2000 dates even though '9' sorts after '2'. Dates
// of equal length then compare as text, which follows time order because every field is
// zero-padded.
TEST(CompareRcsDates, LengthFirstThenText) {
  EXPECT_LT(compare_rcs_dates("99.12.31.23.59.59", "2000.01.01.00.00.00"), 0);
  EXPECT_GT(compare_rcs_dates("2000.01.01.00.00.00", "99.12.31.23.59.59"), 0);
  EXPECT_LT(compare_rcs_dates("92.04.03.12.00.00", "92.04.04.00.00.00"), 0);
  EXPECT_GT(compare_rcs_dates("2026.04.03.12.00.01", "2026.04.03.12.00.00"), 0);
  EXPECT_EQ(compare_rcs_dates("92.04.03.12.00.00", "92.04.03.12.00.00"), 0);
}

// Archives written by hand: damaged chains and dates RCS would never write.
class DamagedArchiveTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  // Writes the header followed by an empty description to RCS/hand and reads it back. Every call
  // overwrites the same file, and an unreadable archive comes back as null.
  RcsArchivePtr load(const std::string& header) {
    std::string path = scratch_ / "RCS/hand";
    write_text(path, header + "desc\n@@\n");
    return read_archive(path).value_or(nullptr);
  }
  // gtest builds a new fixture for each test, so each test gets its own scratch directory.
  ScratchDir scratch_;
};

TEST_F(DamagedArchiveTest, LoopingChainsEnd) {
  auto archive = load(
      "head 1.2;\n"
      "1.2 date 2026.01.01.00.00.00; author a; state Exp; branches; next 1.1;\n"
      "1.1 date 2025.01.01.00.00.00; author a; state Exp; branches 1.1.1.1; next ;\n"
      "1.1.1.1 date 2025.02.01.00.00.00; author a; state Exp; branches; next 1.1.1.2;\n"
      "1.1.1.2 date 2025.03.01.00.00.00; author a; state Exp; branches; next ;\n");
  ASSERT_TRUE(archive);
  // The reader refuses such archives; the lookups stay bounded all the same.
  RcsArchive looping = *archive;
  looping.versions.lookup("1.1")->data.next = "1.2";
  looping.versions.lookup("1.1.1.2")->data.next = "1.1.1.1";
  ASSERT_TRUE(revision_chain_loop(looping));
  const RcsArchive* a = &looping;
  // Forced lookups through a loop give nothing, while the unforced branch lookup falls back to the
  // head, 1.2.
  EXPECT_EQ(shown(branch_tip(a, "2", true)), "(none)");
  EXPECT_EQ(shown(branch_tip(a, "1.1.1", true)), "(none)");
  EXPECT_EQ(shown(branch_tip(a, "1.1.1", false)), "1.2");
  // No trunk revision is older than 2024, and the walk over the looping trunk still ends with
  // nothing.
  EXPECT_EQ(shown(revision_for_date(a, "2024.01.01.00.00.00", true)), "(none)");
  // Where a loop is given up is arbitrary; the walk ends on the branch.
  std::string on_branch = shown(revision_on_branch_by_date(a, "2030.01.01.00.00.00", "1.1.1"));
  EXPECT_TRUE(on_branch == "1.1.1.1" || on_branch == "1.1.1.2") << on_branch;
  EXPECT_EQ(new_branch_number(a, "1.1"), "1.1.0.2");
}

TEST_F(DamagedArchiveTest, BrokenLinksAndBadDates) {
  auto archive = load(
      "head 1.3;\nsymbols TR:1.2. GHOST:1.9.0.2;\n"
      "1.3 date 92.13.01.00.00.00; author a; state Exp; branches; next 1.2;\n"
      "1.2 date 92.04.31.00.00.00; author a; state Exp; branches 1.2.1.1; next 0.9;\n"
      "1.2.1.1 date 92.x5.01.00.00.00; author a; state Exp; branches; next 1.2.1.7;\n"
      "1.0 date 100.01.01.00.00.00; author a; state Exp; branches; next ;\n");
  ASSERT_TRUE(archive);
  const RcsArchive* a = archive.get();
  // A link to a revision that is not there ends the search.
  EXPECT_EQ(shown(branch_tip(a, "2", true)), "(none)");
  EXPECT_EQ(shown(branch_tip(a, "1.2.1", true)), "(none)");
  EXPECT_EQ(shown(branch_tip(a, "1.2.1", false)), "1.3");
  // A magic branch sprouting from a missing revision still stands for it.
  EXPECT_EQ(shown(revision_for_tag(a, "GHOST", true)), "1.9");
  // Trailing dots are dropped from a copy, never from the archive.
  EXPECT_EQ(shown(revision_for_tag(a, "TR", true)), "1.2");
  EXPECT_EQ(*a->symbol("TR"), "1.2.");
  // Month 13, April 31st and a letter in the month are no times.
  EXPECT_EQ(revision_time(a, "1.3", nullptr, 0), -1);
  EXPECT_EQ(revision_time(a, "1.2", nullptr, 0), -1);
  EXPECT_EQ(revision_time(a, "1.2.1.1", nullptr, 0), -1);
  // A three-digit year counts from 1900.
  EXPECT_EQ(revision_time(a, "1.0", nullptr, 0), 946684800);
}

// Each valid set of letters comes back prefixed with -k, ready to pass on as an option.
TEST(CheckKeywordOption, ValidOptions) {
  // b: binary, stored and checked out byte for byte.
  for (const char* option : {"kv", "kvl", "k", "v", "o", "b"})
    EXPECT_EQ(check_keyword_option(option).value(), std::string("-k") + option);
}

// or_exit prints the command-prefixed message and the list of valid options, then the aborted
// line, and exits with status 1. An absent option fails exactly as an unknown one does.
TEST(CheckKeywordOptionDeathTest, InvalidOptionsListTheValidOnes) {
  RunContext context;
  context.set_program_name("hob");
  context.set_command_name("update");
  const char* expected =
      "^hob update: invalid -k option\n"
      "\tvalid options are:\n"
      "\t\t-kkv\n\t\t-kkvl\n\t\t-kk\n\t\t-kv\n\t\t-ko\n\t\t-kb\n"
      "hob \\[update aborted\\]: Please retry with a valid -k option\n$";
  for (std::optional<std::string_view> option : {std::optional<std::string_view>("B"),
                                                   std::optional<std::string_view>(),
                                                   std::optional<std::string_view>("kvx")}) {
    // Returned, not said: the command says it, and ends.
    EXPECT_FALSE(check_keyword_option(option));
    EXPECT_EXIT(check_keyword_option(option).or_exit(), ::testing::ExitedWithCode(1), expected);
  }
}

// After a leading letter, any visible ASCII character passes except $ , . : ; and @.
TEST(CheckTagName, ValidNames) {
  for (const char* name : {"rel-1_0", "R", "a~!#%", "Vendor2"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(check_tag_name(name));
  }
}

// The first character must be a letter. The rest is checked left to right: in "a b.c" the space is
// met first, and in "a.b c" the dot is, and the first fault met decides the message. A byte above
// ASCII counts as non-visible.
TEST(CheckTagNameDeathTest, RefusedNames) {
  RunContext context;
  context.set_program_name("hob");
  context.set_command_name("tag");
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"1rel", "^hob \\[tag aborted\\]: tag `1rel' must start with a letter\n$"},
      {"", "^hob \\[tag aborted\\]: tag `' must start with a letter\n$"},
      {"_x", "^hob \\[tag aborted\\]: tag `_x' must start with a letter\n$"},
      {"rel 1", "^hob \\[tag aborted\\]: tag `rel 1' has non-visible graphic characters\n$"},
      {"rel\t1", "tag `rel\t1' has non-visible graphic characters\n$"},
      {"rel\xe9", "has non-visible graphic characters\n$"},
      {"rel.1",
       "^hob \\[tag aborted\\]: tag `rel.1' must not contain the characters "
       "`\\$,\\.:;@'\n$"},
      {"a@b", "tag `a@b' must not contain the characters `\\$,\\.:;@'\n$"},
      {"a$b", "tag `a\\$b' must not contain the characters"},
      {"a:b", "tag `a:b' must not contain the characters"},
      {"a,b", "tag `a,b' must not contain the characters"},
      {"a;b", "tag `a;b' must not contain the characters"},
      // The first fault found is the one reported.
      {"a b.c", "tag `a b.c' has non-visible graphic characters"},
      {"a.b c", "tag `a.b c' must not contain the characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(check_tag_name(c.name));
    EXPECT_EXIT(check_tag_name(c.name).or_exit(), ::testing::ExitedWithCode(1), c.message);
  }
}

TEST(CheckRevisionName, RevisionsAndTags) {
  for (const char* value : {"HEAD", "BASE", "1.4", "1.2.1", "2", "1.2.", "rel-1_0"}) {
    SCOPED_TRACE(value);
    EXPECT_TRUE(check_revision_name(value));
  }
}

// A value starting with a digit is judged as a number and may hold only digits and dots. Anything
// else, including "" and "-x", goes through the tag checks, so v1.0 fails on its dot.
TEST(CheckRevisionNameDeathTest, RefusedValues) {
  RunContext context;
  context.set_program_name("hob");
  context.set_command_name("update");
  struct Case {
    const char* value;
    const char* message;
  } cases[] = {
      {"1.2x", "^hob \\[update aborted\\]: numeric revision `1.2x' may hold only digits and "
               "dots\n$"},
      {"1 2", "numeric revision `1 2' may hold only digits and dots"},
      {"v1.0", "^hob \\[update aborted\\]: tag `v1.0' must not contain the characters"},
      {"-x", "tag `-x' must start with a letter"},
      {"", "tag `' must start with a letter"},
      {"rel 1", "tag `rel 1' has non-visible graphic characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    EXPECT_FALSE(check_revision_name(c.value));
    EXPECT_EXIT(check_revision_name(c.value).or_exit(), ::testing::ExitedWithCode(1), c.message);
  }
}

// HEAD and BASE pass check_tag_name, because they must stay valid in -r. Only the exact uppercase
// words are reserved, and every other name still faces the ordinary checks, as 1x shows.
TEST(CheckTagNameDeathTest, ReservedNamesAreRefusedForNewTagsOnly) {
  RunContext context;
  context.set_program_name("hob");
  context.set_command_name("rtag");
  for (const char* name : {"HEAD", "BASE"}) {
    SCOPED_TRACE(name);
    // -r HEAD and -r BASE are read by update and diff.
    EXPECT_TRUE(check_tag_name(name));
    EXPECT_FALSE(check_new_tag_name(name));
    EXPECT_EXIT(check_new_tag_name(name).or_exit(), ::testing::ExitedWithCode(1),
                std::string("^hob \\[rtag aborted\\]: tag `") + name +
                    "' is a reserved name\n$");
  }
  for (const char* name : {"head", "Base", "HEADS", "BASE1"})
    EXPECT_TRUE(check_new_tag_name(name));
  EXPECT_EXIT(check_new_tag_name("1x").or_exit(), ::testing::ExitedWithCode(1),
              "must start with a letter");
}

class OptionDateTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  // The conversion reads local time, so TZ is forced to UTC, and tzset makes the C library take up
  // the new value.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    if (tz) saved_tz_ = tz;
    // had_tz_ separates an unset TZ from an empty one, so that TearDown can unset TZ instead of
    // leaving it set to empty.
    had_tz_ = tz != nullptr;
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    context.set_program_name("hob");
    context.set_command_name("update");
  }
  void TearDown() override {
    if (had_tz_)
      ::setenv("TZ", saved_tz_.c_str(), 1);
    else
      ::unsetenv("TZ");
    ::tzset();
  }
  std::string saved_tz_;
  bool had_tz_ = false;
};

// Under EST5, local 12:00 is five hours behind Greenwich time and becomes 17:00, which shows that
// the result is converted out of local time.
TEST_F(OptionDateTest, DottedDatesInGreenwichTime) {
  EXPECT_EQ(option_date_to_rcs("4/3/92 12:00").value(), "92.04.03.12.00.00");
  EXPECT_EQ(option_date_to_rcs("Apr 3, 2026 12:00").value(), "2026.04.03.12.00.00");
  EXPECT_EQ(option_date_to_rcs("1 Jan 2000").value(), "2000.01.01.00.00.00");
  EXPECT_EQ(option_date_to_rcs("12/31/99 23:59:59").value(), "99.12.31.23.59.59");
  ::setenv("TZ", "EST5", 1);
  ::tzset();
  EXPECT_EQ(option_date_to_rcs("4/3/92 12:00").value(), "92.04.03.17.00.00");
}

// The failure first comes back as an error value holding the text. Only or_exit prints it with the
// aborted prefix and exits with status 1.
TEST_F(OptionDateTest, UnreadableDateIsFatal) {
  auto refused = option_date_to_rcs("not a date");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Can't parse date/time: not a date");
  EXPECT_EXIT(option_date_to_rcs("not a date").or_exit(), ::testing::ExitedWithCode(1),
              "^hob \\[update aborted\\]: Can't parse date/time: not a date\n$");
}

}  // namespace
