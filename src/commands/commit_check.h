// The commit's check walk: classifies every file named (or the whole tree)
// and refuses the whole commit when any file is out of date, in conflict or
// breaks a rule, or a commitinfo filter objects. What passes is recorded in
// the run for the commit walk; nothing is changed.
#pragma once

#include <string>
#include <vector>

#include "commands/commit_run.h"
#include "workdir/tree_walk.h"

// The error count: anything but 0 stops the commit.
int check_walk(CommitRun& run, const std::vector<std::string>& files, const WalkOptions& walk);
