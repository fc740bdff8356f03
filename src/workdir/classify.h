// What state a working file is in (unknown, added, removed, modified, out of
// date, in conflict ...), with the warnings that belong to the odd states.
#pragma once

#include <optional>
#include <string>

#include "workdir/entries_file.h"
#include "workdir/file_versions.h"

enum class FileStatus {
  UNKNOWN = 1,
  UNRESOLVED_CONFLICT = 2,
  NEEDS_MERGE = 3,
  LOCALLY_MODIFIED = 4,
  NEEDS_CHECKOUT = 5,
  LOCALLY_ADDED = 6,
  LOCALLY_REMOVED = 7,
  ENTRY_INVALID = 8,
  UP_TO_DATE = 9,
};

// "Up-to-date", "Locally Modified" ...; "Classify Error" for anything else.
const char* file_status_name(FileStatus status);

// Classifies `file`. The request, repository, Entries and archive list go to
// make_file_versions; `reset` is update's clearing of sticky tags and dates.
// The computed versions are handed back through `versions_out` when given.
// Warnings are suppressed by -Q.
FileStatus determine_status(const std::string& file, const VersionRequest& request, bool reset,
                            const std::string& repository, EntriesList& entries,
                            const ArchiveList* archives, FileVersions* versions_out = nullptr);

// Whether the working file is still exactly as a merge with conflicts left
// it (its entry records that merge, and its time stamp has not changed since).
// Such a file is an UNRESOLVED_CONFLICT until the user has changed it.
bool in_unresolved_conflict(const FileVersions& versions);

// Re-registers the entry when its sticky tag or date differ from those in force.
void refresh_sticky_entry(const std::string& file, bool reset, const FileVersions& versions,
                          EntriesList& entries);
