#include "steps/commit_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <vector>

#include "base/file_util.h"
#include "base/paths.h"
#include "base/remove_tree.h"
#include "base/report.h"
#include "base/run_context.h"
#include "repo/history_log.h"
#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"
#include "repo/revision_locks.h"
#include "workdir/admin_names.h"

namespace {

// The build directories this process has made and not yet removed. A fatal
// error ends the commit between building an archive and moving it into
// place; the exit clean-ups (run before the locks go) then remove them, so
// that no one has to wait for the next commit here to clear them.
// Process-wide on purpose, for those clean-ups, with the run they belong to.
std::set<std::string>& own_build_directories() {
  static std::set<std::string> directories;
  return directories;
}

std::optional<RunContext>& build_directories_run() {
  static std::optional<RunContext> run;
  return run;
}

void remove_own_build_directories() {
  if (build_directories_run()) {
    for (const std::string& directory : own_build_directories())
      remove_tree(*build_directories_run(), directory, true);
  }
  own_build_directories().clear();
  build_directories_run().reset();
}

std::string attic_directory(const std::string& repository) {
  return join_path(repository, "Attic");
}

bool in_attic(const std::string& path, const std::string& file, const std::string& repository) {
  return path == archive_attic_path(repository, file);
}

// The words of the options file of `file`: one option a line, empty lines
// skipped. A missing file counts as empty: ending a commit half-way over a
// lost helper file would leave some files committed and others not.
std::vector<std::string> creation_options(const std::string& file) {
  std::vector<std::string> options;
  std::string path = add_options_file(file);
  auto lines = read_lines(path);
  if (!lines) {
    report_problem(0, errno, "creating %s without extra options; cannot read %s", file.c_str(),
                   path.c_str());
    return options;
  }
  for (const FileLine& line : *lines)
    if (!line.text.empty()) options.push_back(line.text);
  return options;
}

// HOB/T/FILE, or "" (an empty description) when that file is gone.
std::string description_file(const std::string& file) {
  std::string path = add_description_file(file);
  // ci reads it by name: a link would publish what it points at, a FIFO
  // would hold the commit up.
  FileKind kind = file_kind(path);
  if (kind == FileKind::kRegular && is_readable(path)) return path;
  if (kind != FileKind::kMissing && kind != FileKind::kRegular && kind != FileKind::kUnknown)
    errno = not_regular_error(kind);
  report_problem(0, errno, "creating %s with an empty description; cannot read %s", file.c_str(),
                 path.c_str());
  return {};
}

// The keyword option `file` was added with ("-kb" ...), or "" for none: it
// belongs to the archive itself, so that every checkout by anyone uses it.
std::string added_keyword_option(const std::string& file, const EntriesList& entries) {
  const auto* node = entries.lookup(file);
  if (!node || !node->data.keyword_options.starts_with("-k")) return {};
  return node->data.keyword_options;
}

// Moves an archive between its main place and the Attic, never over another
// archive. 0, or 1 after a message.
int move_archive(const RunContext& context, const std::string& from, const std::string& to) {
  if (context.trace) std::fprintf(stderr, "-> rename(%s,%s)\n", from.c_str(), to.c_str());
  if (context.noexec || rename_no_replace(from, to) == 0) return 0;
  report_problem(0, errno, "cannot move %s to %s", from.c_str(), to.c_str());
  return 1;
}

// Makes `keyword_option` ("-kb" ...) the default mode of the archive of
// `file`. 0, or 1 after a message.
int set_keyword_mode(const RunContext& context, const std::string& file,
                     const std::string& repository, const std::string& keyword_option) {
  int status = rcs_set_keyword_mode(context, keyword_option)
                   .run({commit_archive_argument(file, repository), {}, {}});
  if (status == 0) return 0;
  report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0,
                 "cannot set keyword mode %s of %s", keyword_option.c_str(),
                 commit_archive_path(file, repository).c_str());
  return 1;
}

bool on_trunk(const std::optional<std::string>& revision) {
  return !revision || (!revision->empty() &&
                       std::isdigit(static_cast<unsigned char>((*revision)[0])) &&
                       count_dots(*revision) < 2);
}

// Makes each branch the default branch of its archive again (one rcs run per
// branch); a message where that fails.
void restore_branches(const RunContext& context,
                      const std::vector<std::pair<RcsTarget, std::string>>& branches) {
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (const auto& [target, branch] : branches)
    tickets.push_back(runs.add(rcs_set_default_branch(context, branch), target));
  for (size_t i = 0; i < branches.size(); ++i) {
    int status = runs.settle(tickets[i]);
    if (status != 0)
      report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0,
                     "cannot restore branch to %s for %s", branches[i].second.c_str(),
                     branches[i].first.shown.c_str());
  }
}

// The history report counts committed removals with the other commits; the
// revision is the one the removed file was last at.
void record_removal(const RunContext& context, const std::string& file,
                    const std::string& repository, const EntriesList& entries) {
  std::string revision;
  if (const auto* node = entries.lookup(file)) revision = node->data.entry_revision;
  if (!revision.empty() && revision[0] == '-') revision.erase(0, 1);
  history_append(context, 'R', "", revision, file, repository);
}

}  // namespace

std::string commit_archive_path(const std::string& file, const std::string& repository) {
  std::string main_place = archive_main_path(repository, file);
  if (is_readable(main_place)) return main_place;
  std::string attic_place = archive_attic_path(repository, file);
  if (is_readable(attic_place)) return attic_place;
  return main_place;
}

std::string commit_archive_argument(const std::string& file, const std::string& repository) {
  std::string path = commit_archive_path(file, repository);
  return rcs_archive_path(repository, file, in_attic(path, file, repository));
}

void remove_add_files(const RunContext& context, const std::string& file) {
  remove_file(context, add_options_file(file));
  remove_file(context, add_description_file(file));
}

namespace {

// Removes every revision lock of the archives. This runs under this
// process's write lock of the directory, where no other commit can be at
// work: a lock found here was left by an interrupted one and would stop
// every commit of the revision ("already locked").
void clear_stale_locks(const RunContext& context, const std::vector<ArchiveLock>& locks) {
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (const ArchiveLock& lock : locks) {
    if (!lock.archive) continue;
    for (const RevisionLock& held : lock.archive->locks) {
      report_problem(0, 0,
                     "clearing the lock of %s on revision %s of %s, left by an interrupted commit",
                     held.holder.c_str(), held.revision.c_str(), lock.target.shown.c_str());
      tickets.push_back(runs.add(rcs_break_lock(context, held.revision), lock.target));
    }
  }
  for (size_t ticket : tickets) runs.settle(ticket);
}

// A commit to the trunk ends the reign of a (vendor) default branch: the
// branch each archive had cleared (empty: none), and whether that failed.
std::vector<std::string> clear_default_branches(const RunContext& context,
                                                const std::vector<ArchiveLock>& locks,
                                                std::vector<bool>& failed) {
  RcsBatches runs;
  std::vector<std::optional<size_t>> tickets(locks.size());
  std::vector<std::string> cleared(locks.size());
  for (size_t i = 0; i < locks.size(); ++i) {
    const ArchiveLock& lock = locks[i];
    if (!on_trunk(lock.revision) || !lock.archive || lock.archive->default_branch.empty())
      continue;
    cleared[i] = lock.archive->default_branch;
    tickets[i] = runs.add(rcs_set_default_branch(context, ""), lock.target);
  }
  for (size_t i = 0; i < locks.size(); ++i) {
    if (!tickets[i] || runs.settle(*tickets[i]) == 0) continue;
    report_problem(0, 0, "cannot change branch to default for %s", locks[i].target.shown.c_str());
    failed[i] = true;
  }
  return cleared;
}

}  // namespace

void lock_archives(const RunContext& context, std::vector<ArchiveLock>& locks,
                   const std::string& repository) {
  std::vector<bool> failed(locks.size(), false);
  for (size_t i = 0; i < locks.size(); ++i) {
    ArchiveLock& lock = locks[i];
    lock.target = {commit_archive_argument(lock.file, repository),
                   commit_archive_path(lock.file, repository),
                   {}};
    lock.locked = false;
    lock.saved_branch.clear();
    if (!lock.archive)
      lock.archive = archive_or_warning(read_archive(lock.target.shown), context.really_quiet());
    // An archive that cannot be read cannot be committed to.
    if (!lock.archive) failed[i] = true;
  }
  clear_stale_locks(context, locks);
  std::vector<std::string> cleared = clear_default_branches(context, locks, failed);

  RcsBatches runs;
  std::vector<std::optional<size_t>> tickets(locks.size());
  std::vector<std::string> locked_revisions(locks.size());
  for (size_t i = 0; i < locks.size(); ++i) {
    const ArchiveLock& lock = locks[i];
    if (failed[i]) continue;
    if (on_trunk(lock.revision)) {
      tickets[i] = runs.add(rcs_lock(context, ""), lock.target);
      continue;
    }
    // ci extends a branch from the tip locked here. A revision on a branch
    // (1.2.1.5) names the new revision: its branch's tip is what gets locked.
    std::string tip = *lock.revision;
    if (count_dots(tip) % 2 == 1) tip.erase(tip.rfind('.'));
    RcsOperation branch_lock = rcs_lock(context, tip);
    branch_lock.redirections.error = "/dev/null";
    locked_revisions[i] = tip;
    tickets[i] = runs.add(branch_lock, lock.target);
  }
  // Where the lock failed, the default branch cleared for it comes back.
  std::vector<std::pair<RcsTarget, std::string>> put_back;
  for (size_t i = 0; i < locks.size(); ++i) {
    ArchiveLock& lock = locks[i];
    if (tickets[i]) {
      int status = runs.settle(*tickets[i]);
      if (status == 0) note_revision_locked(context, lock.target.archive, locked_revisions[i]);
      lock.locked = status == 0 || !on_trunk(lock.revision);
    }
    if (lock.locked)
      lock.saved_branch = cleared[i];
    else if (!cleared[i].empty())
      put_back.emplace_back(lock.target, cleared[i]);
  }
  restore_branches(context, put_back);
}

void unlock_archives(const RunContext& context, const std::vector<const ArchiveLock*>& locks) {
  RcsBatches runs;
  std::vector<size_t> tickets;
  for (const ArchiveLock* lock : locks) {
    note_revision_released(lock->target.archive);
    tickets.push_back(runs.add(rcs_unlock(context, ""), lock->target));
  }
  for (size_t i = 0; i < locks.size(); ++i) {
    int status = runs.settle(tickets[i]);
    if (status != 0)
      report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0, "could not unlock %s",
                     locks[i]->target.shown.c_str());
  }
}

void restore_default_branches(const RunContext& context,
                              const std::vector<const ArchiveLock*>& locks) {
  std::vector<std::pair<RcsTarget, std::string>> branches;
  for (const ArchiveLock* lock : locks)
    if (!lock->saved_branch.empty()) branches.emplace_back(lock->target, lock->saved_branch);
  restore_branches(context, branches);
}

std::optional<NewArchive> create_new_archive(const RunContext& context, const std::string& file,
                                             const std::string& repository,
                                             const std::optional<std::string>& tag,
                                             const EntriesList& entries) {
  NewArchive made;
  bool attic = false;
  bool on_branch = tag && !(!tag->empty() && std::isdigit(static_cast<unsigned char>((*tag)[0])));
  if (on_branch) {
    // Added on a branch: the trunk must not see the file. (A numeric tag is
    // a trunk revision such as 2: commit refuses numeric branches for adds.)
    made.place = archive_attic_path(repository, file);
    attic = true;
  } else {
    made.place = commit_archive_path(file, repository);
    attic = in_attic(made.place, file, repository);
  }
  made.argument = rcs_archive_path(repository, file, attic);
  const std::string archive_dir = dir_name(made.place);
  make_shared_directory(context, archive_dir);
  clear_unfinished_archives(context, archive_dir, file);

  // Built in a directory of its own beside its place (listings of archive
  // directories skip them), with a path the RCS programs accept.
  made.staging_dir =
      join_path(archive_dir, std::string(kNewArchiveDirPrefix) + std::to_string(::getpid()));
  made.staged = join_path(join_path(made.staging_dir, "RCS"), file);
  if (!context.noexec) {
    own_build_directories().insert(made.staging_dir);
    if (!build_directories_run()) build_directories_run() = context;
    add_exit_cleanup(remove_own_build_directories);
  }
  make_shared_directory(context, made.staging_dir);
  make_shared_directory(context, dir_name(made.staged));

  NewArchiveOptions how;
  how.description_file = description_file(file);
  how.options = creation_options(file);
  how.keyword_option = added_keyword_option(file, entries);
  int status = rcs_create_archive(context, how).run({made.staged, made.argument, {}});
  if (status != 0) {
    int run_error = errno;
    discard_new_archive(made);
    report_problem(status == -1 ? 1 : 0, status == -1 ? run_error : 0, "could not create %s",
                   made.place.c_str());
    return std::nullopt;
  }

  // The archive takes the working file's permissions, never a write bit:
  // only the RCS programs change archives.
  struct stat st;
  if (::stat(file.c_str(), &st) == 0) {
    mode_t mode = st.st_mode & 07777 & ~mode_t(0222);
    if (context.trace)
      std::fprintf(stderr, "-> chmod(%s,%o)\n", made.staged.c_str(), unsigned(mode));
    if (!context.noexec) ::chmod(made.staged.c_str(), mode);
  }
  return made;
}

int publish_new_archive(const RunContext& context, const NewArchive& archive) {
  int result = move_archive(context, archive.staged, archive.place);
  if (result == 0) discard_new_archive(archive);
  return result;
}

void discard_new_archive(const NewArchive& archive) {
  // The private directory may hold other new archives of this commit.
  ::unlink(archive.staged.c_str());
  ::rmdir(dir_name(archive.staged).c_str());
  if (::rmdir(archive.staging_dir.c_str()) == 0) own_build_directories().erase(archive.staging_dir);
}

void clear_unfinished_archives(const RunContext& context, const std::string& archive_dir,
                               const std::string& file) {
  // Only while this process holds the directory's write lock: no other
  // commit can be building anything here, so what is found was left by an
  // interrupted one and holds no revision that was ever committed. Our own
  // build directory is spared once this process builds in it: it may hold
  // archives of this commit that wait for their first revision.
  static std::set<std::string> building;  // process-wide, as the directory name is
  std::string own = std::string(kNewArchiveDirPrefix) + std::to_string(::getpid());
  bool first = building.insert(archive_dir).second;
  if (auto names = sorted_directory_names(archive_dir)) {
    for (const std::string& name : *names)
      if (name.starts_with(kNewArchiveDirPrefix) && (first || name != own))
        remove_tree(context, join_path(archive_dir, name), true);
  }
  std::string place = join_path(archive_dir, file);
  if (archive_holds_no_revision(place)) {
    report_problem(0, 0, "removing %s, an archive without revisions left by an interrupted commit",
                   place.c_str());
    remove_file(context, place);
  }
}

bool revives_old_archive(const std::string& file, const std::string& repository,
                         const std::optional<std::string>& tag) {
  return on_trunk(tag) && !is_readable(archive_main_path(repository, file)) &&
         is_readable(archive_attic_path(repository, file));
}

std::optional<Revival> bring_back_archive(const RunContext& context, const std::string& file,
                                          const std::string& repository,
                                          const EntriesList& entries) {
  const std::string attic_place = archive_attic_path(repository, file);
  const std::string main_place = archive_main_path(repository, file);
  if (short_names) make_shared_directory(context, dir_name(main_place));
  if (move_archive(context, attic_place, main_place) != 0) return std::nullopt;

  // The newest text decides how the archive is checked out: a binary file
  // must not get its keywords expanded because its old text had them.
  Revival revival;
  revival.keyword_option = added_keyword_option(file, entries);
  if (revival.keyword_option.empty()) return revival;
  RcsArchivePtr archive = archive_or_warning(read_archive(main_place), context.really_quiet());
  if (archive) {
    revival.old_option = "-k" + (archive->expand_mode.empty() ? "kv" : archive->expand_mode);
    if (set_keyword_mode(context, file, repository, revival.keyword_option) == 0) return revival;
  }
  move_archive(context, main_place, attic_place);
  return std::nullopt;
}

void return_to_attic(const RunContext& context, const std::string& file,
                     const std::string& repository, const Revival& revival) {
  if (!revival.keyword_option.empty())
    set_keyword_mode(context, file, repository, revival.old_option);
  move_archive(context, archive_main_path(repository, file), archive_attic_path(repository, file));
}

int retire_removed_file(const RunContext& context, const std::string& file,
                        const std::string& repository, EntriesList& entries) {
  std::string path = commit_archive_path(file, repository);
  make_shared_directory(context, attic_directory(repository));
  std::string new_path = archive_attic_path(repository, file);
  bool moved = new_path == path;
  if (!moved) {
    if (context.trace) std::fprintf(stderr, "-> rename(%s,%s)\n", path.c_str(), new_path.c_str());
    if (context.noexec || rename_no_replace(path, new_path) == 0) {
      moved = true;
    } else {
      int error = errno;
      if (!is_readable(path) && is_readable(new_path))
        moved = true;  // someone else moved it already
      else
        report_problem(0, error, "cannot move %s to %s", path.c_str(), new_path.c_str());
    }
  }
  if (!moved) return 1;
  record_removal(context, file, repository, entries);
  Scratch_Entry(context, entries, file);
  return 0;
}

int record_tag_removal(const RunContext& context, const std::string& file,
                       const std::string& repository, const std::string& tag, int deletion_status,
                       const EntriesList& entries) {
  if (deletion_status == 0) {
    record_removal(context, file, repository, entries);
    return 0;
  }
  if (!context.quiet)
    report_problem(0, deletion_status == -1 ? errno : 0, "failed to remove tag `%s' from `%s'",
                   tag.c_str(), commit_archive_path(file, repository).c_str());
  return 1;
}

int highest_trunk_number(const EntriesList& entries) {
  int highest = 0;
  for (const auto& node : entries) {
    int number = std::atoi(node.data.entry_revision.c_str());
    if (number > highest) highest = number;
  }
  return highest;
}
