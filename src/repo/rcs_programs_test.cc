/*
 * Tests for the RCS program interface, run against the real RCS programs. Each test gets a fresh
 * directory from mkdtemp, with TMPDIR pointed at its tmp subdirectory, TZ, LOGNAME and an RCSINIT
 * the children must not see all set, and each of them put back afterwards. Helpers make
 * one-revision archives with ci, read them back, and cut them short so RCS programs stop part-way.
 * The first tests cover program paths, wrapper detection, what children inherit and archive paths.
 * RcsBatchTest then drives RcsBatch and RcsBatches, capturing stderr and comparing trace lines,
 * statuses and output with what runs of their own give.
 */
#include "repo/rcs_programs.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include <gtest/gtest.h>

#include "base/run_command.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/test_archives.h"

namespace fs = std::filesystem;

namespace {

// Returns nullopt for an unset variable rather than an empty string, so restore_env can tell an
// empty value from an absent one.
std::optional<std::string> saved_env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::optional<std::string>(value) : std::nullopt;
}

// Undoes a setenv made during the test: a variable that was absent before is unset again rather
// than left empty.
void restore_env(const char* name, const std::optional<std::string>& value) {
  if (value)
    ::setenv(name, value->c_str(), 1);
  else
    ::unsetenv(name);
}

class RcsProgramsTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  // mkdtemp fills in the XXXXXX of `pattern` in place, so `pattern` then names the directory it
  // made. The environment is saved before any setenv, so TearDown restores the values from before
  // the test.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hob_rcs_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    old_cwd_ = fs::current_path();
    // saved_ gets one entry per kVariables name, in the same order; TearDown pairs them by index.
    for (const char* name : kVariables) saved_.push_back(saved_env(name));
    // TMPDIR inside the test's directory is where the private Attic link directories appear (the
    // Attic test checks that their parent is dir_/tmp), and remove_all in TearDown takes anything
    // left there.
    fs::create_directory(dir_ / "tmp");
    ::setenv("TMPDIR", (dir_ / "tmp").c_str(), 1);
    ::setenv("TZ", "UTC", 1);
    ::setenv("LOGNAME", "tester", 1);
    // An inherited RCSINIT asking for ",v" archives must not reach the children.
    ::setenv("RCSINIT", "-x,v", 1);
    // Empty means the RCS programs are found by a PATH search; tests that set a directory rely on
    // TearDown clearing it again.
    context.rcs_directory.clear();
    context.set_program_name("hob");
    context.set_command_name("test");
  }
  // The links go first and the working directory is restored before remove_all, because the Attic
  // test changes into dir_ and the links point into it.
  void TearDown() override {
    rcs_remove_attic_links();
    fs::current_path(old_cwd_);
    for (size_t i = 0; i < std::size(kVariables); ++i) restore_env(kVariables[i], saved_[i]);
    context.rcs_directory.clear();
    context.set_command_name("");
    fs::remove_all(dir_);
  }

  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Creates missing parent directories first, so names such as "bin dir/co" or "W/foo.c" need no
  // setup.
  void write(const std::string& name, const std::string& text) {
    fs::create_directories(fs::path(path(name)).parent_path());
    std::ofstream(path(name), std::ios::binary) << text;
  }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Checks `work` in to `archive`; keeps the working file and (with `lock`)
  // the lock for a further check-in.
  int check_in(const std::string& work, const std::string& archive, const char* message,
               bool lock) {
    // Built from rcs_command rather than rcs_check_in so that it can pass -l or -u and an inline
    // -t description. With -l the lock stays, so the Attic test's second check-in of the same
    // archive succeeds without a separate rcs -l.
    Command ci = rcs_command(context, RcsProgram::CI);
    ci.arg("-q").arg(lock ? "-l" : "-u").arg("-t-the description");
    ci.arg(std::string("-m") + message).arg(work).arg(archive);
    return ci.run(context);
  }
  // co -p writes the revision to stdout, redirected here into co.out; RUN_EVEN_IF_NOEXEC lets it
  // run under a noexec context too. A failing co is reported against the archive's path.
  std::string check_out(const std::string& archive, const char* revision) {
    RcsOperation co = rcs_check_out(context, {.revision = revision, .to_stdout = true});
    co.redirections.output = path("co.out");
    co.flags = RUN_EVEN_IF_NOEXEC;
    EXPECT_EQ(co.run({archive}), 0) << archive;
    return contents(path("co.out"));
  }
  // DIR/RCS/NAME holding one revision of TEXT, made by ci; returns its path.
  std::string make_archive(const std::string& dir, const std::string& name,
                           const std::string& text = "text\n") {
    write(dir + "/" + name, text);
    // "mkdir -p RCS" makes the directory ci files the archive in; the path returned is
    // DIR/RCS/NAME, with no suffix.
    EXPECT_EQ(run_rcs(path(dir), "mkdir -p RCS && ci -q -t-x -m1 " + name), 0);
    return path(dir + "/RCS/" + name);
  }
  // Cuts the archive off inside its first revision text: the header still
  // reads, but every RCS program gives up on it.
  void damage(const std::string& archive) {
    std::string text = contents(archive);
    // "\ntext\n@" is the revision text keyword followed by the opening @ of its string; it is 7
    // characters long, so resize_file at at + 7 ends the file just after that @.
    size_t at = text.find("\ntext\n@");
    ASSERT_NE(at, std::string::npos);
    // ci leaves archives read-only, so write permission is added before the file is truncated.
    fs::permissions(archive, fs::perms::owner_write, fs::perm_options::add);
    fs::resize_file(archive, at + 7);
  }
  // False both when the archive can't be read and when NAME is missing or names another revision.
  static bool has_symbol(const std::string& archive, const std::string& name,
                         const std::string& revision) {
    RcsArchivePtr read = read_archive(archive).value_or(nullptr);
    const std::string* value = read ? read->symbol(name) : nullptr;
    return value && *value == revision;
  }

  // The variables SetUp changes; saved_ parallels this array by index.
  static constexpr const char* kVariables[] = {"TMPDIR", "TZ", "LOGNAME", "RCSINIT"};
  fs::path dir_;
  fs::path old_cwd_;
  std::vector<std::optional<std::string>> saved_;
};

TEST_F(RcsProgramsTest, ProgramPathsAndCommands) {
  // With an empty directory the bare program name is used. With one set, the directory string is
  // prefixed exactly as given, trailing slash and space included, and the command's only word is
  // that path.
  EXPECT_EQ(rcs_program_path(context, RcsProgram::RCSMERGE), "rcsmerge");
  context.rcs_directory = "/opt/rcs tools/";
  EXPECT_EQ(rcs_program_path(context, RcsProgram::RLOG), "/opt/rcs tools/rlog");
  EXPECT_EQ(rcs_command(context, RcsProgram::RCSDIFF).words(),
            (std::vector<std::string>{"/opt/rcs tools/rcsdiff"}));
}

// Every operation's words, in the one order every caller gets, and how it runs.
TEST_F(RcsProgramsTest, OperationsBuildTheirOptions) {
  using Words = std::vector<std::string>;
  // Each case pairs an operation with its expected words, run flags and changes_archives. The
  // positional initialisers such as {"1.2", "-kb", true, true} follow CheckOut's field order:
  // revision, keyword_option, to_stdout, force. Every case has at least two words, since words[1]
  // labels failures.
  struct {
    RcsOperation operation;
    Words words;
    int flags;
    bool changes;
  } cases[] = {
      {rcs_check_out(context, {.revision = "1.1"}), {"co", "-q", "-r1.1"}, 0, false},
      {rcs_check_out(context, {"1.2", "-kb", true, true}),
       {"co", "-p", "-q", "-f", "-r1.2", "-kb"},
       0,
       false},
      {rcs_check_in(context, {"1.3", "two\nlines, blanks", true}),
       {"ci", "-q", "-f", "-r1.3", "-mtwo\nlines, blanks"},
       0,
       true},
      {rcs_check_in(context, {.message = "m"}), {"ci", "-f", "-mm"}, 0, true},
      {rcs_lock(context, ""), {"rcs", "-q", "-l"}, 0, true},
      {rcs_lock(context, "1.2.1"), {"rcs", "-q", "-l1.2.1"}, 0, true},
      {rcs_unlock(context, "1.4"), {"rcs", "-q", "-u1.4"}, 0, true},
      {rcs_set_symbol(context, "REL", "1.1.0.2"), {"rcs", "-q", "-NREL:1.1.0.2"}, 0, true},
      {rcs_delete_symbol(context, "REL"), {"rcs", "-q", "-NREL"}, 0, true},
      {rcs_log(context, {"-h", "-d<2000/01/01 00:00"}),
       {"rlog", "-h", "-d<2000/01/01 00:00"},
       RUN_EVEN_IF_NOEXEC,
       false},
      {rcs_diff(context, {{"-c", "-C3"}, "-kk", "1.1", ""}),
       {"rcsdiff", "-c", "-C3", "-kk", "-r1.1"},
       RUN_MERGE_STDERR | RUN_EVEN_IF_NOEXEC,
       false},
      {rcs_diff(context, {.first = "1.1", .second = "1.2"}),
       {"rcsdiff", "-r1.1", "-r1.2"},
       RUN_MERGE_STDERR | RUN_EVEN_IF_NOEXEC,
       false},
      {rcs_merge(context, {.second = "1.2"}), {"rcsmerge", "-r1.2"}, 0, false},
      {rcs_merge(context, {"-kk", "1.1", "1.1.2.1"}),
       {"rcsmerge", "-kk", "-r1.1", "-r1.1.2.1"},
       0,
       false},
      {rcs_administer(context, {"-t-a b", "-kb"}), {"rcs", "-t-a b", "-kb"}, 0, true},
  };
  // Readers carry RUN_EVEN_IF_NOEXEC and rcsdiff also RUN_MERGE_STDERR. A co writing to stdout
  // still has flags 0. A multi-line ci message stays one word.
  for (const auto& c : cases) {
    EXPECT_EQ(c.operation.command.words(), c.words) << c.words[1];
    EXPECT_EQ(c.operation.flags, c.flags) << c.words[1];
    EXPECT_EQ(c.operation.changes_archives, c.changes) << c.words[1];
  }
  // Deleting a symbol that is not there is no news worth showing.
  EXPECT_EQ(rcs_delete_symbol(context, "REL").redirections.error, "/dev/null");
  // rlog output names archives and rcs with the admin command's options is not marked as doing so,
  // which decides whether output is rewritten for Attic links.
  EXPECT_TRUE(rcs_log(context, {}).shows_archive_paths);
  EXPECT_FALSE(rcs_administer(context, {}).shows_archive_paths);
}

TEST_F(RcsProgramsTest, ChildrenGetTheRcsEnvironmentAndNullInput) {
  // The fake co prints the RCSINIT it sees, what its standard input is opened on and its argument
  // count.
  write("bin dir/co", "#!/bin/sh\necho \"$RCSINIT\"; readlink /proc/self/fd/0; echo $#\n");
  fs::permissions(path("bin dir/co"), fs::perms::owner_all);
  write("in", "");
  context.rcs_directory = path("bin dir") + "/";
  std::string out = path("out");

  Command co = rcs_command(context, RcsProgram::CO);
  // The copy keeps co itself free of arguments for the next run. Expected output: RCSINIT -x
  // despite the parent's -x,v, stdin /dev/null, and "a b" arriving as one argument.
  EXPECT_EQ(Command(co).arg("a b").run(context, {.output = out}), 0);
  EXPECT_EQ(contents(out), "-x\n/dev/null\n1\n");

  // A caller's input redirection replaces /dev/null, and the unchanged co has no arguments.
  EXPECT_EQ(co.run(context, {.input = path("in"), .output = out}), 0);
  EXPECT_EQ(contents(out), "-x\n" + path("in") + "\n0\n");

  // A plain command inherits our environment.
  EXPECT_EQ(Command(path("bin dir/co")).run(context, {"/dev/null", out, ""}), 0);
  // A Command not made by rcs_command sees the parent's RCSINIT unchanged.
  EXPECT_EQ(contents(out), "-x,v\n/dev/null\n0\n");
}

// GNU RCS's wrapper script for NAME, as installed.
std::string gnu_wrapper(const std::string& name) {
  // The wrapper derives its directory from $0 with sed and execs "rcs NAME" there with all its
  // arguments. The version line is only part of the text that must match exactly.
  return "#!/bin/sh\n# " + name + " (GNU RCS) 5.10.1\n#\n# Copyright notice.\n\n" +
         "d=`echo \"$0\" | sed 's|[^/]*$||'`\nexec \"$d\"rcs " + name + " \"$@\"\n\n# " +
         name + " ends here\n";
}

TEST_F(RcsProgramsTest, GnuWrappersAreSeenThroughOnlyWhenExact) {
  // The fake rcs echoes how it was started, so a start through it is visible in the output.
  const std::string rcs_script = "#!/bin/sh\necho \"$0 $*\"\n";
  write("bin/rcs", rcs_script);
  fs::permissions(path("bin/rcs"), fs::perms::owner_all);
  // What rcs_wrapper_target returns for an exact co wrapper: the rcs beside it, then the program's
  // name.
  const std::vector<std::string> direct = {path("bin/rcs"), "co"};
  struct {
    const char* what;
    std::string text;
    const char* name;
    bool seen_through;
  } cases[] = {
      {"the wrapper", gnu_wrapper("co"), "co", true},
      {"another program's wrapper", gnu_wrapper("ci"), "co", false},
      {"one line more", gnu_wrapper("co") + "echo hello\n", "co", false},
      {"another shell", "#!/bin/bash" + gnu_wrapper("co").substr(9), "co", false},
      {"a program of its own", "#!/bin/sh\necho co\n", "co", false},
  };
  // The "another shell" case drops the first 9 characters, which are exactly "#!/bin/sh", and puts
  // "#!/bin/bash" in their place; any difference from the exact text is enough to refuse.
  for (const auto& c : cases) {
    write("bin/co", c.text);
    fs::permissions(path("bin/co"), fs::perms::owner_all);
    EXPECT_EQ(rcs_wrapper_target(path("bin/co"), c.name),
              c.seen_through ? direct : std::vector<std::string>{})
        << c.what;
  }
  // Without an executable rcs beside it, or when not executable itself, the
  // wrapper runs (and fails) as it would.
  write("bin/co", gnu_wrapper("co"));
  // A wrapper that isn't executable is not seen through.
  fs::permissions(path("bin/co"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(rcs_wrapper_target(path("bin/co"), "co").empty());
  fs::permissions(path("bin/co"), fs::perms::owner_all);
  // An rcs beside the wrapper that isn't executable is not a target either.
  fs::permissions(path("bin/rcs"), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_TRUE(rcs_wrapper_target(path("bin/co"), "co").empty());
}

TEST_F(RcsProgramsTest, AWrapperRunsItsTargetStraightAwayTracedAsItself) {
  write("bin/co", gnu_wrapper("co"));
  write("bin/rcs", "#!/bin/sh\necho \"$0 $*\"\n");
  fs::permissions(path("bin/co"), fs::perms::owner_all);
  fs::permissions(path("bin/rcs"), fs::perms::owner_all);
  context.rcs_directory = path("bin") + "/";
  // With no sed to be found the wrapper itself could not work out its
  // directory: only a start of bin/rcs straight away gets through.
  std::optional<std::string> saved_path = saved_env("PATH");
  ::setenv("PATH", path("nowhere").c_str(), 1);
  // PATH now names a directory that doesn't exist, so the wrapper's own sed step couldn't run.
  // Output from bin/rcs therefore shows that it was started directly.
  context.trace = true;
  testing::internal::CaptureStderr();
  // The command is made after PATH changed; that is the moment the wrapper is examined.
  Command co = rcs_command(context, RcsProgram::CO);
  int status = co.arg("-q").arg("a b").run(context, {.output = path("out")});
  std::string trace = testing::internal::GetCapturedStderr();
  context.trace = false;
  restore_env("PATH", saved_path);
  EXPECT_EQ(status, 0);
  // "$0 $*" shows bin/rcs started with co followed by the caller's arguments.
  EXPECT_EQ(contents(path("out")), path("bin/rcs") + " co -q a b\n");
  // The trace names bin/co, the program's own path, not the rcs it started.
  EXPECT_EQ(trace, "-> system('" + path("bin/co") + "' '-q' 'a b')\n");
}

// Archives in a main directory's RCS subdirectory are used at DIR/RCS/FILE, and the real path of
// such a path is the path itself.
TEST_F(RcsProgramsTest, ArchiveInTheRcsDirectory) {
  fs::create_directories(dir_ / "R" / "RCS");
  write("W/foo.c", "int x;\n");
  std::string archive = rcs_archive_path(path("R"), "foo.c", false);
  EXPECT_EQ(archive, path("R/RCS/foo.c"));

  ASSERT_EQ(check_in(path("W/foo.c"), archive, "first", false), 0);
  EXPECT_TRUE(fs::is_regular_file(archive));
  EXPECT_EQ(check_out(archive, "1.1"), "int x;\n");
  EXPECT_EQ(rcs_real_archive_path(archive), archive);
}

// Changing into dir_ lets the relative "R" below stand for a repository directory given relative
// to the current one.
TEST_F(RcsProgramsTest, ArchiveInTheAtticThroughAPrivateLink) {
  fs::create_directories(dir_ / "R" / "Attic");
  fs::create_directories(dir_ / "R" / "sub" / "Attic");
  fs::current_path(dir_);
  write("W/gone.c", "one\n");
  std::string attic_archive = path("R/Attic/gone.c");

  // A relative repository directory still links to the absolute Attic.
  std::string archive = rcs_archive_path("R", "gone.c", true);
  // The archive path is T/RCS/gone.c; T is the link's parent directory, made inside TMPDIR.
  fs::path link = fs::path(archive).parent_path();
  fs::path temp = link.parent_path();
  EXPECT_EQ(link.filename(), "RCS");
  EXPECT_EQ(temp.parent_path(), dir_ / "tmp");
  ASSERT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(fs::read_symlink(link), dir_ / "R" / "Attic");
  EXPECT_EQ(rcs_real_archive_path(archive), attic_archive);
  // Another file of the same Attic reuses the same link rather than making a new one.
  EXPECT_EQ(rcs_archive_path(path("R"), "other.c", true), (link / "other.c").string());

  // Checked in with the lock kept, so the second ci of the same archive needs no rcs -l.
  ASSERT_EQ(check_in(path("W/gone.c"), archive, "first", true), 0);
  // symlink_status doesn't follow links: the archive in the Attic is a plain file, not a link.
  ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(attic_archive)));
  write("W/gone.c", "two\n");
  ASSERT_EQ(check_in(path("W/gone.c"), archive, "second", false), 0);

  // ci replaced the archive inside the Attic and left the link alone.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(attic_archive)));
  // ci replaces an archive by writing a new file and renaming it over the old one; this shows that
  // happened inside the Attic while the RCS link itself stayed a link.
  EXPECT_TRUE(fs::is_symlink(link));
  // T holds exactly one entry, the RCS link.
  EXPECT_EQ(std::distance(fs::directory_iterator(temp), fs::directory_iterator()), 1);
  EXPECT_EQ(check_out(archive, "1.1"), "one\n");
  EXPECT_EQ(check_out(archive, "1.2"), "two\n");

  // Another Attic in the same run gets its own link; both stay usable.
  std::string sub_archive = rcs_archive_path(path("R/sub"), "s.c", true);
  // A second Attic in the same run gets a separate link directory, and the first stays usable
  // after it is made.
  EXPECT_NE(fs::path(sub_archive).parent_path(), link);
  write("W/s.c", "sub\n");
  ASSERT_EQ(check_in(path("W/s.c"), sub_archive, "first", false), 0);
  EXPECT_TRUE(fs::is_regular_file(dir_ / "R" / "sub" / "Attic" / "s.c"));
  EXPECT_EQ(check_out(archive, "1.2"), "two\n");

  // Both link directories go, while the archives behind them stay.
  rcs_remove_attic_links();
  EXPECT_FALSE(fs::exists(fs::symlink_status(temp)));
  EXPECT_FALSE(fs::exists(fs::symlink_status(fs::path(sub_archive).parent_path())));
  EXPECT_TRUE(fs::is_regular_file(attic_archive));
  EXPECT_TRUE(fs::is_regular_file(dir_ / "R" / "sub" / "Attic" / "s.c"));
  // Once the links are removed the mapping is forgotten and the path comes back unchanged.
  EXPECT_EQ(rcs_real_archive_path(archive), archive);
}

}  // namespace

namespace {

// A batch of archives R/RCS/a.c ... as one rcs run, and what it reports.
class RcsBatchTest : public RcsProgramsTest {
 protected:
  // Makes one archive per name in DIR/RCS, each holding revision 1.1 of "text\n".
  std::vector<std::string> make_archives(const std::vector<std::string>& names,
                                         const std::string& dir = "R") {
    std::vector<std::string> paths;
    for (const std::string& name : names) paths.push_back(make_archive(dir, name));
    return paths;
  }
};

TEST_F(RcsBatchTest, ManyArchivesInOneRun) {
  std::vector<std::string> archives = make_archives({"a.c", "b.c", "c.c"});
  context.trace = true;
  RcsBatch batch(rcs_set_symbol(context, "REL", "1.1"));
  // add returns the index in order of adding, which settle then takes.
  for (size_t i = 0; i < archives.size(); ++i) EXPECT_EQ(batch.add({archives[i]}), i);
  testing::internal::CaptureStderr();
  std::vector<int> statuses;
  for (size_t i = 0; i < batch.size(); ++i) statuses.push_back(batch.settle(i));
  std::string trace = testing::internal::GetCapturedStderr();
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0}));
  // One trace line: all three archives follow the options in a single rcs run, made at the first
  // settle.
  EXPECT_EQ(system_trace_lines(trace),
            (std::vector<std::string>{"-> system('rcs' '-q' '-NREL:1.1' '" + archives[0] + "' '" +
                                      archives[1] + "' '" + archives[2] + "')"}));
  for (const std::string& archive : archives) EXPECT_TRUE(has_symbol(archive, "REL", "1.1"));

  // One archive runs exactly as a run of its own would.
  RcsBatch one(rcs_delete_symbol(context, "REL"));
  // A batch of one archive produces exactly the trace line of a run of its own.
  one.add({archives[1]});
  testing::internal::CaptureStderr();
  EXPECT_EQ(one.settle(0), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> system('rcs' '-q' '-NREL' '" + archives[1] + "')\n");
  EXPECT_FALSE(has_symbol(archives[1], "REL", "1.1"));
}

// rcs gives up at a damaged archive: the archives it finished are not run
// again, the damaged one and those it never reached run alone and speak for
// themselves.
TEST_F(RcsBatchTest, AFailedRunIsRetriedForWhatItDidNotFinish) {
  std::vector<std::string> archives = make_archives({"a.c", "bad.c", "c.c"});
  damage(archives[1]);
  std::string alone = make_archives({"bad.c"}, "S")[0];
  damage(alone);
  testing::internal::CaptureStderr();
  // A lone run on a separately damaged copy in S gives the complaint the batch must reproduce for
  // R's damaged archive.
  EXPECT_NE(rcs_set_symbol(context, "REL", "1.1").run({alone}), 0);
  std::string lone_complaint = testing::internal::GetCapturedStderr();
  ASSERT_NE(lone_complaint.find("unexpected end of file"), std::string::npos);

  context.trace = true;
  RcsBatch batch(rcs_set_symbol(context, "REL", "1.1"));
  for (const std::string& archive : archives) batch.add({archive});
  testing::internal::CaptureStderr();
  // The first settle makes the run over all three. rcs fails at bad.c, and a.c, already holding
  // REL:1.1, counts as done and only gets status 0.
  EXPECT_EQ(batch.settle(0), 0);
  std::string first = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // bad.c's part of the failed run isn't known to be done, so it runs alone here and shows its own
  // trace and complaint.
  EXPECT_EQ(batch.settle(1), 1);
  std::string second = testing::internal::GetCapturedStderr();
  testing::internal::CaptureStderr();
  // c.c, never reached, runs again as the rest of the archives the failed run left undone; it is
  // the only one, so the run names it alone.
  EXPECT_EQ(batch.settle(2), 0);
  std::string third = testing::internal::GetCapturedStderr();

  EXPECT_EQ(system_trace_lines(first).size(), 1u);  // the run over all three
  EXPECT_EQ(first, system_trace_lines(first)[0] + "\n");
  std::string trace = "-> system('rcs' '-q' '-NREL:1.1' '" + archives[1] + "')\n";
  std::string own_complaint = lone_complaint;
  // The expected complaint is the lone run's with S's archive path replaced by R's; find replaces
  // its first occurrence.
  own_complaint.replace(own_complaint.find(alone), alone.size(), archives[1]);
  EXPECT_EQ(second, trace + own_complaint);
  EXPECT_EQ(third, "-> system('rcs' '-q' '-NREL:1.1' '" + archives[2] + "')\n");
  EXPECT_TRUE(has_symbol(archives[0], "REL", "1.1"));
  EXPECT_TRUE(has_symbol(archives[2], "REL", "1.1"));
}

// What a run over many archives writes for each equals what runs of their
// own write, also where it fails part-way: rcs -l, one archive locked by
// someone else, with rcs's progress lines (no -q). The same archives twice,
// R for the batch and S for runs of their own.
TEST_F(RcsBatchTest, EachArchiveGetsTheOutputOfARunOfItsOwn) {
  std::vector<std::string> names = {"a.c", "held.c", "c.c", "d.c"};
  std::vector<std::string> batched = make_archives(names, "R");
  std::vector<std::string> lone = make_archives(names, "S");
  for (const char* dir : {"R", "S"})
    ASSERT_EQ(run_rcs(path(dir), "LOGNAME=other rcs -q -l RCS/held.c"), 0);

  // Without -q, rcs writes progress lines ("RCS file:", "1.1 locked", "done"), so each archive's
  // share of the diagnostics can be compared.
  RcsOperation lock = rcs_administer(context, {"-l"});
  std::vector<std::string> expected;
  for (const std::string& archive : lone) {
    testing::internal::CaptureStderr();
    int status = lock.run({archive});
    std::string text = testing::internal::GetCapturedStderr();
    // Rewrites S's paths to R's so that lone output can be compared with the batch's.
    for (size_t at; (at = text.find("/S/")) != std::string::npos;) text.replace(at, 3, "/R/");
    expected.push_back(std::to_string(status) + " " + text);
  }
  // held.c, locked by "other" in both directories, fails on its own with status 1.
  ASSERT_EQ(expected[1].substr(0, 2), "1 ");
  ASSERT_NE(expected[0].find("1.1 locked\ndone\n"), std::string::npos);

  // The batch meets that failure part-way, yet each settle must write exactly what the lone run
  // wrote for that archive, statuses included.
  RcsBatch batch(lock);
  for (const std::string& archive : batched) batch.add({archive});
  for (size_t i = 0; i < batch.size(); ++i) {
    testing::internal::CaptureStderr();
    int status = batch.settle(i);
    // Each settle's stderr is captured separately, so each archive's share is checked in
    // isolation.
    EXPECT_EQ(std::to_string(status) + " " + testing::internal::GetCapturedStderr(), expected[i])
        << names[i];
  }
}

// A reader's run is taken only when it is silent and succeeds; otherwise
// every archive runs again alone. rlog names Attic archives by their real
// paths, not by the private links they are reached through.
TEST_F(RcsBatchTest, ReadersAndTheArchivePathsTheyShow) {
  std::vector<std::string> main = make_archives({"a.c", "b.c"});
  make_archive("R", "gone.c");
  fs::create_directories(path("R/Attic"));
  fs::rename(path("R/RCS/gone.c"), path("R/Attic/gone.c"));
  // The Attic archive is handed over through its private link and shown by its real path; the main
  // archives are shown by their own paths.
  RcsTarget gone{rcs_archive_path(path("R"), "gone.c", true), path("R/Attic/gone.c")};
  std::vector<RcsTarget> targets = {{main[0], main[0]}, gone, {main[1], main[1]}};

  // What runs of their own write, in `order`.
  auto lone_logs = [&](std::vector<size_t> order, std::vector<int>* statuses = nullptr) {
    // Each archive gets its own rlog run; stdout is collected and stderr discarded.
    std::string output;
    for (size_t i : order) {
      testing::internal::CaptureStdout();
      testing::internal::CaptureStderr();
      int status = rcs_log(context, {"-h"}).run(targets[i]);
      testing::internal::GetCapturedStderr();
      output += testing::internal::GetCapturedStdout();
      if (statuses) statuses->push_back(status);
    }
    return output;
  };
  // The batch's statuses, output and diagnostics.
  auto batch_logs = [&](std::vector<size_t> order, std::vector<int>& statuses,
                        std::string& errors) {
    // One batch over the archives in `order`. Statuses, stdout and stderr are gathered across all
    // settles; stderr includes trace lines when tracing is on.
    RcsBatch batch(rcs_log(context, {"-h"}));
    for (size_t i : order) batch.add(targets[i]);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    for (size_t i = 0; i < batch.size(); ++i) statuses.push_back(batch.settle(i));
    errors = testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
  };

  // The lone output is the reference: rlog's "RCS file:" line names the real Attic path and never
  // the link path.
  std::string expected = lone_logs({0, 1, 2});
  EXPECT_NE(expected.find("RCS file: " + path("R/Attic/gone.c") + "\n"), std::string::npos);
  EXPECT_EQ(expected.find(gone.archive), std::string::npos);
  context.trace = true;
  std::vector<int> statuses;
  std::string errors;
  // A successful silent reader run is taken as it is: same stdout as the lone runs, every status
  // 0, and one trace line for one run.
  EXPECT_EQ(batch_logs({0, 1, 2}, statuses, errors), expected);
  EXPECT_EQ(statuses, (std::vector<int>{0, 0, 0}));
  EXPECT_EQ(system_trace_lines(errors).size(), 1u);
  context.trace = false;

  // A damaged archive in the middle: rlog stops there; everyone runs alone.
  damage(main[1]);
  // Damaged main[1] sits in the middle of order {1, 2, 0}, so lone statuses are gone.c 0, b.c 1,
  // a.c 0.
  std::vector<int> lone_statuses;
  expected = lone_logs({1, 2, 0}, &lone_statuses);
  EXPECT_EQ(lone_statuses, (std::vector<int>{0, 1, 0}));
  statuses.clear();
  // rlog stopped at the damaged archive, so the batch reruns every archive alone and matches lone
  // output and statuses.
  EXPECT_EQ(batch_logs({1, 2, 0}, statuses, errors), expected);
  EXPECT_EQ(statuses, lone_statuses);
  // The first rlog message in stderr is the one naming the damaged archive; trace is off, so
  // stderr holds only diagnostics.
  EXPECT_EQ(errors.find("rlog: " + main[1]), errors.find("rlog: "));
  EXPECT_NE(errors.find("unexpected end of file"), std::string::npos);
}

TEST_F(RcsBatchTest, NoexecAndProgramsThatDoNotStart) {
  std::vector<std::string> archives = make_archives({"a.c", "b.c"});
  // Under noexec rcs_set_symbol, which lacks RUN_EVEN_IF_NOEXEC, is traced but not started: one
  // trace line, status 0 for both archives and no symbol set.
  context.noexec = true;
  context.trace = true;
  RcsBatch batch(rcs_set_symbol(context, "REL", "1.1"));
  batch.add({archives[0]});
  batch.add({archives[1]});
  testing::internal::CaptureStderr();
  EXPECT_EQ(batch.settle(0), 0);
  EXPECT_EQ(batch.settle(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> system('rcs' '-q' '-NREL:1.1' '" + archives[0] + "' '" + archives[1] + "')\n");
  EXPECT_FALSE(has_symbol(archives[0], "REL", "1.1"));
  context.noexec = false;
  context.trace = false;

  // No rcs in this directory: the start fails with ENOENT.
  context.rcs_directory = path("nowhere") + "/";
  RcsBatch missing(rcs_set_symbol(context, "REL", "1.1"));
  missing.add({archives[0]});
  missing.add({archives[1]});
  for (size_t i = 0; i < 2; ++i) {
    // errno is cleared before each settle, so the ENOENT seen afterwards is set by that settle,
    // the second included, which uses the stored result.
    errno = 0;
    EXPECT_EQ(missing.settle(i), -1);
    EXPECT_EQ(errno, ENOENT);
  }
}

// Equal operations share a run until a barrier; each ticket finds its archive.
TEST_F(RcsBatchTest, BatchesGroupEqualOperations) {
  std::vector<std::string> archives = make_archives({"a.c", "b.c", "c.c", "d.c"});
  context.trace = true;
  // Tickets are numbered in order of adding across all batches.
  RcsBatches runs;
  std::vector<size_t> tickets = {
      runs.add(rcs_set_symbol(context, "REL", "1.1"), {archives[0]}),
      runs.add(rcs_set_symbol(context, "REL", "1.1.0.2"), {archives[1]}),
      runs.add(rcs_set_symbol(context, "REL", "1.1"), {archives[2]}),
  };
  // d.c's operation equals a.c's, but after the barrier it gets a run of its own.
  runs.barrier();
  tickets.push_back(runs.add(rcs_set_symbol(context, "REL", "1.1"), {archives[3]}));
  EXPECT_EQ(tickets, (std::vector<size_t>{0, 1, 2, 3}));
  testing::internal::CaptureStderr();
  // Runs happen when a batch's first ticket is settled. Ticket 0 runs a.c with c.c, ticket 1 runs
  // b.c, ticket 2 only hands out its result, and ticket 3 runs d.c.
  for (size_t ticket : tickets) EXPECT_EQ(runs.settle(ticket), 0);
  EXPECT_EQ(system_trace_lines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{
                "-> system('rcs' '-q' '-NREL:1.1' '" + archives[0] + "' '" + archives[2] + "')",
                "-> system('rcs' '-q' '-NREL:1.1.0.2' '" + archives[1] + "')",
                "-> system('rcs' '-q' '-NREL:1.1' '" + archives[3] + "')",
            }));
  EXPECT_TRUE(has_symbol(archives[0], "REL", "1.1"));
  EXPECT_TRUE(has_symbol(archives[1], "REL", "1.1.0.2"));
  EXPECT_TRUE(has_symbol(archives[2], "REL", "1.1"));
  EXPECT_TRUE(has_symbol(archives[3], "REL", "1.1"));

  // Argument lists stay short enough for any system: a long one is split.
  context.noexec = true;
  // Under noexec nothing starts, so these names need not exist; only the runs made are checked.
  RcsBatches long_list;
  // 131072 / 3 is 43690 'x's; with a last character each name is 43691 bytes. Two names make 87382
  // bytes, three make 131073, already over 128 KiB, so the four split into runs of two.
  std::string name(RcsBatches::kMaxBatchArgumentBytes / 3, 'x');
  for (char last : {'1', '2', '3', '4'}) long_list.add(rcs_lock(context, ""), {name + last});
  testing::internal::CaptureStderr();
  for (size_t ticket = 0; ticket < 4; ++ticket) EXPECT_EQ(long_list.settle(ticket), 0);
  std::vector<std::string> runs_made = system_trace_lines(testing::internal::GetCapturedStderr());
  ASSERT_EQ(runs_made.size(), 2u);
  EXPECT_EQ(runs_made[0], "-> system('rcs' '-q' '-l' '" + name + "1' '" + name + "2')");
  EXPECT_EQ(runs_made[1], "-> system('rcs' '-q' '-l' '" + name + "3' '" + name + "4')");
}

// co of many archives into another directory, one run per revision and
// keyword option.
TEST_F(RcsBatchTest, CheckOutIntoADirectory) {
  std::vector<std::string> archives = make_archives({"a.c", "b.c", "k.c"});
  // b.c gets revision 1.2 with new text, and k.c gets -kb as its own keyword mode.
  ASSERT_EQ(run_rcs(path("R"), "rcs -q -l RCS/b.c && printf 'bee two\\n' > b.c && "
                               "ci -q -m2 b.c && rcs -q -kb RCS/k.c"),
            0);
  fs::create_directory(path("W"));
  fs::create_directory(path("old"));
  context.trace = true;
  RcsBatches runs;
  // Each target names its working file after its archive. Tickets 0 and 3 share co -r1.1 without
  // -k, although ticket 3 is b.c again into old/; revision 1.2 and -kb each get their own run.
  std::vector<size_t> tickets = {
      runs.add(rcs_check_out(context, {.revision = "1.1"}), {archives[0], "", path("W/a.c")}),
      runs.add(rcs_check_out(context, {.revision = "1.2"}), {archives[1], "", path("W/b.c")}),
      runs.add(rcs_check_out(context, {.revision = "1.1", .keyword_option = "-kb"}),
               {archives[2], "", path("W/k.c")}),
      runs.add(rcs_check_out(context, {.revision = "1.1"}), {archives[1], "", path("old/b.c")}),
  };
  testing::internal::CaptureStderr();
  for (size_t ticket : tickets) EXPECT_EQ(runs.settle(ticket), 0);
  // The working file follows each archive in the argument list, and the run holding ticket 0 comes
  // first.
  EXPECT_EQ(system_trace_lines(testing::internal::GetCapturedStderr()),
            (std::vector<std::string>{
                "-> system('co' '-q' '-r1.1' '" + archives[0] + "' '" + path("W/a.c") + "' '" +
                    archives[1] + "' '" + path("old/b.c") + "')",
                "-> system('co' '-q' '-r1.2' '" + archives[1] + "' '" + path("W/b.c") + "')",
                "-> system('co' '-q' '-r1.1' '-kb' '" + archives[2] + "' '" + path("W/k.c") +
                    "')",
            }));
  EXPECT_EQ(contents(path("W/a.c")), "text\n");
  EXPECT_EQ(contents(path("W/b.c")), "bee two\n");
  EXPECT_EQ(contents(path("old/b.c")), "text\n");
  EXPECT_EQ(contents(path("W/k.c")), "text\n");
}

// co gives up at a damaged archive: the files it wrote are done, the damaged
// archive runs alone and the ones after it run again together.
TEST_F(RcsBatchTest, CheckOutIntoADirectoryPastADamagedArchive) {
  std::vector<std::string> archives = make_archives({"a.c", "bad.c", "c.c", "d.c"});
  damage(archives[1]);
  fs::create_directory(path("W"));
  context.trace = true;
  // co without -p writes working files, so what the failed run wrote decides which archives are
  // done.
  RcsBatch batch(rcs_check_out(context, {.revision = "1.1"}));
  for (const char* name : {"a.c", "bad.c", "c.c", "d.c"})
    batch.add({path(std::string("R/RCS/") + name), "", path(std::string("W/") + name)});
  testing::internal::CaptureStderr();
  std::vector<int> statuses;
  for (size_t i = 0; i < batch.size(); ++i) statuses.push_back(batch.settle(i));
  std::string errors = testing::internal::GetCapturedStderr();
  // bad.c alone fails with status 1; the others succeed.
  EXPECT_EQ(statuses, (std::vector<int>{0, 1, 0, 0}));
  std::vector<std::string> runs = system_trace_lines(errors);
  // Three runs: the run over all four, bad.c alone, then c.c and d.c again together.
  ASSERT_EQ(runs.size(), 3u) << errors;
  EXPECT_EQ(runs[1], "-> system('co' '-q' '-r1.1' '" + archives[1] + "' '" + path("W/bad.c") +
                         "')");
  EXPECT_EQ(runs[2], "-> system('co' '-q' '-r1.1' '" + archives[2] + "' '" + path("W/c.c") +
                         "' '" + archives[3] + "' '" + path("W/d.c") + "')");
  EXPECT_NE(errors.find("unexpected end of file"), std::string::npos);
  for (const char* name : {"a.c", "c.c", "d.c"})
    EXPECT_EQ(contents(path(std::string("W/") + name)), "text\n") << name;
  // co wrote nothing for the damaged archive.
  EXPECT_FALSE(fs::exists(path("W/bad.c")));
}

// A run that failed while an interrupt waits is not followed by more runs:
// the command is about to stop, and only what the run finished counts.
void ignore_signal(int) {}

TEST_F(RcsBatchTest, NothingRunsAgainOnceAnInterruptWaits) {
  std::vector<std::string> archives = make_archives({"a.c", "bad.c", "c.c"});
  damage(archives[1]);
  // The handler does nothing. Registering it lets the raised SIGUSR1 wait as a pending signal
  // instead of ending the process.
  ASSERT_EQ(signal_register(SIGUSR1, ignore_signal), 0);
  context.trace = true;
  RcsBatch batch(rcs_lock(context, ""));
  for (const std::string& archive : archives) batch.add({archive});
  // Nothing has run before the first settle, so nothing is finished.
  EXPECT_FALSE(batch.finished(0));  // nothing has run yet
  // With deferral begun, the raise below leaves the signal waiting while the batch runs.
  signals_defer_begin();
  ::raise(SIGUSR1);
  testing::internal::CaptureStderr();
  // The run over all three fails at bad.c; a.c, locked before the failure, is finished.
  EXPECT_EQ(batch.settle(0), 0);
  EXPECT_TRUE(batch.finished(0));
  EXPECT_FALSE(batch.finished(1));
  EXPECT_FALSE(batch.finished(2));
  // With a signal waiting, bad.c is not run again and gets the failed run's status, 1.
  EXPECT_EQ(batch.settle(1), 1);
  std::string errors = testing::internal::GetCapturedStderr();
  signals_defer_end();
  signal_unregister(SIGUSR1, ignore_signal);
  // Only the first run was made.
  EXPECT_EQ(system_trace_lines(errors).size(), 1u) << errors;
  RcsArchivePtr c = read_archive(archives[2]).value_or(nullptr);
  ASSERT_TRUE(c);
  // c.c was never reached and never run again, so it carries no lock.
  EXPECT_TRUE(c->locks.empty());
}

// ci hands each file its own messages as they come, however many the run had.
TEST_F(RcsBatchTest, CheckInHandsOutEachFilesMessages) {
  std::vector<std::string> archives = make_archives({"a.c", "b.c"});
  // Both archives are locked by "tester" (LOGNAME), so ci can add revision 1.2 to each.
  ASSERT_EQ(run_rcs(path("R"), "rcs -q -l RCS/a.c RCS/b.c"), 0);
  // No -q here, so ci writes its "ARCHIVE  <--  FILE" through "done" lines for each file.
  RcsBatch batch(rcs_check_in(context, {.message = "two"}));
  for (const char* name : {"a.c", "b.c"}) {
    write(std::string("R/") + name, std::string(name) + " two\n");
    batch.add({path(std::string("R/RCS/") + name), "", path(std::string("R/") + name)});
  }
  for (size_t i = 0; i < batch.size(); ++i) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(batch.settle(i), 0);
    // Each settle writes only its own archive's lines, taken out of the one run's diagnostics.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              archives[i] + "  <--  " + path(i == 0 ? "R/a.c" : "R/b.c") +
                  "\nnew revision: 1.2; previous revision: 1.1\ndone\n");
  }
  // The new text of b.c really reached its archive as 1.2.
  EXPECT_EQ(check_out(archives[1], "1.2"), "b.c two\n");
}

TEST(RcsDiagnostics, EachArchiveGetsItsOwnLines) {
  // Diagnostics of an rcs run over four archives without -q, failing at d.c.
  const std::string text =
      "RCS file: R/RCS/a.c\n1.1 locked\ndone\n"
      "RCS file: R/RCS/b.c\nrcs: R/RCS/b.c: revision 1.1 still locked by other\n"
      "RCS file: R/RCS/c.c\nrcs: R/RCS/c.c: warning: No locks are set.\ndone\n"
      "\nrcs: R/RCS/d.c:26: unexpected end of file\nrcs aborted\n";
  struct {
    const char* archive;
    const char* share;
  } cases[] = {
      {"R/RCS/a.c", "RCS file: R/RCS/a.c\n1.1 locked\ndone\n"},
      {"R/RCS/b.c", "RCS file: R/RCS/b.c\nrcs: R/RCS/b.c: revision 1.1 still locked by other\n"},
      {"R/RCS/c.c", "RCS file: R/RCS/c.c\nrcs: R/RCS/c.c: warning: No locks are set.\ndone\n"},
      {"R/RCS/d.c", "rcs: R/RCS/d.c:26: unexpected end of file\n"},
      {"R/RCS/e.c", ""},
      {"R/RCS/a", ""},
  };
  // a.c's part runs from "RCS file:" through "done". b.c's has no "done" and ends at the next "RCS
  // file:". d.c has no opening line, so only the line naming it is taken, not the blank line or
  // "rcs aborted". e.c gets nothing, and "R/RCS/a", a prefix of a.c, matches nothing, so names
  // match whole.
  for (const auto& c : cases)
    EXPECT_EQ(rcs_diagnostics_of(text, "rcs", c.archive), c.share) << c.archive;
  // ci and co name the archive and the working file on the first line.
  EXPECT_EQ(rcs_diagnostics_of("R/RCS/a.c  <--  a.c\nnew revision: 1.2; previous revision: 1.1\n"
                               "done\nR/RCS/b.c  <--  b.c\nci: R/RCS/b.c: no lock set by tester\n",
                               "ci", "R/RCS/a.c"),
            "R/RCS/a.c  <--  a.c\nnew revision: 1.2; previous revision: 1.1\ndone\n");
  // Under -q only warnings name a finished archive.
  EXPECT_EQ(rcs_diagnostics_of("rcs: R/RCS/a.c: warning: No locks are set.\nrcs: R/RCS/ab.c: x\n",
                               "rcs", "R/RCS/a.c"),
            "rcs: R/RCS/a.c: warning: No locks are set.\n");
}

}  // namespace
