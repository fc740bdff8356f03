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
#include "workdir/walk_place.h"

class RunContext;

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
std::string merge_backup_name(const RunContext& context, const std::string& file,
                              const std::string& entries_revision);

// Whether a line of the file at `path` begins with ">>>>>>> "; none when it
// cannot be read.
std::optional<bool> has_conflict_markers(const std::string& path);

// The in-process conflict test: 0 when a line of `path` begins with
// ">>>>>>> ", 1 when none does, 2 when the file cannot be read. Traced as the
// grep command it stands for; under -n nothing is read and the answer is 0.
int find_conflict_markers(const RunContext& context, const std::string& path);

// Whether `file` holds binary data that a line merge would ruin: its keyword
// option is -kb, or its archive's own mode is b.
bool is_binary_file(const FileVersions& versions);

// Merges the repository revision into the locally changed `file` and registers
// it with that revision. Prints "M" or "C". A clean merge keeps the old time
// stamp, so the file stays "modified"; one with conflicts is recorded as such
// (conflict_time_stamp), so that it stays in conflict until the user changes
// it. 1 when rcsmerge failed (the file is restored), else 0. With `joining`,
// the versions' Entries revision becomes the repository revision.
int merge_working_file(const RunContext& context, const std::string& file, const WalkPlace& place,
                       EntriesList& entries, FileVersions& versions, bool joining);

// The revision of `archive` that the join brings in: the second -j, or the
// only one. None when the archive has no such revision.
std::optional<std::string> joined_revision(const RcsArchive& archive, const JoinRevisions& join);

// The revision of `file` the join merges from: the first of two -j, or the
// revision the branch of a single -j sprouts from. None when there is none
// (a file added on that branch, a tag that is not a branch).
std::optional<std::string> join_base_revision(const std::string& file, const RcsArchive& archive,
                                              const ArchiveList* archives,
                                              const JoinRevisions& join);

// Merges the changes between the -j revisions into `file`. A clean join
// records nothing and prints nothing. One that leaves conflict markers prints
// "C" and records the conflict in the entry as a merge does. A binary file is
// never joined (a warning says so), and a file that the joined revision does
// not have is left alone with a warning. 1 when rcsmerge failed (the file is
// restored), else 0.
int join_into_file(const RunContext& context, const std::string& file, const WalkPlace& place,
                   EntriesList& entries, const FileVersions& versions, const JoinRevisions& join);
