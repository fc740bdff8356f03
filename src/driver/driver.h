// Start-up: environment, global options, repository checks, command lookup.
#pragma once

class OptionList;

int hob_main(int argc, char** argv);

// hob's own options, those before the command word.
const OptionList& global_options();

// The program's exit status for a command's error count: a nonzero multiple
// of 256 would read as success, so it becomes 1.
int command_exit_status(int errors);
