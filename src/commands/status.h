#pragma once

class OptionList;

// hob status [-vlR] [files...]
int status_command(int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& status_options();
