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

// The clean-up run before a fatal exit (the driver installs lock removal).
void set_fatal_cleanup(void (*cleanup)());
void run_fatal_cleanup();
