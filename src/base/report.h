// The one error reporter: every message of the program goes through here.
#pragma once

#include <cstdio>
#include <set>
#include <string>

// Writes "prog cmd: message[: strerror]\n" to stderr. A nonzero status runs the
// fatal clean-ups (lock removal, temporary files) and exits with that status.
[[gnu::format(printf, 3, 4)]] void report_problem(int status, int error_number,
                                                  const char* format, ...);

// The same on another stream, always with the "prog: " prefix.
[[gnu::format(printf, 4, 5)]] void report_problem_to(FILE* stream, int status,
                                                     int error_number,
                                                     const char* format, ...);

class HeldReports;

// What a run's messages go out with: the names they start with, the held
// reports, whether an error went where no count carries it, and how usage
// texts are shown. A RunContext owns one. report_problem writes through the
// newest Output alive: a fatal report ends the run from any depth and runs
// the exit clean-ups, the same road the termination signals take, so it
// cannot wait for a context to be handed to it.
class Output {
 public:
  Output();
  ~Output();
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  std::string program_name;      // last component of argv[0], as typed
  std::string command_name;      // command word, then the command's full name
  bool usage_as_help = false;    // --help: usage texts answer on standard output
  bool error_noted = false;      // note_reported_error

  // True the first time it is asked about `key` in the run: for what is said
  // once however often it happens.
  bool first_time(const std::string& key) { return said_.insert(key).second; }

 private:
  friend class HeldReports;
  friend void report_problem(int, int, const char*, ...);
  friend Output& current_output();
  enum Unlisted { kUnlisted };
  explicit Output(Unlisted);
  HeldReports* innermost_holder_ = nullptr;
  Output* outer_;
  std::set<std::string> said_;
};

// The Output report_problem writes through (a default one when no run
// context lives).
Output& current_output();

// Keeps the messages that report_problem would write (status 0) while it
// lives: work decided for many files first and carried out file by file
// later writes each file's messages when its turn comes. A fatal message
// writes what is held before it; what is held and never taken is written
// when the holder ends. Holders nest; the innermost one holds.
class HeldReports {
 public:
  HeldReports();
  ~HeldReports();
  HeldReports(const HeldReports&) = delete;
  HeldReports& operator=(const HeldReports&) = delete;

  // The messages held so far, which are no longer held.
  std::string take();

 private:
  friend void report_problem(int, int, const char*, ...);
  Output& output_;
  std::string text_;
  HeldReports* outer_;
};

// Writes messages taken from a HeldReports where they now belong (after
// whatever went to standard output before).
void write_held_reports(const std::string& text);

// Marks that an error was reported where no error count can carry it (a
// step deep inside a classification, say): the command's exit status is
// then at least 1, whatever its count says.
void note_reported_error();
bool reported_error_noted();

// Ends the program with `status` after the fatal clean-ups. Used by
// report_problem and by anything else that must stop at once.
[[noreturn]] void exit_program(int status);

// Clean-ups run, newest first, before the program ends: on a fatal error and
// at the driver's normal exit (lock removal registers itself here).
// Registering the same function twice keeps one.
void add_exit_cleanup(void (*cleanup)());
void run_exit_cleanups();
