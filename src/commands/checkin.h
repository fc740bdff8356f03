// Storing one working file as a new revision: ci, then co so that keywords
// are expanded in the working file, then the new revision in HOB/Entries and
// in the history log. The working file is copied aside first, so a failed
// ci or co never costs the user's text.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "workdir/entries_file.h"


// Runs the current run vector (an RCS program writing an archive built
// aside) with its messages caught, then shows them with every `from`
// replaced by `to`: the user sees the archive's place, not where it was
// built. The status as cmd_run gives it.
int run_showing_place(const std::string& from, const std::string& to);

// A first revision goes into a new archive built aside: ci writes to
// `staged_argument`, and `publish` (0 or 1) moves the archive into its place
// before anything else reads it. ci's messages name the place.
struct StagedArchive {
  std::string staged_argument;
  std::function<int()> publish;
};

// Checks `file` (in the current directory) in to the archive that RCS
// programs reach at `archive_argument`, which commit has locked. `kind` is
// the history letter: 'M' for a modified file, 'A' for an added one (whose
// symbolic `tag` is then attached to the new revision). `revision` is the
// revision or branch to check in to (none: the default); a given revision
// is unlocked afterwards. With `staged`, ci writes the new archive aside
// first. 0 on success, 1 on failure (the working file is then as it was).
int check_in_file(char kind, const std::string& file, const std::string& repository,
                  const std::string& archive_argument, const std::optional<std::string>& revision,
                  const std::optional<std::string>& tag, const std::string& message,
                  EntriesList& entries, const StagedArchive* staged = nullptr);
