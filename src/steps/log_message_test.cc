/*
 * Tests the log-message step through its three entry points: the change summary writer, the edit
 * cycle of LogMessageEditor, and the loginfo filter runner with its command substitution. The
 * fixture builds a scratch repository with an empty HOBROOT and makes the scratch directory
 * current. It points TMPDIR and standard input at files of its own, and the context's editor at a
 * shell script. Each run of that script records what it saw into numbered files and then alters
 * the message file as the test arranged by run number beforehand. Fatal paths run inside
 * EXPECT_EXIT, so the exit ends a child process and not the test binary.
 */
#include "steps/log_message.h"

#include <fcntl.h>
#include <stdio_ext.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/run_context.h"
#include "repo/test_archives.h"

namespace fs = std::filesystem;

namespace {

// The ruler around the administrative block of the message file: the prefix, 70 dashes and a
// newline; the expectations put one before the "Enter Log" lines and one after the change summary.
const std::string kDashLine = "HOB: " + std::string(70, '-') + "\n";
// The two lines written after the first ruler; the second is the bare prefix, which is dropped on
// reading back like every other line that starts with it.
const std::string kEnterLog =
    "HOB: Enter Log.  Lines beginning with `HOB: ' are removed automatically\nHOB: \n";
// The whole question printed on standard output when the message comes back empty or unchanged;
// tests build the expected output from whole copies of it, one per time it is asked.
const std::string kPrompt =
    "\nLog message unchanged or not specified\n"
    "a)bort, c)continue, e)dit, !)reuse this message unchanged for remaining dirs\n"
    "Action: (continue) ";

// The fake editor: run N copies the message file it was given (its last
// argument) to seen.N and its arguments to args.N, then replaces the file by
// replace.N or appends append.N when those exist, and exits with the number
// in exit.N (0 without it). With touch.N it dates the file back to 2001, so
// that its modification time surely changes.
const char* kEditorScript = R"(#!/bin/sh
dir=$(dirname "$0")
n=$(( $(cat "$dir/count" 2>/dev/null || echo 0) + 1 ))
echo $n > "$dir/count"
for last; do :; done
printf '%s\n' "$@" > "$dir/args.$n"
cp "$last" "$dir/seen.$n"
if [ -f "$dir/replace.$n" ]; then cat "$dir/replace.$n" > "$last"; fi
if [ -f "$dir/append.$n" ]; then cat "$dir/append.$n" >> "$last"; fi
if [ -f "$dir/touch.$n" ]; then touch -d 2001-01-01 "$last"; fi
exit $(cat "$dir/exit.$n" 2>/dev/null || echo 0)
)";

// Prints its argument count and then each argument on a line of its own
// into the file named by the first word of the filter line.
const char* kArgumentScript = R"(#!/bin/sh
out=$1; shift
echo "$#" > "$out"
printf '%s\n' "$@" >> "$out"
cat > /dev/null
)";

// A scratch repository with HOBROOT, the fake editor as EDITOR, temporary
// files in a directory of their own, the scratch directory current, and
// standard input read from a file of answers (empty: end of input).
class LogMessageTest : public testing::Test {
 protected:
  RunContext context;  // the test's own run
  // The order matters: the working directory is saved before chdir so TearDown can return to it,
  // and the scratch directory becomes current because filter reports name the current directory.
  void SetUp() override {
    ASSERT_FALSE(scratch_.path().empty());
    saved_cwd_ = current_dir().value_or("/");
    ASSERT_EQ(::chdir(scratch_.path().c_str()), 0);
    root_ = scratch_ / "repo";
    fs::create_directories(root_ + "/HOBROOT");
    // proj/sub is the default repository directory of edit(); the tests' "^proj" lines in
    // editinfo, rcsinfo and loginfo match it.
    fs::create_directories(root_ + "/proj/sub");
    editor_dir_ = scratch_ / "editor";
    write_script(editor_dir_ + "/edit", kEditorScript);
    tmp_ = scratch_ / "tmp";
    fs::create_directories(tmp_);
    // A null TMPDIR is kept as nullopt so that TearDown unsets the variable instead of setting it
    // to an empty value.
    const char* tmpdir = std::getenv("TMPDIR");
    saved_tmpdir_ = tmpdir ? std::optional<std::string>(tmpdir) : std::nullopt;
    ::setenv("TMPDIR", tmp_.c_str(), 1);

    // The program and command names give the "hob commit:" and "hob [commit aborted]:" prefixes
    // that the error expectations match.
    context.root = root_;
    context.editor = editor_dir_ + "/edit";
    context.set_program_name("hob");
    context.set_command_name("commit");
    // The real standard input is kept so restore_stdin can put it back; answers("") then makes it
    // an empty file, so an unplanned prompt reads end of input instead of waiting at a terminal.
    saved_stdin_ = ::dup(0);
    answers("");
  }
  void TearDown() override {
    // Standard input goes back before its saved copy is closed; TMPDIR and the directory are then
    // restored in turn.
    restore_stdin();
    ::close(saved_stdin_);
    if (saved_tmpdir_)
      ::setenv("TMPDIR", saved_tmpdir_->c_str(), 1);
    else
      ::unsetenv("TMPDIR");
    EXPECT_EQ(::chdir(saved_cwd_.c_str()), 0);
  }

  static void write_script(const std::string& path, const std::string& text) {
    // Mode 0755 lets the script run as EDITOR, an editinfo program or a loginfo filter.
    write_text(path, text);
    ::chmod(path.c_str(), 0755);
  }

  // Standard input reads `text` from now on.
  void answers(const std::string& text) {
    // Each call starts from the real standard input and writes a file under a new number, so
    // earlier answer files are never reused.
    restore_stdin();
    std::string path = scratch_ / ("answers." + std::to_string(++answer_files_));
    write_text(path, text);
    int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ::dup2(fd, 0);
    ::close(fd);
  }
  void restore_stdin() {
    // Bytes that stdio already buffered from the previous answer file would otherwise be read
    // before the new file's text; clearerr drops the end-of-file flag an exhausted file left set.
    __fpurge(stdin);
    std::clearerr(stdin);
    // During SetUp's first answers("") no answer file exists yet, so nothing is put back.
    if (answer_files_ > 0) ::dup2(saved_stdin_, 0);
  }

  // What the fake editor's run `n` does.
  void editor_appends(int n, const std::string& text) {
    // The script looks for these files by run number, and the number counts on across every edit
    // call in one test, so a second edit in a test is run 2.
    write_text(editor_dir_ + "/append." + std::to_string(n), text);
  }
  void editor_replaces(int n, const std::string& text) {
    write_text(editor_dir_ + "/replace." + std::to_string(n), text);
  }
  void editor_touches(int n) { write_text(editor_dir_ + "/touch." + std::to_string(n), ""); }
  void editor_exits(int n, int status) {
    write_text(editor_dir_ + "/exit." + std::to_string(n), std::to_string(status) + "\n");
  }
  int editor_runs() const {
    auto count = read_file(editor_dir_ + "/count");
    // No count file means the script never ran: zero runs.
    return count ? std::stoi(*count) : 0;
  }
  // The message file as editor run `n` found it.
  std::string seen(int n) const {
    // "<missing>" makes a failed comparison show that the run never happened.
    return read_file(editor_dir_ + "/seen." + std::to_string(n)).value_or("<missing>");
  }
  std::vector<std::string> editor_arguments(int n) const {
    std::vector<std::string> words;
    // The script prints one argument per line; the last one is the message file.
    auto lines = read_lines(editor_dir_ + "/args." + std::to_string(n));
    if (lines)
      for (const FileLine& line : *lines) words.push_back(line.text);
    return words;
  }

  // Runs the edit cycle on `message`, keeping standard output and error.
  void edit(std::string& message, const ChangeList& changes = {},
            const std::optional<std::string>& directory = std::nullopt,
            const std::string& relative = "proj/sub") {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // The repository path is the scratch repository joined with `relative`, "proj/sub" unless a
    // test names another.
    editor_.edit(context, directory, message, root_ + "/" + relative, changes);
    errors_ = testing::internal::GetCapturedStderr();
    output_ = testing::internal::GetCapturedStdout();
  }

  // One object for the whole test, so a "!" answer and the remembered template carry over between
  // edit calls; PromptAnswers replaces it per case.
  LogMessageEditor editor_;  // one run's
  ScratchDir scratch_;
  std::string root_;
  std::string editor_dir_;
  std::string tmp_;
  std::string saved_cwd_;
  std::optional<std::string> saved_tmpdir_;
  int saved_stdin_ = -1;
  int answer_files_ = 0;
  std::string output_;
  std::string errors_;
};

// --- write_change_summary ------------------------------------------------

std::string summary(std::string_view prefix, const ChangeList& changes) {
  char* buffer = nullptr;
  size_t size = 0;
  // open_memstream gives a FILE that writes into a growing buffer; buffer and size are only final
  // after fclose, and the buffer is then the caller's to free.
  FILE* stream = ::open_memstream(&buffer, &size);
  write_change_summary(stream, prefix, changes);
  std::fclose(stream);
  std::string text(buffer, size);
  std::free(buffer);
  return text;
}

TEST(ChangeSummary, BlocksInFixedOrderWithoutNotes) {
  // The list mixes kinds out of block order: the blocks still come Modified, Added, Removed, names
  // keep the list's order within a block (b.c before a.c), and the note is left out.
  ChangeList changes = {{"gone.c", ChangeKind::REMOVED},
                        {"- New directory", ChangeKind::DIRECTORY_NOTE},
                        {"new.c", ChangeKind::ADDED},
                        {"b.c", ChangeKind::MODIFIED},
                        {"a.c", ChangeKind::MODIFIED}};
  EXPECT_EQ(summary("HOB: ", changes),
            "HOB: Modified Files:\nHOB: \tb.c a.c \n"
            "HOB: Added Files:\nHOB: \tnew.c \n"
            "HOB: Removed Files:\nHOB: \tgone.c \n");
  EXPECT_EQ(summary("", {{"x", ChangeKind::ADDED}}), "Added Files:\n\tx \n");
  // No changes, or only notes, give no output at all, not even a heading.
  EXPECT_EQ(summary("HOB: ", {}), "");
  EXPECT_EQ(summary("HOB: ", {{"- New directory", ChangeKind::DIRECTORY_NOTE}}), "");
}

TEST(ChangeSummary, NamesWrapBeforeColumnSeventy) {
  // Columns start at 8; a 20-character name fits while it ends by column 70.
  std::string a(20, 'a'), b(20, 'b'), c(20, 'c'), d(20, 'd'), e(61, 'e');
  // Worked numbers, counting the tab as reaching column 8: a, b and c with their spaces give
  // 8+20+1+20+1+20 = 70, the limit, so d starts a new line; d then e would give 8+20+1+61 = 90, so
  // e has a line of its own.
  ChangeList changes = {{a, ChangeKind::MODIFIED},
                        {b, ChangeKind::MODIFIED},
                        {c, ChangeKind::MODIFIED},
                        {d, ChangeKind::MODIFIED},
                        {e, ChangeKind::MODIFIED}};
  EXPECT_EQ(summary("HOB: ", changes), "HOB: Modified Files:\nHOB: \t" + a + " " + b + " " + c +
                                           " \nHOB: \t" + d + " \nHOB: \t" + e + " \n");
}

// --- the edit cycle ------------------------------------------------------

TEST_F(LogMessageTest, MessageFileLayoutAndResult) {
  // "HOB: dropped" has the whole prefix and goes; "HOB:kept" lacks the space and stays; the CR LF
  // comes back as a plain newline.
  editor_appends(1, "new text\nHOB: dropped\nHOB:kept without blank\r\n");
  std::string message = "old message";
  ChangeList changes = {{"a.c", ChangeKind::MODIFIED},
                        {"b.c", ChangeKind::ADDED},
                        {"c.c", ChangeKind::REMOVED}};
  edit(message, changes, "sub");

  // The starting message is written first, then the rulers around the notice, the "Committing in"
  // line for the given directory and the summary.
  EXPECT_EQ(seen(1), "old message\n" + kDashLine + kEnterLog +
                         "HOB: Committing in sub\nHOB: \n"
                         "HOB: Modified Files:\nHOB: \ta.c \n"
                         "HOB: Added Files:\nHOB: \tb.c \n"
                         "HOB: Removed Files:\nHOB: \tc.c \n" +
                         kDashLine);
  EXPECT_EQ(message, "old message\nnew text\nHOB:kept without blank\n");
  EXPECT_EQ(output_, "");
  EXPECT_EQ(errors_, "");

  // The message file was a fresh "hob" temporary and is gone afterwards.
  std::vector<std::string> words = editor_arguments(1);
  // The message file is the only argument, lies in the test's TMPDIR, is removed afterwards and
  // leaves nothing else there.
  ASSERT_EQ(words.size(), 1u);
  EXPECT_TRUE(words[0].starts_with(tmp_ + "/hob")) << words[0];
  EXPECT_FALSE(path_exists(words[0]));
  EXPECT_TRUE(fs::is_empty(tmp_));
}

TEST_F(LogMessageTest, EmptyStartWithoutDirectory) {
  editor_appends(1, "text\n");
  std::string message;
  edit(message);
  // An empty starting message still gives a first empty line, and that newline stays at the front
  // of the result.
  EXPECT_EQ(seen(1), "\n" + kDashLine + kEnterLog + kDashLine);
  EXPECT_EQ(message, "\ntext\n");
}

TEST_F(LogMessageTest, EditorCommandIsSplitIntoWords) {
  // Two spaces and a tab separate the words; the message file is added after them as the last
  // argument.
  context.editor = editor_dir_ + "/edit  -w\t--opt";
  editor_appends(1, "x\n");
  std::string message;
  edit(message);
  std::vector<std::string> words = editor_arguments(1);
  ASSERT_EQ(words.size(), 3u);
  EXPECT_EQ(words[0], "-w");
  EXPECT_EQ(words[1], "--opt");
  EXPECT_TRUE(words[2].starts_with(tmp_ + "/hob"));
}

TEST_F(LogMessageTest, NoexecReturnsAtOnce) {
  std::string message = "as is";
  context.noexec = true;
  edit(message);
  EXPECT_EQ(editor_runs(), 0);
  EXPECT_EQ(message, "as is");
}

TEST_F(LogMessageTest, FailingEditorIsAWarning) {
  // The editor exits with 3: only a warning, and the file is still read back with the appended
  // text.
  editor_appends(1, "written anyway\n");
  editor_exits(1, 3);
  std::string message;
  edit(message);
  EXPECT_EQ(errors_, "hob commit: warning: editor session failed\n");
  EXPECT_EQ(message, "\nwritten anyway\n");

}

TEST_F(LogMessageTest, EditorThatCannotStartStopsTheCommit) {
  context.editor = scratch_ / "no-such-editor";
  std::string message;
  // The cycle cannot continue without an editor, so the process ends with status 1 and the hint
  // about -e, the environment variables and -m.
  EXPECT_EXIT(editor_.edit(context, std::nullopt, message, root_ + "/proj/sub", {}),
              testing::ExitedWithCode(1),
              "cannot start editor .*/no-such-editor: No such file or directory\n"
              "hob \\[commit aborted\\]: name an editor with -e or in HOBEDITOR, VISUAL or "
              "EDITOR, or give the message with -m\n");
}

TEST_F(LogMessageTest, EditInfoProgramReplacesTheEditor) {
  std::string verifier = scratch_ / "verify";
  write_script(verifier, "#!/bin/sh\necho verified >> \"$1\"\n");
  // The "^other" line does not match proj/sub, so the DEFAULT line's script runs in place of the
  // editor (zero editor runs) and gets the message file as its argument; what it appends becomes
  // part of the message.
  write_text(root_ + "/HOBROOT/editinfo", "^other /bin/false\nDEFAULT " + verifier + "\n");
  std::string message = "m\n";
  edit(message);
  EXPECT_EQ(editor_runs(), 0);
  EXPECT_EQ(message, "m\nverified\n");
}

TEST_F(LogMessageTest, EditInfoRejectionIsFatal) {
  write_text(root_ + "/HOBROOT/editinfo", "^proj /bin/false\n");
  std::string message = "m\n";
  EXPECT_EXIT(editor_.edit(context, std::nullopt, message, root_ + "/proj/sub", {}),
              testing::ExitedWithCode(1),
              "hob \\[commit aborted\\]: Logfile verification failed\n");
  // A program that cannot be found fails verification too, with the system's error text added.
  EXPECT_EXIT(
      {
        write_text(root_ + "/HOBROOT/editinfo", "^proj " + scratch_ / "missing-program" + "\n");
        editor_.edit(context, std::nullopt, message, root_ + "/proj/sub", {});
      },
      testing::ExitedWithCode(1),
      "Logfile verification failed: No such file or directory\n");
}

TEST_F(LogMessageTest, TemplateIsInsertedOncePerName) {
  std::string first = scratch_ / "first.tpl";
  std::string second = scratch_ / "second.tpl";
  write_text(first, "Bug:\r\nReviewed-by:");  // CR LF read as LF; last line ended
  write_text(second, "Ticket:\n");
  // The ALL line names the same file as the "^proj" line.
  write_text(root_ + "/HOBROOT/rcsinfo",
             "^proj " + first + "\n^other " + second + "\nALL " + first + "\n");
  for (int n = 1; n <= 4; ++n) editor_appends(n, "msg\n");

  std::string message;
  edit(message, {}, std::nullopt, "proj/sub");
  // The ALL line adds no second copy of the file that ^proj just gave.
  EXPECT_EQ(seen(1), "\nBug:\nReviewed-by:\n" + kDashLine + kEnterLog + kDashLine);
  message.clear();
  edit(message, {}, std::nullopt, "proj/other");  // same template: not again
  EXPECT_EQ(seen(2), "\n" + kDashLine + kEnterLog + kDashLine);
  message.clear();
  edit(message, {}, std::nullopt, "other");  // second, then the ALL line's first
  // The expected third file holds second and then first again, although first was used before,
  // after second has come in between.
  EXPECT_EQ(seen(3), "\nTicket:\nBug:\nReviewed-by:\n" + kDashLine + kEnterLog + kDashLine);
  EXPECT_EQ(errors_, "");
}

TEST_F(LogMessageTest, MissingTemplateIsAWarning) {
  std::string missing = scratch_ / "missing.tpl";
  write_text(root_ + "/HOBROOT/rcsinfo", "DEFAULT " + missing + "\n");
  editor_appends(1, "msg\n");
  std::string message;
  edit(message);
  // A template that cannot be opened only warns; the message file then has no template text.
  EXPECT_EQ(errors_, "hob commit: Couldn't open rcsinfo template file " + missing + "\n");
  EXPECT_EQ(seen(1), "\n" + kDashLine + kEnterLog + kDashLine);
  EXPECT_EQ(message, "\nmsg\n");
}

TEST_F(LogMessageTest, OnlyAdministrativeLinesGiveTheEmptyMessagePrompt) {
  // The editor leaves only prefixed lines, which all drop out: the question comes, and after Enter
  // the message is empty, not the starting text.
  editor_replaces(1, "HOB: a\nHOB: b\n");
  answers("\n");
  std::string message = "start\n";
  edit(message);
  EXPECT_EQ(output_, kPrompt);
  EXPECT_EQ(message, "");
}

TEST_F(LogMessageTest, UnchangedFilePromptsAndEnterKeepsTheText) {
  std::string message = "keep me\n";
  answers("\n");
  // The editor leaves the file as written, which counts as unchanged: one question, and Enter
  // keeps the starting text.
  edit(message);  // the editor leaves the file alone
  EXPECT_EQ(editor_runs(), 1);
  EXPECT_EQ(output_, kPrompt);
  EXPECT_EQ(message, "keep me\n");
}

TEST_F(LogMessageTest, EndOfInputAborts) {
  // Nobody at the prompt (a script, a closed standard input) never agrees to
  // an unchanged message.
  EXPECT_EXIT(
      {
        std::freopen("/dev/null", "w", stdout);  // the question
        std::string message = "keep me\n";
        editor_.edit(context, std::nullopt, message, root_ + "/proj/sub", {});
      },
      testing::ExitedWithCode(1), "hob \\[commit aborted\\]: aborted by user\n");
}

TEST_F(LogMessageTest, RewrittenFileWithTheSameTextIsNotUnchanged) {
  // A deliberate save of the same text gives a new time: no question.
  std::string message = "same\n";
  // The replacement is exactly what the cycle wrote (seen(1) checks it), so only the modification
  // time set by touch.1 differs.
  std::string text = "same\n" + kDashLine + kEnterLog + kDashLine;
  editor_replaces(1, text);
  editor_touches(1);
  edit(message);
  EXPECT_EQ(seen(1), text);
  EXPECT_EQ(output_, "");
  EXPECT_EQ(message, "same\n");
}

TEST_F(LogMessageTest, PromptAnswers) {
  // For each input: how many times the question is expected, and whether "Unknown input" follows
  // the first one; "?" and "x" are unknown and the question is then asked again.
  struct {
    const char* input;
    int prompts;
    bool unknown;
  } cases[] = {
      {"c\n", 1, false},  {"C\n", 1, false}, {"continue\n", 1, false},
      {"\n", 1, false},   {"?\nc\n", 2, true}, {"x\n\n", 2, true},
  };
  for (const auto& c : cases) {
    editor_ = LogMessageEditor();  // a new run
    answers(c.input);
    std::string message = "start\n";
    edit(message);
    std::string expected;
    for (int i = 0; i < c.prompts; ++i) {
      expected += kPrompt;
      if (c.unknown && i == 0) expected += "Unknown input\n";
    }
    EXPECT_EQ(output_, expected) << c.input;
    EXPECT_EQ(message, "start\n") << c.input;
  }
}

TEST_F(LogMessageTest, EditAgainStartsFromTheStartingText) {
  // The first run deletes everything, "e" asks for a second run, and that run again finds the
  // starting text, not the emptied file.
  editor_replaces(1, "HOB: everything deleted\n");
  editor_appends(2, "second try\n");
  answers("e\n");
  std::string message = "start\n";
  edit(message);
  EXPECT_EQ(editor_runs(), 2);
  EXPECT_EQ(output_, kPrompt);
  EXPECT_EQ(seen(2), "start\n" + kDashLine + kEnterLog + kDashLine);
  EXPECT_EQ(message, "start\nsecond try\n");
}

TEST_F(LogMessageTest, ReuseAnswerHoldsForTheRestOfTheRun) {
  answers("!\n");
  std::string message = "start\n";
  edit(message);
  EXPECT_EQ(output_, kPrompt);
  EXPECT_EQ(message, "start\n");

  std::string next = "other text\n";
  edit(next);
  // After "!" the second directory's edit runs no editor, asks nothing and leaves its message as
  // given.
  EXPECT_EQ(editor_runs(), 1);  // no editor for the next directory
  EXPECT_EQ(next, "other text\n");
  EXPECT_EQ(output_, "");
}

TEST_F(LogMessageTest, AbortIsFatal) {
  // Lower and upper case both abort.
  for (const char* answer : {"a\n", "A\n"}) {
    answers(answer);
    std::string message = "start\n";
    EXPECT_EXIT(
        {
          std::freopen("/dev/null", "w", stdout);  // the question
          editor_.edit(context, std::nullopt, message, root_ + "/proj/sub", {});
        },
        testing::ExitedWithCode(1), "hob \\[commit aborted\\]: aborted by user\n")
        << answer;
  }
}

TEST_F(LogMessageTest, LongMessageIsTruncatedAtWholeLines) {
  // Worked numbers: 200 lines of 100 characters make 20000; 99 lines are 9900, and a 100th would
  // reach kMaxLogMessage, so the message is cut after 99 whole lines with a warning.
  std::string line = std::string(99, 'x') + "\n";
  std::string lines;
  for (int i = 0; i < 200; ++i) lines += line;
  editor_replaces(1, lines);
  std::string message;
  edit(message);
  EXPECT_EQ(errors_, "hob commit: warning: log message truncated!\n");
  ASSERT_EQ(message.size(), 9900u);  // one more line would reach 10000
  EXPECT_EQ(message, lines.substr(0, 9900));

  // 9999 characters still fit.
  editor_replaces(2, std::string(9998, 'y') + "\n");
  message.clear();
  edit(message);
  EXPECT_EQ(errors_, "");
  EXPECT_EQ(message.size(), 9999u);
}

// --- loginfo filters -----------------------------------------------------

TEST(FilterCommand, SubstitutionIsLiteralAndQuoted) {
  // Each case gives the loginfo line, the value for %s and the expected command line.
  struct {
    const char* command;
    const char* argument;
    const char* expected;
  } cases[] = {
      {"log %s", "d a b", "log 'd a b'"},
      {"log %s %s", "d", "log 'd' 'd'"},
      {"%s%s%s%s%s%s%s", "x", "'x''x''x''x''x''x''x'"},  // no limit of six
      {"log %%s 100%% %d %", "d", "log %s 100% %d %"},
      {"log -f%s", "it's", "log -f'it'\\''s'"},
      {"log", "d", "log"},
      // Inside the line's own quotes the value is still one quoted word.
      {"log '%s'", "a b", "log 'a b'"},
      {"log \"%s\"", "$(x) `y`", "log '$(x) `y`'"},
      {"log -f'%s'x", "it's", "log -f'it'\\''s'x"},
      {"log \"in %s here\"", "$(x)", "log \"in \"'$(x)'\" here\""},
      {"log 'in %s'", "a", "log 'in ''a'''"},
      {"log \"\\\"%s\"", "a", "log \"\\\"\"'a'\"\""},
      {"log \\'%s", "a", "log \\''a'"},
      {"log \\%s", "a", "log \\%s"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(substitute_filter_command(c.command, c.argument), c.expected) << c.command;
}

TEST_F(LogMessageTest, FilterReceivesTheReport) {
  std::string out = scratch_ / "report";
  write_text(root_ + "/HOBROOT/loginfo", "^proj cat > " + out + "\n");
  std::string status_path = scratch_ / "status";
  write_text(status_path, "line 1\nline 2");
  FILE* status = std::fopen(status_path.c_str(), "r");
  ASSERT_NE(status, nullptr);
  // Reading one character moves the stream; the expected report still holds the whole status file,
  // and its missing final newline is not added.
  std::fgetc(status);  // the report rewinds it

  ChangeList changes = {{"a.c", ChangeKind::MODIFIED},
                        {"b.c", ChangeKind::ADDED},
                        {"c.c", ChangeKind::REMOVED}};
  int result =
      run_log_filters(context, root_ + "/proj/sub", "the message\n", "1.2.2", status, changes);
  std::fclose(status);
  EXPECT_EQ(result, 0);
  std::string host = host_name().value_or("(unknown)");
  // The report names the repository directory, the host and current directory, the revision, the
  // summary without prefix, and the message followed by a blank line before the status.
  EXPECT_EQ(read_file(out).value_or("<missing>"),
            "Update of " + root_ + "/proj/sub\n"
            "In directory " + host + ":" + scratch_.path() + "\n\n"
            "Revision/Branch: 1.2.2\n\n"
            "Modified Files:\n\ta.c \n"
            "Added Files:\n\tb.c \n"
            "Removed Files:\n\tc.c \n"
            "Log Message:\nthe message\n\n"
            "Status:\nline 1\nline 2");
}

TEST_F(LogMessageTest, ReportWithoutRevisionOrStatus) {
  std::string out = scratch_ / "report";
  write_text(root_ + "/HOBROOT/loginfo", "DEFAULT cat > " + out + "\n");
  // Both an absent and an empty revision leave out the Revision/Branch line, and a change list of
  // only a note gives no summary blocks.
  for (const std::optional<std::string>& revision :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    run_log_filters(context, root_ + "/proj/sub", "m", revision, nullptr,
                    {{"- New directory", ChangeKind::DIRECTORY_NOTE}});
    std::string report = read_file(out).value_or("<missing>");
    EXPECT_TRUE(report.ends_with(":" + scratch_.path() + "\n\nLog Message:\nm\n")) << report;
  }
}

TEST_F(LogMessageTest, FilterArgumentStaysOneWord) {
  std::string script = scratch_ / "args.sh";
  write_script(script, kArgumentScript);
  std::string one = scratch_ / "one";
  std::string two = scratch_ / "two";
  // The ALL line also runs for proj/sub, with %s twice around a literal -x.
  write_text(root_ + "/HOBROOT/loginfo",
             "^proj " + script + " " + one + " %s\n"
             "ALL " + script + " " + two + " %s -x %s\n");
  ChangeList changes = {{"it's a file.c", ChangeKind::MODIFIED},
                        {"gone", ChangeKind::REMOVED},
                        {"$(touch pwned) `x`", ChangeKind::ADDED},
                        {"- New directory", ChangeKind::DIRECTORY_NOTE}};
  EXPECT_EQ(run_log_filters(context, root_ + "/proj/sub", "m\n", std::nullopt, nullptr, changes),
            0);
  // The expected value is the directory relative to the root, then the note and the added,
  // modified and removed names, one space apart; the script's counts of 1 and 3 show each %s stays
  // one word, and no "pwned" file shows the command substitution never ran.
  const std::string argument =
      "proj/sub - New directory $(touch pwned) `x` it's a file.c gone";
  EXPECT_EQ(read_file(one).value_or("<missing>"), "1\n" + argument + "\n");
  EXPECT_EQ(read_file(two).value_or("<missing>"),
            "3\n" + argument + "\n-x\n" + argument + "\n");
  EXPECT_FALSE(path_exists("pwned"));
}

TEST_F(LogMessageTest, FiltersThatCannotStartAreCounted) {
  // A filter's own exit status is its business; one the shell cannot find
  // or start is reported and counted.
  const std::string missing = scratch_ / "no-such-filter";
  const std::string not_executable = root_ + "/HOBROOT/loginfo";
  // The first filter exits 3 and is not counted; the missing program and the loginfo file itself,
  // which is not executable, are the two counted, each reported with its substituted command line.
  write_text(root_ + "/HOBROOT/loginfo", "^proj cat >/dev/null; exit 3\nALL " + missing +
                                             " %s\nALL " + not_executable + " %s\n");
  testing::internal::CaptureStderr();
  EXPECT_EQ(run_log_filters(context, root_ + "/proj/sub", "m", std::nullopt, nullptr, {}), 2);
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("cannot write entry to log filter: " + missing + " 'proj/sub'\n"),
            std::string::npos)
      << errors;
  EXPECT_NE(errors.find("cannot write entry to log filter: " + not_executable + " 'proj/sub'\n"),
            std::string::npos)
      << errors;
}

TEST_F(LogMessageTest, NoFilterRunsUnderNoexec) {
  std::string out = scratch_ / "report";
  write_text(root_ + "/HOBROOT/loginfo", "DEFAULT cat > " + out + "\n");
  context.noexec = true;
  testing::internal::CaptureStderr();
  // Under -n no filter runs, nothing is reported and the count is 0.
  EXPECT_EQ(run_log_filters(context, root_ + "/proj/sub", "m", std::nullopt, nullptr, {}), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(path_exists(out));
}

}  // namespace
