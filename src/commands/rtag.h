// The rtag command: setting, moving and removing a symbolic tag directly in
// the repository's archives, module by module, without a working directory.
#pragma once

class RunContext;

class OptionList;

// hob rtag [-QaflRnq] [-b] [-d] [-r tag|-D date] tag modules...
// Returns the sum of the failure counts of all modules.
int rtag_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& rtag_options();
