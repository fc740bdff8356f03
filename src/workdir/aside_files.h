// Working files moved aside (to HOB/,,FILE, or a binary file's local copy to
// where a merge keeps its backup) while co writes the new ones.
// Should a signal or a fatal error end the program meanwhile, they are put
// back (rename is safe in a signal handler). Room for a directory's files is
// made before the first is armed, so the handler never sees the list move.
#pragma once

#include <cstddef>
#include <string>

// Empties the list and makes room for `files` armed files, so that arming
// them never moves it.
void make_room_aside(size_t files);

// `file` was moved to `backup`: put it back should the program end now. The
// index of the armed file.
size_t arm_aside(const std::string& backup, const std::string& file);

// The file at `index` is where it belongs again (or lost for good).
void disarm_aside(size_t index);
