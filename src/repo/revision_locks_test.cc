#include "repo/revision_locks.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "repo/rcs_archive.h"
#include "repo/test_archives.h"

namespace {

// The locks of the archive at `path`, "HOLDER:REV" each.
std::vector<std::string> locks_of(const std::string& path) {
  RunContext context;
  std::vector<std::string> result;
  if (RcsArchivePtr archive = read_archive(path).value_or(nullptr))
    for (const RevisionLock& lock : archive->locks)
      result.push_back(lock.holder + ":" + lock.revision);
  return result;
}

// Whatever ends the command, the locks it noted are released: one rcs run
// per revision, however many archives.
TEST(RevisionLocksTest, ReleasedTogetherAndForgottenWhenUsedUp) {
  RunContext context;
  ScratchDir dir;
  ASSERT_FALSE(dir.path().empty());
  ASSERT_EQ(run_rcs(dir.path(), "mkdir RCS && for f in a b c d; do echo $f > $f && "
                                "ci -q -t-x -m1 $f; done && rcs -q -l RCS/a RCS/b RCS/c && "
                                "rcs -q -nbr:1.1.0.2 RCS/d && rcs -q -l1.1 RCS/d"),
            0);
  const char* saved_logname = std::getenv("LOGNAME");
  std::string logname = saved_logname ? saved_logname : "";
  ::setenv("LOGNAME", "tester", 1);
  context.trace = true;  // the release runs in the run that set the locks
  note_revision_locked(context, dir / "RCS/a", "");
  note_revision_locked(context, dir / "RCS/b", "");
  note_revision_locked(context, dir / "RCS/c", "");
  note_revision_locked(context, dir / "RCS/d", "1.1");
  note_revision_released(dir / "RCS/c");  // ci used it up

  testing::internal::CaptureStderr();
  release_revision_locks();
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(trace, "-> system('rcs' '-q' '-u' '" + (dir / "RCS/a") + "' '" + (dir / "RCS/b") +
                       "')\n-> system('rcs' '-q' '-u1.1' '" + (dir / "RCS/d") + "')\n");
  EXPECT_TRUE(locks_of(dir / "RCS/a").empty());
  EXPECT_TRUE(locks_of(dir / "RCS/b").empty());
  EXPECT_EQ(locks_of(dir / "RCS/c"), std::vector<std::string>{"tester:1.1"});
  EXPECT_TRUE(locks_of(dir / "RCS/d").empty());

  // Nothing is left to release a second time.
  testing::internal::CaptureStderr();
  release_revision_locks();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  context.trace = false;
  if (saved_logname)
    ::setenv("LOGNAME", logname.c_str(), 1);
  else
    ::unsetenv("LOGNAME");
}

}  // namespace
