// The one error reporter: every message of the program goes through here.
#pragma once

#include <cstdio>
#include <string>

// Writes "prog cmd: message[: strerror]\n" to stderr. A nonzero status runs the
// fatal clean-ups (lock removal, temporary files) and exits with that status.
[[gnu::format(printf, 3, 4)]] void report_problem(int status, int error_number,
                                                  const char* format, ...);

// The same on another stream, always with the "prog: " prefix.
[[gnu::format(printf, 4, 5)]] void report_problem_to(FILE* stream, int status,
                                                     int error_number,
                                                     const char* format, ...);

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
