// Running other programs: one process-wide argument vector that is built word
// by word and run synchronously with optional redirections, and pipes to and
// from child programs. Children are started without a shell from the vector
// as built; only pipe_open runs a user-configured command line through
// /bin/sh. Every run honours -t (trace line first) and -n.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

// Flags of cmd_run. Other bits are ignored.
inline constexpr int RUN_MERGE_STDERR = 1 << 0;    // stderr goes where stdout goes
inline constexpr int RUN_EVEN_IF_NOEXEC = 1 << 1;  // run under -n (readers only)
inline constexpr int RUN_APPEND_STDOUT = 1 << 2;   // append to the output file
inline constexpr int RUN_APPEND_STDERR = 1 << 3;   // append to the error file

// Starts a new vector: prints the format and splits the result at runs of
// blanks and tabs (no quoting). Also forgets the previous vector's extra
// environment and default input. Only for texts that are command lines by
// nature; single values go through cmd_arg/cmd_fmt_arg.
[[gnu::format(printf, 1, 2)]] void cmd_start(const char* format, ...);
// Starts a new, empty vector (for a first word that must not be split).
void cmd_reset();
// Appends the text as one word, blanks and all.
void cmd_arg(std::string_view text);
// Appends the printed format as one word.
[[gnu::format(printf, 1, 2)]] void cmd_fmt_arg(const char* format, ...);
// Appends the printed format split at blanks and tabs, as cmd_start does.
[[gnu::format(printf, 1, 2)]] void cmd_fmt_words(const char* format, ...);
// Writes the words as '%s' separated by single blanks, nothing after the last.
void cmd_print(FILE* stream);
// The words of the current vector.
const std::vector<std::string>& cmd_words();

// Gives the children of the current vector NAME=VALUE in their environment,
// replacing an inherited NAME. Lasts until the next cmd_start/cmd_reset.
void cmd_set_env(std::string_view name, std::string_view value);
// Standard input for the current vector's children when cmd_run is given no
// input file (instead of inheriting ours). Lasts until the next start.
void cmd_set_default_input(std::string_view path);

// Runs the vector and waits. Each file may be null (the handle is inherited).
// Returns the exit code (0..255, 128 + signal number for a killed child), 0
// without running under -n (unless RUN_EVEN_IF_NOEXEC), or -1: a redirection
// file could not be opened (warned; nothing run) or the program could not be
// started (errno set; no message: callers report). Our own standard handles
// are never touched; redirections are made in the child only.
int cmd_run(const char* input, const char* output, const char* error, int flags);

// Traces "-> Popen(%s,%s)"; nullptr under -n; otherwise pipe_open.
FILE* Popen(const std::string& command, const char* mode);
// Runs a command line through /bin/sh -c with a real pipe to its standard
// input ("w") or from its standard output ("r"). No trace, no -n test.
// nullptr (errno set) when the mode has neither 'r' nor 'w' or no child starts.
FILE* pipe_open(const std::string& command, const char* mode);
// The same for an argument vector, without a shell.
FILE* pipe_open_vector(const std::vector<std::string>& words, const char* mode);
// Closes the stream and waits for its command; returns the command's exit
// status as cmd_run does, or -1 for a stream not opened by pipe_open.
int pipe_close(FILE* stream);
