#include "commands/update_walk.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/identity.h"
#include "base/paths.h"
#include "base/remove_tree.h"
#include "base/report.h"
#include "base/run_command.h"
#include "base/run_context.h"
#include "repo/history_log.h"
#include "repo/ignore_list.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "steps/recorded_programs.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"
#include "workdir/aside_files.h"
#include "workdir/classify.h"
#include "workdir/directory_plan.h"
#include "workdir/fast_checkout.h"
#include "workdir/journal.h"
#include "workdir/no_diff.h"
#include "workdir/prune.h"

namespace {

int print_status_letter(const RunContext& context, char letter, const std::string& shown) {
  if (!context.really_quiet()) std::printf("%c %s\n", letter, shown.c_str());
  return 0;
}

// The co run that writes `revision` of `archive`. Without -r co takes the tip
// of the default branch; for that revision leaving -r out gives the same
// file, and files at different heads then share one run.
RcsOperation check_out_revision(const RunContext& context, const RcsArchive& archive,
                                const std::string& revision, const std::string& keyword_option) {
  CheckOut how{.revision = revision, .keyword_option = keyword_option};
  if (archive.default_branch.empty() && revision == archive.head) how.revision.clear();
  return rcs_check_out(context, how);
}

// A working file co writes, with the archive's name, in the current directory.
RcsTarget working_target(const RcsArchive& archive, const std::string& file) {
  RcsTarget target = rcs_target(archive);
  target.working_file = file;
  return target;
}

void set_working_file_mode(const RunContext& context, const std::string& file) {
  if (context.writable)
    set_writable(context, file, true);
  else if (is_writable(file))
    set_writable(context, file, false);
}

enum class Step {
  REPORT,              // its messages and status letter only
  CHECK_OUT,           // the repository revision into the working file
  KEEP_AND_CHECK_OUT,  // binary, changed on both sides: the local copy kept aside
  MERGE,               // the repository's changes merged into the working file
  DROP,                // gone from the repository: forgotten
  ADD_JOINED,          // brought in by the join: checked out and scheduled for addition
  PIPE_OUT,            // -p: the revision to standard output
};

// What the walk does with one file: decided when the walk visits it, carried
// out once every file of the directory has been looked at.
struct FileStep {
  std::string file{};
  Step step = Step::REPORT;
  char letter = 0;                 // REPORT: the status letter, if any
  bool join = false;               // then the -j changes are merged in
  FileVersions versions{};
  std::string revision{};          // ADD_JOINED: the joined revision
  std::optional<WorkingText> text{};  // its text, written without co (else its co run)
  // Waiting for the no-difference check: its ticket there.
  std::optional<size_t> comparison{};
  std::optional<size_t> aside{};   // its working file moved aside
  bool backed_up = false;          // ... to HOB/,,FILE (-n too)
  std::string kept{};              // KEEP_AND_CHECK_OUT: where the local copy went
};

// One directory's steps in file order, and where they work. The walk's
// Entries and archive list outlive it: it ends with the directory's files.
struct UpdatePlan : DirectoryPlan<FileStep> {
  WalkPlace place;
  bool admin_is_directory = false;  // HOB, for the temporaries of the files written
};

struct JoinedFile {
  std::optional<int> result;  // none: the ordinary update takes the file
  bool visited = true;        // false: the walk saw the file for the join alone, in vain
};

// The update walk in progress: its settings and what it keeps from one
// callback to the next.
class UpdateWalk {
 public:
  UpdateWalk(const RunContext& context, const UpdateSettings& settings);
  int run();

 private:
  VersionRequest version_request() const;
  UpdatePlan& plan_for(const WalkPlace& place);
  void enter_initial_entries(UpdatePlan& plan);
  int plan_file(const std::string& file, const WalkPlace& place);
  int decide(FileStep& step, UpdatePlan& plan);
  ClassifyOptions classify_options(const UpdatePlan& plan) const;
  int decide_by(FileStep& step, UpdatePlan& plan, const Classification& classification);
  int decide_compared(UpdatePlan& plan);
  JoinedFile decide_joined_new_file(FileStep& step, UpdatePlan& plan);
  int carry_out_plan();
  void plan_checkouts(UpdatePlan& plan);
  int carry_out(FileStep& step, UpdatePlan& plan, std::optional<int> status);
  int finish_checkout(FileStep& step, UpdatePlan& plan, int status);
  int finish_joined_addition(FileStep& step, UpdatePlan& plan, int status);
  int pipe_out(FileStep& step, UpdatePlan& plan);
  int files_done(int errors, const WalkPlace& place);
  DirectoryResult enter_directory(const std::string& dir, const WalkPlace& place);
  int leave_directory(const std::string& dir, int errors, const WalkPlace& place);

  const RunContext& context_;
  UpdateSettings settings_;
  JoinRevisions join_;
  std::optional<UpdatePlan> plan_;
  // Names the file callback visited in the current directory; present only
  // between entering a directory and the end of its files.
  std::optional<std::set<std::string>> seen_files_;
  // The directory each entered directory was entered from, innermost last:
  // pruning goes back there by path, not by "..".
  std::vector<std::string> parents_;
};

UpdateWalk::UpdateWalk(const RunContext& context, const UpdateSettings& settings)
    : context_(context), settings_(settings) {
  if (settings.join1) join_.add(*settings.join1);
  if (settings.join2) join_.add(*settings.join2);
}

VersionRequest UpdateWalk::version_request() const {
  VersionRequest request;
  request.options = settings_.keyword_option;
  request.binary_keeps_mode = settings_.binary_keeps_mode;
  request.tag = settings_.tag;
  request.date = settings_.date;
  request.force = settings_.tag_must_match;
  return request;
}

UpdatePlan& UpdateWalk::plan_for(const WalkPlace& place) {
  if (plan_) return *plan_;
  UpdatePlan& plan = plan_.emplace();
  plan.place = place;
  plan.hold_entries(context_, place.entries);
  if (!settings_.initial_entries.empty()) enter_initial_entries(plan);
  return plan;
}

// Entered ahead of every file of the directory, as if before the walk.
void UpdateWalk::enter_initial_entries(UpdatePlan& plan) {
  VersionRequest request = version_request();
  request.binary_keeps_mode = false;
  EntriesList& entries = plan.held_entries();
  plan.ahead_of_steps([&] {
    for (const std::string& file : settings_.initial_entries) {
      FileVersions v = make_file_versions(context_, plan.place.repository, request, file,
                                          &entries, plan.place.archives);
      if (!v.working_time)
        Register(context_, entries, file, v.archive_revision.value_or(""), "Initial " + file,
                 v.keyword_options, v.sticky_tag, v.sticky_date);
    }
  });
  settings_.initial_entries.clear();
}

int UpdateWalk::plan_file(const std::string& file, const WalkPlace& place) {
  UpdatePlan& plan = plan_for(place);
  // What deciding says is said when the file's turn comes, after the files
  // before it are done.
  return plan.add(FileStep{.file = file}, [&](FileStep& step) { return decide(step, plan); });
}

// A file that the joined revision has and the working directory lacks: its
// joined revision is written into the working directory and scheduled for
// addition ("A"). Files with an entry, or with a revision of their own for
// this update, are left to the ordinary update.
JoinedFile UpdateWalk::decide_joined_new_file(FileStep& step, UpdatePlan& plan) {
  const std::string& file = step.file;
  EntriesList& entries = plan.held_entries();
  if (entries.lookup(file) || !plan.place.archives) return {};
  const auto* node = plan.place.archives->lookup(file);
  if (!node || !node->data) return {};
  const RcsArchive& archive = *node->data;
  // The walk looks into the Attic for the join alone: a file there that the
  // join does not bring in is none of this update's business.
  bool only_for_join = archive.in_attic() && !(settings_.selection & SELECT_ATTIC);

  FileVersions versions = make_file_versions(context_, plan.place.repository, version_request(),
                                             file, &entries, plan.place.archives);
  if (versions.archive_revision) return {};
  std::optional<std::string> joined = joined_revision(archive, join_);
  // Unchanged by what is joined (a file removed here that the branch did not
  // touch): nothing to bring back.
  if (joined && joined == join_base_revision(file, archive, plan.place.archives, join_))
    joined.reset();
  bool in_the_way = path_exists(file) || is_symlink(file);
  if (!joined || in_the_way || settings_.pipe_out) {
    if (!only_for_join) return {};
    if (!joined || settings_.pipe_out) return {0, false};
    report_problem(0, 0, "move away %s; it is in the way",
                   plan.place.path_of(file).c_str());
    return {1};
  }
  if (versions.sticky_tag || versions.sticky_date) {
    // A commit can continue an existing archive only on the trunk.
    const std::string& name = join_.revision2 ? *join_.revision2 : *join_.revision1;
    report_problem(0, 0,
                   "%s is in %s but cannot be added on a sticky tag or date; it is not brought in",
                   plan.place.path_of(file).c_str(), name.c_str());
    return {0};
  }
  step.step = Step::ADD_JOINED;
  step.revision = *joined;
  step.versions = std::move(versions);
  return {0};
}

int UpdateWalk::decide(FileStep& step, UpdatePlan& plan) {
  const UpdateSettings& s = settings_;
  const std::string& file = step.file;
  if (join_.any()) {
    // A file that only the join looks at, and leaves alone, is not visited:
    // something by its name here is still listed as unknown.
    JoinedFile joined = decide_joined_new_file(step, plan);
    if (joined.result) {
      if (seen_files_ && joined.visited) seen_files_->insert(file);
      return *joined.result;
    }
  }
  if (seen_files_) seen_files_->insert(file);

  VersionRequest request = version_request();
  step.versions = make_file_versions(context_, plan.place.repository, request, file,
                                     &plan.held_entries(), plan.place.archives);
  // co, rcsmerge and the backups would all write through a link, into
  // whatever it points at, and replace the link itself; reading a FIFO
  // would wait for ever.
  if (!s.pipe_out && working_file_refused(step.versions)) {
    report_problem(0, 0, "%s is %s; not touched", plan.place.path_of(file).c_str(),
                   file_kind_text(step.versions.working_kind));
    return 1;
  }
  Classification first =
      classify_file(file, step.versions, request, classify_options(plan), Comparison::NOT_MADE);
  if (first.needs_comparison) {
    // Touched but perhaps unchanged: told apart once the directory's files
    // are all met, by one co run per revision group for all such files.
    step.comparison = plan.comparisons(context_).add(file, step.versions);
    return 0;
  }
  return decide_by(step, plan, first);
}

ClassifyOptions UpdateWalk::classify_options(const UpdatePlan& plan) const {
  ClassifyOptions options;
  options.reset = settings_.reset_sticky;
  options.warn_lost = settings_.warn_lost;
  options.place = &plan.place;
  return options;
}

int UpdateWalk::decide_by(FileStep& step, UpdatePlan& plan,
                          const Classification& classification) {
  const UpdateSettings& s = settings_;
  const std::string& file = step.file;
  settle_classification(context_, file, classification, classify_options(plan), step.versions,
                        plan.held_entries());
  FileVersions& versions = step.versions;
  FileStatus status = classification.status;
  // Under -p everything with a repository revision goes to standard output.
  const Step check_out = s.pipe_out ? Step::PIPE_OUT : Step::CHECK_OUT;
  auto report = [&](char letter) {
    if (s.pipe_out) {
      step.step = Step::PIPE_OUT;
    } else {
      step.step = Step::REPORT;
      step.letter = letter;
    }
  };
  bool joinable = true;
  switch (status) {
    case FileStatus::UNKNOWN:
      break;
    case FileStatus::UNRESOLVED_CONFLICT:
      if (!in_unresolved_conflict(versions)) return 1;
      // Still as the merge left it: the conflict is told again, and nothing
      // is merged into it.
      report('C');
      joinable = s.pipe_out;
      break;
    case FileStatus::NEEDS_MERGE:
      if (s.pipe_out)
        step.step = Step::PIPE_OUT;
      else if (is_binary_file(versions))
        step.step = Step::KEEP_AND_CHECK_OUT;
      else
        step.step = Step::MERGE;
      break;
    case FileStatus::LOCALLY_MODIFIED:
      report('M');
      break;
    case FileStatus::NEEDS_CHECKOUT:
      step.step = check_out;
      break;
    case FileStatus::LOCALLY_ADDED:
      if (!s.pipe_out) report('A');
      break;
    case FileStatus::LOCALLY_REMOVED:
      report('R');
      break;
    case FileStatus::ENTRY_INVALID:
      if (!s.pipe_out) step.step = Step::DROP;
      break;
    case FileStatus::UP_TO_DATE:
      if (s.pipe_out) step.step = Step::PIPE_OUT;
      break;
    default:
      report_problem(0, 0, "unknown file status %d for file %s", static_cast<int>(status),
                     file.c_str());
      break;
  }
  step.join = joinable && join_.any();
  return 0;
}

// The working files the directory's co runs write go aside first, and each
// file joins the run of its revision and keyword option.
void UpdateWalk::plan_checkouts(UpdatePlan& plan) {
  make_room_aside(plan.steps().size());
  std::string written_without_co;
  LeftoverBackups leftovers(context_, std::count_if(plan.steps().begin(), plan.steps().end(), [](auto& s) {
    return s.step == Step::CHECK_OUT || s.step == Step::KEEP_AND_CHECK_OUT; }));
  plan.admin_is_directory = is_real_directory(ADM_DIR);
  for (size_t i = 0; i < plan.steps().size(); ++i) {
    FileStep& step = plan.steps()[i];
    const FileVersions& v = step.versions;
    if (step.step == Step::ADD_JOINED) {
      plan.run_for(i, check_out_revision(context_, *v.archive, step.revision, v.keyword_options),
                   working_target(*v.archive, step.file));
      continue;
    }
    if (step.step != Step::CHECK_OUT && step.step != Step::KEEP_AND_CHECK_OUT) continue;
    if (!v.archive || !v.archive_revision) continue;  // reported in its turn
    if (step.step == Step::KEEP_AND_CHECK_OUT) {
      step.kept = merge_backup_name(context_, step.file, v.working_revision.value_or(""));
      remove_file(context_, step.kept);
      move_file(context_, step.file, step.kept);
      if (!context_.noexec) step.aside = arm_aside(step.kept, step.file);
    }
    WorkingText text;
    if (!context_.noexec &&
        fast_working_text(context_, v.archive, *v.archive_revision, v.keyword_options, text)) {
      step.text = std::move(text);
      written_without_co += " " + step.file;
    }
    std::string backup = working_file_backup(step.file);
    // Anything there (a dangling link too) as the versions saw it; a kept copy went.
    if (step.step == Step::CHECK_OUT && v.working_kind != FileKind::kMissing) {
      move_file(context_, step.file, backup);
      step.backed_up = true;
      if (!context_.noexec) step.aside = arm_aside(backup, step.file);
    } else if (leftovers.may_hold(step.file)) {
      remove_file(context_, backup);
    }
    if (step.text) continue;
    plan.run_for(i, check_out_revision(context_, *v.archive, *v.archive_revision, v.keyword_options),
                 working_target(*v.archive, step.file));
  }
  trace_written_without_co(context_, "checked out", written_without_co);
}

// After co wrote (status 0) or failed to write the repository revision into
// the working file: registers and reports it, or puts back what was there.
// A binary file whose local copy was kept aside is checked out in conflict.
int UpdateWalk::finish_checkout(FileStep& step, UpdatePlan& plan, int status) {
  const std::string& file = step.file;
  FileVersions& versions = step.versions;
  std::string backup = working_file_backup(file);
  if (status != 0) {
    int run_error = errno;
    // What was there comes back: the kept local copy, or the file from aside.
    if (!step.kept.empty())
      move_file(context_, step.kept, file);
    else if (path_exists(backup))
      move_file(context_, backup, file);
    if (step.aside) disarm_aside(*step.aside);
    if (status == -1) report_problem(1, run_error, "could not check out %s", file.c_str());
    report_problem(0, 0, "could not check out %s", file.c_str());
    remove_file(context_, backup);
    return status;
  }
  if (step.aside) disarm_aside(*step.aside);

  if (!step.text) set_working_file_mode(context_, file);  // else written with its mode
  bool set_time = !versions.working_revision ||
                  (versions.recorded_time && versions.recorded_time->starts_with("Initial"));
  FileVersions fresh = make_file_versions(context_, plan.place.repository, version_request(), file,
                                          &plan.held_entries(), plan.place.archives);
  if (set_time) set_working_time_to_revision(context_, file, fresh);
  std::string revision = fresh.archive_revision.value_or("");
  std::string stamp = fresh.working_time.value_or("");
  bool kept = step.step == Step::KEEP_AND_CHECK_OUT;
  if (kept) stamp = conflict_time_stamp(stamp);
  Register(context_, plan.held_entries(), file, revision, stamp, recorded_keyword_options(fresh),
           fresh.sticky_tag, fresh.sticky_date);
  if (join_.any()) {
    // The join that follows starts from the revision just checked out.
    versions.working_revision = fresh.archive_revision;
    versions.archive_revision = fresh.archive_revision;
  }
  std::string shown = plan.place.path_of(file);
  if (kept) {
    if (!context_.noexec)
      report_problem(0, 0, "binary file %s cannot be merged; your copy is saved as %s",
                     shown.c_str(), plan.place.path_of(step.kept).c_str());
    history_append(context_, 'C', plan.place.path, revision, file, plan.place.repository);
  } else if (settings_.record_updates) {
    history_append(context_, 'U', plan.place.path, revision, file, plan.place.repository);
  }
  if (!context_.really_quiet()) std::printf("%c %s\n", kept ? 'C' : 'U', shown.c_str());
  if (step.backed_up) remove_file(context_, backup);  // else none is there
  return 0;
}

// HOB/P/FILE and HOB/T/FILE (empty) and the Entries line "0": what the next
// commit needs to add the file.
void schedule_addition(const RunContext& context, const std::string& file,
                       const FileVersions& versions, EntriesList& entries) {
  for (const std::string& path : {add_options_file(file), add_description_file(file)}) {
    require_admin_kind(dir_name(path), FileKind::kDirectory).or_exit();
    make_shared_directory(context, dir_name(path));
    if (!context.noexec && !write_file_atomically(context, path, ""))
      report_problem(1, errno, "cannot write %s", path.c_str());
  }
  Register(context, entries, file, "0", "Initial " + file, recorded_keyword_options(versions),
           versions.sticky_tag, versions.sticky_date);
}

int UpdateWalk::finish_joined_addition(FileStep& step, UpdatePlan& plan, int status) {
  if (status != 0) {
    if (status == -1) report_problem(1, errno, "could not check out %s", step.file.c_str());
    report_problem(0, 0, "could not check out %s", step.file.c_str());
    return status;
  }
  set_working_file_mode(context_, step.file);
  schedule_addition(context_, step.file, step.versions, plan.held_entries());
  return print_status_letter(context_, 'A', plan.place.path_of(step.file));
}

void print_checkout_header(const std::string& shown, const FileVersions& versions) {
  std::fflush(stdout);
  std::fprintf(stderr, "===================================================================\n");
  std::fprintf(stderr, "Checking out %s\n", shown.c_str());
  std::fprintf(stderr, "RCS:  %s\n", versions.archive->path.c_str());
  std::fprintf(stderr, "VERS: %s\n", versions.archive_revision->c_str());
  std::fprintf(stderr, "***************\n");
  std::fflush(stderr);
}

// -p: each file runs co alone, its header before its text.
int UpdateWalk::pipe_out(FileStep& step, UpdatePlan& plan) {
  const FileVersions& v = step.versions;
  // Only a file scheduled for removal whose archive has gone gets here.
  if (!v.archive || !v.archive_revision) return 0;
  if (!context_.quiet) print_checkout_header(plan.place.path_of(step.file), v);
  WorkingText text;
  if (fast_working_text(context_, v.archive, *v.archive_revision, v.keyword_options, text)) {
    trace_written_without_co(context_, "piped", " " + step.file);
    std::fwrite(text.text.data(), 1, text.text.size(), stdout);
    std::fflush(stdout);
    return 0;
  }
  RcsOperation co = rcs_check_out(
      context_,
      {.revision = *v.archive_revision, .keyword_option = v.keyword_options, .to_stdout = true});
  co.flags = RUN_EVEN_IF_NOEXEC;
  int status = co.run(rcs_target(*v.archive));
  if (status != 0) {
    if (status == -1) report_problem(1, errno, "could not check out %s", step.file.c_str());
    report_problem(0, 0, "could not check out %s", step.file.c_str());
  }
  return status;
}

// The file left the repository and holds nothing of its own: forget it.
int drop_vanished_file(const RunContext& context, const std::string& file,
                       const WalkPlace& place, EntriesList& entries) {
  history_append(context, 'W', place.path, "", file, place.repository);
  Scratch_Entry(context, entries, file);
  remove_file(context, file);
  return 0;
}

// The step's turn: its messages were written, its co run (if any) has
// `status`.
int UpdateWalk::carry_out(FileStep& step, UpdatePlan& plan, std::optional<int> status) {
  EntriesList& entries = plan.held_entries();
  const std::string& file = step.file;
  int result = 0;
  switch (step.step) {
    case Step::REPORT:
      if (step.letter) result = print_status_letter(context_, step.letter, plan.place.path_of(file));
      break;
    case Step::CHECK_OUT:
    case Step::KEEP_AND_CHECK_OUT:
      if (step.text) {
        if (context_.writable) step.text->mode |= S_IWUSR;  // no chmod after
        int written = write_working_file(file, *step.text, plan.admin_is_directory,
                                         settings_.leave_no_admin && !step.backed_up);
        result = finish_checkout(step, plan, written);
        step.text.reset();
      } else if (!status) {
        // Only a file scheduled for removal whose archive has gone gets here.
        report_problem(0, 0, "could not check out %s", file.c_str());
        result = 1;
      } else {
        result = finish_checkout(step, plan, *status);
      }
      break;
    case Step::MERGE:
      result = merge_working_file(context_, file, plan.place, entries, step.versions, join_.any());
      break;
    case Step::DROP:
      result = drop_vanished_file(context_, file, plan.place, entries);
      break;
    case Step::ADD_JOINED:
      return finish_joined_addition(step, plan, *status);
    case Step::PIPE_OUT:
      result = pipe_out(step, plan);
      break;
  }
  if (result == 0 && step.join)
    result = join_into_file(context_, file, plan.place, entries, step.versions, join_);
  return result;
}

// The files that waited for the no-difference check are decided, in file
// order, their messages kept for their turn.
int UpdateWalk::decide_compared(UpdatePlan& plan) {
  VersionRequest request = version_request();
  int errors = plan.decide_again([&](FileStep& step) {
    if (!step.comparison) return 0;
    Comparison found = plan.comparisons(context_).result(*step.comparison);
    return decide_by(step, plan, classify_file(step.file, step.versions, request,
                                               classify_options(plan), found));
  });
  plan.end_comparisons();
  return errors;
}

int UpdateWalk::carry_out_plan() {
  if (!plan_) return 0;
  UpdatePlan& plan = *plan_;
  int errors = plan.comparing() ? decide_compared(plan) : 0;
  plan_checkouts(plan);
  std::vector<std::string> files;
  for (const FileStep& step : plan.steps()) files.push_back(step.file);
  errors += plan.carry_out([&](FileStep& step, std::optional<int> status) {
    return carry_out(step, plan, status);
  });
  // Entries now records the directory's merges: their journal steps are done.
  journal_end(context_, files).or_exit();
  make_room_aside(0);
  plan_.reset();
  return errors;
}

// "?" lines for what nobody knows about in the current directory, in name
// order, after the directory's own ignore file.
void list_unknown_files(const RunContext& context, IgnoreList& ignore,
                        const std::set<std::string>& seen, const WalkPlace& place) {
  auto names = sorted_directory_names(".");
  if (!names) return;
  ignore.add_file(kUpdateIgnoreFile, true);
  for (const std::string& name : *names) {
    if (seen.count(name) || is_directory(name) || ignore.match(name)) continue;
    print_status_letter(context, '?', place.shown(name));
  }
}

// Whether a repository directory has an archive outside its Attic or a
// subdirectory: what update -d would bring, and prune would keep.
bool repository_directory_holds_anything(const std::string& repository) {
  if (repository.empty()) return false;
  if (auto archives = sorted_directory_names(archive_main_path(repository, "")))
    for (const std::string& entry : *archives)
      if (!file_name_of_archive_entry(entry).empty()) return true;
  return !list_subdirectories(repository, SELECT_REPOSITORY).or_exit().empty();
}

int UpdateWalk::files_done(int errors, const WalkPlace& place) {
  if (seen_files_) {
    list_unknown_files(context_, settings_.ignore, *seen_files_, place);
    seen_files_.reset();
  }
  // Exported trees carry no administrative directories.
  if (settings_.leave_no_admin) remove_tree(context_, ADM_DIR, true);
  return errors;
}

DirectoryResult UpdateWalk::enter_directory(const std::string& dir, const WalkPlace& place) {
  const UpdateSettings& s = settings_;
  const std::string& repository = place.repository;
  // A link by a working directory's name points wherever its maker chose:
  // its files and HOB would be written there, outside this tree.
  if ((s.selection & SELECT_WORKDIR) && !s.pipe_out && file_kind(dir) == FileKind::kSymlink) {
    report_problem(0, 0, "%s is a symbolic link; not touched", place.directory.c_str());
    return VISIT_NOTHING;
  }
  // The place an export starts in was looked at before its HOB was made;
  // below it, a working directory met on the way is left alone, HOB and all.
  if (s.leave_no_admin && dir != "." && is_working_directory(dir)) {
    report_export_into_working_directory(place.directory);
    note_reported_error();
    return VISIT_NOTHING;
  }
  if (!is_directory(dir)) {
    if (!s.build_directories) {
      // Said once per directory, not under -q: release's check of a
      // directory (a quiet update) must not take it for a change.
      if (!context_.quiet && !s.pipe_out && (s.selection & SELECT_WORKDIR) &&
          repository_directory_holds_anything(repository))
        report_problem(0, 0, "new directory %s; use update -d", place.directory.c_str());
      return VISIT_NOTHING;
    }
    if (context_.noexec) {
      report_problem(0, 0, "New directory `%s' -- ignored", dir.c_str());
      return VISIT_NOTHING;
    }
    create_directory(context_, dir);
    make_admin_directory(context_, dir, repository, s.tag, s.date).or_exit();
  } else if ((s.selection & SELECT_WORKDIR) && !is_working_directory(dir)) {
    // -p writes what the Entries of a working directory name: here there
    // are none to write.
    if (s.pipe_out) return VISIT_NOTHING;
    // A directory of that name without HOB: a command killed after making
    // it, before its HOB was in place, leaves one. With -d it becomes the
    // working directory it was meant to be (files in the way are reported as
    // ever); without, it is no working directory to look into.
    if (!s.build_directories) return VISIT_NOTHING;
    if (context_.noexec) {
      report_problem(0, 0, "New directory `%s' -- ignored", dir.c_str());
      return VISIT_NOTHING;
    }
    make_admin_directory(context_, dir, repository, s.tag, s.date).or_exit();
  }

  // A walk of the repository side alone (-p, a dry run into a new place) has
  // no working directory to keep or list.
  if (!s.pipe_out && (s.selection & SELECT_WORKDIR)) {
    if (s.build_directories) remove_file(context_, admin_path(dir, ADM_ENTRIES_STATIC));
    if (s.reset_sticky || s.tag || s.date) store_sticky_tag(context_, dir, s.tag, s.date).or_exit();
    seen_files_.emplace();
  }
  if (!context_.quiet) report_problem(0, 0, "Updating %s", place.directory.c_str());

  auto cwd = current_dir();
  if (!cwd) report_problem(1, errno, "could not get working directory: %s", "");
  parents_.push_back(*cwd);
  return VISIT_ALL;
}

int UpdateWalk::leave_directory(const std::string& dir, int errors, const WalkPlace& place) {
  const UpdateSettings& s = settings_;
  std::string parent = parents_.back();
  parents_.pop_back();

  if (errors == 0 && !s.pipe_out && !context_.noexec) run_update_program(context_, place.directory);
  if (s.leave_no_admin) remove_tree(context_, ADM_DIR, true);

  if (::chdir(parent.c_str()) != 0)
    report_problem(1, errno, "could not chdir to %s", parent.c_str());
  // The directory the command started in is never pruned.
  if (s.prune && dir != "." && directory_is_empty(dir) && !schedules_changes(dir))
    remove_tree(context_, dir, true);
  return errors;
}

int UpdateWalk::run() {
  WalkCallbacks callbacks;
  callbacks.file = [this](const std::string& file, const WalkPlace& place) {
    return plan_file(file, place);
  };
  callbacks.files_visited = [this](const WalkPlace&) { return carry_out_plan(); };
  // Left alone, but no unknown file.
  callbacks.unreadable = [this](const std::string& file) {
    if (seen_files_) seen_files_->insert(file);
  };
  callbacks.files_done = [this](int errors, const WalkPlace& place) {
    return files_done(errors, place);
  };
  callbacks.enter = [this](const std::string& dir, const WalkPlace& place) {
    return enter_directory(dir, place);
  };
  callbacks.leave = [this](const std::string& dir, int errors, const WalkPlace& place) {
    return leave_directory(dir, errors, place);
  };
  WalkOptions walk(context_);
  walk.local = settings_.local;
  walk.selection = settings_.selection;
  // Files the joined revision has may lie in the Attic: added on a branch,
  // or removed here.
  if (join_.any() && (walk.selection & SELECT_REPOSITORY)) walk.selection |= SELECT_ATTIC;
  walk.ignore_sticky = settings_.reset_sticky;
  walk.read_lock = true;
  walk.preset_update_dir = settings_.preset_update_dir;
  walk.load_archives = true;
  walk.archive_record = true;
  if (settings_.read_archives_whole && fast_checkout_allowed(context_))
    walk.archive_read = ArchiveRead::kWhole;
  return recurse_tree(callbacks, settings_.files, walk);
}

}  // namespace

void report_export_into_working_directory(const std::string& shown) {
  report_problem(0, 0, "cannot export into %s: it is a working directory", shown.c_str());
}

int update_tree(const RunContext& context, const UpdateSettings& settings) {
  UpdateWalk walk(context, settings);
  return walk.run();
}

int update_tree(const RunContext& context, const UpdateSettings& settings,
                const std::vector<std::string>& files) {
  UpdateSettings with_files = settings;
  with_files.files = files;
  return update_tree(context, with_files);
}

void add_join_argument(std::optional<std::string>& first, std::optional<std::string>& second,
                       const char* argument) {
  if (!first)
    first = argument;
  else if (!second)
    second = argument;
  else
    report_problem(1, 0, "only two -j options can be specified");
}
