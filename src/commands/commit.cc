#include "commands/commit.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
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
#include "repo/history_log.h"
#include "commands/merge.h"
#include "commands/update.h"
#include "repo/info_files.h"
#include "repo/locks.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/classify.h"
#include "workdir/entries_file.h"
#include "workdir/journal.h"
#include "workdir/no_diff.h"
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
  // -c: conflict markers left by a merge are committed on purpose.
  bool commit_markers = false;
  // -r without file names: every directory left becomes sticky to it.
  std::optional<std::string> top_tag;
  // Whether the current directory's message has been edited in this walk.
  bool message_edited = false;
  LogMessageEditor log_editor;  // the run's edit cycle
};

// What the check walk decided for one file.
struct CommitItem {
  FileStatus status = FileStatus::UNKNOWN;
  std::optional<std::string> revision;  // revision or branch to commit to
  std::optional<std::string> tag;       // the file's sticky tag as checked
  RcsArchivePtr archive;                // as the check walk read it
};

struct CommitDirectory {
  ChangeList changes;  // for the log message, the filters and the loginfo report
  KeyedList<CommitItem> items;
  // Items handed to check-in so far: files named one by one on the command
  // line reach their directory in several walks.
  size_t handled = 0;
};

// One commit run: its settings and what its walks hand on to each other.
struct CommitRun {
  explicit CommitRun(const RunContext& run_context) : context(run_context) {}

  const RunContext& context;
  CommitSettings settings;
  KeyedList<char> lock_directories;
  // Keyed by update directory ("." for the top).
  KeyedList<CommitDirectory> pending_commits;
  // Files the commit walk handed to check-in.
  size_t committed = 0;

  CommitDirectory* find_directory(const std::string& update_dir);
};

bool begins_with_digit(std::string_view text) {
  return !text.empty() && std::isdigit(static_cast<unsigned char>(text[0]));
}

// The file as the user sees it from where the command started.
std::string shown_path(const std::string& update_dir, const std::string& file) {
  return update_dir.empty() || update_dir == "." ? file : join_path(update_dir, file);
}

std::string directory_key(const std::string& update_dir) {
  return update_dir.empty() ? "." : update_dir;
}

CommitDirectory* CommitRun::find_directory(const std::string& update_dir) {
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

// A message truncated where it is too long for a log message.
std::string checked_message(std::string text) {
  if (text.size() >= kMaxLogMessage) {
    report_problem(0, 0, "warning: message too long; truncated!");
    text.resize(kMaxLogMessage);
  }
  return text;
}

std::string read_log_file(const std::string& path) {
  int fd = open_regular_for_reading(path, Links::kFollow);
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
  // ci takes the message as a C string: everything after a NUL would be
  // lost without a word.
  if (text.find('\0') != std::string::npos)
    report_problem(1, 0, "log message file %s holds a NUL byte", path.c_str());
  return text;
}

// ---- walk 2 -------------------------------------------------------------

// How the check walk classifies a file. The classifications may ask for the
// no-difference check; the answer does not depend on the revision asked for
// (it compares with the entry's revision), so one check serves them all.
struct CommitVerdict {
  FileStatus status = FileStatus::UNKNOWN;
  FileVersions versions;
  bool needs_comparison = false;
  // What the classification had to say about the status (none for a status
  // the commit's rules turned into another).
  std::string warning;
};

// Classifies `file` for the commit as the -r option asks, with what the
// no-difference check found (if asked yet). Nothing is shown or changed.
CommitVerdict classify_for_commit(const RunContext& context, const CommitSettings& settings, const std::string& file,
                                  const std::string& update_dir, const std::string& repository,
                                  EntriesList& entries, const ArchiveList* archives,
                                  Comparison comparison) {
  CommitVerdict verdict;
  auto classify = [&](const std::optional<std::string>& tag) {
    VersionRequest request;
    request.tag = tag;
    request.force = true;
    verdict.versions = make_file_versions(context, repository, request, file, false, &entries, archives);
    ClassifyOptions options;
    options.update_dir = update_dir;
    Classification c = classify_file(file, verdict.versions, request, options, comparison);
    verdict.needs_comparison = c.needs_comparison;
    verdict.status = c.status;
    verdict.warning = c.warning;
    return c.status;
  };
  auto turn_into = [&verdict](FileStatus status) {
    if (status != verdict.status) verdict.warning.clear();
    verdict.status = status;
  };

  if (!settings.tag || !settings.numeric_tag) {
    classify(settings.tag);
    return verdict;
  }

  const std::string& tag = *settings.tag;
  if (count_dots(tag) < 2) {
    // A trunk revision (2, 1.5): the file must be up to date with the head
    // first; then it is judged against the revision asked for, so that
    // unchanged, modified and added files alike go to that revision.
    FileStatus head_status = classify(std::nullopt);
    if (verdict.needs_comparison) return verdict;
    if (head_status != FileStatus::UP_TO_DATE && head_status != FileStatus::LOCALLY_MODIFIED &&
        head_status != FileStatus::LOCALLY_ADDED)
      return verdict;
    FileStatus status = classify(tag);
    if (verdict.needs_comparison) return verdict;
    if (status == FileStatus::ENTRY_INVALID) status = FileStatus::LOCALLY_MODIFIED;
    if (head_status == FileStatus::LOCALLY_MODIFIED && status == FileStatus::UNRESOLVED_CONFLICT)
      status = FileStatus::LOCALLY_MODIFIED;
    turn_into(status);
    return verdict;
  }

  // A branch, or a revision on one (which stands for its branch).
  std::string branch = tag;
  if (count_dots(branch) % 2 == 1) cut_at_last_dot(branch);
  FileStatus status = classify(branch);
  if (verdict.needs_comparison) return verdict;
  if ((status == FileStatus::ENTRY_INVALID || status == FileStatus::UNRESOLVED_CONFLICT) &&
      branch.find('.') != std::string::npos) {
    // A new branch: the file must be up to date with its branch point.
    cut_at_last_dot(branch);
    status = classify(branch);
    if (verdict.needs_comparison) return verdict;
    if (status == FileStatus::UP_TO_DATE || status == FileStatus::ENTRY_INVALID)
      turn_into(FileStatus::LOCALLY_MODIFIED);
  }
  verdict.versions.sticky_tag = tag;
  return verdict;
}

// Whether the directory's archives hold symbolic `tag`, and none of them as a
// branch: a release tag, which a file added under it must not change. (A tag
// no archive holds, in a directory made on a branch, can't be told.)
bool names_no_branch(const std::string& tag, const ArchiveList& archives) {
  bool named = false;
  for (const auto& node : archives) {
    if (!node.key || !node.data || !node.data->symbol(tag)) continue;
    if (tag_is_branch(*node.key, tag, archives)) return false;
    named = true;
  }
  return named;
}

// The rules a change must pass; the message of the first one broken, or 0.
int check_commit_rules(const CommitSettings& settings, const std::string& file,
                       const std::string& update_dir, FileStatus status, const FileVersions& v,
                       const std::string& repository, const ArchiveList& archives) {
  std::string shown = shown_path(update_dir, file);
  const char* name = shown.c_str();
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
    // A new file has no archive to ask, so its directory's archives tell.
    if (status == FileStatus::LOCALLY_ADDED && v.sticky_tag &&
        !begins_with_digit(*v.sticky_tag) && names_no_branch(*v.sticky_tag, archives)) {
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

void record_change(CommitRun& run, const std::string& file, const std::string& update_dir,
                   FileStatus status, const FileVersions& v, const ArchiveList& archives) {
  std::string key = directory_key(update_dir);
  if (!run.pending_commits.contains(key)) run.pending_commits.insert(key);
  CommitDirectory& directory = run.pending_commits.lookup(key)->data;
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
  item.archive = v.archive;
  directory.items.insert(file, std::move(item));
}

// Whether the file still holds the conflict markers of the merge that Entries
// records for it: saving it unchanged must not slip them in.
bool holds_recorded_conflict(const std::string& file, const FileVersions& v) {
  if (!v.recorded_time || !stamp_of_conflict(*v.recorded_time)) return false;
  return has_conflict_markers(file).value_or(false);
}

// Judges one file as classified: 0, or 1 after the message that stops the
// commit. Changes are recorded for the commit walk.
int check_verdict(const RunContext& context, CommitRun& run, const std::string& file, const std::string& update_dir,
                  const std::string& repository, const CommitVerdict& verdict,
                  const ArchiveList& archives) {
  const FileVersions& v = verdict.versions;
  std::string shown = shown_path(update_dir, file);
  const char* name = shown.c_str();
  // A file nobody here touched that only needs a checkout (someone else
  // committed it) is none of this commit's business. Under -r every file
  // goes to the revision asked for, so there the check stays.
  bool unmodified = v.working_time && v.working_revision && *v.working_revision != "0" &&
                    (*v.working_revision)[0] != '-';
  if (verdict.status == FileStatus::NEEDS_CHECKOUT && unmodified && !run.settings.tag)
    return 0;
  // What made the file fail the check, before the check's own word. An
  // unknown file has its own message, and a removal is judged below.
  if (!verdict.warning.empty() && !context.really_quiet() && verdict.status != FileStatus::UNKNOWN &&
      verdict.status != FileStatus::LOCALLY_REMOVED && verdict.status != FileStatus::UP_TO_DATE)
    report_problem(0, 0, "%s", verdict.warning.c_str());
  switch (verdict.status) {
    case FileStatus::UNKNOWN:
      report_problem(0, 0, "nothing known about `%s'", name);
      return 1;
    case FileStatus::UNRESOLVED_CONFLICT:
      if (in_unresolved_conflict(v)) {
        report_problem(0, 0, "file %s had a conflict and has not been modified", name);
        return 1;
      }
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::NEEDS_CHECKOUT:
      // Deleted by hand and never removed: committing can't tell which was meant.
      if (!v.working_time && v.working_revision && *v.working_revision != "0" &&
          (*v.working_revision)[0] != '-') {
        report_problem(0, 0,
                       "%s was deleted but not removed; `hob remove %s' removes it from the "
                       "repository, `hob update %s' brings it back",
                       name, name, name);
        return 1;
      }
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::NEEDS_MERGE:
    case FileStatus::ENTRY_INVALID:
      report_problem(0, 0, "Up-to-date check failed for `%s'", name);
      return 1;
    case FileStatus::UP_TO_DATE:
      return 0;
    case FileStatus::LOCALLY_REMOVED:
      // The file came back, or was never removed: committing the removal
      // would retire whatever the archive holds now, someone else's newer
      // revision too.
      if (v.working_time) {
        report_problem(0, 0, "%s should be removed and is still there", name);
        return 1;
      }
      [[fallthrough]];
    case FileStatus::LOCALLY_MODIFIED:
    case FileStatus::LOCALLY_ADDED:
      if (check_commit_rules(run.settings, file, update_dir, verdict.status, v, repository,
                             archives) != 0)
        return 1;
      if (verdict.status == FileStatus::LOCALLY_MODIFIED) {
        if (!run.settings.commit_markers && holds_recorded_conflict(file, v)) {
          report_problem(0, 0,
                         "%s still contains the conflict markers of its merge; remove them, "
                         "or commit them on purpose with `hob commit -c'",
                         name);
          return 1;
        }
        // Markers of no recorded conflict can be meant (a file about merging).
        if (has_conflict_markers(file).value_or(false))
          report_problem(0, 0, "%s still contains conflict markers", name);
      }
      record_change(run, file, update_dir, verdict.status, v, archives);
      return 0;
  }
  report_problem(0, 0, "Unknown status 0x%x for `%s'", static_cast<unsigned>(verdict.status),
                 name);
  return 0;
}

// A directory's files as the check walk meets them: classified at once, or
// waiting for the no-difference check, which runs for all of them together
// once the directory's files are all met; then judged in order.
class CheckPlan {
 public:
  explicit CheckPlan(CommitRun& run) : run_(run) {}
  // The walk's file callback.
  int add(const std::string& file, const std::string& update_dir,
          const std::string& repository, EntriesList* entries, const ArchiveList* archives);
  // The walk's files_visited callback: the directory's error count.
  int judge(const std::string& update_dir, const std::string& repository);

 private:
  struct File {
    std::string name;
    std::optional<CommitVerdict> verdict;  // final already
    std::optional<size_t> comparison;      // else its ticket
    // What stands where a tracked or added file should be, when it is
    // nothing ci may read (a link: its target would be published).
    std::optional<FileKind> refused;
  };
  CommitRun& run_;
  std::vector<File> files_;
  std::unique_ptr<RevisionComparisons> comparisons_;
  EntriesList* entries_ = nullptr;
  const ArchiveList* archives_ = nullptr;
  EntriesList no_entries_;
};

int CheckPlan::add(const std::string& file, const std::string& update_dir,
                   const std::string& repository, EntriesList* entries,
                   const ArchiveList* archives) {
  entries_ = entries;
  archives_ = archives;
  EntriesList& list = entries ? *entries : no_entries_;
  CommitVerdict verdict =
      classify_for_commit(run_.context, run_.settings, file, update_dir, repository, list, archives,
                          Comparison::NOT_MADE);
  File planned{file, std::nullopt, std::nullopt, std::nullopt};
  if (list.lookup(file) && working_file_refused(verdict.versions)) {
    planned.refused = verdict.versions.working_kind;
    planned.verdict = std::move(verdict);
  } else if (verdict.needs_comparison) {
    if (!comparisons_) comparisons_ = std::make_unique<RevisionComparisons>(run_.context);
    planned.comparison = comparisons_->add(file, verdict.versions);
  } else {
    planned.verdict = std::move(verdict);
  }
  files_.push_back(std::move(planned));
  return 0;
}

int CheckPlan::judge(const std::string& update_dir, const std::string& repository) {
  EntriesList& entries = entries_ ? *entries_ : no_entries_;
  ArchiveList no_archives;
  const ArchiveList& archives = archives_ ? *archives_ : no_archives;
  int errors = 0;
  for (File& file : files_) {
    if (file.refused) {
      std::string shown = shown_path(update_dir, file.name);
      report_problem(0, 0, "%s is %s; not committed", shown.c_str(),
                     file_kind_text(*file.refused));
      ++errors;
      continue;
    }
    if (!file.verdict) {
      Comparison found = comparisons_->result(*file.comparison);
      file.verdict =
          classify_for_commit(run_.context, run_.settings, file.name, update_dir, repository, entries,
                              archives_, found);
    }
    errors += check_verdict(run_.context, run_, file.name, update_dir, repository, *file.verdict, archives);
  }
  // The next directory starts afresh (and the private copies go).
  files_.clear();
  comparisons_.reset();
  entries_ = nullptr;
  archives_ = nullptr;
  no_entries_.clear();
  return errors;
}

// One commitinfo filter: the program of `filter` with the repository
// directory and the added and modified files (removed files are no longer
// there to be checked).
int run_precommit_filter(const RunContext& context, const std::string& repository, const std::string& filter,
                         const ChangeList& changes) {
  std::vector<std::string> words = split_words(filter);
  if (words.empty()) return 0;
  // Only the program is looked for; the rest of the line are its options.
  if (words[0][0] == '/' && !path_exists(words[0])) {
    report_problem(0, errno, "cannot find pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  Command command;
  command.words_from(filter).arg(repository);
  for (const FileChange& change : changes)
    if (change.kind == ChangeKind::ADDED || change.kind == ChangeKind::MODIFIED)
      command.arg(change.name);
  int status = command.run(context, {}, RUN_EVEN_IF_NOEXEC);
  if (status == -1) {
    // A check that cannot run has not passed.
    report_problem(0, errno, "cannot run pre-commit filter `%s'", filter.c_str());
    return 1;
  }
  return status;
}

int check_directory_done(const RunContext& context, CommitRun& run, int errors, const std::string& repository,
                         const std::string& update_dir) {
  CommitDirectory* directory = run.find_directory(update_dir);
  if (!directory || directory->changes.empty()) return errors;
  int result = scan_info_file(context,
      kCommitInfoFile, repository,
      [&](const std::string& repo, const std::string& filter) {
        return run_precommit_filter(context, repo, filter, directory->changes);
      },
      true);
  if (result > 0) {
    report_problem(0, 0, "Pre-commit check failed");
    errors += result;
  }
  return errors;
}

// ---- walk 3 -------------------------------------------------------------

DirectoryResult commit_enter_directory(const RunContext& context, CommitRun& run, const std::string& dir,
                                       const std::string& update_dir) {
  CommitDirectory* directory = run.find_directory(update_dir);
  if (!directory || directory->changes.empty()) return VISIT_NO_FILES;
  CommitSettings& settings = run.settings;
  if (!context.quiet) report_problem(0, 0, "Committing %s", update_dir.c_str());
  if (settings.use_editor) {
    settings.message_edited = true;
    std::string repository = repository_of_directory(context, dir, update_dir);
    settings.log_editor.edit(context, update_dir, settings.message, repository, directory->changes);
  }
  return VISIT_ALL;
}

// One directory's recorded changes, made together: each kind of RCS
// operation runs once for all the files that share its options (lock, ci,
// co, unlock), new archives are built aside, removals go to the Attic, and
// Entries is written once. Messages, Entries lines and history records come
// file by file in the order of the files.
class DirectoryCommit {
 public:
  DirectoryCommit(const RunContext& context, const std::string& repository,
                  EntriesList& entries, const std::string& message)
      : context_(context), repository_(repository), entries_(entries), message_(message) {}

  void add(const std::string& file, const CommitItem& item) { steps_.push_back({file, &item}); }
  // The error count.
  int run();

 private:
  enum class Kind { MODIFY, ADD, REVIVE, REMOVE };
  struct Step {
    std::string file;
    const CommitItem* item;
    Kind kind = Kind::MODIFY;
    bool failed = false;
    std::optional<NewArchive> made{};
    std::optional<Revival> revival{};
    std::optional<size_t> lock{};       // in locks_
    std::optional<size_t> check_in{};   // in check_ins_
    std::optional<size_t> tag_removal{};  // ticket in tag_removals_
  };

  void prepare(Step& step);
  void plan_check_in(Step& step);
  void undo_failures();
  int finish(Step& step);

  const RunContext& context_;
  const std::string& repository_;
  EntriesList& entries_;
  const std::string& message_;
  std::vector<Step> steps_;
  std::vector<ArchiveLock> locks_;
  std::vector<FileCheckIn> check_ins_;
  RcsBatches tag_removals_;
  int highest_trunk_ = 0;
};

void DirectoryCommit::prepare(Step& step) {
  const CommitItem& item = *step.item;
  switch (item.status) {
    case FileStatus::LOCALLY_MODIFIED:
      step.kind = Kind::MODIFY;
      break;
    case FileStatus::LOCALLY_ADDED:
      if (revives_old_archive(step.file, repository_, item.tag)) {
        step.kind = Kind::REVIVE;
        step.revival = bring_back_archive(context_, step.file, repository_, entries_);
        step.failed = !step.revival;
      } else {
        step.kind = Kind::ADD;
        step.made = create_new_archive(context_, step.file, repository_, item.tag, entries_);
        step.failed = !step.made;
      }
      break;
    default:
      step.kind = Kind::REMOVE;
      if (item.tag)
        step.tag_removal = tag_removals_.add(
            rcs_delete_symbol(context_, *item.tag),
            {commit_archive_argument(step.file, repository_),
             commit_archive_path(step.file, repository_), {}});
      return;
  }
  if (step.failed || step.kind == Kind::ADD) return;
  step.lock = locks_.size();
  locks_.push_back({step.file, item.archive, item.revision});
}

void DirectoryCommit::plan_check_in(Step& step) {
  if (step.failed || step.kind == Kind::REMOVE) return;
  if (step.lock && !locks_[*step.lock].locked) {
    step.failed = true;
    return;
  }
  const CommitItem& item = *step.item;
  FileCheckIn check_in;
  check_in.file = step.file;
  check_in.revision = item.revision;
  if (step.kind == Kind::ADD) {
    // A first revision is numbered after the directory's highest trunk number.
    if (!check_in.revision)
      check_in.revision = std::to_string(highest_trunk_ > 0 ? highest_trunk_ : 1);
    const NewArchive& made = *step.made;
    check_in.target = {made.staged, made.argument, {}};
    check_in.archive_argument = made.argument;
    check_in.publish = [this, &made] { return publish_new_archive(context_, made); };
    if (item.tag && !begins_with_digit(*item.tag)) check_in.symbol = item.tag;
  } else {
    const ArchiveLock& lock = locks_[*step.lock];
    check_in.target = lock.target;
    check_in.archive_argument = lock.target.archive;
    if (lock.archive) check_in.revisions_before = lock.archive->versions.size();
  }
  step.check_in = check_ins_.size();
  check_ins_.push_back(std::move(check_in));
}

// Puts back what the check-ins that did not happen had changed: their
// locks, the default branches cleared for them, revived archives, archives
// built aside.
void DirectoryCommit::undo_failures() {
  std::vector<const ArchiveLock*> unlock, restore;
  for (Step& step : steps_) {
    if (!step.failed || !step.lock) continue;
    const ArchiveLock& lock = locks_[*step.lock];
    unlock.push_back(&lock);
    // A lock that failed has put its branch back already.
    if (lock.locked) restore.push_back(&lock);
  }
  unlock_archives(context_, unlock);
  restore_default_branches(context_, restore);
  for (Step& step : steps_) {
    if (!step.failed) continue;
    if (step.revival) return_to_attic(context_, step.file, repository_, *step.revival);
    if (step.made) discard_new_archive(*step.made);
  }
}

// The file's Entries line and history record; 0, or 1 for a change not made.
int DirectoryCommit::finish(Step& step) {
  const CommitItem& item = *step.item;
  if (step.kind == Kind::REMOVE) {
    if (!item.tag) return retire_removed_file(context_, step.file, repository_, entries_);
    return record_tag_removal(context_, step.file, repository_, *item.tag,
                              tag_removals_.settle(*step.tag_removal), entries_);
  }
  if (step.failed) {
    // Not reached before an interrupt: not an error of the file's.
    bool unreached = step.check_in &&
                     check_ins_[*step.check_in].outcome == FileCheckIn::Outcome::NOT_REACHED;
    return unreached ? 0 : 1;
  }
  const FileCheckIn& done = check_ins_[*step.check_in];
  // An added file whose new revision did not get its tag stays scheduled:
  // registered, it would follow a tag that names nothing of it.
  if (done.symbol_failed) return 1;
  if (register_check_in(context_, step.kind == Kind::MODIFY ? 'M' : 'A', done, item.tag, repository_,
                        entries_) != 0)
    return 1;
  if (step.kind != Kind::MODIFY) remove_add_files(context_, step.file);
  return done.check_out_failed ? 1 : 0;
}

int DirectoryCommit::run() {
  highest_trunk_ = highest_trunk_number(entries_);
  hold_entries_writes(context_, entries_);
  for (Step& step : steps_) prepare(step);
  lock_archives(context_, locks_, repository_);
  for (Step& step : steps_) plan_check_in(step);
  std::optional<UnstartedCheckIn> unstarted = run_check_ins(context_, check_ins_, message_);
  for (Step& step : steps_)
    if (step.check_in && check_ins_[*step.check_in].outcome != FileCheckIn::Outcome::DONE)
      step.failed = true;
  // What was done is recorded first: Entries and the history then tell the
  // truth whatever happens while the rest is undone.
  int errors = 0;
  for (Step& step : steps_) errors += finish(step);
  write_held_entries(entries_);
  // Entries now records every check-in that happened; the rest are undone.
  std::vector<std::string> checked;
  for (const FileCheckIn& check_in : check_ins_) checked.push_back(check_in.file);
  journal_end(context_, checked);
  undo_failures();
  if (unstarted)
    report_problem(1, unstarted->error, "could not check in %s -- fork failed",
                   unstarted->file.c_str());
  return errors;
}

// The files the commit walk meets in the current directory, committed
// together once it has met them all.
class CommitPlan {
 public:
  explicit CommitPlan(CommitRun& run) : run_(run) {}
  // The walk's file callback.
  int add(const std::string& file, const std::string& update_dir, const std::string& repository,
          EntriesList* entries);
  // The walk's files_visited callback: the directory's error count.
  int commit(const std::string& update_dir, const std::string& repository);

 private:
  CommitRun& run_;
  std::vector<std::string> files_;
  EntriesList* entries_ = nullptr;
};

int CommitPlan::add(const std::string& file, const std::string& update_dir,
                    const std::string& repository, EntriesList* entries) {
  CommitDirectory* directory = run_.find_directory(update_dir);
  if (!directory || !entries) return 0;
  CommitSettings& settings = run_.settings;
  if (settings.use_editor && !settings.message_edited) {
    // Files named on the command line: the walk enters no directory for them.
    settings.message_edited = true;
    settings.log_editor.edit(run_.context, directory_key(update_dir), settings.message, repository,
                     directory->changes);
  }
  if (!directory->items.contains(file)) return 0;
  entries_ = entries;
  files_.push_back(file);
  return 0;
}

int CommitPlan::commit(const std::string& update_dir, const std::string& repository) {
  std::vector<std::string> files = std::move(files_);
  files_.clear();
  CommitDirectory* directory = run_.find_directory(update_dir);
  if (!directory || files.empty()) return 0;
  DirectoryCommit commit(run_.context, repository, *entries_, run_.settings.message);
  for (const std::string& file : files) commit.add(file, directory->items.lookup(file)->data);
  // The directory's changes are made whole or not at all: an interrupt that
  // arrives meanwhile ends the commit only once the check-in run under way is
  // complete, the archives of the files it did not reach are unlocked again,
  // and the working files and Entries agree with the repository.
  signals_defer_begin();
  int errors = commit.run();
  signals_defer_end();
  run_.committed += files.size();
  directory->handled += files.size();
  return errors;
}

// The directory's check-in program (the first line of HOB/Checkin.prg),
// given the repository directory.
void run_checkin_program(const RunContext& context, const std::string& update_dir) {
  auto lines = read_lines(ADM_CHECKIN_PROG);
  if (!lines || lines->empty() || split_words((*lines)[0].text).empty()) return;
  std::string repository = repository_of_directory(context, "", directory_key(update_dir));
  if (!recorded_program_may_run(context, ADM_CHECKIN_PROG, 'i', (*lines)[0].text, repository)) return;
  Command command;
  command.words_from((*lines)[0].text).arg(repository);
  std::printf("%s %s: Executing '", context.program_name().c_str(), context.command_name().c_str());
  command.print(stdout);
  std::printf("'\n");
  std::fflush(stdout);
  command.run(context);
}

int commit_directory_done(const RunContext& context, CommitRun& run, int errors, const std::string& repository,
                          const std::string& update_dir) {
  // The add files are gone once their files are committed; the directories
  // go with them when nothing else waits there.
  ::rmdir(join_path(ADM_DIR, "P").c_str());
  ::rmdir(join_path(ADM_DIR, "T").c_str());

  CommitDirectory* directory = run.find_directory(update_dir);
  if (!directory) return errors;
  // Some of its files are yet to come (named later on the command line): the
  // directory is finished with them.
  if (directory->handled < directory->items.size()) return errors;
  CommitSettings& settings = run.settings;
  settings.message_edited = false;
  std::optional<std::string> revision = settings.tag;
  if (!revision) revision = load_sticky_tag().tag;
  int filters_not_started =
      run_log_filters(context, repository, settings.message, revision, nullptr, directory->changes);
  run.pending_commits.erase(directory_key(update_dir));

  if (errors == 0 && settings.run_checkin_program) run_checkin_program(context, update_dir);
  return errors + filters_not_started;
}

[[noreturn]] void commit_usage() {
  show_usage({"Usage: %s %s [-cnRl] [-m msg | -f logfile] [-r rev] files...\n",
              "\t-c\tCommit conflict markers a merge left, on purpose.\n",
              "\t-n\tDo not run the module program (if any).\n",
              "\t-R\tProcess directories recursively.\n",
              "\t-l\tLocal directory only (not recursive).\n",
              "\t-f file\tRead the log message from file.\n", "\t-m msg\tLog message.\n",
              "\t-r rev\tCommit to this branch or trunk revision.\n"});
}

void parse_options(int argc, char** argv, CommitSettings& settings,
                   std::vector<std::string>& files) {
  OptionParser options(argc, argv, "cnlRm:f:r:");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'c': settings.commit_markers = true; break;
      case 'n': settings.run_checkin_program = false; break;
      case 'l': settings.local = true; break;
      case 'R': settings.local = false; break;
      case 'm':
        settings.use_editor = false;
        settings.message = checked_message(options.argument());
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

int commit_command(const RunContext& context, int argc, char** argv) {
  if (usage_requested()) commit_usage();
  CommitRun run(context);
  CommitSettings& settings = run.settings;
  std::vector<std::string> files;
  parse_options(argc, argv, settings, files);
  history_keep_one_time();

  if (settings.tag && begins_with_digit(*settings.tag)) {
    settings.numeric_tag = true;
    while (!settings.tag->empty() && settings.tag->back() == '.') settings.tag->pop_back();
  }
  if (settings.log_file) {
    if (!settings.message.empty())
      report_problem(1, 0, "cannot specify both a message and a log file");
    settings.message = read_log_file(*settings.log_file);
  }
  if (files.empty()) settings.top_tag = settings.tag;

  WalkOptions walk(context);
  walk.local = settings.local;
  walk.selection = SELECT_WORKDIR;
  walk.ignore_sticky = settings.numeric_tag;
  walk.read_lock = false;  // the write locks keep everybody else out

  WalkCallbacks collect;
  collect.files_done = [&run](int errors, const std::string& repository, const std::string&) {
    if (!repository.empty()) run.lock_directories.insert(repository);
    return errors;
  };
  recurse_tree(collect, files, walk);

  KeyedList<char>& lock_directories = run.lock_directories;
  lock_directories.sort([](const KeyedList<char>::Node& a, const KeyedList<char>::Node& b) {
    return *a.key < *b.key;
  });
  if (Writer_Lock(context, lock_directories) != 0) report_problem(1, 0, "lock failed - giving up");

  walk.load_archives = true;
  CheckPlan check_plan(run);
  WalkCallbacks check;
  check.file = [&check_plan](const std::string& file, const std::string& update_dir,
                             const std::string& repository, EntriesList* entries,
                             const ArchiveList* archives) {
    return check_plan.add(file, update_dir, repository, entries, archives);
  };
  check.files_visited = [&check_plan](const std::string& update_dir,
                                      const std::string& repository) {
    return check_plan.judge(update_dir, repository);
  };
  check.files_done = [&run](int errors, const std::string& repository,
                            const std::string& update_dir) {
    return check_directory_done(run.context, run, errors, repository, update_dir);
  };
  check.enter = announce_directories(context, "Examining");
  if (recurse_tree(check, files, walk) != 0) {
    remove_locks();
    report_problem(1, 0, "correct above errors first!");
  }

  int errors = 0;
  if (!context.noexec) {
    // The check walk's archives serve the commit: none is read again.
    walk.load_archives = false;
    CommitPlan commit_plan(run);
    WalkCallbacks commit;
    commit.file = [&commit_plan](const std::string& file, const std::string& update_dir,
                                 const std::string& repository, EntriesList* entries,
                                 const ArchiveList*) {
      return commit_plan.add(file, update_dir, repository, entries);
    };
    commit.files_visited = [&commit_plan](const std::string& update_dir,
                                          const std::string& repository) {
      return commit_plan.commit(update_dir, repository);
    };
    commit.files_done = [&run](int errors, const std::string& repository,
                               const std::string& update_dir) {
      return commit_directory_done(run.context, run, errors, repository, update_dir);
    };
    commit.enter = [&context, &run](const std::string& dir, const std::string&,
                          const std::string& update_dir) {
      return commit_enter_directory(context, run, dir, update_dir);
    };
    commit.leave = [&context, &settings](const std::string&, int errors, const std::string&) {
      if (errors == 0 && settings.top_tag) store_sticky_tag(context, "", settings.top_tag, std::nullopt);
      return errors;
    };
    errors = recurse_tree(commit, files, walk);
    // -r made what it committed sticky: the way back is worth a word.
    if (settings.tag && run.committed > 0 && !context.really_quiet())
      report_problem(0, 0, "the %s committed are now sticky to `%s'; `hob update -A' returns "
                     "them to the head",
                     settings.top_tag ? "directories" : "files", settings.tag->c_str());
  }

  remove_locks();
  return errors;
}
