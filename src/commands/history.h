// The history report: reads the history log (or another file given with -X),
// keeps the records that the report type and the filters select, sorts them
// and prints one aligned line per record shown.
#pragma once

class RunContext;

class OptionList;

// hob history [-report] [-flags] [-options args] [files...]
// Returns 0; every error is fatal.
int history_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& history_options();
