// The repository side of committing, run in the working directory: where a
// file's archive is, locking the revisions modified files go to (clearing a
// vendor branch that is the default), creating the archives of added files
// aside, bringing the archive of a file added again back from the Attic,
// retiring the archives of removed files to the Attic, and undoing a lock or
// a default-branch change when a check-in fails.
#pragma once

#include <optional>
#include <string>

#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"
#include "workdir/entries_file.h"

class RunContext;

// The archive of `file` in `repository` as it lies on disk: the main place
// when it is readable, else the Attic place when that is, else the main
// place (where a new archive goes).
std::string commit_archive_path(const std::string& file, const std::string& repository);
// The same archive as RCS programs must be given it (an Attic archive through
// this run's private link).
std::string commit_archive_argument(const std::string& file, const std::string& repository);

// A modified file's archive (or a revived one's), to be locked for the
// check-in of `file` to `revision` (none: the default branch's tip).
struct ArchiveLock {
  std::string file{};
  RcsArchivePtr archive{};  // as read before: its default branch and locks
  std::optional<std::string> revision{};
  // Set by lock_archives.
  RcsTarget target{};      // the archive as RCS programs reach it, shown by its path
  bool locked = false;
  std::string saved_branch{};  // a default branch cleared for the check-in
};

// Locks the revisions the files will be checked in to: one rcs run for the
// directory's trunk check-ins, one per branch revision. Locks that
// interrupted commits left are cleared first, with a warning each. A trunk
// check-in (no revision, or a trunk number) first clears the archive's
// default branch, if any (the trunk becomes the default), keeping it in
// `saved_branch`; where the lock then fails, the branch is put back and
// `locked` stays false. A lock on a branch is set without looking at the
// result (a new branch has no revision to lock yet; ci -r creates it anyway).
void lock_archives(const RunContext& context, std::vector<ArchiveLock>& locks,
                   const std::string& repository);
// Releases the locks of check-ins that did not happen (one rcs run); "could
// not unlock" where that fails.
void unlock_archives(const RunContext& context, const std::vector<const ArchiveLock*>& locks);
// Makes each saved default branch the default again.
void restore_default_branches(const RunContext& context,
                              const std::vector<const ArchiveLock*>& locks);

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
std::optional<NewArchive> create_new_archive(const RunContext& context, const std::string& file,
                                             const std::string& repository,
                                             const std::optional<std::string>& tag,
                                             const EntriesList& entries);
// Moves the built archive into its place (never over another). 0, or 1
// after a message.
int publish_new_archive(const RunContext& context, const NewArchive& archive);
// Removes what was built for the archive. The private directory, which the
// other new archives of the directory share, goes with the last of them
// (published or discarded).
void discard_new_archive(const NewArchive& archive);
// Clears what interrupted commits left in `archive_dir` (under this
// process's write lock): private build directories (this process's own only
// before it builds there), and an archive of `file` without any revision
// (with a warning).
void clear_unfinished_archives(const RunContext& context, const std::string& archive_dir,
                               const std::string& file);

// Drops the add files of `file` (HOB/P/FILE, HOB/T/FILE) once it is committed.
void remove_add_files(const RunContext& context, const std::string& file);

// Whether the added `file` brings back a removed one: its archive lies in the
// Attic only and the file goes to the trunk (no `tag`, or a trunk number).
bool revives_old_archive(const std::string& file, const std::string& repository,
                         const std::optional<std::string>& tag);
// How a revived archive was changed before its check-in: its keyword mode
// (when the file was added with a keyword option), to be undone on failure.
struct Revival {
  std::string keyword_option{};  // the new mode, or empty
  std::string old_option{};      // the mode before
};
// Moves the archive of such a file back out of the Attic with its whole
// history, so that the check-in finds it where every later classification
// looks, and makes the keyword option the file was added with the archive's
// mode. Nothing (after a message, with the archive back in the Attic) when
// that fails.
std::optional<Revival> bring_back_archive(const RunContext& context, const std::string& file,
                                          const std::string& repository,
                                          const EntriesList& entries);
// Undoes bring_back_archive after a failed check-in.
void return_to_attic(const RunContext& context, const std::string& file,
                     const std::string& repository, const Revival& revival);

// Commits the removal of `file` without a tag: the archive moves to the Attic
// (never over an archive already there) and the entry goes. 0 or 1.
int retire_removed_file(const RunContext& context, const std::string& file,
                        const std::string& repository, EntriesList& entries);
// The removal of `file` on the branch `tag` only deletes the tag from the
// archive (rcs_delete_symbol, run by the caller for the directory's
// removals at once); its Entries line stays. Records it when the deletion's
// `deletion_status` is 0; otherwise 1 after a message (none under -q).
int record_tag_removal(const RunContext& context, const std::string& file,
                       const std::string& repository, const std::string& tag, int deletion_status,
                       const EntriesList& entries);

// The largest first component of the Entries revisions (2 for 2.4); 0 when
// no entry has one.
int highest_trunk_number(const EntriesList& entries);
