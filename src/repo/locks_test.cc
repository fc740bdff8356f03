/*
 * Exercises the repository locking protocol against real directories under a fresh temporary root:
 * read-lock and write-lock files, the "#hoblock" master directory, waiting for other holders,
 * clearing of stale locks, and release on remove_locks, fatal errors and termination signals. The
 * LocksTest fixture shortens the wait interval and makes the scratch root in SetUp; TearDown calls
 * remove_locks before restoring permissions and deleting the root. Other holders are imitated in
 * three ways: files touched in a repository, threads that delete a lock after a delay, and forked
 * children that report through a pipe once they hold a lock. Captured stderr is matched against
 * the exact warnings, and waiting_lines checks the shape of the waiting messages. LockOwnerTest
 * cases check how owner records are formatted and parsed, and how their owners are judged.
 */
#include "repo/locks.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/lock_owner.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

class LocksTest : public ::testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    // The program and command names make the "hob update: " prefix that every expected message
    // begins with.
    context.set_program_name("hob");
    context.set_command_name("update");
    // The interval is global, so it is saved and restored. 20ms keeps every wait in a test to
    // milliseconds: pauses then start near 1ms and double up to 20ms.
    saved_interval_ = lock_wait_interval;
    lock_wait_interval = 20ms;
    // mkdtemp rewrites the XXXXXX in place, which is why the string's own buffer is passed; a
    // failed ASSERT here stops the test before it uses root_.
    std::string pattern = (fs::temp_directory_path() / "hob-locks-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
  }

  void TearDown() override {
    // Locks are released first, so a test that failed midway holds nothing into the next test,
    // whose first Reader_Lock or Writer_Lock would otherwise warn "called while ... locks set".
    remove_locks();
    lock_wait_interval = saved_interval_;
    std::error_code ignored;
    // Tests chmod repositories to 0555, and remove_all cannot delete entries of an unwritable
    // directory, so write permission is restored on every directory before the removal; errors are
    // collected and ignored.
    for (const auto& entry : fs::recursive_directory_iterator(root_, ignored))
      if (entry.is_directory(ignored)) ::chmod(entry.path().c_str(), 0755);
    fs::remove_all(root_, ignored);
  }

  // A fresh repository directory under the scratch root.
  std::string repo(const std::string& name = "repo") {
    // create_directories does not fail on an existing directory, so the same name yields the same
    // path on each call.
    std::string path = root_ + "/" + name;
    fs::create_directories(path);
    return path;
  }

  static std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
      names.push_back(entry.path().filename().string());
    // Sorting makes comparisons independent of directory order; "#hoblock" sorts before the
    // numbered files because '#' comes before the digits in ASCII.
    std::sort(names.begin(), names.end());
    return names;
  }

  // This process's lock file name with `suffix` (".rfl", ".wfl", ".tfl").
  static std::string own(const char* suffix) {
    // lock_file_number can change after a name clash, so the name is computed anew on every call
    // rather than once.
    return std::to_string(lock_file_number()) + suffix;
  }

  // A read-lock name that is certainly not this process's.
  static std::string foreign_read_lock() {
    // Any number other than lock_file_number() works; the fallback only covers the case where this
    // process's number is 99999.
    return lock_file_number() == 99999 ? "99998.rfl" : "99999.rfl";
  }

  static void touch(const std::string& path) {
    FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path;
    std::fclose(file);
  }

  // Every fake lock in these tests is made by this process's user, so the reported owner is always
  // this uid.
  std::string owner_text() { return "uid" + std::to_string(::getuid()); }

  std::string root_;
  std::chrono::milliseconds saved_interval_{};
};

// Removes `path` (a file or an empty directory) after `delay`, from another
// thread, as another process releasing its lock would.
std::thread release_later(std::string path, std::chrono::milliseconds delay) {
  // The lambda owns its copy of the path; a failed removal is ignored because the lock may already
  // be gone. The caller must join the thread.
  return std::thread([path = std::move(path), delay] {
    std::this_thread::sleep_for(delay);
    std::error_code ignored;
    fs::remove(path, ignored);
  });
}

TEST_F(LocksTest, ReaderLockCreatesItsFileOnlyAndRemoveLocksDeletesIt) {
  std::string r = repo();
  ASSERT_EQ(Reader_Lock(context, r), 0);
  // A reader leaves only its own .rfl file and no master directory once Reader_Lock returns.
  EXPECT_EQ(listing(r), std::vector<std::string>{own(".rfl")});
  remove_locks();
  EXPECT_TRUE(listing(r).empty());
  // The lock can be taken again once released.
  EXPECT_EQ(Reader_Lock(context, r), 0);
  EXPECT_EQ(listing(r), std::vector<std::string>{own(".rfl")});
}

TEST_F(LocksTest, ReaderLockTwiceWithoutReleaseWarns) {
  std::string r = repo();
  ASSERT_EQ(Reader_Lock(context, r), 0);
  testing::internal::CaptureStderr();
  // The second call warns, returns 1 and creates nothing in the other directory; the first read
  // lock stays in place.
  EXPECT_EQ(Reader_Lock(context, repo("other")), 1);
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "hob update: Reader_Lock called while read locks set - Help!\n");
  EXPECT_TRUE(listing(root_ + "/other").empty());
  EXPECT_EQ(listing(r), std::vector<std::string>{own(".rfl")});
}

TEST_F(LocksTest, WriterLockTwiceWithoutReleaseWarns) {
  std::string r = repo();
  ASSERT_EQ(Writer_Lock(context, {r}), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(Writer_Lock(context, {repo("other")}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: Writer_Lock called while write locks set - Help!\n");
  EXPECT_TRUE(listing(root_ + "/other").empty());
}

TEST_F(LocksTest, UnwritableRepositoryFailsWithSystemError) {
  std::string r = repo();
  ASSERT_EQ(::chmod(r.c_str(), 0555), 0);
  // The super-user can write despite mode 0555, so the test is skipped when it runs that way.
  if (::access(r.c_str(), W_OK) == 0) GTEST_SKIP() << "running with permission to write anywhere";

  testing::internal::CaptureStderr();
  EXPECT_EQ(Reader_Lock(context, r), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: cannot create read lock in repository `" + r + "': Permission denied\n");

  testing::internal::CaptureStderr();
  // A failed writer prints two lines: the cause, then the "lock failed - giving up" line.
  EXPECT_EQ(Writer_Lock(context, {r}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: cannot create write lock in repository `" + r +
                "': Permission denied\nhob update: lock failed - giving up\n");
  EXPECT_TRUE(listing(r).empty());

  // A failed lock holds nothing: the next ones work without a release.
  std::string writable = repo("writable");
  EXPECT_EQ(Reader_Lock(context, writable), 0);
  EXPECT_EQ(Writer_Lock(context, {repo("writable2")}), 0);
}

// The test file is made only when the master directory cannot be: an
// unwritable directory with someone's master directory in it is named as
// unwritable at once, not waited for.
TEST_F(LocksTest, UnwritableRepositoryWithMasterDirectoryIsNotWaitedFor) {
  std::string r = repo();
  // The master directory is made before the repository becomes read-only, so the failure comes
  // from the unwritable directory and not from waiting.
  ASSERT_EQ(::mkdir((r + "/#hoblock").c_str(), 0777), 0);
  ASSERT_EQ(::chmod(r.c_str(), 0555), 0);
  if (::access(r.c_str(), W_OK) == 0) GTEST_SKIP() << "running with permission to write anywhere";

  testing::internal::CaptureStderr();
  EXPECT_EQ(Reader_Lock(context, r), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: cannot create read lock in repository `" + r + "': Permission denied\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Writer_Lock(context, {r}), 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: cannot create write lock in repository `" + r +
                "': Permission denied\nhob update: lock failed - giving up\n");
  // Only the pre-made master directory remains: the failed attempts left no test file or lock file
  // behind.
  EXPECT_EQ(listing(r), std::vector<std::string>{"#hoblock"});
  ::chmod(r.c_str(), 0755);
}

TEST_F(LocksTest, NoexecTakesNoLockAndCreatesNothing) {
  std::string r = repo();
  // In noexec mode both calls return 0 without creating anything. The later Reader_Lock shows that
  // nothing was recorded as held, because it does not warn.
  context.noexec = true;
  EXPECT_EQ(Reader_Lock(context, r), 0);
  EXPECT_EQ(Writer_Lock(context, {r}), 0);
  EXPECT_TRUE(listing(r).empty());
  // Nothing is held, so nothing warns about locks already set.
  context.noexec = false;
  EXPECT_EQ(Reader_Lock(context, r), 0);
}

TEST_F(LocksTest, WriterLockHoldsFileAndMasterDirectoryUntilRelease) {
  std::string a = repo("a"), b = repo("b");
  // With {a, b, a}, each directory ends up with exactly one .wfl and one master directory.
  ASSERT_EQ(Writer_Lock(context, {a, b, a}), 0);  // a repeated directory is locked once
  std::vector<std::string> held{"#hoblock", own(".wfl")};
  EXPECT_EQ(listing(a), held);
  EXPECT_EQ(listing(b), held);
  remove_locks();
  EXPECT_TRUE(listing(a).empty());
  EXPECT_TRUE(listing(b).empty());
}

TEST_F(LocksTest, WriterLockAcceptsKeyedList) {
  std::string a = repo("a"), b = repo("b");
  // The unkeyed node is skipped by the template overload, so only a and b are locked.
  KeyedList<int> dirs;
  dirs.insert(a);
  dirs.insert_unkeyed(1);
  dirs.insert(b);
  ASSERT_EQ(Writer_Lock(context, dirs), 0);
  EXPECT_EQ(listing(a), (std::vector<std::string>{"#hoblock", own(".wfl")}));
  EXPECT_EQ(listing(b), (std::vector<std::string>{"#hoblock", own(".wfl")}));
}

TEST_F(LocksTest, ReadLockSearchRecognisesAnyProcessesReadLocks) {
  struct Case {
    const char* name;
    int expected;
  } cases[] = {
      {"4711.rfl", 1}, {"12.RFL", 1},  {"7.Rfl", 1},    {"x12.rfl", 0}, {".rfl", 0},
      {"12.rfl~", 0},  {"12.wfl", 0},  {"12.tfl", 0},   {"12a.rfl", 0}, {"#hoblock", 0},
  };
  for (const Case& c : cases) {
    // The case's index gives each case its own directory, so files left by earlier cases do not
    // count.
    std::string r = repo(std::string("search-") + std::to_string(&c - cases));
    touch(r + "/" + c.name);
    // An ordinary file beside the lock file must not count as a lock.
    touch(r + "/plain.c");
    EXPECT_EQ(read_locks_present(r), c.expected) << c.name;
    if (c.expected) {
      EXPECT_EQ(lock_owner(), owner_text()) << c.name;
    }
  }
}

TEST_F(LocksTest, WriterFacingReadLockIsBusyAndLeavesNothing) {
  std::string r = repo();
  touch(r + "/" + foreign_read_lock());
  // 3 means busy. The listing shows that the attempt left neither a master directory nor a .wfl
  // file of its own.
  EXPECT_EQ(take_write_lock(r), 3);
  EXPECT_EQ(lock_owner(), owner_text());
  EXPECT_EQ(listing(r), std::vector<std::string>{foreign_read_lock()});
}

std::string regex_quoted(const std::string& text) {
  // Every regex metacharacter is prefixed with a backslash ("$&" inserts the whole match), so
  // paths such as the temporary root match literally.
  return std::regex_replace(text, std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)");
}

// The number of waiting lines of `err` naming `owner` and `repository`; each
// must be followed by the line naming the lock, its holder and its age, and
// nothing else may be there.
int waiting_lines(const std::string& err, const std::string& owner,
                  const std::string& repository) {
  // owner is inserted unquoted; "uid" followed by digits has no metacharacters.
  std::regex line_form(R"(hob update: \[\d\d:\d\d:\d\d\] waiting for )" + owner +
                       "'s lock in " + regex_quoted(repository));
  std::regex detail_form("hob update: lock " + regex_quoted(repository) +
                         R"(/\S+: (process \d+ on host \S+|owner not yet known|owner unknown), \d+ seconds? old)");
  int count = 0;
  std::istringstream lines(err);
  // Each iteration consumes a waiting line and the detail line after it, so count counts pairs; a
  // waiting line without its detail fails the second expectation.
  for (std::string line; std::getline(lines, line); ++count) {
    EXPECT_TRUE(std::regex_match(line, line_form)) << line;
    EXPECT_TRUE(std::getline(lines, line) && std::regex_match(line, detail_form)) << line;
  }
  return count;
}

TEST_F(LocksTest, WriterWaitsForReadLockOfAnotherProcess) {
  std::string r = repo();
  touch(r + "/" + foreign_read_lock());
  // The read lock is released after 150ms, many 20ms intervals later, so the writer has to wait.
  std::thread reader = release_later(r + "/" + foreign_read_lock(), 150ms);
  testing::internal::CaptureStderr();
  int result = Writer_Lock(context, {r});
  std::string err = testing::internal::GetCapturedStderr();
  reader.join();
  EXPECT_EQ(result, 0);
  // At least one waiting line is expected, because the first one is printed at once when the
  // writer is blocked.
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  EXPECT_EQ(listing(r), (std::vector<std::string>{"#hoblock", own(".wfl")}));
}

TEST_F(LocksTest, WriterReleasesEarlierDirectoriesWhileWaiting) {
  std::string a = repo("a"), b = repo("b");
  touch(b + "/" + foreign_read_lock());
  // Checked in the middle of the first wait: nothing of this process may stay
  // in `a` while it sleeps.
  lock_wait_interval = 300ms;
  // a_while_waiting is written by the thread and read only after join, which orders the two
  // accesses.
  std::vector<std::string> a_while_waiting;
  std::thread reader([&] {
    std::this_thread::sleep_for(100ms);
    a_while_waiting = listing(a);
    // Removing the foreign read lock from b lets the blocked writer finish.
    fs::remove(b + "/" + foreign_read_lock());
  });
  testing::internal::CaptureStderr();
  int result = Writer_Lock(context, {a, b});
  std::string err = testing::internal::GetCapturedStderr();
  reader.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), b), 1);
  // The writer must have given up its lock on a while it waited for b, so a was empty at the 100ms
  // check.
  EXPECT_TRUE(a_while_waiting.empty()) << a_while_waiting.size();
  EXPECT_EQ(listing(a), (std::vector<std::string>{"#hoblock", own(".wfl")}));
  EXPECT_EQ(listing(b), (std::vector<std::string>{"#hoblock", own(".wfl")}));
}

TEST_F(LocksTest, WriterFacingMasterDirectoryIsBusyAndRetries) {
  std::string r = repo();
  ASSERT_EQ(::mkdir((r + "/#hoblock").c_str(), 0777), 0);
  // A master directory this process did not make counts as busy, like a foreign read lock.
  EXPECT_EQ(take_write_lock(r), 3);
  EXPECT_EQ(listing(r), std::vector<std::string>{"#hoblock"});
  remove_locks();
  // remove_locks removes only paths this process created, so the foreign master directory
  // survives.
  EXPECT_EQ(listing(r), std::vector<std::string>{"#hoblock"});  // not ours to remove

  // The foreign master directory is removed after 150ms, which lets Writer_Lock succeed.
  std::thread other = release_later(r + "/#hoblock", 150ms);
  testing::internal::CaptureStderr();
  int result = Writer_Lock(context, {r});
  std::string err = testing::internal::GetCapturedStderr();
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  EXPECT_EQ(listing(r), (std::vector<std::string>{"#hoblock", own(".wfl")}));
  remove_locks();
  EXPECT_TRUE(listing(r).empty());
}

TEST_F(LocksTest, ReaderWaitsWhileMasterDirectoryIsHeld) {
  std::string r = repo();
  ASSERT_EQ(::mkdir((r + "/#hoblock").c_str(), 0777), 0);
  // A reader waits as long as the master directory exists, then takes its lock once it is gone.
  std::thread writer = release_later(r + "/#hoblock", 150ms);
  testing::internal::CaptureStderr();
  int result = Reader_Lock(context, r);
  std::string err = testing::internal::GetCapturedStderr();
  writer.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  EXPECT_EQ(listing(r), std::vector<std::string>{own(".rfl")});
}

TEST_F(LocksTest, RemoveLocksLeavesOnlyWhatOthersMade) {
  std::string a = repo("a"), b = repo("b"), c = repo("c");
  // a ends up locked, b stays busy with a foreign master directory and read lock, and c is
  // read-locked; remove_locks must undo only the lock on a and the .rfl on c.
  ASSERT_EQ(take_write_lock(a), 0);
  ASSERT_EQ(::mkdir((b + "/#hoblock").c_str(), 0777), 0);
  EXPECT_EQ(take_write_lock(b), 3);
  touch(b + "/" + foreign_read_lock());
  ASSERT_EQ(Reader_Lock(context, c), 0);
  // Another process's master directory appears after the reader let go of its own.
  ASSERT_EQ(::mkdir((c + "/#hoblock").c_str(), 0777), 0);

  remove_locks();
  EXPECT_TRUE(listing(a).empty());
  // The busy attempt on b recorded nothing, so both foreign entries in b survive.
  EXPECT_EQ(listing(b), (std::vector<std::string>{"#hoblock", foreign_read_lock()}));
  EXPECT_EQ(listing(c), std::vector<std::string>{"#hoblock"});
  // Released means released: a second call touches nothing.
  remove_locks();
  EXPECT_EQ(listing(c), std::vector<std::string>{"#hoblock"});
}

// A leftover file (or one of another host's process with the same number)
// is never taken over: another number is chosen and kept. The test file is
// made only when the master directory cannot be, so a leftover one of that
// name is then left alone and the number kept.
TEST_F(LocksTest, NameClashChoosesAnotherNumber) {
  struct Case {
    const char* leftover_suffix;
    bool writer;
    bool number_moves;
  } cases[] = {{".rfl", false, true},
               {".wfl", true, true},
               {".tfl", false, false},
               {".tfl", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.leftover_suffix) + (c.writer ? " writer" : " reader"));
    std::string r = repo(std::string("clash-") + std::to_string(&c - cases));
    // The leftover is named with the number current before the lock; a case may move the number
    // and so change the names for later cases.
    std::string leftover = own(c.leftover_suffix);
    touch(r + "/" + leftover);
    int before = lock_file_number();
    if (c.writer) {
      ASSERT_EQ(Writer_Lock(context, {r}), 0);
    } else {
      ASSERT_EQ(Reader_Lock(context, r), 0);
    }
    // The number must change exactly in the cases marked number_moves.
    EXPECT_EQ(lock_file_number() != before, c.number_moves);
    // own() is evaluated after the lock is taken, so it names the file with the number now in use.
    std::vector<std::string> expected{leftover, own(c.writer ? ".wfl" : ".rfl")};
    if (c.writer) expected.push_back("#hoblock");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listing(r), expected);
    remove_locks();
    // After release only the leftover stays: it was never taken over or removed.
    EXPECT_EQ(listing(r), std::vector<std::string>{leftover});
  }
}

// Runs in a death-test child: takes a read and a write lock, shows they are
// there, and is then ended by a termination signal.
void hold_locks_until_signal(const std::string& reading, const std::string& writing) {
  RunContext context;
  // The handlers run newest first; this exit must come after the lock removal,
  // whatever other tests of this process registered before.
  for (int s : kTerminationSignals) signal_unregister(s, remove_locks_on_signal);
  // Exit code 7 is distinct from 2 (a lock failed) and 3 (the signal did not end the process). The
  // lock calls register remove_locks_on_signal again, so it runs before this exit.
  register_for_termination([](int) { _exit(7); });
  if (Reader_Lock(context, reading) != 0 || Writer_Lock(context, {writing}) != 0) _exit(2);
  // The line is printed before the signal, so matching "holding yes" shows that the master
  // directory existed when the process was killed.
  std::fprintf(stderr, "holding %s\n", fs::exists(writing + "/#hoblock") ? "yes" : "no");
  ::raise(SIGTERM);
  _exit(3);
}

TEST_F(LocksTest, TerminationSignalRemovesLocks) {
  std::string reading = repo("reading"), writing = repo("writing");
  EXPECT_EXIT(hold_locks_until_signal(reading, writing), testing::ExitedWithCode(7),
              "holding yes");
  // EXPECT_EXIT ran the child in another process; the parent then checks that the child's handlers
  // removed both locks.
  EXPECT_TRUE(listing(reading).empty());
  EXPECT_TRUE(listing(writing).empty());
}

TEST_F(LocksTest, FatalErrorRemovesLocks) {
  std::string reading = repo("reading"), writing = repo("writing");
  EXPECT_EXIT(
      {
        if (Reader_Lock(context, reading) != 0 || Writer_Lock(context, {writing}) != 0) _exit(2);
        report_problem(1, 0, "giving up with %zu files", listing(writing).size());
      },
      testing::ExitedWithCode(1), "giving up with 2 files");
  EXPECT_TRUE(listing(reading).empty());
  EXPECT_TRUE(listing(writing).empty());
}

}  // namespace

namespace {

// Runs `hold` in a forked process that takes a lock, tells us through a pipe
// that it has it, keeps it for `duration` and releases it.
pid_t lock_holder(const std::function<int()>& take, std::chrono::milliseconds duration) {
  int ready[2];
  // -1 tells the caller that no holder was started.
  if (::pipe(ready) != 0) return -1;
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ready[0]);
    int taken = take();
    // One byte is sent: 'y' after a successful lock, 'n' otherwise. The parent blocks on it, so
    // the parent's own locking starts only while the child holds its lock.
    char answer = taken == 0 ? 'y' : 'n';
    if (::write(ready[1], &answer, 1) != 1) _exit(3);
    std::this_thread::sleep_for(duration);
    // The child leaves with _exit, which skips exit handlers, so it releases its locks explicitly
    // first.
    remove_locks();
    _exit(taken == 0 ? 0 : 2);
  }
  ::close(ready[1]);
  char answer = 0;
  // A failed lock, or a child that ended without writing (read returns 0), yields -1.
  if (::read(ready[0], &answer, 1) != 1 || answer != 'y') pid = -1;
  ::close(ready[0]);
  return pid;
}

int exit_status_of(pid_t pid) {
  int status = 0;
  // A waitpid failure, or a child ended by a signal, gives -1.
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

}  // namespace

TEST_F(LocksTest, ReaderInAnotherProcessHoldsOffAWriterUntilItLeaves) {
  std::string r = repo();
  // The child keeps its read lock for 200ms, so the writer in this process has to wait.
  pid_t reader = lock_holder([&] { return Reader_Lock(context, r); }, 200ms);
  ASSERT_GT(reader, 0);
  testing::internal::CaptureStderr();
  int result = Writer_Lock(context, {r});
  std::string err = testing::internal::GetCapturedStderr();
  // The child is waited for only after Writer_Lock returns; an exit status of 0 means it took and
  // released its lock.
  EXPECT_EQ(exit_status_of(reader), 0);
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  // The reader's file is gone; only this writer's lock is left.
  EXPECT_EQ(listing(r), (std::vector<std::string>{"#hoblock", own(".wfl")}));
}

TEST_F(LocksTest, TwoWritersInDifferentProcessesTakeTurns) {
  std::string r = repo();
  // Two writers in separate processes on the same directory: the second one succeeds only after
  // the first releases.
  pid_t writer = lock_holder([&] { return Writer_Lock(context, {r}); }, 200ms);
  ASSERT_GT(writer, 0);
  testing::internal::CaptureStderr();
  int result = Writer_Lock(context, {r});
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(exit_status_of(writer), 0);
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  EXPECT_EQ(listing(r), (std::vector<std::string>{"#hoblock", own(".wfl")}));
}

namespace {

// A process number that certainly runs no more: a child that has ended and
// been waited for.
pid_t dead_process() {
  pid_t child = ::fork();
  // The child exits at once and is reaped by waitpid, so its number no longer names a running
  // process.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  return child;
}

LockOwner owner_record(pid_t pid, const std::string& host) {
  LockOwner owner;
  owner.host = host;
  owner.pid = pid;
  // The record says the lock was created 90 seconds ago.
  owner.created = std::time(nullptr) - 90;
  return owner;
}

void write_text(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "w");
  ASSERT_NE(file, nullptr) << path;
  std::fputs(text.c_str(), file);
  std::fclose(file);
}

// A master directory and write-lock file as a killed writer leaves them.
void leave_writer_locks(const std::string& repository, const LockOwner& owner) {
  std::string master = repository + "/#hoblock";
  ASSERT_EQ(::mkdir(master.c_str(), 0777), 0);
  // The owner record lies inside the master directory under master_owner_file_name, and the .wfl
  // named after the owner's pid holds the same text.
  write_text(master + "/" + master_owner_file_name(owner), format_lock_owner(owner));
  write_text(repository + "/" + std::to_string(owner.pid) + ".wfl", format_lock_owner(owner));
}

}  // namespace

TEST(LockOwnerTest, RecordsRoundTripAndOddTextsAreNoRecords) {
  LockOwner owner = this_process_as_owner();
  EXPECT_EQ(owner.pid, ::getpid());
  // A record must survive formatting and parsing unchanged.
  EXPECT_EQ(parse_lock_owner(format_lock_owner(owner)), owner);
  EXPECT_FALSE(owner.identity.empty());
  // Rejected texts: three fields, no final newline, a non-numeric pid, extra fields, and a
  // negative pid.
  for (const char* text : {"", "\n", "host 12 3\n", "host 12 3 4", "host x 3 4\n",
                           "host 12 3 4 id 6\n", "host -1 3 4\n"})
    EXPECT_FALSE(parse_lock_owner(text)) << text;
  // An older version's record has no identity; one from now has.
  EXPECT_EQ(parse_lock_owner("h1 12 3 4\n"), (LockOwner{"h1", 12, 3, 4}));
  EXPECT_EQ(parse_lock_owner("h1 12 3 4 m/b/n\n"), (LockOwner{"h1", 12, 3, 4, "m/b/n"}));
  EXPECT_EQ(format_lock_owner(LockOwner{"h1", 12, 3, 4}), "h1 12 3 4\n");
  // With the two times 100 and 175, the age is 175 - 100 = 75 seconds; at one second the unit is
  // singular.
  EXPECT_EQ(describe_lock_owner(owner_record(42, "h1"), 100, 175),
            "process 42 on host h1, 75 seconds old");
  EXPECT_EQ(describe_lock_owner(std::nullopt, 100, 101), "owner unknown, 1 second old");
  EXPECT_EQ(describe_lock_owner(std::nullopt, 100, 101, true), "owner not yet known, 1 second old");
  LockOwner twin = owner_record(42, owner.host);
  twin.identity = "another/machine/here";
  // The same host name with another identity is described as another machine; with no lock time
  // given, no age is printed.
  EXPECT_EQ(describe_lock_owner(twin, std::nullopt, 0),
            "process 42 on another machine named " + owner.host);
}

// Judging an owner: a table of records against this machine ("here", with
// identity "me").
TEST(LockOwnerTest, OnlyAnOwnerOnThisVeryMachineCanBeJudgedGone) {
  const std::string here = "here";
  struct Case {
    const char* name;
    std::string host;
    std::string identity;
    bool alive;
    OwnerState expected;
  } cases[] = {
      {"dead, same host and identity", "here", "me", false, OwnerState::kGone},
      {"alive, same host and identity", "here", "me", true, OwnerState::kRunning},
      {"dead, same host name on another machine", "here", "twin", false, OwnerState::kUnknown},
      {"alive, same host name on another machine", "here", "twin", true, OwnerState::kUnknown},
      {"dead, older record without identity", "here", "", false, OwnerState::kGone},
      {"alive, older record without identity", "here", "", true, OwnerState::kRunning},
      {"dead, another host with our identity", "there", "me", false, OwnerState::kUnknown},
  };
  for (const Case& c : cases) {
    // Live cases use this process; dead cases use a reaped child's number. Host and identity are
    // then overwritten to build each row.
    LockOwner owner = c.alive ? this_process_as_owner() : owner_record(dead_process(), c.host);
    owner.host = c.host;
    owner.identity = c.identity;
    // Host and identity of "this machine" are passed in, so the table does not depend on the real
    // machine.
    EXPECT_EQ(owner_state(owner, here, "me"), c.expected) << c.name;
  }
}

TEST(LockOwnerTest, OnlyADeadProcessOnThisHostIsGone) {
  const std::string here = this_process_as_owner().host;
  EXPECT_EQ(owner_state(this_process_as_owner(), here), OwnerState::kRunning);
  EXPECT_EQ(owner_state(owner_record(dead_process(), here), here), OwnerState::kGone);
  EXPECT_EQ(owner_state(owner_record(dead_process(), "elsewhere"), here), OwnerState::kUnknown);
  // This process number with another start time: a later process reused it.
  LockOwner reused = this_process_as_owner();
  // A process_start of 0 gives no start time to compare, so the reuse case is only checked when
  // one is known.
  if (reused.process_start != 0) {
    reused.process_start += 1;
    EXPECT_EQ(owner_state(reused, here), OwnerState::kGone);
  }
}

TEST_F(LocksTest, EveryLockRecordsThisProcess) {
  std::string r = repo(), w = repo("w");
  ASSERT_EQ(Reader_Lock(context, r), 0);
  ASSERT_EQ(Writer_Lock(context, {w}), 0);
  // All three locks, the master directory included, carry a record that names this process and
  // host.
  for (const std::string& lock : {r + "/" + own(".rfl"), w + "/" + own(".wfl"), w + "/#hoblock"}) {
    auto owner = read_lock_owner(lock);
    ASSERT_TRUE(owner) << lock;
    EXPECT_EQ(owner->pid, ::getpid());
    EXPECT_EQ(owner->host, this_process_as_owner().host);
  }
  remove_locks();
  EXPECT_TRUE(listing(r).empty());
  EXPECT_TRUE(listing(w).empty());
}

TEST_F(LocksTest, LocksOfADeadProcessOnThisHostAreClearedWithAWarning) {
  std::string r = repo();
  LockOwner dead = owner_record(dead_process(), this_process_as_owner().host);
  // A read lock of another dead process, numbered pid + 1, is added to the writer's leftovers.
  leave_writer_locks(r, dead);
  write_text(r + "/" + std::to_string(dead.pid + 1) + ".rfl",
             format_lock_owner(owner_record(dead_process(), dead.host)));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Writer_Lock(context, {r}), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Stale locks are cleared without any wait, so no waiting line may appear.
  EXPECT_EQ(err.find("waiting for"), std::string::npos) << err;
  EXPECT_NE(err.find("hob update: removed stale lock " + r + "/#hoblock (process " +
                     std::to_string(dead.pid) + " on host " + dead.host + " no longer runs)"),
            std::string::npos)
      << err;
  EXPECT_NE(err.find("removed stale lock " + r + "/" + std::to_string(dead.pid) + ".wfl"),
            std::string::npos)
      << err;
  // Only this writer's entries remain: the dead process's master directory, .wfl and foreign .rfl
  // were all removed.
  EXPECT_EQ(listing(r), (std::vector<std::string>{"#hoblock", own(".wfl")}));
  remove_locks();
  EXPECT_TRUE(listing(r).empty());

  // A reader clears a dead writer's master directory the same way.
  leave_writer_locks(r, owner_record(dead_process(), dead.host));
  testing::internal::CaptureStderr();
  EXPECT_EQ(Reader_Lock(context, r), 0);
  err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.find("waiting for"), std::string::npos) << err;
  // The reader has given up the master directory it used and holds only its .rfl.
  EXPECT_EQ(listing(r), std::vector<std::string>{own(".rfl")});
}

TEST_F(LocksTest, AMasterDirectoryWhoseRecordHasNoTextIsJudgedByTheRecordsName) {
  // Its maker was killed after it made the record file, before writing it.
  std::string r = repo();
  std::string master = r + "/#hoblock";
  LockOwner dead = owner_record(dead_process(), this_process_as_owner().host);
  fs::create_directory(master);
  write_text(master + "/" + master_owner_file_name(dead), "");
  testing::internal::CaptureStderr();
  EXPECT_EQ(Reader_Lock(context, r), 0);
  std::string err = testing::internal::GetCapturedStderr();
  // Its maker may be about to write the record: the lock is looked at again
  // a while later before it is judged by the name alone.
  EXPECT_EQ(waiting_lines(err.substr(0, err.find("hob update: removed")), owner_text(), r), 1)
      << err;
  EXPECT_NE(err.find("removed stale lock " + master + " (process " + std::to_string(dead.pid) +
                     " on host " + dead.host + " no longer runs)"),
            std::string::npos)
      << err;
  remove_locks();
  EXPECT_TRUE(listing(r).empty());

  // Names that say nothing are no record.
  for (const char* name : {"owner-", "owner--host", "owner-12", "owner-12-", "owner-x1-host",
                           "other-12-host"})
    EXPECT_FALSE(owner_of_record_name(name)) << name;
  // The host may contain dashes; a record read from a name alone is marked named_only.
  EXPECT_EQ(owner_of_record_name("owner-4711-ws-2.example"),
            (LockOwner{.host = "ws-2.example", .pid = 4711, .named_only = true}));
}

TEST_F(LocksTest, ALockOfAnotherHostIsNamedAndWaitedFor) {
  std::string r = repo();
  // A record from another host is never judged gone, so the reader waits until the master
  // directory is removed.
  leave_writer_locks(r, owner_record(dead_process(), "elsewhere.example"));
  std::string master = r + "/#hoblock";
  std::thread other([master] {
    std::this_thread::sleep_for(150ms);
    std::error_code ignored;
    // remove_all is used because the master directory contains the record file.
    fs::remove_all(master, ignored);
  });
  testing::internal::CaptureStderr();
  int result = Reader_Lock(context, r);
  std::string err = testing::internal::GetCapturedStderr();
  other.join();
  EXPECT_EQ(result, 0);
  EXPECT_GE(waiting_lines(err, owner_text(), r), 1);
  EXPECT_NE(err.find("hob update: lock " + master + ": process "), std::string::npos) << err;
  EXPECT_NE(err.find(" on host elsewhere.example, "), std::string::npos) << err;
  // No stale removal happens for a lock of another host.
  EXPECT_EQ(err.find("removed stale lock"), std::string::npos) << err;
}

namespace {

TEST_F(LocksTest, AWaiterNamesARecordlessLockAsNotYetKnownAndALockGoneMeanwhileNotAtAll) {
  std::string r = repo("recordless");
  std::string lock = r + "/" + foreign_read_lock();
  touch(lock);
  ASSERT_EQ(read_locks_present(r), 1);
  testing::internal::CaptureStderr();
  announce_and_sleep(r);
  std::string err = testing::internal::GetCapturedStderr();
  // A lock file without owner text is named "owner not yet known".
  EXPECT_NE(err.find("hob update: lock " + lock + ": owner not yet known, "), std::string::npos)
      << err;

  // Released between the look and the message: nothing is named.
  std::string gone = repo("gone");
  touch(gone + "/" + foreign_read_lock());
  ASSERT_EQ(read_locks_present(gone), 1);
  // The lock is removed between the search and the announcement, so announce_and_sleep prints
  // nothing and does not sleep.
  fs::remove(gone + "/" + foreign_read_lock());
  testing::internal::CaptureStderr();
  announce_and_sleep(gone);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace
