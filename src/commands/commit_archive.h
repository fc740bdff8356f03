// The repository side of committing one file, run in the file's working
// directory: where its archive is, locking the revision a modified file goes
// to (clearing a vendor branch that is the default), creating the archive of
// an added file and checking its first revision in, bringing the archive of a
// file added again back from the Attic, retiring the archive of a removed file
// to the Attic, and undoing a lock or default-branch change when a check-in
// fails.
#pragma once

#include <optional>
#include <string>

#include "workdir/entries_file.h"

// The archive of `file` in `repository` as it lies on disk: the main place
// when it is readable, else the Attic place when that is, else the main
// place (where a new archive goes).
std::string commit_archive_path(const std::string& file, const std::string& repository);
// The same archive as RCS programs must be given it (an Attic archive through
// this run's private link).
std::string commit_archive_argument(const std::string& file, const std::string& repository);

// Locks the revision that `file` will be checked in to. No revision or a
// trunk number: the archive's default branch, if any, is cleared first (the
// trunk becomes the default) and handed back in `saved_branch` (emptied
// otherwise); on failure it is put back. Any other revision (a branch) is
// locked without looking at the result. 0 on success, 1 on failure.
int lock_archive(const std::string& file, const std::string& repository,
                 const std::optional<std::string>& revision, std::string& saved_branch);
void unlock_archive(const std::string& file, const std::string& repository);
// Makes `branch` the default branch again; nothing for an empty branch.
void restore_default_branch(const std::string& file, const std::string& repository,
                            const std::string& branch);


// The archive of an added file while it is made. It is built in a private
// directory beside its place and moved there only with its first revision,
// so that nobody ever sees an archive without one, whenever a commit ends.
struct NewArchive {
  std::string place;        // DIR/RCS/FILE, or DIR/Attic/FILE on a branch
  std::string argument;     // the place as RCS programs are given it
  std::string staging_dir;  // DIR/RCS/#hobnew.PID (or under Attic)
  std::string staged;       // STAGING_DIR/RCS/FILE
};

// Creates the empty archive of the added `file` aside: its place is in the
// Attic when it is added on a branch (a symbolic `tag`), else the main
// place. The keyword option of the file's line in `entries` becomes the
// archive's own mode. Nothing (after a message) when it can't be made.
std::optional<NewArchive> create_new_archive(const std::string& file,
                                             const std::string& repository,
                                             const std::optional<std::string>& tag,
                                             const EntriesList& entries);
// Moves the built archive into its place (never over another) and removes
// its private directory. 0, or 1 after a message.
int publish_new_archive(const NewArchive& archive);
// Removes the private directory and whatever was built in it.
void discard_new_archive(const NewArchive& archive);
// Clears what interrupted commits left in `archive_dir` (under this
// process's write lock): private build directories, and an archive of `file`
// without any revision (with a warning).
void clear_unfinished_archives(const std::string& archive_dir, const std::string& file);

// Creates the archive of the added `file`, checks its first revision in and
// publishes it, then drops the add files; on failure nothing of the new
// archive is left. 0 or 1.
int add_to_repository(const std::string& file, const std::optional<std::string>& revision,
                      const std::optional<std::string>& tag, const std::string& repository,
                      const std::string& message, EntriesList& entries);

// Whether the added `file` brings back a removed one: its archive lies in the
// Attic only and the file goes to the trunk (no `tag`, or a trunk number).
bool revives_old_archive(const std::string& file, const std::string& repository,
                         const std::optional<std::string>& tag);
// Commits such a file as the next trunk revision of its old archive (or as
// `revision`), which moves back out of the Attic with its whole history; the
// keyword option the file was added with becomes the archive's mode. On
// failure the archive is unlocked and goes back to the Attic. 0 or 1.
int revive_old_archive(const std::string& file, const std::optional<std::string>& revision,
                       const std::optional<std::string>& tag, const std::string& repository,
                       const std::string& message, EntriesList& entries);

// Commits the removal of `file`. With a tag only the tag is deleted from the
// archive and the Entries line stays; without one the archive moves to the
// Attic (never over an archive already there) and the entry goes. 0 or 1.
int retire_removed_file(const std::string& file, const std::string& repository,
                        const std::optional<std::string>& tag, EntriesList& entries);

// The largest first component of the Entries revisions (2 for 2.4); 0 when
// no entry has one.
int highest_trunk_number(const EntriesList& entries);
