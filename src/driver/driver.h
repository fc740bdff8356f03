// Start-up: environment, global options, repository checks, command lookup.
#pragma once

int hob_main(int argc, char** argv);

// The program's exit status for a command's error count: a nonzero multiple
// of 256 would read as success, so it becomes 1.
int command_exit_status(int errors);
