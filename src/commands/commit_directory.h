// The commit walk: each directory's recorded changes made together, once
// the check walk has passed them. Per directory: one log message, one
// lock, ci, co and unlock run per revision, new archives built aside and
// moved into place, removals retired to the Attic, Entries written once, then
// the loginfo filters and the directory's check-in program.
#pragma once

#include <string>
#include <vector>

#include "commands/commit_run.h"
#include "workdir/tree_walk.h"

// The error count.
int commit_walk(CommitRun& run, const std::vector<std::string>& files, const WalkOptions& walk);
