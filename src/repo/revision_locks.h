// Revision locks this run set in archives (rcs -l before a check-in) and has
// not released yet. Whatever ends the command, a lock of ours never outlives
// it: the exit clean-up releases each one still held, so that no other user's
// commit finds the revision "already locked".
#pragma once

#include <string>

class RunContext;

// Records that the archive RCS programs reach at `archive_argument` holds a
// lock of ours on `revision` (empty: the default branch's tip).
void note_revision_locked(const RunContext& run, const std::string& archive_argument,
                          const std::string& revision);
// Records that the lock is gone (ci used it up, or it was released).
void note_revision_released(const std::string& archive_argument);
// Releases every lock still recorded (rcs -q -u, one run per revision), as
// the exit clean-up does.
void release_revision_locks();
