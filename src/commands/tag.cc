#include "commands/tag.h"

#include <cerrno>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/paths.h"
#include "base/report.h"
#include "commands/quiet_options.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

struct TagSettings {
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  std::string tag;
  bool delete_tag = false;
  bool branch_tag = false;
  bool local = false;
  bool force = false;  // -F: move a branch tag, or change a tag's kind
};

std::string shown_path(const std::string& update_dir, const std::string& file) {
  return update_dir.empty() ? file : join_path(update_dir, file);
}

// One file of the directory being tagged, decided before rcs runs.
struct TagStep {
  std::string shown{};             // the file's path for its T or D line
  std::string notice{};            // a warning instead of tagging
  bool refused = false;            // the notice is a refusal: counted
  std::optional<size_t> ticket{};  // its rcs run
  std::string revision{};          // what the tag is set to
  std::string archive_path{};
};

// A directory's steps in file order, and their rcs runs: one for the
// deletions, one per revision the tag is set to.
struct TagPlan {
  std::vector<TagStep> steps;
  RcsBatches runs;
};

void plan_deletion(const RunContext& context, const TagSettings& settings, const std::string& shown, const FileVersions& v,
                   TagPlan& plan) {
  // The name is a symbol (it starts with a letter), so the archive's own
  // list says whether the file carries it, dangling or not; a revision lookup
  // would also answer for HEAD and BASE.
  if (!v.archive || !v.archive->symbol(settings.tag)) return;
  TagStep step{.shown = shown, .archive_path = v.archive->path};
  step.ticket = plan.runs.add(rcs_delete_symbol(context, settings.tag), rcs_target(*v.archive));
  plan.steps.push_back(std::move(step));
}

void plan_tagging(const RunContext& context, const TagSettings& settings, const std::string& file, const std::string& shown,
                  const FileVersions& v, TagPlan& plan) {
  if (!v.working_revision) return;
  const std::string& working = *v.working_revision;
  std::string notice;
  if (working == "0")
    notice = format_text("couldn't tag added but un-commited file `%s'", file.c_str());
  else if (working.starts_with('-'))
    notice = format_text("skipping removed but un-commited file `%s'", file.c_str());
  else if (!v.archive)
    notice = format_text("cannot find revision control file for `%s'", file.c_str());
  if (!notice.empty()) {
    if (!context.quiet) plan.steps.push_back({.shown = shown, .notice = std::move(notice)});
    return;
  }

  // Already there: the same kind of tag on the working revision, or a branch
  // tag whose branch sprouts from it or ends in it.
  TagChange change = judge_tag_change(*v.archive, settings.tag, settings.branch_tag, working);
  if (change == TagChange::kSame ||
      (change == TagChange::kMoveBranch &&
       resolve_revision(v.archive.get(), settings.tag, "", true) == working))
    return;

  // A branch tag names other people's work: it is never silently turned
  // into a revision tag or moved, nor a release tag into a branch.
  if (!settings.force) {
    std::string refusal = refused_tag_change(change, *v.archive, settings.tag, shown, working);
    if (!refusal.empty()) {
      plan.steps.push_back({.shown = shown, .notice = std::move(refusal), .refused = true});
      return;
    }
  }

  TagStep step{.shown = shown, .archive_path = v.archive->path};
  step.revision = settings.branch_tag ? new_branch_number(v.archive.get(), working) : working;
  step.ticket = plan.runs.add(rcs_set_symbol(context, settings.tag, step.revision), rcs_target(*v.archive));
  plan.steps.push_back(std::move(step));
}

// Runs the directory's rcs runs and reports file by file, in order.
int carry_out(const RunContext& context, const TagSettings& settings, TagPlan& plan) {
  int errors = 0;
  for (const TagStep& step : plan.steps) {
    if (!step.notice.empty()) report_problem(0, 0, "%s", step.notice.c_str());
    if (step.refused) ++errors;
    if (!step.ticket) continue;
    int status = plan.runs.settle(*step.ticket);
    if (status != 0) {
      int error = status == -1 ? errno : 0;
      if (!context.quiet && settings.delete_tag)
        report_problem(0, error, "failed to remove tag %s from %s", settings.tag.c_str(),
                       step.archive_path.c_str());
      else if (!context.quiet)
        report_problem(0, error, "failed to set tag %s to revision %s in %s",
                       settings.tag.c_str(), step.revision.c_str(), step.archive_path.c_str());
      ++errors;
      continue;
    }
    if (!context.really_quiet())
      std::printf("%c %s\n", settings.delete_tag ? 'D' : 'T', step.shown.c_str());
  }
  plan = TagPlan{};
  return errors;
}

const OptionTable<TagSettings>& option_table() {
  using S = TagSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-QlRq] [-b] [-d] tag [files...]\n",
      really_quiet_option<S>(),
      {'l', "\t-l\tLocal directory only, not recursive.\n", &S::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&S::local, false}},
      somewhat_quiet_option<S>(),
      {'d', "\t-d\tDelete the given Tag.\n", &S::delete_tag},
      {'b', "\t-b\tMake the tag a \"branch\" tag, allowing concurrent development.\n",
       &S::branch_tag},
      {'F', "\t-F\tMove a branch tag, or turn a tag into the other kind.\n", &S::force},
  };
  return table;
}

}  // namespace

const OptionList& tag_options() { return option_table(); }

int tag_command(const RunContext& run_context, int argc, char** argv) {
  TagSettings settings;
  settings.context = run_context;
  int first_word = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  if (first_word >= argc) option_table().usage();
  settings.tag = argv[first_word];
  std::vector<std::string> files(argv + first_word + 1, argv + argc);

  if (settings.delete_tag && settings.branch_tag) {
    report_problem(0, 0, "warning: -b ignored with -d options");
    settings.branch_tag = false;
  }
  // A HEAD or BASE that got onto archives some other way may still be deleted.
  if (settings.delete_tag)
    check_tag_name(settings.tag).or_exit();
  else
    check_new_tag_name(settings.tag).or_exit();

  TagPlan plan;
  WalkCallbacks callbacks;
  callbacks.file = [&context, &settings, &plan](const std::string& file, const std::string& update_dir,
                           const std::string& repository, EntriesList* entries,
                           const ArchiveList* archives) {
    FileVersions v =
        make_file_versions(context, repository, VersionRequest{}, file, false, entries, archives);
    std::string shown = shown_path(update_dir, file);
    if (settings.delete_tag)
      plan_deletion(context, settings, shown, v, plan);
    else
      plan_tagging(context, settings, file, shown, v, plan);
    return 0;
  };
  callbacks.files_visited = [&context, &settings, &plan](const std::string&, const std::string&) {
    return carry_out(context, settings, plan);
  };
  callbacks.enter = announce_directories(context, settings.delete_tag ? "Untagging" : "Tagging");
  WalkOptions walk = working_tree_walk(context, settings.local);
  walk.write_lock = true;
  return recurse_tree(callbacks, files, walk);
}
