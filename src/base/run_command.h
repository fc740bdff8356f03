// Running other programs: commands built word by word as values and run
// synchronously with optional redirections, and pipes to and from child
// programs. Children are started without a shell from the words as built;
// only pipe_open runs a user-configured command line through /bin/sh. Every
// run honours -t (trace line first) and -n.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Flags of Command::run. Other bits are ignored.
inline constexpr int RUN_MERGE_STDERR = 1 << 0;    // stderr goes where stdout goes
inline constexpr int RUN_EVEN_IF_NOEXEC = 1 << 1;  // run under -n (readers only)
inline constexpr int RUN_APPEND_STDOUT = 1 << 2;   // append to the output file
inline constexpr int RUN_APPEND_STDERR = 1 << 3;   // append to the error file

// Files for a child's standard handles; an empty path leaves the handle
// inherited (standard input: the command's default input, if it has one).
class RunContext;

struct Redirections {
  std::string input{};
  std::string output{};
  std::string error{};  // not opened with RUN_MERGE_STDERR
};

// One program run: its words, extra environment and default input.
class Command {
 public:
  Command() = default;
  // A command whose first word is `program`, blanks and all.
  explicit Command(std::string_view program) { arg(program); }

  // Appends the text as one word, blanks and all.
  Command& arg(std::string_view text);
  // Appends the printed format as one word.
  [[gnu::format(printf, 2, 3)]] Command& fmt_arg(const char* format, ...);
  // Appends the words of a text split at runs of blanks and tabs (no
  // quoting). Only for texts that are command lines by nature (an editor,
  // a filter program); single values go through arg.
  Command& words_from(std::string_view line);
  // Gives the children NAME=VALUE in their environment, replacing an
  // inherited NAME.
  Command& set_env(std::string_view name, std::string_view value);
  // Standard input for the children when a run redirects none (instead of
  // inheriting ours).
  Command& set_default_input(std::string_view path);

  // Starts `launch` (its first word the program, the rest leading
  // arguments) in place of the first word; everything else, the trace line
  // and print included, goes by the words as built. For a first word known
  // to be a mere launcher that execs `launch` with the same arguments.
  Command& run_through(std::vector<std::string> launch);

  const std::vector<std::string>& words() const { return words_; }
  bool empty() const { return words_.empty(); }
  // Writes the words as '%s' separated by single blanks, nothing after the last.
  void print(FILE* stream) const;

  // Runs the command and waits. Returns the exit code (0..255, 128 + signal
  // number for a killed child), 0 without running under -n (unless
  // RUN_EVEN_IF_NOEXEC), or -1: a redirection file could not be opened
  // (warned; nothing run) or the program could not be started (errno set; no
  // message: callers report). Our own standard handles are never touched;
  // redirections are made in the child only.
  int run(const RunContext& run, const Redirections& redirections = {}, int flags = 0) const;

 private:
  std::vector<std::string> words_;
  std::vector<std::pair<std::string, std::string>> extra_env_;
  std::string default_input_;
  std::vector<std::string> launch_;
};

// The file a program name without '/' runs from along PATH (looked up once
// per run); empty when there is none.
std::string find_program(const std::string& name);

// Writes "PROG CMD: Executing 'WORD' 'WORD'..." on standard output: the
// line that announces a program the user configured, before it runs.
void announce_execution(const RunContext& run, const Command& command);

// Traces "-> Popen(%s,%s)"; nullptr under -n; otherwise pipe_open.
FILE* Popen(const RunContext& run, const std::string& command, const char* mode);
// Runs a command line through /bin/sh -c with a real pipe to its standard
// input ("w") or from its standard output ("r"). No trace, no -n test.
// nullptr (errno set) when the mode has neither 'r' nor 'w' or no child starts.
FILE* pipe_open(const std::string& command, const char* mode);
// The same for an argument vector, without a shell.
FILE* pipe_open_vector(const std::vector<std::string>& words, const char* mode);
// Closes the stream and waits for its command; returns the command's exit
// status as Command::run does, or -1 for a stream not opened by pipe_open.
int pipe_close(FILE* stream);
