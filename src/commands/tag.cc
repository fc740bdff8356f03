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
#include "commands/tag_plan.h"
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

// Plans the tag's removal from the file's archive, unless it has none.
int plan_deletion(const RunContext& context, const TagSettings& settings, const FileVersions& v,
                  TagStep& step, TagPlan& plan) {
  // The name is a symbol (it starts with a letter), so the archive's own
  // list says whether the file carries it, dangling or not; a revision lookup
  // would also answer for HEAD and BASE.
  if (!v.archive || !v.archive->symbol(settings.tag)) return 0;
  step.deleting = true;
  step.archive_path = v.archive->path;
  plan.run(rcs_delete_symbol(context, settings.tag), rcs_target(*v.archive));
  return 0;
}

// Plans the tag on the file's working revision; a file that cannot have it
// is said (in its turn) instead.
int plan_tagging(const RunContext& context, const TagSettings& settings, const std::string& file,
                 const FileVersions& v, TagStep& step, TagPlan& plan) {
  if (!v.working_revision) return 0;
  const std::string& working = *v.working_revision;
  std::string notice;
  if (working == "0")
    notice = format_text("couldn't tag added but un-commited file `%s'", file.c_str());
  else if (working.starts_with('-'))
    notice = format_text("skipping removed but un-commited file `%s'", file.c_str());
  else if (!v.archive)
    notice = format_text("cannot find revision control file for `%s'", file.c_str());
  if (!notice.empty()) {
    if (!context.quiet) report_problem(0, 0, "%s", notice.c_str());
    return 0;
  }

  // Already there: the same kind of tag on the working revision, or a branch
  // tag whose branch sprouts from it or ends in it.
  TagChange change = judge_tag_change(*v.archive, settings.tag, settings.branch_tag, working);
  if (change == TagChange::kSame ||
      (change == TagChange::kMoveBranch &&
       resolve_revision(v.archive.get(), settings.tag, "", true) == working))
    return 0;

  // A branch tag names other people's work: it is never silently turned
  // into a revision tag or moved, nor a release tag into a branch.
  if (!settings.force) {
    std::string refusal =
        refused_tag_change(change, *v.archive, settings.tag, step.shown, working);
    if (!refusal.empty()) {
      report_problem(0, 0, "%s", refusal.c_str());
      return 1;
    }
  }

  step.archive_path = v.archive->path;
  step.revision = settings.branch_tag ? new_branch_number(v.archive.get(), working) : working;
  plan.run(rcs_set_symbol(context, settings.tag, step.revision), rcs_target(*v.archive));
  return 0;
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
  callbacks.file = [&context, &settings, &plan](const std::string& file, const WalkPlace& place) {
    FileVersions v = make_file_versions(context, place.repository, VersionRequest{}, file,
                                        place.entries, place.archives);
    return plan.add(TagStep{.shown = place.path_of(file)}, [&](TagStep& step) {
      return settings.delete_tag ? plan_deletion(context, settings, v, step, plan)
                                 : plan_tagging(context, settings, file, v, step, plan);
    });
  };
  callbacks.files_visited = [&context, &settings, &plan](const WalkPlace&) {
    return carry_out_tag_plan(context, plan, settings.tag, TagWording::kPlain);
  };
  callbacks.enter = announce_directories(context, settings.delete_tag ? "Untagging" : "Tagging");
  WalkOptions walk = working_tree_walk(context, settings.local);
  walk.write_lock = true;
  return recurse_tree(callbacks, files, walk);
}
