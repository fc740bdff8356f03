// Storing one working file as a new revision: ci, then co so that keywords
// are expanded in the working file, then the new revision in HOB/Entries and
// in the history log. The working file is copied aside first, so a failed
// ci or co never costs the user's text.
#pragma once

#include <optional>
#include <string>

#include "workdir/entries_file.h"


// Checks `file` (in the current directory) in to the archive that RCS
// programs reach at `archive_argument`, which commit has locked. `kind` is
// the history letter: 'M' for a modified file, 'A' for an added one (whose
// symbolic `tag` is then attached to the new revision). `revision` is the
// revision or branch to check in to (none: the default); a given revision
// is unlocked afterwards. 0 on success, 1 on failure (the working file is
// then as it was).
int check_in_file(char kind, const std::string& file, const std::string& repository,
                  const std::string& archive_argument, const std::optional<std::string>& revision,
                  const std::optional<std::string>& tag, const std::string& message,
                  EntriesList& entries);
