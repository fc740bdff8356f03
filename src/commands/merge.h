// Combining a working file with revisions of its archive through rcsmerge:
// bringing the repository's newer revision into a locally changed file (with
// the conflict test that decides between "M" and "C"), and joining the
// changes between -j revisions. The local file is always copied aside first
// and put back when rcsmerge fails.
#pragma once

#include <optional>
#include <string>

#include "repo/rcs_archive.h"
#include "workdir/entries_file.h"
#include "workdir/file_versions.h"

// The -j arguments of an update: each "REV" or "REV:DATE", split at the
// first ':' with the date part already in dotted form.
struct JoinRevisions {
  std::optional<std::string> revision1, date1;
  std::optional<std::string> revision2, date2;

  bool any() const { return revision1.has_value(); }
  // Fills the first free pair from one -j argument; false when both are taken.
  bool add(const std::string& argument);
};

// Where the local file is kept while it is merged: Merge.Bak/FILE (made when
// missing) with 8.3 names, .#FILE.REV beside it with long names.
std::string merge_backup_name(const std::string& file, const std::string& entries_revision);

// The in-process conflict test: 0 when a line of `path` begins with
// ">>>>>>> ", 1 when none does, 2 when the file cannot be read. Traced as the
// grep command it stands for; under -n nothing is read and the answer is 0.
int find_conflict_markers(const std::string& path);

// Merges the repository revision into the locally changed `file` and registers
// it with that revision and its old time stamp, so it stays "modified". Prints
// "M" or "C". 1 when rcsmerge failed (the file is restored), else 0. With
// `joining`, the versions' Entries revision becomes the repository revision.
int merge_working_file(const std::string& file, const std::string& repository,
                       EntriesList& entries, FileVersions& versions,
                       const std::string& update_dir, bool joining);

// Merges the changes between the -j revisions into `file`: nothing recorded,
// no status line; conflict markers stay in the file. 1 when rcsmerge failed
// (the file is restored), else 0.
int join_into_file(const std::string& file, const ArchiveList* archives,
                   const FileVersions& versions, const std::string& update_dir,
                   const JoinRevisions& join);
