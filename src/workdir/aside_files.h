// Working files moved aside (to HOB/,,FILE, or a binary file's local copy to
// where a merge keeps its backup) while co writes the new ones.
// Should a signal or a fatal error end the program meanwhile, they are put
// back (rename is safe in a signal handler). Room for a directory's files is
// made before the first is armed, so the handler never sees the list move.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

class RunContext;

// Empties the list and makes room for `files` armed files, so that arming
// them never moves it.
void make_room_aside(size_t files);

// `file` was moved to `backup`: put it back should the program end now. The
// index of the armed file.
size_t arm_aside(const std::string& backup, const std::string& file);

// The file at `index` is where it belongs again (or lost for good).
void disarm_aside(size_t index);

// The backups HOB/,,FILE of the current directory that a killed command may
// have left, which go before a file is written in their place. For a
// directory with many files to write, HOB is listed once instead of an
// unlink tried for each file.
class LeftoverBackups {
 public:
  LeftoverBackups(const RunContext& run, size_t files_to_write);
  // Whether HOB/,,FILE may be there.
  bool may_hold(const std::string& file) const { return !names_ || names_->count(file); }

 private:
  std::optional<std::set<std::string>> names_;  // none: not listed
};
