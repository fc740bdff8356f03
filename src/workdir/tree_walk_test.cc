/*
 * Runs recurse_tree over a small real repository and working directory built in a scratch
 * directory, checking the order of the callbacks, the error counts they add up to, which names
 * each selection picks, the read lock, reserved names and how the top directory is named. The
 * fixture checks archives in with ci, registers a few files in Entries, then changes into W, so
 * each walk starts there. Most tests go through walk, which turns each callback it sets into one
 * line and appends the total, so one expected list checks both order and sums. Tests that need
 * files_visited, unreadable or lock counts build their own WalkCallbacks.
 */
#include "workdir/tree_walk.h"

#include "base/run_context.h"
#include "repo/test_archives.h"
#include "workdir/workdir_test_support.h"

namespace {

// Repository R with archives a.c, b.c, and sub/x.c, sub/y.c, plus a removed
// file gone.c in R's Attic; working directory W with a.c and sub/ (x.c)
// registered.
class TreeWalkTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    repo_ = scratch_ + "/R";
    make_archive("", "a.c");
    make_archive("", "b.c");
    make_archive("sub", "x.c");
    make_archive("sub", "y.c");
    // b.c's archive is moved into the Attic as gone.c and then checked in again, so R holds a live
    // b.c beside a removed gone.c.
    std::filesystem::create_directories(repo_ + "/Attic");
    std::filesystem::rename(repo_ + "/RCS/b.c", repo_ + "/Attic/gone.c");
    make_archive("", "b.c");
    // While this lock directory exists a read-locking walk would wait, so the lock tests remove it
    // first; the repository walk also shows it is never taken for a subdirectory.
    std::filesystem::create_directories(repo_ + "/#hoblock");
    // Only a.c is registered in W, so b.c turns up only when SELECT_REPOSITORY adds the archive
    // names.
    make_workdir("W", repo_, "/a.c/1.1/stamp//\n");
    make_workdir("W/sub", repo_ + "/sub", "/x.c/1.1/stamp//\n");
    // It has no HOB, so nothing marks it as a working directory.
    std::filesystem::create_directories("W/Merge.Bak");  // not a working directory
    ASSERT_EQ(::chdir("W"), 0);
  }

  void make_archive(const std::string& dir, const std::string& file) {
    std::string place = dir.empty() ? repo_ : repo_ + "/" + dir;
    std::filesystem::create_directories(place + "/RCS");
    write_text(scratch_ + "/src/" + file, file + "\n");
    // ci looks for archives in an RCS subdirectory of its current directory; the link, replaced on
    // each call by -sfn, points that subdirectory at this archive's repository directory.
    ASSERT_EQ(run_rcs(scratch_ + "/src", "ln -sfn " + place + "/RCS RCS && ci -q -t-x -m1 " + file), 0);
  }

  // A working directory is a HOB subdirectory holding Reposit.ory, naming its repository
  // directory, and Entries.
  static void make_workdir(const std::string& dir, const std::string& repository,
                           const std::string& entries) {
    std::filesystem::create_directories(dir + "/HOB");
    write_text(dir + "/HOB/Reposit.ory", repository + "\n");
    write_text(dir + "/HOB/Entries", entries);
  }

  // Runs a walk and records every callback as one line.
  std::vector<std::string> walk(const std::vector<std::string>& args, WalkOptions options,
                                DirectoryResult enter_result = VISIT_ALL) {
    std::vector<std::string> calls;
    WalkCallbacks cb;
    cb.file = [&](const std::string& file, const WalkPlace& place) {
      // " E" means the place carries Entries, not that the file is listed in them: b.c and y.c are
      // unregistered yet get it.
      calls.push_back("file " + place.path + ":" + file +
                      (place.entries ? " E" : "") +
                      (place.archives && place.archives->lookup(file) ? " A" : "") +
                      (place.repository.empty() ? " norepo" : ""));
      // Each file reports one error, so a directory's count equals the number of its files
      // visited.
      return 1;
    };
    cb.files_done = [&](int errors, const WalkPlace& place) {
      calls.push_back("done " + place.directory + " " + std::to_string(errors));
      return errors;
    };
    cb.enter = [&](const std::string& dir, const WalkPlace& place) {
      calls.push_back("enter " + dir + " " + place.directory + " " +
                      place.repository.substr(std::min(place.repository.size(), repo_.size())));
      return enter_result;
    };
    cb.leave = [&](const std::string& dir, int errors, const WalkPlace& place) {
      calls.push_back("leave " + dir + " " + place.directory + " " + std::to_string(errors));
      return errors;
    };
    int total = recurse_tree(cb, args, options);
    calls.push_back("total " + std::to_string(total));
    return calls;
  }

  std::string repo_;
};

using Calls = std::vector<std::string>;

}  // namespace

TEST_F(TreeWalkTest, WholeTreeInNameOrder) {
  WalkOptions options(context);
  options.selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  options.load_archives = true;
  // "leave . . 4" adds the top's own 2 to the 2 returned when leaving sub; gone.c is absent
  // because SELECT_ATTIC is not set.
  EXPECT_EQ(walk({}, options), (Calls{
                                   "enter . . ",
                                   "file :a.c E A",
                                   "file :b.c E A",
                                   "done . 2",
                                   "enter sub sub /sub",
                                   "file sub:x.c E A",
                                   "file sub:y.c E A",
                                   "done sub 2",
                                   "leave sub sub 2",
                                   "leave . . 4",
                                   "total 4",
                               }));
}

// A file whose archive is there but can't be read is never handed to the
// file callback as one without an archive: the walk names the archive (even
// under -Q), counts the file, and tells the unreadable callback.
TEST_F(TreeWalkTest, UnreadableArchiveIsReportedAndNotVisited) {
  // Whatever is in this file is not an RCS archive, so reading a.c's archive fails while b.c's
  // still reads.
  write_text(repo_ + "/RCS/a.c", "garbage\n");
  std::vector<std::string> unreadable;
  WalkCallbacks cb;
  std::vector<std::string> visited;
  cb.file = [&](const std::string& file, const WalkPlace&) {
    visited.push_back(file);
    return 0;
  };
  cb.unreadable = [&](const std::string& file) { unreadable.push_back(file); };
  WalkOptions options(context);
  options.selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  options.local = true;
  options.load_archives = true;
  // Really quiet (-Q), yet the message about the archive must still appear.
  context.set_really_quiet(true);
  ::testing::internal::CaptureStderr();
  int errors = recurse_tree(cb, {}, options);
  std::string said = ::testing::internal::GetCapturedStderr();
  context.set_really_quiet(false);
  // The only error is the unreadable a.c; b.c's callback returned 0.
  EXPECT_EQ(errors, 1);
  EXPECT_EQ(visited, (std::vector<std::string>{"b.c"}));
  EXPECT_EQ(unreadable, (std::vector<std::string>{"a.c"}));
  EXPECT_NE(said.find("`" + repo_ + "/RCS/a.c' does not appear to be a valid rcs file"),
            std::string::npos)
      << said;

  // A walk that only looks says nothing.
  options.quiet_archives = true;
  ::testing::internal::CaptureStderr();
  // quiet_archives silences the message but the file still counts as an error.
  EXPECT_EQ(recurse_tree(cb, {}, options), 1);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

TEST_F(TreeWalkTest, LocalArgumentsAndSkippedDirectories) {
  WalkOptions options(context);
  options.selection = SELECT_WORKDIR;
  options.local = true;
  // local leaves sub out, and SELECT_WORKDIR alone lists only the Entries name a.c.
  EXPECT_EQ(walk({}, options), (Calls{"enter . . ", "file :a.c E", "done . 1", "leave . . 1",
                                      "total 1"}));
  // A subdirectory named on the command line is visited, files only.
  EXPECT_EQ(walk({"sub"}, options),
            (Calls{"enter sub sub /sub", "file sub:x.c E", "done sub 1", "leave sub sub 1",
                   "total 1"}));
  // An argument with a directory part is walked from inside that directory.
  options.local = false;
  // No enter or leave lines: the file is reached by going into sub, not by walking into it from
  // the top.
  EXPECT_EQ(walk({"sub/x.c"}, options), (Calls{"file sub:x.c E", "done sub 1", "total 1"}));
  // VISIT_NOTHING: neither entered nor left.
  EXPECT_EQ(walk({}, options, VISIT_NOTHING), (Calls{"enter . . ", "total 0"}));
}

TEST_F(TreeWalkTest, AtticAndStaticMarker) {
  WalkOptions options(context);
  options.selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  options.local = true;
  // A sticky tag also looks at removed files.
  write_text("HOB/Tag", "Trel\n");
  // The sticky tag brings in the Attic's gone.c although SELECT_ATTIC is not set.
  EXPECT_EQ(walk({}, options), (Calls{"enter . . ", "file :a.c E", "file :b.c E",
                                      "file :gone.c E", "done . 3", "leave . . 3", "total 3"}));
  // The static marker: only the files of Entries.
  write_text("HOB/Entries.Sta", "");
  // With Entries.Sta present, SELECT_REPOSITORY adds nothing: b.c and gone.c drop out even with
  // the tag still there.
  EXPECT_EQ(walk({}, options), (Calls{"enter . . ", "file :a.c E", "done . 1", "leave . . 1",
                                      "total 1"}));
}

// Inside R there is no HOB, so no line carries " E", while the repository is still set, as no
// "norepo" shows.
TEST_F(TreeWalkTest, RepositoryWalkWithoutWorkingDirectory) {
  ASSERT_EQ(::chdir(repo_.c_str()), 0);
  WalkOptions options(context);
  options.selection = SELECT_REPOSITORY;
  // RCS, Attic and #hoblock are never walked as subdirectories.
  EXPECT_EQ(walk({}, options), (Calls{
                                   "enter . . ",
                                   "file :a.c",
                                   "file :b.c",
                                   "done . 2",
                                   "enter sub sub /sub",
                                   "file sub:x.c",
                                   "file sub:y.c",
                                   "done sub 2",
                                   "leave sub sub 2",
                                   "leave . . 4",
                                   "total 4",
                               }));
}

TEST_F(TreeWalkTest, ReadLockHeldWhileFilesAreVisitedButNotUnderNoexec) {
  auto read_locks = [&] {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(repo_))
      if (entry.path().extension() == ".rfl") ++count;
    return count;
  };
  WalkCallbacks cb;
  std::vector<int> seen;
  cb.file = [&](const std::string&, const WalkPlace&) {
    seen.push_back(read_locks());
    return 0;
  };
  // Left in place, the fixture's lock directory would make the read lock wait.
  std::filesystem::remove(repo_ + "/#hoblock");  // the fixture's would make us wait
  WalkOptions options(context);
  options.local = true;
  options.read_lock = true;
  recurse_tree(cb, {}, options);
  // Default selection with local lists only a.c; exactly one ".rfl" lock exists while it is
  // visited.
  EXPECT_EQ(seen, (std::vector<int>{1}));
  EXPECT_EQ(read_locks(), 0);  // released after the directory's files

  seen.clear();
  // Under noexec no read lock is taken at all.
  context.noexec = true;
  recurse_tree(cb, {}, options);
  EXPECT_EQ(seen, (std::vector<int>{0}));
}

// The directory's planned work runs once after its files, still under the
// read lock, and its count joins theirs before files_done sees it.
TEST_F(TreeWalkTest, FilesVisitedFollowsEachDirectorysFilesUnderItsLock) {
  std::filesystem::remove(repo_ + "/#hoblock");
  auto read_locks = [](const std::string& dir) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
      if (entry.path().extension() == ".rfl") ++count;
    return count;
  };
  Calls calls;
  WalkCallbacks cb;
  cb.file = [&](const std::string& file, const WalkPlace&) {
    calls.push_back("file " + file);
    return 1;
  };
  cb.files_visited = [&](const WalkPlace& place) {
    calls.push_back("visited '" + place.directory + "' " + place.repository.substr(repo_.size()) +
                    " locks " + std::to_string(read_locks(place.repository)));
    return 10;
  };
  cb.files_done = [&](int errors, const WalkPlace& place) {
    calls.push_back("done " + std::to_string(errors) + " locks " +
                    std::to_string(read_locks(place.repository)));
    return errors;
  };
  // Each of the two directories gives 1 for its one Entries file plus 10 from files_visited, 11 in
  // all, twice makes 22; the lock is held during files_visited and gone by files_done.
  EXPECT_EQ(recurse_tree(cb, {}, working_tree_walk(context, false)), 22);
  EXPECT_EQ(calls, (Calls{"file a.c", "visited '.'  locks 1", "done 11 locks 0", "file x.c",
                          "visited 'sub' /sub locks 1", "done 11 locks 0"}));
}

TEST_F(TreeWalkTest, ReservedNamesAreSkippedWithAMessageAndCounted) {
  // A repository directory and an archive by reserved names, a crafted Entries
  // line, and a working directory named like the merge backups.
  make_archive("HOB", "Update.prg");
  // Renamed below to the reserved name Merge.Bak, it becomes an archive name the walk must refuse.
  make_archive("", "Attic.c");  // only the whole name is reserved
  std::filesystem::rename(repo_ + "/RCS/Attic.c", repo_ + "/RCS/Merge.Bak");
  write_text("HOB/Entries", "/a.c/1.1/stamp//\n/HOB.new/1.1/stamp//\n");
  make_workdir("Merge.Bak", repo_ + "/sub", "");
  WalkOptions options(context);
  options.selection = SELECT_WORKDIR | SELECT_REPOSITORY;
  options.local = false;
  testing::internal::CaptureStderr();
  Calls calls = walk({}, options);
  std::string errors = testing::internal::GetCapturedStderr();
  // "done . 4" is a.c and b.c plus one each for the skipped HOB.new entry and Merge.Bak archive;
  // "leave . . 8" adds sub's 2 and one each for the skipped HOB and Merge.Bak directories.
  EXPECT_EQ(calls, (Calls{
                       "enter . . ",
                       "file :a.c E",
                       "file :b.c E",
                       "done . 4",
                       "enter sub sub /sub",
                       "file sub:x.c E",
                       "file sub:y.c E",
                       "done sub 2",
                       "leave sub sub 2",
                       "leave . . 8",
                       "total 8",
                   }));
  // The files are refused first, in name order, then the subdirectories, matching the walk's
  // depth-first order.
  EXPECT_EQ(errors,
            "hob update: skipping `HOB.new': the name is reserved for hob's own use\n"
            "hob update: skipping `Merge.Bak': the name is reserved for hob's own use\n"
            "hob update: skipping `HOB': the name is reserved for hob's own use\n"
            "hob update: skipping `Merge.Bak': the name is reserved for hob's own use\n");

  // Nor is one reached through an argument.
  testing::internal::CaptureStderr();
  // Each reserved argument is refused before any callback runs and still counts one error.
  EXPECT_EQ(walk({"HOB/Entries", "Merge.Bak"}, options), (Calls{"total 2"}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob update: skipping `HOB/Entries': the name is reserved for hob's own use\n"
            "hob update: skipping `Merge.Bak': the name is reserved for hob's own use\n");
}

// Every callback names the top directory ".", whether it is walked as a
// whole, entered as a module's place "." or reached through "./FILE"; a typed
// "./" stays in the path a file listing prints, messages name the file alone.
TEST_F(TreeWalkTest, EveryCallbackNamesTheTopDirectoryDot) {
  struct Case {
    std::vector<std::string> args;
    std::string preset;
    std::string listed;  // path_of("a.c")
  };
  // The third field is what path_of prints: a typed "./a.c", or a preset "." with a named file,
  // keeps the "./".
  const Case cases[] = {
      {{}, "", "a.c"},
      {{}, ".", "a.c"},
      {{"a.c"}, "", "a.c"},
      {{"./a.c"}, "", "./a.c"},
      {{"a.c"}, ".", "./a.c"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE((c.args.empty() ? std::string("(all)") : c.args[0]) + " from '" + c.preset + "'");
    std::vector<std::string> seen;
    WalkCallbacks cb;
    cb.enter = [&](const std::string&, const WalkPlace& place) {
      seen.push_back("enter " + place.directory);
      // VISIT_NO_SUBDIRS keeps the walk to the top directory, so sub adds no lines.
      return VISIT_NO_SUBDIRS;
    };
    cb.file = [&](const std::string& file, const WalkPlace& place) {
      if (file == "a.c")
        seen.push_back("file " + place.directory + " " + place.shown(file) + " " +
                       place.path_of(file) + (place.entries ? " E" : ""));
      return 0;
    };
    cb.files_visited = [&](const WalkPlace& place) {
      seen.push_back("visited " + place.directory);
      return 0;
    };
    cb.files_done = [&](int errors, const WalkPlace& place) {
      seen.push_back("done " + place.directory);
      return errors;
    };
    cb.leave = [&](const std::string&, int errors, const WalkPlace& place) {
      seen.push_back("leave " + place.directory);
      return errors;
    };
    WalkOptions options = working_tree_walk(context, false);
    // Without the read lock, the fixture's lock directory, kept here, cannot make the walk wait.
    options.read_lock = false;
    options.preset_update_dir = c.preset;
    recurse_tree(cb, c.args, options);
    Calls expected{"file . a.c " + c.listed + " E", "visited .", "done ."};
    // Only a walk without arguments enters and leaves the top; a named file is visited without
    // entering it.
    if (c.args.empty()) {
      expected.insert(expected.begin(), "enter .");
      expected.push_back("leave .");
    }
    EXPECT_EQ(seen, expected);
  }
}
