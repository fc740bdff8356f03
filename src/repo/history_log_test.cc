#include "repo/history_log.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/report.h"
#include "base/run_context.h"

namespace fs = std::filesystem;

namespace {

class HistoryLogTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("hob_history_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "HOBROOT");
    std::ofstream{history_path()};
    context.root = dir_.string();
    context.start_directory = "/home/alice/work";
    const char* logname = std::getenv("LOGNAME");
    saved_logname_ = logname ? std::optional<std::string>(logname) : std::nullopt;
    ::setenv("LOGNAME", "alice", 1);
  }
  void TearDown() override {
    if (saved_logname_)
      ::setenv("LOGNAME", saved_logname_->c_str(), 1);
    else
      ::unsetenv("LOGNAME");
    fs::remove_all(dir_);
  }
  std::string history_path() const { return (dir_ / "HOBROOT" / "history").string(); }
  std::string repository(const std::string& relative) const {
    return (dir_ / relative).string();
  }
  std::string contents() const { return read_file(history_path()).value_or("<missing>"); }

  // The record written by one append, split into its time and the text after
  // it; the time must lie within the call.
  std::string append_one(char type, std::string_view update_dir, std::string_view revision,
                         std::string_view name, std::string_view repository) {
    std::size_t before_size = contents().size();
    std::time_t before = std::time(nullptr);
    history_append(context, type, update_dir, revision, name, repository);
    std::time_t after = std::time(nullptr);
    std::string line = contents().substr(before_size);
    if (line.size() < 10 || line[0] != type) return "<bad record: " + line + ">";
    std::time_t when = std::strtol(line.substr(1, 8).c_str(), nullptr, 16);
    EXPECT_TRUE(when >= before && when <= after) << line;
    for (char c : line.substr(1, 8)) EXPECT_TRUE(std::isxdigit(c) && !std::isupper(c)) << line;
    return line.substr(9);
  }

  fs::path dir_;
  std::optional<std::string> saved_logname_;
};

TEST_F(HistoryLogTest, RecordsAreWrittenExactly) {
  struct {
    char type;
    const char* update_dir;
    const char* revision;
    const char* name;
    const char* repository;  // relative to the scratch root; "" for none
    const char* expected;
  } cases[] = {
      // "/src" is the common end; the 4 characters "proj" were not matched.
      {'U', "src", "1.2", "main.c", "proj/src", "|alice|/home/alice/work*4|proj/src|1.2|main.c\n"},
      // The whole repository field matches the end of the working directory.
      {'O', "mod", "REL1", "mod", "mod", "|alice|/home/alice/work/*0|mod|REL1|mod\n"},
      {'M', "", "1.3", "f.c", "p/q", "|alice|/home/alice/work|p/q|1.3|f.c\n"},
      {'F', "old", "", "old", "", "|alice|/home/alice/work/old|||old\n"},
      // rtag: the update-directory argument is the repository field.
      {'T', "D", "TAG1", "mod", "ignored", "|alice|/home/alice/work|D|TAG1|mod\n"},
      {'T', "A", "TAG2", "mod", "", "|alice|/home/alice/work|A|TAG2|mod\n"},
      // A common end of 2 characters ("rk") is kept whole; 3 ("ork") is not.
      {'W', "", "", "gone.c", "xrk", "|alice|/home/alice/work|xrk||gone.c\n"},
      {'G', "", "1.4", "f.c", "ork", "|alice|/home/alice/w*0|ork|1.4|f.c\n"},
  };
  for (const auto& c : cases) {
    std::string repo = *c.repository ? repository(c.repository) : "";
    EXPECT_EQ(append_one(c.type, c.update_dir, c.revision, c.name, repo), c.expected)
        << c.type << " " << c.name;
  }
  // A repository directory outside the root is written as it stands.
  EXPECT_EQ(append_one('C', "", "1.1", "x.c", "/elsewhere/lib"),
            "|alice|/home/alice/work|/elsewhere/lib|1.1|x.c\n");
  // The root is cut off only up to a separator.
  std::string sibling = context.root + "x/lib";
  EXPECT_EQ(append_one('C', "", "1.1", "x.c", sibling),
            "|alice|/home/alice/work|" + sibling + "|1.1|x.c\n");
}

TEST_F(HistoryLogTest, RootStartDirectoryGetsNoDoubleSeparator) {
  context.start_directory = "/";
  EXPECT_EQ(append_one('U', "a", "1.1", "f", ""), "|alice|/a||1.1|f\n");
}

TEST_F(HistoryLogTest, SeparatorsAndLineEndsInsideFieldsBecomeBlanks) {
  ::setenv("LOGNAME", "al|ice", 1);
  EXPECT_EQ(append_one('U', "d|e", "1.1\r", "a|b\r\nc", repository("r|s")),
            "|al ice|/home/alice/work/d e|r s|1.1 |a b  c\n");
  // Still one line, and it reads back field by field.
  auto lines = read_lines(history_path());
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  auto record = parse_history_record((*lines)[0].text);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->user, "al ice");
  EXPECT_EQ(record->repository, "r s");
  EXPECT_EQ(record->revision, "1.1 ");
  EXPECT_EQ(record->name, "a b  c");
}

TEST_F(HistoryLogTest, MissingFileTurnsLoggingOffAndCreatesNothing) {
  fs::remove(history_path());
  history_append(context, 'U', "", "1.1", "f", "");
  EXPECT_FALSE(fs::exists(history_path()));
  EXPECT_FALSE(context.history_wanted());
  // Off for the rest of the run, even if the file appears.
  std::ofstream{history_path()};
  history_append(context, 'U', "", "1.1", "f", "");
  EXPECT_EQ(contents(), "");
}

TEST_F(HistoryLogTest, NoHistoryOptionWritesNothing) {
  context.no_history = true;  // -l, and -n through the driver
  history_append(context, 'U', "", "1.1", "f", "");
  EXPECT_EQ(contents(), "");
}

TEST_F(HistoryLogTest, NoexecTracesTheOpenAndWritesNothing) {
  context.noexec = true;
  context.trace = true;
  testing::internal::CaptureStderr();
  history_append(context, 'U', "", "1.1", "f", "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-> fopen(" + history_path() + ",a)\n");
  EXPECT_EQ(contents(), "");
}

TEST_F(HistoryLogTest, RecordsAreAppended) {
  std::ofstream(history_path()) << "O00000001|bob|/w|m|1.1|m\n";
  history_append(context, 'U', "", "1.1", "f", "");
  std::string text = contents();
  EXPECT_EQ(text.rfind("O00000001|bob|/w|m|1.1|m\nU", 0), 0u) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 2);
}

// A batch keeps its records and writes them in one append when the last
// batch in force finishes; nested batches wait for the outermost.
TEST_F(HistoryLogTest, BatchWritesItsRecordsTogetherAtTheEnd) {
  std::ofstream(history_path()) << "O00000001|bob|/w|m|1.1|m\n";
  {
    HistoryBatch outer;
    history_append(context, 'U', "", "1.1", "f", "");
    {
      HistoryBatch inner;
      history_append(context, 'C', "", "1.2", "g", "");
    }
    EXPECT_EQ(contents(), "O00000001|bob|/w|m|1.1|m\n");
    history_append(context, 'W', "", "", "h", "");
    outer.finish();
    std::string text = contents();
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
    EXPECT_NE(text.find("|1.1|f\nC"), std::string::npos) << text;
    EXPECT_NE(text.find("|1.2|g\nW"), std::string::npos) << text;
    EXPECT_FALSE(fs::exists(history_path() + ".lck"));
  }
  // Finished once: the end of the scope writes nothing more.
  std::string text = contents();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 4) << text;
  history_append(context, 'U', "", "1.3", "f", "");
  EXPECT_EQ(contents().size() > text.size(), true);
}

// What a batch keeps is written when the program ends before the batch does.
TEST_F(HistoryLogTest, BatchRecordsAreWrittenAtExit) {
  EXPECT_EXIT(
      {
        HistoryBatch batch;
        history_append(context, 'U', "", "1.1", "f", "");
        exit_program(3);
      },
      testing::ExitedWithCode(3), "");
  std::string text = contents();
  EXPECT_EQ(text.rfind("U", 0), 0u) << text;
  EXPECT_NE(text.find("|1.1|f\n"), std::string::npos) << text;
}

// A termination signal that strikes inside a batch writes what it kept.
TEST_F(HistoryLogTest, BatchRecordsAreWrittenOnASignal) {
  EXPECT_EXIT(
      {
        HistoryBatch batch;
        history_append(context, 'U', "", "1.1", "f", "");
        std::raise(SIGTERM);
        _exit(5);  // the batch never finishes
      },
      testing::ExitedWithCode(5), "");
  std::string text = contents();
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_NE(text.find("|1.1|f\n"), std::string::npos) << text;
}

TEST_F(HistoryLogTest, WriteFailureIsFatal) {
  // A file-size limit at the history's size makes the append fail. The
  // limit holds for the captured standard error too: the history is made
  // long enough for the message to fit.
  {
    std::ofstream history(history_path());
    for (int i = 0; i < 200; ++i) history << "O00000001|bob|/w|m|1.1|m\n";
  }
  auto append_over_limit = [this] {
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(fs::file_size(history_path()));
    ::setrlimit(RLIMIT_FSIZE, &limit);
    history_append(context, 'U', "", "1.1", "f", "");
  };
  EXPECT_EXIT(append_over_limit(), testing::ExitedWithCode(1),
              "cannot write to history file: .*history: File too large");
}

TEST_F(HistoryLogTest, NeverWritesThroughALinkOrIntoAFifo) {
  std::string target = (dir_ / "elsewhere").string();
  std::ofstream(target) << "mine\n";
  fs::remove(history_path());
  fs::create_symlink(target, history_path());
  history_append(context, 'U', "", "1.1", "f", "");
  EXPECT_EQ(read_file(target).value(), "mine\n");

  fs::remove(history_path());
  ASSERT_EQ(::mkfifo(history_path().c_str(), 0666), 0);
  history_append(context, 'U', "", "1.1", "f", "");  // would wait for a reader for ever
  EXPECT_EQ(fs::status(history_path()).type(), fs::file_type::fifo);
}

TEST_F(HistoryLogTest, ReaderRebuildsWhatWasWritten) {
  struct {
    char type;
    const char* update_dir;
    const char* revision;
    const char* name;
    const char* repository;
    const char* working_dir;
    bool has_module;
  } cases[] = {
      {'U', "src", "1.2", "main.c", "proj/src", "/home/alice/work/src", false},
      {'O', "mod", "REL1", "mod", "mod", "/home/alice/work/mod", true},
      {'F', "old", "", "old", "", "/home/alice/work/old", true},
      {'T', "D", "TAG1", "mod", "", "/home/alice/work", true},
      {'A', "", "1.1", "new.c", "p/q", "/home/alice/work", false},
  };
  for (const auto& c : cases)
    history_append(context, c.type, c.update_dir, c.revision, c.name,
                   *c.repository ? repository(c.repository) : "");
  auto lines = read_lines(history_path());
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const auto& c = cases[i];
    auto record = parse_history_record((*lines)[i].text);
    ASSERT_TRUE(record) << (*lines)[i].text;
    EXPECT_EQ(record->type, c.type);
    EXPECT_NEAR(double(record->time), double(std::time(nullptr)), 5.0);
    EXPECT_EQ(record->user, "alice");
    EXPECT_EQ(record->full_working_directory(), c.working_dir) << (*lines)[i].text;
    EXPECT_EQ(record->repository, c.type == 'T' ? c.update_dir : c.repository);
    EXPECT_EQ(record->revision, c.revision);
    EXPECT_EQ(record->name, c.name);
    EXPECT_EQ(record->module, c.has_module ? std::optional<std::string>(c.name) : std::nullopt);
  }
}

TEST(ShortenWorkingDirectory, Cases) {
  struct {
    const char* working_dir;
    const char* repository;
    const char* expected;
  } cases[] = {
      {"/WORK/PROJ/SRC", "PROJ/SRC", "/WORK/*0"},
      {"/SRC/LIB", "PROJ/LIB", "/SRC*4"},
      {"/a/b", "/a/b", "/*1"},  // the first character is never part of the common end
      {"abcd", "abcd", "a*1"},
      {"abc", "abc", "abc"},
      {"/x/ab", "zab", "/x/ab"},
      {"/x/ab", "", "/x/ab"},
      {"/w/lib", "abcdefghijklmnopqrstuvwxyz/lib", "/w*1a"},
      {"", "abc", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shorten_working_directory(c.working_dir, c.repository), c.expected)
        << c.working_dir << " / " << c.repository;
}

TEST(FormatHistoryRecord, EightLowerCaseHexDigits) {
  EXPECT_EQ(format_history_record('O', 0x1a2b, "u", "/w", "r", "1.1", "m"),
            "O00001a2b|u|/w|r|1.1|m\n");
  EXPECT_EQ(format_history_record('M', 1700000000, "u", "", "", "", ""), "M6553f100|u||||\n");
}

// Lines that are not a whole record (a type letter, eight hex digits, five
// "|") are no record at all: they used to be read as records with fields
// missing, which misread the pieces of two records spliced together.
TEST(ParseHistoryRecord, OnlyWholeRecordsAreRead) {
  EXPECT_FALSE(parse_history_record(""));
  EXPECT_FALSE(parse_history_record("  \t "));

  auto whole = parse_history_record("  O0000001F|u|/w|r|1.1|  mod");
  ASSERT_TRUE(whole);
  EXPECT_EQ(whole->type, 'O');
  EXPECT_EQ(whole->time, 31);
  EXPECT_EQ(whole->user, "u");
  EXPECT_EQ(whole->name, "mod");
  EXPECT_EQ(whole->module, "mod");

  auto user = parse_history_record("U0000000a| bob |/w|r||f");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->user, "bob ");  // only leading white space is skipped
  EXPECT_EQ(user->revision, "");

  for (const char* line : {
           "  O0000001F",                                    // no fields
           "U0000000a| bob ",                                // fields missing
           "M0000000a|bob|/w|r",                             //
           "O00000001|u|/w|r|1.1|  mod|junk",                // one field too many
           "M6759a3b1|alice|/w/*0|proj|1.M6759a3b2|bob|/v/*0|proj|1.3|b.c",  // spliced
           "2|a.c",                                          // the tail of a torn record
           "|u|/w|r|1.1|f",                                  // no type, no time
           "M6759a3b|u|/w|r|1.1|f",                          // seven digits
           "M6759a3bx|u|/w|r|1.1|f",                         // a non-hex digit
           "16759a3b1|u|/w|r|1.1|f",                         // no type letter
       })
    EXPECT_FALSE(parse_history_record(line)) << line;
}

TEST(ParseHistoryRecord, OffsetIsClampedToTheRepositoryField) {
  struct {
    const char* line;
    const char* working_dir;
    const char* rest;
  } cases[] = {
      {"U00000001|u|/w/*0|proj|1.1|f", "/w/", "proj"},
      {"U00000001|u|/w*2|proj|1.1|f", "/w", "oj"},
      {"U00000001|u|/w*4|proj|1.1|f", "/w", ""},
      {"U00000001|u|/w*ff|proj|1.1|f", "/w", ""},
      {"U00000001|u|/w*ffffffffffffffffffffffff|proj|1.1|f", "/w", ""},
      {"U00000001|u|/a*b/w*1|proj|1.1|f", "/a*b/w", "roj"},  // the last "*" counts
      {"U00000001|u|/w*3||1.1|f", "/w", ""},                  // an empty repository field
  };
  for (const auto& c : cases) {
    auto record = parse_history_record(c.line);
    ASSERT_TRUE(record) << c.line;
    EXPECT_EQ(record->working_dir, c.working_dir) << c.line;
    EXPECT_EQ(record->rest, c.rest) << c.line;
  }
}

}  // namespace
