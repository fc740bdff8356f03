// The one error reporter: every message of the program goes through here.
#pragma once

#include <cstdio>

// Writes "prog cmd: message[: strerror]\n" to stderr. A nonzero status runs the
// fatal clean-ups (lock removal, temporary files) and exits with that status.
[[gnu::format(printf, 3, 4)]] void report_problem(int status, int error_number,
                                                  const char* format, ...);

// The same on another stream, always with the "prog: " prefix.
[[gnu::format(printf, 4, 5)]] void report_problem_to(FILE* stream, int status,
                                                     int error_number,
                                                     const char* format, ...);

// Ends the program with `status` after the fatal clean-ups. Used by
// report_problem and by anything else that must stop at once.
[[noreturn]] void exit_program(int status);

// Clean-ups run, newest first, before the program ends: on a fatal error and
// at the driver's normal exit (lock removal registers itself here).
// Registering the same function twice keeps one.
void add_exit_cleanup(void (*cleanup)());
void run_exit_cleanups();
