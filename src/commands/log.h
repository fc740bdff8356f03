// The log command: rlog's report for every file of a working tree and of its
// repository directories (removed files in the Attic too), with the user's
// rlog options passed through untouched.
#pragma once

#include <string>
#include <vector>

class RunContext;

class OptionList;

// The command words after "log": options (words beginning with '-') wherever
// they stand, and the file names in their order.
struct LogArguments {
  bool local = false;                    // -l: this directory only
  std::vector<std::string> rlog_options;  // every other option, one word each
  std::vector<std::string> files;
};
LogArguments split_log_arguments(int argc, char** argv);

// hob log [-l] [rlog-options] [files...]
int log_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& log_options();
