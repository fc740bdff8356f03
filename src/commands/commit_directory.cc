#include "commands/commit_directory.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/signals.h"
#include "repo/info_files.h"
#include "steps/checkin.h"
#include "steps/commit_archive.h"
#include "steps/log_message.h"
#include "steps/recorded_programs.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/classify.h"
#include "workdir/entries_file.h"
#include "workdir/journal.h"
#include "workdir/tree_walk.h"

namespace {

DirectoryResult commit_enter_directory(CommitRun& run, const std::string& dir,
                                       const WalkPlace& place) {
  const RunContext& context = run.context;
  CommitDirectory* directory = run.find_directory(place.directory);
  if (!directory || directory->changes.empty()) return VISIT_NO_FILES;
  CommitSettings& settings = run.settings;
  if (!context.quiet) report_problem(0, 0, "Committing %s", place.directory.c_str());
  if (settings.use_editor) {
    settings.message_edited = true;
    std::string repository = repository_of_directory(context, dir, place.directory).or_exit();
    settings.log_editor.edit(context, place.directory, settings.message, repository,
                             directory->changes);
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
  DirectoryCommit(const RunContext& context, const std::string& repository, EntriesList& entries,
                  const std::string& message)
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
        step.tag_removal = tag_removals_.add(rcs_delete_symbol(context_, *item.tag),
                                             {commit_archive_argument(step.file, repository_),
                                              commit_archive_path(step.file, repository_),
                                              {}});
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
  if (register_check_in(context_, step.kind == Kind::MODIFY ? 'M' : 'A', done, item.tag,
                        repository_, entries_) != 0)
    return 1;
  if (step.kind != Kind::MODIFY) remove_add_files(context_, step.file);
  return done.check_out_failed ? 1 : 0;
}

int DirectoryCommit::run() {
  highest_trunk_ = highest_trunk_number(entries_);
  HeldEntries held(context_, entries_);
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
  held.write();
  // Entries now records every check-in that happened; the rest are undone.
  std::vector<std::string> checked;
  for (const FileCheckIn& check_in : check_ins_) checked.push_back(check_in.file);
  journal_end(context_, checked).or_exit();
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
  int add(const std::string& file, const WalkPlace& place);
  // The walk's files_visited callback: the directory's error count.
  int commit(const WalkPlace& place);

 private:
  CommitRun& run_;
  std::vector<std::string> files_;
  EntriesList* entries_ = nullptr;
};

int CommitPlan::add(const std::string& file, const WalkPlace& place) {
  CommitDirectory* directory = run_.find_directory(place.directory);
  if (!directory || !place.entries) return 0;
  CommitSettings& settings = run_.settings;
  if (settings.use_editor && !settings.message_edited) {
    // Files named on the command line: the walk enters no directory for them.
    settings.message_edited = true;
    settings.log_editor.edit(run_.context, place.directory, settings.message, place.repository,
                             directory->changes);
  }
  if (!directory->items.contains(file)) return 0;
  entries_ = place.entries;
  files_.push_back(file);
  return 0;
}

int CommitPlan::commit(const WalkPlace& place) {
  std::vector<std::string> files = std::move(files_);
  files_.clear();
  CommitDirectory* directory = run_.find_directory(place.directory);
  if (!directory || files.empty()) return 0;
  DirectoryCommit commit(run_.context, place.repository, *entries_, run_.settings.message);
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

int commit_directory_done(CommitRun& run, int errors, const WalkPlace& place) {
  const RunContext& context = run.context;
  // The add files are gone once their files are committed; the directories
  // go with them when nothing else waits there.
  ::rmdir(join_path(ADM_DIR, "P").c_str());
  ::rmdir(join_path(ADM_DIR, "T").c_str());

  CommitDirectory* directory = run.find_directory(place.directory);
  if (!directory) return errors;
  // Some of its files are yet to come (named later on the command line): the
  // directory is finished with them.
  if (directory->handled < directory->items.size()) return errors;
  CommitSettings& settings = run.settings;
  settings.message_edited = false;
  std::optional<std::string> revision = settings.tag;
  if (!revision) revision = load_sticky_tag().or_exit().tag;
  int filters_not_started =
      run_log_filters(context, place.repository, settings.message, revision, nullptr,
                      directory->changes);
  run.pending_commits.erase(place.directory);

  if (errors == 0 && settings.run_checkin_program) run_checkin_program(context, place.directory);
  return errors + filters_not_started;
}

}  // namespace

int commit_walk(CommitRun& run, const std::vector<std::string>& files, const WalkOptions& walk) {
  const RunContext& context = run.context;
  CommitSettings& settings = run.settings;
  CommitPlan commit_plan(run);
  WalkCallbacks commit;
  commit.file = [&commit_plan](const std::string& file, const WalkPlace& place) {
    return commit_plan.add(file, place);
  };
  commit.files_visited = [&commit_plan](const WalkPlace& place) {
    return commit_plan.commit(place);
  };
  commit.files_done = [&run](int errors, const WalkPlace& place) {
    return commit_directory_done(run, errors, place);
  };
  commit.enter = [&run](const std::string& dir, const WalkPlace& place) {
    return commit_enter_directory(run, dir, place);
  };
  commit.leave = [&context, &settings](const std::string&, int errors, const WalkPlace&) {
    if (errors == 0 && settings.top_tag)
      store_sticky_tag(context, "", settings.top_tag, std::nullopt).or_exit();
    return errors;
  };
  return recurse_tree(commit, files, walk);
}
