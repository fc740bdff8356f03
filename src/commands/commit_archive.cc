#include "commands/commit_archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/paths.h"
#include "base/remove_tree.h"
#include "base/report.h"
#include "base/run_command.h"
#include "commands/checkin.h"
#include "repo/history_log.h"
#include "repo/rcs_archive.h"
#include "repo/rcs_programs.h"
#include "repo/revision_locks.h"
#include "workdir/admin_names.h"

namespace {

// The directories new archives are built in, one per process: "#hobnew.PID".
const std::string kStagingPrefix = "#hobnew.";

std::string attic_directory(const std::string& repository) {
  return join_path(repository, "Attic");
}

bool in_attic(const std::string& path, const std::string& file, const std::string& repository) {
  return path == archive_attic_path(repository, file);
}

// The words of the options file of `file`: one option a line, empty lines
// skipped. A missing file counts as empty: ending a commit half-way over a
// lost helper file would leave some files committed and others not.
void add_creation_options(const std::string& file) {
  std::string path = add_options_file(file);
  auto lines = read_lines(path);
  if (!lines) {
    report_problem(0, errno, "creating %s without extra options; cannot read %s", file.c_str(),
                   path.c_str());
    return;
  }
  for (const TextLine& line : *lines)
    if (!line.text.empty()) cmd_arg(line.text);
}

// "-tHOB/T/FILE", or an empty description when that file is gone.
void add_description_option(const std::string& file) {
  std::string path = add_description_file(file);
  if (is_readable(path)) {
    cmd_fmt_arg("-t%s", path.c_str());
    return;
  }
  report_problem(0, errno, "creating %s with an empty description; cannot read %s", file.c_str(),
                 path.c_str());
  cmd_arg("-t-");
}

// The keyword option `file` was added with ("-kb" ...), or "" for none: it
// belongs to the archive itself, so that every checkout by anyone uses it.
std::string added_keyword_option(const std::string& file, const EntriesList& entries) {
  const auto* node = entries.lookup(file);
  if (!node || !node->data.keyword_options.starts_with("-k")) return {};
  return node->data.keyword_options;
}

void remove_add_files(const std::string& file) {
  remove_file(add_options_file(file));
  remove_file(add_description_file(file));
}

// Moves an archive between its main place and the Attic, never over another
// archive. 0, or 1 after a message.
int move_archive(const std::string& from, const std::string& to) {
  if (opt_trace) std::fprintf(stderr, "-> rename(%s,%s)\n", from.c_str(), to.c_str());
  if (opt_noexec || rename_no_replace(from, to) == 0) return 0;
  report_problem(0, errno, "cannot move %s to %s", from.c_str(), to.c_str());
  return 1;
}

// Makes `keyword_option` ("-kb" ...) the default mode of the archive of
// `file`. 0, or 1 after a message.
int set_keyword_mode(const std::string& file, const std::string& repository,
                     const std::string& keyword_option) {
  rcs_start(RcsProgram::RCS, "-q");
  cmd_arg(keyword_option);
  cmd_arg(commit_archive_argument(file, repository));
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status == 0) return 0;
  report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0,
                 "cannot set keyword mode %s of %s", keyword_option.c_str(),
                 commit_archive_path(file, repository).c_str());
  return 1;
}

// The history report counts committed removals with the other commits; the
// revision is the one the removed file was last at.
void record_removal(const std::string& file, const std::string& repository,
                    const EntriesList& entries) {
  std::string revision;
  if (const auto* node = entries.lookup(file)) revision = node->data.entry_revision;
  if (!revision.empty() && revision[0] == '-') revision.erase(0, 1);
  history_append('R', "", revision, file, repository);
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

// Removes every revision lock of the archive. Called under this process's
// write lock of the directory, where no other commit can be at work: a lock
// found there was left by an interrupted one and would stop every commit of
// the revision ("already locked").
void clear_stale_revision_locks(const RcsArchive& archive, const std::string& argument) {
  for (const RevisionLock& lock : archive.locks) {
    report_problem(0, 0, "clearing the lock of %s on revision %s of %s, left by an interrupted commit",
                   lock.holder.c_str(), lock.revision.c_str(), archive.path.c_str());
    rcs_start(RcsProgram::RCS, "-q -M");
    cmd_fmt_arg("-u%s", lock.revision.c_str());
    cmd_arg(argument);
    cmd_run(nullptr, nullptr, "/dev/null", 0);
  }
}

int lock_archive(const std::string& file, const std::string& repository,
                 const std::optional<std::string>& revision, std::string& saved_branch) {
  saved_branch.clear();
  std::string path = commit_archive_path(file, repository);
  std::string argument = commit_archive_argument(file, repository);

  RcsArchivePtr archive = read_archive(path);
  if (!archive) return 1;
  clear_stale_revision_locks(*archive, argument);

  bool trunk = !revision || (!revision->empty() &&
                             std::isdigit(static_cast<unsigned char>((*revision)[0])) &&
                             count_dots(*revision) < 2);
  if (!trunk) {
    // ci extends a branch from the tip locked here. A revision on a branch
    // (1.2.1.5) names the new revision: its branch's tip is what gets locked.
    // A new branch has no revision to lock yet; ci -r creates it anyway.
    std::string lock = *revision;
    if (count_dots(lock) % 2 == 1) lock.erase(lock.rfind('.'));
    rcs_start(RcsProgram::RCS, "-q");
    cmd_fmt_arg("-l%s", lock.c_str());
    cmd_arg(argument);
    if (cmd_run(nullptr, nullptr, "/dev/null", 0) == 0) note_revision_locked(argument, lock);
    return 0;
  }

  std::string branch = archive->default_branch;
  archive.reset();

  int result = 0;
  if (!branch.empty()) {
    // A commit to the trunk ends the reign of the (vendor) default branch.
    rcs_start(RcsProgram::RCS, "-q -b");
    cmd_arg(argument);
    if (cmd_run(nullptr, nullptr, nullptr, 0) != 0) {
      report_problem(0, 0, "cannot change branch to default for %s", path.c_str());
      result = 1;
    }
  }
  if (result == 0) {
    rcs_start(RcsProgram::RCS, "-q -l");
    cmd_arg(argument);
    result = cmd_run(nullptr, nullptr, nullptr, 0) == 0 ? 0 : 1;
    if (result == 0) note_revision_locked(argument, "");
  }
  if (result == 0)
    saved_branch = branch;
  else
    restore_default_branch(file, repository, branch);
  return result;
}

void unlock_archive(const std::string& file, const std::string& repository) {
  std::string argument = commit_archive_argument(file, repository);
  note_revision_released(argument);
  rcs_start(RcsProgram::RCS, "-q -u");
  cmd_arg(argument);
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status != 0)
    report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0, "could not unlock %s",
                   commit_archive_path(file, repository).c_str());
}

void restore_default_branch(const std::string& file, const std::string& repository,
                            const std::string& branch) {
  if (branch.empty()) return;
  rcs_start(RcsProgram::RCS, "-q");
  cmd_fmt_arg("-b%s", branch.c_str());
  cmd_arg(commit_archive_argument(file, repository));
  int status = cmd_run(nullptr, nullptr, nullptr, 0);
  if (status != 0)
    report_problem(status == -1 ? 1 : 0, status == -1 ? errno : 0,
                   "cannot restore branch to %s for %s", branch.c_str(),
                   commit_archive_path(file, repository).c_str());
}

std::optional<NewArchive> create_new_archive(const std::string& file,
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
  make_shared_directory(archive_dir);
  clear_unfinished_archives(archive_dir, file);

  // Built in a directory of its own beside its place (listings of archive
  // directories skip directories), with a path the RCS programs accept.
  made.staging_dir = join_path(archive_dir, kStagingPrefix + std::to_string(::getpid()));
  made.staged = join_path(join_path(made.staging_dir, "RCS"), file);
  make_shared_directory(made.staging_dir);
  make_shared_directory(dir_name(made.staged));

  rcs_start(RcsProgram::RCS, "-i");
  add_description_option(file);
  add_creation_options(file);
  std::string keyword_option = added_keyword_option(file, entries);
  if (!keyword_option.empty()) cmd_arg(keyword_option);
  cmd_arg(made.staged);
  int status = run_showing_place(made.staged, made.argument);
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
    if (opt_trace) std::fprintf(stderr, "-> chmod(%s,%o)\n", made.staged.c_str(), unsigned(mode));
    if (!opt_noexec) ::chmod(made.staged.c_str(), mode);
  }
  return made;
}

int publish_new_archive(const NewArchive& archive) {
  int result = move_archive(archive.staged, archive.place);
  if (result == 0) discard_new_archive(archive);
  return result;
}

void discard_new_archive(const NewArchive& archive) { remove_tree(archive.staging_dir, true); }

void clear_unfinished_archives(const std::string& archive_dir, const std::string& file) {
  // Only while this process holds the directory's write lock: no other
  // commit can be building anything here, so what is found was left by an
  // interrupted one and holds no revision that was ever committed.
  if (auto names = sorted_directory_names(archive_dir)) {
    for (const std::string& name : *names)
      if (name.starts_with(kStagingPrefix)) remove_tree(join_path(archive_dir, name), true);
  }
  std::string place = join_path(archive_dir, file);
  if (archive_holds_no_revision(place)) {
    report_problem(0, 0, "removing %s, an archive without revisions left by an interrupted commit",
                   place.c_str());
    remove_file(place);
  }
}

int add_to_repository(const std::string& file, const std::optional<std::string>& revision,
                      const std::optional<std::string>& tag, const std::string& repository,
                      const std::string& message, EntriesList& entries) {
  std::optional<NewArchive> made = create_new_archive(file, repository, tag, entries);
  if (!made) return 1;
  StagedArchive staged{made->staged, [&made] { return publish_new_archive(*made); }};
  int result =
      check_in_file('A', file, repository, made->argument, revision, tag, message, entries, &staged);
  if (result != 0) {
    discard_new_archive(*made);
    return result;
  }
  remove_add_files(file);
  return 0;
}

bool revives_old_archive(const std::string& file, const std::string& repository,
                         const std::optional<std::string>& tag) {
  bool trunk = !tag || (!tag->empty() && std::isdigit(static_cast<unsigned char>((*tag)[0])) &&
                        count_dots(*tag) < 2);
  return trunk && !is_readable(archive_main_path(repository, file)) &&
         is_readable(archive_attic_path(repository, file));
}

int revive_old_archive(const std::string& file, const std::optional<std::string>& revision,
                       const std::optional<std::string>& tag, const std::string& repository,
                       const std::string& message, EntriesList& entries) {
  const std::string attic_place = archive_attic_path(repository, file);
  const std::string main_place = archive_main_path(repository, file);
  // Back in its main place first: the check-in then finds the new revision
  // where every later classification looks for it.
  if (short_names) make_shared_directory(dir_name(main_place));
  if (move_archive(attic_place, main_place) != 0) return 1;
  auto back_to_attic = [&] {
    move_archive(main_place, attic_place);
    return 1;
  };

  // The newest text decides how the archive is checked out: a binary file
  // must not get its keywords expanded because its old text had them.
  std::string keyword_option = added_keyword_option(file, entries);
  std::string old_option;
  if (!keyword_option.empty()) {
    RcsArchivePtr archive = read_archive(main_place);
    if (!archive) return back_to_attic();
    old_option = "-k" + (archive->expand_mode.empty() ? "kv" : archive->expand_mode);
    if (set_keyword_mode(file, repository, keyword_option) != 0) return back_to_attic();
  }
  auto undo = [&] {
    if (!keyword_option.empty()) set_keyword_mode(file, repository, old_option);
    return back_to_attic();
  };

  std::string saved_branch;
  if (lock_archive(file, repository, revision, saved_branch) != 0) {
    unlock_archive(file, repository);
    return undo();
  }
  if (check_in_file('A', file, repository, commit_archive_argument(file, repository), revision,
                    tag, message, entries) != 0) {
    unlock_archive(file, repository);
    restore_default_branch(file, repository, saved_branch);
    return undo();
  }
  remove_add_files(file);
  return 0;
}

int retire_removed_file(const std::string& file, const std::string& repository,
                        const std::optional<std::string>& tag, EntriesList& entries) {
  std::string path = commit_archive_path(file, repository);
  if (tag) {
    rcs_start(RcsProgram::RCS, "-q");
    cmd_fmt_arg("-N%s", tag->c_str());
    cmd_arg(commit_archive_argument(file, repository));
    int status = cmd_run(nullptr, nullptr, "/dev/null", 0);
    if (status == 0) {
      record_removal(file, repository, entries);
      return 0;
    }
    if (!opt_quiet)
      report_problem(0, status == -1 ? errno : 0, "failed to remove tag `%s' from `%s'",
                     tag->c_str(), path.c_str());
    return 1;
  }

  make_shared_directory(attic_directory(repository));
  std::string new_path = archive_attic_path(repository, file);
  bool moved = new_path == path;
  if (!moved) {
    if (opt_trace) std::fprintf(stderr, "-> rename(%s,%s)\n", path.c_str(), new_path.c_str());
    if (opt_noexec || rename_no_replace(path, new_path) == 0) {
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
  record_removal(file, repository, entries);
  Scratch_Entry(entries, file);
  return 0;
}

int highest_trunk_number(const EntriesList& entries) {
  int highest = 0;
  for (const auto& node : entries) {
    int number = std::atoi(node.data.entry_revision.c_str());
    if (number > highest) highest = number;
  }
  return highest;
}
