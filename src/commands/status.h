#pragma once

class RunContext;

class OptionList;

// hob status [-vlR] [files...]
int status_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& status_options();
