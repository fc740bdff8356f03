#include "commands/commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/globals.h"
#include "base/keyed_list.h"
#include "base/option_parser.h"
#include "base/paths.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/signals.h"
#include "base/usage.h"
#include "commands/checkin.h"
#include "commands/commit_archive.h"
#include "commands/log_message.h"
#include "commands/merge.h"
#include "repo/info_files.h"
#include "repo/locks.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/classify.h"
#include "workdir/entries_file.h"
#include "workdir/tree_walk.h"

namespace {

struct CommitSettings {
  std::string message;
  std::optional<std::string> log_file;
  bool use_editor = true;
  bool run_checkin_program = true;
  bool local = false;
  std::optional<std::string> tag;  // -r
  bool numeric_tag = false;
  // -r without file names: every directory left becomes sticky to it.
  std::optional<std::string> top_tag;
  // Whether the current directory's message has been edited in this walk.
  bool message_edited = false;
};

// What the check walk decided for one file.
struct CommitItem {
  FileStatus status = FileStatus::UNKNOWN;
  std::optional<std::string> revision;  // revision or branch to commit to
  std::optional<std::string> tag;       // the file's sticky tag as checked
};

struct CommitDirectory {
  ChangeList changes;  // for the log message, the filters and the loginfo report
  KeyedList<CommitItem> items;
};

CommitSettings settings;
KeyedList<char> lock_directories;
// Keyed by update directory ("." for the top).
KeyedList<CommitDirectory> pending_commits;

bool begins_with_digit(std::string_view text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

std::string directory_key(const std::string& update_dir) {
  return update_dir.empty() ? "." : update_dir;
}

CommitDirectory* find_commit_directory(const std::string& update_dir) {
  auto* node = pending_commits.lookup(directory_key(update_dir));
  return node ? &node->data : nullptr;
}

ChangeKind change_kind(FileStatus status) {
  switch (status) {
    case FileStatus::LOCALLY_ADDED: return ChangeKind::ADDED;
    case FileStatus::LOCALLY_REMOVED: return ChangeKind::REMOVED;
    default: return ChangeKind::MODIFIED;
  }
}

void cut_at_last_dot(std::string& number) {
  auto dot = number.rfind('.');
  if (dot != std::string::npos) number.erase(dot);
}

// Truncates a message that is too long for a log message.
void set_message(std::string text) {
  if (text.size() >= kMaxLogMessage) {
    report_problem(0, 0, "warning: message too long; truncated!");
    text.resize(kMaxLogMessage);
  }
  settings.message = std::move(text);
}

void read_log_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) report_problem(1, errno, "cannot read log message from %s", path.c_str());
  std::string text(kMaxLogMessage, '\0');
  size_t got = 0;
  while (got < text.size()) {
    ssize_t n = ::read(fd, text.data() + got, text.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) report_problem(1, errno, "cannot read log message from %s", path.c_str());
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  settings.message = std::move(text);
}

// ---- walk 1 -------------------------------------------------------------

int collect_lock_directory(int errors, const std::string& repository, const std::string&) {
  if (!repository.empty()) lock_directories.insert(repository);
  return errors;
}

// ---- walk 2 -------------------------------------------------------------

// Classifies `file` for the commit as the -r option asks; `versions` gets
// the versions of the deciding classification.
FileStatus classify_for_commit(const std::string& file, const std::string& repository,
                               EntriesList& entries, const ArchiveList* archives,
                               FileVersions& versions) {
  auto classify = [&](const std::optional<std::string>& tag) {
    VersionRequest request;
    request.tag = tag;
    request.force = true;
    return determine_status(file, request, settings.numeric_tag, repository, entries, archives,
                            &versions);
  };

  if (!settings.tag || !settings.numeric_tag) return classify(settings.tag);

  const std::string& tag = *settings.tag;
  if (count_dots(tag) < 2) {
    // A trunk revision (2, 1.5): the file must be up to date with the head
    // first; then it is judged against the revision asked for, so that
    // unchanged, modified and added files alike go to that revision.
    FileStatus head_status = classify(std::nullopt);
    if (head_status != FileStatus::UP_TO_DATE && head_status != FileStatus::LOCALLY_MODIFIED &&
        head_status != FileStatus::LOCALLY_ADDED)
      return head_status;
    FileStatus status = classify(tag);
    if (status == FileStatus::ENTRY_INVALID) return FileStatus::LOCALLY_MODIFIED;
    if (head_status == FileStatus::LOCALLY_MODIFIED && status == FileStatus::UNRESOLVED_CONFLICT)
      return FileStatus::LOCALLY_MODIFIED;
    return status;
  }

  // A branch, or a revision on one (which stands for its branch).
  std::string branch = tag;
  if (count_dots(branch) % 2 == 1) cut_at_last_dot(branch);
  FileStatus status = classify(branch);
  if ((status == FileStatus::ENTRY_INVALID || status == FileStatus::UNRESOLVED_CONFLICT) &&
      branch.find('.') != std::string::npos) {
    // A new branch: the file must be up to date with its branch point.
    cut_at_last_dot(branch);
    status = classify(branch);
    if (status == FileStatus::UP_TO_DATE || status == FileStatus::ENTRY_INVALID)
      status = FileStatus::LOCALLY_MODIFIED;
  }
  versions.sticky_tag = tag;
  return status;
}

// The rules a change must pass; the message of the first one broken, or 0.
int check_commit_rules(const std::string& file, FileStatus status, const FileVersions& v,
                       const std::string& repository, const ArchiveList& archives) {
  const char* name = file.c_str();
  if (!settings.tag || !settings.numeric_tag) {
    if (v.sticky_date) {
      report_problem(0, 0, "cannot commit with sticky date for file `%s'", name);
      return 1;
    }
    if (status == FileStatus::LOCALLY_MODIFIED && v.sticky_tag &&
        !tag_is_branch(file, *v.sticky_tag, archives)) {
      report_problem(0, 0, "sticky tag `%s' for file `%s' is not a branch",
                     v.sticky_tag->c_str(), name);
      return 1;
    }
  }
  if (status == FileStatus::LOCALLY_REMOVED && v.sticky_tag && begins_with_digit(*v.sticky_tag)) {
    report_problem(0, 0, "cannot remove file `%s' which has a numeric sticky tag of `%s'", name,
                   v.sticky_tag->c_str());
    return 1;
  }
  if (status == FileStatus::LOCALLY_ADDED) {
    std::string archive = commit_archive_path(file, repository);
    // An archive without revisions was left by an interrupted commit; the
    // creation clears it.
    if (is_readable(archive) && !revives_old_archive(file, repository, v.sticky_tag) &&
        !archive_holds_no_revision(archive)) {
      report_problem(0, 0, "cannot add file `%s' when RCS file `%s' already exists", name,
                     archive.c_str());
      return 1;
    }
    if (v.sticky_tag && begins_with_digit(*v.sticky_tag) && count_dots(*v.sticky_tag) > 1) {
      report_problem(0, 0, "cannot add file `%s' with revision `%s'; must be on trunk", name,
                     v.sticky_tag->c_str());
      return 1;
    }
  }
  return 0;
}

void record_change(const std::string& file, const std::string& update_dir, FileStatus status,
                   const FileVersions& v, const ArchiveList& archives) {
  std::string key = directory_key(update_dir);
  if (!pending_commits.contains(key)) pending_commits.insert(key);
  CommitDirectory& directory = pending_commits.lookup(key)->data;
  directory.changes.push_back({file, change_kind(status)});

  CommitItem item;
  item.status = status;
  if (v.sticky_tag) {
    if (begins_with_digit(*v.sticky_tag))
      item.revision = *v.sticky_tag;
    else
      item.revision = branch_of_tag(file, *v.sticky_tag, archives);
  }
  item.tag = v.sticky_tag;
  directory.items.insert(file, std::move(item));
}

int check_one_file(const std::string& file, const std::string& update_dir,
                   const std::string& repository, EntriesList* entries,
                   const ArchiveList* archives) {
  EntriesList no_entries;
  ArchiveList no_archives;
  const ArchiveList& archive_list = archives ? *archives : no_archives;

  // Classification must neither print nor change anything here.
  bool saved_noexec = opt_noexec, saved_quiet = opt_quiet, saved_really_quiet = opt_really_quiet;
  opt_noexec = opt_quiet = opt_really_quiet = true;
  FileVersions v;
  FileStatus status =
      classify_for_commit(file, repository, entries ? *entries : no_entries, archives, v);
  opt_noexec = saved_noexec;
  opt_quiet = saved_quiet;
  opt_really_quiet = saved_really_quiet;

  switch (status) {
    case FileStatus::UNKNOWN:
      report_problem(0, 0, "nothing known about `%s'", file.c_str());
      return 1;
    case FileStatus::UNRESOLVED_CONFLICT:
      if (in_unresolved_conflict(v)) {
        report_problem(0, 0, "file %s had a conflict and has not been modified", file.c_str());
        return 1;
      }
      report_problem(0, 0, "Up-to-date check failed for `%s'", file.c_str());
      return 1;
    case FileStatus::NEEDS_MERGE:
    case FileStatus::NEEDS_CHECKOUT:
    case FileStatus::ENTRY_INVALID:
      report_problem(0, 0, "Up-to-date check failed for `%s'", file.c_str());
      return 1;
    case FileStatus::UP_TO_DATE:
      return 0;
    case FileStatus::LOCALLY_MODIFIED:
    case FileStatus::LOCALLY_ADDED:
    case FileStatus::LOCALLY_REMOVED:
      if (check_commit_rules(file, status, v, repository, archive_list) != 0) return 1;
      // Committing markers can be meant (a file about merging), so this only warns.
      if (status == FileStatus::LOCALLY_MODIFIED && has_conflict_markers(file).value_or(false))
        report_problem(0, 0, "%s still contains conflict markers", file.c_str());
      record_change(file, update_dir, status, v, archive_list);
      return 0;
  }
  report_problem(0, 0, "Unknown status 0x%x for `%s'", static_cast<unsigned>(status),
                 file.c_str());
  return 0;
}

// One commitinfo filter: the program of `filter` with the repository
// directory and the added and modified files (removed files are no longer
// there to be checked).
int run_precommit_filter(const std::string& repository, const std::string& filter,
                         const ChangeList& changes) {
  std::vector<std::string> words = split_words(filter);
  if (words.empty()) return 0;
  // Only the program is looked for; the rest of the line are its options.
  if (words[0][0] == '/' && !path_exists(words[0])) {
    report_problem(0, errno, "cannot find pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  cmd_start("%s", filter.c_str());
  cmd_arg(repository);
  for (const FileChange& change : changes)
    if (change.kind == ChangeKind::ADDED || change.kind == ChangeKind::MODIFIED)
      cmd_arg(change.name);
  int status = cmd_run(nullptr, nullptr, nullptr, RUN_EVEN_IF_NOEXEC);
  if (status == -1) {
    // A check that cannot run has not passed.
    report_problem(0, errno, "cannot run pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  return status;
}

int check_directory_done(int errors, const std::string& repository,
                         const std::string& update_dir) {
  CommitDirectory* directory = find_commit_directory(update_dir);
  if (!directory || directory->changes.empty()) return errors;
  int result = scan_info_file(
      kCommitInfoFile, repository,
      [&](const std::string& repo, const std::string& filter) {
        return run_precommit_filter(repo, filter, directory->changes);
      },
      true);
  if (result > 0) {
    report_problem(0, 0, "Pre-commit check failed");
    errors += result;
  }
  return errors;
}

// ---- walk 3 -------------------------------------------------------------

DirectoryResult commit_enter_directory(const std::string& dir, const std::string&,
                                       const std::string& update_dir) {
  CommitDirectory* directory = find_commit_directory(update_dir);
  if (!directory || directory->changes.empty()) return VISIT_NO_FILES;
  if (!opt_quiet) report_problem(0, 0, "Committing %s", update_dir.c_str());
  if (settings.use_editor) {
    settings.message_edited = true;
    std::string repository = repository_of_directory(dir, update_dir);
    edit_log_message(update_dir, settings.message, repository, directory->changes);
  }
  return VISIT_ALL;
}

// Makes one file's recorded change in the repository and in Entries.
int commit_change(const std::string& file, const std::string& repository,
                  const CommitItem& item, EntriesList& entries) {
  switch (item.status) {
    case FileStatus::LOCALLY_MODIFIED: {
      std::string saved_branch;
      if (lock_archive(file, repository, item.revision, saved_branch) != 0) {
        unlock_archive(file, repository);
        return 1;
      }
      int result = check_in_file('M', file, repository, commit_archive_argument(file, repository),
                                 item.revision, item.tag, settings.message, entries);
      if (result != 0) {
        unlock_archive(file, repository);
        restore_default_branch(file, repository, saved_branch);
      }
      return result;
    }
    case FileStatus::LOCALLY_ADDED: {
      if (revives_old_archive(file, repository, item.tag))
        return revive_old_archive(file, item.revision, item.tag, repository, settings.message,
                                  entries);
      std::optional<std::string> revision = item.revision;
      if (!revision) {
        int number = highest_trunk_number(entries);
        revision = std::to_string(number > 0 ? number : 1);
      }
      return add_to_repository(file, revision, item.tag, repository, settings.message, entries);
    }
    case FileStatus::LOCALLY_REMOVED:
      return retire_removed_file(file, repository, item.tag, entries);
    default:
      return 0;
  }
}

int commit_one_file(const std::string& file, const std::string& update_dir,
                    const std::string& repository, EntriesList* entries, const ArchiveList*) {
  CommitDirectory* directory = find_commit_directory(update_dir);
  if (!directory || !entries) return 0;
  if (settings.use_editor && !settings.message_edited) {
    // Files named on the command line: the walk enters no directory for them.
    settings.message_edited = true;
    edit_log_message(directory_key(update_dir), settings.message, repository,
                     directory->changes);
  }
  const auto* node = directory->items.lookup(file);
  if (!node) return 0;

  // A file's change is made whole or not at all: an interrupt that arrives
  // meanwhile ends the commit only once the archive is unlocked again and the
  // working file and Entries agree with it. Interrupted between `rcs -l` and
  // `ci`, the archive would stay locked against everyone else; between `ci`
  // and `co`, the working file would be gone.
  signals_defer_begin();
  int result = commit_change(file, repository, node->data, *entries);
  signals_defer_end();
  return result;
}

// The directory's check-in program (the first line of HOB/Checkin.prg),
// given the repository directory.
void run_checkin_program(const std::string& update_dir) {
  auto lines = read_lines(ADM_CHECKIN_PROG);
  if (!lines || lines->empty() || split_words((*lines)[0].text).empty()) return;
  std::string repository = repository_of_directory("", directory_key(update_dir));
  cmd_start("%s", (*lines)[0].text.c_str());
  cmd_arg(repository);
  std::printf("%s %s: Executing '", prog_name.c_str(), cmd_name.c_str());
  cmd_print(stdout);
  std::printf("'\n");
  std::fflush(stdout);
  cmd_run(nullptr, nullptr, nullptr, 0);
}

int commit_directory_done(int errors, const std::string& repository,
                          const std::string& update_dir) {
  // The add files are gone once their files are committed; the directories
  // go with them when nothing else waits there.
  ::rmdir(join_path(ADM_DIR, "P").c_str());
  ::rmdir(join_path(ADM_DIR, "T").c_str());

  CommitDirectory* directory = find_commit_directory(update_dir);
  if (!directory) return errors;
  settings.message_edited = false;
  std::optional<std::string> revision = settings.tag;
  if (!revision) revision = load_sticky_tag().tag;
  run_log_filters(repository, settings.message, revision, nullptr, directory->changes);
  pending_commits.erase(directory_key(update_dir));

  if (errors == 0 && settings.run_checkin_program) run_checkin_program(update_dir);
  return errors;
}

int commit_leave_directory(const std::string&, int errors, const std::string&) {
  if (errors == 0 && settings.top_tag) store_sticky_tag("", settings.top_tag, std::nullopt);
  return errors;
}

[[noreturn]] void commit_usage() {
  show_usage({"Usage: %s %s [-nRl] [-m msg | -f logfile] [-r rev] files...\n",
              "\t-n\tDo not run the module program (if any).\n",
              "\t-R\tProcess directories recursively.\n",
              "\t-l\tLocal directory only (not recursive).\n",
              "\t-f file\tRead the log message from file.\n", "\t-m msg\tLog message.\n",
              "\t-r rev\tCommit to this branch or trunk revision.\n"});
}

void parse_options(int argc, char** argv, std::vector<std::string>& files) {
  settings = CommitSettings{};
  OptionParser options(argc, argv, "nlRm:f:r:");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'n': settings.run_checkin_program = false; break;
      case 'l': settings.local = true; break;
      case 'R': settings.local = false; break;
      case 'm':
        settings.use_editor = false;
        set_message(options.argument());
        break;
      case 'f':
        settings.use_editor = false;
        settings.log_file = options.argument();
        break;
      case 'r': settings.tag = options.argument(); break;
      default: commit_usage();
    }
  }
  files.assign(argv + options.index(), argv + argc);
}

}  // namespace

int commit_command(int argc, char** argv) {
  if (argc == -1) commit_usage();
  std::vector<std::string> files;
  parse_options(argc, argv, files);

  if (settings.tag && begins_with_digit(*settings.tag)) {
    settings.numeric_tag = true;
    while (!settings.tag->empty() && settings.tag->back() == '.') settings.tag->pop_back();
  }
  if (settings.log_file) {
    if (!settings.message.empty())
      report_problem(1, 0, "cannot specify both a message and a log file");
    read_log_file(*settings.log_file);
  }
  if (files.empty()) settings.top_tag = settings.tag;

  WalkOptions walk;
  walk.local = settings.local;
  walk.selection = SELECT_WORKDIR;
  walk.ignore_sticky = settings.numeric_tag;
  walk.read_lock = false;  // the write locks keep everybody else out

  lock_directories.clear();
  pending_commits.clear();
  WalkCallbacks collect;
  collect.files_done = collect_lock_directory;
  recurse_tree(collect, files, walk);

  lock_directories.sort([](const KeyedList<char>::Node& a, const KeyedList<char>::Node& b) {
    return *a.key < *b.key;
  });
  if (Writer_Lock(lock_directories) != 0) report_problem(1, 0, "lock failed - giving up");

  walk.load_archives = true;
  WalkCallbacks check;
  check.file = check_one_file;
  check.files_done = check_directory_done;
  check.enter = announce_directories("Examining");
  if (recurse_tree(check, files, walk) != 0) {
    remove_locks();
    report_problem(1, 0, "correct above errors first!");
  }

  int errors = 0;
  if (!opt_noexec) {
    WalkCallbacks commit;
    commit.file = commit_one_file;
    commit.files_done = commit_directory_done;
    commit.enter = commit_enter_directory;
    commit.leave = commit_leave_directory;
    errors = recurse_tree(commit, files, walk);
  }

  remove_locks();
  pending_commits.clear();
  lock_directories.clear();
  return errors;
}
