// The programs a working directory records for its directories: HOB/Update.prg
// (a module's -u program, run after update) and HOB/Checkin.prg (its -i
// program, run after commit). Each gets the repository directory as one more
// word, and runs only when the modules file defines it for that directory.
#pragma once

#include <string>

class RunContext;

// Whether `program`, the first line of the administrative file `path`
// (HOB/Update.prg for `option` 'u', HOB/Checkin.prg for 'i') of the working
// directory of `repository`, may run: only a program that the modules file
// gives a module of that directory does. Otherwise warns that it is not
// run. A working directory received from someone else is no executable.
bool recorded_program_may_run(const RunContext& context, const char* path, char option,
                              const std::string& program, const std::string& repository);

// Runs the current directory's update program, if any; `update_dir` names the
// directory for the user.
void run_update_program(const RunContext& context, const std::string& update_dir);

// Runs the current directory's check-in program, if any.
void run_checkin_program(const RunContext& context, const std::string& directory);
