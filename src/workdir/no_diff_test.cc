/*
 * Runs RevisionComparisons against real RCS archives built with ci in a scratch directory. Each
 * test writes working files, plans comparisons with add, asks for results in ticket order and
 * checks SAME, DIFFERENT or FAILED. With context.trace on, the captured stderr shows which co runs
 * were made, so a test can check that revisions share runs or need none. TMPDIR points into the
 * scratch directory, so an empty listing of it shows the private directory was removed.
 */
#include "workdir/no_diff.h"
#include "base/run_context.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "repo/test_archives.h"
#include "workdir/workdir_test_support.h"

namespace {

// Archives R/RCS/{a,b,c,k} with 1.1 "X one" and 1.2 "X two" (k binary), and
// working files in the current directory.
class RevisionComparisonsTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    // Saved so that TearDown can put TMPDIR back; an empty saved value is taken as unset, so it is
    // unset again there.
    std::string saved_tmp = std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "";
    saved_tmpdir_ = saved_tmp;
    std::filesystem::create_directories(scratch_ + "/tmp");
    ::setenv("TMPDIR", (scratch_ + "/tmp").c_str(), 1);
    // The first ci makes 1.1 and, with -l, keeps the file locked and in place so it can be
    // rewritten and checked in as 1.2; k is then marked binary with -kb.
    ASSERT_EQ(run_rcs(scratch_, "mkdir -p R/RCS && cd R && for f in a b c k; do "
                                "echo $f one > $f && ci -q -t-x -m1 -l $f && "
                                "echo $f two > $f && ci -q -m2 $f; done && rcs -q -kb RCS/k"),
              0);
  }
  void TearDown() override {
    // Undoes use_co, then restores TMPDIR, before the scratch directory goes.
    context.rcs_directory.clear();
    if (saved_tmpdir_.empty())
      ::unsetenv("TMPDIR");
    else
      ::setenv("TMPDIR", saved_tmpdir_.c_str(), 1);
    ScratchDirectoryTest::TearDown();
  }

  // The versions of working file `file` registered at `revision`.
  FileVersions versions(const std::string& file, const std::string& revision,
                        const std::string& options = "") {
    FileVersions v;
    v.working_revision = revision;
    // The entry's keyword options reach add unchanged, so "-kb" for k gives it a co run of its
    // own.
    v.entry = EntryRecord{revision, "stamp", options, std::nullopt, std::nullopt};
    // A failed read leaves archive null, which add treats as no archive.
    v.archive = read_archive(scratch_ + "/R/RCS/" + file).value_or(nullptr);
    return v;
  }


  // Texts then come from co, as they do under -b: the directory of the co
  // found in PATH.
  void use_co() {
    // The first PATH directory holding an executable co is used; with none, rcs_directory stays as
    // it was.
    std::stringstream path(std::getenv("PATH") ? std::getenv("PATH") : "");
    std::string dir;
    while (std::getline(path, dir, ':'))
      if (!dir.empty() && ::access((dir + "/co").c_str(), X_OK) == 0) {
        context.rcs_directory = dir + "/";
        return;
      }
  }

  std::string saved_tmpdir_;
};

}  // namespace

TEST_F(RevisionComparisonsTest, OneCheckOutPerRevisionAndOptionForTheWholeDirectory) {
  use_co();
  write_text("a", "a two\n");     // same as 1.2
  write_text("b", "b edited\n");  // differs
  write_text("c", "c one\n");     // same as 1.1
  write_text("k", "k two\n");     // same as 1.2, checked out with -kb
  write_text("n", "no archive\n");
  context.trace = true;
  testing::internal::CaptureStderr();
  std::vector<Comparison> found;
  {
    RevisionComparisons comparisons(context);
    std::vector<size_t> tickets = {
        comparisons.add("a", versions("a", "1.2")), comparisons.add("b", versions("b", "1.2")),
        comparisons.add("c", versions("c", "1.1")), comparisons.add("k", versions("k", "1.2", "-kb")),
        comparisons.add("n", FileVersions{}),
    };
    for (size_t ticket : tickets) found.push_back(comparisons.result(ticket));
  }
  std::string trace = testing::internal::GetCapturedStderr();
  context.trace = false;
  EXPECT_EQ(found, (std::vector<Comparison>{Comparison::SAME, Comparison::DIFFERENT,
                                            Comparison::SAME, Comparison::SAME,
                                            Comparison::FAILED}));
  std::vector<std::string> runs = system_trace_lines(trace);
  // a and b share "-r1.2" with no keyword option, c needs "-r1.1", k needs "-r1.2 -kb": three
  // runs. n has no archive and runs nothing.
  ASSERT_EQ(runs.size(), 3u) << trace;
  // Checks the quoted arguments in order: revision, then archive, then the working file's path.
  EXPECT_NE(runs[0].find("'-r1.2' '" + scratch_ + "/R/RCS/a' '"), std::string::npos) << runs[0];
  EXPECT_NE(runs[0].find("'" + scratch_ + "/R/RCS/b' '"), std::string::npos) << runs[0];
  EXPECT_NE(runs[1].find("'-r1.1' '" + scratch_ + "/R/RCS/c' '"), std::string::npos) << runs[1];
  EXPECT_NE(runs[2].find("'-r1.2' '-kb' '" + scratch_ + "/R/RCS/k' '"), std::string::npos);
  // Nothing is left of the private copies, and the working files are as they were.
  EXPECT_EQ(listing(scratch_ + "/tmp"), std::vector<std::string>{});
  // The check-outs write into the private directory, never over the working files.
  EXPECT_EQ(read_text("b"), "b edited\n");
}

TEST_F(RevisionComparisonsTest, ARevisionThatCannotBeCheckedOutCountsAsAChange) {
  use_co();
  write_text("a", "a two\n");
  write_text("b", "b two\n");
  write_text("c", "c two\n");
  RevisionComparisons comparisons(context);
  size_t fine = comparisons.add("a", versions("a", "1.2"));
  size_t gone = comparisons.add("b", versions("b", "1.2"));
  size_t after = comparisons.add("c", versions("c", "1.2"));
  // The archive went away after it was read.
  std::filesystem::rename(scratch_ + "/R/RCS/b", scratch_ + "/R/b.away");
  testing::internal::CaptureStderr();
  EXPECT_EQ(comparisons.result(fine), Comparison::SAME);
  EXPECT_EQ(comparisons.result(gone), Comparison::FAILED);
  EXPECT_EQ(comparisons.result(after), Comparison::SAME);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("hob update: could not check out revision 1.2 of b\n"), std::string::npos)
      << errors;
  // Under -n the comparison is made all the same.
  context.noexec = true;
  // RUN_EVEN_IF_NOEXEC lets co run under -n; c holds 1.2's text, so it differs from 1.1.
  RevisionComparisons dry(context);
  size_t ticket = dry.add("c", versions("c", "1.1"));
  EXPECT_EQ(dry.result(ticket), Comparison::DIFFERENT);
}

// Without use_co, every text here, k's included, is made in-process.
TEST_F(RevisionComparisonsTest, TextsMadeWithoutCoByDefault) {
  write_text("a", "a two\n");     // same as 1.2
  write_text("b", "b edited\n");  // differs
  write_text("c", "c one\n");     // same as 1.1
  write_text("k", "k two\n");     // same as 1.2, -kb
  context.trace = true;
  testing::internal::CaptureStderr();
  std::vector<Comparison> found;
  {
    RevisionComparisons comparisons(context);
    std::vector<size_t> tickets = {
        comparisons.add("a", versions("a", "1.2")), comparisons.add("b", versions("b", "1.2")),
        comparisons.add("c", versions("c", "1.1")), comparisons.add("k", versions("k", "1.2", "-kb")),
    };
    for (size_t ticket : tickets) found.push_back(comparisons.result(ticket));
  }
  std::string trace = testing::internal::GetCapturedStderr();
  context.trace = false;
  EXPECT_EQ(found, (std::vector<Comparison>{Comparison::SAME, Comparison::DIFFERENT,
                                            Comparison::SAME, Comparison::SAME}));
  // No co was run at all.
  EXPECT_EQ(system_trace_lines(trace), std::vector<std::string>{}) << trace;
  // The names come in add order, gathered into one trace line at the first result.
  EXPECT_NE(trace.find("-> compared without co: a b c k\n"), std::string::npos) << trace;
  EXPECT_EQ(listing(scratch_ + "/tmp"), std::vector<std::string>{});
}
