// The remove command: scheduling files already deleted from the working
// directory for removal from the repository (their Entries revision gets a
// leading '-'), and forgetting files that were only scheduled for addition.
#pragma once

class RunContext;

class OptionList;

// hob remove [-lR] [files...]
int remove_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& remove_options();
