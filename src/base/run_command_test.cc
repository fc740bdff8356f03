/*
 * Runs Command, pipe_open, pipe_open_vector and Popen against small /bin/sh scripts written into a
 * fresh scratch directory for each test. The fixture's RunContext is named "hob" and "test", and
 * individual tests turn on trace or noexec. Each test checks the files a run wrote, the stderr
 * this process captured, the return value and errno. The return value is the child's exit status,
 * 128 plus the signal number for a killed child, or -1 with errno set when nothing ran.
 */
#include "base/run_command.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "base/run_context.h"
#include "base/signals.h"

namespace fs = std::filesystem;

namespace {

class RunCommandTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  // mkdtemp rewrites the trailing XXXXXX in place, so it needs pattern's writable buffer, and dir_
  // is taken only after that rewrite.
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "hob_run_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    context.set_program_name("hob");
    context.set_command_name("test");
    ::unsetenv("HOB_RUN_VAR");
  }
  void TearDown() override {
    context.set_command_name("");
    ::unsetenv("HOB_RUN_VAR");
    fs::remove_all(dir_);
  }

  // An executable shell script in the scratch directory; returns its path.
  std::string script(const std::string& name, const std::string& body) {
    std::string path = (dir_ / name).string();
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // mode changes.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    // owner_all is mode 0700, so the script runs directly through its /bin/sh first line.
    fs::permissions(path, fs::perms::owner_all);
    return path;
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string contents(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path dir_;
};

// words_from appends one word per run of non-blank text, tabs included, so " \t-x  " adds only
// "-x" and an all-blank string adds nothing. arg and fmt_arg each add exactly one word, blanks and
// all, and every call returns the command so calls chain.
TEST_F(RunCommandTest, WordsFromSplitsAtBlanksAndArgKeepsOneWord) {
  Command command;
  command.words_from("co -q a b");
  EXPECT_EQ(command.words(), (std::vector<std::string>{"co", "-q", "a", "b"}));
  command.arg("a b").fmt_arg("-m%s", "two words").words_from(" \t-x  ");
  EXPECT_EQ(command.words(),
            (std::vector<std::string>{"co", "-q", "a", "b", "a b", "-mtwo words", "-x"}));
  EXPECT_EQ(Command().words_from("\t rcs  -q ").words(), (std::vector<std::string>{"rcs", "-q"}));
  EXPECT_TRUE(Command().words_from(" \t ").empty());
  // The program word given to the constructor is never split.
  EXPECT_EQ(Command("/opt/my tools/co").arg("-p").words(),
            (std::vector<std::string>{"/opt/my tools/co", "-p"}));
}

TEST_F(RunCommandTest, CommandsAreIndependentValues) {
  std::string prog = script("args", "echo \"$*\"\n");
  Command base(prog);
  base.arg("-q");
  Command first = base;
  first.arg("one");
  Command second = base;
  second.arg("two");
  EXPECT_EQ(base.words(), (std::vector<std::string>{prog, "-q"}));
  // A run leaves the command as it was, so that it can run again.
  EXPECT_EQ(first.run(context, {.output = path("out")}), 0);
  EXPECT_EQ(second.run(context, {.output = path("out")}, RUN_APPEND_STDOUT), 0);
  EXPECT_EQ(first.run(context, {.output = path("out")}, RUN_APPEND_STDOUT), 0);
  EXPECT_EQ(contents(path("out")), "-q one\n-q two\n-q one\n");
}

// Under trace the "-> system(...)" line, with each word single-quoted, is written before noexec
// decides anything, so it appears even though nothing starts.
TEST_F(RunCommandTest, TraceLineComesBeforeTheNoexecTest) {
  std::string marker = path("ran");
  std::string prog = script("touch_it", "touch '" + marker + "'\n");
  context.trace = true;
  context.noexec = true;

  Command co("co");
  co.arg("-p").arg("foo.c");
  testing::internal::CaptureStderr();
  EXPECT_EQ(co.run(context), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-> system('co' '-p' 'foo.c')\n");

  // Under -n nothing runs and no redirection file is made...
  Command touch(prog);
  testing::internal::CaptureStderr();
  EXPECT_EQ(touch.run(context, {.output = path("out")}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-> system('" + prog + "')\n");
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(fs::exists(path("out")));

  // ...unless the caller marks the program as one that only reads.
  testing::internal::CaptureStderr();
  // The trace line is still written and is thrown away here; the marker proves the script really
  // ran.
  EXPECT_EQ(touch.run(context, {}, RUN_EVEN_IF_NOEXEC), 0);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(fs::exists(marker));
}

TEST_F(RunCommandTest, RedirectionsAndAppendFlags) {
  std::string prog = script("both", "read line; echo \"out $line\"; echo \"err $line\" >&2\n");
  std::string in = path("in");
  std::ofstream(in) << "x\n";
  std::string out = path("out"), err = path("err");
  struct {
    int flags;
    const char* out_text;
    const char* err_text;
  } cases[] = {
      {0, "out x\n", "err x\n"},
      {RUN_APPEND_STDOUT, "old\nout x\n", "err x\n"},
      {RUN_APPEND_STDERR, "out x\n", "old\nerr x\n"},
      {RUN_APPEND_STDOUT | RUN_APPEND_STDERR, "old\nout x\n", "old\nerr x\n"},
  };
  // Each append flag governs only its own file. When the flag is set, the file keeps "old\n" and
  // gains the new line after it; when clear, the file is truncated first.
  for (const auto& c : cases) {
    std::ofstream(out) << "old\n";
    std::ofstream(err) << "old\n";
    EXPECT_EQ(Command(prog).run(context, {in, out, err}, c.flags), 0);
    EXPECT_EQ(contents(out), c.out_text) << "flags " << c.flags;
    EXPECT_EQ(contents(err), c.err_text) << "flags " << c.flags;
  }
}

TEST_F(RunCommandTest, NewRedirectFilesAreMode0666UnderTheUmask) {
  std::string prog = script("say", "echo hi\n");
  mode_t old_mask = ::umask(022);
  // With umask 022, a file created with mode 0666 ends up 0666 & ~022 = 0644.
  EXPECT_EQ(Command(prog).run(context, {.output = path("out")}), 0);
  ::umask(old_mask);
  // The mask is restored before any assertion can stop the test, so later tests never inherit it.
  struct stat st;
  ASSERT_EQ(::stat(path("out").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The child's stderr shares the output file, so the lines keep the order they were written in and
// the error file is never created.
TEST_F(RunCommandTest, MergeStderrIgnoresTheErrorFile) {
  std::string prog = script("both", "echo out; echo err >&2; echo out2\n");
  EXPECT_EQ(
      Command(prog).run(context, {.output = path("out"), .error = path("err")}, RUN_MERGE_STDERR),
      0);
  EXPECT_EQ(contents(path("out")), "out\nerr\nout2\n");
  EXPECT_FALSE(fs::exists(path("err")));
}

TEST_F(RunCommandTest, UnopenableRedirectionWarnsAndRunsNothing) {
  std::string marker = path("ran");
  std::string prog = script("touch_it", "touch '" + marker + "'\n");
  fs::create_directory(path("adir"));
  Command touch(prog);

  testing::internal::CaptureStderr();
  errno = 0;
  // A directory cannot be opened for writing, so run returns -1 with errno EISDIR and reports the
  // file, the direction, the program and strerror.
  EXPECT_EQ(touch.run(context, {.output = path("adir")}), -1);
  EXPECT_EQ(errno, EISDIR);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob test: cannot open " + path("adir") + " for writing (prog " + prog +
                "): " + std::strerror(EISDIR) + "\n");

  testing::internal::CaptureStderr();
  // A missing input file fails the same way, with ENOENT and "for reading".
  EXPECT_EQ(touch.run(context, {.input = path("missing")}), -1);
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "hob test: cannot open " + path("missing") + " for reading (prog " + prog +
                "): " + std::strerror(ENOENT) + "\n");

  testing::internal::CaptureStderr();
  // A bad error file stops the run even though the output file opened.
  EXPECT_EQ(touch.run(context, {.output = path("out"), .error = path("adir")}), -1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("cannot open " + path("adir") +
                                                        " for writing"),
            std::string::npos);
  EXPECT_FALSE(fs::exists(marker));
}

// Identical inode and device on descriptors 0, 1 and 2 show the redirections reached the child
// only.
TEST_F(RunCommandTest, OurOwnStandardHandlesStayPut) {
  std::string prog = script("say", "echo hi; echo oops >&2\n");
  struct stat before[3], after[3];
  for (int fd = 0; fd < 3; ++fd) ASSERT_EQ(::fstat(fd, &before[fd]), 0);
  EXPECT_EQ(Command(prog).run(context, {"/dev/null", path("out"), ""}, RUN_MERGE_STDERR), 0);
  for (int fd = 0; fd < 3; ++fd) {
    ASSERT_EQ(::fstat(fd, &after[fd]), 0);
    EXPECT_EQ(before[fd].st_ino, after[fd].st_ino) << "fd " << fd;
    EXPECT_EQ(before[fd].st_dev, after[fd].st_dev) << "fd " << fd;
  }
}

TEST_F(RunCommandTest, MissingProgramGivesMinusOneWithErrno) {
  Command missing(path("no_such_program"));
  missing.arg("-q");
  errno = 0;
  EXPECT_EQ(missing.run(context), -1);
  EXPECT_EQ(errno, ENOENT);

  // A search along PATH (one we control: an unreadable directory on the
  // caller's PATH would give EACCES instead).
  std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", dir_.c_str(), 1);
  errno = 0;
  // PATH now holds only the scratch directory, where this name is absent, so the search ends in
  // ENOENT.
  EXPECT_EQ(Command("hob_no_such_program_on_path").run(context), -1);
  EXPECT_EQ(errno, ENOENT);
  ::setenv("PATH", old_path.c_str(), 1);
}

TEST_F(RunCommandTest, ValuesWithBlanksStayOneWord) {
  std::string prog = script("args", "echo $#; for a in \"$@\"; do echo \"[$a]\"; done\n");
  Command args(prog);
  args.arg("-x").arg("a b\tc").fmt_arg("-m%s", " it's \"quoted\" ").arg("");
  // The script prints its argument count and then each argument in brackets. Four words arrive,
  // with none split, unquoted or dropped, even the empty one.
  EXPECT_EQ(args.run(context, {.output = path("out")}), 0);
  EXPECT_EQ(contents(path("out")), "4\n[-x]\n[a b\tc]\n[-m it's \"quoted\" ]\n[]\n");
}

// Exit statuses pass through unchanged, even 200. A child killed by a signal gives 128 plus the
// signal number, so SIGTERM (15) gives 143.
TEST_F(RunCommandTest, ExitCodesAndSignals) {
  struct {
    const char* body;
    int expected;
  } cases[] = {
      {"exit 0\n", 0},
      {"exit 1\n", 1},
      {"exit 200\n", 200},
      {"kill -TERM $$\n", 128 + SIGTERM},
      {"kill -KILL $$\n", 128 + SIGKILL},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Command(script("exits", c.body)).run(context), c.expected) << c.body;
  }
}

TEST_F(RunCommandTest, ExtraEnvironmentReplacesInheritedValueForOneCommand) {
  ::setenv("HOB_RUN_VAR", "inherited", 1);
  std::string prog = script("env", "echo \"[$HOB_RUN_VAR]\"\n");
  Command with_env(prog);
  with_env.set_env("HOB_RUN_VAR", "first").set_env("HOB_RUN_VAR", "a b");
  EXPECT_EQ(with_env.run(context, {.output = path("out")}, RUN_APPEND_STDOUT), 0);
  // A command without set_env sees the inherited value, and this process's own variable is
  // unchanged afterwards.
  EXPECT_EQ(Command(prog).run(context, {.output = path("out")}, RUN_APPEND_STDOUT), 0);
  EXPECT_EQ(contents(path("out")), "[a b]\n[inherited]\n");
  EXPECT_STREQ(std::getenv("HOB_RUN_VAR"), "inherited");
}

TEST_F(RunCommandTest, DefaultInputAppliesWhenNoInputFileIsGiven) {
  std::string prog = script("stdin", "cat\n");
  std::ofstream(path("in")) << "from default\n";
  std::ofstream(path("in2")) << "from caller\n";
  Command cat(prog);
  // The default input is used only when the call names no input file.
  cat.set_default_input(path("in"));
  EXPECT_EQ(cat.run(context, {.output = path("out")}), 0);
  EXPECT_EQ(contents(path("out")), "from default\n");
  EXPECT_EQ(cat.run(context, {.input = path("in2"), .output = path("out")}), 0);
  EXPECT_EQ(contents(path("out")), "from caller\n");
}

// A signal that arrives while the child runs is handled after it has exited.
bool marker_seen_by_handler = false;
int handler_calls = 0;
std::string handler_marker;
// Records whether the marker exists when the handler runs. The child makes the marker only after
// its sleep, so true shows delivery waited for the child to end.
void record_marker(int) {
  ++handler_calls;
  marker_seen_by_handler = ::access(handler_marker.c_str(), F_OK) == 0;
}

TEST_F(RunCommandTest, SignalsWaitUntilTheChildHasExited) {
  handler_marker = path("child_done");
  handler_calls = 0;
  marker_seen_by_handler = false;
  ASSERT_EQ(signal_register(SIGUSR1, record_marker), 0);
  // The script signals its parent, sleeps 0.2 seconds and only then touches the marker.
  std::string prog =
      script("signaller", "kill -USR1 $PPID; sleep 0.2; touch '" + handler_marker + "'\n");
  EXPECT_EQ(Command(prog).run(context), 0);
  signal_unregister(SIGUSR1, record_marker);
  EXPECT_EQ(handler_calls, 1);
  EXPECT_TRUE(marker_seen_by_handler);
}

TEST_F(RunCommandTest, ReadPipeYieldsOutputAndStatus) {
  // The string goes through a shell, so ";" and "exit 3" work; mode "r" reads the command's
  // stdout.
  FILE* stream = pipe_open("echo 'one two'; echo three; exit 3", "r");
  ASSERT_NE(stream, nullptr);
  char buffer[64];
  std::string text;
  while (std::fgets(buffer, sizeof buffer, stream)) text += buffer;
  EXPECT_EQ(text, "one two\nthree\n");
  // pipe_close waits and returns the exit status; a second close of the same stream gives -1.
  EXPECT_EQ(pipe_close(stream), 3);
  EXPECT_EQ(pipe_close(stream), -1);  // already closed
}

TEST_F(RunCommandTest, WritePipeFeedsTheCommand) {
  std::string out = path("fed");
  FILE* stream = pipe_open("cat > '" + out + "'; exit 5", "w");
  ASSERT_NE(stream, nullptr);
  std::fputs("line 1\nline 2\n", stream);
  EXPECT_EQ(pipe_close(stream), 5);
  EXPECT_EQ(contents(out), "line 1\nline 2\n");
}

TEST_F(RunCommandTest, WritingToAFilterThatStoppedReadingIsSurvived) {
  struct sigaction before {};
  ::sigaction(SIGPIPE, nullptr, &before);
  FILE* stream = pipe_open("exit 0", "w");
  ASSERT_NE(stream, nullptr);
  // 32 blocks of 65536 bytes make 2 MiB, more than a pipe buffer usually holds, so the writes go
  // on after the reader has exited.
  std::string block(65536, 'x');
  for (int i = 0; i < 32; ++i) std::fwrite(block.data(), 1, block.size(), stream);
  // The process survives the broken pipe, and SIGPIPE's disposition is the same afterwards as
  // before.
  EXPECT_EQ(pipe_close(stream), 0);
  struct sigaction after {};
  ::sigaction(SIGPIPE, nullptr, &after);
  EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST_F(RunCommandTest, VectorPipeRunsWithoutShell) {
  // The words are not expanded: "$HOME" and "*" arrive literally, and printf repeats its format
  // for each argument.
  FILE* stream = pipe_open_vector({"printf", "%s|", "a b", "$HOME", "*"}, "r");
  ASSERT_NE(stream, nullptr);
  char buffer[64] = {};
  ASSERT_NE(std::fgets(buffer, sizeof buffer, stream), nullptr);
  EXPECT_STREQ(buffer, "a b|$HOME|*|");
  EXPECT_EQ(pipe_close(stream), 0);

  errno = 0;
  EXPECT_EQ(pipe_open_vector({path("no_such_program")}, "r"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(RunCommandTest, PipeModesAndNoexec) {
  // Mode "a" is refused with a null stream, and pipe_close refuses a stream it did not open, such
  // as stdout.
  EXPECT_EQ(pipe_open("true", "a"), nullptr);
  EXPECT_EQ(pipe_close(stdout), -1);

  context.trace = true;
  context.noexec = true;
  std::string marker = path("ran");
  testing::internal::CaptureStderr();
  // Under noexec, Popen writes its "-> Popen(command,mode)" trace line and returns null without
  // running anything.
  EXPECT_EQ(Popen(context, "touch '" + marker + "'", "w"), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "-> Popen(touch '" + marker + "',w)\n");
  EXPECT_FALSE(fs::exists(marker));

  // pipe_open itself runs under -n (release's check relies on it).
  FILE* stream = pipe_open("echo yes", "r");
  ASSERT_NE(stream, nullptr);
  char buffer[16] = {};
  EXPECT_NE(std::fgets(buffer, sizeof buffer, stream), nullptr);
  EXPECT_STREQ(buffer, "yes\n");
  EXPECT_EQ(pipe_close(stream), 0);

  context.noexec = false;
  testing::internal::CaptureStderr();
  stream = Popen(context, "cat > '" + marker + "'", "w");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "-> Popen(cat > '" + marker + "',w)\n");
  ASSERT_NE(stream, nullptr);
  std::fputs("msg\n", stream);
  EXPECT_EQ(pipe_close(stream), 0);
  EXPECT_EQ(contents(marker), "msg\n");
}

}  // namespace
