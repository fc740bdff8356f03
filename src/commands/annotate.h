// The annotate command: every line of a revision of each file with the
// revision, author and date that last changed it, from the revision reader
// (no checkout per revision).
#pragma once

#include <string>
#include <string_view>

class RunContext;

class OptionList;

// "YYYY-MM-DD" of a dotted archive date (two-digit years are 19xx).
std::string annotation_day(std::string_view dotted);

// hob annotate [-lRf] [-r rev|-D date] [files...]
int annotate_command(const RunContext& context, int argc, char** argv);
// Its options: the usage text and what the completion offers.
const OptionList& annotate_options();
