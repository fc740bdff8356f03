/*
 * These tests cover the HOB/Entries file and the HOB/Tag file that sits beside it. They check how
 * lines are parsed into an EntriesList and which warnings reach stderr. They check how Register
 * and Scratch_Entry either append in place or rewrite through HOB/Entries.Bak, and how HeldEntries
 * gathers changes into one write. Other tests cover old-format conversion, sticky tags and the
 * wait for fresh time stamps. Each test first writes HOB/Entries, then reads it with read_quietly,
 * then calls the writers on that list. It checks the results by comparing file text, inode numbers
 * and the HOB listing.
 */
#include "workdir/entries_file.h"

#include <sys/stat.h>
#include <utime.h>

#include <chrono>
#include <functional>
#include <ctime>

#include <gtest/gtest.h>

#include "base/report.h"
#include "base/run_context.h"
#include "workdir/workdir_test_support.h"

namespace {

// Two ctime-style dates joined by one space, used as an entry's time field; it holds no slash, so
// it passes through the slash-separated line format unchanged.
const char* const TS = "Sat Apr  4 10:02:33 1992 Sat Apr  4 10:02:33 1992";

// A readable, comparable form of one entry.
struct Expected {
  // One field per part of an entry line; tag and date are optional because a line may carry
  // neither.
  std::string name, revision, time, options;
  std::optional<std::string> tag, date;
};

// Copies each node in the list's own order, so comparisons also check the order the reader or
// writers produced.
std::vector<Expected> entries_of(const EntriesList& list) {
  std::vector<Expected> result;
  for (const auto& node : list)
    result.push_back({*node.key, node.data.entry_revision, node.data.entry_time,
                      node.data.keyword_options, node.data.sticky_tag, node.data.sticky_date});
  return result;
}

// The size ASSERT stops the test before the loop could index past the shorter vector; SCOPED_TRACE
// names the entry a failed field belongs to.
void expect_entries(const EntriesList& list, const std::vector<Expected>& expected) {
  auto actual = entries_of(list);
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(expected[i].name);
    EXPECT_EQ(actual[i].name, expected[i].name);
    EXPECT_EQ(actual[i].revision, expected[i].revision);
    EXPECT_EQ(actual[i].time, expected[i].time);
    EXPECT_EQ(actual[i].options, expected[i].options);
    EXPECT_EQ(actual[i].tag, expected[i].tag);
    EXPECT_EQ(actual[i].date, expected[i].date);
  }
}

// Every test runs in a fresh scratch directory. Only HOB is made here, so each test decides
// whether HOB/Entries and HOB/Tag exist.
class EntriesFileTest : public ScratchDirectoryTest {
 protected:
  void SetUp() override {
    ScratchDirectoryTest::SetUp();
    // HOB/Entries is left out on purpose, so MissingEntriesWarnsAndGivesEmptyList sees a missing
    // file.
    std::filesystem::create_directory("HOB");
  }

  // Reads the list, returning what was said on stderr.
  std::string read_quietly(EntriesList& list, bool ignore_sticky = false) {
    // Stderr is captured before the read so warnings can be compared. value() requires the read to
    // succeed; failed reads are tested directly in UnreadableFilesAreProblems.
    testing::internal::CaptureStderr();
    list = read_entries(context, ignore_sticky).value();
    return testing::internal::GetCapturedStderr();
  }
};

// Traces the parser line by line. A "D" sticky field gives a date, and a "T" field gives a tag. An
// "X" field gives neither, and the entry is kept. Lines missing a separator, not starting with a
// slash, or empty are dropped without any warning. CR LF ends a line like LF. A tag keeps every
// slash after the fifth separator. The cut-short final i.c line is dropped.
TEST_F(EntriesFileTest, ReadsFieldsAndSkipsMalformedLines) {
  write_text("HOB/Entries",
             "/a.c/1.1/time a//Dmydate\n"
             "/b.c/1.2/time b//\n"
             "/c.c/1.3/time c/-kv/Trel-1\n"
             "/d.c/1.4/time d/-kb/Xother\n"
             "/short/1.1/time\n"            // a separator missing
             "no slash, not first\n"
             "\n"
             "/e.c/1.5/time e//Trel\r\n"     // CR LF counts as LF
             "/f.c/1.6/time f/-ko/Tt/with/slashes\n"
             "/g.c/1.7/time g//Tcut\n"
             "/h.c/1.8/time h//\n"
             "/i.c/1.9/time");               // cut short, its newline missing too
  EntriesList list;
  EXPECT_EQ(read_quietly(list), "");
  expect_entries(list, {
                           {"a.c", "1.1", "time a", "", std::nullopt, "mydate"},
                           {"b.c", "1.2", "time b", "", std::nullopt, std::nullopt},
                           {"c.c", "1.3", "time c", "-kv", "rel-1", std::nullopt},
                           {"d.c", "1.4", "time d", "-kb", std::nullopt, std::nullopt},
                           {"e.c", "1.5", "time e", "", "rel", std::nullopt},
                           {"f.c", "1.6", "time f", "-ko", "t/with/slashes", std::nullopt},
                           {"g.c", "1.7", "time g", "", "cut", std::nullopt},
                           {"h.c", "1.8", "time h", "", std::nullopt, std::nullopt},
                       });
  // With no HOB/Tag and ignore_sticky false, no directory information is set.
  EXPECT_FALSE(list.dir_info);
  // A backup is made only when an old-format file is converted; see OldEntriesTest.
  EXPECT_FALSE(std::filesystem::exists("HOB/Entries.Bak")) << "a new-format file is not converted";
}

// Unlike i.c above, a final line that has all its separators counts as complete even without a
// newline.
TEST_F(EntriesFileTest, ALastLineWithEveryFieldButNoNewlineIsRead) {
  write_text("HOB/Entries", "/a.c/1.1/time a//\n/b.c/1.2/time b//");
  EntriesList list;
  EXPECT_EQ(read_quietly(list), "");
  expect_entries(list, {{"a.c", "1.1", "time a", "", std::nullopt, std::nullopt},
                        {"b.c", "1.2", "time b", "", std::nullopt, std::nullopt}});
}

// Lines of 6000 and 9000 characters check that line length has no limit. The short line after them
// checks that reading picks up correctly at the next line.
TEST_F(EntriesFileTest, ReadsLinesOfAnyLength) {
  std::string name(6000, 'n');
  std::string time(9000, 't');
  write_text("HOB/Entries", "/" + name + "/1.1/" + time + "//Trel\n/x.c/1.2/t//\n");
  EntriesList list;
  EXPECT_EQ(read_quietly(list), "");
  expect_entries(list, {{name, "1.1", time, "", "rel", std::nullopt},
                        {"x.c", "1.2", "t", "", std::nullopt, std::nullopt}});
}

// The second a.c line is dropped with one warning naming the file, and the first a.c line keeps
// its place.
TEST_F(EntriesFileTest, DuplicateNameWarnedAndFirstKept) {
  write_text("HOB/Entries", "/a.c/1.1/first//\n/a.c/1.2/second//\n/b.c/1.1/t//\n");
  EntriesList list;
  EXPECT_EQ(read_quietly(list),
            "hob update: Duplicate filename in entries file (a.c) -- ignored\n");
  expect_entries(list, {{"a.c", "1.1", "first", "", std::nullopt, std::nullopt},
                        {"b.c", "1.1", "t", "", std::nullopt, std::nullopt}});
}

// A missing file is not an error: one warning is printed and an empty list comes back.
TEST_F(EntriesFileTest, MissingEntriesWarnsAndGivesEmptyList) {
  EntriesList list;
  EXPECT_EQ(read_quietly(list),
            "hob update: cannot open HOB/Entries for reading: No such file or directory\n");
  EXPECT_TRUE(list.empty());
}

// A file that is there but can't be read is no missing file: an empty list
// written back would drop every entry. The problem comes back unsaid.
TEST_F(EntriesFileTest, UnreadableFilesAreProblems) {
  // Putting a directory where a file should be makes its open or read fail. The result then
  // carries the message and errno EISDIR, with nothing printed.
  struct {
    const char* directory;  // made where a file should be
    const char* message;
  } cases[] = {
      {"HOB/Entries", "cannot open HOB/Entries for reading"},
      {"HOB/Tag", "cannot read HOB/Tag"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.directory);
    std::filesystem::create_directory(c.directory);
    testing::internal::CaptureStderr();
    auto list = read_entries(context, false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_FALSE(list);
    EXPECT_EQ(list.error().message, c.message);
    EXPECT_EQ(list.error().error, EISDIR);
    // Removed so that the next case starts without it.
    std::filesystem::remove(c.directory);
  }
}

// Directory information appears only when ignore_sticky is set or HOB/Tag holds a valid T or D
// line. A tag file that starts with "X" counts as no tag, so it gives no information.
TEST_F(EntriesFileTest, DirectoryInfoOnlyWhenSomethingIsSet) {
  struct {
    const char* tag_file;  // nullptr: no HOB/Tag
    bool ignore_sticky;
    bool has_info;
    std::optional<std::string> tag, date;
  } cases[] = {
      {nullptr, false, false, std::nullopt, std::nullopt},
      {nullptr, true, true, std::nullopt, std::nullopt},
      {"Trel-2\n", false, true, "rel-2", std::nullopt},
      {"D92.04.04.10.02.33\n", true, true, std::nullopt, "92.04.04.10.02.33"},
      {"Xjunk\n", false, false, std::nullopt, std::nullopt},
  };
  // An empty Entries file means only HOB/Tag and ignore_sticky decide the outcome.
  write_text("HOB/Entries", "");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tag_file ? c.tag_file : "no tag file");
    // Removing a file that is not there is harmless, so each case starts with no Tag file.
    std::filesystem::remove("HOB/Tag");
    if (c.tag_file) write_text("HOB/Tag", c.tag_file);
    EntriesList list;
    read_quietly(list, c.ignore_sticky);
    ASSERT_EQ(list.dir_info.has_value(), c.has_info);
    if (!c.has_info) continue;
    EXPECT_EQ(list.dir_info->ignore_sticky, c.ignore_sticky);
    EXPECT_EQ(list.dir_info->sticky_tag, c.tag);
    EXPECT_EQ(list.dir_info->sticky_date, c.date);
  }
}

// A name not yet in the list costs one appended line. The arguments are name, revision, time,
// options, tag and date, and they give "/b.c/1.3/TS/-kv/" with an empty sticky field.
TEST_F(EntriesFileTest, RegisterNewNameAppendsOneLine) {
  const std::string before = "/a.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  struct stat old_st;
  ASSERT_EQ(::stat("HOB/Entries", &old_st), 0);
  EntriesList list;
  read_quietly(list);
  Register(context, list, "b.c", "1.3", TS, "-kv", std::nullopt, std::nullopt);
  EXPECT_EQ(read_text("HOB/Entries"), before + "/b.c/1.3/" + TS + "/-kv/\n");
  struct stat new_st;
  ASSERT_EQ(::stat("HOB/Entries", &new_st), 0);
  // The same inode shows the file was extended, not replaced by a renamed copy.
  EXPECT_EQ(new_st.st_ino, old_st.st_ino) << "appended in place, not rewritten";
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
  ASSERT_NE(list.lookup("b.c"), nullptr);
  EXPECT_EQ(list.lookup("b.c")->data.entry_revision, "1.3");
}

// Re-registering a known name drops its old line and puts the new one last. That is why b.c ends
// up after c.c, and the count stays at 3. The date becomes a "D" field.
TEST_F(EntriesFileTest, RegisterKnownNameRewritesThroughBackup) {
  write_text("HOB/Entries", "/a.c/1.1/t//\n/b.c/1.1/t//Told\n/c.c/1.1/t//\n");
  EntriesList list;
  read_quietly(list);
  Register(context, list, "b.c", "1.2", "new time", "", std::nullopt, "92.01.01.00.00.00");
  EXPECT_EQ(read_text("HOB/Entries"),
            "/a.c/1.1/t//\n/c.c/1.1/t//\n/b.c/1.2/new time//D92.01.01.00.00.00\n");
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"}) << "no backup left behind";
  EXPECT_EQ(list.size(), 3u);
}

// Covers revisions such as "0", "-1.4" and branch numbers, along with options, tag-only, date-only
// and tag-plus-date. It then reads the file again to check everything comes back the same.
TEST_F(EntriesFileTest, RoundTripOfEveryField) {
  write_text("HOB/Entries", "");
  EntriesList list;
  read_quietly(list);
  Register(context, list, "plain.c", "1.1", TS, "", std::nullopt, std::nullopt);
  Register(context, list, "added.c", "0", "dummy timestamp", "-kb", std::nullopt, std::nullopt);
  Register(context, list, "gone.c", "-1.4", TS, "-kv", "rel-1", std::nullopt);
  Register(context, list, "dated.c", "1.2.1.1", "Result of merge", "", std::nullopt,
           "99.12.31.23.59.59");
  Register(context, list, "both.c", "1.5", TS, "-ko", "tag", "92.01.01.00.00.00");
  // A second Register of plain.c forces a rewrite, moving plain.c from first to last.
  Register(context, list, "plain.c", "1.2", TS, "", std::nullopt, std::nullopt);  // rewrite too
  // both.c was given a tag and a date, but its line holds only "Ttag"; the date is not written.
  EXPECT_EQ(read_text("HOB/Entries"),
            "/added.c/0/dummy timestamp/-kb/\n"
            "/gone.c/-1.4/" + std::string(TS) + "/-kv/Trel-1\n"
            "/dated.c/1.2.1.1/Result of merge//D99.12.31.23.59.59\n"
            "/both.c/1.5/" + std::string(TS) + "/-ko/Ttag\n"
            "/plain.c/1.2/" + std::string(TS) + "//\n");
  EntriesList again;
  EXPECT_EQ(read_quietly(again), "");
  expect_entries(again, {
                            {"added.c", "0", "dummy timestamp", "-kb", std::nullopt, std::nullopt},
                            {"gone.c", "-1.4", TS, "-kv", "rel-1", std::nullopt},
                            {"dated.c", "1.2.1.1", "Result of merge", "", std::nullopt,
                             "99.12.31.23.59.59"},
                            {"both.c", "1.5", TS, "-ko", "tag", std::nullopt},  // T wins over D
                            {"plain.c", "1.2", TS, "", std::nullopt, std::nullopt},
                        });
  // Even after a rewrite, no Entries.Bak is left behind.
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
}

// Scratching an unknown name leaves the file alone, and the inode check shows no write happened.
// Scratching the last entry still leaves HOB/Entries, now empty.
TEST_F(EntriesFileTest, ScratchEntryRewritesAndUnknownNameChangesNothing) {
  const std::string before = "/a.c/1.1/t//\n/b.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);
  struct stat old_st;
  ASSERT_EQ(::stat("HOB/Entries", &old_st), 0);
  Scratch_Entry(context, list, "nothere.c");
  EXPECT_EQ(read_text("HOB/Entries"), before);
  struct stat same_st;
  ASSERT_EQ(::stat("HOB/Entries", &same_st), 0);
  EXPECT_EQ(same_st.st_ino, old_st.st_ino);

  Scratch_Entry(context, list, "a.c");
  EXPECT_EQ(read_text("HOB/Entries"), "/b.c/1.1/t//\n");
  Scratch_Entry(context, list, "b.c");
  EXPECT_EQ(read_text("HOB/Entries"), "") << "an empty list still leaves the file";
  EXPECT_TRUE(list.empty());
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
}

// The list holds only a.c because the partial b.c line was dropped. Registering c.c therefore
// rewrites the file from the list, and the broken text disappears.
TEST_F(EntriesFileTest, AppendAfterCutShortLineRewritesFromTheList) {
  // An interrupted write left half a line; appending to it would glue the new
  // entry onto the broken one.
  write_text("HOB/Entries", "/a.c/1.1/t//\n/b.c/1.1/ti");
  EntriesList list;
  read_quietly(list);
  Register(context, list, "c.c", "1.1", "t", "", std::nullopt, std::nullopt);
  EXPECT_EQ(read_text("HOB/Entries"), "/a.c/1.1/t//\n/c.c/1.1/t//\n");
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
}

// With noexec, Register and Scratch_Entry change only the in-memory list. store_sticky_tag reports
// success but writes no HOB/Tag; the listing proves no file was made.
TEST_F(EntriesFileTest, NoexecChangesOnlyTheList) {
  const std::string before = "/a.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);
  context.noexec = true;
  Register(context, list, "a.c", "1.2", "t", "", std::nullopt, std::nullopt);
  Register(context, list, "b.c", "1.1", "t", "", std::nullopt, std::nullopt);
  Scratch_Entry(context, list, "a.c");
  EXPECT_TRUE(store_sticky_tag(context, "", "rel", std::nullopt));
  EXPECT_EQ(read_text("HOB/Entries"), before);
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
  expect_entries(list, {{"b.c", "1.1", "t", "", std::nullopt, std::nullopt}});
}

// The Register trace prints name, revision, time, options, then the tag and date joined by one
// space. So ", ,  d" means empty options, empty tag and date "d". A rename line appears only for
// rewrites, so appending y.c shows none.
TEST_F(EntriesFileTest, TraceLines) {
  write_text("HOB/Entries", "/x.c/1.1/t//\n");
  EntriesList list;
  read_quietly(list);
  context.trace = true;
  testing::internal::CaptureStderr();
  Register(context, list, "x.c", "1.2", "ts", "", std::nullopt, "d");
  Register(context, list, "y.c", "1.1", "ts", "-kv", "rel", std::nullopt);
  Scratch_Entry(context, list, "x.c");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> Register(x.c, 1.2, ts, ,  d)\n"
            "-> rename(HOB/Entries.Bak,HOB/Entries)\n"
            "-> Register(y.c, 1.1, ts, -kv, rel )\n"
            "-> Scratch_Entry(x.c)\n"
            "-> rename(HOB/Entries.Bak,HOB/Entries)\n");
}

// A commit registers a directory's files together: the file is written once.
TEST_F(EntriesFileTest, HeldWritesGoToTheFileOnceAtTheEnd) {
  const std::string before = "/a.c/1.1/t//\n/b.c/1.1/t//\n/gone.c/-1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);
  context.trace = true;
  testing::internal::CaptureStderr();
  {
    HeldEntries held(context, list);
    Register(context, list, "a.c", "1.2", "t2", "", std::nullopt, std::nullopt);
    Register(context, list, "new.c", "1.1", "t3", "", std::nullopt, std::nullopt);
    Scratch_Entry(context, list, "gone.c");
    // Still inside the hold, so the file keeps its original text.
    EXPECT_EQ(read_text("HOB/Entries"), before);
  }
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> Register(a.c, 1.2, t2, ,  )\n"
            "-> Register(new.c, 1.1, t3, ,  )\n"
            "-> Scratch_Entry(gone.c)\n"
            "-> rename(HOB/Entries.Bak,HOB/Entries)\n");
  // b.c keeps its place, a.c moves last as with any re-registration, new.c follows it, and gone.c
  // is gone.
  EXPECT_EQ(read_text("HOB/Entries"), "/b.c/1.1/t//\n/a.c/1.2/t2//\n/new.c/1.1/t3//\n");
  EXPECT_FALSE(list.held);

  // Nothing changed while held: nothing is written; afterwards writes go
  // straight to the file again.
  testing::internal::CaptureStderr();
  // write() on a hold with no changes writes nothing and prints no rename line. The Register that
  // follows rewrites the file at once.
  HeldEntries(context, list).write();
  Register(context, list, "b.c", "1.2", "t4", "", std::nullopt, std::nullopt);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> Register(b.c, 1.2, t4, ,  )\n-> rename(HOB/Entries.Bak,HOB/Entries)\n");
  EXPECT_EQ(read_text("HOB/Entries"), "/a.c/1.2/t2//\n/new.c/1.1/t3//\n/b.c/1.2/t4//\n");
}

// The list's registrations made one after the other, each written at once:
// what holding them back and writing once must give.
std::string written_one_by_one(const std::string& before,
                               const std::function<void(EntriesList&)>& work) {
  // This context is local, but the lambda passed in works through the caller's context.
  RunContext context;
  // A separate copy of the directory gives a reference result without touching the test's own HOB.
  std::filesystem::create_directories("one-by-one/HOB");
  std::ofstream("one-by-one/HOB/Entries", std::ios::binary) << before;
  // Changing directory makes the relative HOB/Entries paths point at the copy; the chdir("..")
  // below restores the test directory before returning.
  EXPECT_EQ(::chdir("one-by-one"), 0);
  testing::internal::CaptureStderr();
  EntriesList list = read_entries(context, false).value();
  // Warnings from reading the copy are thrown away.
  testing::internal::GetCapturedStderr();
  work(list);
  // Gives "<missing>" if the work deleted the file.
  std::string text = read_file("HOB/Entries").value_or("<missing>");
  EXPECT_EQ(::chdir(".."), 0);
  return text;
}

// held.at(n) sets the position that the next registrations are ordered by, instead of the order
// they happen in. b.c is at 1; a.c and new.c are at 0; c.c's scratch is at 2. The file therefore
// reads a.c, new.c, b.c, the same as doing the work one by one in position order.
TEST_F(EntriesFileTest, HeldRegistrationsAreWrittenOnceAsOneByOne) {
  const std::string before = "/a.c/1.1/t//\n/b.c/1.1/t//\n/c.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);

  // Planned first for every file (positions 0..2), then carried out file by
  // file: b.c's refresh comes before a.c's checkout in time, yet the lines
  // end up as if a.c's work had been done before b.c's.
  {
    HeldEntries held(context, list);
    held.at(1);
    Register(context, list, "b.c", "1.1", "touched", "", std::nullopt, std::nullopt);
    held.at(0);
    Register(context, list, "a.c", "1.2", "t2", "", std::nullopt, std::nullopt);
    Register(context, list, "new.c", "1.1", "t", "", std::nullopt, std::nullopt);
    held.at(2);
    Scratch_Entry(context, list, "c.c");
    EXPECT_EQ(read_text("HOB/Entries"), before) << "nothing written while held";
  }

  std::string expected = written_one_by_one(before, [&](EntriesList& one) {
    Register(context, one, "a.c", "1.2", "t2", "", std::nullopt, std::nullopt);
    Register(context, one, "new.c", "1.1", "t", "", std::nullopt, std::nullopt);
    Register(context, one, "b.c", "1.1", "touched", "", std::nullopt, std::nullopt);
    Scratch_Entry(context, one, "c.c");
  });
  EXPECT_EQ(expected, "/a.c/1.2/t2//\n/new.c/1.1/t//\n/b.c/1.1/touched//\n");
  EXPECT_EQ(read_text("HOB/Entries"), expected);
  std::vector<std::string> names;
  for (const auto& node : list) names.push_back(*node.key);
  // The list itself is reordered the same way, not just the file.
  EXPECT_EQ(names, (std::vector<std::string>{"a.c", "new.c", "b.c"}));

  // Writes after the end of holding are immediate again.
  Register(context, list, "d.c", "1.1", "t", "", std::nullopt, std::nullopt);
  // With the hold over, d.c is appended straight away.
  EXPECT_EQ(read_text("HOB/Entries"), expected + "/d.c/1.1/t//\n");
}

// A hold with no changes leaves the file as it was. A hold that only adds new names appends them
// in position order, so y.c at 1 comes before z.c at 3. The file keeps its inode, and the skipped
// "not an entry" line stays untouched.
TEST_F(EntriesFileTest, HeldNewNamesAloneAreAppendedAndAnEmptyHoldWritesNothing) {
  // A line the reader skips stays as appending one by one would leave it.
  const std::string before = "/a.c/1.1/t//\nnot an entry\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);
  struct stat old_st;
  ASSERT_EQ(::stat("HOB/Entries", &old_st), 0);

  { HeldEntries held(context, list); }
  EXPECT_EQ(read_text("HOB/Entries"), before);

  {
    HeldEntries held(context, list);
    held.at(3);
    Register(context, list, "z.c", "1.1", "t", "", std::nullopt, std::nullopt);
    held.at(1);
    Register(context, list, "y.c", "1.1", "t", "-kb", std::nullopt, std::nullopt);
  }
  EXPECT_EQ(read_text("HOB/Entries"), before + "/y.c/1.1/t/-kb/\n/z.c/1.1/t//\n");
  struct stat new_st;
  ASSERT_EQ(::stat("HOB/Entries", &new_st), 0);
  EXPECT_EQ(new_st.st_ino, old_st.st_ino) << "appended in place, not rewritten";
  EXPECT_EQ(listing("HOB"), std::vector<std::string>{"Entries"});
}

// Under noexec, ending a hold still writes nothing, but the list keeps the held changes.
TEST_F(EntriesFileTest, HeldRegistrationsUnderNoexecStayInTheList) {
  const std::string before = "/a.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  EntriesList list;
  read_quietly(list);
  context.noexec = true;
  {
    HeldEntries held(context, list);
    Register(context, list, "a.c", "1.2", "t", "", std::nullopt, std::nullopt);
    Register(context, list, "b.c", "1.1", "t", "", std::nullopt, std::nullopt);
  }
  EXPECT_EQ(read_text("HOB/Entries"), before);
  expect_entries(list, {{"a.c", "1.2", "t", "", std::nullopt, std::nullopt},
                        {"b.c", "1.1", "t", "", std::nullopt, std::nullopt}});
}

// report_problem with a first argument of 1 exits the child process with code 1. The held
// registration is still written before exit, and the parent sees it because the file system is
// shared.
TEST_F(EntriesFileTest, AFatalErrorWhileHeldWritesWhatIsHeld) {
  write_text("HOB/Entries", "/a.c/1.1/t//\n");
  EntriesList list;
  read_quietly(list);
  EXPECT_EXIT(
      {
        HeldEntries held(context, list);
        Register(context, list, "a.c", "1.2", "t", "", std::nullopt, std::nullopt);
        report_problem(1, 0, "stop");
      },
      testing::ExitedWithCode(1), "stop");
  EXPECT_EQ(read_text("HOB/Entries"), "/a.c/1.2/t//\n");
}

// A directory at HOB/Entries.Bak makes the backup impossible to open. Scratch_Entry exits with
// code 1 and exactly this message, and HOB/Entries keeps its old text.
TEST_F(EntriesFileTest, FailedRewriteLeavesEntriesAlone) {
  const std::string before = "/a.c/1.1/t//\n/b.c/1.1/t//\n";
  write_text("HOB/Entries", before);
  std::filesystem::create_directory("HOB/Entries.Bak");  // the backup cannot be written
  EntriesList list;
  read_quietly(list);
  EXPECT_EXIT(Scratch_Entry(context, list, "a.c"), testing::ExitedWithCode(1),
              exactly("hob [update aborted]: cannot open HOB/Entries.Bak (mode w+): "
                      "Is a directory\n"));
  EXPECT_EQ(read_text("HOB/Entries"), before);
}

// Each case stores into the current directory (empty name) and into "sub". When both a tag and a
// date are given, only the T line is written. When neither is given, the Tag file is removed, so
// read_text gives "<missing>". Loading gives the date only when there is no tag.
TEST_F(EntriesFileTest, StickyTagStoreLoadRemove) {
  struct {
    std::optional<std::string> tag, date;
    const char* file;  // nullptr: removed
  } cases[] = {
      {"rel-1", std::nullopt, "Trel-1\n"},
      {std::nullopt, "92.04.04.10.02.33", "D92.04.04.10.02.33\n"},
      {"rel-2", "92.04.04.10.02.33", "Trel-2\n"},
      {std::nullopt, std::nullopt, nullptr},
  };
  std::filesystem::create_directories("sub/HOB");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file ? c.file : "removed");
    EXPECT_TRUE(store_sticky_tag(context, "", c.tag, c.date));
    EXPECT_TRUE(store_sticky_tag(context, "sub", c.tag, c.date));
    EXPECT_EQ(read_text("HOB/Tag"), c.file ? c.file : "<missing>");
    EXPECT_EQ(read_text("sub/HOB/Tag"), c.file ? c.file : "<missing>");
    StickyTag loaded = load_sticky_tag().value();
    EXPECT_EQ(loaded.tag, c.tag);
    EXPECT_EQ(loaded.date, c.tag ? std::nullopt : c.date);
    EXPECT_EQ(load_sticky_tag("sub").value().tag, c.tag);
  }
  // Only the first line counts: its CR is stripped, and the "T" line after it is ignored.
  write_text("HOB/Tag", "Dwindows\r\nTignored\n");
  StickyTag loaded = load_sticky_tag().value();
  EXPECT_EQ(loaded.tag, std::nullopt);
  EXPECT_EQ(loaded.date, "windows");
}

// The old format is "revision|time name|", with the name after the last space. Lines without a
// bar, or with no space between time and name, are dropped. New-format lines are kept as they are.
// HOB/Files and HOB/Mod also exist here, as they would beside an old-format file.
class OldEntriesTest : public EntriesFileTest {
 protected:
  const std::string old_entries =
      "1.2|Sat Apr  4 10:02:33 1992 main.c|\n"
      "1.1|Fri Apr  3 09:00:00 1992 util.c|\n"
      "no bar at all\n"
      "1.3|nospace|\n"
      "/new.c/1.4/t//Trel\n"
      "1.5|Sun Apr  5 11:00:00 1992 last.c|";  // no newline: still converted
  // Expected text after conversion: old lines in new form, the new.c line unchanged, and the
  // dropped lines gone.
  const std::string converted =
      "/main.c/1.2/Sat Apr  4 10:02:33 1992//\n"
      "/util.c/1.1/Fri Apr  3 09:00:00 1992//\n"
      "/new.c/1.4/t//Trel\n"
      "/last.c/1.5/Sun Apr  5 11:00:00 1992//\n";
  void SetUp() override {
    EntriesFileTest::SetUp();
    write_text("HOB/Entries", old_entries);
    write_text("HOB/Files", "old\n");
    write_text("HOB/Mod", "old\n");
  }
};

// Reading converts the file on disk, keeps the old text as Entries.Bak, and removes Files and Mod.
TEST_F(OldEntriesTest, ReadingConvertsTheFileAndKeepsTheOldAsBackup) {
  EntriesList list;
  EXPECT_EQ(read_quietly(list), "");
  expect_entries(list, {
                           {"main.c", "1.2", "Sat Apr  4 10:02:33 1992", "", std::nullopt,
                            std::nullopt},
                           {"util.c", "1.1", "Fri Apr  3 09:00:00 1992", "", std::nullopt,
                            std::nullopt},
                           {"new.c", "1.4", "t", "", "rel", std::nullopt},
                           {"last.c", "1.5", "Sun Apr  5 11:00:00 1992", "", std::nullopt,
                            std::nullopt},
                       });
  EXPECT_EQ(read_text("HOB/Entries"), converted);
  EXPECT_EQ(read_text("HOB/Entries.Bak"), old_entries);
  EXPECT_EQ(listing("HOB"), (std::vector<std::string>{"Entries", "Entries.Bak"}));
}

// upgrade_old_entries takes a directory name and does the same conversion there. A second call
// finds the new format, returns true, and makes no new backup.
TEST_F(OldEntriesTest, UpgradeOfAnotherDirectory) {
  std::filesystem::create_directory("sub");
  std::filesystem::rename("HOB", "sub/HOB");
  EXPECT_TRUE(upgrade_old_entries(context, "sub"));
  EXPECT_EQ(read_text("sub/HOB/Entries"), converted);
  EXPECT_EQ(read_text("sub/HOB/Entries.Bak"), old_entries);
  EXPECT_EQ(listing("sub/HOB"), (std::vector<std::string>{"Entries", "Entries.Bak"}));
  // Converting once more finds the new format and leaves everything alone.
  std::filesystem::remove("sub/HOB/Entries.Bak");
  EXPECT_TRUE(upgrade_old_entries(context, "sub"));
  EXPECT_EQ(listing("sub/HOB"), std::vector<std::string>{"Entries"});
}

// Under noexec, all four entries are converted in the list, but no file in HOB changes.
TEST_F(OldEntriesTest, NoexecConvertsOnlyInMemory) {
  context.noexec = true;
  EntriesList list;
  EXPECT_EQ(read_quietly(list), "");
  EXPECT_EQ(list.size(), 4u);
  ASSERT_NE(list.lookup("main.c"), nullptr);
  EXPECT_EQ(list.lookup("main.c")->data.entry_time, "Sat Apr  4 10:02:33 1992");
  EXPECT_EQ(read_text("HOB/Entries"), old_entries);
  EXPECT_EQ(listing("HOB"), (std::vector<std::string>{"Entries", "Files", "Mod"}));
}

// An old mtime means no wait. A file changed in the current second makes
// wait_for_registered_timestamps wait until the real-time clock's second is past that mtime. After
// that, an edit gets an mtime different from the recorded one.
TEST_F(EntriesFileTest, WaitsOutTheSecondOfAFreshlyRegisteredFile) {
  write_text("HOB/Entries", "");
  write_text("old.c", "x\n");
  // utime sets both access and modification time to 1000000 seconds after the epoch.
  struct utimbuf long_ago = {1000000, 1000000};
  ASSERT_EQ(::utime("old.c", &long_ago), 0);
  EntriesList list;
  read_quietly(list);
  Register(context, list, "old.c", "1.1", "t", "", std::nullopt, std::nullopt);
  auto start = std::chrono::steady_clock::now();
  wait_for_registered_timestamps();
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(100))
      << "an old file needs no wait";

  write_text("fresh.c", "x\n");
  Register(context, list, "fresh.c", "1.1", "t", "", std::nullopt, std::nullopt);
  wait_for_registered_timestamps();
  struct stat st;
  ASSERT_EQ(::stat("fresh.c", &st), 0);
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  EXPECT_GT(now.tv_sec, st.st_mtime);
  // An edit now gets a time stamp that differs from the registered one.
  write_text("fresh.c", "edited\n");
  struct stat edited;
  ASSERT_EQ(::stat("fresh.c", &edited), 0);
  EXPECT_NE(edited.st_mtime, st.st_mtime);
}

}  // namespace

// conflict_time_stamp adds "Result of merge+" before the stamp, and the result survives writing
// and reading back. stamp_of_conflict gives back the stamp only for that form. It gives nullopt
// for a plain time stamp, a bare "Result of merge", or an "Initial" marker.
TEST_F(EntriesFileTest, ConflictStampSurvivesTheFileAndIsNoTimeStamp) {
  write_text("HOB/Entries", "");
  EntriesList list;
  read_quietly(list);
  const std::string marked = conflict_time_stamp(TS);
  EXPECT_EQ(marked, "Result of merge+" + std::string(TS));
  Register(context, list, "f.c", "1.2", marked, "", std::nullopt, std::nullopt);
  EXPECT_EQ(read_text("HOB/Entries"), "/f.c/1.2/Result of merge+" + std::string(TS) + "//\n");

  EntriesList again;
  read_quietly(again);
  ASSERT_NE(again.lookup("f.c"), nullptr);
  EXPECT_EQ(stamp_of_conflict(again.lookup("f.c")->data.entry_time), std::string(TS));
  EXPECT_EQ(stamp_of_conflict(TS), std::nullopt);
  EXPECT_EQ(stamp_of_conflict("Result of merge"), std::nullopt);
  EXPECT_EQ(stamp_of_conflict("Initial f.c"), std::nullopt);
}
