// rtag: expands each module name, walks the module's repository directories
// under write locks and sets (or, with -d, removes) the tag in every archive on
// the revision that -r, -D or the default head selects. Each module named gets
// a T record in the history log before it is processed; the module's -t
// program runs afterwards.
#include "commands/rtag.h"

#include <unistd.h>

#include <cerrno>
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
#include "repo/history_log.h"
#include "repo/module_database.h"
#include "repo/rcs_programs.h"
#include "repo/revision_lookup.h"
#include "workdir/tree_walk.h"

namespace {

struct RtagSettings {
  RunContext context;  // the command's own copy of the run: -Q and -q change it
  bool deleting = false;
  bool branch = false;
  bool clear_removed = false;  // -a
  bool exact_match = true;     // off with -f
  bool run_programs = true;    // off with -n
  bool local = false;
  bool force = false;          // -F: move a branch tag, or change a tag's kind
  std::optional<std::string> revision;  // -r, as given
  std::optional<std::string> date;      // -D, dotted
  std::string tag;
};

bool starts_with_digit(const std::string& text) {
  return !text.empty() && text[0] >= '0' && text[0] <= '9';
}

// A numeric -r value reaches rcs exactly as typed, so it may hold nothing
// that rcs could read as more than a revision number.
bool digits_and_dots(const std::string& text) {
  return text.find_first_not_of("0123456789.") == std::string::npos;
}

// Plans the tag's removal from one archive, unless there is nothing to
// remove. With `beside_revision` (-d with -r) only archives that carry the -r
// tag or revision lose it. Clearing for -a never asks: those archives lack
// the -r tag by definition, and they are the ones whose stale copy must go.
void plan_deletion(const RunContext& context, const RtagSettings& settings,
                   const RcsArchive& archive, bool beside_revision, TagStep& step, TagPlan& plan) {
  if (beside_revision && settings.revision &&
      !resolve_revision(&archive, *settings.revision, "", true))
    return;
  // A symbol that leads to no revision (a branch without revisions, a
  // dangling number) is still the archive's tag and goes too.
  if (!archive.symbol(settings.tag)) return;
  plan.run(rcs_delete_symbol(context, settings.tag), rcs_target(archive));
  step.deleting = true;
  step.archive_path = archive.path;
}

// Plans one archive's step; 1 (counted without a word) when the file has no
// archive.
int plan_archive(const RunContext& context, const RtagSettings& settings, const std::string& file,
                 const ArchiveList* archives, TagStep& step, TagPlan& plan) {
  const ArchiveList::Node* node = archives ? archives->lookup(file) : nullptr;
  if (!node || !node->data) return 1;
  const RcsArchive& archive = *node->data;

  if (settings.deleting) {
    plan_deletion(context, settings, archive, true, step, plan);
    return 0;
  }
  if (settings.clear_removed && !settings.revision && !settings.date && archive.found() &&
      archive.in_attic()) {
    plan_deletion(context, settings, archive, false, step, plan);
    return 0;
  }

  std::optional<std::string> revision =
      resolve_revision(&archive, settings.revision.value_or(""), settings.date.value_or(""),
                       settings.exact_match);
  if (!revision) {
    if (settings.clear_removed) {
      plan_deletion(context, settings, archive, false, step, plan);
      step.failure_counts = false;
    }
    if (!settings.exact_match && !context.quiet)
      step.notice = format_text("cannot find tag `%s' in `%s'",
                                settings.revision ? settings.revision->c_str() : "head",
                                archive.path.c_str());
    return 0;
  }

  std::string value;  // what the symbol is set to
  std::string shown;  // the revision a failure message names
  if (settings.revision && starts_with_digit(*settings.revision) &&
      *settings.revision != *revision) {
    value = *settings.revision;
    shown = settings.branch ? new_branch_number(&archive, *revision) : *settings.revision;
  } else {
    // Already there: the same kind of tag on the revision, or a branch tag
    // whose branch sprouts from it or ends in it.
    TagChange change = judge_tag_change(archive, settings.tag, settings.branch, *revision);
    std::optional<std::string> current = resolve_revision(&archive, settings.tag, "", true);
    if (change == TagChange::kSame ||
        (change == TagChange::kMoveBranch && current && *current == *revision))
      return 0;
    // A branch tag names other people's work: it is never silently turned
    // into a revision tag or moved, nor a release tag into a branch.
    if (!settings.force) {
      step.notice = refused_tag_change(change, archive, settings.tag, archive.path, *revision);
      if (!step.notice.empty()) return 0;
    }
    value = settings.branch ? new_branch_number(&archive, *revision) : *revision;
    shown = value;
  }
  plan.run(rcs_set_symbol(context, settings.tag, value), rcs_target(archive));
  step.revision = shown;
  step.archive_path = archive.path;
  return 0;
}

// Tags one module that the expansion reached, walked in the repository; `local`
// is the command's -l or the module definition's.
int tag_module(const RunContext& context, const RtagSettings& settings, std::vector<std::string>& args,
               const std::optional<std::string>& file_part, bool local,
               const std::string& message) {
  ModulePlace place = locate_module_place(context, args, file_part);
  const std::string& repository = place.repository;
  const std::string& shown = place.shown;

  if (::chdir(repository.c_str()) != 0) {
    report_problem(0, errno, "cannot chdir to %s", repository.c_str());
    return 1;
  }

  TagPlan plan;
  WalkCallbacks callbacks;
  callbacks.file = [&context, &settings, &plan](const std::string& file, const WalkPlace& place) {
    return plan.add(TagStep{}, [&](TagStep& step) {
      return plan_archive(context, settings, file, place.archives, step, plan);
    });
  };
  callbacks.files_visited = [&context, &settings, &plan](const WalkPlace&) {
    return carry_out_tag_plan(context, plan, settings.tag, TagWording::kQuoted);
  };
  callbacks.enter = announce_directories(context, message);
  WalkOptions walk(context);
  walk.local = local;
  walk.selection = SELECT_REPOSITORY;
  if (settings.deleting || settings.clear_removed || (settings.revision && settings.exact_match))
    walk.selection |= SELECT_ATTIC;
  walk.write_lock = true;
  walk.preset_update_dir = shown;
  walk.load_archives = true;
  return recurse_tree(callbacks, std::vector<std::string>(args.begin() + 1, args.end()), walk);
}

const OptionTable<RtagSettings>& option_table() {
  using S = RtagSettings;
  static const OptionTable<S> table = {
      "Usage: %s %s [-QaflRnq] [-b] [-d] [-r tag|-D date] tag modules...\n",
      really_quiet_option<S>(),
      {'a', "\t-a\tClear tag from removed files that would not otherwise be tagged.\n",
       &S::clear_removed},
      {'f', "\t-f\tForce a head revision match if tag/date not found.\n",
       {&S::exact_match, false}},
      {'l', "\t-l\tLocal directory only, not recursive\n", &S::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&S::local, false}},
      {'n', "\t-n\tNo execution of 'tag program'\n", {&S::run_programs, false}},
      somewhat_quiet_option<S>(),
      {'d', "\t-d\tDelete the given Tag.\n", &S::deleting},
      {'b', "\t-b\tMake the tag a \"branch\" tag, allowing concurrent development.\n",
       &S::branch},
      {'r', "\t-[rD]\tExisting tag or Date.\n", &S::revision},
      {'D', nullptr,
       [](S& settings, const char* date) { settings.date = option_date_to_rcs(date).or_exit(); }},
      {'F', "\t-F\tMove a branch tag, or turn a tag into the other kind.\n", &S::force},
  };
  return table;
}

}  // namespace

const OptionList& rtag_options() { return option_table(); }

int rtag_command(const RunContext& run_context, int argc, char** argv) {
  RtagSettings settings;
  settings.context = run_context;
  int first_word = option_table().parse(argc, argv, settings);
  const RunContext& context = settings.context;
  if (argc - first_word < 2) option_table().usage();
  settings.tag = argv[first_word];
  std::vector<std::string> modules(argv + first_word + 1, argv + argc);

  if (settings.revision && settings.date)
    report_problem(1, 0, "-r and -D options are mutually exclusive");
  if (settings.deleting && settings.branch)
    report_problem(0, 0, "warning: -b ignored with -d options");
  if (settings.revision && starts_with_digit(*settings.revision) &&
      !digits_and_dots(*settings.revision))
    report_problem(1, 0, "numeric revision `%s' may hold only digits and dots",
                   settings.revision->c_str());
  // A HEAD or BASE that got onto archives some other way may still be deleted.
  if (settings.deleting)
    check_tag_name(settings.tag).or_exit();
  else
    check_new_tag_name(settings.tag).or_exit();

  auto database = open_modules(context).or_exit();
  const char* message = settings.deleting ? "Untagging" : "Tagging";
  int errors = 0;
  for (const std::string& module : modules) {
    std::string marker = settings.deleting ? "D"
                         : settings.revision ? *settings.revision
                         : settings.date     ? *settings.date
                                             : "A";
    history_append(context, 'T', marker, settings.tag, module, "");
    ModuleRequest request{.kind = EXPAND_TAG,
                          .message = message,
                          .local = settings.local,
                          .run_programs = settings.run_programs,
                          .extra_argument = settings.tag};
    errors += expand_module(context, database.get(), module, request,
                            [&context, &settings](ModuleCall& call) {
                              if (call.references_only) return 0;
                              return tag_module(context, settings, call.arguments, call.file_part,
                                                call.local, call.message);
                            })
                  .or_exit();
  }
  close_modules(database);
  return errors;
}
