/*
 * Parses update's options into UpdateSettings, prepares the current directory and hands the work
 * to the update walk. The options write into the settings and into a local copy of the run
 * context, which -p switches to noexec. After parsing, the file names are checked, and a name
 * found nowhere stops the command before anything is written. Then a whole-directory update, with
 * no files named and no -p, drops the static Entries marker under -d and stores the sticky tag.
 * Finally update_tree walks the tree with the local context.
 */
#include "commands/update.h"

#include <optional>
#include <string>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/report.h"
#include "commands/quiet_options.h"
#include "commands/request_probe.h"
#include "commands/update_walk.h"
#include "repo/ignore_list.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"

namespace {

// Built once and shared by parsing and update_options. -l and -R write the same field, so
// whichever comes last decides, and -f clears tag_must_match.
const OptionTable<UpdateSettings>& option_table() {
  using S = UpdateSettings;
  static const OptionTable<S> table = {
      "Usage:\n %s %s [-APQdflRpq] [-k kopt] [-r rev|-D date] [-j rev] [-I ign] [files...]\n",
      {'A', "\t-A\tReset any sticky tags/date/kopts.\n", &S::reset_sticky},
      {'P', "\t-P\tPrune empty directories.\n", &S::prune},
      really_quiet_option<S>(),
      {'d', "\t-d\tBuild directories, like checkout does.\n", &S::build_directories},
      {'f', "\t-f\tForce a head revision match if tag/date not found.\n",
       {&S::tag_must_match, false}},
      {'l', "\t-l\tLocal directory only, no recursion.\n", &S::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&S::local, false}},
      {'p', "\t-p\tSend updates to standard output.\n",
       [](S& settings) {
         settings.pipe_out = true;
         settings.context->noexec = true;  // nothing in the working tree may change
       }},
      somewhat_quiet_option<S>(),
      {'k', "\t-k kopt\tUse RCS kopt -k option on checkout.\n",
       [](S& settings, const char* kopt) {
         // check_keyword_option's result is taken through or_exit, so a bad kopt goes no further
         // than option parsing.
         settings.keyword_option = check_keyword_option(kopt).or_exit();
       }},
      {'r', "\t-r rev\tUpdate using specified revision/tag.\n", &S::tag},
      {'D', "\t-D date\tSet date to update from.\n",
       [](S& settings, const char* date) { settings.date = option_date_to_rcs(date).or_exit(); }},
      {'j', "\t-j rev\tMerge in changes made between current revision and rev.\n",
       [](S& settings, const char* join) {
         // The first -j fills join1 and the second fills join2. A third is reported as a problem
         // by add_join_argument.
         add_join_argument(settings.join1, settings.join2, join);
       }},
      {'I', "\t-I ign\tMore files to ignore (! to reset).\n",
       [](S& settings, const char* pattern) { settings.ignore.add(pattern, false); }},
  };
  return table;
}

}  // namespace

const OptionList& update_options() { return option_table(); }

int update_command(const RunContext& run_context, int argc, char** argv) {
  // A copy, because the -p option sets noexec through settings.context, and the caller's context
  // is const.
  RunContext context = run_context;
  UpdateSettings settings;
  settings.context = &context;
  settings.ignore = run_ignore_list(run_context);
  settings.record_updates = true;
  settings.warn_lost = true;
  int first_file = option_table().parse(argc, argv, settings);
  // The pointer aims at this function's local copy, so it is cleared once parsing no longer needs
  // it.
  settings.context = nullptr;
  settings.files.assign(argv + first_file, argv + argc);
  check_request_names(settings);
  // Before the sticky tag is written and any file is looked at.
  if (auto nowhere = request_named_nowhere(context, settings)) report_problem(1, 0, "%s", nowhere->c_str());

  // With named files or -p, the current directory's Entries marker and sticky tag stay as they
  // are.
  if (settings.files.empty() && !settings.pipe_out) {
    if (settings.build_directories) remove_file(context, ADM_ENTRIES_STATIC);
    // Outside a working directory there is no tag file to keep; the working
    // directories below get theirs as they are entered.
    if ((settings.reset_sticky || settings.tag || settings.date) && is_working_directory("."))
      store_sticky_tag(context, "", settings.tag, settings.date).or_exit();
  }
  // A tag or date can name revisions of files whose archives are now in the Attic, so the walk
  // looks there too.
  if (settings.tag || settings.date) settings.selection |= SELECT_ATTIC;
  return update_tree(context, settings);
}
