#include "workdir/classify.h"
#include "base/run_context.h"

#include <utime.h>

#include "repo/test_archives.h"
#include "workdir/no_diff.h"
#include "workdir/workdir_test_support.h"

namespace {

// A repository directory R/mod whose archive f has 1.1 "one" and 1.2 "two",
// and the working directory W for it.
class ClassifyTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    ::setenv("TZ", "UTC", 1);
    repository_ = scratch_ + "/R/mod";
    std::filesystem::create_directories(repository_ + "/RCS");
    write_text(scratch_ + "/src/f", "one\n");
    ASSERT_EQ(run_rcs(scratch_ + "/src", "ln -s " + repository_ + "/RCS RCS && "
                                         "ci -q -t-f -m1 -l f && echo two > f && ci -q -m2 f"),
              0);
    std::filesystem::create_directories(scratch_ + "/W/HOB");
    ASSERT_EQ(::chdir((scratch_ + "/W").c_str()), 0);
    write_text("HOB/Entries", "");
  }

  // Registers f with `revision`, stamped with the working file's time now
  // (or a stale stamp when the file is missing).
  void enter(const std::string& revision, const std::string& options = "") {
    EntriesList entries = read_entries(context, false).value();
    Register(context, entries, "f", revision,
             working_time_stamp("f").value_or("Thu Jan  1 00:00:00 1970 Thu Jan  1 00:00:00 1970"),
             options, std::nullopt, std::nullopt);
  }

  // Gives the file another modification time than any before.
  void touch_later(const std::string& file) {
    ++touches_;
    struct utimbuf times = {1000000000 + touches_, 1000000000 + touches_};
    ::utime(file.c_str(), &times);
  }
  int touches_ = 0;

  // f classified the way the commands do it: the table, the no-difference
  // check when it asks for one, then the warning shown and Entries refreshed.
  FileStatus classify(std::string* messages, VersionRequest request = {}) {
    EntriesList entries = read_entries(context, false).value();
    testing::internal::CaptureStderr();
    FileVersions v = make_file_versions(context, repository_, request, "f", &entries, nullptr);
    Classification result = classify_file("f", v, request, options_, Comparison::NOT_MADE);
    if (result.needs_comparison) {
      RevisionComparisons comparisons(context);
      size_t ticket = comparisons.add("f", v);
      result = classify_file("f", v, request, options_, comparisons.result(ticket));
    }
    settle_classification(context, "f", result, options_, v, entries);
    *messages = testing::internal::GetCapturedStderr();
    return result.status;
  }

  std::string repository_;
  ClassifyOptions options_{.reset = false, .warn_lost = true};  // as update asks
};

}  // namespace

TEST_F(ClassifyTest, FilesWithoutEntry) {
  std::string messages;
  // Neither entry nor archive.
  std::filesystem::remove_all(repository_ + "/RCS");
  EXPECT_EQ(classify(&messages), FileStatus::UNKNOWN);
  EXPECT_EQ(messages, "hob update: nothing known about f\n");
  write_text("f", "mine\n");
  EXPECT_EQ(classify(&messages), FileStatus::UNKNOWN);
  EXPECT_EQ(messages, "hob update: use `hob add' to create an entry for f\n");
  context.set_really_quiet(true);
  EXPECT_EQ(classify(&messages), FileStatus::UNKNOWN);
  EXPECT_EQ(messages, "");
}

TEST_F(ClassifyTest, ArchiveOnly) {
  std::string messages;
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_CHECKOUT);
  write_text("f", "mine\n");
  EXPECT_EQ(classify(&messages), FileStatus::UNRESOLVED_CONFLICT);
  EXPECT_EQ(messages, "hob update: move away f; it is in the way\n");
  // The same as the head: checked out again, and registered by the comparison.
  write_text("f", "two\n");
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_CHECKOUT);
  EXPECT_EQ(messages, "");
  EXPECT_EQ(read_entries(context, false).value().lookup("f")->data.entry_revision, "1.2");
}

TEST_F(ClassifyTest, AddedAndRemoved) {
  std::string messages;
  struct {
    const char* revision;
    bool file;
    bool archive;
    FileStatus status;
    const char* message;
  } cases[] = {
      {"0", false, true, FileStatus::ENTRY_INVALID, "hob update: warning: new-born f has disappeared\n"},
      {"0", true, true, FileStatus::UNRESOLVED_CONFLICT,
       "hob update: conflict: f created independently by second party\n"},
      {"-1.2", true, true, FileStatus::LOCALLY_REMOVED,
       "hob update: f should be removed and is still there\n"},
      {"-1.2", false, true, FileStatus::LOCALLY_REMOVED, ""},
      {"-1.1", false, true, FileStatus::UNRESOLVED_CONFLICT,
       "hob update: conflict: removed f was modified by second party\n"},
      {"-1.2", false, false, FileStatus::ENTRY_INVALID, ""},
      {"0", true, false, FileStatus::LOCALLY_ADDED, ""},
  };
  for (bool quiet : {false, true}) {
    context.set_really_quiet(quiet);
    for (const auto& c : cases) {
      if (!c.archive) std::filesystem::rename(repository_ + "/RCS", repository_ + "/RCS.away");
      std::filesystem::remove("f");
      if (c.file) write_text("f", "new\n");
      enter(c.revision);
      EXPECT_EQ(classify(&messages), c.status) << c.revision << " file " << c.file;
      EXPECT_EQ(messages, quiet ? "" : c.message) << c.revision << " file " << c.file;
      if (!c.archive) std::filesystem::rename(repository_ + "/RCS.away", repository_ + "/RCS");
    }
  }
}

TEST_F(ClassifyTest, CurrentEntry) {
  std::string messages;
  write_text("f", "two\n");
  enter("1.2");
  EXPECT_EQ(classify(&messages), FileStatus::UP_TO_DATE);

  // Touched but unchanged: up to date after one comparison, new stamp recorded.
  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::UP_TO_DATE);
  EXPECT_EQ(read_entries(context, false).value().lookup("f")->data.entry_time, working_time_stamp("f").value());

  write_text("f", "two and mine\n");
  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::LOCALLY_MODIFIED);

  // The recorded option differs from the one in force.
  write_text("f", "two\n");
  enter("1.2", "-kkv");
  VersionRequest kv;
  kv.options = "-kv";
  EXPECT_EQ(classify(&messages, kv), FileStatus::NEEDS_CHECKOUT);

  std::filesystem::remove("f");
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_CHECKOUT);
  EXPECT_EQ(messages, "hob update: warning: f was lost\n");
  options_.warn_lost = false;  // as status asks
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_CHECKOUT);
  EXPECT_EQ(messages, "");
}

TEST_F(ClassifyTest, OutOfDateEntry) {
  std::string messages;
  write_text("f", "one\n");
  enter("1.1");
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_CHECKOUT);
  write_text("f", "one and mine\n");
  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_MERGE);
}

TEST_F(ClassifyTest, EntryNoLongerInRepository) {
  std::string messages;
  write_text("f", "two\n");
  enter("1.2");
  VersionRequest missing_tag;
  missing_tag.tag = "nosuchtag";
  missing_tag.force = true;
  EXPECT_EQ(classify(&messages, missing_tag), FileStatus::ENTRY_INVALID);
  EXPECT_EQ(messages, "hob update: f is not in tag nosuchtag\n");
  // Changed but equal to its revision: nothing to keep.
  touch_later("f");
  EXPECT_EQ(classify(&messages, missing_tag), FileStatus::ENTRY_INVALID);
  EXPECT_EQ(messages, "hob update: warning: f is not (any longer) pertinent\n");
  write_text("f", "two and mine\n");
  touch_later("f");
  EXPECT_EQ(classify(&messages, missing_tag), FileStatus::UNRESOLVED_CONFLICT);
  EXPECT_EQ(messages, "hob update: conflict: f is modified but not in tag nosuchtag\n");
  std::filesystem::remove("f");
  EXPECT_EQ(classify(&messages, missing_tag), FileStatus::ENTRY_INVALID);
  EXPECT_EQ(messages, "hob update: warning: f is not (any longer) pertinent\n");
}

TEST_F(ClassifyTest, TouchedFileCostsExactlyOneCheckout) {
  // A co that counts its runs before doing the real work.
  std::string bin = scratch_ + "/bin";
  write_text(bin + "/co", "#!/bin/sh\necho run >> " + scratch_ + "/co.runs\nexec co \"$@\"\n");
  std::filesystem::permissions(bin + "/co", std::filesystem::perms::owner_all);
  std::string saved_bin = context.rcs_directory;
  context.rcs_directory = bin + "/";
  std::string messages;
  write_text("f", "two\n");
  enter("1.2");
  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::UP_TO_DATE);
  EXPECT_EQ(classify(&messages), FileStatus::UP_TO_DATE);  // the new stamp holds
  context.rcs_directory = saved_bin;
  EXPECT_EQ(read_text(scratch_ + "/co.runs"), "run\n");
}

TEST_F(ClassifyTest, StickyValuesFollowTheDirectory) {
  write_text("HOB/Tag", "Trel-1\n");
  EntriesList entries = read_entries(context, false).value();
  FileVersions v = make_file_versions(context, repository_, {}, "f", &entries, nullptr);
  EXPECT_EQ(v.sticky_tag.value_or("<none>"), "rel-1");
  // A file with an entry follows its own (empty) sticky tag.
  write_text("f", "two\n");
  enter("1.2");
  entries = read_entries(context, false).value();
  v = make_file_versions(context, repository_, {}, "f", &entries, nullptr);
  EXPECT_FALSE(v.sticky_tag);
  // "BASE" is the entry's own revision, whatever the archive holds.
  VersionRequest base;
  base.tag = "BASE";
  v = make_file_versions(context, repository_, base, "f", &entries, nullptr);
  EXPECT_EQ(v.archive_revision.value_or("<none>"), "1.2");
  // Without Entries no working time is taken.
  v = make_file_versions(context, repository_, {}, "f", nullptr, nullptr);
  EXPECT_FALSE(v.working_time);
  EXPECT_EQ(v.archive_revision.value_or("<none>"), "1.2");
}

// A file a merge left with conflicts stays in conflict, whatever the
// repository does meanwhile, until its time stamp changes; then it is judged
// by its contents as any other.
TEST_F(ClassifyTest, MergeConflictLastsUntilTheFileIsTouched) {
  std::string messages;
  write_text("f", "<<<<<<< f\nmine\n=======\ntwo\n>>>>>>> 1.2\n");
  for (const char* revision : {"1.2", "1.1"}) {
    EntriesList entries = read_entries(context, false).value();
    Register(context, entries, "f", revision, conflict_time_stamp(working_time_stamp("f").value()), "",
             std::nullopt, std::nullopt);
    EXPECT_EQ(classify(&messages), FileStatus::UNRESOLVED_CONFLICT) << revision;
    EXPECT_EQ(messages, "");
  }

  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::NEEDS_MERGE);

  // Resolved to the repository text: up to date, and the mark is gone.
  EntriesList entries = read_entries(context, false).value();
  Register(context, entries, "f", "1.2", conflict_time_stamp(working_time_stamp("f").value()), "",
           std::nullopt, std::nullopt);
  write_text("f", "two\n");
  touch_later("f");
  EXPECT_EQ(classify(&messages), FileStatus::UP_TO_DATE);
  EXPECT_EQ(read_entries(context, false).value().lookup("f")->data.entry_time, working_time_stamp("f").value());
}

namespace {

// The table alone: versions made up in memory, no file, no archive, no
// program (the RCS programs point nowhere).
struct Row {
  const char* name;
  std::optional<std::string> entry;    // the Entries revision
  std::optional<std::string> archive;  // the archive's revision for the request
  enum { MISSING, UNCHANGED, CHANGED } file;
  Comparison comparison;
  FileStatus status;
  const char* warning;
  bool needs_comparison = false;
  EntryRefresh refresh = EntryRefresh::NONE;
};

const char* const kStamp = "Thu Jan  1 00:00:00 1970 Thu Jan  1 00:00:00 1970";
const char* const kLater = "Thu Jan  1 00:00:01 1970 Thu Jan  1 00:00:01 1970";

FileVersions versions_of(const Row& row) {
  FileVersions v;
  v.working_revision = row.entry;
  v.archive_revision = row.archive;
  if (row.entry) {
    v.recorded_time = kStamp;
    v.entry = EntryRecord{*row.entry, kStamp, "", std::nullopt, std::nullopt};
  }
  if (row.file == Row::UNCHANGED) v.working_time = kStamp;
  if (row.file == Row::CHANGED) v.working_time = kLater;
  return v;
}

}  // namespace

TEST(ClassificationTable, EveryRowWithoutRunningAnything) {
  RunContext context;
  using enum FileStatus;
  const auto N = Comparison::NOT_MADE, S = Comparison::SAME, D = Comparison::DIFFERENT,
             F = Comparison::FAILED;
  const auto M = Row::MISSING, U = Row::UNCHANGED, C = Row::CHANGED;
  const auto TS = EntryRefresh::TIME_STAMP, ST = EntryRefresh::STICKY;
  const Row rows[] = {
      {"unknown, no file", {}, {}, M, N, UNKNOWN, "nothing known about f"},
      {"unknown file", {}, {}, C, N, UNKNOWN, "use `hob add' to create an entry for f"},
      {"archive only", {}, "1.2", M, N, NEEDS_CHECKOUT, ""},
      {"in the way: ask", {}, "1.2", C, N, UNKNOWN, "", true},
      {"in the way", {}, "1.2", C, D, UNRESOLVED_CONFLICT, "move away f; it is in the way"},
      {"in the way, unreadable", {}, "1.2", C, F, UNRESOLVED_CONFLICT,
       "move away f; it is in the way"},
      {"in the way, same", {}, "1.2", C, S, NEEDS_CHECKOUT, "", false, TS},
      {"new-born gone", "0", {}, M, N, ENTRY_INVALID, "warning: new-born f has disappeared"},
      {"added", "0", {}, C, N, LOCALLY_ADDED, ""},
      {"added twice", "0", "1.1", C, N, UNRESOLVED_CONFLICT,
       "conflict: f created independently by second party"},
      {"removed, still there", "-1.2", "1.2", U, N, LOCALLY_REMOVED,
       "f should be removed and is still there"},
      {"removed, no archive", "-1.2", {}, M, N, ENTRY_INVALID, ""},
      {"removed", "-1.2", "1.2", M, N, LOCALLY_REMOVED, ""},
      {"removed, changed since", "-1.1", "1.2", M, N, UNRESOLVED_CONFLICT,
       "conflict: removed f was modified by second party"},
      {"gone from repository, no file", "1.2", {}, M, N, ENTRY_INVALID,
       "warning: f is not (any longer) pertinent"},
      {"gone from repository", "1.2", {}, U, N, ENTRY_INVALID,
       "f is no longer in the repository"},
      {"gone from repository, changed: ask", "1.2", {}, C, N, UNKNOWN, "", true},
      {"gone from repository, modified", "1.2", {}, C, D, UNRESOLVED_CONFLICT,
       "conflict: f is modified but no longer in the repository"},
      {"gone from repository, touched", "1.2", {}, C, S, ENTRY_INVALID,
       "warning: f is not (any longer) pertinent", false, TS},
      {"current, lost", "1.2", "1.2", M, N, NEEDS_CHECKOUT, "warning: f was lost"},
      {"current", "1.2", "1.2", U, N, UP_TO_DATE, "", false, ST},
      {"current, changed: ask", "1.2", "1.2", C, N, UNKNOWN, "", true},
      {"current, modified", "1.2", "1.2", C, D, LOCALLY_MODIFIED, "", false, ST},
      {"current, unreadable revision", "1.2", "1.2", C, F, LOCALLY_MODIFIED, "", false, ST},
      {"current, touched", "1.2", "1.2", C, S, UP_TO_DATE, "", false, TS},
      {"old, lost", "1.1", "1.2", M, N, NEEDS_CHECKOUT, "warning: f was lost"},
      {"old", "1.1", "1.2", U, N, NEEDS_CHECKOUT, ""},
      {"old, changed: ask", "1.1", "1.2", C, N, UNKNOWN, "", true},
      {"old, modified", "1.1", "1.2", C, D, NEEDS_MERGE, ""},
      {"old, touched", "1.1", "1.2", C, S, NEEDS_CHECKOUT, "", false, TS},
  };
  std::string saved_bin = context.rcs_directory;
  context.rcs_directory = "/nonexistent/";
  const ClassifyOptions update{.reset = false, .warn_lost = true};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FileVersions v = versions_of(row);
    Classification c = classify_file("f", v, {}, update, row.comparison);
    EXPECT_EQ(c.needs_comparison, row.needs_comparison);
    if (row.needs_comparison) continue;
    EXPECT_EQ(c.status, row.status);
    EXPECT_EQ(c.warning, row.warning);
    EXPECT_EQ(c.refresh, row.refresh);
    // Only a comparison that was made touches the file's mode.
    EXPECT_EQ(c.make_writable, row.comparison == S || row.comparison == D);
  }
  context.rcs_directory = saved_bin;
}

TEST(ClassificationTable, SettingsAndSpecialCases) {
  // Status does not warn about a lost file.
  Row lost{"lost", "1.2", "1.2", Row::MISSING, Comparison::NOT_MADE, FileStatus::NEEDS_CHECKOUT,
           ""};
  EXPECT_EQ(classify_file("f", versions_of(lost), {}, {}, Comparison::NOT_MADE).warning, "");

  // A forced tag the file does not have is no news.
  Row unknown{"unknown", {}, {}, Row::CHANGED, Comparison::NOT_MADE, FileStatus::UNKNOWN, ""};
  FileVersions v = versions_of(unknown);
  v.sticky_tag = "rel";
  VersionRequest forced;
  forced.force = true;
  Classification c = classify_file("f", v, forced, {}, Comparison::NOT_MADE);
  EXPECT_EQ(c.status, FileStatus::UNKNOWN);
  EXPECT_EQ(c.warning, "");
  EXPECT_NE(classify_file("f", v, {}, {}, Comparison::NOT_MADE).warning, "");

  // Another keyword option in force than the entry's: the text is checked out again.
  Row current{"current", "1.2", "1.2", Row::UNCHANGED, Comparison::NOT_MADE,
              FileStatus::UP_TO_DATE, ""};
  v = versions_of(current);
  v.keyword_options = "-kv";
  EXPECT_EQ(classify_file("f", v, {}, {}, Comparison::NOT_MADE).status, FileStatus::NEEDS_CHECKOUT);
  v.working_time = kLater;
  EXPECT_EQ(classify_file("f", v, {}, {}, Comparison::SAME).status, FileStatus::NEEDS_CHECKOUT);
  EXPECT_EQ(classify_file("f", v, {}, {}, Comparison::DIFFERENT).status,
            FileStatus::LOCALLY_MODIFIED);

  // As a merge with conflicts left it: in conflict, whatever the archive says,
  // and no comparison is asked for.
  v = versions_of(current);
  v.recorded_time = conflict_time_stamp(kStamp);
  v.archive_revision = "1.3";
  c = classify_file("f", v, {}, {}, Comparison::NOT_MADE);
  EXPECT_FALSE(c.needs_comparison);
  EXPECT_EQ(c.status, FileStatus::UNRESOLVED_CONFLICT);
  EXPECT_EQ(c.warning, "");
}

namespace {

// A file whose entry names revision 1.2 and which nothing yields for the
// request: what it is told depends on what is in force, and names the file
// by its path from where the command started.
TEST(ClassifyTableTest, AFileWithoutARevisionIsNamedAndToldWhy) {
  struct Case {
    bool archive;
    std::optional<std::string> tag, date;
    bool modified;
    std::string expected;
  } cases[] = {
      {false, std::nullopt, std::nullopt, false, "src/f is no longer in the repository"},
      {true, std::nullopt, std::nullopt, false, "src/f is no longer in the repository"},
      {true, "REL", std::nullopt, false, "src/f is not in tag REL"},
      {true, std::nullopt, "2001.01.01.00.00.00", false,
       "src/f is not in the repository as of 2001.01.01.00.00.00"},
      {true, "REL", std::nullopt, true, "conflict: src/f is modified but not in tag REL"},
      {false, "REL", std::nullopt, true,
       "conflict: src/f is modified but no longer in the repository"},
  };
  for (const Case& c : cases) {
    FileVersions v;
    v.working_revision = "1.2";
    v.working_time = c.modified ? "later" : "then";
    v.recorded_time = "then";
    if (c.archive) v.archive = std::make_shared<RcsArchive>();
    v.sticky_tag = c.tag;
    v.sticky_date = c.date;
    WalkPlace place("src", "");
    ClassifyOptions options;
    options.place = &place;
    Classification result = classify_file("f", v, {}, options,
                                          c.modified ? Comparison::DIFFERENT : Comparison::NOT_MADE);
    EXPECT_EQ(result.status,
              c.modified ? FileStatus::UNRESOLVED_CONFLICT : FileStatus::ENTRY_INVALID);
    EXPECT_EQ(result.warning, c.expected);
  }
}

}  // namespace
