// The admin command: the RCS administration program run with the user's
// options on the archive of every file of a working tree.
#pragma once

class RunContext;

class OptionList;

// hob admin rcs-options files...
int admin_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& admin_options();
