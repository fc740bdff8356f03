/*
 * Implements remove over the named files, or the working tree, recursively unless -l is given. A
 * file must already be gone from the working directory. If it was only added, it is forgotten.
 * Otherwise its entry is marked for removal by prefixing its revision with "-". Both counts decide
 * the closing message, which points to commit or to deleting the file first.
 */
#include "commands/remove.h"

#include <string>
#include <vector>

#include "base/file_util.h"
#include "base/run_context.h"
#include "base/option_table.h"
#include "base/report.h"
#include "workdir/admin_names.h"
#include "workdir/file_versions.h"
#include "workdir/tree_walk.h"

namespace {

// What a run has done so far, for its closing line.
struct RemoveRun {
  int files_removed = 0;    // added files forgotten
  int files_scheduled = 0;  // files marked for removal
};

// Schedules or forgets one file.
void remove_one_file(const RunContext& context, RemoveRun& run, const std::string& file, const std::string& repository,
                     EntriesList& entries, const ArchiveList* archives) {
  FileVersions v = make_file_versions(context, repository, VersionRequest{}, file, &entries,
                                      archives);
  // A file still in the working directory is left alone; the closing line
  // tells the user to delete it first.
  if (v.working_time) return;
  // No working revision means no entry knows the file, so it is only reported.
  if (!v.working_revision) {
    if (!context.quiet) report_problem(0, 0, "nothing known about %s", file.c_str());
  } else if (*v.working_revision == "0") {
    Scratch_Entry(context, entries, file);
    remove_file(context, add_options_file(file));
    remove_file(context, add_description_file(file));
    ++run.files_removed;
    if (!context.quiet) report_problem(0, 0, "removed `%s'.", file.c_str());
  } else if (!v.working_revision->starts_with('-')) {
    Register(context, entries, file, "-" + *v.working_revision, v.recorded_time.value_or(""),
             v.keyword_options, v.sticky_tag, v.sticky_date);
    ++run.files_scheduled;
    if (!context.quiet) report_problem(0, 0, "scheduling %s for removal", file.c_str());
  }
}

// What the command line asks for.
struct RemoveSettings {
  bool local = false;
};

const OptionTable<RemoveSettings>& option_table() {
  static const OptionTable<RemoveSettings> table = {
      "Usage: %s %s [-lR] [files...]\n",
      {'l', "\t-l\tProcess this directory only (not recursive).\n", &RemoveSettings::local},
      {'R', "\t-R\tProcess directories recursively.\n", {&RemoveSettings::local, false}},
  };
  return table;
}

}  // namespace

const OptionList& remove_options() { return option_table(); }

int remove_command(const RunContext& context, int argc, char** argv) {
  RemoveSettings settings;
  int first_file = option_table().parse(argc, argv, settings);
  std::vector<std::string> files(argv + first_file, argv + argc);

  RemoveRun run;
  WalkCallbacks callbacks;
  // Where a place has no entries list, the file is looked up in a fresh empty one. The callback
  // always returns 0, so no file adds to the error count.
  callbacks.file = [&context, &run](const std::string& file, const WalkPlace& place) {
    EntriesList none;
    remove_one_file(context, run, file, place.repository, place.entries ? *place.entries : none,
                    place.archives);
    return 0;
  };
  callbacks.enter = announce_directories(context, "Removing");
  WalkOptions walk = working_tree_walk(context, settings.local);
  int errors = recurse_tree(callbacks, files, walk);

  // A scheduled file takes precedence. The "rm" hint shows only when nothing was scheduled or
  // forgotten, so one forgotten added file alone prints no closing line.
  if (run.files_scheduled > 0)
    report_problem(0, 0, "use '%s commit' to remove %s permanently", context.program_name().c_str(),
                   run.files_scheduled == 1 ? "this file" : "these files");
  else if (run.files_removed == 0)
    report_problem(0, 0, "no files removed; use `%s' to remove the file first", "rm");
  return errors;
}
