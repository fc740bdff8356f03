// The repository's rules files in ROOT/HOBROOT (commitinfo,
// editinfo, loginfo, rcsinfo): each line ties a regular expression over
// repository directory names, or DEFAULT, or ALL, to a value (a program, a
// filter command line, a template file). One scanner serves all four; what a
// value means is up to the caller.
#pragma once

#include <functional>
#include <string>

#include "base/paths.h"

class RunContext;

inline constexpr const char* kCommitInfoFile = short_names ? "commitin.fo" : "commitinfo";
inline constexpr const char* kEditInfoFile = "editinfo";
inline constexpr const char* kLogInfoFile = "loginfo";
inline constexpr const char* kRcsInfoFile = "rcsinfo";

// Called with the repository directory and the value of a line that applies;
// the results are added up by scan_info_file.
using InfoProcedure = std::function<int(const std::string& repository, const std::string& value)>;

// Calls `procedure` for every line of ROOT/HOBROOT/`file_name` (ROOT: the
// run's root) that applies to `repository`: every line whose expression is
// found in the directory's name relative to ROOT, in file order, and every ALL
// line when `all_lines` is set (without it ALL lines are warned about and
// skipped); the last DEFAULT line when no expression matched. Expressions are
// POSIX basic regular expressions. Bad lines are warned about and skipped.
// Returns the sum of the results; 0 when the file cannot be opened; 1 (with a
// warning) when the run has no root.
int scan_info_file(const RunContext& run, const char* file_name, const std::string& repository,
                   const InfoProcedure& procedure, bool all_lines);
