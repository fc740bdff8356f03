// What state a working file is in (unknown, added, removed, modified, out of
// date, in conflict ...), with the warnings that belong to the odd states.
//
// classify_file is the table itself: it looks only at what it is given and
// changes nothing. Where the table needs to know whether a touched file
// really differs from its revision, it says so and the caller asks the
// no-difference check (workdir/no_diff.h), many files at a time if it likes,
// and classifies again with the answer. The caller then shows the warning
// and applies the Entries refresh the result asks for.
#pragma once

#include <optional>
#include <string>

#include "base/run_context.h"
#include "workdir/entries_file.h"
#include "workdir/file_versions.h"
#include "workdir/walk_place.h"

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

// What the no-difference check found for the working file.
enum class Comparison {
  NOT_MADE,   // not asked (yet)
  SAME,       // its text is that of its entry's revision
  DIFFERENT,
  FAILED,     // no archive, or the revision could not be checked out: a change
};

// What a command wants of the classification besides the request.
struct ClassifyOptions {
  bool reset = false;      // update's clearing of sticky tags and dates
  bool warn_lost = false;  // "warning: F was lost" for a missing working file
  // The file's directory: warnings name the file by its path from where the
  // command started. None: by its name alone.
  const WalkPlace* place = nullptr;
};

// How the file's Entries line is to be brought up to date.
enum class EntryRefresh {
  NONE,
  STICKY,      // the sticky tag and date in force (refresh_sticky_entry)
  TIME_STAMP,  // the text equals its revision: the file's time stamp now
};

struct Classification {
  FileStatus status = FileStatus::UNKNOWN;
  // Without the program's prefix; empty for none. Shown unless -Q.
  std::string warning{};
  // The table needs the no-difference check for this file: `status` is not
  // the answer yet. Classify again with the comparison.
  bool needs_comparison = false;
  EntryRefresh refresh = EntryRefresh::NONE;
  // A comparison was made: the file becomes writable (if it is not).
  bool make_writable = false;
};

// Classifies `file` from its versions, the request's force flag and the
// comparison of its text with its revision (if made).
Classification classify_file(const std::string& file, const FileVersions& versions,
                             const VersionRequest& request, const ClassifyOptions& options,
                             Comparison comparison);

// Carries out what the classification asks of the working file and of
// Entries: the mode after a comparison, the new time stamp of an unchanged
// text (`versions.entry` then holds the new line), or the sticky values in
// force. Not the warning.
void apply_classification(const RunContext& run, const std::string& file,
                          const Classification& classification, const ClassifyOptions& options,
                          FileVersions& versions, EntriesList& entries);

// The classification's warning shown (not under -Q), then what it asks
// applied, as apply_classification does.
void settle_classification(const RunContext& run, const std::string& file,
                           const Classification& classification, const ClassifyOptions& options,
                           FileVersions& versions, EntriesList& entries);

// Whether the working file is still exactly as a merge with conflicts left
// it (its entry records that merge, and its time stamp has not changed since).
// Such a file is an UNRESOLVED_CONFLICT until the user has changed it.
bool in_unresolved_conflict(const FileVersions& versions);

// Re-registers the entry when its sticky tag or date differ from those in force.
void refresh_sticky_entry(const RunContext& run, const std::string& file, bool reset,
                          const FileVersions& versions, EntriesList& entries);
