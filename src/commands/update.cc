#include "commands/update.h"

#include <optional>
#include <string>

#include "base/file_util.h"
#include "base/option_parser.h"
#include "base/report.h"
#include "base/run_context.h"
#include "base/usage.h"
#include "commands/request_probe.h"
#include "commands/update_walk.h"
#include "repo/ignore_list.h"
#include "repo/revision_lookup.h"
#include "workdir/admin_dir.h"
#include "workdir/admin_names.h"

namespace {

[[noreturn]] void update_usage() {
  show_usage(
      {"Usage:\n %s %s [-APQdflRpq] [-k kopt] [-r rev|-D date] [-j rev] [-I ign] "
       "[files...]\n",
       "\t-A\tReset any sticky tags/date/kopts.\n", "\t-P\tPrune empty directories.\n",
       "\t-Q\tReally quiet.\n", "\t-d\tBuild directories, like checkout does.\n",
       "\t-f\tForce a head revision match if tag/date not found.\n",
       "\t-l\tLocal directory only, no recursion.\n", "\t-R\tProcess directories recursively.\n",
       "\t-p\tSend updates to standard output.\n", "\t-q\tSomewhat quiet.\n",
       "\t-k kopt\tUse RCS kopt -k option on checkout.\n",
       "\t-r rev\tUpdate using specified revision/tag.\n", "\t-D date\tSet date to update from.\n",
       "\t-j rev\tMerge in changes made between current revision and rev.\n",
       "\t-I ign\tMore files to ignore (! to reset).\n"});
}

}  // namespace

int update_command(const RunContext& run_context, int argc, char** argv) {
  if (usage_requested()) update_usage();
  // -Q and -p change the run for this command alone.
  RunContext context = run_context;

  UpdateSettings settings;
  settings.ignore = run_ignore_list(context);
  settings.record_updates = true;
  settings.warn_lost = true;
  OptionParser options(argc, argv, "ApPflRQqdk:r:D:j:I:");
  for (int c; (c = options.next()) != -1;) {
    switch (c) {
      case 'A':
        settings.reset_sticky = true;
        break;
      case 'P':
        settings.prune = true;
        break;
      case 'Q':
        context.set_really_quiet(true);
        context.quiet = true;
        break;
      case 'q':
        context.quiet = true;
        break;
      case 'd':
        settings.build_directories = true;
        break;
      case 'f':
        settings.tag_must_match = false;
        break;
      case 'l':
        settings.local = true;
        break;
      case 'R':
        settings.local = false;
        break;
      case 'p':
        settings.pipe_out = true;
        context.noexec = true;  // nothing in the working tree may change
        break;
      case 'k':
        settings.keyword_option = check_keyword_option(options.argument());
        break;
      case 'r':
        settings.tag = options.argument();
        break;
      case 'D':
        settings.date = option_date_to_rcs(options.argument());
        break;
      case 'j':
        add_join_argument(settings.join1, settings.join2, options.argument());
        break;
      case 'I':
        settings.ignore.add(options.argument(), false);
        break;
      default:
        update_usage();
    }
  }
  settings.files.assign(argv + options.index(), argv + argc);
  check_request_names(settings);
  // Before the sticky tag is written and any file is looked at.
  if (auto nowhere = request_named_nowhere(context, settings))
    report_problem(1, 0, "%s", nowhere->c_str());

  if (settings.files.empty() && !settings.pipe_out) {
    if (settings.build_directories) remove_file(context, ADM_ENTRIES_STATIC);
    // Outside a working directory there is no tag file to keep; the working
    // directories below get theirs as they are entered.
    if ((settings.reset_sticky || settings.tag || settings.date) && is_working_directory("."))
      store_sticky_tag(context, "", settings.tag, settings.date);
  }
  if (settings.tag || settings.date) settings.selection |= SELECT_ATTIC;
  return update_tree(context, settings);
}
